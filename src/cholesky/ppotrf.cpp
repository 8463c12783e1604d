// The right-looking blocked Cholesky factor on a block-cyclic matrix with
// square blocks, one template over the four floating element types.
//
// Both triangles run the same loop on the panel V of block column k held
// as b x (trailing extent) columns: for "U" V is the block row U(k, k+1:)
// itself, for "L" it is the conjugate transpose of the block column
// L(k+1:, k), so that the trailing update is A(i, j) -= V(:, i)^H V(:, j)
// in both, on i <= j for "U" and i >= j for "L". Per block column k:
//
//   1. the owner of the diagonal block factors it (LAPACK potrf; should it
//      refuse, the block is restored and worked column by column as
//      p?potf2_ does, so that the column and the leftover values are
//      those of ScaLAPACK's), and broadcasts it with its info along the
//      process line that holds the panel (the process row for "U", the
//      process column for "L");
//   2. that line solves its part of the panel in place (triangular solve
//      with the diagonal block) and broadcasts it, with the info, across
//      the grid: every process then holds V for its own trailing columns
//      ("U") or rows ("L"), and every process knows the info;
//   3. the transposed panel: V for the trailing rows ("U") or columns
//      ("L") comes from the processes of the own process row ("U") or
//      column ("L") that hold its blocks, one broadcast from each holder
//      (a single one, straight into place, on a square grid);
//   4. the trailing triangle is updated block column by block column in
//      chunks of columns: one multiply on the rows every column of a chunk
//      takes, smaller ones on the staircase; a diagonal block is
//      multiplied whole with the rest of its column (one call instead of a
//      small rank-k update) and its other triangle put back afterwards, so
//      that triangle stays untouched.
//
// Schedule. Every process of the grid passes the same arguments and runs
// the same block columns; each broadcast is entered by every process of
// its scope with the same extent (the extents depend on the scope's shared
// coordinate alone) and in the same order, so the broadcasts pair up. A
// refusal reaches every process in step 2 of its block column, and every
// process leaves the loop there.
#include <mpi.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstring>
#include <vector>

#include "vrenk_blacs.h"
#include "vrenk_elem_types.hpp"
#include "vrenk_la.hpp"
#include "vrenk_ppotrf.hpp"

namespace kov::cholesky {

namespace {

// ScaLAPACK descriptor entries, counted from 0.
constexpr int kCtxt = 1, kMB = 4, kNB = 5, kRsrc = 6, kCsrc = 7, kLld = 8;

// Columns of the trailing update in one multiply of its common rows.
constexpr int kChunkColumns = 512;

using Index = std::ptrdiff_t;

template <class T>
T conj_of(T x) {
  return x;
}
template <class R>
std::complex<R> conj_of(std::complex<R> x) {
  return std::conj(x);
}
template <class T>
real_t<T> real_of(T x) {
  if constexpr (is_math_complex_v<T>)
    return x.real();
  else
    return x;
}

// One axis of the block-cyclic layout as one process sees it.
struct Axis {
  int n, nb, np, me, src;
  int owner(int g) const { return (g + src) % np; }
  // Local elements of this process in the global blocks 0 .. g - 1.
  Index before(int g) const {
    const int first = ((me - src) % np + np) % np;
    if (g <= first) return 0;
    const Index blocks = (g - 1 - first) / np + 1;
    return std::min(blocks * nb, local());
  }
  Index local() const {
    const int all = (n + nb - 1) / nb, first = ((me - src) % np + np) % np;
    if (all <= first) return 0;
    const Index blocks = (all - 1 - first) / np + 1;
    const Index last = (all - 1 - first) % np == 0 ? n - static_cast<Index>(all - 1) * nb : nb;
    return (blocks - 1) * nb + last;
  }
  int width(int g) const { return std::min(nb, n - g * nb); }
  Axis as(int coord) const { return {n, nb, np, coord, src}; }
};

// dst (ld b, b x cols) := the b x cols block at src (ld lds), or its
// conjugate transpose when src holds cols x b.
template <class T>
void pack(bool transposed, int b, Index cols, const T *src, Index lds, T *dst) {
  if (!transposed) {
    for (Index c = 0; c < cols; ++c) std::memcpy(dst + c * b, src + c * lds, sizeof(T) * b);
    return;
  }
  for (Index c = 0; c < cols; ++c)
    for (int p = 0; p < b; ++p) dst[c * b + p] = conj_of(src[c + p * lds]);
}

// The diagonal block worked column by column, as p?potf2_ does: for "U"
// U(j, j) from column j above it, then row j right of it; for "L" L(j, j)
// from row j left of it, then column j below it. Stops at the first
// pivot that is not positive, leaving it in place. Returns info.
template <class T>
int potf2_columns(bool up, int b, T *a, Index lda) {
  using R = real_t<T>;
  auto at = [&](int r, int c) -> T & { return up ? a[r + c * lda] : a[c + r * lda]; };
  // With "L" at(r, c) is the element (c, r): the loop reads the upper
  // form of the conjugated transpose, whose entries are conjugated back.
  auto get = [&](int r, int c) { return up ? at(r, c) : conj_of(at(r, c)); };
  auto put = [&](int r, int c, T v) { at(r, c) = up ? v : conj_of(v); };
  for (int j = 0; j < b; ++j) {
    R ajj = real_of(get(j, j));
    for (int i = 0; i < j; ++i) ajj -= std::norm(std::complex<R>(get(i, j)));
    if (ajj <= R(0)) {
      put(j, j, T(ajj));
      return j + 1;
    }
    ajj = std::sqrt(ajj);
    put(j, j, T(ajj));
    for (int c = j + 1; c < b; ++c) {
      T s = get(j, c);
      for (int i = 0; i < j; ++i) s -= conj_of(get(i, j)) * get(i, c);
      put(j, c, s / T(ajj));
    }
  }
  return 0;
}

template <class T>
class Factor {
 public:
  Factor(char uplo, int n, T *a, const int *desc) : up_(uplo == 'U' || uplo == 'u'), a_(a) {
    ctxt_ = desc[kCtxt];
    int nprow = 0, npcol = 0, myrow = 0, mycol = 0;
    blacs_gridinfo_(&ctxt_, &nprow, &npcol, &myrow, &mycol);
    const int nb = desc[kNB];
    rows_ = {n, nb, nprow, myrow, desc[kRsrc]};
    cols_ = {n, nb, npcol, mycol, desc[kCsrc]};
    lld_ = std::max(desc[kLld], 1);
    const Index lr = rows_.local(), lc = cols_.local();
    diag_.resize(static_cast<size_t>(nb) * nb + 1);
    keep_.resize(static_cast<size_t>(nb) * nb);
    vr_.resize(static_cast<size_t>(nb) * lr + 1);
    vc_.resize(static_cast<size_t>(nb) * lc + 1);
    stage_.resize(static_cast<size_t>(nb) * std::max(lr, lc) + 1);
    times_ = phase_times();
  }

