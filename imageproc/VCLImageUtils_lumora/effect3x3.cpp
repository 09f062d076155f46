// The 3 by 3 effect engine (blur, night, day, monotone, vivid, the six
// coloured lights, dark-area blur, white and black sand), the per-pixel
// colour emphasis engine, and ClampRound.
//
// Two forms of the engine's pixel loop give the same bytes:
//  * the checked form takes any kernel and amount and does the kernels'
//    32-bit arithmetic with overflow checks; it builds the result in a bitmap
//    of its own and hands it over at the end, so an overflow leaves the
//    destination as it was;
//  * the direct form runs when the kernel is the neighbour kernel (ones, zero
//    centre) and |Amount| <= 65536. Then every neighbour sum lies in 0..2040
//    and no intermediate value of any kernel can leave 32 bits (the largest,
//    the dark-area blend, stays below 25500 x 65536 + 255000 < 2^31), so the
//    checks can never fire and the loop writes the destination directly.
// The direct form's blur over every pixel (0 <= a <= 20) has row forms of
// its own: SSE2, AVX2 and AVX-512 BW (effect3x3_avx512.cpp), the widest the
// processor has chosen at run time; all give the same bytes.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "imagelib/bmptypes/bmptypes.h"
#include "imageproc/VCLImageUtils_lumora/VCLImageUtils_lumora.h"
#include "imageproc/VCLImageUtils_lumora/effect3x3_rows.h"
#include "imageproc/VCLImageUtils_lumora/neighbourhood_simd.h"
#include "imageproc/VCLImageUtils_lumora/window3.h"
#include "platform/errors.h"
#include "platform/mathx.h"
#include "platform/random.h"

