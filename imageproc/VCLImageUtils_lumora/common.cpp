// The pieces every routine of the unit shares: the application-range test
// and the row-based progress protocol.
#include "imageproc/VCLImageUtils_lumora/VCLImageUtils_lumora.h"

#include <utility>

bool PixelInRange(const uint8_t* Pixel, uint8_t Range) {
  const uint32_t B = Pixel[0], G = Pixel[1], R = Pixel[2];
  const uint32_t S = R + G + B;  // 0 .. 765
  switch (Range & 0x0F) {
    case rbBright:
      if (S < 383) return false;
      break;
    case rbDark:
      if (S > 382) return false;
      break;
    case rbHighLuminance:
      if (S < 510) return false;
      break;
    case rbMidLuminance:
      if (S < 255 || S > 509) return false;
      break;
    case rbLowLuminance:
      if (S > 254) return false;
      break;
    default:  // rbAll and the unnamed values 6..15
      break;
  }
  switch (Range >> 4) {
    case rcReddish:
      return R >= B && R >= G;
    case rcGreenish:
      return G >= B && G >= R;
    case rcBluish:
      return B >= R && B >= G;
    default:  // rcAll and the unnamed values 4..15
      return true;
  }
}

bool RangeTakesEveryPixel(uint8_t Range) {
  const uint8_t Brightness = Range & 0x0F, Color = Range >> 4;
  return (Brightness == rbAll || Brightness > rbLowLuminance) && (Color == rcAll || Color > rcBluish);
}

TRowProgress::TRowProgress(int32_t Height, TProgressCallback Progress, int32_t Step)
    : FProgress(std::move(Progress)),
      FStep(Step),
      FInterval(Height > 0 ? Height >> 3 : 0),
      FThreshold(FInterval) {}

void TRowProgress::Row(int32_t Y) {
  if (Y != FThreshold) return;
  if (FProgress) FProgress(0, 100, FStep);
  // An interval of 0 (height below 8) leaves the threshold at row 0: one call.
  FThreshold += FInterval;
}