  // Runs every block column; the global info.
  int run() {
    const int blocks = (rows_.n + rows_.nb - 1) / rows_.nb;
    for (int k = 0; k < blocks; ++k)
      if (const int info = column(k)) return k * rows_.nb + info;
    return 0;
  }

 private:
  bool up_;
  T *a_;
  int ctxt_ = -1;
  Axis rows_{}, cols_{};
  Index lld_ = 1;
  std::vector<T> diag_, keep_, vr_, vc_, stage_;
  PhaseTimes *times_ = nullptr;

  template <class F>
  void timed(double PhaseTimes::*slot, F &&f) {
    if (!times_) return f();
    const double t0 = MPI_Wtime();
    f();
    times_->*slot += MPI_Wtime() - t0;
  }

  T *at(Index r, Index c) { return a_ + r + c * lld_; }

  // The panel line: the process row ("U") or column ("L") of the diagonal
  // block; across it, the panel goes down the process columns ("U") or
  // along the process rows ("L").
  const Axis &line_axis() const { return up_ ? rows_ : cols_; }
  const Axis &spread_axis() const { return up_ ? cols_ : rows_; }
  const char *along_line() const { return up_ ? "Rowwise" : "Columnwise"; }
  const char *across_line() const { return up_ ? "Columnwise" : "Rowwise"; }

  // Sends (root) or receives count elements at buf in scope, the root
  // being the process of root_coord on the scope's varying axis.
  void bcast(const char *scope, bool root, int count, T *buf, int root_coord) {
    if (root) return la::gebs2d(ctxt_, scope, " ", count, 1, buf, count);
    const bool rowwise = scope[0] == 'R';
    la::gebr2d(ctxt_, scope, " ", count, 1, buf, count, rowwise ? rows_.me : root_coord,
               rowwise ? root_coord : cols_.me);
  }

