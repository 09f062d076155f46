// Pixel access objects over platform bitmaps and the numeric, colour, string
// and geometry helpers the picture operations share.
#include "imagelib/bmptypes/bmptypes.h"

#include <cmath>
#include <cstdlib>

#include "platform/errors.h"
#include "platform/mathx.h"
#include "platform/text.h"

namespace {

// Row table of Bitmap: the address of each row 0 .. Height - 1 in order.
std::vector<uint8_t*> RowTable(TBitmap& Bitmap) {
  std::vector<uint8_t*> lines(static_cast<size_t>(Bitmap.Height() > 0 ? Bitmap.Height() : 0));
  for (size_t y = 0; y < lines.size(); ++y) lines[y] = Bitmap.ScanLine(static_cast<int32_t>(y));
  return lines;
}

// Row Y of the table; a Y outside the table raises ERangeError.
uint8_t* Row(const std::vector<uint8_t*>& Lines, int32_t Y) {
  RangeCheck(Y, 0, static_cast<int64_t>(Lines.size()) - 1);
  return Lines[static_cast<size_t>(Y)];
}

// Truncating division with the one overflowing case (INT32_MIN / -1) raised
// as an overflow instead of trapping.
int32_t CheckedDiv(int32_t A, int32_t B) {
  if (B == -1 && A == INT32_MIN) throw EIntOverflow();
  return A / B;
}

int32_t Max3(int32_t a, int32_t b, int32_t c) { return a > b ? (a > c ? a : c) : (b > c ? b : c); }
int32_t Min3(int32_t a, int32_t b, int32_t c) { return a < b ? (a < c ? a : c) : (b < c ? b : c); }

int32_t RedOf(uint32_t Pixel) { return static_cast<int32_t>((Pixel >> 16) & 0xFF); }
int32_t GreenOf(uint32_t Pixel) { return static_cast<int32_t>((Pixel >> 8) & 0xFF); }
int32_t BlueOf(uint32_t Pixel) { return static_cast<int32_t>(Pixel & 0xFF); }

// Lightness and saturation of the 16-bit channels (8-bit value x 257),
// shared by Saturation and RGBToHSL; Max and D are kept for the hue.
struct THSLParts {
  int32_t Max, Min, D, S, L;
};

THSLParts LightnessSaturation(int32_t r, int32_t g, int32_t b) {
  THSLParts p;
  p.Max = Max3(r, g, b);
  p.Min = Min3(r, g, b);
  const int32_t sum = p.Max + p.Min;  // 0 .. 131070
  p.D = p.Max - p.Min;
  // sum x 50 <= 6553500, far inside 32 bits; the shift is on a non-negative
  // value, so logical and arithmetic shifts agree.
  p.L = static_cast<int32_t>(Shr(sum * 50, 16));
  if (p.L > 100) p.L = 100;
  if (p.D < 257) {  // all three 8-bit channels equal
    p.S = 0;
    return p;
  }
  // d >= 257 means max > 0, so sum > 0; and sum <= 131070 keeps
  // 131072 - sum >= 2: neither divisor can be 0.
  p.S = p.L <= 50 ? p.D * 100 / sum : p.D * 100 / (131072 - sum);
  if (p.S > 100) p.S = 100;
  return p;
}

// One channel of HSLToRGB from its hue angle h; M1, M2, D in 1/10000 units.
// Products are checked: only H, S, L far outside their ranges reach the
// 32-bit limit.
int32_t HueChannel(int32_t h, int32_t M1, int32_t M2, int32_t D) {
  int32_t v;
  if (h >= 0 && h < 60)
    v = CheckedMul(CheckedAdd(CheckedMul(60, M1), CheckedMul(D, h)), 51) / 120000;
  else if (h >= 60 && h < 180)
    v = CheckedMul(M2, 51) / 2000;
  else if (h >= 180 && h < 240)
    v = CheckedMul(CheckedAdd(CheckedMul(60, M1), CheckedMul(240 - h, D)), 51) / 120000;
  else if (h >= 240 && h < 360)
    v = CheckedMul(M1, 51) / 2000;
  else
    v = 0;
  return ClampToByte(v);
}

// The largest rectangle of aspect |W|:|H| centred in Box, in exact 64-bit
// proportion (sizes truncated). An empty or inverted box gives the empty
// rectangle at its top-left corner.
TRect ExactFit(const TRect& Box, int32_t W, int32_t H) {
  const int64_t bw = static_cast<int64_t>(Box.Right) - Box.Left;
  const int64_t bh = static_cast<int64_t>(Box.Bottom) - Box.Top;
  if (bw <= 0 || bh <= 0) return Rect(Box.Left, Box.Top, Box.Left, Box.Top);
  const int64_t aw = std::llabs(W), ah = std::llabs(H);
  // aw, ah <= 2^31 and bw, bh < 2^32: each product stays below 2^63.
  int64_t w, h;
  if (aw * bh >= ah * bw) {
    w = bw;
    h = bw * ah / aw;
  } else {
    h = bh;
    w = bh * aw / ah;
  }
  const int64_t left = Box.Left + (bw - w) / 2;
  const int64_t top = Box.Top + (bh - h) / 2;
  return Rect(static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(left + w),
              static_cast<int32_t>(top + h));
}

}  // namespace