namespace {

// The largest |Amount| of the direct form (see the file comment).
constexpr int32_t DirectAmountLimit = 65536;

TEffect3x3Form WidestForm = TEffect3x3Form::Avx512;

// The blur form a call made now takes.
TEffect3x3Form BlurForm() {
  if (WidestForm >= TEffect3x3Form::Avx2 && NeighbourAvx2()) {
    if (WidestForm >= TEffect3x3Form::Avx512 && Effect3x3Avx512Available()) return TEffect3x3Form::Avx512;
    return TEffect3x3Form::Avx2;
  }
  return TEffect3x3Form::Plain;
}

// Checked 64-bit product (NightPixel's q x a x 13).
int64_t CheckedMul64(int64_t A, int64_t B) {
  int64_t R;
  if (__builtin_mul_overflow(A, B, &R)) throw EIntOverflow();
  return R;
}

// The kernels' integer operations, in a checked and an unchecked flavour
// chosen at compile time; the formulas are written once over them.
struct TChecked {
  static int32_t Add(int32_t A, int32_t B) { return CheckedAdd(A, B); }
  static int32_t Sub(int32_t A, int32_t B) { return CheckedSub(A, B); }
  static int32_t Mul(int32_t A, int32_t B) { return CheckedMul(A, B); }
  static int64_t Mul64(int64_t A, int64_t B) { return CheckedMul64(A, B); }
  // Integer division truncating toward zero; the divisors here are positive
  // constants, so it cannot overflow.
  static int32_t Div(int32_t A, int32_t B) { return A / B; }
};
struct TUnchecked {
  static int32_t Add(int32_t A, int32_t B) { return A + B; }
  static int32_t Sub(int32_t A, int32_t B) { return A - B; }
  static int32_t Mul(int32_t A, int32_t B) { return A * B; }
  static int64_t Mul64(int64_t A, int64_t B) { return A * B; }
  static int32_t Div(int32_t A, int32_t B) { return A / B; }
};

// Logical shift of the value's unsigned 32-bit form, back as a signed value
// (for a shift of 3 or more the result always fits).
inline int32_t ShrS(int32_t V, unsigned N) { return static_cast<int32_t>(Shr(V, N)); }

// What a kernel sees: the neighbour sums (blue, green, red), the centre's
// channels and the amount. Out is blue, green, red.
struct TPixelArgs {
  int32_t Nb, Ng, Nr;
  int32_t B, G, R;
  int32_t A;
};

template <class Ops>
void BlurPixel(const TPixelArgs& P, uint8_t* Out) {
  auto One = [&P](int32_t V, int32_t Nv) {
    const int32_t Own = Ops::Div(Ops::Mul(Ops::Sub(20, P.A), V), 20);
    const int32_t Around = Ops::Div(Ops::Mul(P.A, ShrS(Nv, 3)), 20);
    return ClampRound(static_cast<double>(Ops::Add(Own, Around)));
  };
  Out[0] = One(P.B, P.Nb);
  Out[1] = One(P.G, P.Ng);
  Out[2] = One(P.R, P.Nr);
}

template <class Ops>
void NightPixel(const TPixelArgs& P, uint8_t* Out) {
  const int32_t N = Ops::Add(Ops::Add(P.Nr, P.Ng), P.Nb);
  const int32_t M = ShrS(N, 6);
  const int32_t L = ClampToByteNonZero((P.R + P.G + P.B) / 3);
  auto One = [&](int32_t V) {
    // The quotient in extended precision, rounded ties-to-even; then the
    // 64-bit product shifted logically (a negative amount makes it huge).
    const int64_t Q = Round(static_cast<long double>(Ops::Mul(V, M)) / static_cast<long double>(L));
    const int64_t Product = Ops::Mul64(Ops::Mul64(Q, P.A), 13);
    const int64_t Shifted = static_cast<int64_t>(static_cast<uint64_t>(Product) >> 7);
    return ClampRound(static_cast<double>(V - Shifted));
  };
  Out[0] = One(P.B);
  Out[1] = One(P.G);
  Out[2] = One(P.R);
}

template <class Ops>
void DayPixel(const TPixelArgs& P, uint8_t* Out) {
  const int32_t G = Ops::Div(Ops::Add(Ops::Add(P.Nr, P.Ng), P.Nb), 24);
  const int32_t O = Ops::Div(Ops::Mul(P.A, Ops::Add(Ops::Sub((P.R + P.G + P.B) / 3, G), 30)), 10);
  Out[0] = ClampToByte(Ops::Add(P.B, O));
  Out[1] = ClampToByte(Ops::Add(P.G, O));
  Out[2] = ClampToByte(Ops::Add(P.R, O));
}

// Monotone (Sign -1) pulls each channel toward the neighbours' grey, vivid
// (Sign +1) pushes it away.
template <class Ops, int Sign>
void GreyPullPixel(const TPixelArgs& P, uint8_t* Out) {
  const int32_t G = Ops::Div(Ops::Add(Ops::Add(P.Nr, P.Ng), P.Nb), 24);
  auto One = [&](int32_t V) {
    const int32_t D = Ops::Div(Ops::Mul(P.A, Ops::Sub(V, G)), 20);
    return ClampToByte(Sign < 0 ? Ops::Sub(V, D) : Ops::Add(V, D));
  };
  Out[0] = One(P.B);
  Out[1] = One(P.G);
  Out[2] = One(P.R);
}

// The coloured lights add one offset to the channels of their mask (bit 0
// blue, 1 green, 2 red) and copy the others.
template <class Ops, int Mask>
void LightPixel(const TPixelArgs& P, uint8_t* Out) {
  const int32_t N = Ops::Add(Ops::Add(P.Nr, P.Ng), P.Nb);
  const int32_t O = Ops::Div(Ops::Mul(P.A, Ops::Add(Ops::Sub(P.R + P.G + P.B, ShrS(N, 3)), 45)), 30);
  Out[0] = (Mask & 1) ? ClampToByte(Ops::Add(P.B, O)) : static_cast<uint8_t>(P.B);
  Out[1] = (Mask & 2) ? ClampToByte(Ops::Add(P.G, O)) : static_cast<uint8_t>(P.G);
  Out[2] = (Mask & 4) ? ClampToByte(Ops::Add(P.R, O)) : static_cast<uint8_t>(P.R);
}

template <class Ops>
void DarkAreaBlurPixel(const TPixelArgs& P, uint8_t* Out) {
  Out[0] = static_cast<uint8_t>(P.B);
  Out[1] = static_cast<uint8_t>(P.G);
  Out[2] = static_cast<uint8_t>(P.R);
  const int32_t G = (P.R + P.G + P.B) / 3;
  if (G >= 128) {
    // A bright point in a dark surround is darkened; other bright pixels stay.
    const int32_t H = Ops::Div(Ops::Add(Ops::Add(P.Nr, P.Ng), P.Nb), 24);
    if (Ops::Sub(G, H) >= 128) {
      const int32_t D = Ops::Mul(2, P.A);
      Out[0] = ClampToByte(Ops::Sub(P.B, D));
      Out[1] = ClampToByte(Ops::Sub(P.G, D));
      Out[2] = ClampToByte(Ops::Sub(P.R, D));
    }
    return;
  }
  // w: 100 for black down to 51; k per cent toward the neighbour mean, the
  // blend scaled by 10/1024 through a 32-bit logical shift.
  const int32_t W = 100 - ((100 * G) >> 8);
  const int32_t K = Ops::Div(Ops::Mul(P.A, W), 10);
  auto One = [&](int32_t V, int32_t Nv) {
    const int32_t Blend = Ops::Add(Ops::Mul(ShrS(Nv, 3), K), Ops::Mul(Ops::Sub(100, K), V));
    return ClampToByte(static_cast<int32_t>(Shr(Ops::Mul(Blend, 10), 10)));
  };
  Out[0] = One(P.B, P.Nb);
  Out[1] = One(P.G, P.Ng);
  Out[2] = One(P.R, P.Nr);
}

// The sands move all three channels by the same 5a.
template <class Ops, int Sign>
void SandPixel(const TPixelArgs& P, uint8_t* Out) {
  const int32_t D = Ops::Mul(5, P.A);
  auto One = [&](int32_t V) { return ClampRound(static_cast<double>(Sign > 0 ? Ops::Add(V, D) : Ops::Sub(V, D))); };
  Out[0] = One(P.B);
  Out[1] = One(P.G);
  Out[2] = One(P.R);
}

using TKernelFn = void (*)(const TPixelArgs&, uint8_t*);

// The kernel of each NeighbourEffectCode; nullptr keeps the copy.
template <class Ops>
TKernelFn NeighbourKernelOf(uint8_t Code) {
  switch (Code) {
    case 0: return BlurPixel<Ops>;
    case 3: return NightPixel<Ops>;
    case 4: return DayPixel<Ops>;
    case 5: return GreyPullPixel<Ops, -1>;     // MonotonePixel
    case 6: return GreyPullPixel<Ops, +1>;     // VividPixel
    case 8: return LightPixel<Ops, 4>;         // LightRedPixel
    case 9: return LightPixel<Ops, 2>;         // LightGreenPixel
    case 10: return LightPixel<Ops, 1>;        // LightBluePixel
    case 11: return LightPixel<Ops, 1 | 2>;    // LightAquaPixel
    case 12: return LightPixel<Ops, 1 | 4>;    // LightPinkPixel
    case 13: return LightPixel<Ops, 2 | 4>;    // LightYellowPixel
    case 14: return DarkAreaBlurPixel<Ops>;
    case 19: return SandPixel<Ops, +1>;        // WhiteSandPixel
    case 20: return SandPixel<Ops, -1>;        // BlackSandPixel
    default: return nullptr;
  }
}

bool IsSandCode(uint8_t Code) { return Code == 19 || Code == 20; }

// Whether Destination.Assign(&Source) would only replace the pixel bytes:
// both 24-bit, the same size, neither with a colour table or a palette.
bool TakesRowsInPlace(const TBitmap& Source, const TBitmap& Destination) {
  return Source.PixelFormat() == pf24bit && Destination.PixelFormat() == pf24bit &&
         Source.Width() == Destination.Width() && Source.Height() == Destination.Height() &&
         Source.RowBytes() == Destination.RowBytes() && Source.ColorTableLength() == 0 &&
         Destination.ColorTableLength() == 0 && Source.GetPalette() == 0 && Destination.GetPalette() == 0;
}

bool IsNeighbourKernel(const TNeighbourKernel& Kernel) {
  for (int32_t I = 0; I < 9; ++I)
    if (Kernel[I] != (I == 4 ? 0 : 1)) return false;
  return true;
}

// The checked form: any kernel, any amount. Reads Source, writes Target
// (already a copy of Source). Source rows y + 1 and y - 1 are replaced by
// row y at the bottom and top, columns x - 1 and x + 1 by x at the sides.
void CheckedEngine(TBitmap& Source, const TNeighbourKernel& K, TKernelFn Kernel, bool Sand, int32_t Amount,
                   uint8_t Range, TBitmap& Target, const TProgressCallback& Progress) {
  const int32_t W = Source.Width(), H = Source.Height();
  TRowProgress Rows(H, Progress);
  for (int32_t Y = 0; Y < H; ++Y) {
    Rows.Row(Y);
    // Kernel rows: weights 0..2 below, 3..5 own row, 6..8 above.
    const uint8_t* Lines[3] = {Source.ScanLine(Y + 1 < H ? Y + 1 : Y), Source.ScanLine(Y),
                               Source.ScanLine(Y > 0 ? Y - 1 : Y)};
    uint8_t* To = Target.ScanLine(Y);
    for (int32_t X = 0; X < W; ++X) {
      const uint8_t* Centre = Lines[1] + 3 * X;
      if (!PixelInRange(Centre, Range)) continue;
      const int32_t Cols[3] = {X > 0 ? X - 1 : X, X, X + 1 < W ? X + 1 : X};
      int32_t Sum[3] = {0, 0, 0};
      for (int32_t Row = 0; Row < 3; ++Row)
        for (int32_t Col = 0; Col < 3; ++Col) {
          const int32_t Weight = K[Row * 3 + Col];
          const uint8_t* Q = Lines[Row] + 3 * Cols[Col];
          for (int32_t C = 0; C < 3; ++C) Sum[C] = CheckedAdd(Sum[C], CheckedMul(Weight, Q[C]));
        }
      if (Sand && Random(20) >= 3) continue;
      if (!Kernel) continue;
      const TPixelArgs Args{Sum[0], Sum[1], Sum[2], Centre[0], Centre[1], Centre[2], Amount};
      Kernel(Args, To + 3 * X);
    }
  }
}

#if LM_NB_HAS_AVX2_FORMS
// Sixteen bytes widened to 16-bit lanes.
LM_NB_AVX2 inline __m256i Load16(const uint8_t* P) {
  return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(P)));
}

