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
//   4. the trailing triangle is updated in chunks of columns: one multiply
//      on the rows every column of a chunk takes (in bands of rows), smaller
//      ones on the staircase; a diagonal block is multiplied whole with the
//      rest of its column (one call instead of a small rank-k update) and
//      its other triangle put back afterwards, so that triangle stays
//      untouched.
//
// Groups. The block columns go in groups of about kGroupDepth columns
// (the first group is block column 0 alone, so that the queue below has
// work from the second group on). A block column of a group updates only
// the group's later block rows ("U") or columns ("L") and keeps its panel,
// for the trailing matrix beyond the group, in the group's stack; at the
// group's end that trailing matrix is updated once with the stacked
// panels, a multiply of the group's depth instead of one of depth b per
// block column: the next group's rows (columns) at once, the rest queued.
// The queue is worked through, chunk by chunk, whenever a process waits
// for a broadcast of the next group, and finished before the next group's
// own stacked update; the stacks of two groups are kept. A refusal in a
// group first applies the stacked panels of the group's earlier block
// columns, so that the trailing matrix is left as the plain order leaves
// it.
//
// Look-ahead: once V of block column k is in place, the part of the update
// that block column k + 1 needs (its block row for "U", its block column
// for "L") is made first, then k + 1's diagonal block and panel, whose
// broadcast is posted (non-blocking) before the rest of the update runs;
// the multiplies look at the pending broadcasts between calls so that they
// move on meanwhile: the line's other processes solve and post their part
// of the panel as soon as the diagonal block has come, and every process
// posts the transposed panel's broadcasts as soon as its panel is
// complete. Every element sees the updates of all block columns before it
// is factored; the grouping changes only the order of the sums.
//
// Schedule. Every process of the grid passes the same arguments and runs
// the same block columns. The broadcasts go over the grid's row and column
// communicators, all non-blocking: the diagonal block along its line, the
// panel across the line and the transposed panel (within the own line, all
// of a block column's holders posted at once in increasing holder); only
// one block column's are pending at any time. Each
// is entered by every member of its communicator with the same extent (the
// extents depend on the communicator's shared coordinate alone) and in
// the same order, so they pair up: on a line's communicator every process
// posts block column k's diagonal broadcast, if it is on k's line, before
// k's transposed panel, and that before k + 1's diagonal broadcast. Every
// process completes block column k's broadcasts before it starts k + 1's
// diagonal block, and before it leaves. A refusal reaches every process with the
// panel of its block column, after the update of the block column before
// it, and every process leaves the loop there with nothing pending.
#include <mpi.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstring>
#include <deque>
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

// The trailing matrix beyond a group of consecutive block columns is
// updated once for the whole group, with the group's panels stacked: a
// multiply of this depth (at most kGroupBlocks blocks) instead of one per
// block column, which reads and writes the trailing matrix a fraction as
// often. Within the group the block columns update only the group's own
// rows ("U") or columns ("L").
constexpr int kGroupDepth = 256, kGroupBlocks = 8;

// A chunk's common rows go in bands of about kBandWork multiply-adds, of
// kBandRows rows at least: the broadcasts in flight are looked at between
// them, so that a process whose turn it is to send does not keep the
// others waiting for a whole chunk.
constexpr int kBandRows = 256;
constexpr std::ptrdiff_t kBandWork = std::ptrdiff_t(1) << 24;

