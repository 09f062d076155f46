// The sprites of the snow and rain patterns: the invisible frame Frame11 of
// the main window, holding 22 small 16-colour pictures of white shapes on
// black (black is transparent when a sprite is stamped).
#pragma once

#include <array>
#include <cstdint>

#include "platform/graphics.h"

class TFrame1 {
 public:
  static constexpr int32_t ImageCount = 22;

  // Draws every sprite.
  TFrame1();
  TFrame1(const TFrame1&) = delete;
  TFrame1& operator=(const TFrame1&) = delete;

  // The sprite at child index Index (0 .. 21): 0 to 14 the snow flakes
  // Image1 to Image15 (12 x 12, 8 x 8 and 6 x 6, five of each), 15 to 21 the
  // rain streaks Image17 to Image22 and Image16.
  const TBitmap& Image(int32_t Index) const { return FImages.at(static_cast<size_t>(Index)); }
  // The name of the image at Index ("Image17" for index 15).
  static const char* ImageName(int32_t Index);

 private:
  std::array<TBitmap, ImageCount> FImages;
};
