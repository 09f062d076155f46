// Mirrors, quarter turns and the turn by any angle (bilinear, with a fill
// colour for the uncovered corners), and the direction of a vector.
//
// The angle code rounds to single exactly where each value is stored in a
// single-precision variable: every expression is formed in extended
// precision (long double) and rounded once, never computed in float.
//
// The turn writes the result's rows directly, without a bordered copy of
// the source: along a row the source position moves monotonically, so the
// columns split into the outer parts (fill only, and nothing to paint when
// the fill is the new bitmap's white), the edge pixels (whose taps may fall
// on the fill frame: the exact per-pixel form) and the inner part, where
// every tap is a source pixel and a vector form (rotate_rows.h) writes the
// same bytes as the exact form or hands the pixel back to it. The inner
// parts are done in strips of columns so that the source band a strip reads
// stays in cache, and the finished result is moved into the caller's bitmap
// without a copy.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "imagelib/bmptypes/bmptypes.h"
#include "imageproc/VCLImageUtils_lumora/VCLImageUtils_lumora.h"
#include "imageproc/VCLImageUtils_lumora/rotate_rows.h"
#include "platform/errors.h"
#include "platform/mathx.h"

namespace {

// Degrees to radians as the single-precision constant the angle code uses.
constexpr float kDegToRad = 0.017453292f;
// Width of the column strips in which the inner parts are turned.
constexpr int32_t kStripColumns = 512;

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
  Bitmap.TakeOver(*N);
  return true;
}

bool RotateBitmap90Quiet(TBitmap& Bitmap, bool Clockwise) {
  if (Bitmap.PixelFormat() != pf24bit) return false;
  auto N = Turned90(Bitmap, Clockwise, nullptr);
  Bitmap.TakeOver(*N);
  return true;
}

TFloatPoint MakeFloatPoint(float X, float Y) { return TFloatPoint{X, Y}; }

namespace {

// The per-call values of a turn by an angle: the bounding box's origin and
// size, and the single-precision cosine and sine of D.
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

// The source position of result column u, row v: each coordinate formed in
// extended precision and rounded to single once.
inline float TurnedX(float U, float V, float C, float S) {
  return ToSingle(static_cast<long double>(U) * C + static_cast<long double>(V) * S);
}
inline float TurnedY(float U, float V, float C, float S) {
  return ToSingle(-static_cast<long double>(U) * S + static_cast<long double>(V) * C);
}

// What one call shares. The source is read as the bordered picture (source
// pixel (i, j) inside a one-pixel frame of the fill colour) without making
// that copy: a tap outside the source reads the fill colour.
struct TTurn {
  int32_t W = 0, H = 0;
  std::vector<const uint8_t*> Rows;
  uint8_t Fill[3] = {};
  float C = 0, S = 0, MinX = 0;
  std::vector<float> U;  // u = x + MinX of every result column, single

  const uint8_t* Tap(int64_t I, int64_t J) const {
    return (I >= 0 && I < W && J >= 0 && J < H) ? Rows[static_cast<size_t>(J)] + 3 * I : Fill;
  }
};

// One result pixel by the rule itself: column X of the row at V, into P. The
// pixel is sampled when (Ceil(sx), Ceil(sy)) or (Floor(sx), Floor(sy)) lies
// in the source (right and bottom edges outside), else it takes the fill.
void ExactPixel(const TTurn& T, int32_t X, float V, uint8_t* P) {
  const float U = T.U[static_cast<size_t>(X)];
  const float SX = TurnedX(U, V, T.C, T.S), SY = TurnedY(U, V, T.C, T.S);
  const int64_t CX = CeilToInt(SX), CY = CeilToInt(SY);
  const int64_t IX = FloorToInt(SX), IY = FloorToInt(SY);
  const bool CeilIn = CX >= 0 && CX < T.W && CY >= 0 && CY < T.H;
  const bool FloorIn = IX >= 0 && IX < T.W && IY >= 0 && IY < T.H;
  if (!CeilIn && !FloorIn) {
    std::memcpy(P, T.Fill, 3);
    return;
  }
  const float FX = ToSingle(static_cast<long double>(SX) - IX);
  const float FY = ToSingle(static_cast<long double>(SY) - IY);
  const long double GX = 1.0L - FX, GY = 1.0L - FY;
  const uint8_t* A = T.Tap(IX, IY);
  const uint8_t* B = T.Tap(IX + 1, IY);
  const uint8_t* C = T.Tap(IX, IY + 1);
  const uint8_t* D = T.Tap(IX + 1, IY + 1);
  for (int Ch = 2; Ch >= 0; --Ch) {  // red, green, blue
    const float Top = ToSingle(A[Ch] * GX + B[Ch] * static_cast<long double>(FX));
    const float Bottom = ToSingle(C[Ch] * GX + D[Ch] * static_cast<long double>(FX));
    P[Ch] = FloatToByte(Top * GY + Bottom * static_cast<long double>(FY));
  }
}

// Result columns Lo .. Hi - 1 (empty when Hi <= Lo).
struct TSpan {
  int32_t Lo, Hi;
};

TSpan Meet(TSpan A, TSpan B) {
  const TSpan M{std::max(A.Lo, B.Lo), std::min(A.Hi, B.Hi)};
  return M.Hi > M.Lo ? M : TSpan{0, 0};
}

// The columns 0 .. N - 1 (N >= 1) where Holds is true, for a test whose
// answer changes at most once along the row. Every test here compares one
// coordinate with a bound, and along a row each coordinate is monotonic in
// the column: u = single(x + MinX) never decreases, and rounding keeps the
// order of U x C + V x S. Guess is the column where the change is expected;
// the search gallops out from it and then halves, so a poor guess (a large
// coordinate's coarse single grid) costs a few more tests, never a wrong
// answer.
template <class F>
TSpan Where(int32_t N, long double Guess, const F& Holds) {
  const bool First = Holds(0);
  if (Holds(N - 1) == First) return First ? TSpan{0, N} : TSpan{0, 0};
  // Holds(Lo) == First and Holds(Hi) != First throughout.
  int32_t Lo = 0, Hi = N - 1;
  const int32_t G = !(Guess >= 1) ? 1 : Guess >= N - 1 ? N - 1 : static_cast<int32_t>(Guess);
  if (Holds(G) != First) {
    Hi = G;
    for (int64_t Step = 1; Hi - Step > Lo; Step *= 2) {
      const int32_t T = static_cast<int32_t>(Hi - Step);
      if (Holds(T) == First) {
        Lo = T;
        break;
      }
      Hi = T;
    }
  } else {
    Lo = G;
    for (int64_t Step = 1; Lo + Step < Hi; Step *= 2) {
      const int32_t T = static_cast<int32_t>(Lo + Step);
      if (Holds(T) != First) {
        Hi = T;
        break;
      }
      Lo = T;
    }
  }
  while (Hi - Lo > 1) {
    const int32_t Mid = Lo + (Hi - Lo) / 2;
    if (Holds(Mid) != First)
      Hi = Mid;
    else
      Lo = Mid;
  }
  return First ? TSpan{0, Hi} : TSpan{Hi, N};
}

bool RotateAvx2Allowed = true;

}  // namespace

