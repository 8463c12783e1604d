// Element-wise kernels over the six element types: one template per
// operand shape, the operation a function object inlined into its loop, and
// the named entry points from one list of (letter, type).
//
// Each loop reads element i of every input before it writes element i of
// the output, so an output may be an input and the inputs may be one array;
// the pointers are therefore not restrict (the compiler tests for overlap
// once before its vector loop). Complex products round every real product
// on its own (this file is compiled without contraction into fused
// multiply-adds), so x*conj(x) has an imaginary part of exactly +0.
#include <complex>
#include <cstdint>

#include "vrenk_elementwise.h"
#include "vrenk_fft_kernels.h"

namespace {

using kov::ew::apply2;

template <class T>
constexpr bool complex_v = kov::Elem<T>::is_complex;
template <class T>
constexpr bool integer_v = !kov::Elem<T>::floating;

template <class T>
T sum(T a, T b) {
  if constexpr (complex_v<T>)
    return T{a.real + b.real, a.imag + b.imag};
  else if constexpr (integer_v<T>)
    return kov::ew::wrap_add(a, b);
  else
    return a + b;
}

template <class T>
T difference(T a, T b) {
  if constexpr (complex_v<T>)
    return T{a.real - b.real, a.imag - b.imag};
  else if constexpr (integer_v<T>)
    return kov::ew::wrap_sub(a, b);
  else
    return a - b;
}

// (ar, ai)(br, bi) = (ar br - ai bi, ar bi + br ai).
template <class T>
T product(T a, T b) {
  if constexpr (complex_v<T>)
    return T{a.real * b.real - a.imag * b.imag, a.real * b.imag + b.real * a.imag};
  else if constexpr (integer_v<T>)
    return kov::ew::wrap_mul(a, b);
  else
    return a * b;
}

// a conj(b): the product with (br, -bi), (ar br + ai bi, br ai - ar bi).
template <class T>
T conj_product(T a, T b) {
  if constexpr (complex_v<T>)
    return T{a.real * b.real + a.imag * b.imag, b.real * a.imag - a.real * b.imag};
  else
    return product(a, b);
}

// Single complex: by a real divisor (an imaginary part of either zero)
// two float divisions; otherwise the product with conj(b) times the
// reciprocal of |b|^2, all in double from the float values (no product or
// square of floats overflows there), rounded to float at the end. A NaN
// imaginary part takes the second road.
inline KOV_cmpx8 quotient(KOV_cmpx8 a, KOV_cmpx8 b) {
  if (b.imag == 0.0f) return KOV_cmpx8{a.real / b.real, a.imag / b.real};
  const double ar = a.real, ai = a.imag, br = b.real, bi = b.imag;
  const double s = 1.0 / (bi * bi + br * br);
  return KOV_cmpx8{static_cast<float>((ar * br + ai * bi) * s),
                   static_cast<float>((ai * br - ar * bi) * s)};
}

// Double complex: the compiler's complex division (scaled against overflow
// and underflow, with the IEEE infinities and NaN of C's complex
// arithmetic).
inline KOV_cmpx16 quotient(KOV_cmpx16 a, KOV_cmpx16 b) {
  const std::complex<double> q =
      std::complex<double>(a.real, a.imag) / std::complex<double>(b.real, b.imag);
  return KOV_cmpx16{q.real(), q.imag()};
}

// Integers: truncated, the most negative value over -1 gives itself; a
// zero divisor (which callers never pass) gives 0 rather than a trap.
template <class T>
T quotient(T a, T b) {
  if constexpr (integer_v<T>)
    return kov::ew::safe_div(a, b);
  else
    return a / b;
}

// The operations as generic function objects, so that each is inlined
// into the loop that applies it.
constexpr auto kSum = [](auto a, auto b) { return sum(a, b); };
constexpr auto kDifference = [](auto a, auto b) { return difference(a, b); };
constexpr auto kProduct = [](auto a, auto b) { return product(a, b); };
constexpr auto kConjProduct = [](auto a, auto b) { return conj_product(a, b); };
constexpr auto kQuotient = [](auto a, auto b) { return quotient(a, b); };

// x(i) := f(x(i), y(i)).
template <class F, class T>
void two(T *x, const T *y, const int *n, F f) {
  apply2(x, y, *n, f);
}

// z(i) := f(x(i), y(i)).
template <class F, class T>
void three(const T *x, const T *y, T *z, const int *n, F f) {
  const int m = *n;
  for (int i = 0; i < m; ++i) z[i] = f(x[i], y[i]);
}

// y(1 + k incy) := a y(1 + k incy) + x(1 + k incx); positive increments.
template <class T>
void aypx(const int *n, const T *a, const T *x, const int *incx, T *y, const int *incy) {
  const int m = *n;
  const T s = *a;
  const int64_t ix = *incx, iy = *incy;
  if (ix == 1 && iy == 1) {
    for (int k = 0; k < m; ++k) y[k] = sum(product(s, y[k]), x[k]);
    return;
  }
  for (int64_t k = 0; k < m; ++k) y[k * iy] = sum(product(s, y[k * iy]), x[k * ix]);
}

// x := x w where `plain` is true, x := x conj(w) where `conjugated` is,
// nothing otherwise.
template <class T>
void multiply_by_mode(T *x, const T *w, const int *n, bool plain, bool conjugated) {
  if (plain)
    two(x, w, n, kProduct);
  else if (conjugated)
    two(x, w, n, kConjProduct);
}

}  // namespace

