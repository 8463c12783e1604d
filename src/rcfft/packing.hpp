// The packing steps of the real transforms, over one complex element type
// C: two real columns into one complex column, the split of the transform
// of two real sequences into their two packed spectra, and the merge that
// undoes it. The named kernels (bstride2_, c2r_, c2r2_, reshufle_ and
// their z members) and the one-process transforms call these.
#pragma once

#include <cstdint>

#include "vrenk_elem_types.hpp"

namespace kov::rcfft {

// Complex column i of dst (n elements) := real column 2i of src + i real
// column 2i+1, i < m/2; an odd last column is left out.
template <class C>
void pair_columns(const real_t<C> *src, C *dst, int64_t n, int64_t m) {
  for (int64_t i = 0; i < m / 2; ++i) {
    const real_t<C> *re = src + 2 * i * n;
    const real_t<C> *im = re + n;
    C *d = dst + i * n;
    for (int64_t k = 0; k < n; ++k) d[k] = C{re[k], im[k]};
  }
}

// The inverse: real columns 2i and 2i+1 of dst := the real and imaginary
// parts of complex column i of src.
template <class C>
void unpair_columns(const C *src, real_t<C> *dst, int64_t n, int64_t m) {
  for (int64_t i = 0; i < m / 2; ++i) {
    const C *s = src + i * n;
    real_t<C> *re = dst + 2 * i * n;
    real_t<C> *im = re + n;
    for (int64_t k = 0; k < n; ++k) {
      re[k] = s[k].real;
      im[k] = s[k].imag;
    }
  }
}

// z, of even length n, is the DFT of a + ib for real sequences a and b:
// out(0 .. h-1) := the packed spectrum of a, out(h .. n-1) that of b, h =
// n/2. With A(j) = (z(j) + conj z(n-j))/2 and B(j) = (z(j) - conj z(n-j))/2i,
// slot 0 of each half holds the two real values at 0 and h, slot j the
// complex value at j. out and z are distinct.
template <class C>
void split(int64_t n, const C *z, C *out) {
  using R = real_t<C>;
  const int64_t h = n / 2;
  const R half = R(0.5);
  out[0] = C{z[0].real, z[h].real};
  out[h] = C{z[0].imag, z[h].imag};
  for (int64_t j = 1; j < h; ++j) {
    const C p = z[j], q = z[n - j];
    out[j] = C{half * (p.real + q.real), half * (p.imag - q.imag)};
    out[h + j] = C{half * (p.imag + q.imag), -half * (p.real - q.real)};
  }
}

// The inverse of split for the same n, without a factor: in holds the
// packed spectra of a and b; out(j) := A(j) + i B(j) for every j < n.
template <class C>
void merge(const C *in, C *out, int64_t n) {
  const int64_t h = n / 2;
  out[0] = C{in[0].real, in[h].real};
  out[h] = C{in[0].imag, in[h].imag};
  for (int64_t j = 1; j < h; ++j) {
    const C a = in[j], b = in[h + j];
    out[j] = C{a.real - b.imag, a.imag + b.real};
    out[n - j] = C{a.real + b.imag, b.real - a.imag};
  }
}

}  // namespace kov::rcfft
