// The parallel LU kernels against ScaLAPACK's p?getrf_ on copies of the
// same matrix: the same pivots, the same INFO on every process, and a
// small scaled residual ||P A - L U|| / (||A|| n eps); the quick returns
// and the kernel's restoring of the PBLAS topologies.
#include <gtest/gtest.h>
#include <mpi.h>

#include <complex>
#include <string>
#include <vector>

#include "getrf_support.h"
#include "vrenk_lu_getrf.h"
#include "vrenk_lu_kernels.h"

extern "C" {
void psgetrf_(int *, int *, void *, int *, int *, int *, int *, int *);
void pdgetrf_(int *, int *, void *, int *, int *, int *, int *, int *);
void pcgetrf_(int *, int *, void *, int *, int *, int *, int *, int *);
void pzgetrf_(int *, int *, void *, int *, int *, int *, int *, int *);
}

namespace {

using gtest_lu::Dist;
using gtest_lu::Grid;

template <class T>
struct Kernel;
#define KOV_TEST_KERNEL(T, L, CT)                                                          \
  template <>                                                                             \
  struct Kernel<T> {                                                                      \
    static void ours(int m, int n, T *a, int ia, int ja, int *d, int *ipiv, int *info,    \
                     T *work) {                                                           \
      vrenk_p##L##getrf_(&m, &n, reinterpret_cast<CT *>(a), &ia, &ja, d, ipiv, info,      \
                         reinterpret_cast<CT *>(work));                                   \
    }                                                                                     \
    static void theirs(int m, int n, T *a, int ia, int ja, int *d, int *ipiv, int *info) { \
      p##L##getrf_(&m, &n, a, &ia, &ja, d, ipiv, info);                                   \
    }                                                                                     \
  };
KOV_TEST_KERNEL(float, s, float)
KOV_TEST_KERNEL(double, d, double)
KOV_TEST_KERNEL(std::complex<float>, c, KOV_cmpx8)
KOV_TEST_KERNEL(std::complex<double>, z, KOV_cmpx16)
#undef KOV_TEST_KERNEL

int world_size() {
  int np = 1;
  MPI_Comm_size(MPI_COMM_WORLD, &np);
  return np;
}
int world_rank() {
  int r = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &r);
  return r;
}

struct Case {
  char type;  // s, d, c, z
  int p, q;   // grid
  int m_a, n_a, nb;
  int ia, ja, m, n;  // sub-matrix, 1-based start
  std::vector<int> zero_cols = {};  // global columns (1-based) set to zero
};

// Every case whose grid has as many processes as the run.
std::vector<Case> cases() {
  std::vector<std::pair<int, int>> grids;
  const int np = world_size();
  for (auto g : std::vector<std::pair<int, int>>{{1, 1}, {1, 2}, {2, 1}, {1, 3}, {3, 1}, {2, 2},
                                                 {1, 4}, {4, 1}, {2, 3}, {3, 2}})
    if (g.first * g.second == np) grids.push_back(g);
  std::vector<Case> out;
  for (auto [p, q] : grids) {
    for (char t : std::string("sdcz")) {
      for (int nb : {8, 24, 64})
        for (int n : {1, 13, 100}) out.push_back({t, p, q, n, n, nb, 1, 1, n, n});
      // Rectangular matrices and a sub-matrix that starts one block in.
      out.push_back({t, p, q, 100, 130, 24, 1, 1, 100, 130});
      out.push_back({t, p, q, 130, 100, 24, 1, 1, 130, 100});
      out.push_back({t, p, q, 100, 100, 24, 25, 25, 76, 76});
      // Exactly zero pivots in the second and third panels.
      out.push_back({t, p, q, 100, 100, 8, 1, 1, 100, 100, {8 + 3, 16 + 5}});
      out.push_back({t, p, q, 100, 100, 24, 1, 1, 100, 100, {24 + 3, 48 + 5}});
    }
    // Larger matrices, on the grids that matter most.
    if (q >= p || world_size() == 1)
      for (char t : std::string(world_size() == 4 && p == 2 ? "sdcz" : "d"))
        out.push_back({t, p, q, 1000, 1000, t == 'd' ? 64 : 24, 1, 1, 1000, 1000});
  }
  if (np == 4) out.push_back({'d', 2, 2, 4000, 4000, 64, 1, 1, 4000, 4000});
  return out;
}