// DirectBlurRow sixteen channel bytes a step (the arithmetic of each lane is the
// SSE2 form's); returns the bytes done, the caller finishes the row.
LM_NB_AVX2 int32_t DirectBlurRowAvx2(const uint8_t* Up, const uint8_t* Mid, const uint8_t* Down, uint8_t* To,
                                     int32_t W, int32_t A) {
  const int32_t Bytes = 3 * W;
  const __m256i OwnWeight = _mm256_set1_epi16(static_cast<int16_t>(20 - A));
  const __m256i AroundWeight = _mm256_set1_epi16(static_cast<int16_t>(A));
  const __m256i Fifth = _mm256_set1_epi16(3277);
  int32_t I = 0;
  for (; I + 16 <= Bytes; I += 16) {
    __m256i N = _mm256_add_epi16(_mm256_add_epi16(Load16(Up + I - 3), Load16(Up + I)), Load16(Up + I + 3));
    N = _mm256_add_epi16(N, _mm256_add_epi16(_mm256_add_epi16(Load16(Down + I - 3), Load16(Down + I)), Load16(Down + I + 3)));
    N = _mm256_add_epi16(N, _mm256_add_epi16(Load16(Mid + I - 3), Load16(Mid + I + 3)));
    N = _mm256_srli_epi16(N, 3);
    const __m256i Own = _mm256_mulhi_epu16(_mm256_mullo_epi16(Load16(Mid + I), OwnWeight), Fifth);
    const __m256i Around = _mm256_mulhi_epu16(_mm256_mullo_epi16(N, AroundWeight), Fifth);
    const __m256i R = _mm256_add_epi16(Own, Around);
    const __m256i Packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(R, R), 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(To + I), _mm256_castsi256_si128(Packed));
  }
  return I;
}
#endif

