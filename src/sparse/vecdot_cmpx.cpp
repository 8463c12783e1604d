// Local complex dot products, conjugating x or not by the mode's first
// character. The sums are kept in the elements' own precision.
#include "vrenk_vecdot.h"

namespace {

template <class T, class R>
void vecdot(const char *mode, const int *n, T *result, const T *x, const T *y) {
  const bool conj = *mode == 'C' || *mode == 'c';
  R re = 0, im = 0;
  for (int i = 0; i < *n; ++i) {
    const R xr = x[i].real, xi = conj ? -x[i].imag : x[i].imag;
    re += xr * y[i].real - xi * y[i].imag;
    im += xr * y[i].imag + xi * y[i].real;
  }
  result->real = re;
  result->imag = im;
}

}  // namespace

extern "C" {

void vecdot_c8_(const char *mode, const int *n, KOV_cmpx8 *result, const KOV_cmpx8 *x,
                const KOV_cmpx8 *y) {
  vecdot<KOV_cmpx8, float>(mode, n, result, x, y);
}

void vecdot_c16_(const char *mode, const int *n, KOV_cmpx16 *result, const KOV_cmpx16 *x,
                 const KOV_cmpx16 *y) {
  vecdot<KOV_cmpx16, double>(mode, n, result, x, y);
}

}  // extern "C"
