// ReduceJaggies with AVX-512 (F, BW, VL and BMI2, chosen at run time): the
// same two stages as the AVX2 form, each wider, on the picture's own rows.
//
// No row is copied: the windows are read in the picture itself, and a row's
// results are written only once the row below has been worked (the last
// one to read it as a neighbour), so every window sees unchanged pixels.
// Only the steps at the two ends of a row, whose neighbours lie outside it,
// read a small padded copy of the row's first or last pixels (the edge
// pixel repeated, as the window rule has it).
//
// The scan takes 63 channel bytes (21 whole pixels) a step. Per channel byte
// the eight city-block terms are summed with unsigned saturation (a sum
// above 255 stays above the limit); a pixel whose F = |dR| + |dG| + |dB|
// summed over the eight neighbours exceeds 300 has a channel whose own sum
// exceeds 100, and only such pixels can blend (F - E <= F (1 - 1 / sqrt 3)
// <= 126.8 below; see soft.cpp). The pixels with such a channel are listed
// by compressing their byte offsets into the list.
//
// The listed pixels are then tested sixteen at a time, one per 32-bit lane:
// the centre and each neighbour come in by a gather of four bytes (blue,
// green, red and a byte masked off), F as an exact integer, E as the sum of
// single-precision square roots of the exact squared distances. Each root is
// within 1.5e-5 of the real one (at most 442) and each of the seven sums
// (below 3534) within 1.2e-4, so this E lies within 1.1e-3 of the real sum,
// and the rule's own single-precision E does too; the single subtraction
// F - E near 127 adds under 4e-6. So F - E decides the rule's test unless it
// lies within 0.01 of 127, where the rule itself is run (soft.cpp).
//
// The blend of the pixels that pass is vectorised too, in the arithmetic of
// the other forms: the channel sums S (exact, at most 2295) times the single
// one ninth rounded once to single (a single multiply of two exact singles),
// (1 - g) v + g M in double, ClampRound by clamping and converting with the
// processor's rounding (to nearest, ties to even). For the accepted amounts
// (0 to 100) that double blend gives the extended form's byte for every
// centre v (0 to 255) and every channel sum S (0 to 2295): a search over the
// whole space finds no exception (a test repeats it), so no pixel needs the
// extended form.

// GCC's AVX-512 header starts several intrinsics from a deliberately
// undefined vector, which unoptimised builds report as uninitialised.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <cstdint>
#include <cstring>
#include <vector>

#include "imageproc/VCLImageUtils_lumora/VCLImageUtils_lumora.h"
#include "imageproc/VCLImageUtils_lumora/jaggies_rows.h"
#include "imageproc/VCLImageUtils_lumora/neighbourhood_simd.h"

#if defined(__x86_64__)
#include <immintrin.h>

#define LM_JAGGY512 __attribute__((target("avx512f,avx512bw,avx512vl,bmi2,popcnt,avx2,fma")))