#define VRENK_EW_DEFINE(L, suffix, T)                                                           \
  void L##mul2_(T *x, const T *y, const int *n) {                                               \
    two(x, y, n, kProduct);                                                                     \
  }                                                                                             \
  void L##mul3_(const T *x, const T *y, T *z, const int *n) {                                   \
    three(x, y, z, n, kProduct);                                                                \
  }                                                                                             \
  void L##cmul2_(T *x, const T *y, const int *n) {                                              \
    two(x, y, n, kConjProduct);                                                                 \
  }                                                                                             \
  void L##cmul3_(const T *x, const T *y, T *z, const int *n) {                                  \
    three(x, y, z, n, kConjProduct);                                                            \
  }                                                                                             \
  void L##sub3_(const T *x, const T *y, T *z, const int *n) {                                   \
    three(x, y, z, n, kDifference);                                                             \
  }                                                                                             \
  void L##add3_(const T *x, const T *y, T *z, const int *n) {                                   \
    three(x, y, z, n, kSum);                                                                    \
  }                                                                                             \
  void L##div3_(const T *x, const T *y, T *z, const int *n) {                                   \
    three(x, y, z, n, kQuotient);                                                               \
  }                                                                                             \
  void L##div2_(T *x, const T *y, const int *n) {                                               \
    two(x, y, n, kQuotient);                                                                    \
  }                                                                                             \
  void L##aypx_(const int *n, const T *a, const T *x, const int *incx, T *y, const int *incy) { \
    aypx(n, a, x, incx, y, incy);                                                               \
  }
KOV_ARRAY_TYPES(VRENK_EW_DEFINE)
#undef VRENK_EW_DEFINE

void cmul_(KOV_cmpx8 *x, const KOV_cmpx8 *w, const int *n, const int *mode) {
  multiply_by_mode(x, w, n, *mode != 1, *mode == 1);
}
void zmul_(KOV_cmpx16 *x, const KOV_cmpx16 *w, const int *n, const int *mode) {
  multiply_by_mode(x, w, n, *mode != 1, *mode == 1);
}
void vvmulsc_(KOV_cmpx8 *x, const KOV_cmpx8 *w, const int *n, const int *mode) {
  multiply_by_mode(x, w, n, *mode == 1, *mode == -1);
}
void vvmuldc_(KOV_cmpx16 *x, const KOV_cmpx16 *w, const int *n, const int *mode) {
  multiply_by_mode(x, w, n, *mode == 1, *mode == -1);
}
void vvmuls_(KOV_cmpx8 *x, const KOV_cmpx8 *w, const int *n, const int *mode) {
  multiply_by_mode(x, w, n, *mode == 1, *mode == 2);
}
void vvmuld_(KOV_cmpx16 *x, const KOV_cmpx16 *w, const int *n, const int *mode) {
  multiply_by_mode(x, w, n, *mode == 1, *mode == 2);
}
