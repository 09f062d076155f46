// The snow and rain patterns: 301 sprites of the frame's set stamped at
// random places over the whole working bitmap, lightening what lies under
// their white pixels.
#pragma once

#include <cstdint>

#include "editor/document.h"
#include "editor/framemain.h"
#include "platform/graphics.h"

// Pattern numbers: snow and rain.
constexpr int32_t kPatternSnow = 0;
constexpr int32_t kPatternRain = 2;
// Sprites stamped by one command.
constexpr int32_t kPatternStamps = 301;

// The frame's sprite index for stamp I (0 .. 300) of Pattern at strength
// index StrengthIndex (0 "大", 1 "中", 2 "小"; any other counts as 0), or -1
// for a pattern number that stamps nothing:
//   snow  I mod 15, I mod 10 + 5, I mod 5 + 10
//   rain  I mod 6 + 16, I mod 4 + 18, I mod 2 + 20
int32_t PatternSpriteIndex(int32_t Pattern, int32_t StrengthIndex, int32_t I);

// Blends a 24-bit sprite into a 24-bit picture with the sprite's top-left
// pixel at (X, Y): every channel under a sprite pixel that is not pure
// black becomes ClampToByte((picture + sprite + 40) shr 1). Parts beyond
// the picture's right and bottom edges, and columns from 65,536 on, are
// left out; X and Y are not negative.
void StampSprite(TBitmap& Picture, int32_t X, int32_t Y, const TBitmap& Sprite);

// Stamps the 301 sprites of Pattern into a 24-bit Picture of at least
// 6 x 6 pixels, at places drawn from the process's random generator.
void StampPattern(TBitmap& Picture, int32_t Pattern, int32_t StrengthIndex, const TFrame1& Frame);

// The command: refused (silently) without a picture, for one below 3 x 3,
// or while the document is locked. Otherwise it ends any selection, seeds
// the random generator from the clock and stamps the sprites at
// x = RandomRange(5, width - 1), y = RandomRange(5, height - 1) into a copy
// of the picture, which then replaces it and is shown; the undo snapshot,
// of the picture it replaced, is taken once the result is on the screen.
// Lack of memory leaves the picture and the undo ring as they were and
// raises EOutOfMemory.
void ApplyPattern(TEditorDocument& Doc, int32_t Pattern, const TFrame1& Frame);
