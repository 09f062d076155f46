// The snow and rain patterns.
#include "editor/pattern.h"

#include <algorithm>
#include <memory>
#include <new>

#include "editor/wholepicture.h"
#include "imagelib/bmptypes/bmptypes.h"
#include "platform/errors.h"
#include "platform/random.h"

namespace {

const char* const kBusyText = "　処理中・・・・・・";
const char* const kDoneText = "　処理完了";

// A stamp addresses a picture row as an array of at most this many pixels.
constexpr int32_t kStampRowPixels = 65536;

}  // namespace

int32_t PatternSpriteIndex(int32_t Pattern, int32_t StrengthIndex, int32_t I) {
  const int32_t strength = StrengthIndex >= 0 && StrengthIndex <= 2 ? StrengthIndex : 0;
  if (Pattern == kPatternSnow) {
    static constexpr int32_t kCycle[3] = {15, 10, 5}, kFirst[3] = {0, 5, 10};
    return I % kCycle[strength] + kFirst[strength];
  }
  if (Pattern == kPatternRain) {
    static constexpr int32_t kCycle[3] = {6, 4, 2}, kFirst[3] = {16, 18, 20};
    return I % kCycle[strength] + kFirst[strength];
  }
  return -1;
}

void StampSprite(TBitmap& Picture, int32_t X, int32_t Y, const TBitmap& Sprite) {
  const int32_t width = std::min(Picture.Width(), kStampRowPixels);
  for (int32_t r = 0; r < Sprite.Height(); ++r) {
    if (int64_t{Y} + r >= Picture.Height()) continue;
    const uint8_t* from = Sprite.ScanLine(r);
    uint8_t* to = Picture.ScanLine(Y + r);
    for (int32_t c = 0; c < Sprite.Width(); ++c) {
      const uint8_t* s = from + 3 * c;
      if (s[0] == 0 && s[1] == 0 && s[2] == 0) continue;
      if (int64_t{X} + c >= width) continue;
      uint8_t* p = to + 3 * (static_cast<size_t>(X) + c);
      // (picture + sprite + 40) shr 1: at most (255 + 255 + 40) / 2 = 275.
      for (int k = 0; k < 3; ++k) p[k] = ClampToByte((p[k] + s[k] + 40) >> 1);
    }
  }
}

void StampPattern(TBitmap& Picture, int32_t Pattern, int32_t StrengthIndex, const TFrame1& Frame) {
  TBitmap sprite;
  for (int32_t i = 0; i < kPatternStamps; ++i) {
    const int32_t x = RandomRange(5, Picture.Width() - 1);
    const int32_t y = RandomRange(5, Picture.Height() - 1);
    const int32_t index = PatternSpriteIndex(Pattern, StrengthIndex, i);
    if (index < 0) continue;
    sprite.Assign(const_cast<TBitmap*>(&Frame.Image(index)));
    sprite.SetPixelFormat(pf24bit);
    StampSprite(Picture, x, y, sprite);
  }
}

void ApplyPattern(TEditorDocument& Doc, int32_t Pattern, const TFrame1& Frame) {
  TBitmap* image = Doc.Image();
  if (!image || image->Height() < 3 || image->Width() < 3 || Doc.Locked()) return;
  TEditorView& view = Doc.View();

  // The hold comes before the one round of messages that shows the status
  // text, so nothing given meanwhile reaches the picture.
  TDocumentBusy busy(Doc);
  view.SetStatusText(1, kBusyText);
  view.ProcessMessages();

  // The pattern covers the whole picture: the selection ends. The work
  // bitmap's store is a spare one, written whole by the copy.
  EndSelectionForWholePicture(Doc);
  std::unique_ptr<TBitmap> work;
  try {
    work = Doc.WorkCopy(Rect(0, 0, image->Width(), image->Height()));
    Randomize();
    StampPattern(*work, Pattern, view.StrengthIndex(), Frame);
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory();
  }
  ReplaceWholePictureShowingFirst(Doc, *work, [&] {
    view.RepaintPicture();
    view.ProcessMessages();
  });
  view.SetStatusText(1, kDoneText);
}