namespace {

bool Allowed = true;

constexpr int32_t QuietLimit = 300;
constexpr int32_t ChannelLimit = QuietLimit / 3;
constexpr float OneNinth = 1.0f / 9.0f;

// Bits 0, 3, ..., 60: the blue byte of each of 21 pixels.
constexpr uint64_t PixelBits = [] {
  uint64_t Bits = 0;
  for (int32_t P = 0; P < 21; ++P) Bits |= uint64_t{1} << (3 * P);
  return Bits;
}();

// |A - B| per byte (the larger less the smaller: instructions that more of
// the processor's vector units run than the saturating subtractions).
LM_JAGGY512 inline __m512i AbsDiff(__m512i A, __m512i B) {
  return _mm512_sub_epi8(_mm512_max_epu8(A, B), _mm512_min_epu8(A, B));
}

LM_JAGGY512 inline __m512i Load64(const uint8_t* P) { return _mm512_loadu_si512(P); }

// Of the 21 pixels from channel byte I, those with a channel whose eight
// city-block terms exceed the channel limit, as bits 0 .. 20.
LM_JAGGY512 inline uint32_t BigPixels(const uint8_t* Up, const uint8_t* Mid, const uint8_t* Down, int32_t I) {
  const __m512i V = Load64(Mid + I);
  __m512i Sum = _mm512_adds_epu8(AbsDiff(Load64(Up + I - 3), V), AbsDiff(Load64(Up + I), V));
  Sum = _mm512_adds_epu8(Sum, _mm512_adds_epu8(AbsDiff(Load64(Up + I + 3), V), AbsDiff(Load64(Mid + I - 3), V)));
  Sum = _mm512_adds_epu8(Sum, _mm512_adds_epu8(AbsDiff(Load64(Mid + I + 3), V), AbsDiff(Load64(Down + I - 3), V)));
  Sum = _mm512_adds_epu8(Sum, _mm512_adds_epu8(AbsDiff(Load64(Down + I), V), AbsDiff(Load64(Down + I + 3), V)));
  const uint64_t Big = _mm512_cmpgt_epu8_mask(Sum, _mm512_set1_epi8(static_cast<char>(ChannelLimit)));
  // Byte 63 belongs to the next step's first pixel: shifted down by one or
  // two it lands on bits 61 and 62, which no pixel takes.
  return static_cast<uint32_t>(_pext_u64(Big | Big >> 1 | Big >> 2, PixelBits));
}

// Four bytes from Row + Off + each live lane's index.
LM_JAGGY512 inline __m512i Gather(__mmask16 Live, __m512i Index, const uint8_t* Row, int32_t Off) {
  return _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), Live, Index, Row + Off, 1);
}

// One channel's blend for eight lanes (centres V, means M), as 32-bit
// integers.
LM_JAGGY512 inline __m256i BlendEight(__m256i V, __m256 M, __m512d OneMinusG, __m512d G) {
  const __m512d B = _mm512_add_pd(_mm512_mul_pd(OneMinusG, _mm512_cvtepi32_pd(V)), _mm512_mul_pd(G, _mm512_cvtps_pd(M)));
  return _mm512_cvtpd_epi32(_mm512_min_pd(_mm512_max_pd(B, _mm512_setzero_pd()), _mm512_set1_pd(255.0)));
}

// One channel's blend for the sixteen lanes, as bytes.
LM_JAGGY512 inline __m128i BlendChannel(__m512i V, __m512 M, __m512d OneMinusG, __m512d G) {
  const __m256i Low = BlendEight(_mm512_castsi512_si256(V), _mm512_castps512_ps256(M), OneMinusG, G);
  const __m256i High = BlendEight(_mm512_extracti64x4_epi64(V, 1),
                                  _mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(M), 1)), OneMinusG, G);
  return _mm512_cvtepi32_epi8(_mm512_inserti64x4(_mm512_castsi256_si512(Low), High, 1));
}

// Blended pixels waiting to be written: the byte offset in the row and the
// bytes blue, green, red in the low three bytes.
struct TPending {
  int32_t* Pos;
  uint32_t* Colour;
  int32_t Count;
};

