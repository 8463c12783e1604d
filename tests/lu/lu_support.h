// Helpers of the LU multiply tests: process grids of every shape the
// process count allows, block-cyclic layouts of global matrices known on
// every process, and the scaled residual against a serial product.
#pragma once

#include <mpi.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "vrenk_blacs.h"

namespace lutest {

// The end of a program whose case must end the job, reached by a process
// the case let return. Such a process waits for the others, so that one
// still reporting ends the job while this one waits: a process finishing
// MPI while another aborts can leave the job hanging. Only a case that
// every process returned from prints the failure and exits with status 0.
inline int returned_from(const std::string &c) {
  MPI_Barrier(MPI_COMM_WORLD);
  std::printf("returned from %s\n", c.c_str());
  MPI_Finalize();
  return 0;
}

// The grid shapes tested at this process count: 1x2 and 2x1 for two
// processes, otherwise the squarest shape with no more rows than columns.
inline std::vector<std::pair<int, int>> shapes() {
  int np = 1;
  MPI_Comm_size(MPI_COMM_WORLD, &np);
  if (np == 2) return {{1, 2}, {2, 1}};
  int p = 1;
  for (int r = 1; r * r <= np; ++r)
    if (np % r == 0) p = r;
  return {{p, np / p}};
}

struct Grid {
  int ctxt = -1, nprow = 0, npcol = 0, myrow = -1, mycol = -1;
  explicit Grid(std::pair<int, int> shape = shapes().front()) {
    Cblacs_get(0, 0, &ctxt);
    Cblacs_gridinit(&ctxt, "Row", shape.first, shape.second);
    Cblacs_gridinfo(ctxt, &nprow, &npcol, &myrow, &mycol);
  }
  ~Grid() { Cblacs_gridexit(ctxt); }
  Grid(const Grid &) = delete;
  Grid &operator=(const Grid &) = delete;
};

// Owner of global index g (from 0) of a dimension cut in blocks of b that
// starts on process src; src -1: present on every process.
inline bool owns(int g, int b, int src, int me, int np) {
  return src < 0 || (g / b + src) % np == me;
}
inline int local_count(int n, int b, int src, int me, int np) {
  int c = 0;
  for (int g = 0; g < n; ++g) c += owns(g, b, src, me, np);
  return c;
}

inline void descriptor(int *d, const Grid &g, int m, int n, int mb, int nb, int rsrc, int csrc) {
  int lr = local_count(m, mb, rsrc, g.myrow, g.nprow);
  int v[9] = {1, g.ctxt, m, n, mb, nb, rsrc, csrc, std::max(1, lr)};
  std::copy(v, v + 9, d);
}

template <class T>
T random_value(std::mt19937 &rng) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  if constexpr (std::is_floating_point_v<T>)
    return T(u(rng));
  else
    return T(typename T::value_type(u(rng)), typename T::value_type(u(rng)));
}

// A global column-major matrix, the same on every process.
template <class T>
struct Global {
  int rows = 0, cols = 0;
  std::vector<T> v;
  Global(int r, int c, unsigned seed) : rows(r), cols(c), v(size_t(std::max(1, r * c))) {
    std::mt19937 rng(seed);
    for (T &x : v) x = random_value<T>(rng);
  }
  T &operator()(int i, int j) { return v[size_t(i) + size_t(j) * rows]; }
  T operator()(int i, int j) const { return v[size_t(i) + size_t(j) * rows]; }
};

// This process's part of a global matrix cut in rb x cb blocks from
// process (rsrc, csrc), -1 meaning present in every process row or
// column; pad extra rows in the leading dimension.
template <class T>
struct Local {
  int rb, cb, rsrc, csrc, lr, lc, ld;
  std::vector<T> v;
  // min_ld and min_cols make room for blocks received in place.
  Local(const Global<T> &g, const Grid &grid, int rb_, int cb_, int rsrc_, int csrc_, int pad = 1,
        int min_ld = 1, int min_cols = 1)
      : rb(rb_), cb(cb_), rsrc(rsrc_), csrc(csrc_) {
    lr = local_count(g.rows, rb, rsrc, grid.myrow, grid.nprow);
    lc = local_count(g.cols, cb, csrc, grid.mycol, grid.npcol);
    ld = std::max({1, lr + pad, min_ld});
    v.assign(size_t(ld) * std::max({1, lc, min_cols}), T(0));
    int li = 0;
    for (int i = 0; i < g.rows; ++i) {
      if (!owns(i, rb, rsrc, grid.myrow, grid.nprow)) continue;
      int lj = 0;
      for (int j = 0; j < g.cols; ++j) {
        if (!owns(j, cb, csrc, grid.mycol, grid.npcol)) continue;
        v[size_t(li) + size_t(lj) * ld] = g(i, j);
        ++lj;
      }
      ++li;
    }
  }
  // Sum over this process's elements of |local - reference|^2.
  double diff2(const Global<T> &ref, const Grid &grid) const {
    double s = 0;
    int li = 0;
    for (int i = 0; i < ref.rows; ++i) {
      if (!owns(i, rb, rsrc, grid.myrow, grid.nprow)) continue;
      int lj = 0;
      for (int j = 0; j < ref.cols; ++j) {
        if (!owns(j, cb, csrc, grid.mycol, grid.npcol)) continue;
        double d = std::abs(v[size_t(li) + size_t(lj) * ld] - ref(i, j));
        s += d * d;
        ++lj;
      }
      ++li;
    }
    return s;
  }
};

template <class T>
double fro(const Global<T> &g) {
  double s = 0;
  for (const T &x : g.v) s += std::norm(std::complex<double>(x));
  return std::sqrt(s);
}

template <class T>
T op(const Global<T> &g, char t, int i, int j) {
  if (t == 'N') return g(i, j);
  T x = g(j, i);
  if constexpr (!std::is_floating_point_v<T>)
    if (t == 'C') return std::conj(x);
  return x;
}

// alpha op(A) op(B) + beta C, serially, in double-width accumulation.
template <class T>
Global<T> reference(char ta, char tb, int m, int n, int k, T alpha, const Global<T> &a,
                    const Global<T> &b, T beta, const Global<T> &c) {
  Global<T> r = c;
  using W = std::conditional_t<std::is_floating_point_v<T>, long double,
                               std::complex<long double>>;
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < n; ++j) {
      W s = 0;
      for (int l = 0; l < k; ++l) s += W(op(a, ta, i, l)) * W(op(b, tb, l, j));
      r(i, j) = T(W(alpha) * s + W(beta) * W(c(i, j)));
    }
  return r;
}

template <class T>
double tolerance() {
  return sizeof(typename std::conditional_t<std::is_floating_point_v<T>, std::complex<T>, T>::value_type) ==
                 4
             ? 1e-5
             : 1e-14;
}

}  // namespace lutest