// ---- pixel access ----

TBmpData24::TBmpData24(TBitmap& Bitmap) : Lines(RowTable(Bitmap)), Width(Bitmap.Width()), Height(Bitmap.Height()) {}

uint8_t* TBmpData24::PixelPtr(int32_t X, int32_t Y) const {
  uint8_t* row = Row(Lines, Y);
  return row + CheckedMul(3, X);
}

TBmpData8::TBmpData8(TBitmap& Bitmap) : Lines(RowTable(Bitmap)), Width(Bitmap.Width()), Height(Bitmap.Height()) {}

uint8_t* TBmpData8::PixelPtr(int32_t X, int32_t Y) const { return Row(Lines, Y) + X; }

TBmpData1::TBmpData1(TBitmap& Bitmap) : Lines(RowTable(Bitmap)), Width(Bitmap.Width()), Height(Bitmap.Height()) {}

bool TBmpData1::GetBit(int32_t X, int32_t Y) const {
  const uint8_t* row = Row(Lines, Y);
  return ((row[X / 8] >> (7 - X % 8)) & 1) != 0;
}

void TBmpData1::SetBit(int32_t X, int32_t Y, bool Value) const {
  uint8_t* row = Row(Lines, Y);
  const uint8_t mask = static_cast<uint8_t>(1u << (7 - X % 8));
  if (Value)
    row[X / 8] = static_cast<uint8_t>(row[X / 8] | mask);
  else
    row[X / 8] = static_cast<uint8_t>(row[X / 8] & ~mask);
}

// ---- bitmaps ----

std::unique_ptr<TBitmap> CloneBitmap(TBitmap& Source) {
  auto clone = std::make_unique<TBitmap>();
  clone->Assign(&Source);
  return clone;
}

void PrepareWhiteBitmap(TBitmap& Bitmap, int32_t Width, int32_t Height) {
  Bitmap.SetHeight(Height);
  Bitmap.SetWidth(Width);
  Bitmap.SetPixelFormat(pf24bit);
  TCanvas& canvas = Bitmap.Canvas();
  canvas.Brush().Color = clWhite;
  canvas.Brush().Style = bsSolid;
  canvas.FillRect(canvas.ClipRect());
}

TPoint FitSizeInBox(int32_t BoxW, int32_t BoxH, int32_t W, int32_t H) {
  if (BoxW <= 0 || BoxH <= 0 || W <= 0 || H <= 0) return Point(0, 0);
  const int64_t r = (static_cast<int64_t>(W) * 128) / H;
  const int64_t q = (static_cast<int64_t>(BoxW) * 128) / BoxH;
  auto side = [](int64_t v) { return static_cast<int32_t>(v > INT32_MAX ? INT32_MAX : v); };
  // r > q >= 0 here, so the division cannot be by zero.
  if (r > q) return Point(BoxW, side((static_cast<int64_t>(BoxW) * 128) / r));
  return Point(side((static_cast<int64_t>(BoxH) * r) >> 7), BoxH);
}

// ---- numbers and colours ----

uint8_t ClampToByte(int32_t V) {
  if (V < 0) return 0;
  if (V > 255) return 255;
  return static_cast<uint8_t>(V);
}

uint8_t ClampToByteNonZero(int32_t V) {
  if (V <= 0) return 1;
  if (V > 255) return 255;
  return static_cast<uint8_t>(V);
}

int32_t ByteDiff(uint8_t A, uint8_t B) { return static_cast<int32_t>(A) - static_cast<int32_t>(B); }

float SincValue(float X) {
  if (X == 0 || std::isnan(X)) return 1;
  constexpr long double Pi = 3.14159265358979323846264338327950288L;
  // The product is formed in extended precision and rounded once to single;
  // sin(A) / A is then taken in extended precision from that single value.
  // So for X = 1, A is pi rounded to single and sin(A) is small but not 0.
  const float a = ToSingle(Pi * static_cast<long double>(X));
  const long double al = a;
  return ToSingle(std::sin(al) / al);
}

int32_t Lightness(uint32_t Pixel) {
  const int32_t r = RedOf(Pixel), g = GreenOf(Pixel), b = BlueOf(Pixel);
  // (max + min) <= 510, x 12845 <= 6550950: no overflow; white gives
  // 6550950 shr 16 = 99.
  return static_cast<int32_t>(Shr((Max3(r, g, b) + Min3(r, g, b)) * 12845, 16));
}

