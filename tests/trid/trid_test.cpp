// Tridiagonal factor and solve against LAPACK ?gtsv on the gathered
// system: rank-1 diagonals spread over the processes (short last blocks),
// held by one process, and stacks of systems with the named axes at
// different positions in the diagonals and in B; failures and the checks.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <string>
#include <vector>

#include "cholesky_support.h"

extern "C" {
void sgtsv_(const int *, const int *, void *, void *, void *, void *, const int *, int *);
void dgtsv_(const int *, const int *, void *, void *, void *, void *, const int *, int *);
void cgtsv_(const int *, const int *, void *, void *, void *, void *, const int *, int *);
void zgtsv_(const int *, const int *, void *, void *, void *, void *, const int *, int *);
void sgttrf_(const int *, float *, float *, float *, float *, int *, int *);
void dgttrf_(const int *, double *, double *, double *, double *, int *, int *);
void sgtts2_(const int *, const int *, const int *, const float *, const float *, const float *, const float *,
             const int *, float *, const int *);
void dgtts2_(const int *, const int *, const int *, const double *, const double *, const double *,
             const double *, const int *, double *, const int *);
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

class Trid : public Session {};

template <class T>
void gtsv(int n, int nrhs, T *dl, T *d, T *du, T *b, int *info) {
  const int ldb = n;
  if constexpr (std::is_same_v<T, float>) sgtsv_(&n, &nrhs, dl, d, du, b, &ldb, info);
  if constexpr (std::is_same_v<T, double>) dgtsv_(&n, &nrhs, dl, d, du, b, &ldb, info);
  if constexpr (std::is_same_v<T, std::complex<float>>) cgtsv_(&n, &nrhs, dl, d, du, b, &ldb, info);
  if constexpr (std::is_same_v<T, std::complex<double>>) zgtsv_(&n, &nrhs, dl, d, du, b, &ldb, info);
}

// Diagonal entries of position i along the diagonal axis and instance q:
// weakly dominant only, so that the serial factor pivots.
template <class T>
T diag(int which, long i, long q) {
  const double x = static_cast<double>(i % 7) + 0.5 * static_cast<double>(q);
  if (which == 0) return value<T>(2.0 + 0.3 * x, 0.1 * x);
  if (which == 1) return value<T>(1.5 + 0.2 * static_cast<double>(i % 3), -0.2);
  return value<T>(-2.5 + 0.1 * static_cast<double>(i % 5), 0.3);
}

template <class T>
T rhs(long i, long k, long q) {
  return value<T>(1.0 + static_cast<double>((i * 3 + k + q) % 11), 0.5 * static_cast<double>(k));
}

template <class T>
double tol() {
  return std::is_same_v<real_t<T>, float> ? 1e-4 : 1e-12;
}

// The reference solution of instance q by ?gtsv, one column per rhs.
template <class T>
std::vector<T> reference(int n, int nrhs, long q) {
  std::vector<T> d(n), du(n), dl(n), b(static_cast<size_t>(n) * nrhs);
  for (long i = 0; i < n; ++i) {
    d[i] = diag<T>(0, i, q);
    du[i] = diag<T>(1, i, q);
    dl[i] = diag<T>(2, i, q);
    for (long k = 0; k < nrhs; ++k) b[i + k * n] = rhs<T>(i, k, q);
  }
  int info = -1;
  gtsv<T>(n, nrhs, dl.data() + 1, d.data(), du.data(), b.data(), &info);
  EXPECT_EQ(info, 0);
  return b;
}

int world() { return kovtest::world_size(); }

// Rank-1 diagonals of order n on a grid of all processes in blocks of
// ceil(n / P), or held whole by the last process (local); B (n, nrhs), or
// (nrhs, n) with its rows on axis 1 (flipped).
// The diagonals' grid lists its processes in procs (empty: all in order).
template <class T>
void rank1(int n, int nrhs, bool local, bool flipped = false, std::vector<int> procs = {}) {
  SCOPED_TRACE("n " + std::to_string(n) + (local ? " local" : " spread") + " size " + std::to_string(sizeof(T)) +
               " on " + std::to_string(procs.size()) + " listed processes");
  const int P = procs.empty() ? world() : static_cast<int>(procs.size());
  KOV_pgrid_t grid = make_grid({P}, procs);
  KOV_pgrid_t two = make_grid({1, world()});
  const int nb = (n + P - 1) / P;
  std::vector<KOV_array_t> x(3);
  for (int w = 0; w < 3; ++w) {
    x[w] = local ? make_array(grid, {n}, type_code<T>(), {n}, {P - 1}) : make_array(grid, {n}, type_code<T>(), {nb});
    fill<T>(x[w], [w](const long *g) { return diag<T>(w, g[0], 0); });
  }
  KOV_array_t b = flipped ? make_array(two, {nrhs, n}, type_code<T>(), {1, std::max(1, n / 3)})
                          : make_array(two, {n, nrhs}, type_code<T>(), {std::max(1, n / 3), 1});
  const int brow = flipped ? 1 : 0;
  fill<T>(b, [flipped](const long *g) { return flipped ? rhs<T>(g[1], g[0], 0) : rhs<T>(g[0], g[1], 0); });
  int id = 0;
  const int want = n < 2 * P ? KOV_ERR_ARRTOOSMALL : 0;
  KOV_set_safety(0);
  ASSERT_EQ(KOV_gen_trid_factor(x[0], x[1], x[2], &id, 0), want);
  KOV_set_safety(2);
  if (want == 0) {
    EXPECT_GT(id, 0);
    ASSERT_EQ(KOV_gen_trid_solve(x[0], x[1], x[2], id, b, 0, brow, 1 - brow), 0);
    const std::vector<T> got = gather<T>(b), ref = reference<T>(n, nrhs, 0);
    double worst = 0;
    for (long k = 0; k < nrhs; ++k)
      for (long i = 0; i < n; ++i) {
        const T g = flipped ? got[k + nrhs * i] : got[i + n * k];
        worst = std::max(worst, static_cast<double>(std::abs(g - ref[i + n * k])));
      }
    EXPECT_LT(worst, tol<T>());
    EXPECT_EQ(KOV_gen_trid_free_factors(&id), 0);
    EXPECT_EQ(id, 0);
  } else {
    EXPECT_EQ(id, -1);
  }
  for (auto &a : x) KOV_free(&a);
  KOV_free(&b);
  KOV_free_process_grid(&grid);
  KOV_free_process_grid(&two);
}

TEST_F(Trid, Rank1SpreadShortLastBlock) {
  rank1<double>(10, 1, false);
  rank1<double>(10, 3, false);
}
TEST_F(Trid, Rank1SpreadLargeWithinTolerance) {
  rank1<double>(1000, 2, false);
  rank1<float>(1000, 1, false);
  rank1<std::complex<float>>(101, 2, false);
  rank1<std::complex<double>>(1000, 2, false);
}
TEST_F(Trid, Rank1HeldByOneProcess) {
  rank1<double>(1000, 2, true);
  rank1<double>(1000, 2, true, true);
  rank1<double>(1000, 3, false, true);
}

TEST_F(Trid, Rank1OfSevenOnFourIsTooSmall) {
  if (world() != 4) GTEST_SKIP();
  rank1<double>(7, 1, false);
  rank1<double>(8, 1, false);
}

// Rank-1 diagonals whose last process would get no rows in blocks of
// ceil(n / P) (n = 2P + 1 for P = 4, 5, 6), on grids whose processes stand
// in reversed order, and on a grid without process 0.
TEST_F(Trid, Rank1OnGridsOfEveryProcessOrder) {
  const int P = world();
  std::vector<int> reversed(P), without_first;
  for (int k = 0; k < P; ++k) reversed[k] = P - 1 - k;
  for (int k = 1; k < P; ++k) without_first.push_back(k);
  struct Case {
    int n;
    std::vector<int> procs;
  };
  std::vector<Case> cases = {{2 * P + 1, {}}, {2 * P + 1, reversed}, {37, reversed}, {4 * P + 3, {}}};
  if (P > 1) {
    cases.push_back({2 * P + 1, without_first});
    cases.push_back({40, without_first});
  }
  for (const Case &c : cases)
    for (int round = 0; round < 2; ++round) {
      rank1<double>(c.n, 1, false, false, c.procs);
      rank1<std::complex<float>>(c.n, 2, false, true, c.procs);
    }
}

// A singular system spread over the processes answers 106 on every
// process and leaves the grid layer clean: a regular factor and solve
// right after it, on the same grid and on new ones, match LAPACK.
TEST_F(Trid, SingularSpreadThenRegular) {
  const int P = world(), n = 4 * P + 2;
  for (const long zero_row : {0L, static_cast<long>(n / 2), static_cast<long>(n - 1), 1L}) {
    SCOPED_TRACE("zero row " + std::to_string(zero_row));
    KOV_pgrid_t grid = make_grid({P});
    std::vector<KOV_array_t> x(3);
    for (int w = 0; w < 3; ++w) {
      x[w] = make_array(grid, {n}, KOV_TYPE_REAL8, {(n + P - 1) / P});
      // Row and column zero_row of the matrix are zero: D, DL and DU of
      // that row, DU of the row above and DL of the row below.
      fill<double>(x[w], [w, zero_row](const long *g) {
        const long shift = w == 1 ? 1 : w == 2 ? -1 : 0;
        return g[0] == zero_row || g[0] + shift == zero_row ? 0.0 : diag<double>(w, g[0], 0);
      });
    }
    int id = 0;
    KOV_set_safety(0);
    EXPECT_EQ(KOV_gen_trid_factor(x[0], x[1], x[2], &id, 0), KOV_ERR_FACTOR_FAIL);
    KOV_set_safety(2);
    EXPECT_EQ(id, -1);
    for (int w = 0; w < 3; ++w) fill<double>(x[w], [w](const long *g) { return diag<double>(w, g[0], 0); });
    ASSERT_EQ(KOV_gen_trid_factor(x[0], x[1], x[2], &id, 0), 0);
    EXPECT_EQ(KOV_gen_trid_free_factors(&id), 0);
    for (auto &a : x) KOV_free(&a);
    KOV_free_process_grid(&grid);
    rank1<double>(n, 1, false);
    rank1<double>(n + 3, 2, false, true);
  }
}

// Stacks of m systems: the diagonals (n, m) along axis 0, or (m, n) along
// axis 1; B (n, nrhs, m) or (m, nrhs, n) with rows on axis 2.
template <class T>
void stack(int n, int m, int nrhs, bool swapped) {
  SCOPED_TRACE("stack n " + std::to_string(n) + (swapped ? " swapped" : "") + " size " + std::to_string(sizeof(T)));
  const int P = world();
  KOV_pgrid_t g2 = make_grid(P == 4 ? std::vector<int>{2, 2} : std::vector<int>{1, P});
  KOV_pgrid_t g3 = make_grid({1, 1, P});
  const int axis = swapped ? 1 : 0;
  std::vector<int> ext = swapped ? std::vector<int>{m, n} : std::vector<int>{n, m};
  std::vector<KOV_array_t> x(3);
  for (int w = 0; w < 3; ++w) {
    x[w] = make_array(g2, ext, type_code<T>(), {3, 2});
    fill<T>(x[w], [w, swapped](const long *g) { return swapped ? diag<T>(w, g[1], g[0]) : diag<T>(w, g[0], g[1]); });
  }
  std::vector<int> bext = swapped ? std::vector<int>{m, nrhs, n} : std::vector<int>{n, nrhs, m};
  KOV_array_t b = make_array(g3, bext, type_code<T>(), {2, 1, 3});
  fill<T>(b, [swapped](const long *g) { return swapped ? rhs<T>(g[2], g[1], g[0]) : rhs<T>(g[0], g[1], g[2]); });
  int id = 0;
  ASSERT_EQ(KOV_gen_trid_factor(x[0], x[1], x[2], &id, axis), 0);
  ASSERT_EQ(KOV_gen_trid_solve(x[0], x[1], x[2], id, b, axis, swapped ? 2 : 0, 1), 0);
  const std::vector<T> got = gather<T>(b);
  double worst = 0;
  for (long q = 0; q < m; ++q) {
    const std::vector<T> ref = reference<T>(n, nrhs, q);
    for (long k = 0; k < nrhs; ++k)
      for (long i = 0; i < n; ++i) {
        const long e = swapped ? q + m * (k + nrhs * i) : i + n * (k + nrhs * q);
        worst = std::max(worst, static_cast<double>(std::abs(got[e] - ref[i + k * n])));
      }
  }
  EXPECT_LT(worst, tol<T>());
  // A second solve with the same setup gives the same answer.
  fill<T>(b, [swapped](const long *g) { return swapped ? rhs<T>(g[2], g[1], g[0]) : rhs<T>(g[0], g[1], g[2]); });
  ASSERT_EQ(KOV_gen_trid_solve(x[0], x[1], x[2], id, b, axis, swapped ? 2 : 0, 1), 0);
  EXPECT_EQ(gather<T>(b), got);
  EXPECT_EQ(KOV_gen_trid_free_factors(&id), 0);
  EXPECT_EQ(KOV_gen_trid_free_factors(&id), KOV_ERR_ARG_SETUP);
  for (auto &a : x) KOV_free(&a);
  KOV_free(&b);
  KOV_free_process_grid(&g2);
  KOV_free_process_grid(&g3);
}

TEST_F(Trid, StacksOfEveryType) {
  stack<float>(9, 5, 2, false);
  stack<double>(9, 5, 2, false);
  stack<std::complex<float>>(7, 4, 1, false);
  stack<std::complex<double>>(7, 4, 3, false);
}
TEST_F(Trid, StacksWithAxesAtOtherPositions) {
  stack<double>(9, 5, 2, true);
  stack<std::complex<double>>(6, 7, 2, true);
}

// Real stacks: the factors sent back into D, DU, DL and the solutions are
// the very bits LAPACK ?gttrf and ?gtts2 give on each instance alone, with
// instance counts per process that leave remainders of any grouping.
template <class T>
void stack_bits(int n, int m, int nrhs) {
  SCOPED_TRACE("bits n " + std::to_string(n) + " m " + std::to_string(m) + " size " + std::to_string(sizeof(T)));
  const int P = world();
  KOV_pgrid_t g2 = make_grid({1, P});
  KOV_pgrid_t g3 = make_grid({1, 1, P});
  std::vector<KOV_array_t> x(3);
  for (int w = 0; w < 3; ++w) {
    x[w] = make_array(g2, {n, m}, type_code<T>(), {n, 3});
    fill<T>(x[w], [w](const long *g) { return diag<T>(w, g[0], g[1]); });
  }
  KOV_array_t b = make_array(g3, {n, nrhs, m}, type_code<T>(), {n, nrhs, 2});
  fill<T>(b, [](const long *g) { return rhs<T>(g[0], g[1], g[2]); });
  int id = 0;
  ASSERT_EQ(KOV_gen_trid_factor(x[0], x[1], x[2], &id, 0), 0);
  ASSERT_EQ(KOV_gen_trid_solve(x[0], x[1], x[2], id, b, 0, 0, 1), 0);
  std::vector<T> got[3] = {gather<T>(x[0]), gather<T>(x[1]), gather<T>(x[2])};
  const std::vector<T> got_b = gather<T>(b);
  int pivots = 0;
  for (long q = 0; q < m; ++q) {
    std::vector<T> d(n), du(n), dl(n), du2(std::max(n - 2, 1)), rb(static_cast<size_t>(n) * nrhs);
    for (long i = 0; i < n; ++i) {
      d[i] = diag<T>(0, i, q);
      du[i] = diag<T>(1, i, q);
      dl[i] = diag<T>(2, i, q);
      for (long k = 0; k < nrhs; ++k) rb[i + k * n] = rhs<T>(i, k, q);
    }
    std::vector<int> ipiv(n);
    int info = -1;
    const int no_transpose = 0;
    if constexpr (std::is_same_v<T, float>) {
      sgttrf_(&n, dl.data() + 1, d.data(), du.data(), du2.data(), ipiv.data(), &info);
      sgtts2_(&no_transpose, &n, &nrhs, dl.data() + 1, d.data(), du.data(), du2.data(), ipiv.data(), rb.data(), &n);
    } else {
      dgttrf_(&n, dl.data() + 1, d.data(), du.data(), du2.data(), ipiv.data(), &info);
      dgtts2_(&no_transpose, &n, &nrhs, dl.data() + 1, d.data(), du.data(), du2.data(), ipiv.data(), rb.data(), &n);
    }
    ASSERT_EQ(info, 0);
    for (int i = 0; i < n; ++i) pivots += ipiv[i] != i + 1;
    const long o = q * n;
    EXPECT_EQ(std::memcmp(got[0].data() + o, d.data(), sizeof(T) * n), 0) << "D of instance " << q;
    EXPECT_EQ(std::memcmp(got[1].data() + o, du.data(), sizeof(T) * (n - 1)), 0) << "DU of instance " << q;
    EXPECT_EQ(std::memcmp(got[2].data() + o + 1, dl.data() + 1, sizeof(T) * (n - 1)), 0) << "DL of instance " << q;
    EXPECT_EQ(std::memcmp(got_b.data() + o * nrhs, rb.data(), sizeof(T) * n * nrhs), 0) << "B of instance " << q;
  }
  EXPECT_GT(pivots, 0);
  EXPECT_EQ(KOV_gen_trid_free_factors(&id), 0);
  for (auto &a : x) KOV_free(&a);
  KOV_free(&b);
  KOV_free_process_grid(&g2);
  KOV_free_process_grid(&g3);
}

TEST_F(Trid, RealStacksGiveLapackBits) {
  stack_bits<double>(64, 29, 1);
  stack_bits<double>(5, 13, 3);
  stack_bits<float>(64, 29, 1);
  stack_bits<float>(17, 11, 2);
}

// One singular instance among several: 106 on every process, the factors
// sent back, -1 in the id, and a later solve with it 33.
TEST_F(Trid, FailedFactorLeavesMinusOne) {
  const int P = world();
  KOV_pgrid_t g = make_grid({1, P});
  KOV_pgrid_t g3 = make_grid({1, 1, P});
  const int n = 5, m = 4;
  std::vector<KOV_array_t> x(3);
  for (int w = 0; w < 3; ++w) {
    x[w] = make_array(g, {n, m}, KOV_TYPE_REAL8, {n, 1});
    fill<double>(x[w], [w](const long *c) { return c[1] == 2 ? 0.0 : diag<double>(w, c[0], c[1]); });
  }
  KOV_array_t b = make_array(g3, {n, 1, m}, KOV_TYPE_REAL8, {n, 1, 1});
  int id = 7;
  KOV_set_safety(0);
  EXPECT_EQ(KOV_gen_trid_factor(x[0], x[1], x[2], &id, 0), KOV_ERR_FACTOR_FAIL);
  EXPECT_EQ(id, -1);
  EXPECT_EQ(KOV_gen_trid_solve(x[0], x[1], x[2], id, b, 0, 0, 1), KOV_ERR_ARG_SETUP);
  int none = 0;
  EXPECT_EQ(KOV_gen_trid_free_factors(&none), KOV_ERR_ARG_SETUP);
  KOV_set_safety(2);
  for (auto &a : x) KOV_free(&a);
  KOV_free(&b);
  KOV_free_process_grid(&g);
  KOV_free_process_grid(&g3);
}

TEST_F(Trid, ArgumentChecks) {
  const int P = world();
  KOV_pgrid_t g = make_grid({1, P});
  KOV_pgrid_t g3 = make_grid({1, 1, P});
  auto arr = [&](std::vector<int> e, int type) {
    return e.size() == 3 ? make_array(g3, e, type, {}) : make_array(g, e, type, {});
  };
  KOV_array_t d = arr({6, 4}, KOV_TYPE_REAL8), du = arr({6, 4}, KOV_TYPE_REAL8), dl = arr({6, 4}, KOV_TYPE_REAL8);
  KOV_array_t odd = arr({6, 3}, KOV_TYPE_REAL8), single = arr({6, 4}, KOV_TYPE_REAL4);
  KOV_array_t ints[3] = {arr({6, 4}, KOV_TYPE_INT4), arr({6, 4}, KOV_TYPE_INT4), arr({6, 4}, KOV_TYPE_INT4)};
  KOV_array_t b_flat = arr({6, 4}, KOV_TYPE_REAL8), b_bad = arr({6, 2, 5}, KOV_TYPE_REAL8);
  for (auto a : {d, du, dl})
    fill<double>(a, [](const long *c) { return diag<double>(0, c[0], c[1]); });
  KOV_set_safety(0);
  int id = 0;
  EXPECT_EQ(KOV_gen_trid_factor(ints[0], ints[1], ints[2], &id, 0), KOV_ERR_ARG_DTYPE);
  EXPECT_EQ(id, -1);
  EXPECT_EQ(KOV_gen_trid_factor(d, du, odd, &id, 0), KOV_ERR_MATCH_EXTENTS);
  EXPECT_EQ(KOV_gen_trid_factor(d, single, dl, &id, 0), KOV_ERR_MATCH_DTYPE);
  EXPECT_EQ(KOV_gen_trid_factor(d, du, dl, &id, 2), KOV_ERR_ARG_AXISNUM);
  ASSERT_EQ(KOV_gen_trid_factor(d, du, dl, &id, 0), 0);
  EXPECT_EQ(KOV_gen_trid_solve(d, du, dl, id, b_flat, 0, 0, 1), KOV_ERR_MATCH_RANK);
  EXPECT_EQ(KOV_gen_trid_solve(d, du, dl, id, b_bad, 0, 0, 1), KOV_ERR_MATCH_EXTENTS);
  EXPECT_EQ(KOV_gen_trid_solve(d, du, dl, id, b_bad, 0, 1, 1), KOV_ERR_ARG_AXISNUM);
  EXPECT_EQ(KOV_gen_trid_solve(d, du, dl, id + 100, b_bad, 0, 0, 1), KOV_ERR_MATCH_EXTENTS);
  EXPECT_EQ(KOV_gen_trid_free_factors(&id), 0);
  KOV_set_safety(2);
  for (auto a : {d, du, dl, odd, single, ints[0], ints[1], ints[2], b_flat, b_bad}) KOV_free(&a);
  KOV_free_process_grid(&g);
  KOV_free_process_grid(&g3);
}

}  // namespace