bool RotateByAngle(TBitmap& Bitmap, TColor Fill, float Degrees) {
  if (Bitmap.PixelFormat() != pf24bit) return false;
  // An angle that is not a finite number has no bounding box.
  if (!std::isfinite(Degrees)) return false;
  const int32_t W = Bitmap.Width(), H = Bitmap.Height();
  const TAngleSetup A = AngleSetup(W, H, Degrees);

  TTurn T;
  T.W = W;
  T.H = H;
  T.Fill[0] = GetBValue(Fill);
  T.Fill[1] = GetGValue(Fill);
  T.Fill[2] = GetRValue(Fill);
  T.C = A.C;
  T.S = A.S;
  T.MinX = A.MinX;
  T.Rows.resize(static_cast<size_t>(H));
  for (int32_t Y = 0; Y < H; ++Y) T.Rows[static_cast<size_t>(Y)] = Bitmap.ScanLine(Y);
  // The vector forms address a tap by its offset from the top row in 32
  // bits: they run when the rows lie evenly spaced in one block (as bitmaps
  // keep them) that 32-bit offsets reach.
  const int32_t Stride = Bitmap.RowBytes();
  bool Even = W >= 3 && H >= 2 && static_cast<int64_t>(H) * Stride <= INT32_MAX;
  for (int32_t Y = 1; Even && Y < H; ++Y) Even = T.Rows[static_cast<size_t>(Y)] == T.Rows[0] + static_cast<int64_t>(Y) * Stride;

  auto R = std::make_unique<TBitmap>();
  R->SetPixelFormat(pf24bit);
  R->SetSize(A.NewW, A.NewH);
  const int32_t N = A.NewW;
  T.U.resize(static_cast<size_t>(N));
  for (int32_t X = 0; X < N; ++X) T.U[static_cast<size_t>(X)] = ToSingle(static_cast<long double>(X) + A.MinX);

  // A new bitmap's pixels are white: the fill is painted only when it is
  // another colour.
  const bool PaintFill = !(T.Fill[0] == 0xFF && T.Fill[1] == 0xFF && T.Fill[2] == 0xFF);
  std::vector<uint8_t> FillRow;
  if (PaintFill) {
    FillRow.resize(3 * static_cast<size_t>(N));
    for (size_t I = 0; I < FillRow.size(); I += 3) std::memcpy(FillRow.data() + I, T.Fill, 3);
  }
  auto PaintFillSpan = [&](uint8_t* Out, int32_t X0, int32_t X1) {
    if (PaintFill && X1 > X0) std::memcpy(Out + 3 * static_cast<int64_t>(X0), FillRow.data(), 3 * static_cast<size_t>(X1 - X0));
  };

  std::vector<int32_t> Redo(static_cast<size_t>(N) + 8);
  TRotateSpan K{};
  K.U = T.U.data();
  K.C = T.C;
  K.NegS = -static_cast<double>(T.S);
  K.Src = Even ? T.Rows[0] : nullptr;
  K.Stride = Stride;
  // A result row on, the position moves by (S, C): the taps four rows on.
  K.Ahead = std::llround(4.0L * T.C) * Stride + 3 * std::llround(4.0L * T.S);
  K.Redo = Redo.data();
  void (*const Inner)(TRotateSpan&, int32_t, int32_t) =
      RotateAvx2Allowed && RotateAvx2Available() ? RotateSpanAvx2 : RotateSpanSse2;

  // First the outer parts and the edge pixels of every row; the inner parts
  // are kept for the second pass.
  std::vector<float> RowV(static_cast<size_t>(A.NewH));
  std::vector<TSpan> RowIn(static_cast<size_t>(A.NewH));
  const double WD = W, HD = H;
  for (int32_t Y = 0; Y < A.NewH; ++Y) {
    uint8_t* Out = R->ScanLine(Y);
    const float V = ToSingle(static_cast<long double>(Y) + A.MinY);
    RowV[static_cast<size_t>(Y)] = V;
    auto SXAt = [&](int32_t X) { return TurnedX(T.U[static_cast<size_t>(X)], V, T.C, T.S); };
    auto SYAt = [&](int32_t X) { return TurnedY(T.U[static_cast<size_t>(X)], V, T.C, T.S); };
    // Where sx or sy reaches a bound, in the real numbers: a first guess.
    const long double VS = static_cast<long double>(V) * T.S, VC = static_cast<long double>(V) * T.C;
    auto AtX = [&](long double Bound) { return T.C != 0 ? (Bound - VS) / T.C - T.MinX : 0.0L; };
    auto AtY = [&](long double Bound) { return T.S != 0 ? (VC - Bound) / T.S - T.MinX : 0.0L; };

    // Hull: -1 < sx < W and -1 < sy < H, which every sampled pixel meets.
    TSpan Hull = Where(N, AtX(-1), [&](int32_t X) { return SXAt(X) > -1.0; });
    Hull = Meet(Hull, Where(N, AtX(WD), [&](int32_t X) { return SXAt(X) < WD; }));
    Hull = Meet(Hull, Where(N, AtY(-1), [&](int32_t X) { return SYAt(X) > -1.0; }));
    Hull = Meet(Hull, Where(N, AtY(HD), [&](int32_t X) { return SYAt(X) < HD; }));
    // Inner part: 0 <= sx < W - 2 and 0 <= sy < H - 1 (rotate_rows.h).
    TSpan In{0, 0};
    if (Even && Hull.Hi > Hull.Lo) {
      In = Meet(Hull, Where(N, AtX(0), [&](int32_t X) { return SXAt(X) >= 0.0; }));
      In = Meet(In, Where(N, AtX(WD - 2), [&](int32_t X) { return SXAt(X) < WD - 2; }));
      In = Meet(In, Where(N, AtY(0), [&](int32_t X) { return SYAt(X) >= 0.0; }));
      In = Meet(In, Where(N, AtY(HD - 1), [&](int32_t X) { return SYAt(X) < HD - 1; }));
    }
    if (Hull.Hi <= Hull.Lo) {
      PaintFillSpan(Out, 0, N);
      continue;
    }
    PaintFillSpan(Out, 0, Hull.Lo);
    PaintFillSpan(Out, Hull.Hi, N);
    if (In.Hi <= In.Lo) In = TSpan{Hull.Hi, Hull.Hi};
    for (int32_t X = Hull.Lo; X < In.Lo; ++X) ExactPixel(T, X, V, Out + 3 * static_cast<int64_t>(X));
    for (int32_t X = In.Hi; X < Hull.Hi; ++X) ExactPixel(T, X, V, Out + 3 * static_cast<int64_t>(X));
    RowIn[static_cast<size_t>(Y)] = In;
  }

  // The inner parts in strips of columns, each strip top to bottom: a
  // strip's taps lie in a narrow slanted band of the source, which stays in
  // cache from one row to the next, instead of a whole slanted row of it.
  for (int32_t S0 = 0; S0 < N; S0 += kStripColumns) {
    const int32_t S1 = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(S0) + kStripColumns, N));
    for (int32_t Y = 0; Y < A.NewH; ++Y) {
      const TSpan Part = Meet(RowIn[static_cast<size_t>(Y)], TSpan{S0, S1});
      if (Part.Hi <= Part.Lo) continue;
      uint8_t* Out = R->ScanLine(Y);
      const float V = RowV[static_cast<size_t>(Y)];
      K.VS = static_cast<double>(V) * T.S;  // products of two singles: exact
      K.VC = static_cast<double>(V) * T.C;
      K.Out = Out;
      K.RedoCount = 0;
      Inner(K, Part.Lo, Part.Hi);
      for (int32_t I = 0; I < K.RedoCount; ++I) {
        const int32_t X = Redo[static_cast<size_t>(I)];
        ExactPixel(T, X, V, Out + 3 * static_cast<int64_t>(X));
      }
    }
  }
  Bitmap.TakeOver(*R);
  return true;
}

void SetRotateAvx2Allowed(bool Allowed) { RotateAvx2Allowed = Allowed; }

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
