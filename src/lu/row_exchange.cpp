// The panel's row interchanges as one exchange per pair of process rows
// (the schedule is stated in vrenk_lu_rows.hpp).
//
// The permutation: POS lists the distinct rows the interchanges touch,
// sorted; HOLDS[p] is the original row that sits at POS[p] after the
// interchanges so far. Applying them in order gives, for every touched row
// r, the original row whose values end up in r. The moves (r, source) with
// source != r, in increasing r, are what the processes exchange: process
// row q sends to process row p, in that order, the sources it holds whose
// destinations p holds.
#include <algorithm>
#include <complex>
#include <vector>

#include "lu_phase_times.hpp"
#include "vrenk_blacs.h"
#include "vrenk_elem_types.hpp"
#include "vrenk_la.hpp"
#include "vrenk_lu_rows.hpp"

namespace kov::lu {
namespace {

// Descriptor entries, counted from 0.
constexpr int kCtxt = 1, kMB = 4, kNB = 5, kRsrc = 6, kCsrc = 7, kLld = 8;

// The moves of the interchanges of rows k1 .. k2, in increasing dest.
std::vector<RowMove> compose(int k1, int k2, const int *piv) {
  std::vector<int> pos;
  pos.reserve(size_t(2 * (k2 - k1 + 1)));
  for (int i = k1; i <= k2; ++i) pos.push_back(i), pos.push_back(piv[i - k1]);
  std::sort(pos.begin(), pos.end());
  pos.erase(std::unique(pos.begin(), pos.end()), pos.end());
  std::vector<int> holds(pos);
  auto at = [&](int row) {
    return size_t(std::lower_bound(pos.begin(), pos.end(), row) - pos.begin());
  };
  for (int i = k1; i <= k2; ++i) {
    const int ip = piv[i - k1];
    if (ip != i) std::swap(holds[at(i)], holds[at(ip)]);
  }
  std::vector<RowMove> moves;
  for (size_t p = 0; p < pos.size(); ++p)
    if (holds[p] != pos[p]) moves.push_back({pos[p], holds[p]});
  return moves;
}

// Where global row r (1-based) lives: its process row and local row (from 0).
struct RowPlace {
  int mb, rsrc, nprow;
  int prow(int r) const { return ((r - 1) / mb + rsrc) % nprow; }
  int local(int r) const { return (r - 1) / mb / nprow * mb + (r - 1) % mb; }
};

// This process's local columns (first, count) of each range.
struct LocalCols {
  int first, count;
};

// This process's local columns of each range that has some.
std::vector<LocalCols> local_columns(const int *desca, const ColumnRange *ranges, int nranges,
                                     int npcol, int mycol) {
  int nb = desca[kNB], csrc = desca[kCsrc];
  std::vector<LocalCols> cols;
  for (int r = 0; r < nranges; ++r) {
    if (ranges[r].n < 1) continue;
    int before = ranges[r].j - 1, last = ranges[r].j + ranges[r].n - 1;
    const int first = numroc_(&before, &nb, &mycol, &csrc, &npcol);
    const int count = numroc_(&last, &nb, &mycol, &csrc, &npcol) - first;
    if (count > 0) cols.push_back({first, count});
  }
  return cols;
}

template <class T>
struct Rows {
  T *a;
  long lld;
  const std::vector<LocalCols> &cols;
  // Copies the rows (local indices) into BUF, one row after another
  // column by column: BUF is a rows.size() x (all local columns) block.
  void pack(const std::vector<int> &rows, T *buf) const {
    const long nr = long(rows.size());
    long c = 0;
    for (const LocalCols &lc : cols)
      for (int j = lc.first; j < lc.first + lc.count; ++j, ++c) {
        const T *col = a + long(j) * lld;
        for (long r = 0; r < nr; ++r) buf[r + c * nr] = col[rows[size_t(r)]];
      }
  }
  void unpack(const std::vector<int> &rows, const T *buf) const {
    const long nr = long(rows.size());
    long c = 0;
    for (const LocalCols &lc : cols)
      for (int j = lc.first; j < lc.first + lc.count; ++j, ++c) {
        T *col = a + long(j) * lld;
        for (long r = 0; r < nr; ++r) col[rows[size_t(r)]] = buf[r + c * nr];
      }
  }
};

}  // namespace

template <class T>
void move_rows(T *a, const int *desca, const std::vector<RowMove> &moves,
               const ColumnRange *ranges, int nranges, std::vector<T> &scratch) {
  if (moves.empty() || nranges < 1) return;
  const int ctxt = desca[kCtxt];
  int nprow = -1, npcol = -1, myrow = -1, mycol = -1;
  Cblacs_gridinfo(ctxt, &nprow, &npcol, &myrow, &mycol);
  if (myrow < 0) return;
  const std::vector<LocalCols> cols = local_columns(desca, ranges, nranges, npcol, mycol);
  int ncols = 0;
  for (const LocalCols &lc : cols) ncols += lc.count;
  if (ncols == 0) return;
  const RowPlace place{desca[kMB], desca[kRsrc], nprow};

  // Per peer process row: the local rows this process sends (sources) and
  // receives into (destinations), both in the order of the moves.
  std::vector<std::vector<int>> out(static_cast<size_t>(nprow)), in(static_cast<size_t>(nprow));
  for (const RowMove &mv : moves) {
    const int to = place.prow(mv.dest), from = place.prow(mv.src);
    if (from == myrow) out[size_t(to)].push_back(place.local(mv.src));
    if (to == myrow) in[size_t(from)].push_back(place.local(mv.dest));
  }

  // One scratch block for all messages: first the packed rows for each
  // peer (this process row's own moves included), then the rows received
  // from each other peer.
  const Rows<T> rows{a, desca[kLld], cols};
  std::vector<size_t> at_out(static_cast<size_t>(nprow)), at_in(static_cast<size_t>(nprow));
  size_t used = 0;
  for (int q = 0; q < nprow; ++q) at_out[size_t(q)] = used, used += out[size_t(q)].size();
  for (int q = 0; q < nprow; ++q)
    if (q != myrow) at_in[size_t(q)] = used, used += in[size_t(q)].size();
  if (scratch.size() < used * size_t(ncols)) scratch.resize(used * size_t(ncols));
  T *buf = scratch.data();
  for (int q = 0; q < nprow; ++q) {
    const auto &o = out[size_t(q)];
    if (o.empty()) continue;
    T *part = buf + at_out[size_t(q)] * size_t(ncols);
    rows.pack(o, part);
    if (q != myrow) la::gesd2d(ctxt, int(o.size()), ncols, part, int(o.size()), q, mycol);
  }
  PhaseClock{}(&LuPhaseTimes::swap_wait, [&] {
    for (int q = 0; q < nprow; ++q) {
      const auto &i = in[size_t(q)];
      if (i.empty() || q == myrow) continue;
      la::gerv2d(ctxt, int(i.size()), ncols, buf + at_in[size_t(q)] * size_t(ncols),
                 int(i.size()), q, mycol);
    }
  });
  for (int q = 0; q < nprow; ++q) {
    const auto &i = in[size_t(q)];
    if (i.empty()) continue;
    rows.unpack(i, buf + (q == myrow ? at_out[size_t(q)] : at_in[size_t(q)]) * size_t(ncols));
  }
}

template <class T>
void exchange_rows(T *a, const int *desca, int k1, int k2, const int *ipiv,
                   const ColumnRange *ranges, int nranges, std::vector<T> &scratch) {
  if (k2 < k1 || nranges < 1) return;
  const int ctxt = desca[kCtxt];
  int nprow = -1, npcol = -1, myrow = -1, mycol = -1;
  Cblacs_gridinfo(ctxt, &nprow, &npcol, &myrow, &mycol);
  if (myrow < 0) return;
  // A process column without local columns in the ranges takes no part.
  const std::vector<LocalCols> cols = local_columns(desca, ranges, nranges, npcol, mycol);
  if (cols.empty()) return;
  // The panel's pivots sit at this process's local index of row K1.
  int iia = 1, jja = 1, iarow = 0, iacol = 0, one = 1;
  infog2l_(&k1, &one, desca, &nprow, &npcol, &myrow, &mycol, &iia, &jja, &iarow, &iacol);
  move_rows(a, desca, compose(k1, k2, ipiv + (iia - 1)), ranges, nranges, scratch);
}

#define KOV_EXCHANGE_ROWS(L, N, T)                                                        \
  template void exchange_rows<math_t<T>>(math_t<T> *, const int *, int, int, const int *,    \
                                         const ColumnRange *, int, std::vector<math_t<T>> &); \
  template void move_rows<math_t<T>>(math_t<T> *, const int *, const std::vector<RowMove> &, \
                                     const ColumnRange *, int, std::vector<math_t<T>> &);
KOV_FLOATING_TYPES(KOV_EXCHANGE_ROWS)
#undef KOV_EXCHANGE_ROWS

}  // namespace kov::lu