  int column(int k) {
    const int b = rows_.width(k);
    const int pr = rows_.owner(k), pc = cols_.owner(k);
    const bool owner = rows_.me == pr && cols_.me == pc;
    const Index r0 = rows_.before(k), c0 = cols_.before(k);
    const Index rs = rows_.before(k + 1), cs = cols_.before(k + 1);
    const Index nr = rows_.local() - rs, nc = cols_.local() - cs;
    const bool on_line = up_ ? rows_.me == pr : cols_.me == pc;
    const int bb = b * b;

    // 1. The diagonal block and its info, along the panel line.
    if (owner)
      timed(&PhaseTimes::diagonal, [&] {
        diag_[bb] = T(factor_diagonal(b, at(r0, c0)));
        for (int c = 0; c < b; ++c) std::memcpy(&diag_[c * b], at(r0, c0 + c), sizeof(T) * b);
      });
    if (on_line && spread_axis().np > 1)
      timed(&PhaseTimes::diagonal_bcast,
            [&] { bcast(along_line(), owner, bb + 1, diag_.data(), up_ ? pc : pr); });

    // 2. The panel: solved on the line, then V across the grid with the info.
    T *own = up_ ? vc_.data() : vr_.data();
    const Index spread = up_ ? nc : nr;
    if (on_line) {
      const int info = static_cast<int>(real_of(diag_[bb]));
      if (info == 0 && spread > 0)
        timed(&PhaseTimes::solve, [&] {
          const T one(1);
          const int m = static_cast<int>(spread), ld = static_cast<int>(lld_);
          if (up_)
            la::trsm("L", "U", "C", "N", &b, &m, &one, diag_.data(), &b, at(r0, cs), &ld);
          else
            la::trsm("R", "L", "C", "N", &m, &b, &one, diag_.data(), &b, at(rs, c0), &ld);
          if (up_)
            pack(false, b, spread, at(r0, cs), lld_, own);
          else
            pack(true, b, spread, at(rs, c0), lld_, own);
        });
      own[b * spread] = diag_[bb];
    }
    if (line_axis().np > 1)
      timed(&PhaseTimes::panel_bcast, [&] {
        bcast(across_line(), on_line, static_cast<int>(b * spread + 1), own, up_ ? pr : pc);
      });
    if (const int info = static_cast<int>(real_of(own[b * spread]))) return info;

    // 3. and 4. The transposed panel and the trailing update.
    timed(&PhaseTimes::transpose, [&] { transpose(k, b); });
    timed(&PhaseTimes::update, [&] { update(k, b, rs, cs, nr, nc); });
    return 0;
  }

  // LAPACK's factor of the diagonal block; on a refusal the block as it
  // came, worked column by column instead.
  int factor_diagonal(int b, T *d) {
    for (int c = 0; c < b; ++c) std::memcpy(&keep_[c * b], d + c * lld_, sizeof(T) * b);
    int info = 0;
    const int ld = static_cast<int>(lld_);
    la::potrf(up_ ? "U" : "L", &b, d, &ld, &info);
    if (info == 0) return 0;
    for (int c = 0; c < b; ++c) std::memcpy(d + c * lld_, &keep_[c * b], sizeof(T) * b);
    return potf2_columns(up_, b, d, lld_);
  }

  // V for the other axis: the blocks this process needs ("U": its
  // trailing rows, "L": its trailing columns) from the processes of its
  // line that hold them. have: the axis V is held on; need: the other.
  void transpose(int k, int b) {
    const Axis &have = up_ ? cols_ : rows_, &need = up_ ? rows_ : cols_;
    T *hv = up_ ? vc_.data() : vr_.data();
    T *nv = up_ ? vr_.data() : vc_.data();
    const char *scope = up_ ? "Rowwise" : "Columnwise";
    const int blocks = (rows_.n + rows_.nb - 1) / rows_.nb;
    const Index ns = need.before(k + 1), nneed = need.local() - ns;
    for (int s = 0; s < have.np; ++s) {
      const Axis sender = have.as(s);
      const Index hs = sender.before(k + 1), nhave = sender.local() - hs;
      Index count = 0;
      for (int g = k + 1; g < blocks; ++g)
        if (need.owner(g) == need.me && have.owner(g) == s) count += need.width(g);
      if (count == 0) continue;
      const bool root = s == have.me;
      const int len = static_cast<int>(b * count);
      // The sender's whole panel is the receivers' whole need: no packing.
      if (count == nhave && count == nneed) {
        if (root) std::memcpy(nv, hv, sizeof(T) * len);
        if (have.np > 1) bcast(scope, root, len, root ? hv : nv, s);
        continue;
      }
      T *st = stage_.data();
      if (root) {
        Index p = 0;
        for (int g = k + 1; g < blocks; ++g)
          if (need.owner(g) == need.me && have.owner(g) == s) {
            const Index w = need.width(g);
            std::memcpy(st + p * b, hv + (sender.before(g) - hs) * b, sizeof(T) * b * w);
            p += w;
          }
      }
      if (have.np > 1) bcast(scope, root, len, st, s);
      Index p = 0;
      for (int g = k + 1; g < blocks; ++g)
        if (need.owner(g) == need.me && have.owner(g) == s) {
          const Index w = need.width(g);
          std::memcpy(nv + (need.before(g) - ns) * b, st + p * b, sizeof(T) * b * w);
          p += w;
        }
    }
  }