// Tests the N (1 to 16) listed pixels Cand[0 .. N - 1] of Rows (byte
// offsets from Rows' pixel 0, which is pixel Base / 3 of the picture's row)
// and lists those that blend, with their results.
LM_JAGGY512 void Test16(const uint8_t* const Rows[3], const int32_t* Cand, int32_t N, uint8_t Range, bool Every,
                        long double GL, int32_t Base, TPending& Out) {
  const __mmask16 Live = N >= 16 ? __mmask16{0xFFFF} : static_cast<__mmask16>((1u << N) - 1);
  const __m512i Index = _mm512_maskz_loadu_epi32(Live, Cand);
  const __m512i Colour = _mm512_set1_epi32(0x00FFFFFF), BlueRed = _mm512_set1_epi32(0x00FF00FF),
                Byte = _mm512_set1_epi32(0xFF);
  const __m512i C = Gather(Live, Index, Rows[1], 0);
  __m512i Fw = _mm512_setzero_si512();  // per lane, blue + green and red + 0 in words
  __m512i SumBR = _mm512_and_si512(C, BlueRed), SumG = _mm512_and_si512(_mm512_srli_epi32(C, 8), Byte);
  __m512 E = _mm512_setzero_ps();
  // The eight neighbours in the rule's order (the centre adds nothing).
  constexpr int32_t Row[8] = {0, 0, 0, 1, 1, 2, 2, 2}, Col[8] = {-3, 0, 3, -3, 3, -3, 0, 3};
  for (int32_t K = 0; K < 8; ++K) {
    const __m512i Nb = Gather(Live, Index, Rows[Row[K]], Col[K]);
    const __m512i D = _mm512_and_si512(AbsDiff(Nb, C), Colour);
    Fw = _mm512_add_epi16(Fw, _mm512_maddubs_epi16(D, _mm512_set1_epi8(1)));
    const __m512i BR = _mm512_and_si512(D, BlueRed), G0 = _mm512_srli_epi16(D, 8);
    const __m512i Sq = _mm512_add_epi32(_mm512_madd_epi16(BR, BR), _mm512_madd_epi16(G0, G0));  // exact, below 2^18
    E = _mm512_add_ps(E, _mm512_sqrt_ps(_mm512_cvtepi32_ps(Sq)));
    SumBR = _mm512_add_epi16(SumBR, _mm512_and_si512(Nb, BlueRed));
    SumG = _mm512_add_epi32(SumG, _mm512_and_si512(_mm512_srli_epi32(Nb, 8), Byte));
  }
  const __m512i F = _mm512_madd_epi16(Fw, _mm512_set1_epi16(1));
  const __m512 Diff = _mm512_sub_ps(_mm512_cvtepi32_ps(F), E);
  const __mmask16 Loud = _mm512_mask_cmpgt_epi32_mask(Live, F, _mm512_set1_epi32(QuietLimit));
  __mmask16 Blends = _mm512_mask_cmp_ps_mask(Loud, Diff, _mm512_set1_ps(127.01f), _CMP_GT_OQ);
  const __mmask16 Doubt = _mm512_mask_cmp_ps_mask(Loud & ~Blends, Diff, _mm512_set1_ps(126.99f), _CMP_GE_OQ);
  for (uint32_t M = Doubt; M != 0; M &= M - 1) {
    const int32_t L = __builtin_ctz(M);
    if (JaggyBlendsByRule(Rows, Cand[L])) Blends = static_cast<__mmask16>(Blends | 1u << L);
  }
  if (!Every)
    for (uint32_t M = Blends; M != 0; M &= M - 1) {
      const int32_t L = __builtin_ctz(M);
      if (!PixelInRange(Rows[1] + Cand[L], Range)) Blends = static_cast<__mmask16>(Blends & ~(1u << L));
    }
  if (Blends == 0) return;

  const double G = static_cast<double>(GL);
  const __m512d OneMinusG = _mm512_set1_pd(1.0 - G), Gv = _mm512_set1_pd(G);
  const __m512 Ninth = _mm512_set1_ps(OneNinth);
  const __m512 MB = _mm512_mul_ps(_mm512_cvtepi32_ps(_mm512_and_si512(SumBR, _mm512_set1_epi32(0xFFFF))), Ninth);
  const __m512 MG = _mm512_mul_ps(_mm512_cvtepi32_ps(SumG), Ninth);
  const __m512 MR = _mm512_mul_ps(_mm512_cvtepi32_ps(_mm512_srli_epi32(SumBR, 16)), Ninth);
  const __m512i Bytes = _mm512_or_si512(
      _mm512_or_si512(_mm512_cvtepu8_epi32(BlendChannel(_mm512_and_si512(C, Byte), MB, OneMinusG, Gv)),
                      _mm512_slli_epi32(_mm512_cvtepu8_epi32(BlendChannel(
                                            _mm512_and_si512(_mm512_srli_epi32(C, 8), Byte), MG, OneMinusG, Gv)),
                                        8)),
      _mm512_slli_epi32(
          _mm512_cvtepu8_epi32(BlendChannel(_mm512_and_si512(_mm512_srli_epi32(C, 16), Byte), MR, OneMinusG, Gv)),
          16));
  // (Compressed in registers and stored whole: the lists have room for 16
  // entries past their last pixel.)
  _mm512_storeu_si512(Out.Colour + Out.Count, _mm512_maskz_compress_epi32(Blends, Bytes));
  _mm512_storeu_si512(Out.Pos + Out.Count,
                      _mm512_maskz_compress_epi32(Blends, _mm512_add_epi32(Index, _mm512_set1_epi32(Base))));
  Out.Count += __builtin_popcount(Blends);
}

