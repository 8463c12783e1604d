// Helpers of the LU kernel tests: a BLACS grid that may leave processes
// out, block-cyclic copies of a global matrix, gathering a distributed
// matrix and its pivots back to every process, and the scaled residual
// ||P A - L U|| / (||A|| n eps) of a factorisation.
#pragma once

#include <mpi.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <random>
#include <vector>

#include "vrenk_blacs.h"

extern "C" {
int numroc_(int *n, int *nb, int *iproc, int *isrcproc, int *nprocs);
void dgemm_(const char *, const char *, const int *, const int *, const int *, const double *,
            const double *, const int *, const double *, const int *, const double *, double *,
            const int *, size_t, size_t);
void zgemm_(const char *, const char *, const int *, const int *, const int *, const void *,
            const void *, const int *, const void *, const int *, const void *, void *,
            const int *, size_t, size_t);
}

namespace gtest_lu {

// A row-major grid of the given shape over the first processes; the
// others are outside it (in() is false).
struct Grid {
  int ctxt = -1, nprow = -1, npcol = -1, myrow = -1, mycol = -1;
  Grid(int p, int q) {
    Cblacs_get(0, 0, &ctxt);
    Cblacs_gridinit(&ctxt, "Row", p, q);
    if (ctxt >= 0) Cblacs_gridinfo(ctxt, &nprow, &npcol, &myrow, &mycol);
  }
  ~Grid() {
    if (ctxt >= 0) Cblacs_gridexit(ctxt);
  }
  bool in() const { return myrow >= 0; }
  Grid(const Grid &) = delete;
  Grid &operator=(const Grid &) = delete;
};

template <class T>
struct Real {
  using type = T;
};
template <class T>
struct Real<std::complex<T>> {
  using type = T;
};
template <class T>
using real_t = typename Real<T>::type;

template <class T>
T random_value(std::mt19937 &rng) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  if constexpr (std::is_floating_point_v<T>)
    return T(u(rng));
  else
    return T(real_t<T>(u(rng)), real_t<T>(u(rng)));
}

// A distributed m_a x n_a matrix in nb x nb blocks from process (0, 0).
template <class T>
struct Dist {
  int desc[9] = {0};
  int lr = 0, lc = 0;
  std::vector<T> v;
  Dist(const Grid &g, int m_a, int n_a, int nb) {
    int zero = 0;
    lr = g.in() ? numroc_(&m_a, &nb, const_cast<int *>(&g.myrow), &zero,
                          const_cast<int *>(&g.nprow))
                : 0;
    lc = g.in() ? numroc_(&n_a, &nb, const_cast<int *>(&g.mycol), &zero,
                          const_cast<int *>(&g.npcol))
                : 0;
    int v9[9] = {1, g.ctxt, m_a, n_a, nb, nb, 0, 0, std::max(1, lr)};
    std::copy(v9, v9 + 9, desc);
    v.assign(size_t(std::max(1, lr)) * std::max(1, lc), T(0));
  }
  int ld() const { return desc[8]; }
  // Global (i, j), from 0, of local (li, lj).
  int grow(const Grid &g, int li) const {
    int nb = desc[4];
    return (li / nb * g.nprow + g.myrow) * nb + li % nb;
  }
  int gcol(const Grid &g, int lj) const {
    int nb = desc[5];
    return (lj / nb * g.npcol + g.mycol) * nb + lj % nb;
  }
  // Fills from a global column-major matrix known everywhere.
  void scatter(const Grid &g, const std::vector<T> &global) {
    for (int lj = 0; lj < lc; ++lj)
      for (int li = 0; li < lr; ++li)
        v[li + size_t(lj) * ld()] = global[grow(g, li) + size_t(gcol(g, lj)) * desc[2]];
  }
  // The whole matrix on process 0 of MPI_COMM_WORLD (empty elsewhere).
  std::vector<T> gather(const Grid &g) const {
    std::vector<T> out(size_t(desc[2]) * desc[3], T(0));
    for (int lj = 0; lj < lc; ++lj)
      for (int li = 0; li < lr; ++li)
        out[grow(g, li) + size_t(gcol(g, lj)) * desc[2]] = v[li + size_t(lj) * ld()];
    const int per = int(sizeof(T) / sizeof(real_t<T>));
    MPI_Datatype dt = std::is_same_v<real_t<T>, float> ? MPI_FLOAT : MPI_DOUBLE;
    int rank = 0;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    MPI_Reduce(rank == 0 ? MPI_IN_PLACE : out.data(), out.data(), int(out.size()) * per, dt,
               MPI_SUM, 0, MPI_COMM_WORLD);
    if (rank != 0) out.clear();
    return out;
  }
};

