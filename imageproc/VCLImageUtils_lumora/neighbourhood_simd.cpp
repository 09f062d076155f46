// The processor test and the switch of the neighbourhood filters' AVX2 forms.
#include "imageproc/VCLImageUtils_lumora/neighbourhood_simd.h"

namespace {
bool Allowed = true;
}  // namespace

bool NeighbourAvx2Available() {
#if LM_NB_HAS_AVX2_FORMS
  static const bool Has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  return Has;
#else
  return false;
#endif
}

void SetNeighbourAvx2Allowed(bool Value) { Allowed = Value; }

bool NeighbourAvx2() { return Allowed && NeighbourAvx2Available(); }
