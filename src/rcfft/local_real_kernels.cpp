// The one-process real transforms of rank 1 to 3, in place, to and from
// the packed spectra of vrenk_rcfft_local.h.
//
// Rank 1 moves the platform's half-complex result (X(0), Re X(1), Im X(1),
// ..., X(n/2)) into the packed order (X(0), X(n/2), Re X(1), ...) and back.
//
// Ranks 2 and 3: along axis 0 each pair of real columns travels as one
// complex column through one complex transform, and a split separates the
// two spectra into the pair's own columns (the axis-0 stage). Then the
// complex view Z (half the first extent) is transformed along axis 1 row by
// row and, for rank 3, along axis 2 line by line. Row 0 of Z carries in
// each slot the two real values X(0, .) and X(N0/2, .), so along axis 1 it
// is the transform of two real sequences, which the split separates; after
// axis 1 the lines Z(0, 0, .) and Z(0, N1/2, .) carry real pairs again and
// get the same split along axis 2. The inverse runs the steps backwards,
// merging where the forward splits. Strided rows and lines are gathered
// into a work vector, transformed there and scattered back; nothing is
// allocated. One template per step serves both precisions.
#include "local_platform.hpp"
#include "packing.hpp"
#include "vrenk_rcfft_local.h"

namespace kov::rcfft {
namespace {

template <class R>
void real_1d(bool forward, int n, R *x, R *table) {
  if (n < 1) return;
  if (forward) {
    Platform<R>::rfft(true, n, x, table);
    const R last = x[n - 1];
    for (int i = n - 1; i >= 2; --i) x[i] = x[i - 1];
    if (n > 1) x[1] = last;
  } else {
    if (n > 1) {
      const R nyquist = x[1];
      for (int i = 2; i < n; ++i) x[i - 1] = x[i];
      x[n - 1] = nyquist;
    }
    Platform<R>::rfft(false, n, x, table);
  }
}

// The axis-0 stage on one n0 x n1 plane of reals.
template <class R>
void axis0_stage(bool forward, R *x, int64_t n0, int64_t n1, cplx_t<R> *t0, cplx_t<R> *w1) {
  for (int64_t j = 0; j < n1 / 2; ++j) {
    R *pair = x + 2 * j * n0;
    if (forward) {
      pair_columns(pair, w1, n0, 2);
      Platform<R>::cfft(true, static_cast<int>(n0), w1, t0);
      split(n0, w1, as_cplx(pair));
    } else {
      merge(as_cplx(pair), w1, n0);
      Platform<R>::cfft(false, static_cast<int>(n0), w1, t0);
      unpair_columns(w1, pair, n0, 2);
    }
  }
}

// One strided line of n slots: gathered into w1, transformed, and for the
// lines that carry two real sequences split (forward) or merged (inverse)
// through w2, then scattered back.
template <class C>
void line(bool forward, bool pair, C *z, int64_t n, int64_t stride, C *t, C *w1, C *w2) {
  using R = real_t<C>;
  copy_strided(n, z, stride, w1, 1);
  C *result = w1;
  if (forward) {
    Platform<R>::cfft(true, static_cast<int>(n), w1, t);
    if (pair) {
      split(n, w1, w2);
      result = w2;
    }
  } else {
    if (pair) {
      merge(w1, w2, n);
      result = w2;
    }
    Platform<R>::cfft(false, static_cast<int>(n), result, t);
  }
  copy_strided(n, result, 1, z, stride);
}

// Axis 1 of the complex m x n1 view: row 0 carries real pairs.
template <class C>
void row_pass(bool forward, C *z, int64_t m, int64_t n1, C *w1, C *w2, C *t1) {
  for (int64_t k = 0; k < m; ++k) line(forward, k == 0, z + k, n1, m, t1, w1, w2);
}

// Axis 2 of the complex m x n1 x n2 view: the lines (0, 0) and (0, n1/2)
// carry real pairs, split after every line is transformed (forward) and
// merged before (inverse).
template <class C>
void line_pass(bool forward, C *z, int64_t m, int64_t n1, int64_t n2, C *t2, C *w1, C *w2) {
  using R = real_t<C>;
  const int64_t stride = m * n1;
  auto pairs = [&] {
    for (int64_t j : {int64_t{0}, n1 / 2}) {
      C *l = z + m * j;
      copy_strided(n2, l, stride, w1, 1);
      if (forward)
        split(n2, w1, w2);
      else
        merge(w1, w2, n2);
      copy_strided(n2, w2, 1, l, stride);
    }
  };
  if (!forward) pairs();
  for (int64_t j = 0; j < n1; ++j)
    for (int64_t k = 0; k < m; ++k) {
      C *l = z + k + m * j;
      copy_strided(n2, l, stride, w1, 1);
      Platform<R>::cfft(forward, static_cast<int>(n2), w1, t2);
      copy_strided(n2, w1, 1, l, stride);
    }
  if (forward) pairs();
}

template <class R>
void real_2d(bool forward, R *x, int n0, int n1, cplx_t<R> *t0, cplx_t<R> *t1, cplx_t<R> *w1,
             cplx_t<R> *w2) {
  if (n0 < 2 || n1 < 2) return;
  if (forward) {
    axis0_stage(true, x, n0, n1, t0, w1);
    row_pass(true, as_cplx(x), n0 / 2, n1, w1, w2, t1);
  } else {
    row_pass(false, as_cplx(x), n0 / 2, n1, w1, w2, t1);
    axis0_stage(false, x, n0, n1, t0, w1);
  }
}

template <class R>
void real_3d(bool forward, R *x, int n0, int n1, int n2, cplx_t<R> *t0, cplx_t<R> *t1, cplx_t<R> *t2,
             cplx_t<R> *w1, cplx_t<R> *w2) {
  if (n0 < 2 || n1 < 2 || n2 < 2) return;
  const int64_t m = n0 / 2, plane = int64_t{n0} * n1;
  if (!forward) line_pass(false, as_cplx(x), m, n1, n2, t2, w1, w2);
  for (int64_t p = 0; p < n2; ++p) {
    R *xp = x + p * plane;
    if (forward) {
      axis0_stage(true, xp, n0, n1, t0, w1);
      row_pass(true, as_cplx(xp), m, n1, w1, w2, t1);
    } else {
      row_pass(false, as_cplx(xp), m, n1, w1, w2, t1);
      axis0_stage(false, xp, n0, n1, t0, w1);
    }
  }
  if (forward) line_pass(true, as_cplx(x), m, n1, n2, t2, w1, w2);
}

}  // namespace
}  // namespace kov::rcfft