using Index = std::ptrdiff_t;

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
    int ctxt = desc[kCtxt];
    int nprow = 0, npcol = 0, myrow = 0, mycol = 0;
    blacs_gridinfo_(&ctxt, &nprow, &npcol, &myrow, &mycol);
    row_comm_ = VRENK_i_blacs_scope_comm(ctxt, "R");
    col_comm_ = VRENK_i_blacs_scope_comm(ctxt, "C");
    const int nb = desc[kNB];
    rows_ = {n, nb, nprow, myrow, desc[kRsrc]};
    cols_ = {n, nb, npcol, mycol, desc[kCsrc]};
    lld_ = std::max(desc[kLld], 1);
    const Index lr = rows_.local(), lc = cols_.local();
    diag_.resize(static_cast<size_t>(nb) * nb + 1);
    keep_.resize(static_cast<size_t>(nb) * nb);
    // The other triangles of a chunk's diagonal blocks: a chunk ends at the
    // first block that reaches its width.
    kept_.resize(static_cast<size_t>(kChunkColumns + nb) * nb);
    for (Panel &p : panels_) {
      p.vr.resize(static_cast<size_t>(nb) * lr + 1);
      p.vc.resize(static_cast<size_t>(nb) * lc + 1);
    }
    stage_.resize(static_cast<size_t>(nb) * std::max(lr, lc) + 1);
    group_ = std::clamp(kGroupDepth / nb, 1, kGroupBlocks);
    for (Stack &w : stacks_) {
      w.r.resize(static_cast<size_t>(group_) * nb * lr + 1);
      w.c.resize(static_cast<size_t>(group_) * nb * lc + 1);
    }
    times_ = phase_times();
  }

  // Runs every block column; the global info. The block columns go in
  // groups [s, e) of group_ each after the first. Block column k of a group updates the
  // group's later rows ("U") or columns ("L") at once and keeps its panel
  // for the rest; the group's last one then updates the next group's rows
  // (columns) with the stacked panels and queues the remaining trailing
  // update, which the processes work through whenever they wait for a
  // broadcast of the next group and finish before that group's own
  // stacked update. Block column k + 1 is started (its diagonal block, its
  // panel and the panel's broadcast) as soon as k's update of it is made,
  // before the rest of k's update, which then runs while the panel travels.
  int run() {
    const int blocks = (rows_.n + rows_.nb - 1) / rows_.nb;
    // The first group is block column 0 alone, so that the queue has work
    // from the second group on, while the panels travel.
    int s = 0, e = 1, w = 0;
    start(0);
    for (int k = 0; k < blocks; ++k) {
      Panel &p = panels_[k % 2];
      fill({k, &p});
      timed(&PhaseTimes::diagonal_bcast, [&] { MPI_Wait(&p.dreq, MPI_STATUS_IGNORE); });
      if (!p.solved) solve_and_post(k, p);
      timed(&PhaseTimes::panel_bcast, [&] { MPI_Wait(&p.req, MPI_STATUS_IGNORE); });
      timed(&PhaseTimes::transpose, [&] { finish_transpose(k, p); });
      const int b = rows_.width(k);
      const T *own = up_ ? p.vc.data() : p.vr.data();
      const Index spread = up_ ? cols_.local() - cols_.before(k + 1) : rows_.local() - rows_.before(k + 1);
      if (const int info = static_cast<int>(real_of(own[b * spread]))) {
        // The trailing matrix beyond the group as the block columns before
        // k leave it.
        drain();
        timed(&PhaseTimes::update, [&] {
          update(stacked(w, s, e, (k - s) * rows_.nb), {e, blocks, e, blocks}, {}, false);
        });
        return k * rows_.nb + info;
      }
      if (k + 1 == blocks) break;
      keep_panel(k, p, stacks_[w], s, e);
      const Pending next{k + 1, &panels_[(k + 1) % 2]};
      if (k + 1 < e) {
        const Source v = panel_source(k, p);
        timed(&PhaseTimes::update, [&] { update(v, next_rows(k + 1, k + 2, blocks), {}, false); });
        start(k + 1);
        timed(&PhaseTimes::update, [&] { update(v, next_rows(k + 2, e, blocks), next, false); });
        continue;
      }
      // The group's end: the queue (the group before's update of this
      // group's trailing matrix) done, the next group's rows ("U") or
      // columns ("L") from the stacked panels, the rest queued.
      drain();
      const int ne = std::min(blocks, e + group_);
      const Source v = stacked(w, s, e, e * rows_.nb - s * rows_.nb);
      timed(&PhaseTimes::update, [&] { update(v, next_rows(e, e + 1, blocks), {}, false); });
      start(e);
      timed(&PhaseTimes::update, [&] { update(v, next_rows(e + 1, ne, blocks), next, false); });
      update(v, {ne, blocks, ne, blocks}, {}, true);
      s = e;
      e = ne;
      w ^= 1;
    }
    drain();
    return 0;
  }

 private:
  // The panel V of one block column for the trailing rows and columns of
  // this process (b x count each, the info behind the panel's own part),
  // and its broadcast across the grid.
  struct Panel {
    std::vector<T> vr, vc;
    MPI_Request req = MPI_REQUEST_NULL;
    // The diagonal block's broadcast along the line, and whether this
    // process has solved and posted its part of the panel.
    MPI_Request dreq = MPI_REQUEST_NULL;
    bool solved = false;
    // The transposed panel's broadcasts, once posted.
    std::vector<MPI_Request> treq;
    bool transposing = false;
    // The held panel is this process's whole need too (a holder on a
    // square grid): the update reads it for both axes.
    bool need_is_have = false;
  };
  // The panels of a group stacked: depth x count for the trailing rows and
  // columns beyond the group.
  struct Stack {
    std::vector<T> r, c;
  };
  // What an update subtracts, A(i, j) -= V(:, i)^H V(:, j): V for local
  // row i at r + (i - r0) ld and for local column j at c + (j - c0) ld,
  // depth elements each.
  struct Source {
    const T *r, *c;
    int depth, ld;
    Index r0, c0;
  };
  // The block column whose panel travels during an update.
  struct Pending {
    int k = -1;
    Panel *p = nullptr;
  };
  // Global blocks [r0, r1) of rows and [c0, c1) of columns.
  struct Region {
    int r0, r1, c0, c1;
  };
  // One chunk of a trailing update left for later: the columns of the
  // region's blocks [j0, j1).
  struct Queued {
    Source v;
    Region g;
    int j0, j1;
  };

  bool up_;
  T *a_;
  MPI_Comm row_comm_ = MPI_COMM_NULL, col_comm_ = MPI_COMM_NULL;
  Axis rows_{}, cols_{};
  Index lld_ = 1;
  std::vector<T> diag_, keep_, kept_, stage_;
  Panel panels_[2];
  // Block columns per group, the stacked panels of the group being
  // factored and of the one before, whose queued update uses them.
  int group_ = 1;
  Stack stacks_[2];
  std::deque<Queued> queue_;
  PhaseTimes *times_ = nullptr;

  template <class F>
  void timed(double PhaseTimes::*slot, F &&f) {
    if (!times_) return f();
    const double t0 = MPI_Wtime();
    f();
    times_->*slot += MPI_Wtime() - t0;
  }

  T *at(Index r, Index c) { return a_ + r + c * lld_; }

  // The panel line is the process row ("U") or column ("L") of the
  // diagonal block; the panel goes across it, down the process columns
  // ("U") or along the process rows ("L"). A row communicator ranks by
  // process column, a column communicator by process row.
  const Axis &line_axis() const { return up_ ? rows_ : cols_; }
  const Axis &spread_axis() const { return up_ ? cols_ : rows_; }
  MPI_Comm along_line() const { return up_ ? row_comm_ : col_comm_; }
  MPI_Comm across_line() const { return up_ ? col_comm_ : row_comm_; }
  static int words(Index count) { return static_cast<int>(count * elem_of<T>::factor); }

  // The diagonal block of k factored and sent along its line, the panel
  // solved on the line and its broadcast across the grid posted.
  void start(int k) {
    const int b = rows_.width(k);
    const int pr = rows_.owner(k), pc = cols_.owner(k);
    const bool owner = rows_.me == pr && cols_.me == pc;
    const bool on_line = up_ ? rows_.me == pr : cols_.me == pc;
    const int bb = b * b;
    Panel &p = panels_[k % 2];
    p.solved = false;
    if (owner)
      timed(&PhaseTimes::diagonal, [&] {
        const Index r0 = rows_.before(k), c0 = cols_.before(k);
        diag_[bb] = T(factor_diagonal(b, at(r0, c0)));
        for (int c = 0; c < b; ++c) std::memcpy(&diag_[c * b], at(r0, c0 + c), sizeof(T) * b);
      });
    if (on_line && spread_axis().np > 1)
      MPI_Ibcast(diag_.data(), words(bb + 1), elem_of<T>::mpi(), up_ ? pc : pr, along_line(), &p.dreq);
    // The rest of the line solves once the diagonal block is here.
    if (!on_line || owner || spread_axis().np == 1) solve_and_post(k, p);
  }

  // The panel of k solved on the line and its broadcast across the grid
  // posted (the receivers' side elsewhere).
  void solve_and_post(int k, Panel &p) {
    const int b = rows_.width(k);
    const int pr = rows_.owner(k), pc = cols_.owner(k);
    const Index r0 = rows_.before(k), c0 = cols_.before(k);
    const Index rs = rows_.before(k + 1), cs = cols_.before(k + 1);
    const bool on_line = up_ ? rows_.me == pr : cols_.me == pc;
    const int bb = b * b;
    T *own = up_ ? p.vc.data() : p.vr.data();
    const Index spread = up_ ? cols_.local() - cs : rows_.local() - rs;
    p.solved = true;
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
      MPI_Ibcast(own, words(b * spread + 1), elem_of<T>::mpi(), up_ ? pr : pc, across_line(), &p.req);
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
  // line that hold them, one broadcast per holder s in increasing s (have:
  // the axis V is held on; need: the other). Posted once this process's
  // panel is complete (it may be a holder); a holder whose whole panel is
  // the receivers' whole need sends it straight into place, the others
  // through the staging area, one part per holder.
  template <class F>
  void each_holder(int k, F &&f) {
    const Axis &have = up_ ? cols_ : rows_, &need = up_ ? rows_ : cols_;
    const int blocks = (rows_.n + rows_.nb - 1) / rows_.nb;
    const Index nneed = need.local() - need.before(k + 1);
    Index staged = 0;
    for (int s = 0; s < have.np; ++s) {
      const Axis sender = have.as(s);
      Index count = 0;
      for (int g = k + 1; g < blocks; ++g)
        if (need.owner(g) == need.me && have.owner(g) == s) count += need.width(g);
      if (count == 0) continue;
      const bool direct = count == sender.local() - sender.before(k + 1) && count == nneed;
      f(s, sender, count, direct, staged);
      if (!direct) staged += count;
    }
  }

  // Calls f(g, position in the holder's panel, position in this process's
  // need) for the blocks g holder s sends it.
  template <class F>
  void each_block(int k, int s, F &&f) {
    const Axis &have = up_ ? cols_ : rows_, &need = up_ ? rows_ : cols_;
    const Axis sender = have.as(s);
    const int blocks = (rows_.n + rows_.nb - 1) / rows_.nb;
    const Index hs = sender.before(k + 1), ns = need.before(k + 1);
    for (int g = k + 1; g < blocks; ++g)
      if (need.owner(g) == need.me && have.owner(g) == s) f(g, sender.before(g) - hs, need.before(g) - ns);
  }

  void post_transpose(int k, Panel &pn) {
    pn.transposing = true;
    pn.need_is_have = false;
    pn.treq.clear();
    const int b = rows_.width(k);
    const Axis &have = up_ ? cols_ : rows_;
    T *hv = up_ ? pn.vc.data() : pn.vr.data();
    T *nv = up_ ? pn.vr.data() : pn.vc.data();
    const MPI_Datatype type = elem_of<T>::mpi();
    each_holder(k, [&](int s, const Axis &, Index count, bool direct, Index staged) {
      const bool root = s == have.me;
      T *buf = direct ? (root ? hv : nv) : stage_.data() + staged * b;
      if (root && direct) pn.need_is_have = true;
      if (root && !direct) {
        Index p = 0;
        each_block(k, s, [&](int g, Index from, Index) {
          const Index w = have.width(g);
          std::memcpy(buf + p * b, hv + from * b, sizeof(T) * b * w);
          p += w;
        });
      }
      if (have.np > 1) {
        pn.treq.push_back(MPI_REQUEST_NULL);
        MPI_Ibcast(buf, words(b * count), type, s, along_line(), &pn.treq.back());
      }
    });
  }

  void finish_transpose(int k, Panel &pn) {
    if (!pn.transposing) post_transpose(k, pn);
    MPI_Waitall(static_cast<int>(pn.treq.size()), pn.treq.data(), MPI_STATUSES_IGNORE);
    pn.transposing = false;
    const int b = rows_.width(k);
    const Axis &have = up_ ? cols_ : rows_;
    T *nv = up_ ? pn.vr.data() : pn.vc.data();
    each_holder(k, [&](int s, const Axis &, Index, bool direct, Index staged) {
      if (direct) return;
      const T *buf = stage_.data() + staged * b;
      Index p = 0;
      each_block(k, s, [&](int g, Index, Index to) {
        const Index w = have.width(g);
        std::memcpy(nv + to * b, buf + p * b, sizeof(T) * b * w);
        p += w;
      });
    });
  }

  // Moves the pending panel on: its broadcast tested, its transposed
  // panel posted as soon as it is complete, those broadcasts tested.
  void progress(const Pending &next) {
    if (!next.p) return;
    Panel &pn = *next.p;
    int done = 0;
    if (!pn.solved) {
      if (pn.dreq != MPI_REQUEST_NULL) MPI_Test(&pn.dreq, &done, MPI_STATUS_IGNORE);
      if (pn.dreq == MPI_REQUEST_NULL) solve_and_post(next.k, pn);
    } else if (!pn.transposing) {
      if (pn.req != MPI_REQUEST_NULL) MPI_Test(&pn.req, &done, MPI_STATUS_IGNORE);
      if (pn.req == MPI_REQUEST_NULL) post_transpose(next.k, pn);
    } else if (!pn.treq.empty()) {
      MPI_Testall(static_cast<int>(pn.treq.size()), pn.treq.data(), &done, MPI_STATUSES_IGNORE);
    }
  }

  // The region k's update makes now for the rows ("U") or columns ("L")
  // of the blocks [j0, j1): all the trailing columns (rows) from j0 on.
  Region next_rows(int j0, int j1, int blocks) const {
    return up_ ? Region{j0, j1, j0, blocks} : Region{j0, blocks, j0, j1};
  }

  // The panel of k as an update's source.
  Source panel_source(int k, const Panel &p) const {
    const int b = rows_.width(k);
    const T *vr = up_ && p.need_is_have ? p.vc.data() : p.vr.data();
    const T *vc = !up_ && p.need_is_have ? p.vr.data() : p.vc.data();
    return {vr, vc, b, b, rows_.before(k + 1), cols_.before(k + 1)};
  }

  // The first depth rows of the group [s, e)'s stacked panels.
  Source stacked(int w, int s, int e, int depth) const {
    const int ld = std::min(e * rows_.nb, rows_.n) - s * rows_.nb;
    return {stacks_[w].r.data(), stacks_[w].c.data(), depth, ld, rows_.before(e), cols_.before(e)};
  }

  // k's panel for the trailing rows and columns beyond the group [s, e),
  // kept in the group's stack behind those of s .. k - 1.
  void keep_panel(int k, const Panel &p, Stack &w, int s, int e) {
    const Source v = panel_source(k, p), to = stacked(0, s, e, 0);
    const Index at_depth = static_cast<Index>(k - s) * rows_.nb;
    auto copy = [&](const T *from, Index first, Index count, T *dst) {
      for (Index c = 0; c < count; ++c)
        std::memcpy(dst + c * to.ld + at_depth, from + (c + first) * v.ld, sizeof(T) * v.depth);
    };
    copy(v.r, to.r0 - v.r0, rows_.local() - to.r0, w.r.data());
    copy(v.c, to.c0 - v.c0, cols_.local() - to.c0, w.c.data());
  }

  // Works through the queued update until the panel travelling (its
  // diagonal block, panel and transposed panel) has come, moving it on
  // between the multiplies.
  void fill(const Pending &travelling) {
    Panel &pn = *travelling.p;
    while (!queue_.empty()) {
      if (pn.transposing) {
        int done = 0;
        MPI_Testall(static_cast<int>(pn.treq.size()), pn.treq.data(), &done, MPI_STATUSES_IGNORE);
        if (done) return;
      }
      run_queued(travelling);
    }
  }

  void run_queued(const Pending &travelling) {
    const Queued q = queue_.front();
    queue_.pop_front();
    timed(&PhaseTimes::update, [&] { run_chunk(q.v, q.g, q.j0, q.j1, travelling); });
  }

  void drain() {
    while (!queue_.empty()) run_queued({});
  }

  // A(rows, cols) -= V(:, rows)^H V(:, cols) on a rectangle of local rows
  // [r, r + m) and columns [c, c + w); then a look at the next panel's
  // broadcast, so that it moves on while this process multiplies.
  void multiply(const Source &v, Index r, Index m, Index c, Index w, const Pending &next) {
    if (m <= 0 || w <= 0 || v.depth <= 0) return;
    const T mone(-1), one(1);
    const int mm = static_cast<int>(m), ww = static_cast<int>(w), ld = static_cast<int>(lld_);
    la::gemm("C", "N", &mm, &ww, &v.depth, &mone, v.r + (r - v.r0) * v.ld, &v.ld, v.c + (c - v.c0) * v.ld, &v.ld,
             &one, at(r, c), &ld);
    progress(next);
  }

  // An update of the trailing triangle within a region: per owned column
  // block j the rows [lo(j), hi(j)) of the blocks strictly above ("U") or
  // below ("L") the diagonal, with the diagonal block where this process
  // owns it; in chunks of owned column blocks of kChunkColumns columns,
  // made now or queued.
  void update(const Source &v, Region g, const Pending &next, bool queue) {
    if (rows_.before(g.r1) <= rows_.before(g.r0)) return;
    int j0 = g.c0;
    Index width = 0;
    auto flush = [&](int j1) {
      if (queue)
        queue_.push_back({v, g, j0, j1});
      else
        run_chunk(v, g, j0, j1, next);
      j0 = j1;
      width = 0;
    };
    for (int j = g.c0; j < g.c1; ++j) {
      if (cols_.owner(j) != cols_.me) continue;
      width += cols_.width(j);
      if (width >= kChunkColumns) flush(j + 1);
    }
    if (width > 0) flush(g.c1);
  }

  // The chunk of the owned column blocks in [j0, j1): the rows every
  // column of the chunk takes in one multiply, the staircase column by
  // column. A diagonal block is multiplied whole with its column; its
  // other triangle is kept aside and put back, so only its own triangle
  // changes.
  void run_chunk(const Source &v, Region g, int j0, int j1, const Pending &next) {
    if (v.depth <= 0) return;
    const Index r_lo = rows_.before(g.r0), r_hi = rows_.before(g.r1);
    auto owns_diagonal = [&](int j) { return rows_.owner(j) == rows_.me && j >= g.r0 && j < g.r1; };
    auto clamp = [&](Index x) { return std::min(std::max(x, r_lo), r_hi); };
    auto lo = [&](int j) {
      return clamp(up_ ? r_lo : (owns_diagonal(j) ? rows_.before(j) : rows_.before(j + 1)));
    };
    auto hi = [&](int j) { return clamp(up_ ? (owns_diagonal(j) ? rows_.before(j + 1) : rows_.before(j)) : r_hi); };
    int chunk[kChunkColumns];
    int count = 0;
    for (int j = j0; j < j1; ++j)
      if (cols_.owner(j) == cols_.me) chunk[count++] = j;
    if (count == 0) return;
    auto keep = [&](bool save) {
      T *k = kept_.data();
      for (int i = 0; i < count; ++i)
        if (owns_diagonal(chunk[i]))
          k = keep_other_triangle(at(rows_.before(chunk[i]), cols_.before(chunk[i])), cols_.width(chunk[i]), save, k);
    };
    Index clo = r_lo, chi = r_hi;
    for (int i = 0; i < count; ++i) clo = std::max(clo, lo(chunk[i])), chi = std::min(chi, hi(chunk[i]));
    keep(true);
    if (chi > clo) {
      // The rows every column of the chunk takes, then the staircase.
      const Index c_first = cols_.before(chunk[0]), c_end = cols_.before(chunk[count - 1] + 1);
      const Index band = std::max<Index>(kBandRows, kBandWork / ((c_end - c_first) * v.depth));
      for (Index r = clo; r < chi; r += band) multiply(v, r, std::min(band, chi - r), c_first, c_end - c_first, next);
    }
    if (up_)
      steps(v, chunk, 0, count, chi > clo ? chi : r_lo, [&](int i) { return hi(chunk[i]); }, next);
    else
      steps(v, chunk, 0, count, chi > clo ? clo : r_hi, [&](int i) { return lo(chunk[i]); }, next);
    keep(false);
  }

  // The staircase of the chunk's column blocks [a, b) beside its common
  // rows: block chunk[i] takes the rows [from, end(i)) for "U" and
  // [end(i), from) for "L", end rising with i. Split in halves, so that
  // the multiplies stay about square instead of one block column wide.
  template <class End>
  void steps(const Source &v, const int *chunk, int a, int b, Index from, const End &end, const Pending &next) {
    if (b <= a) return;
    auto columns = [&](int i, int j, Index r, Index m) {
      const Index c = cols_.before(chunk[i]);
      multiply(v, r, m, c, cols_.before(chunk[j - 1] + 1) - c, next);
    };
    if (b - a == 1) {
      if (up_)
        columns(a, b, from, end(a) - from);
      else
        columns(a, b, end(a), from - end(a));
      return;
    }
    const int m = (a + b) / 2;
    if (up_) {
      // Every block of the right half takes the rows up to end(m).
      const Index to = std::max(from, end(m));
      steps(v, chunk, a, m, from, end, next);
      columns(m, b, from, to - from);
      steps(v, chunk, m, b, to, end, next);
    } else {
      // Every block of the left half takes the rows from end(m - 1) on.
      const Index to = std::min(from, end(m - 1));
      columns(a, m, to, from - to);
      steps(v, chunk, a, m, to, end, next);
      steps(v, chunk, m, b, from, end, next);
    }
  }

  // Saves (save) into k or restores from k the strict other triangle of
  // the w x w diagonal block at d: the lower one for "U", the upper one for
  // "L". Answers the place behind it in k.
  T *keep_other_triangle(T *d, int w, bool save, T *k) {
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
    return k;
  }
};

}  // namespace

PhaseTimes *&phase_times() {
  thread_local PhaseTimes *record = nullptr;
  return record;
}

bool kernel_covers(const int *desc) {
  return desc[kMB] == desc[kNB] && desc[kNB] >= 1 && VRENK_i_blacs_scope_comm(desc[kCtxt], "R") != MPI_COMM_NULL &&
         VRENK_i_blacs_scope_comm(desc[kCtxt], "C") != MPI_COMM_NULL;
}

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
