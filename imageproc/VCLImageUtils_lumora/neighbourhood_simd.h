// Internal to the neighbourhood filters and the 3x3 engine: whether their
// AVX2 + FMA row forms may run, and the switch that lets tests run the plain
// forms on a processor that has them. Both forms give the same bytes.
#pragma once

// Whether the processor has AVX2 and FMA.
bool NeighbourAvx2Available();
// true (the default) lets the filters take their AVX2 + FMA forms where the
// processor has them; false always takes the SSE2 / scalar forms.
void SetNeighbourAvx2Allowed(bool Allowed);
// Allowed and available: the form a call made now takes.
bool NeighbourAvx2();

#if defined(__x86_64__) || defined(__i386__)
#define LM_NB_AVX2 __attribute__((target("avx2,fma")))
#define LM_NB_HAS_AVX2_FORMS 1
#else
#define LM_NB_AVX2
#define LM_NB_HAS_AVX2_FORMS 0
#endif