#define KOV_RCFFT_REAL_KERNELS(P, R, C)                                                            \
  extern "C" void sp_##P##fft1drh_(const int *n, R *x, R *table) {                                 \
    kov::rcfft::real_1d(true, *n, x, table);                                                       \
  }                                                                                                \
  extern "C" void sp_##P##fft1dhr_(const int *n, R *x, R *table) {                                 \
    kov::rcfft::real_1d(false, *n, x, table);                                                      \
  }                                                                                                \
  extern "C" void sp_##P##fft2drh_(R *x, const int *n0, const int *n1, C *t0, C *t1, C *w1, C *w2) { \
    kov::rcfft::real_2d(true, x, *n0, *n1, t0, t1, w1, w2);                                        \
  }                                                                                                \
  extern "C" void sp_##P##fft2dhr_(R *x, const int *n0, const int *n1, C *t0, C *t1, C *w1, C *w2) { \
    kov::rcfft::real_2d(false, x, *n0, *n1, t0, t1, w1, w2);                                       \
  }                                                                                                \
  extern "C" void sp_##P##fft3drh_(R *x, const int *n0, const int *n1, const int *n2, C *t0, C *t1, \
                                   C *t2, C *w1, C *w2) {                                          \
    kov::rcfft::real_3d(true, x, *n0, *n1, *n2, t0, t1, t2, w1, w2);                               \
  }                                                                                                \
  extern "C" void sp_##P##fft3dhr_(R *x, const int *n0, const int *n1, const int *n2, C *t0, C *t1, \
                                   C *t2, C *w1, C *w2) {                                          \
    kov::rcfft::real_3d(false, x, *n0, *n1, *n2, t0, t1, t2, w1, w2);                              \
  }                                                                                                \
  extern "C" void sp_##P##bfft2_(C *x, const int *m, const int *n1, C *w1, C *w2, C *t1,           \
                                 const int *dir) {                                                 \
    kov::rcfft::row_pass(*dir == -1, x, *m, *n1, w1, w2, t1);                                      \
  }                                                                                                \
  extern "C" void sp_##P##bfft3_(C *x, const int *m, const int *n1, const int *n2, C *t2, C *w1,   \
                                 C *w2, const int *dir) {                                          \
    kov::rcfft::line_pass(*dir == -1, x, *m, *n1, *n2, t2, w1, w2);                                \
  }
KOV_RCFFT_REAL_KERNELS(, float, KOV_cmpx8)
KOV_RCFFT_REAL_KERNELS(z, double, KOV_cmpx16)
#undef KOV_RCFFT_REAL_KERNELS