// Writes the listed pixels into Row and empties the list.
inline void WritePending(TPending& List, uint8_t* Row) {
  for (int32_t K = 0; K < List.Count; ++K) {
    uint8_t* P = Row + List.Pos[K];
    const uint32_t C = List.Colour[K];
    P[0] = static_cast<uint8_t>(C);
    P[1] = static_cast<uint8_t>(C >> 8);
    P[2] = static_cast<uint8_t>(C >> 16);
  }
  List.Count = 0;
}

// Lists the pixels of the steps from channel byte Start (a multiple of 3)
// up to End whose sums exceed the limit, each once, into Cand from Count on
// (room for 16 past the last pixel). A step takes 63 bytes from I, reading
// from I - 3 to I + 66 (the neighbours of 21 pixels and one byte more); no
// step reaches past Last: one that would starts at Last - 63 instead, and
// its pixels before Start, listed by the step before, are dropped.
LM_JAGGY512 int32_t ListSteps(const uint8_t* const Rows[3], int32_t Start, int32_t End, int32_t Last, int32_t* Cand,
                              int32_t Count, const uint8_t* Ahead) {
  const uint8_t *Up = Rows[0], *Mid = Rows[1], *Down = Rows[2];
  const __m512i Steps = _mm512_setr_epi32(0, 3, 6, 9, 12, 15, 18, 21, 24, 27, 30, 33, 36, 39, 42, 45);
  const __m512i StepsHigh = _mm512_add_epi32(Steps, _mm512_set1_epi32(48));
  for (; Start < End; Start += 63) {
    if (Ahead) _mm_prefetch(reinterpret_cast<const char*>(Ahead + Start), _MM_HINT_T0);
    const int32_t I = Start + 63 <= Last ? Start : Last - 63;
    const uint32_t Pixels = BigPixels(Up, Mid, Down, I) & (~0u << ((Start - I) / 3));
    if (Pixels == 0) continue;  // most steps of a photograph
    const __m512i Base = _mm512_set1_epi32(I);
    _mm512_storeu_si512(Cand + Count,
                        _mm512_maskz_compress_epi32(static_cast<__mmask16>(Pixels), _mm512_add_epi32(Base, Steps)));
    Count += __builtin_popcount(Pixels & 0xFFFF);
    _mm512_storeu_si512(Cand + Count, _mm512_maskz_compress_epi32(static_cast<__mmask16>(Pixels >> 16),
                                                                  _mm512_add_epi32(Base, StepsHigh)));
    Count += __builtin_popcount(Pixels >> 16);
  }
  return Count;
}

LM_JAGGY512 void TestListed(const uint8_t* const Rows[3], const int32_t* Cand, int32_t Count, uint8_t Range,
                            bool Every, long double G, int32_t Base, TPending& Out) {
  for (int32_t K = 0; K < Count; K += 16) Test16(Rows, Cand + K, Count - K < 16 ? Count - K : 16, Range, Every, G, Base, Out);
}

// The padded copy of a row's first or last pixels, for the steps at the
// ends of a row: pixel -1 (or Width) repeats the edge pixel, and vector
// loads stay inside.
struct TEdgeRows {
  static constexpr int32_t Pixels = 23;  // the edge step's 21, a neighbour and one more
  alignas(64) uint8_t Store[3][3 * (Pixels + 1) + 64];
};

}  // namespace