int32_t Saturation(uint32_t Pixel) {
  const int32_t k = SaturationChannelScale;
  return LightnessSaturation(RedOf(Pixel) * k, GreenOf(Pixel) * k, BlueOf(Pixel) * k).S;
}

void RGBToHSL(int32_t& H, int32_t& S, int32_t& L, uint32_t Pixel) {
  const int32_t k = HSLChannelScale;
  const int32_t r = RedOf(Pixel) * k, g = GreenOf(Pixel) * k, b = BlueOf(Pixel) * k;
  const THSLParts p = LightnessSaturation(r, g, b);
  L = p.L;
  S = p.S;
  if (p.D < 257) {
    H = 0;
    return;
  }
  // Ties between channels go to red, then green; division truncates toward
  // zero, so a negative quotient rounds up before the +360 wrap.
  int32_t h;
  if (r == p.Max)
    h = (g - b) * 60 / p.D;
  else if (g == p.Max)
    h = (b - r) * 60 / p.D + 120;
  else
    h = (r - g) * 60 / p.D + 240;
  if (h < 0) h += 360;
  if (h > 359) h -= 360;
  H = h;
}

void HSLToRGB(uint8_t* Pixel, int32_t H, int32_t S, int32_t L) {
  if (S == 0) {
    const uint8_t v = ClampToByte(CheckedMul(L, 51) / 20);  // L 100 -> 255
    Pixel[0] = Pixel[1] = Pixel[2] = v;
    return;
  }
  // M1, M2 in units of 1/10000 (L and S in percent).
  const int32_t M2 = L <= 50 ? CheckedMul(L, CheckedAdd(S, 100))
                             : CheckedAdd(CheckedMul(CheckedSub(100, S), L), CheckedMul(100, S));
  const int32_t M1 = CheckedSub(CheckedMul(200, L), M2);
  const int32_t D = CheckedSub(M2, M1);
  int32_t hr = CheckedAdd(H, 120);
  if (hr >= 360) hr -= 360;
  int32_t hb = CheckedSub(H, 120);
  if (hb < 0) hb += 360;
  Pixel[2] = static_cast<uint8_t>(HueChannel(hr, M1, M2, D));
  Pixel[1] = static_cast<uint8_t>(HueChannel(H, M1, M2, D));
  Pixel[0] = static_cast<uint8_t>(HueChannel(hb, M1, M2, D));
}

// ---- strings ----

std::string LowerExt(const std::string& FileName) { return LowerCase(ExtractFileExt(FileName)); }

bool ExtIs(const std::string& FileName, const std::string& Ext) { return LowerExt(FileName) == Ext; }

std::string ZeroPad3(int32_t N) {
  if (N <= 9) return "00" + IntToStr(N);
  if (N <= 99) return "0" + IntToStr(N);
  return IntToStr(N);
}

// ---- geometry ----

TRect FitAspectRect(const TRect& Box, int32_t W, int32_t H) {
  if (W == 0 || H == 0) return Rect(0, 0, 120, 90);
  // Proportions in 1/128 units:  r = picture height per width,
  //                              q = box height per width.
  //   r > q: the picture is taller than the box -> full height, side margins
  //   else:  full width, margins above and below
  // Where that arithmetic would divide by zero (a box of width 0, or r = 0
  // with r > q), or yields an empty rectangle (an aspect wider than 128:1
  // truncates r to 0), the exact proportion is used instead.
  const int32_t bw = CheckedSub(Box.Right, Box.Left);
  const int32_t bh = CheckedSub(Box.Bottom, Box.Top);
  if (bw == 0) return ExactFit(Box, W, H);
  const int32_t r = CheckedDiv(CheckedMul(H, 128), W);
  const int32_t q = CheckedDiv(CheckedMul(bh, 128), bw);
  TRect result;
  if (r > q) {
    if (r == 0) return ExactFit(Box, W, H);
    const int32_t w = CheckedDiv(CheckedMul(bh, 128), r);
    const int32_t m = CheckedSub(bw, w) / 2;
    result = Rect(CheckedAdd(Box.Left, m), Box.Top, CheckedSub(Box.Right, m), Box.Bottom);
  } else {
    const int32_t h = CheckedMul(bw, r) / 128;
    const int32_t m = CheckedSub(bh, h) / 2;
    result = Rect(Box.Left, CheckedAdd(Box.Top, m), Box.Right, CheckedSub(Box.Bottom, m));
  }
  if (result.Right <= result.Left || result.Bottom <= result.Top) return ExactFit(Box, W, H);
  return result;
}
