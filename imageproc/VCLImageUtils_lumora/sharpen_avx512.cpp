// The Laplacian's whole-row form sixty-four channel bytes at a time
// (AVX-512 BW, chosen at run time), for the integer rounding plans. The
// arithmetic is that of the AVX2 form on the same exact 16-bit integers
// (column sums of at most 765, 3 by 3 sums of at most 2295, d = 9v - S in
// -2040 .. 2040, results in -2040 .. 2295), so both give the same bytes.
//
// The row is worked in chunks that stay in the first-level cache. Pass 1
// widens each source byte once and stores, per channel byte, the column sum
// of the three rows and the centre row's value as 16-bit lanes; pass 2 adds
// three column sums (lanes -3, 0, +3: the same channel of the pixels left,
// centre and right) for S. Pass 2 writes groups of 64 bytes at addresses
// aligned to 64 in the row written, with one more group at each end of the
// row that overlaps its neighbour (the same bytes twice: every input comes
// from the window rows, never from the row written); the scratch lanes are
// aligned with those groups.

// GCC's AVX-512 header starts several intrinsics from a deliberately
// undefined vector, which unoptimised builds report as uninitialised.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "imageproc/VCLImageUtils_lumora/sharpen_rows.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#define LM_LAP512 __attribute__((target("avx512f,avx512bw,avx2")))

namespace {

bool Allowed = true;

constexpr int32_t Chunk = 2048;

// 32 bytes widened to 16 bits.
LM_LAP512 inline __m512i Widen(const uint8_t* P) {
  return _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(P)));
}
LM_LAP512 inline __m512i Lanes(const int16_t* P) { return _mm512_loadu_si512(P); }

// Pass 1: 32 lanes of column sums and centre values from channel byte P,
// stored at lane L of the scratch.
LM_LAP512 inline void Column32(const uint8_t* Up, const uint8_t* Mid, const uint8_t* Down, int32_t P, int16_t* Col,
                               int16_t* Val, int32_t L) {
  const __m512i M = Widen(Mid + P);
  _mm512_storeu_si512(Col + L, _mm512_add_epi16(_mm512_add_epi16(Widen(Up + P), M), Widen(Down + P)));
  _mm512_storeu_si512(Val + L, M);
}

// Pass 1 for scratch lanes 0 .. 32 N - 1, lane L for channel byte Base + L.
// The padded rows start at byte -3, so a first step that would read before
// it reads from -3 instead (the lanes it stores twice get the same values).
LM_LAP512 void Columns(const uint8_t* Up, const uint8_t* Mid, const uint8_t* Down, int32_t Base, int32_t N,
                       int16_t* Col, int16_t* Val, const uint8_t* Ahead) {
  int32_t S = 0;
  if (Base < -3) {
    Column32(Up, Mid, Down, -3, Col, Val, -3 - Base);
    S = 1;
  }
  // Two steps (one cache line of the rows) at a time.
  for (; S + 2 <= N; S += 2) {
    if (Ahead) _mm_prefetch(reinterpret_cast<const char*>(Ahead + Base + 32 * S + 64), _MM_HINT_T0);
    Column32(Up, Mid, Down, Base + 32 * S, Col, Val, 32 * S);
    Column32(Up, Mid, Down, Base + 32 * S + 32, Col, Val, 32 * S + 32);
  }
  if (S < N) Column32(Up, Mid, Down, Base + 32 * S, Col, Val, 32 * S);
}

struct TVectors {
  __m512i Q, Qh, Ql, Half, Nine;
  __m128i Shift;
};

// Thirty-two results as 16-bit lanes from the column sums at Col[-3],
// Col[0], Col[3] and the centre values at Val[0].
template <TLaplaceKind Kind>
LM_LAP512 inline __m512i Results32(const int16_t* Col, const int16_t* Val, const TVectors& K) {
  const __m512i V = Lanes(Val);
  const __m512i S = _mm512_add_epi16(_mm512_add_epi16(Lanes(Col - 3), Lanes(Col)), Lanes(Col + 3));
  const __m512i D = _mm512_sub_epi16(_mm512_mullo_epi16(V, K.Nine), S);  // 9 v - S
  if constexpr (Kind == TLaplaceKind::Rounding) {
    return _mm512_add_epi16(V, _mm512_mulhrs_epi16(D, K.Q));
  } else if constexpr (Kind == TLaplaceKind::HighShift) {
    return _mm512_add_epi16(V, _mm512_sra_epi16(_mm512_add_epi16(_mm512_mulhi_epi16(D, K.Q), K.Half), K.Shift));
  } else {
    const __m512i P = _mm512_add_epi16(_mm512_add_epi16(_mm512_mullo_epi16(D, K.Qh), _mm512_mulhi_epi16(D, K.Ql)),
                                       K.Half);
    return _mm512_add_epi16(V, _mm512_sra_epi16(P, K.Shift));
  }
}

