// The one-process complex transforms of rank 1 to 3, in place, and the
// expansion of a packed real spectrum into the full complex spectrum.
//
// The complex transforms run axis by axis: contiguous columns where they
// lie, strided rows and lines gathered in groups of neighbours into scratch
// lines (the work vector and the tables' unused fronts), transformed there
// and scattered back. An axis of extent 1 needs nothing.
//
// The expansion copies every value the packed layout stores to its place
// in the full array, the real ones with zero imaginary parts, and then
// fills each remaining entry with the conjugate of the entry at the
// negated indices, which is always one of the stored ones.
#include "local_platform.hpp"
#include "strided_lines.hpp"
#include "vrenk_rcfft_local.h"

namespace kov::rcfft {
namespace {

// count contiguous columns of n elements, dist apart, in place.
template <class C>
void columns(bool forward, C *x, int64_t n, int64_t count, int64_t dist, C *t) {
  if (n < 2) return;
  for (int64_t i = 0; i < count; ++i) Platform<real_t<C>>::cfft(forward, static_cast<int>(n), x + i * dist, t);
}

// The lines along a strided axis of length n (neighbouring lines adjacent).
template <class C>
void lines(bool forward, C *x, int64_t n, int64_t stride, int64_t count, const Scratch<C> &s, C *t) {
  if (n >= 2) transform_strided(forward, x, n, stride, count, s, t);
}

template <class C>
void complex_2d(bool forward, C *x, int64_t n0, int64_t n1, C *t0, C *t1, C *w) {
  columns(forward, x, n0, n1, n0, t0);
  lines(forward, x, n1, n0, n0, Scratch<C>(n1, {{w, std::max(n0, n1)}, {t1, n1}, {t0, n0}}), t1);
}

template <class C>
void complex_3d(bool forward, C *x, int64_t n0, int64_t n1, int64_t n2, C *t0, C *t1, C *t2, C *w) {
  const int64_t plane = n0 * n1;
  for (int64_t p = 0; p < n2; ++p) complex_2d(forward, x + p * plane, n0, n1, t0, t1, w);
  const Scratch<C> s(n2, {{w, std::max({n0, n1, n2})}, {t2, n2}, {t0, n0}, {t1, n1}});
  lines(forward, x, n2, plane, plane, s, t2);
}

// Value k <= n/2 of the rank-1 packed spectrum of n reals at r.
template <class R>
cplx_t<R> packed_1d(const R *r, int64_t n, int64_t k) {
  if (k == 0) return {r[0], 0};
  if (2 * k == n) return {r[1], 0};
  return {r[2 * k], r[2 * k + 1]};
}

template <class C>
C conj(C c) {
  return C{c.real, -c.imag};
}

template <class R>
void expand_1d(const R *x, cplx_t<R> *full, int64_t n) {
  if (n < 2) return;
  for (int64_t k = 0; k <= n / 2; ++k) full[k] = packed_1d(x, n, k);
  for (int64_t k = n / 2 + 1; k < n; ++k) full[k] = conj(full[n - k]);
}

// Ranks 2 and 3 (n2 = 0 for rank 2): the entry (k, j, p) of X that the
// packed layout stores directly, or nothing for one that follows by
// symmetry. Z is the complex view of the packed reals.
template <class R>
bool stored(const R *x, int64_t n0, int64_t n1, int64_t n2, int64_t k, int64_t j, int64_t p,
            cplx_t<R> &v) {
  const cplx_t<R> *z = reinterpret_cast<const cplx_t<R> *>(x);
  const int64_t m = n0 / 2, h1 = n1 / 2, plane = m * n1;
  if (k < m && k > 0) {
    v = z[k + m * j + plane * p];
    return true;
  }
  if (k > m) return false;
  // k is 0 or n0/2: row 0 of Z holds X(0, j) at j and X(n0/2, j) at h1 + j.
  const int64_t col = (k == 0 ? 0 : h1);
  if (j > 0 && j < h1) {
    v = z[m * (col + j) + plane * p];
    return true;
  }
  if (j > h1) return false;
  const int64_t half = (j == 0 ? 0 : 1);  // X(., 0) or X(., n1/2)
  if (n2 == 0) {
    const cplx_t<R> s = z[m * col];
    v = {half ? s.imag : s.real, 0};
    return true;
  }
  if (p > n2 / 2) return false;
  // The line Z(0, col, .) as 2 n2 reals: the packed spectra of the j = 0
  // and j = n1/2 lines of X(k, ., .).
  const int64_t stride = 2 * plane;  // reals between Z(0, col, p) and Z(0, col, p + 1)
  const R *line = x + 2 * m * col;
  const int64_t q0 = half * n2;  // the first real of this spectrum on the line
  auto real_at = [&](int64_t q) { return line[(q / 2) * stride + q % 2]; };
  if (p == 0)
    v = {real_at(q0), 0};
  else if (2 * p == n2)
    v = {real_at(q0 + 1), 0};
  else
    v = {real_at(q0 + 2 * p), real_at(q0 + 2 * p + 1)};
  return true;
}

template <class R>
void expand(const R *x, cplx_t<R> *full, int64_t n0, int64_t n1, int64_t n2) {
  if (n0 < 2 || n1 < 2 || n2 < 0 || n2 == 1) return;
  const int64_t np = n2 == 0 ? 1 : n2;
  auto at = [&](int64_t k, int64_t j, int64_t p) -> cplx_t<R> & { return full[k + n0 * (j + n1 * p)]; };
  for (int64_t p = 0; p < np; ++p)
    for (int64_t j = 0; j < n1; ++j)
      for (int64_t k = 0; k < n0; ++k) stored(x, n0, n1, n2, k, j, p, at(k, j, p));
  cplx_t<R> unused;
  for (int64_t p = 0; p < np; ++p)
    for (int64_t j = 0; j < n1; ++j)
      for (int64_t k = 0; k < n0; ++k)
        if (!stored(x, n0, n1, n2, k, j, p, unused))
          at(k, j, p) = conj(at((n0 - k) % n0, (n1 - j) % n1, (np - p) % np));
}

}  // namespace
}  // namespace kov::rcfft