// Blur (code 0) for 0 <= a <= 20, all pixels in the range: (20 - a) v div 20
// + a n div 20 with n the neighbour sum shr 3. Both products are below 16384
// and non-negative, where x div 20 equals (x * 3277) shr 16 (the factor
// overshoots 1/20 by 3.05e-6, which moves x / 20 by less than 0.05 and so
// never past the next integer); their sum is at most 255.
void DirectBlurRow(const uint8_t* Up, const uint8_t* Mid, const uint8_t* Down, uint8_t* To, int32_t W, int32_t A,
                   bool Avx2) {
  const int32_t Bytes = 3 * W;
  int32_t I = 0;
#if LM_NB_HAS_AVX2_FORMS
  if (Avx2) I = DirectBlurRowAvx2(Up, Mid, Down, To, W, A);
#else
  (void)Avx2;
#endif
#if defined(__SSE2__)
  const __m128i Zero = _mm_setzero_si128();
  const __m128i OwnWeight = _mm_set1_epi16(static_cast<int16_t>(20 - A));
  const __m128i AroundWeight = _mm_set1_epi16(static_cast<int16_t>(A));
  const __m128i Fifth = _mm_set1_epi16(3277);
  auto Load = [](const uint8_t* P) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(P)); };
  for (; I + 8 <= Bytes; I += 8) {
    // Eight channel bytes at a time, widened to 16 bits.
    auto Cols = [&](int32_t Off) {
      const __m128i U = _mm_unpacklo_epi8(Load(Up + I + Off), Zero);
      const __m128i D = _mm_unpacklo_epi8(Load(Down + I + Off), Zero);
      return _mm_add_epi16(U, D);
    };
    const __m128i V = _mm_unpacklo_epi8(Load(Mid + I), Zero);
    const __m128i Left = _mm_unpacklo_epi8(Load(Mid + I - 3), Zero);
    const __m128i Right = _mm_unpacklo_epi8(Load(Mid + I + 3), Zero);
    __m128i N = _mm_add_epi16(_mm_add_epi16(Cols(-3), Cols(0)), Cols(3));
    N = _mm_add_epi16(N, _mm_add_epi16(Left, Right));
    N = _mm_srli_epi16(N, 3);
    const __m128i Own = _mm_mulhi_epu16(_mm_mullo_epi16(V, OwnWeight), Fifth);
    const __m128i Around = _mm_mulhi_epu16(_mm_mullo_epi16(N, AroundWeight), Fifth);
    const __m128i R = _mm_add_epi16(Own, Around);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(To + I), _mm_packus_epi16(R, R));
  }
