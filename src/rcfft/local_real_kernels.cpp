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
// merging where the forward splits. The strided rows and lines of a pass
// are gathered in groups of neighbours into scratch lines (the work vectors
// and the tables' unused fronts, strided_lines.hpp), transformed there and
// scattered back. Nothing is allocated. One template per step serves both
// precisions.
#include "local_platform.hpp"
#include "packing.hpp"
#include "strided_lines.hpp"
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

// The split (forward) or merge (inverse) of one strided line of n slots
// that carries two real sequences, through w1 and w2.
template <class C>
void split_line(bool forward, C *l, int64_t n, int64_t stride, C *w1, C *w2) {
  copy_strided(n, l, stride, w1, 1);
  if (forward)
    split(n, w1, w2);
  else
    merge(w1, w2, n);
  copy_strided(n, w2, 1, l, stride);
}

// Axis 1 of the complex m x n1 view: every row transformed, row 0, which
// carries real pairs, split after (forward) or merged before (inverse).
template <class C>
void row_pass(bool forward, C *z, int64_t m, int64_t n1, const Scratch<C> &s, C *w1, C *w2, C *t1) {
  if (!forward) split_line(false, z, n1, m, w1, w2);
  transform_strided(forward, z, n1, m, m, s, t1);
  if (forward) split_line(true, z, n1, m, w1, w2);
}

// Axis 2 of the complex m x n1 x n2 view: every line transformed, the
// lines (0, 0) and (0, n1/2), which carry real pairs, split after
// (forward) or merged before (inverse).
template <class C>
void line_pass(bool forward, C *z, int64_t m, int64_t n1, int64_t n2, const Scratch<C> &s, C *t2, C *w1,
               C *w2) {
  const int64_t stride = m * n1;
  if (!forward)
    for (int64_t j : {int64_t{0}, n1 / 2}) split_line(false, z + m * j, n2, stride, w1, w2);
  transform_strided(forward, z, n2, stride, stride, s, t2);
  if (forward)
    for (int64_t j : {int64_t{0}, n1 / 2}) split_line(true, z + m * j, n2, stride, w1, w2);
}

// The passes' scratch lines: the work vectors (each of the largest extent)
// first, then the tables' fronts (a table's front is its axis's length).
template <class C>
Scratch<C> scratch(int64_t n, int64_t widest, C *w1, C *w2, const Area<C> (&fronts)[3]) {
  return Scratch<C>(n, {{w1, widest}, {w2, widest}, fronts[0], fronts[1], fronts[2]});
}

template <class R>
void real_2d(bool forward, R *x, int n0, int n1, cplx_t<R> *t0, cplx_t<R> *t1, cplx_t<R> *w1,
             cplx_t<R> *w2) {
  if (n0 < 2 || n1 < 2) return;
  const Scratch<cplx_t<R>> rows = scratch<cplx_t<R>>(n1, std::max(n0, n1), w1, w2, {{t1, n1}, {t0, n0}, {nullptr, 0}});
  if (forward) {
    axis0_stage(true, x, n0, n1, t0, w1);
    row_pass(true, as_cplx(x), n0 / 2, n1, rows, w1, w2, t1);
  } else {
    row_pass(false, as_cplx(x), n0 / 2, n1, rows, w1, w2, t1);
    axis0_stage(false, x, n0, n1, t0, w1);
  }
}

template <class R>
void real_3d(bool forward, R *x, int n0, int n1, int n2, cplx_t<R> *t0, cplx_t<R> *t1, cplx_t<R> *t2,
             cplx_t<R> *w1, cplx_t<R> *w2) {
  using C = cplx_t<R>;
  if (n0 < 2 || n1 < 2 || n2 < 2) return;
  const int64_t m = n0 / 2, plane = int64_t{n0} * n1, widest = std::max({n0, n1, n2});
  const Scratch<C> rows = scratch<C>(n1, widest, w1, w2, {{t1, n1}, {t0, n0}, {t2, n2}});
  const Scratch<C> lines = scratch<C>(n2, widest, w1, w2, {{t2, n2}, {t0, n0}, {t1, n1}});
  if (!forward) line_pass(false, as_cplx(x), m, n1, n2, lines, t2, w1, w2);
  for (int64_t p = 0; p < n2; ++p) {
    R *xp = x + p * plane;
    if (forward) {
      axis0_stage(true, xp, n0, n1, t0, w1);
      row_pass(true, as_cplx(xp), m, n1, rows, w1, w2, t1);
    } else {
      row_pass(false, as_cplx(xp), m, n1, rows, w1, w2, t1);
      axis0_stage(false, xp, n0, n1, t0, w1);
    }
  }
  if (forward) line_pass(true, as_cplx(x), m, n1, n2, lines, t2, w1, w2);
}

// The passes called on their own know only the extent of their own axis.
template <class C>
void row_pass_alone(bool forward, C *z, int64_t m, int64_t n1, C *w1, C *w2, C *t1) {
  row_pass(forward, z, m, n1, scratch<C>(n1, n1, w1, w2, {{t1, n1}, {nullptr, 0}, {nullptr, 0}}), w1, w2, t1);
}
template <class C>
void line_pass_alone(bool forward, C *z, int64_t m, int64_t n1, int64_t n2, C *t2, C *w1, C *w2) {
  line_pass(forward, z, m, n1, n2, scratch<C>(n2, n2, w1, w2, {{t2, n2}, {nullptr, 0}, {nullptr, 0}}), t2, w1, w2);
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
    kov::rcfft::row_pass_alone(*dir == -1, x, *m, *n1, w1, w2, t1);                                      \
  }                                                                                                \
  extern "C" void sp_##P##bfft3_(C *x, const int *m, const int *n1, const int *n2, C *t2, C *w1,   \
                                 C *w2, const int *dir) {                                          \
    kov::rcfft::line_pass_alone(*dir == -1, x, *m, *n1, *n2, t2, w1, w2);                                \
  }
KOV_RCFFT_REAL_KERNELS(, float, KOV_cmpx8)
KOV_RCFFT_REAL_KERNELS(z, double, KOV_cmpx16)
#undef KOV_RCFFT_REAL_KERNELS
