// Helpers of the LU triangular-solve tests: process grids on the first
// processes of the world (the others stand outside), block-cyclic local
// parts of a global matrix known on every process, and the panel buffer
// as the LU's panel copy leaves it.
#pragma once

#include <mpi.h>

#include <algorithm>
#include <complex>
#include <limits>
#include <utility>
#include <vector>

#include "lu_support.h"
#include "vrenk_blacs.h"

namespace trsmtest {

// Every grid shape the process count holds, from one process up.
inline std::vector<std::pair<int, int>> shapes() {
  int np = 1;
  MPI_Comm_size(MPI_COMM_WORLD, &np);
  const std::pair<int, int> all[] = {{1, 1}, {1, 2}, {2, 1}, {2, 2}, {1, 4}, {4, 1},
                                     {2, 3}, {3, 2}, {1, 6}, {6, 1}};
  std::vector<std::pair<int, int>> out;
  for (auto s : all)
    if (s.first * s.second <= np) out.push_back(s);
  return out;
}

// A grid over the first r x c processes, row-major; a process outside it
// has coordinates -1.
struct Grid {
  int ctxt = -1, nprow = -1, npcol = -1, myrow = -1, mycol = -1;
  Grid(int r, int c) {
    Cblacs_get(0, 0, &ctxt);
    Cblacs_gridinit(&ctxt, "Row", r, c);
    Cblacs_gridinfo(ctxt, &nprow, &npcol, &myrow, &mycol);
  }
  ~Grid() {
    if (in()) Cblacs_gridexit(ctxt);
  }
  Grid(const Grid &) = delete;
  Grid &operator=(const Grid &) = delete;
  bool in() const { return myrow >= 0; }
};

using lutest::Global;
using lutest::owns;

// This process's part of a global matrix cut in nb x nb blocks from
// process (rsrc, csrc), column-major with leading dimension ld.
template <class T>
struct Local {
  int nb, rsrc, csrc, lr = 0, lc = 0, ld = 1;
  std::vector<T> v;
  Local(const Global<T> &g, const Grid &grid, int nb_, int rsrc_, int csrc_)
      : nb(nb_), rsrc(rsrc_), csrc(csrc_) {
    if (grid.in()) {
      lr = lutest::local_count(g.rows, nb, rsrc, grid.myrow, grid.nprow);
      lc = lutest::local_count(g.cols, nb, csrc, grid.mycol, grid.npcol);
    }
    ld = std::max(1, lr);
    v.assign(size_t(ld) * std::max(1, lc), T(0));
    each(g, grid, [&](int i, int j, T &x) { x = g(i, j); });
  }
  // f(global row, global column, local element) over this process's part.
  template <class F>
  void each(const Global<T> &g, const Grid &grid, F f) {
    if (!grid.in()) return;
    int li = 0;
    for (int i = 0; i < g.rows; ++i) {
      if (!owns(i, nb, rsrc, grid.myrow, grid.nprow)) continue;
      int lj = 0;
      for (int j = 0; j < g.cols; ++j) {
        if (!owns(j, nb, csrc, grid.mycol, grid.npcol)) continue;
        f(i, j, v[size_t(li) + size_t(lj) * ld]);
        ++lj;
      }
      ++li;
    }
  }
  void descriptor(int *d, const Grid &grid, const Global<T> &g) const {
    int x[9] = {1, grid.ctxt, g.rows, g.cols, nb, nb, rsrc, csrc, ld};
    std::copy(x, x + 9, d);
  }
};

template <class T>
T nan() {
  return T(std::numeric_limits<double>::quiet_NaN());
}

// The panel buffer after the LU's panel copy of A(ia:rows, ja:ja+w-1)
// (0-based ia, ja): this process row's rows of the panel in local order,
// w columns, leading dimension the row count. The diagonal and the upper
// part of the panel's diagonal block are NaN: no reader may use them.
template <class T>
std::vector<T> panel_buffer(const Global<T> &g, const Grid &grid, int nb, int rsrc, int ia,
                            int ja, int w, int *ldw) {
  *ldw = 0;
  if (grid.in())
    for (int i = ia; i < g.rows; ++i) *ldw += owns(i, nb, rsrc, grid.myrow, grid.nprow);
  std::vector<T> work(size_t(std::max(1, *ldw)) * std::max(1, w), nan<T>());
  int r = 0;
  for (int i = ia; *ldw > 0 && i < g.rows; ++i) {
    if (!owns(i, nb, rsrc, grid.myrow, grid.nprow)) continue;
    for (int c = 0; c < w; ++c)
      if (i - ia >= w || c < i - ia) work[size_t(r) + size_t(c) * *ldw] = g(i, ja + c);
    ++r;
  }
  return work;
}

// Sums of |x - y|^2 and |y|^2 over the world.
inline std::pair<double, double> world_sums(double d2, double r2) {
  double local[2] = {d2, r2}, sums[2];
  MPI_Allreduce(local, sums, 2, MPI_DOUBLE, MPI_SUM, MPI_COMM_WORLD);
  return {sums[0], sums[1]};
}

template <class T>
double tolerance() {
  return lutest::tolerance<T>();
}

}  // namespace trsmtest
