// The local kernels of the transforms: the element-wise products,
// quotients, sums and differences of two vectors that the FFTs and the
// convolutions apply to spectra, and the kernels that transform one axis of
// a local three-axis complex block in place. Every argument is passed by
// address, as Fortran passes it; counts and extents are 32-bit integers
// read once at entry. Internal to the library (nothing here is exported).
#pragma once

#include <cstdint>

#include "vrenk_elem_types.hpp"

extern "C" {

// Element-wise kernels over n contiguous elements (nothing for n < 1), one
// member per element type, letter l i s d c z. x and y are inputs, z the
// output, x the output of the two-operand forms; an output may be an input
// and the two inputs may be one array. conj is the identity for the real
// and integer types. Integer sums, differences and products wrap; integer
// quotients truncate, the most negative value over -1 is itself.
//   mul2   x := x*y            mul3   z := x*y
//   cmul2  x := x*conj(y)      cmul3  z := x*conj(y)
//   sub3   z := x-y            add3   z := x+y
//   div2   x := x/y            div3   z := x/y
//   aypx   y(1+k*incy) := a*y(1+k*incy) + x(1+k*incx), k = 0..n-1
#define VRENK_EW_KERNELS(L, suffix, T)                                          \
  void L##mul2_(T *x, const T *y, const int *n);                                \
  void L##mul3_(const T *x, const T *y, T *z, const int *n);                    \
  void L##cmul2_(T *x, const T *y, const int *n);                               \
  void L##cmul3_(const T *x, const T *y, T *z, const int *n);                   \
  void L##sub3_(const T *x, const T *y, T *z, const int *n);                    \
  void L##add3_(const T *x, const T *y, T *z, const int *n);                    \
  void L##div3_(const T *x, const T *y, T *z, const int *n);                    \
  void L##div2_(T *x, const T *y, const int *n);                                \
  void L##aypx_(const int *n, const T *a, const T *x, const int *incx, T *y, const int *incy);
KOV_ARRAY_TYPES(VRENK_EW_KERNELS)
#undef VRENK_EW_KERNELS

// Complex products chosen by a mode, x := x*w or x := x*conj(w) over n
// elements:
//   cmul_, zmul_        mode 1 conjugates, any other mode does not;
//   vvmulsc_, vvmuldc_  mode 1 plain, -1 conjugated, any other nothing;
//   vvmuls_, vvmuld_    mode 1 plain, 2 conjugated, any other nothing.
void cmul_(KOV_cmpx8 *x, const KOV_cmpx8 *w, const int *n, const int *mode);
void zmul_(KOV_cmpx16 *x, const KOV_cmpx16 *w, const int *n, const int *mode);
void vvmulsc_(KOV_cmpx8 *x, const KOV_cmpx8 *w, const int *n, const int *mode);
void vvmuldc_(KOV_cmpx16 *x, const KOV_cmpx16 *w, const int *n, const int *mode);
void vvmuls_(KOV_cmpx8 *x, const KOV_cmpx8 *w, const int *n, const int *mode);
void vvmuld_(KOV_cmpx16 *x, const KOV_cmpx16 *w, const int *n, const int *mode);

}  // extern "C"