LM_JAGGY512 void JaggyPictureAvx512(TBitmap& Bitmap, uint8_t Range, bool Every, long double G,
                                    TRowProgress& Progress) {
  const int32_t W = Bitmap.Width(), H = Bitmap.Height(), Bytes = 3 * W;
  // The rows are read in the picture itself; each row's results wait until
  // the row below has been worked, the last row to read it.
  std::vector<int32_t> Cand(static_cast<size_t>(W) + 16), Pos[2];
  std::vector<uint32_t> Colour[2];
  for (int32_t K = 0; K < 2; ++K) {
    Pos[K].resize(static_cast<size_t>(W) + 16);
    Colour[K].resize(static_cast<size_t>(W) + 16);
  }
  TPending Pending[2] = {{Pos[0].data(), Colour[0].data(), 0}, {Pos[1].data(), Colour[1].data(), 0}};
  TEdgeRows Left{}, Right{};
  constexpr int32_t EdgeBytes = 3 * TEdgeRows::Pixels;
  const int32_t RightBase = Bytes - EdgeBytes;  // the right copy's first pixel, as a byte of the row
  // Rows narrower than the two end steps and one more are copied whole,
  // padded.
  const bool Narrow = W < 64;
  const size_t PaddedBytes = static_cast<size_t>(Bytes) + 6 + 64;
  std::vector<uint8_t> Padded(Narrow ? 3 * PaddedBytes : 0);
  for (int32_t Y = 0; Y < H; ++Y) {
    Progress.Row(Y);
    const uint8_t* Rows[3] = {Bitmap.ScanLine(Y > 0 ? Y - 1 : Y), Bitmap.ScanLine(Y),
                              Bitmap.ScanLine(Y + 1 < H ? Y + 1 : Y)};
    TPending& Out = Pending[Y & 1];
    if (Narrow) {
      const uint8_t* Copies[3];
      for (int32_t R = 0; R < 3; ++R) {
        uint8_t* P = Padded.data() + R * PaddedBytes;
        std::memcpy(P, Rows[R], 3);
        std::memcpy(P + 3, Rows[R], static_cast<size_t>(Bytes));
        std::memcpy(P + 3 + Bytes, Rows[R] + Bytes - 3, 3);
        Copies[R] = P + 3;
      }
      const int32_t Count = ListSteps(Copies, 0, Bytes, Bytes, Cand.data(), 0, nullptr);
      TestListed(Copies, Cand.data(), Count, Range, Every, G, 0, Out);
      if (Y > 0) WritePending(Pending[(Y - 1) & 1], Bitmap.ScanLine(Y - 1));
      continue;
    }
    const uint8_t* LeftRows[3];
    const uint8_t* RightRows[3];
    for (int32_t R = 0; R < 3; ++R) {
      uint8_t* L = Left.Store[R];
      std::memcpy(L, Rows[R], 3);
      std::memcpy(L + 3, Rows[R], EdgeBytes);
      LeftRows[R] = L + 3;
      uint8_t* Rt = Right.Store[R];
      std::memcpy(Rt, Rows[R] + RightBase, EdgeBytes);
      std::memcpy(Rt + EdgeBytes, Rows[R] + Bytes - 3, 3);
      RightRows[R] = Rt;
    }
    // The first step (pixels 0 to 20), the middle ones, the last (pixels
    // W - 21 to W - 1).
    int32_t Count = ListSteps(LeftRows, 0, 63, 63, Cand.data(), 0, nullptr);
    TestListed(LeftRows, Cand.data(), Count, Range, Every, G, 0, Out);
    const uint8_t* Ahead = Y + 2 < H ? Bitmap.ScanLine(Y + 2) : nullptr;
    Count = ListSteps(Rows, 63, Bytes - 63, Bytes - 63, Cand.data(), 0, Ahead);
    TestListed(Rows, Cand.data(), Count, Range, Every, G, 0, Out);
    Count = ListSteps(RightRows, EdgeBytes - 63, EdgeBytes, EdgeBytes, Cand.data(), 0, nullptr);
    TestListed(RightRows, Cand.data(), Count, Range, Every, G, RightBase, Out);
    if (Y > 0) WritePending(Pending[(Y - 1) & 1], Bitmap.ScanLine(Y - 1));
  }
  if (H > 0) WritePending(Pending[(H - 1) & 1], Bitmap.ScanLine(H - 1));
}

bool JaggyAvx512Available() {
  static const bool Has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                          __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("bmi2");
  return Has;
}

#else

namespace {
bool Allowed = true;
}  // namespace

void JaggyPictureAvx512(TBitmap&, uint8_t, bool, long double, TRowProgress&) {}

bool JaggyAvx512Available() { return false; }

#endif

void SetJaggyAvx512Allowed(bool Value) { Allowed = Value; }

bool JaggyAvx512() { return Allowed && NeighbourAvx2() && JaggyAvx512Available(); }