#endif
  for (; I < Bytes; ++I) {
    const int32_t N = Up[I - 3] + Up[I] + Up[I + 3] + Mid[I - 3] + Mid[I + 3] + Down[I - 3] + Down[I] + Down[I + 3];
    const int32_t R = (20 - A) * Mid[I] / 20 + A * (N >> 3) / 20;
    To[I] = static_cast<uint8_t>(R);
  }
}


// The direct form: neighbour kernel, |Amount| <= 65536 (no check can fire).
// Safe when Target is Source: the window rows are copies. With CopyRows the
// Target has the Source's size and format but not yet its pixels: each row
// (padding included) is copied just before it is computed, or not at all
// where the row kernel writes every byte of it.
void DirectEngine(TBitmap& Source, TKernelFn Kernel, bool Sand, bool Blur, int32_t Amount, uint8_t Range,
                  TBitmap& Target, const TProgressCallback& Progress, bool CopyRows) {
  const int32_t W = Source.Width(), H = Source.Height();
  TWindow3Rows Window(Source);
  TRowProgress Rows(H, Progress);
  const bool Every = RangeTakesEveryPixel(Range);
  const bool FastBlur = Blur && Every && Amount >= 0 && Amount <= 20;
  const TEffect3x3Form Form = BlurForm();
  const bool Avx2 = Form == TEffect3x3Form::Avx2;
  // The widest blur reads the source rows themselves unless the result
  // overwrites them.
  const bool Wide = Kernel && FastBlur && Form == TEffect3x3Form::Avx512;
  const bool ReadsSource = Wide && &Target != &Source;
  const size_t RowBytes = static_cast<size_t>(Source.RowBytes()), PixelBytes = static_cast<size_t>(W) * 3;
  for (int32_t Y = 0; Y < H; ++Y) {
    Rows.Row(Y);
    if (CopyRows) {
      uint8_t* To = Target.ScanLine(Y);
      const uint8_t* From = Source.ScanLine(Y);
      if (Kernel && FastBlur)
        std::memcpy(To + PixelBytes, From + PixelBytes, RowBytes - PixelBytes);
      else
        std::memcpy(To, From, RowBytes);
    }
    if (!Kernel) continue;  // a code without a kernel keeps the copy
    if (ReadsSource) {
      const uint8_t* Ahead = Y + 2 < H ? Source.ScanLine(Y + 2) : nullptr;
      BlurRowAvx512(Source.ScanLine(Y > 0 ? Y - 1 : Y), Source.ScanLine(Y), Source.ScanLine(Y + 1 < H ? Y + 1 : Y),
                    Target.ScanLine(Y), W, Amount, Ahead);
      continue;
    }
    Window.Enter(Y);
    const uint8_t* Up = Window.Up();
    const uint8_t* Mid = Window.Mid();
    const uint8_t* Down = Window.Down();
    uint8_t* To = Target.ScanLine(Y);
    if (Wide) {
      BlurRowAvx512(Up, Mid, Down, To, W, Amount, nullptr);
      continue;
    }
    if (FastBlur) {
      DirectBlurRow(Up, Mid, Down, To, W, Amount, Avx2);
      continue;
    }
    for (int32_t X = 0; X < W; ++X) {
      const int32_t I = 3 * X;
      if (!Every && !PixelInRange(Mid + I, Range)) continue;
      int32_t Sum[3];
      for (int32_t C = 0; C < 3; ++C) {
        const int32_t J = I + C;
        Sum[C] = Down[J - 3] + Down[J] + Down[J + 3] + Mid[J - 3] + Mid[J + 3] + Up[J - 3] + Up[J] + Up[J + 3];
      }
      if (Sand && Random(20) >= 3) continue;
      if (!Kernel) continue;
      const TPixelArgs Args{Sum[0], Sum[1], Sum[2], Mid[I], Mid[I + 1], Mid[I + 2], Amount};
      Kernel(Args, To + I);
    }
  }
}

