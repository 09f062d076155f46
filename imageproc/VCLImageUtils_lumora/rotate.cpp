// Mirrors, quarter turns and the turn by any angle (bilinear, with a fill
// colour for the uncovered corners), and the direction of a vector.
//
// The angle code rounds to single exactly where each value is stored in a
// single-precision variable: every expression is formed in extended
// precision (long double) and rounded once, never computed in float.
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "imagelib/bmptypes/bmptypes.h"
#include "imageproc/VCLImageUtils_lumora/VCLImageUtils_lumora.h"
#include "platform/errors.h"
#include "platform/mathx.h"

namespace {

// Degrees to radians as the single-precision constant the angle code uses.
constexpr float kDegToRad = 0.017453292f;

void FillBitmap(TBitmap& B, TColor Fill) {
  const uint8_t Px[3] = {GetBValue(Fill), GetGValue(Fill), GetRValue(Fill)};
  for (int32_t Y = 0; Y < B.Height(); ++Y) {
    uint8_t* Row = B.ScanLine(Y);
    for (int32_t X = 0; X < B.Width(); ++X) std::memcpy(Row + 3 * static_cast<int64_t>(X), Px, 3);
  }
}

// The quarter turn into a new bitmap; progress per source row when given.
std::unique_ptr<TBitmap> Turned90(TBitmap& Source, bool Clockwise, const TProgressCallback* Progress) {
  const int32_t W = Source.Width(), H = Source.Height();
  auto N = std::make_unique<TBitmap>();
  N->SetPixelFormat(pf24bit);
  N->SetSize(H, W);
  std::unique_ptr<TRowProgress> Report;
  if (Progress) Report = std::make_unique<TRowProgress>(H, *Progress);
  for (int32_t Y = 0; Y < H; ++Y) {
    if (Report) Report->Row(Y);
    const uint8_t* Src = Source.ScanLine(Y);
    if (Clockwise) {
      // Column H - 1 - y of N, rows x = 0 .. W - 1.
      const int64_t Col = 3 * static_cast<int64_t>(H - 1 - Y);
      for (int32_t X = 0; X < W; ++X) std::memcpy(N->ScanLine(X) + Col, Src + 3 * static_cast<int64_t>(X), 3);
    } else {
      const int64_t Col = 3 * static_cast<int64_t>(Y);
      for (int32_t X = 0; X < W; ++X)
        std::memcpy(N->ScanLine(W - 1 - X) + Col, Src + 3 * static_cast<int64_t>(X), 3);
    }
  }
  return N;
}

int64_t FloorToInt(float V) { return static_cast<int64_t>(std::floor(V)); }
int64_t CeilToInt(float V) { return static_cast<int64_t>(std::ceil(V)); }

}  // namespace

bool FlipBitmap(TBitmap& Bitmap, bool Horizontal, TProgressCallback Progress) {
  if (Bitmap.PixelFormat() != pf24bit) return false;
  const int32_t W = Bitmap.Width(), H = Bitmap.Height();
  auto Copy = CloneBitmap(Bitmap);
  if (Horizontal) {
    TRowProgress Report(H, Progress);
    for (int32_t Y = 0; Y < H; ++Y) {
      Report.Row(Y);
      const uint8_t* Src = Copy->ScanLine(Y);
      uint8_t* Dst = Bitmap.ScanLine(Y);
      for (int32_t X = 0; X < W; ++X)
        std::memcpy(Dst + 3 * static_cast<int64_t>(W - 1 - X), Src + 3 * static_cast<int64_t>(X), 3);
    }
  } else {
    const size_t Bytes = 3 * static_cast<size_t>(W);
    for (int32_t Y = 0; Y < H; ++Y) std::memcpy(Bitmap.ScanLine(H - 1 - Y), Copy->ScanLine(Y), Bytes);
  }
  return true;
}

bool RotateBitmap90(TBitmap& Bitmap, bool Clockwise, TProgressCallback Progress) {
  if (Bitmap.PixelFormat() != pf24bit) return false;
  auto N = Turned90(Bitmap, Clockwise, &Progress);
  Bitmap.Assign(N.get());
  return true;
}

bool RotateBitmap90Quiet(TBitmap& Bitmap, bool Clockwise) {
  if (Bitmap.PixelFormat() != pf24bit) return false;
  auto N = Turned90(Bitmap, Clockwise, nullptr);
  Bitmap.Assign(N.get());
  return true;
}

TFloatPoint MakeFloatPoint(float X, float Y) { return TFloatPoint{X, Y}; }