// Sixty-four channel bytes from lane O of the scratch on.
template <TLaplaceKind Kind>
LM_LAP512 inline void Group(const int16_t* Col, const int16_t* Val, int32_t O, const TVectors& K, uint8_t* To) {
  const __m512i Y0 = Results32<Kind>(Col + O, Val + O, K);
  const __m512i Y1 = Results32<Kind>(Col + O + 32, Val + O + 32, K);
  // The unsigned pack clamps to 0 .. 255 as FloatToByte does; it works
  // within 128-bit quarters, so the eight 8-byte pieces are put back in
  // order (Y0's four, then Y1's).
  const __m512i Packed = _mm512_packus_epi16(Y0, Y1);
  _mm512_storeu_si512(To, _mm512_permutexvar_epi64(_mm512_setr_epi64(0, 2, 4, 6, 1, 3, 5, 7), Packed));
}

template <TLaplaceKind Kind>
LM_LAP512 void Row(const uint8_t* Up, const uint8_t* Mid, const uint8_t* Down, uint8_t* To, int32_t Bytes,
                   const TLaplacePlan& Plan, int16_t* Col, int16_t* Val, const uint8_t* Ahead) {
  TVectors K;
  K.Q = _mm512_set1_epi16(Plan.Q);
  K.Qh = _mm512_set1_epi16(Plan.Qh);
  K.Ql = _mm512_set1_epi16(Plan.Ql);
  K.Half = _mm512_set1_epi16(static_cast<int16_t>(Plan.Shift > 0 ? 1 << (Plan.Shift - 1) : 0));
  K.Nine = _mm512_set1_epi16(9);
  K.Shift = _mm_cvtsi32_si128(Plan.Shift);
  const int32_t Lead = static_cast<int32_t>((64 - (reinterpret_cast<uintptr_t>(To) & 63)) & 63);
  for (int32_t C0 = 0; C0 < Bytes;) {
    // The chunk's aligned groups start at First (the first chunk also has a
    // group at 0 when the row does not start aligned); the last chunk takes
    // the rest, at least 64 bytes, and ends with a group at Bytes - 64.
    const int32_t First = C0 == 0 ? Lead : C0;
    const int32_t C1 = Bytes - (First + Chunk) < 64 ? Bytes : First + Chunk;
    // Base = First (mod 32) and at most C0 - 3.
    const int32_t Base = First - 32 * ((First - C0 + 3 + 31) / 32);
    Columns(Up, Mid, Down, Base, (C1 + 3 - Base + 31) / 32, Col, Val, Ahead);
    if (First > C0) Group<Kind>(Col, Val, C0 - Base, K, To + C0);
    int32_t I = First;
    for (; I + 64 <= C1; I += 64) Group<Kind>(Col, Val, I - Base, K, To + I);
    if (I < C1) Group<Kind>(Col, Val, C1 - 64 - Base, K, To + C1 - 64);
    C0 = C1;
  }
}

}  // namespace

void LaplaceRowAvx512(const uint8_t* Up, const uint8_t* Mid, const uint8_t* Down, uint8_t* To, int32_t Bytes,
                      const TLaplacePlan& Plan, int16_t* Col, int16_t* Val, const uint8_t* Ahead) {
  switch (Plan.Kind) {
    case TLaplaceKind::Rounding:
      return Row<TLaplaceKind::Rounding>(Up, Mid, Down, To, Bytes, Plan, Col, Val, Ahead);
    case TLaplaceKind::HighShift:
      return Row<TLaplaceKind::HighShift>(Up, Mid, Down, To, Bytes, Plan, Col, Val, Ahead);
    case TLaplaceKind::FixedPoint:
      return Row<TLaplaceKind::FixedPoint>(Up, Mid, Down, To, Bytes, Plan, Col, Val, Ahead);
    case TLaplaceKind::Double:
      return;  // not taken: the caller keeps the double plan on the AVX2 form
  }
}

bool LaplaceAvx512Available() {
  static const bool Has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
  return Has;
}

void SetLaplaceAvx512Allowed(bool Value) { Allowed = Value; }
bool LaplaceAvx512Allowed() { return Allowed; }

#else

void LaplaceRowAvx512(const uint8_t*, const uint8_t*, const uint8_t*, uint8_t*, int32_t, const TLaplacePlan&,
                      int16_t*, int16_t*, const uint8_t*) {}
bool LaplaceAvx512Available() { return false; }
void SetLaplaceAvx512Allowed(bool) {}
bool LaplaceAvx512Allowed() { return false; }

#endif