// ---- colour emphasis ----

// d = sign(a) (|a| x 5 div Divisor) added to the channel at Offset.
template <int32_t Offset, int32_t Divisor>
void EmphasizePixel(int32_t A, uint8_t* Out, const uint8_t* Centre) {
  const int32_t Size = CheckedMul(A < 0 ? CheckedSub(0, A) : A, 5) / Divisor;
  const int32_t D = A < 0 ? -Size : Size;
  Out[Offset] = ClampToByte(CheckedAdd(Centre[Offset], D));
}

using TEmphasisFn = void (*)(int32_t, uint8_t*, const uint8_t*);

TEmphasisFn EmphasisKernelOf(uint8_t Code) {
  switch (Code) {
    case 16: return EmphasizePixel<2, 4>;  // EmphasizeRedPixel
    case 17: return EmphasizePixel<1, 4>;  // EmphasizeGreenPixel
    case 18: return EmphasizePixel<0, 3>;  // EmphasizeBluePixel
    default: return nullptr;
  }
}

}  // namespace

void SetEffect3x3WidestForm(TEffect3x3Form Form) { WidestForm = Form; }

uint8_t ClampRound(double Value) {
  if (!(Value > 0)) return 0;  // zero, negative or not a number
  if (Value >= 255) return 255;
  // lrint rounds in the current mode, to nearest with ties to even: 254.5 -> 254.
  return static_cast<uint8_t>(std::lrint(Value));
}

