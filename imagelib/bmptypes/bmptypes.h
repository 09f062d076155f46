// Pixel access and small numeric and colour helpers for every picture
// operation of both programs.
//
// TBmpData24, TBmpData8 and TBmpData1 keep one pointer per row of a platform
// bitmap so that pixel (X, Y) is one indexed load and an add. Each object is a
// snapshot of the bitmap's rows: it is valid only while the bitmap keeps its
// size, pixel format and pixel memory (a resize, a format change or an
// assignment needs a new object). The constructors do not check the pixel
// format; the caller picks the class that matches the bitmap. The row index Y
// is checked (ERangeError); X is not, callers keep 0 <= X < Width.
//
// Beside them: byte clamps and rounding, the normalised sinc of the Lanczos
// resampler, HSL conversions in exact integer arithmetic, a white canvas, a
// cloned bitmap, file-extension tests, an aspect-keeping fit of a picture
// into a rectangle and zero padding of serial numbers.
//
// A packed pixel (uint32_t) holds red in bits 16-23, green in 8-15 and blue
// in 0-7 (bits 24-31 ignored): the first four bytes of a 24-bit pixel read as
// a little-endian integer. Integer arithmetic is checked: a product leaving
// the signed 32-bit range raises EIntOverflow.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics.h"
#include "platform/mathx.h"
#include "platform/types.h"

// Scale factors from 8-bit to 16-bit channels (255 x 257 = 65535) used by
// Saturation and RGBToHSL respectively.
constexpr int32_t SaturationChannelScale = 257;
constexpr int32_t HSLChannelScale = 257;

// 24-bit pixels: 3 bytes each, blue, green, red.
class TBmpData24 {
 public:
  explicit TBmpData24(TBitmap& Bitmap);
  // Address of pixel (X, Y): Lines[Y] + 3X.
  uint8_t* PixelPtr(int32_t X, int32_t Y) const;

  std::vector<uint8_t*> Lines;  // row addresses, index = Y from the top
  int32_t Width = 0;
  int32_t Height = 0;
};

// 8-bit pixels: one colour-table index each.
class TBmpData8 {
 public:
  explicit TBmpData8(TBitmap& Bitmap);
  // Address of pixel (X, Y): Lines[Y] + X.
  uint8_t* PixelPtr(int32_t X, int32_t Y) const;

  std::vector<uint8_t*> Lines;
  int32_t Width = 0;
  int32_t Height = 0;
};

// 1-bit pixels: 8 a byte, the leftmost in the most significant bit.
class TBmpData1 {
 public:
  explicit TBmpData1(TBitmap& Bitmap);
  // Bit 7 - X mod 8 of byte X div 8 of row Y.
  bool GetBit(int32_t X, int32_t Y) const;
  // Sets (Value true) or clears that bit, keeping the other bits of the byte.
  void SetBit(int32_t X, int32_t Y, bool Value) const;

  std::vector<uint8_t*> Lines;
  int32_t Width = 0;
  int32_t Height = 0;
};

// A new bitmap assigned from Source (same size, format, pixels, colours).
std::unique_ptr<TBitmap> CloneBitmap(TBitmap& Source);
// Makes Bitmap a Width x Height 24-bit picture filled white (height set
// first, then width, then the format); previous content is lost.
void PrepareWhiteBitmap(TBitmap& Bitmap, int32_t Width, int32_t Height);

// The size of a W x H picture scaled into a BoxW x BoxH box with its aspect
// kept, the aspect taken in truncated 1/128 steps: r = W x 128 div H,
// q = BoxW x 128 div BoxH; a relatively wider picture (r > q) gets
// (BoxW, BoxW x 128 div r), any other (BoxH x r shr 7, BoxH). Because r is
// truncated the computed side can exceed the picture's by a few pixels
// (1001 x 750 in 1000 x 800 gives 1000 x 752). Arithmetic is 64-bit and a
// side or box of 0 or less gives (0, 0), so no argument divides by zero or
// overflows; a result side above 2^31 - 1 is held there.
TPoint FitSizeInBox(int32_t BoxW, int32_t BoxH, int32_t W, int32_t H);

// 0 below 0, 255 above 255, else V.
uint8_t ClampToByte(int32_t V);
// 1 for V <= 0, 255 above 255, else V: safe as a divisor.
uint8_t ClampToByteNonZero(int32_t V);
// 0 unless V >= 0 (so NaN gives 0), 255 above 255, else V rounded to the
// nearest integer with ties to even.
inline uint8_t FloatToByte(long double V) {
  if (!(V >= 0)) return 0;  // negative or NaN
  if (V > 255) return 255;
  return static_cast<uint8_t>(Round(V));  // ties to even: 2.5 -> 2, 3.5 -> 4
}
// A - B (-255 to 255): the compare function for sorting byte values.
int32_t ByteDiff(uint8_t A, uint8_t B);
// Normalised sinc: 1 for 0 and NaN; otherwise sin(A) / A with A = pi X
// rounded to single precision, the quotient rounded to single precision.
float SincValue(float X);

// (max + min) x 12845 shr 16 of the channels: 0 (black) to 99 (white).
int32_t Lightness(uint32_t Pixel);
// HSL saturation 0 to 100 (0 for a grey).
int32_t Saturation(uint32_t Pixel);
// Hue 0 to 359, saturation 0 to 100, lightness 0 to 99.
void RGBToHSL(int32_t& H, int32_t& S, int32_t& L, uint32_t Pixel);
// Writes blue, green, red of the 24-bit pixel at Pixel from H (0 to 359),
// S and L (0 to 100).
void HSLToRGB(uint8_t* Pixel, int32_t H, int32_t S, int32_t L);

// Extension of FileName with its dot, ASCII lower case; "" when none.
std::string LowerExt(const std::string& FileName);
// LowerExt(FileName) equals Ext exactly (Ext is given in lower case).
bool ExtIs(const std::string& FileName, const std::string& Ext);
// N in decimal padded with zeros to three digits (1000 stays "1000").
std::string ZeroPad3(int32_t N);

// The largest rectangle of aspect W:H centred in Box; (0, 0, 120, 90) when W
// or H is 0.
TRect FitAspectRect(const TRect& Box, int32_t W, int32_t H);
