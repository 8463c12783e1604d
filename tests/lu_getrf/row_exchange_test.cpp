// The panel's row interchanges in one exchange per pair of process rows
// against ScaLAPACK's p?laswp_, which exchanges the rows one by one: on
// index-valued matrices the two give the same matrix bit for bit, on every
// grid of the run, for panels at the top, in the middle and at the foot of
// the matrix, with pivots that repeat, stay in place, point into the panel
// or far below it. Each case runs twice on the same arrays.
#include <gtest/gtest.h>
#include <mpi.h>

#include <complex>
#include <random>
#include <string>
#include <vector>

#include "getrf_support.h"
#include "vrenk_lu_rows.hpp"

extern "C" {
#define KOV_TEST_LASWP(L) \
  void p##L##laswp_(const char *, const char *, int *, void *, int *, int *, int *, int *, int *, \
                    int *, size_t, size_t);
KOV_TEST_LASWP(s)
KOV_TEST_LASWP(d)
KOV_TEST_LASWP(c)
KOV_TEST_LASWP(z)
#undef KOV_TEST_LASWP
void infog2l_(int *, int *, int *, int *, int *, int *, int *, int *, int *, int *, int *);
}

namespace {

// ScaLAPACK's interchanges, row by row, by element type.
template <class T>
void laswp(int n, T *a, int ja, int *desc, int k1, int k2, int *ipiv) {
  int ia = 1;
  auto call = [&](auto fn) { fn("Forward", "Rows", &n, a, &ia, &ja, desc, &k1, &k2, ipiv, 7, 4); };
  if constexpr (std::is_same_v<T, float>)
    call(pslaswp_);
  else if constexpr (std::is_same_v<T, double>)
    call(pdlaswp_);
  else if constexpr (std::is_same_v<T, std::complex<float>>)
    call(pclaswp_);
  else
    call(pzlaswp_);
}

using gtest_lu::Dist;
using gtest_lu::Grid;

int world_size() {
  int np = 1;
  MPI_Comm_size(MPI_COMM_WORLD, &np);
  return np;
}

// Every grid shape of the run's process count.
std::vector<std::pair<int, int>> grids() {
  std::vector<std::pair<int, int>> out;
  const int np = world_size();
  for (int p = 1; p <= np; ++p)
    if (np % p == 0) out.push_back({p, np / p});
  return out;
}

struct Case {
  int m_a, n_a, nb;
  int block;  // the panel's block row and column (from 0)
  int kind;   // 0 random pivots, 1 all in place, 2 all to the last row, 3 inside the panel
};

template <class T>
T index_value(int i, int j, int m_a) {
  const double v = double(i) + double(j) * m_a;
  if constexpr (std::is_floating_point_v<T>)
    return T(v);
  else
    return T(gtest_lu::real_t<T>(v), gtest_lu::real_t<T>(-v));
}

template <class T>
void run(const Grid &g, const Case &c, unsigned seed) {
  SCOPED_TRACE("grid " + std::to_string(g.nprow) + "x" + std::to_string(g.npcol) + " " +
               std::to_string(c.m_a) + "x" + std::to_string(c.n_a) + " nb " +
               std::to_string(c.nb) + " block " + std::to_string(c.block) + " kind " +
               std::to_string(c.kind));
  const int k1 = c.block * c.nb + 1;
  const int jb = std::min(c.nb, std::min(c.m_a, c.n_a) - k1 + 1);
  const int k2 = k1 + jb - 1;
  // The pivots, the same on every process.
  std::mt19937 rng(seed);
  std::vector<int> piv(static_cast<size_t>(jb));
  for (int t = 0; t < jb; ++t) {
    const int i = k1 + t;
    switch (c.kind) {
      case 0: piv[size_t(t)] = std::uniform_int_distribution<int>(i, c.m_a)(rng); break;
      case 1: piv[size_t(t)] = i; break;
      case 2: piv[size_t(t)] = c.m_a; break;
      default: piv[size_t(t)] = std::uniform_int_distribution<int>(k1, k2)(rng); break;
    }
  }
  std::vector<T> global(size_t(c.m_a) * c.n_a);
  for (int j = 0; j < c.n_a; ++j)
    for (int i = 0; i < c.m_a; ++i) global[i + size_t(j) * c.m_a] = index_value<T>(i, j, c.m_a);
  Dist<T> ours(g, c.m_a, c.n_a, c.nb), theirs(g, c.m_a, c.n_a, c.nb);
  ours.scatter(g, global);
  theirs.scatter(g, global);
  // Each process keeps the panel's pivots at its local index of row K1.
  std::vector<int> ipiv(size_t(ours.lr + c.nb), -1);
  int iia = 1, jja = 1, iarow = 0, iacol = 0, one = 1;
  int k = k1, nprow = g.nprow, npcol = g.npcol, myrow = g.myrow, mycol = g.mycol;
  infog2l_(&k, &one, ours.desc, &nprow, &npcol, &myrow, &mycol, &iia, &jja, &iarow, &iacol);
  for (int t = 0; t < jb; ++t) ipiv[size_t(iia - 1 + t)] = piv[size_t(t)];

  const kov::lu::ColumnRange ranges[2] = {{1, k1 - 1}, {k2 + 1, c.n_a - k2}};
  std::vector<T> scratch;  // kept across the rounds, as across a factorisation's panels
  for (int round = 0; round < 2; ++round) {
    kov::lu::exchange_rows(ours.v.data(), ours.desc, k1, k2, ipiv.data(), ranges, 2, scratch);
    for (const auto &r : ranges)
      if (r.n > 0) laswp(r.n, theirs.v.data(), r.j, theirs.desc, k1, k2, ipiv.data());
    long differ = 0;
    for (size_t i = 0; i < ours.v.size(); ++i) differ += !(ours.v[i] == theirs.v[i]);
    MPI_Allreduce(MPI_IN_PLACE, &differ, 1, MPI_LONG, MPI_SUM, MPI_COMM_WORLD);
    EXPECT_EQ(differ, 0) << "round " << round;
  }
}

TEST(RowExchange, EqualsRowByRowInterchanges) {
  const std::vector<Case> cases = {
      {97, 83, 8, 0, 0},  {97, 83, 8, 5, 0},  {97, 83, 8, 10, 0}, {97, 83, 8, 4, 1},
      {97, 83, 8, 3, 2},  {97, 83, 8, 2, 3},  {60, 90, 7, 8, 0},  {90, 60, 16, 3, 0},
      {64, 64, 3, 9, 0},  {64, 64, 1, 20, 0}, {200, 40, 24, 1, 0}, {41, 41, 41, 0, 0},
  };
  unsigned seed = 11;
  for (auto [p, q] : grids()) {
    Grid g(p, q);
    for (const Case &c : cases) {
      ++seed;
      if (!g.in()) continue;
      run<double>(g, c, seed);
      run<float>(g, c, seed);
      run<std::complex<float>>(g, c, seed);
      run<std::complex<double>>(g, c, seed);
    }
  }
}

}  // namespace
