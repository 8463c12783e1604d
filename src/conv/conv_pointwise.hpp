// The one place where the four operations differ: the product rule on the
// spectra, over the element kernels of the transforms.
//
//   op 1  r := x * y          op 3  r := x * conj(y)
//   op 2  r := x / y          op 4  r := x * conj(x)  (y is x)
//
// combine runs the rule over n complex slots; combine_parts applies it to
// one slot that carries two real values (the zero and Nyquist terms of a
// packed real spectrum), real part with real part and imaginary part with
// imaginary part. C is KOV_cmpx8 or KOV_cmpx16.
#pragma once

#include "vrenk_conv.h"
#include "vrenk_elem_types.hpp"
#include "vrenk_fft_kernels.h"

namespace kov::conv {

template <class C>
struct Kernels;

#define KOV_CONV_KERNELS(L, suffix, T)          \
  template <>                                   \
  struct Kernels<T> {                           \
    static constexpr auto mul3 = L##mul3_;      \
    static constexpr auto div3 = L##div3_;      \
    static constexpr auto cmul3 = L##cmul3_;    \
  };
KOV_CONV_KERNELS(c, complex, KOV_cmpx8)
KOV_CONV_KERNELS(z, double_complex, KOV_cmpx16)
#undef KOV_CONV_KERNELS

// r := x op y over n slots; y is read only for ops 1 to 3. r may be x or y.
template <class C>
void combine(int op, const C *x, const C *y, C *r, long n) {
  if (n < 1) return;
  const int count = static_cast<int>(n);
  if (op == kAcorr) y = x;
  if (op == kConv) Kernels<C>::mul3(x, y, r, &count);
  if (op == kDeconv) Kernels<C>::div3(x, y, r, &count);
  if (op == kCorr || op == kAcorr) Kernels<C>::cmul3(x, y, r, &count);
}

// The same for one slot of two real values.
template <class C>
void combine_parts(int op, const C &x, const C &y0, C &r) {
  const C &y = op == kAcorr ? x : y0;
  if (op == kDeconv) {
    r.real = x.real / y.real;
    r.imag = x.imag / y.imag;
  } else {
    r.real = x.real * y.real;
    r.imag = x.imag * y.imag;
  }
}

// The element count of the process's part of d.
inline long local_count(const VRENK_descriptor_t *d) {
  long n = 1;
  for (int i = 0; i < d->rank; ++i) n *= d->subgrid_sizes[i];
  return n;
}

}  // namespace kov::conv
