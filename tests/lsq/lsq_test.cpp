// Least squares against LAPACK dgels / zgels on the gathered data, in
// double precision whatever the operands' type: rank-2 problems spread
// over the default grid and over other grids (the distributed path, with
// its one-row re-blocking), held by one process, stacks with the instances
// spread and the matrix axes at other positions; a rank-deficient
// instance; the argument checks.
#include <algorithm>
#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "cholesky_support.h"

extern "C" {
void dgels_(const char *, const int *, const int *, const int *, double *, const int *, double *, const int *,
            double *, const int *, int *, std::size_t);
void zgels_(const char *, const int *, const int *, const int *, std::complex<double> *, const int *,
            std::complex<double> *, const int *, std::complex<double> *, const int *, int *, std::size_t);
}

namespace {

using densetest::value;
using densetest::fill;
using densetest::gather;
using densetest::real_t;
using densetest::type_code;
using movers::make_array;
using movers::make_grid;
using movers::Session;

class Lsq : public Session {};

int world() { return kovtest::world_size(); }

// Element (i, j) of instance q: entries in [-0.5, 0.5] and a heavier
// diagonal, so that every instance has full rank and a modest condition.
template <class T>
T element(long i, long j, long q) {
  const double x = static_cast<double>((i * 7 + j * 13 + q * 5 + i * j) % 17) / 16.0 - 0.5;
  const double y = static_cast<double>((i * 3 + j * 11 + q) % 13) / 12.0 - 0.5;
  return value<T>(x + (i == j ? 3.0 : 0.0), 0.5 * y);
}

template <class T>
T rhs(long i, long k, long q) {
  return value<T>(1.0 + static_cast<double>((i * 5 + 3 * k + q) % 11) / 4.0,
                  0.25 * static_cast<double>((k + q) % 3));
}

template <class T>
double tol() {
  return std::is_same_v<real_t<T>, float> ? 2e-3 : 1e-10;
}

// The reference X (n x nrhs) of instance q.
template <class T>
std::vector<std::complex<double>> reference(int m, int n, int nrhs, long q) {
  const int ldb = std::max({1, m, n}), lda = std::max(1, m);
  std::vector<std::complex<double>> x(static_cast<size_t>(n) * nrhs);
  int info = -1, lwork = -1;
  if constexpr (densetest::is_complex<T>()) {
    std::vector<std::complex<double>> a(static_cast<size_t>(lda) * n), b(static_cast<size_t>(ldb) * nrhs);
    for (long j = 0; j < n; ++j)
      for (long i = 0; i < m; ++i) a[i + j * lda] = std::complex<double>(element<T>(i, j, q));
    for (long k = 0; k < nrhs; ++k)
      for (long i = 0; i < m; ++i) b[i + k * ldb] = std::complex<double>(rhs<T>(i, k, q));
    std::complex<double> query;
    zgels_("N", &m, &n, &nrhs, a.data(), &lda, b.data(), &ldb, &query, &lwork, &info, 1);
    lwork = static_cast<int>(query.real());
    std::vector<std::complex<double>> work(std::max(1, lwork));
    zgels_("N", &m, &n, &nrhs, a.data(), &lda, b.data(), &ldb, work.data(), &lwork, &info, 1);
    for (long k = 0; k < nrhs; ++k)
      for (long i = 0; i < n; ++i) x[i + k * n] = b[i + k * ldb];
  } else {
    std::vector<double> a(static_cast<size_t>(lda) * n), b(static_cast<size_t>(ldb) * nrhs);
    for (long j = 0; j < n; ++j)
      for (long i = 0; i < m; ++i) a[i + j * lda] = static_cast<double>(element<T>(i, j, q));
    for (long k = 0; k < nrhs; ++k)
      for (long i = 0; i < m; ++i) b[i + k * ldb] = static_cast<double>(rhs<T>(i, k, q));
    double query = 0;
    dgels_("N", &m, &n, &nrhs, a.data(), &lda, b.data(), &ldb, &query, &lwork, &info, 1);
    lwork = static_cast<int>(query);
    std::vector<double> work(std::max(1, lwork));
    dgels_("N", &m, &n, &nrhs, a.data(), &lda, b.data(), &ldb, work.data(), &lwork, &info, 1);
    for (long k = 0; k < nrhs; ++k)
      for (long i = 0; i < n; ++i) x[i + k * n] = b[i + k * ldb];
  }
  EXPECT_EQ(info, 0);
  return x;
}

// A case: the rank, the matrix axes, the instance extents in order; the
// grids (empty: the default grid of the library) and blocks of A and B.
struct Case {
  const char *what;
  int rank, row, col;
  int m, n, nrhs;
  std::vector<int> instances;
  std::vector<int> a_grid, b_grid;
  std::vector<int> a_blocks, b_blocks;
  std::vector<int> a_starts = {}, b_starts = {};
  std::vector<int> b_procs = {};  // B's grid over these processes (empty: 0, 1, ...)
};

std::vector<int> place(const Case &c, int row_extent, int col_extent) {
  return densetest::place_axes(c.rank, c.row, c.col, c.instances, row_extent, col_extent);
}

// Matrix coordinates and the instance number of a global index.
void split(const Case &c, const long *g, long *r, long *k, long *q) {
  densetest::split_index(c.rank, c.row, c.col, c.instances, g, r, k, q);
}

KOV_array_t declare(const std::vector<int> &grid_shape, KOV_pgrid_t *grid, std::vector<int> extents, int type,
                    const std::vector<int> &blocks, const std::vector<int> &starts,
                    const std::vector<int> &procs = {}) {
  if (grid_shape.empty()) {
    KOV_array_t a = nullptr;
    EXPECT_EQ(KOV_declare(&a, static_cast<int>(extents.size()), extents.data(), static_cast<KOV_data_type>(type),
                          nullptr, KOV_USE_MALLOC),
              0);
    return a;
  }
  *grid = make_grid(grid_shape, procs);
  return make_array(*grid, extents, type, blocks, starts);
}

// Solves the case twice on fresh data (a second run catches state the
// first left behind) and compares X with the reference. Instance
// `singular` (if any) has a zero first column, so that R has an exact zero
// on its diagonal (an all-zero matrix would not do: ?gels answers X = 0
// for it): the call then answers 106 and the other instances are still
// solved.
template <class T>
void check(const Case &c, long singular = -1) {
  SCOPED_TRACE(std::string(c.what) + " m " + std::to_string(c.m) + " n " + std::to_string(c.n) + " size " +
               std::to_string(sizeof(T)));
  const int m = c.m, n = c.n, nrhs = c.nrhs, mx = std::max(m, n);
  long count = 1;
  for (int e : c.instances) count *= e;
  KOV_pgrid_t ga = nullptr, gb = nullptr;
  KOV_array_t a = declare(c.a_grid, &ga, place(c, m, n), type_code<T>(), c.a_blocks, c.a_starts);
  KOV_array_t b = declare(c.b_grid, &gb, place(c, mx, nrhs), type_code<T>(), c.b_blocks, c.b_starts, c.b_procs);
  auto a_of = [&](const long *g) {
    long r = 0, k = 0, q = 0;
    split(c, g, &r, &k, &q);
    return q == singular && k == 0 ? T(0) : element<T>(r, k, q);
  };
  // Rows m and beyond carry no right-hand side: a value ?gels ignores.
  auto b_of = [&](const long *g) {
    long r = 0, k = 0, q = 0;
    split(c, g, &r, &k, &q);
    return r < m ? rhs<T>(r, k, q) : value<T>(77.0, 7.0);
  };
  std::vector<std::vector<std::complex<double>>> ref(count);
  for (long q = 0; q < count; ++q)
    if (q != singular) ref[q] = reference<T>(m, n, nrhs, q);
  const std::vector<int> be = place(c, mx, nrhs);
  for (int round = 0; round < 2; ++round) {
    fill<T>(a, a_of);
    fill<T>(b, b_of);
    if (singular >= 0) KOV_set_safety(0);
    EXPECT_EQ(KOV_gen_lsq(a, b, c.row, c.col), singular >= 0 ? KOV_ERR_FACTOR_FAIL : 0);
    if (singular >= 0) KOV_set_safety(2);
    const std::vector<T> got = gather<T>(b);
    double worst = 0;
    long compared = 0;
    std::vector<long> g(c.rank, 0);
    for (size_t e = 0; e < got.size(); ++e) {
      long rest = static_cast<long>(e);
      for (int k = 0; k < c.rank; ++k) {
        g[k] = rest % be[k];
        rest /= be[k];
      }
      long r = 0, k = 0, q = 0;
      split(c, g.data(), &r, &k, &q);
      if (r >= n || q == singular) continue;
      const std::complex<double> x = ref[q][r + k * n];
      worst = std::max(worst, std::abs(std::complex<double>(got[e]) - x) / std::max(1.0, std::abs(x)));
      ++compared;
    }
    EXPECT_EQ(compared, (count - (singular >= 0 ? 1 : 0)) * n * nrhs);
    EXPECT_LT(worst, tol<T>());
  }
  KOV_free(&a);
  KOV_free(&b);
  if (ga) KOV_free_process_grid(&ga);
  if (gb) KOV_free_process_grid(&gb);
}

std::vector<int> two_axes() { return densetest::two_axis_shape(); }

std::vector<int> reversed(int p) {
  std::vector<int> r(p);
  for (int i = 0; i < p; ++i) r[i] = p - 1 - i;
  return r;
}

TEST_F(Lsq, DistributedAgainstGels) {
  const int P = world();
  const std::vector<Case> cases = {
      // The library's default grid and blocks.
      {"default grid, tall", 2, 0, 1, 37, 23, 3, {}, {}, {}, {}, {}},
      {"default grid, wide", 2, 0, 1, 19, 41, 2, {}, {}, {}, {}, {}},
      {"default grid, square", 2, 0, 1, 29, 29, 4, {}, {}, {}, {}, {}},
      // Odd blocks and non-zero starts on a two-axis grid, B elsewhere.
      {"two-axis grid, tall", 2, 0, 1, 45, 17, 2, {}, two_axes(), {P, 1}, {7, 5}, {3, 1}, {}, {P - 1, 0}},
      {"two-axis grid, wide", 2, 0, 1, 13, 31, 3, {}, two_axes(), {1, P}, {4, 6}, {31, 1}},
      // The matrix axes the other way round.
      {"swapped axes, tall", 2, 1, 0, 33, 21, 2, {}, {P, 1}, two_axes(), {5, 9}, {2, 6}},
      {"swapped axes, wide", 2, 1, 0, 12, 27, 1, {}, {1, P}, {1, P}, {4, 3}, {1, 5}},
  };
  for (const Case &c : cases) check<double>(c);
  check<float>(cases[0]);
  check<std::complex<double>>(cases[1]);
  check<std::complex<double>>(cases[5]);
  check<std::complex<float>>(cases[3]);
}

// One row or one column, distributed and stacked.
TEST_F(Lsq, SmallExtents) {
  const int P = world();
  const std::vector<Case> cases = {
      {"one column", 2, 0, 1, 9, 1, 2, {}, {}, {}, {}, {}},
      {"one row", 2, 0, 1, 1, 8, 1, {}, {P, 1}, {1, P}, {1, 3}, {2, 1}},
      {"one by one", 2, 0, 1, 1, 1, 1, {}, {}, {}, {}, {}},
      {"stack of one-by-ones", 3, 1, 2, 1, 1, 1, {2 * P}, {P, 1, 1}, {P, 1, 1}, {}, {}},
  };
  for (const Case &c : cases) check<double>(c);
}

TEST_F(Lsq, HeldByOneProcess) {
  const int P = world();
  const std::vector<Case> cases = {
      {"last process, tall", 2, 0, 1, 30, 12, 3, {}, {1, P}, {1, P}, {30, 12}, {30, 3}, {0, P - 1}, {0, P - 1}},
      {"last process, wide", 2, 0, 1, 9, 20, 2, {}, {1, P}, {1, P}, {9, 20}, {20, 2}, {0, P - 1}, {0, P - 1}},
      {"first process, swapped", 2, 1, 0, 16, 16, 2, {}, {P, 1}, {P, 1}, {16, 16}, {2, 16}},
      // The same grid position on grids of different process orders: A on
      // the last process, B on the first.
      {"two processes, one position", 2, 0, 1, 11, 7, 2, {}, {1, P}, {1, P}, {11, 7}, {11, 2}, {0, P - 1},
       {0, P - 1}, reversed(P)},
  };
  for (const Case &c : cases) check<double>(c);
  check<float>(cases[1]);
}

TEST_F(Lsq, StacksWithTheInstancesSpread) {
  const int P = world();
  const std::vector<Case> cases = {
      {"stack, tall", 3, 0, 1, 14, 9, 2, {7}, {1, 1, P}, {1, 1, P}, {}, {}},
      {"stack, wide", 3, 0, 1, 6, 11, 3, {5}, {1, 1, P}, {P, 1, 1}, {}, {}},
      {"stack, square", 3, 0, 1, 8, 8, 1, {2 * P + 1}, {P, 1, 1}, {1, P, 1}, {}, {}},
      // Matrix axes (2, 0): the instances at axis 1 of both.
      {"stack, axes (2, 0)", 3, 2, 0, 10, 7, 2, {6}, {1, P, 1}, {1, P, 1}, {}, {}},
      // Rank 4, two instance axes between and after the matrix axes.
      {"rank 4, axes (1, 3)", 4, 1, 3, 9, 13, 2, {3, 4}, {1, 1, P, 1}, {P, 1, 1, 1}, {}, {}},
  };
  for (const Case &c : cases) check<double>(c);
  check<float>(cases[1]);
  check<std::complex<double>>(cases[3]);
}

// One rank-deficient instance among several: 106 on every process, whichever
// process holds it; the others are solved.
TEST_F(Lsq, RankDeficientInstance) {
  const int P = world();
  const Case c{"stack with a rank-deficient instance", 3, 0, 1, 10, 6, 2, {P + 2}, {1, 1, P}, {1, 1, P}, {}, {}};
  check<double>(c, P + 1);
  check<double>(c, 0);
}

TEST_F(Lsq, ArgumentChecks) {
  const int P = world();
  KOV_pgrid_t g2 = make_grid({1, P}), g3 = make_grid({1, 1, P});
  const int m = 12, n = 5;
  KOV_array_t a = make_array(g2, {m, n}, KOV_TYPE_REAL8, {});
  KOV_array_t wide = make_array(g2, {n, m}, KOV_TYPE_REAL8, {});
  KOV_array_t b = make_array(g2, {m, 2}, KOV_TYPE_REAL8, {});
  KOV_array_t b_short = make_array(g2, {n, 2}, KOV_TYPE_REAL8, {});
  KOV_array_t b_single = make_array(g2, {m, 2}, KOV_TYPE_REAL4, {});
  KOV_array_t b_cube = make_array(g3, {m, 2, 3}, KOV_TYPE_REAL8, {});
  KOV_array_t ia = make_array(g2, {m, n}, KOV_TYPE_INT4, {});
  KOV_array_t ib = make_array(g2, {m, 2}, KOV_TYPE_INT4, {});
  KOV_array_t a3 = make_array(g3, {m, n, 4}, KOV_TYPE_REAL8, {});
  KOV_array_t b3 = make_array(g3, {m, 2, 4}, KOV_TYPE_REAL8, {});
  KOV_array_t b3_other = make_array(g3, {m, 2, 3}, KOV_TYPE_REAL8, {});
  fill<double>(a, [](const long *g) { return element<double>(g[0], g[1], 0); });
  fill<double>(a3, [](const long *g) { return element<double>(g[0], g[1], g[2]); });
  fill<double>(b, [](const long *g) { return rhs<double>(g[0], g[1], 0); });
  fill<double>(b3, [](const long *g) { return rhs<double>(g[0], g[1], g[2]); });
  KOV_set_safety(0);
  struct Bad {
    const char *what;
    KOV_array_t x, y;
    int row, col, code;
  };
  const std::vector<Bad> table = {
      {"row axis beyond A", a, b, 2, 1, KOV_ERR_ARG_AXISNUM},
      {"negative column axis", a, b, 0, -1, KOV_ERR_ARG_AXISNUM},
      // B's rank is checked for the axes before the ranks are compared.
      {"row axis beyond B's rank", a3, b, 2, 0, KOV_ERR_ARG_AXISNUM},
      {"row equal to column", a, b, 1, 1, KOV_ERR_ARG_AXISNUM},
      {"B of another type", a, b_single, 0, 1, KOV_ERR_MATCH_DTYPE},
      {"B of another rank", a, b_cube, 0, 1, KOV_ERR_MATCH_RANK},
      {"integer operands", ia, ib, 0, 1, KOV_ERR_ARG_DTYPE},
      {"B with n rows when m > n", a, b_short, 0, 1, KOV_ERR_MATCH_EXTENTS},
      {"B with m rows when n > m", wide, b_short, 0, 1, KOV_ERR_MATCH_EXTENTS},
      {"an instance axis differing", a3, b3_other, 0, 1, KOV_ERR_MATCH_EXTENTS},
      {"the type before the extents", a3, b_single, 0, 1, KOV_ERR_MATCH_DTYPE},
  };
  for (const Bad &t : table) EXPECT_EQ(KOV_gen_lsq(t.x, t.y, t.row, t.col), t.code) << t.what;
  KOV_set_safety(2);
  // The refused calls changed nothing: a valid one still solves.
  EXPECT_EQ(KOV_gen_lsq(a, b, 0, 1), 0);
  EXPECT_EQ(KOV_gen_lsq(a3, b3, 0, 1), 0);
  for (auto x : {a, wide, b, b_short, b_single, b_cube, ia, ib, a3, b3, b3_other}) KOV_free(&x);
  KOV_free_process_grid(&g2);
  KOV_free_process_grid(&g3);
}

}  // namespace
