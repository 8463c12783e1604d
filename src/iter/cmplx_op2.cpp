// The complex scalar operations of the complex kernels, one template per
// operation over the two complex types. The modulus and the square root
// are those of std::complex (the modulus scaled against overflow, the
// principal root); the quotient is LAPACK's robust one in its subroutine
// form (?ladiv on the four reals), which returns through its arguments and
// so depends on no convention for returning a complex function value.
#include <complex>

#include "vrenk_elem_types.hpp"
#include "vrenk_iter.h"
#include "local_ops.hpp"

namespace {

template <class T>
std::complex<kov::real_t<T>> m(T a) {
  return {a.real, a.imag};
}
template <class T>
T s(std::complex<kov::real_t<T>> z) {
  return T{z.real(), z.imag()};
}

}  // namespace

extern "C" {

#define VRENK_CMPLX_OPS(w, T)                                                        \
  void absc##w##_(const T *a, T *b) { *b = T{std::abs(m(*a)), 0}; }                  \
  void sqrtc##w##_(const T *a, T *b) { *b = s<T>(std::sqrt(m(*a))); }                \
  void divc##w##_(const T *a, const T *b, T *c) { *c = kov::iter::quotient(*a, *b); }           \
  T conjg_c##w(T a) { return T{a.real, -a.imag}; }                                       \
  T abs_c##w(T a) {                                                                  \
    T r;                                                                             \
    absc##w##_(&a, &r);                                                              \
    return r;                                                                        \
  }                                                                                  \
  T sqrt_c##w(T a) {                                                                 \
    T r;                                                                             \
    sqrtc##w##_(&a, &r);                                                             \
    return r;                                                                        \
  }                                                                                  \
  T div_c##w(T a, T b) {                                                             \
    T r;                                                                             \
    divc##w##_(&a, &b, &r);                                                          \
    return r;                                                                        \
  }                                                                                  \
  T mult_c##w(T a, T b) { return T{a.real * b.real - a.imag * b.imag, a.real * b.imag + a.imag * b.real}; } \
  T plus_c##w(T a, T b) { return T{a.real + b.real, a.imag + b.imag}; }                      \
  T minus_c##w(T a, T b) { return T{a.real - b.real, a.imag - b.imag}; }
VRENK_CMPLX_OPS(8, KOV_cmpx8)
VRENK_CMPLX_OPS(16, KOV_cmpx16)
#undef VRENK_CMPLX_OPS

}  // extern "C"
