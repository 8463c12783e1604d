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
#define VRENK_EW_KERNELS(L, suffix, T)                        \
  void L##mul2_(T *x, const T *y, const int *n);              \
  void L##mul3_(const T *x, const T *y, T *z, const int *n);  \
  void L##cmul2_(T *x, const T *y, const int *n);             \
  void L##cmul3_(const T *x, const T *y, T *z, const int *n); \
  void L##sub3_(const T *x, const T *y, T *z, const int *n);  \
  void L##add3_(const T *x, const T *y, T *z, const int *n);  \
  void L##div3_(const T *x, const T *y, T *z, const int *n);  \
  void L##div2_(T *x, const T *y, const int *n);              \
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

// Transform one axis of the d1 x d2 x d3 column-major complex block a in
// place: sel 0, 1 or 2 names the axis (any other sel, or an axis of extent
// 1, leaves the block); iflag 1 runs the forward transform (exponent
// -2 pi i), any other value the backward one; no scaling. table is the
// axis's table for its length n: its first n elements are the scratch line
// a strided line is gathered into, the platform's table starts at its
// element n. The _60 members call the platform routines with 64-bit
// lengths, the _42 members those with 32-bit lengths; vrenk_i_cfft_ and
// vrenk_i_dcfft_ choose the _60 member when the 64-bit routines are present
// (the table must then come from their init), else the _42 member. A
// strided line passes through the table's scratch line, so a table serves
// one call at a time. Nothing is allocated. A _60 member called while the
// 64-bit routines are absent is an internal error.
#define VRENK_AXIS_KERNELS(name, T)                                                            \
  void vrenk_i_##name##_(const int *d1, const int *d2, const int *d3, const int *sel, T *a,    \
                         T *table, const int *iflag);                                          \
  void vrenk_i_##name##_42_(const int *d1, const int *d2, const int *d3, const int *sel, T *a, \
                            T *table, const int *iflag);                                       \
  void vrenk_i_##name##_60_(const int *d1, const int *d2, const int *d3, const int *sel, T *a, \
                            T *table, const int *iflag);
VRENK_AXIS_KERNELS(cfft, KOV_cmpx8)
VRENK_AXIS_KERNELS(dcfft, KOV_cmpx16)
#undef VRENK_AXIS_KERNELS

}  // extern "C"