bool NeighbourhoodEffect(TBitmap& Source, const TNeighbourKernel& Kernel, NeighbourEffectCode Code, int32_t Amount,
                         uint8_t Range, TBitmap& Destination, TProgressCallback Progress) {
  if (Source.PixelFormat() != pf24bit) return false;
  const TNeighbourKernel K = Kernel;  // the caller's array may be Destination's neighbour
  const bool Sand = IsSandCode(Code);
  if (Code == 19) Randomize();
  if (IsNeighbourKernel(K) && std::abs(static_cast<int64_t>(Amount)) <= DirectAmountLimit) {
    // A destination that already has the source's size and format keeps
    // its pixel store: the engine copies each row as it goes instead of
    // cloning the whole picture first, and the bitmap ends as Assign leaves
    // it (same pixels, no colour table or palette, marked changed).
    const bool CopyRows = &Destination != &Source && TakesRowsInPlace(Source, Destination);
    if (!CopyRows) Destination.Assign(&Source);
    DirectEngine(Source, NeighbourKernelOf<TUnchecked>(Code), Sand, Code == 0, Amount, Range, Destination,
                 Progress, CopyRows);
    if (CopyRows) {
      Destination.SetPaletteModified(true);
      Destination.SetModified(true);
    }
    return true;
  }
  // The checked form builds its result apart: an overflow raised half way
  // leaves the destination as it was.
  TBitmap Result;
  Result.Assign(&Source);
  CheckedEngine(Source, K, NeighbourKernelOf<TChecked>(Code), Sand, Amount, Range, Result, Progress);
  Destination.Assign(&Result);
  return true;
}

bool ChannelEmphasis(TBitmap& Source, const TNeighbourKernel& Kernel, NeighbourEffectCode Code, int32_t Amount,
                     uint8_t Range, TBitmap& Destination, TProgressCallback Progress) {
  (void)Kernel;  // accepted for the common signature, not used
  if (Source.PixelFormat() != pf24bit) return false;
  const TEmphasisFn Emphasis = EmphasisKernelOf(Code);
  if (Emphasis) {
    // |a| x 5 is checked before anything changes: the only product here.
    (void)CheckedMul(Amount < 0 ? CheckedSub(0, Amount) : Amount, 5);
  }
  if (&Source == &Destination) {
    // Per-pixel kernels read only the pixel they write: in place is safe.
  } else {
    Destination.Assign(&Source);
  }
  const int32_t W = Source.Width(), H = Source.Height();
  TRowProgress Rows(H, Progress);
  for (int32_t Y = 0; Y < H; ++Y) {
    Rows.Row(Y);
    if (!Emphasis) continue;
    const uint8_t* From = Source.ScanLine(Y);
    uint8_t* To = Destination.ScanLine(Y);
    for (int32_t X = 0; X < W; ++X, From += 3, To += 3) {
      if (!PixelInRange(From, Range)) continue;
      uint8_t Centre[3] = {From[0], From[1], From[2]};
      Emphasis(Amount, To, Centre);
    }
  }
  return true;
}