namespace {

// The per-call values of a turn by an angle: the bounding box's origin and
// the single-precision cosine and sine of D.
struct TAngleSetup {
  float MinX, MinY, C, S;
  int32_t NewW, NewH;
};

TAngleSetup AngleSetup(int32_t W, int32_t H, float Degrees) {
  TAngleSetup A{};
  const long double Back = -static_cast<long double>(Degrees) * kDegToRad;
  const float C0 = ToSingle(cosl(Back)), S0 = ToSingle(sinl(Back));
  const TFloatPoint Corners[4] = {MakeFloatPoint(0, 0), MakeFloatPoint(static_cast<float>(W), 0),
                                  MakeFloatPoint(static_cast<float>(W), static_cast<float>(H)),
                                  MakeFloatPoint(0, static_cast<float>(H))};
  float MinX = 100000, MinY = 100000, MaxX = -100000, MaxY = -100000;
  for (const TFloatPoint& P : Corners) {
    const float X = ToSingle(static_cast<long double>(P.X) * C0 + static_cast<long double>(P.Y) * S0);
    const float Y = ToSingle(-static_cast<long double>(P.X) * S0 + static_cast<long double>(P.Y) * C0);
    if (X < MinX) MinX = X;
    if (X > MaxX) MaxX = X;
    if (Y < MinY) MinY = Y;
    if (Y > MaxY) MaxY = Y;
  }
  A.NewW = CheckedNarrow(Round(static_cast<long double>(MaxX) - MinX + 1));
  A.NewH = CheckedNarrow(Round(static_cast<long double>(MaxY) - MinY + 1));
  A.MinX = MinX;
  A.MinY = MinY;
  const long double Fwd = static_cast<long double>(Degrees) * kDegToRad;
  A.C = ToSingle(cosl(Fwd));
  A.S = ToSingle(sinl(Fwd));
  return A;
}

}  // namespace

bool RotateByAngle(TBitmap& Bitmap, TColor Fill, float Degrees) {
  if (Bitmap.PixelFormat() != pf24bit) return false;
  // An angle that is not a finite number has no bounding box.
  if (!std::isfinite(Degrees)) return false;
  const int32_t W = Bitmap.Width(), H = Bitmap.Height();
  const TAngleSetup A = AngleSetup(W, H, Degrees);

  // Bordered copy: source pixel (i, j) at (i + 1, j + 1) inside a one-pixel
  // frame of the fill colour, so every bilinear tap the inside test lets
  // through is readable.
  TBitmap E;
  E.SetPixelFormat(pf24bit);
  E.SetSize(CheckedNarrow(static_cast<int64_t>(W) + 2), CheckedNarrow(static_cast<int64_t>(H) + 2));
  FillBitmap(E, Fill);
  for (int32_t Y = 0; Y < H; ++Y) std::memcpy(E.ScanLine(Y + 1) + 3, Bitmap.ScanLine(Y), 3 * static_cast<size_t>(W));
  // Row addresses once: the inside test already keeps every row index in range.
  std::vector<const uint8_t*> ERows(static_cast<size_t>(H) + 2);
  for (int32_t Y = 0; Y < H + 2; ++Y) ERows[static_cast<size_t>(Y)] = E.ScanLine(Y);

  auto R = std::make_unique<TBitmap>();
  R->SetPixelFormat(pf24bit);
  R->SetSize(A.NewW, A.NewH);
  FillBitmap(*R, Fill);

  for (int32_t Y = 0; Y < A.NewH; ++Y) {
    uint8_t* Out = R->ScanLine(Y);
    const float V = ToSingle(static_cast<long double>(Y) + A.MinY);
    for (int32_t X = 0; X < A.NewW; ++X) {
      const float U = ToSingle(static_cast<long double>(X) + A.MinX);
      const float SX = ToSingle(static_cast<long double>(U) * A.C + static_cast<long double>(V) * A.S);
      const float SY = ToSingle(-static_cast<long double>(U) * A.S + static_cast<long double>(V) * A.C);
      const int64_t CX = CeilToInt(SX), CY = CeilToInt(SY);
      const int64_t IX = FloorToInt(SX), IY = FloorToInt(SY);
      const bool CeilIn = CX >= 0 && CX < W && CY >= 0 && CY < H;
      const bool FloorIn = IX >= 0 && IX < W && IY >= 0 && IY < H;
      if (!CeilIn && !FloorIn) continue;
      const float FX = ToSingle(static_cast<long double>(SX) - IX);
      const float FY = ToSingle(static_cast<long double>(SY) - IY);
      const long double GX = 1.0L - FX, GY = 1.0L - FY;
      const uint8_t* T0 = ERows[static_cast<size_t>(IY + 1)] + 3 * (IX + 1);
      const uint8_t* T1 = ERows[static_cast<size_t>(IY + 2)] + 3 * (IX + 1);
      uint8_t* P = Out + 3 * static_cast<int64_t>(X);
      for (int Ch = 2; Ch >= 0; --Ch) {  // red, green, blue
        const float Top = ToSingle(T0[Ch] * GX + T0[Ch + 3] * static_cast<long double>(FX));
        const float Bottom = ToSingle(T1[Ch] * GX + T1[Ch + 3] * static_cast<long double>(FX));
        P[Ch] = FloatToByte(Top * GY + Bottom * static_cast<long double>(FY));
      }
    }
  }
  Bitmap.Assign(R.get());
  return true;
}

float VectorAngle(float X, float Y) {
  const float L = ToSingle(sqrtl(static_cast<long double>(X) * X + static_cast<long double>(Y) * Y));
  // The zero vector has no direction; it is given 0 rather than a NaN.
  if (L == 0) return 0;
  // The single-precision length can make a quotient step just past 1.
  const float NX = std::fmin(1.0f, std::fmax(-1.0f, ToSingle(static_cast<long double>(X) / L)));
  const float NY = std::fmin(1.0f, std::fmax(-1.0f, ToSingle(static_cast<long double>(Y) / L)));
  const long double Pi = 3.14159265358979323846264338327950288L;
  long double A = acosl(NX);
  if (!(asinl(NY) > 0)) A = 2 * Pi - A;
  return ToSingle(A * (180.0L / Pi));
}