#define KOV_RCFFT_COMPLEX_KERNELS(P, R, C)                                                          \
  extern "C" void sp_##P##fft1df_(const int *n, C *x, C *table) {                                   \
    kov::rcfft::columns(true, x, *n, 1, 0, table);                                               \
  }                                                                                                 \
  extern "C" void sp_##P##fft1db_(const int *n, C *x, C *table) {                                   \
    kov::rcfft::columns(false, x, *n, 1, 0, table);                                              \
  }                                                                                                 \
  extern "C" void sp_##P##fft2df_(C *x, const int *n0, const int *n1, C *t0, C *t1, C *w) {         \
    kov::rcfft::complex_2d(true, x, *n0, *n1, t0, t1, w);                                           \
  }                                                                                                 \
  extern "C" void sp_##P##fft2db_(C *x, const int *n0, const int *n1, C *t0, C *t1, C *w) {         \
    kov::rcfft::complex_2d(false, x, *n0, *n1, t0, t1, w);                                          \
  }                                                                                                 \
  extern "C" void sp_##P##fft3df_(C *x, const int *n0, const int *n1, const int *n2, C *t0, C *t1,  \
                                  C *t2, C *w) {                                                    \
    kov::rcfft::complex_3d(true, x, *n0, *n1, *n2, t0, t1, t2, w);                                  \
  }                                                                                                 \
  extern "C" void sp_##P##fft3db_(C *x, const int *n0, const int *n1, const int *n2, C *t0, C *t1,  \
                                  C *t2, C *w) {                                                    \
    kov::rcfft::complex_3d(false, x, *n0, *n1, *n2, t0, t1, t2, w);                                 \
  }                                                                                                 \
  extern "C" void sp_##P##hc1d_(const R *packed, C *full, const int *n) {                           \
    kov::rcfft::expand_1d(packed, full, *n);                                                        \
  }                                                                                                 \
  extern "C" void sp_##P##hc2d_(const R *packed, C *full, const int *n0, const int *n1) {           \
    kov::rcfft::expand(packed, full, *n0, *n1, 0);                                                  \
  }                                                                                                 \
  extern "C" void sp_##P##hc3d_(const R *packed, C *full, const int *n0, const int *n1,             \
                                const int *n2) {                                                    \
    kov::rcfft::expand(packed, full, *n0, *n1, *n2);                                                \
  }
KOV_RCFFT_COMPLEX_KERNELS(, float, KOV_cmpx8)
KOV_RCFFT_COMPLEX_KERNELS(z, double, KOV_cmpx16)
#undef KOV_RCFFT_COMPLEX_KERNELS