template <class T>
void run_case(const Case &c) {
  Grid g(c.p, c.q);
  SCOPED_TRACE(std::string("type ") + c.type + " grid " + std::to_string(c.p) + "x" +
               std::to_string(c.q) + " " + std::to_string(c.m_a) + "x" + std::to_string(c.n_a) +
               " nb " + std::to_string(c.nb) + " at " + std::to_string(c.ia) + "," +
               std::to_string(c.ja) + " size " + std::to_string(c.m) + "x" + std::to_string(c.n));
  std::mt19937 rng(1234u + unsigned(c.m_a * 7 + c.n_a * 3 + c.nb));
  std::vector<T> global(size_t(c.m_a) * c.n_a);
  for (T &x : global) x = gtest_lu::random_value<T>(rng);
  for (int j : c.zero_cols)
    for (int i = 0; i < c.m_a; ++i) global[i + size_t(j - 1) * c.m_a] = T(0);

  Dist<T> ours(g, c.m_a, c.n_a, c.nb), theirs(g, c.m_a, c.n_a, c.nb);
  ours.scatter(g, global);
  theirs.scatter(g, global);
  std::vector<int> piv_ours(size_t(ours.lr + c.nb), 0), piv_theirs(piv_ours);
  std::vector<T> work(size_t(std::max(1, ours.lr)) * c.nb);
  int info_ours = -999, info_theirs = -999;
  if (g.in()) {
    Kernel<T>::ours(c.m, c.n, ours.v.data(), c.ia, c.ja, ours.desc, piv_ours.data(), &info_ours,
                    work.data());
    Kernel<T>::theirs(c.m, c.n, theirs.v.data(), c.ia, c.ja, theirs.desc, piv_theirs.data(),
                      &info_theirs);
  }
  // The same INFO on every process of the grid, and ScaLAPACK's.
  int lo = g.in() ? info_ours : 1 << 30, hi = g.in() ? info_ours : -(1 << 30);
  MPI_Allreduce(MPI_IN_PLACE, &lo, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD);
  MPI_Allreduce(MPI_IN_PLACE, &hi, 1, MPI_INT, MPI_MAX, MPI_COMM_WORLD);
  EXPECT_EQ(lo, hi);
  if (g.in()) {
    EXPECT_EQ(info_ours, info_theirs);
    EXPECT_EQ(info_ours, c.zero_cols.empty() ? 0 : c.zero_cols.front());
  }

  auto pv_ours = gtest_lu::gather_pivots(g, c.m_a, c.nb, piv_ours, ours.lr);
  auto pv_theirs = gtest_lu::gather_pivots(g, c.m_a, c.nb, piv_theirs, theirs.lr);
  const int mn = std::min(c.m, c.n);
  if (c.m_a > 1) {
    // The panels are eliminated in another order of rounding than
    // ScaLAPACK's, so two candidates within a few units of rounding of each
    // other may be chosen differently, and every later pivot differs with
    // it. In double precision that does not happen at these sizes; in
    // single precision a long elimination meets such a near tie, so there
    // the sequences must agree over the first half of the columns (the
    // residual checks the rest).
    const bool single = std::is_same_v<gtest_lu::real_t<T>, float>;
    const int must = (single && mn >= 500) ? mn / 2 : mn;
    int differ = 0, first = mn;
    for (int i = 0; i < mn; ++i)
      if (pv_ours[c.ia - 1 + i] != pv_theirs[c.ia - 1 + i]) {
        ++differ;
        first = std::min(first, i);
      }
    if (must == mn)
      EXPECT_EQ(differ, 0) << "pivots differ from ScaLAPACK's";
    else
      EXPECT_GE(first, must) << "pivots part from ScaLAPACK's early";
  }

  auto f = ours.gather(g);
  double res = 0;
  if (world_rank() == 0 && c.m_a > 1)
    res = gtest_lu::residual<T>(global, f, pv_ours, c.m_a, c.ia - 1, c.ja - 1, c.m, c.n);
  MPI_Bcast(&res, 1, MPI_DOUBLE, 0, MPI_COMM_WORLD);
  EXPECT_LT(res, 10.0);
  // Outside the sub-matrix nothing changes.
  if (world_rank() == 0) {
    for (int j = 0; j < c.n_a; ++j)
      for (int i = 0; i < c.m_a; ++i) {
        bool inside = i >= c.ia - 1 && i < c.ia - 1 + c.m && j >= c.ja - 1 && j < c.ja - 1 + c.n;
        if (!inside && f[i + size_t(j) * c.m_a] != global[i + size_t(j) * c.m_a]) {
          ADD_FAILURE() << "element (" << i << "," << j << ") outside the sub-matrix changed";
          i = c.m_a, j = c.n_a;
        }
      }
  }
  if (c.m_a == 1 && g.in()) {
    EXPECT_EQ(piv_ours[0], 1);
    if (g.myrow == 0 && g.mycol == 0) {
      EXPECT_EQ(ours.v[0], global[0]);
    }
  }
}

