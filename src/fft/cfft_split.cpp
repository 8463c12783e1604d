// The split N = e f of the parallel one-axis transform and the twiddle
// factors of each process's e x (f/P) block.
//
// The split keeps both factors multiples of P (so that every transpose
// moves whole elements between equal blocks) and near sqrt(N) (so that
// both FFT stages and the transposes work on blocks of similar size). The
// setup and the transform compute it from N and P alone, so both agree.
//
// A twiddle's angle comes from an accumulator that grows by the column's
// global index at each row, in double precision, times 2 pi / N: the same
// value on every process for the same (i, k), whatever the precision kept.
#include <cmath>
#include <cstdint>

#include "vrenk_cfft_parallel.h"
#include "vrenk_elem_types.hpp"
#include "vrenk_fftpack.h"

namespace kov::fft {

Split split_for(int N, int P) {
  Split s{P, P > 0 ? N / P : N};
  if (P > 0) kov_i_get_opt_part_(&s.f, &s.e, &P);
  return s;
}

namespace {

constexpr double kTwoPi = 6.283185307179586;

template <class C>
void twiddles(int f, int e, int P, int r, C *tw) {
  using R = real_t<C>;
  if (P < 1 || f / P < 1) return;
  const int cols = f / P;
  const double step = kTwoPi / (static_cast<double>(e) * static_cast<double>(f));
  for (int k = 0; k < cols; ++k) {
    const double kg = static_cast<double>(int64_t{r} * cols + k);
    double acc = 0.0;
    C *col = tw + int64_t{e} * k;
    for (int i = 0; i < e; ++i) {
      const double theta = acc * step;
      col[i] = C{static_cast<R>(std::cos(theta)), static_cast<R>(-std::sin(theta))};
      acc += kg;
    }
  }
}

}  // namespace

template <class C>
void six_step_tables(int N, int P, int r, C *tw, C *table_f, C *table_e) {
  const Split s = split_for(N, P);
  twiddles(s.f, s.e, P, r, tw);
  if constexpr (sizeof(C) == 8) {
    cffti_(&s.f, table_f + s.f);
    cffti_(&s.e, table_e + s.e);
  } else {
    zffti_(&s.f, table_f + s.f);
    zffti_(&s.e, table_e + s.e);
  }
}
template void six_step_tables(int, int, int, KOV_cmpx8 *, KOV_cmpx8 *, KOV_cmpx8 *);
template void six_step_tables(int, int, int, KOV_cmpx16 *, KOV_cmpx16 *, KOV_cmpx16 *);

}  // namespace kov::fft

extern "C" int kov_i_get_opt_part_(int *f, int *e, const int *P) {
  const int64_t p = *P, four_p = 4 * p;
  for (int factor : {2, 3, 5}) {
    while (*f % factor == 0) {
      // Both conditions are independent of the factor: a failure ends the
      // whole search.
      if (four_p == 0 || *f % four_p != 0 || *e % p != 0) return 1;
      if (*e >= *f) break;
      *f /= factor;
      *e *= factor;
    }
  }
  return 1;
}

#define KOV_CFFT_TWIDDLES(C, fft1d, bfft, tw1init, ...)                                    \
  extern "C" void tw1init(const int *f, const int *e, const int *P, const int *r, C *tw) { \
    kov::fft::twiddles(*f, *e, *P, *r, tw);                                                \
  }
VRENK_CFFT_PARALLEL_FAMILIES(KOV_CFFT_TWIDDLES)
#undef KOV_CFFT_TWIDDLES