// The global pivot vector (global row g from 0 -> its 1-based pivot row)
// for the rows the pivot array ipiv covers, 0 elsewhere.
inline std::vector<int> gather_pivots(const Grid &g, int m_a, int nb, const std::vector<int> &ipiv,
                                      int lr) {
  std::vector<int> out(size_t(m_a), 0);
  if (g.in() && g.mycol == 0)
    for (int li = 0; li < lr; ++li) out[(li / nb * g.nprow + g.myrow) * nb + li % nb] = ipiv[li];
  MPI_Allreduce(MPI_IN_PLACE, out.data(), m_a, MPI_INT, MPI_SUM, MPI_COMM_WORLD);
  return out;
}

// ||P A - L U||_F / (||A||_F max(m, n) eps) of the factored sub-matrix at
// (ia, ja) (from 0) of m_a rows: rows ia .. ia+mn-1 were exchanged with
// the pivot rows in order.
template <class T>
double residual(const std::vector<T> &a0, const std::vector<T> &f, const std::vector<int> &piv,
                int m_a, int ia, int ja, int m, int n) {
  using W = std::conditional_t<std::is_floating_point_v<T>, double, std::complex<double>>;
  const int mn = std::min(m, n);
  auto A = [&](const std::vector<T> &x, int i, int j) {
    return W(x[size_t(ia + i) + size_t(ja + j) * m_a]);
  };
  // P A: the sub-matrix's columns with its rows exchanged in order.
  std::vector<W> pa(size_t(m) * n), l(size_t(m) * mn, W(0)), u(size_t(mn) * n, W(0));
  std::vector<int> rows(m);
  for (int i = 0; i < m; ++i) rows[i] = i;
  for (int i = 0; i < mn; ++i) std::swap(rows[i], rows[piv[ia + i] - 1 - ia]);
  double anorm = 0;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < m; ++i) {
      pa[i + size_t(j) * m] = A(a0, rows[i], j);
      anorm += std::norm(pa[i + size_t(j) * m]);
    }
  for (int j = 0; j < mn; ++j)
    for (int i = 0; i < m; ++i) l[i + size_t(j) * m] = i == j ? W(1) : i > j ? A(f, i, j) : W(0);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i <= std::min(j, mn - 1); ++i) u[i + size_t(j) * mn] = A(f, i, j);
  const W one(1), mone(-1);
  if constexpr (std::is_floating_point_v<W>)
    dgemm_("N", "N", &m, &n, &mn, &mone, l.data(), &m, u.data(), &mn, &one, pa.data(), &m, 1, 1);
  else
    zgemm_("N", "N", &m, &n, &mn, &mone, l.data(), &m, u.data(), &mn, &one, pa.data(), &m, 1, 1);
  double r = 0;
  for (const W &x : pa) r += std::norm(x);
  const double eps = std::numeric_limits<real_t<T>>::epsilon();
  if (anorm == 0) return std::sqrt(r);
  return std::sqrt(r) / (std::sqrt(anorm) * std::max(m, n) * eps);
}

}  // namespace gtest_lu