TEST(ParallelLu, MatchesScalapack) {
  for (const Case &c : cases()) {
    switch (c.type) {
      case 's': run_case<float>(c); break;
      case 'd': run_case<double>(c); break;
      case 'c': run_case<std::complex<float>>(c); break;
      default: run_case<std::complex<double>>(c); break;
    }
  }
}

// A single row is its own pivot, even when it is zero; M = 0 and N = 0
// touch nothing; neither changes the topologies, and a full factorisation
// restores them.
TEST(ParallelLu, QuickReturnsAndTopologies) {
  const int np = world_size();
  Grid g(1, np);
  if (!g.in()) return;
  const char set[3] = {'I', 'D', 'H'};
  ptopset_("Broadcast", "Rowwise", &set[0]);
  ptopset_("Broadcast", "Columnwise", &set[1]);
  ptopset_("Combine", "Columnwise", &set[2]);
  auto unchanged = [&] {
    char r = 0, c = 0, k = 0;
    ptopget_("Broadcast", "Rowwise", &r);
    ptopget_("Broadcast", "Columnwise", &c);
    ptopget_("Combine", "Columnwise", &k);
    return r == set[0] && c == set[1] && k == set[2];
  };
  {
    Dist<double> a(g, 1, 5, 4);
    std::fill(a.v.begin(), a.v.end(), 0.0);
    std::vector<int> piv(8, -7);
    std::vector<double> w(8);
    int info = -1, m = 1, n = 5, one = 1;
    vrenk_pdgetrf_(&m, &n, a.v.data(), &one, &one, a.desc, piv.data(), &info, w.data());
    EXPECT_EQ(info, 0);
    EXPECT_EQ(piv[0], 1);
    EXPECT_TRUE(unchanged());
  }
  for (auto [m, n] : std::vector<std::pair<int, int>>{{0, 10}, {10, 0}}) {
    Dist<double> a(g, 10, 10, 4);
    std::fill(a.v.begin(), a.v.end(), 3.0);
    std::vector<int> piv(16, -7);
    std::vector<double> w(64, 0.0);
    int info = -1, one = 1;
    vrenk_pdgetrf_(&m, &n, a.v.data(), &one, &one, a.desc, piv.data(), &info, w.data());
    EXPECT_EQ(info, 0);
    EXPECT_TRUE(std::all_of(a.v.begin(), a.v.end(), [](double x) { return x == 3.0; }));
    EXPECT_TRUE(std::all_of(piv.begin(), piv.end(), [](int x) { return x == -7; }));
    EXPECT_TRUE(unchanged());
  }
  {
    Dist<double> a(g, 30, 30, 8);
    std::mt19937 rng(5);
    for (double &x : a.v) x = gtest_lu::random_value<double>(rng);
    std::vector<int> piv(size_t(a.lr + 8));
    std::vector<double> w(size_t(std::max(1, a.lr)) * 8);
    int info = -1, m = 30, one = 1;
    vrenk_pdgetrf_(&m, &m, a.v.data(), &one, &one, a.desc, piv.data(), &info, w.data());
    EXPECT_TRUE(unchanged());
  }
  const char blank = ' ';
  ptopset_("Broadcast", "Rowwise", &blank);
  ptopset_("Broadcast", "Columnwise", &blank);
  ptopset_("Combine", "Columnwise", &blank);
}

}  // namespace
