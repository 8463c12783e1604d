// The packing kernels by address, for the one-process and the distributed
// real transforms: bstride2_ pairs real columns into complex ones, c2r_
// splits the transform of a pair into two packed spectra, c2r2_ merges
// them back, reshufle_ splits column by column. One template per kernel
// (packing.hpp), one line per precision.
#include "packing.hpp"
#include "vrenk_rcfft_local.h"

namespace kov::rcfft {
namespace {

template <class C>
void reshuffle(const C *src, C *dst, int64_t n, int64_t m) {
  for (int64_t i = 0; i < m / 2; ++i) split(n, src + i * n, dst + i * n);
}

}  // namespace
}  // namespace kov::rcfft

#define KOV_RCFFT_PACKING(P, R, C)                                                             \
  extern "C" void P##bstride2_(const R *src, C *dst, const int *n, const int *m) {             \
    kov::rcfft::pair_columns(src, dst, *n, *m);                                                \
  }                                                                                            \
  extern "C" void P##reshufle_(const C *src, C *dst, const int *n, const int *m) {             \
    kov::rcfft::reshuffle(src, dst, *n, *m);                                                   \
  }                                                                                            \
  extern "C" void P##c2r_(const int *n, const C *z, C *out) { kov::rcfft::split(*n, z, out); } \
  extern "C" void P##c2r2_(const C *in, C *out, const int *n) { kov::rcfft::merge(in, out, *n); }
KOV_RCFFT_PACKING(, float, KOV_cmpx8)
KOV_RCFFT_PACKING(z, double, KOV_cmpx16)
#undef KOV_RCFFT_PACKING
