// What the one-process real FFT layer uses of the platform's FFTPACK-form
// routines, by precision: Platform<R> names the complex element type of the
// real type R and calls the forward and backward complex and real
// transforms of that precision. A complex transform of length n gets the
// address of complex element n of its axis table.
#pragma once

#include <cstdint>

#include "vrenk_elem_types.hpp"
#include "vrenk_fftpack.h"

namespace kov::rcfft {

template <class R>
struct Platform;

template <>
struct Platform<float> {
  using C = KOV_cmpx8;
  static void cfft(bool forward, int n, C *c, C *t) { forward ? cfftf_(&n, c, t + n) : cfftb_(&n, c, t + n); }
  static void rfft(bool forward, int n, float *r, float *t) { forward ? rfftf_(&n, r, t) : rfftb_(&n, r, t); }
  static void cinit(int n, C *t) { cffti_(&n, t + n); }
  static void rinit(int n, float *t) { rffti(n, t); }
};

template <>
struct Platform<double> {
  using C = KOV_cmpx16;
  static void cfft(bool forward, int n, C *c, C *t) { forward ? zfftf_(&n, c, t + n) : zfftb_(&n, c, t + n); }
  static void rfft(bool forward, int n, double *r, double *t) { forward ? dfftf_(&n, r, t) : dfftb_(&n, r, t); }
  static void cinit(int n, C *t) { zffti_(&n, t + n); }
  static void rinit(int n, double *t) { dffti(n, t); }
};

// The complex element type of real type R.
template <class R>
using cplx_t = typename Platform<R>::C;

// The complex view of a real array and the real view of a complex one: a
// complex element is two reals of its precision, real part first.
template <class R>
cplx_t<R> *as_cplx(R *x) {
  return reinterpret_cast<cplx_t<R> *>(x);
}
template <class C>
real_t<C> *as_reals(C *z) {
  return reinterpret_cast<real_t<C> *>(z);
}

// n elements from `from`, `step` apart, into `to`, `to_step` apart.
template <class T>
void copy_strided(int64_t n, const T *from, int64_t step, T *to, int64_t to_step) {
  for (int64_t k = 0; k < n; ++k) to[k * to_step] = from[k * step];
}

}  // namespace kov::rcfft