  // A(rows, cols) -= V(:, rows)^H V(:, cols) on a rectangle of local rows
  // [r, r + m) and columns [c, c + w).
  void multiply(int b, Index rs, Index cs, Index r, Index m, Index c, Index w) {
    if (m <= 0 || w <= 0) return;
    const T mone(-1), one(1);
    const int mm = static_cast<int>(m), ww = static_cast<int>(w), ld = static_cast<int>(lld_);
    la::gemm("C", "N", &mm, &ww, &b, &mone, vr_.data() + (r - rs) * b, &b, vc_.data() + (c - cs) * b,
             &b, &one, at(r, c), &ld);
  }

  // The trailing triangle: per owned column block j the rows [lo(j), hi(j))
  // of the blocks strictly above ("U") or below ("L") the diagonal, with
  // the diagonal block where this process owns it. The rows all columns of
  // a chunk take go in one multiply, the staircase column by column. A
  // diagonal block joins its column's multiply whole; its other triangle
  // is kept aside and put back, so only its own triangle changes.
  void update(int k, int b, Index rs, Index cs, Index nr, Index nc) {
    if (nr <= 0 || nc <= 0) return;
    const int blocks = (rows_.n + rows_.nb - 1) / rows_.nb;
    const Index lr = rows_.local();
    auto owns_diagonal = [&](int j) { return rows_.owner(j) == rows_.me; };
    auto lo = [&](int j) { return up_ || !owns_diagonal(j) ? (up_ ? rs : rows_.before(j + 1)) : rows_.before(j); };
    auto hi = [&](int j) { return up_ && owns_diagonal(j) ? rows_.before(j + 1) : (up_ ? rows_.before(j) : lr); };
    std::vector<int> chunk;
    auto flush = [&] {
      if (chunk.empty()) return;
      const int first = chunk.front(), last = chunk.back();
      // The rows every column of the chunk takes, none of a diagonal block.
      const Index clo = up_ ? rs : rows_.before(last + 1), chi = up_ ? rows_.before(first) : lr;
      const Index c_first = cols_.before(first), c_end = cols_.before(last + 1);
      multiply(b, rs, cs, clo, chi - clo, c_first, c_end - c_first);
      for (int j : chunk) {
        const Index cj = cols_.before(j), wj = cols_.width(j);
        const bool diagonal = owns_diagonal(j);
        if (diagonal) keep_other_triangle(at(rows_.before(j), cj), static_cast<int>(wj), true);
        multiply(b, rs, cs, lo(j), std::min(hi(j), clo) - lo(j), cj, wj);
        multiply(b, rs, cs, std::max(lo(j), chi), hi(j) - std::max(lo(j), chi), cj, wj);
        if (diagonal) keep_other_triangle(at(rows_.before(j), cj), static_cast<int>(wj), false);
      }
      chunk.clear();
    };
    Index width = 0;
    for (int j = k + 1; j < blocks; ++j) {
      if (cols_.owner(j) != cols_.me) continue;
      chunk.push_back(j);
      width += cols_.width(j);
      if (width >= kChunkColumns) {
        flush();
        width = 0;
      }
    }
    flush();
  }

  // Saves (save) or restores the strict other triangle of the w x w
  // diagonal block at d: the lower one for "U", the upper one for "L".
  void keep_other_triangle(T *d, int w, bool save) {
    T *k = keep_.data();
    for (int c = 0; c < w; ++c) {
      const int r0 = up_ ? c + 1 : 0, r1 = up_ ? w : c;
      for (int r = r0; r < r1; ++r, ++k) {
        T &x = d[r + c * lld_];
        if (save)
          *k = x;
        else
          x = *k;
      }
    }
  }
};

}  // namespace

PhaseTimes *&phase_times() {
  thread_local PhaseTimes *record = nullptr;
  return record;
}

bool kernel_covers(const int *desc) { return desc[kMB] == desc[kNB] && desc[kNB] >= 1; }

template <class T>
void ppotrf(char uplo, int n, T *a, const int *desc, int *info) {
  *info = 0;
  if (n <= 0) return;
  Factor<T> f(uplo, n, a, desc);
  *info = f.run();
}

template void ppotrf<float>(char, int, float *, const int *, int *);
template void ppotrf<double>(char, int, double *, const int *, int *);
template void ppotrf<std::complex<float>>(char, int, std::complex<float> *, const int *, int *);
template void ppotrf<std::complex<double>>(char, int, std::complex<double> *, const int *, int *);

}  // namespace kov::cholesky
