// Banded factor and solve against LAPACK ?gbsv on the gathered matrix: a
// rank-2 matrix spread over the processes (ScaLAPACK) or held by one
// process, stacks with the matrix axes at different positions in A and B,
// failures and the argument checks.
#include <algorithm>
#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "cholesky_support.h"

extern "C" {
// The matrix arguments are void pointers, so one parameter list serves all four element types.
// Fortran takes each argument by address, the integers included.
void sgbsv_(const int *, const int *, const int *, const int *, void *, const int *, int *, void *, const int *,
            int *);
void dgbsv_(const int *, const int *, const int *, const int *, void *, const int *, int *, void *, const int *,
            int *);
void cgbsv_(const int *, const int *, const int *, const int *, void *, const int *, int *, void *, const int *,
            int *);
void zgbsv_(const int *, const int *, const int *, const int *, void *, const int *, int *, void *, const int *,
            int *);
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

class Band : public Session {};

// Picks the LAPACK routine at compile time from T and solves in place: b enters as the right-hand
// sides and leaves as the solution. The pivots are dropped on return because no caller reuses the
// factors. For a T outside the four types nothing is called and *info keeps its old value.
template <class T>
void gbsv(int n, int kl, int ku, int nrhs, T *ab, int ldab, T *b, int *info) {
  std::vector<int> ipiv(n);
  if constexpr (std::is_same_v<T, float>) sgbsv_(&n, &kl, &ku, &nrhs, ab, &ldab, ipiv.data(), b, &n, info);
  if constexpr (std::is_same_v<T, double>) dgbsv_(&n, &kl, &ku, &nrhs, ab, &ldab, ipiv.data(), b, &n, info);
  if constexpr (std::is_same_v<T, std::complex<float>>)
    cgbsv_(&n, &kl, &ku, &nrhs, ab, &ldab, ipiv.data(), b, &n, info);
  if constexpr (std::is_same_v<T, std::complex<double>>)
    zgbsv_(&n, &kl, &ku, &nrhs, ab, &ldab, ipiv.data(), b, &n, info);
}

// Matrix element (i, j) of instance q, |i - j| within the band: a
// dominant diagonal, off-diagonals of either sign.
template <class T>
T element(long i, long j, long q) {
  if (i == j) return value<T>(8.0 + 0.3 * static_cast<double>((i + q) % 5), 0.2);
  // x runs from -3 to 3. Seven neighbouring columns give seven different remainders, so with kl =
  // ku = 3 the |x| of a row sum to at most 12 and the real off-diagonal parts to at most 6, below
  // the diagonal's 8. Wider bands would need this bound checked again.
  const double x = static_cast<double>((i + 2 * j + q) % 7) - 3.0;
  return value<T>(0.5 * x, 0.1 * x);
}

template <class T>
T rhs(long i, long k, long q) {
  // The value depends on row, right-hand side and instance, so an entry that lands in the wrong
  // place usually shows up as a wrong solution.
  return value<T>(1.0 + static_cast<double>((i * 3 + k + q) % 11), 0.5 * static_cast<double>(k));
}

template <class T>
double tol() {
  // The bound applies to the absolute difference of single entries, not to a relative error.
  return std::is_same_v<real_t<T>, float> ? 1e-4 : 1e-12;
}

// Band storage row r, column j of instance q.
template <class T>
T stored(int kl, int ku, int n, long r, long j, long q) {
  // The diagonal stands in row kl + 2 * ku. With kl = 2, ku = 1 and column 5, row 3 gives i = 4
  // (the superdiagonal), row 4 gives i = 5 and row 6 gives i = 7, the lowest subdiagonal.
  const long i = r - kl - 2 * ku + j;
  // The first kl + ku rows hold no matrix elements and are filled with zeros, as are the corner
  // positions whose matrix row falls outside 0 to n - 1.
  if (r < kl + ku || i < 0 || i >= n) return T(0);
  return element<T>(i, j, q);
}

// Solves instance q alone and without communication, so each process that calls it gets the whole
// n by nrhs solution, stored by columns.
template <class T>
std::vector<T> reference(int n, int kl, int ku, int nrhs, long q) {
  const int ldab = 2 * kl + ku + 1;
  std::vector<T> ab(static_cast<size_t>(ldab) * n), b(static_cast<size_t>(n) * nrhs);
  // LAPACK wants only kl spare rows on top, while stored() describes an array with ku more.
  // Shifting by ku lines them up: for kl = 3, ku = 2, LAPACK's diagonal row 5 reads row 7 of 11.
  for (long j = 0; j < n; ++j)
    for (long r = 0; r < ldab; ++r) ab[r + j * ldab] = stored<T>(kl, ku, n, r + ku, j, q);
  for (long k = 0; k < nrhs; ++k)
    for (long i = 0; i < n; ++i) b[i + k * n] = rhs<T>(i, k, q);
  int info = -1;
  gbsv<T>(n, kl, ku, nrhs, ab.data(), ldab, b.data(), &info);
  EXPECT_EQ(info, 0);
  return b;
}

int world() { return kovtest::world_size(); }

// Where the axes stand: the matrix axes of A and of B, the instance
// extents in order; the grids and blocks of the two operands.
struct Layout {
  // The matrix axes are positions among the rank axes; instances lists the extents of the
  // remaining axes in ascending position and is empty for a plain matrix. Only A has start
  // positions here.
  int rank;
  int a_row, a_col, b_row, b_col;
  std::vector<int> instances;
  std::vector<int> a_grid, b_grid;
  std::vector<int> a_blocks, b_blocks, a_starts;
};

// Builds the global extents of an operand. For matrix axes 1 and 3, instances {3, 4} and extents
// 11 and 30 that is {3, 11, 4, 30}.
std::vector<int> place(const Layout &l, int row, int col, int row_extent, int col_extent) {
  return densetest::place_axes(l.rank, row, col, l.instances, row_extent, col_extent);
}

// Matrix coordinates and the instance number of a global index.
void split(const Layout &l, int row, int col, const long *g, long *r, long *c, long *q) {
  densetest::split_index(l.rank, row, col, l.instances, g, r, c, q);
}

// Runs one full cycle of factor, two solves and release, comparing each solution with reference().
// Since gather() and the library calls involve the processes of the grids, every process has to
// call it with the same arguments.
template <class T>
void check(const Layout &l, int n, int kl, int ku, int nrhs) {
  SCOPED_TRACE("rank " + std::to_string(l.rank) + " n " + std::to_string(n) + " kl " + std::to_string(kl) +
               " ku " + std::to_string(ku) + " size " + std::to_string(sizeof(T)));
  const int ldab = 2 * (kl + ku) + 1;
  long count = 1;
  // With no instance axes the product stays 1, so a plain matrix is handled as a stack of one.
  for (int e : l.instances) count *= e;
  KOV_pgrid_t ga = make_grid(l.a_grid), gb = make_grid(l.b_grid);
  KOV_array_t a = make_array(ga, place(l, l.a_row, l.a_col, ldab, n), type_code<T>(), l.a_blocks, l.a_starts);
  KOV_array_t b = make_array(gb, place(l, l.b_row, l.b_col, n, nrhs), type_code<T>(), l.b_blocks);
  auto a_of = [&](const long *g) {
    long r = 0, c = 0, q = 0;
    split(l, l.a_row, l.a_col, g, &r, &c, &q);
    return stored<T>(kl, ku, n, r, c, q);
  };
  auto b_of = [&](const long *g) {
    long r = 0, c = 0, q = 0;
    split(l, l.b_row, l.b_col, g, &r, &c, &q);
    return rhs<T>(r, c, q);
  };
  fill<T>(a, a_of);
  fill<T>(b, b_of);
  int id = 0;
  ASSERT_EQ(KOV_gen_band_factor(a, kl, ku, &id, l.a_row, l.a_col), 0);
  EXPECT_GT(id, 0);
  // The second round shows that a solve leaves the stored factors usable. B has to be refilled
  // first because the solve overwrites it with the solution.
  for (int round = 0; round < 2; ++round) {
    fill<T>(b, b_of);
    ASSERT_EQ(KOV_gen_band_solve(a, kl, ku, id, l.a_row, l.a_col, b, l.b_row, l.b_col), 0);
    const std::vector<T> got = gather<T>(b);
    std::vector<std::vector<T>> ref(count);
    for (long q = 0; q < count; ++q) ref[q] = reference<T>(n, kl, ku, nrhs, q);
    const std::vector<int> be = place(l, l.b_row, l.b_col, n, nrhs);
    double worst = 0;
    std::vector<long> g(l.rank, 0);
    for (size_t e = 0; e < got.size(); ++e) {
      // Turns the position in the gathered array back into a global index, first axis fastest:
      // with extents {3, 4}, position 7 becomes (1, 2).
      long rest = static_cast<long>(e);
      for (int k = 0; k < l.rank; ++k) {
        g[k] = rest % be[k];
        rest /= be[k];
      }
      long r = 0, c = 0, q = 0;
      split(l, l.b_row, l.b_col, g.data(), &r, &c, &q);
      worst = std::max(worst, static_cast<double>(std::abs(got[e] - ref[q][r + c * n])));
    }
    EXPECT_LT(worst, tol<T>());
  }
  // Releasing the factors sets the id back to 0, and 0 names no factors, so a second release must
  // be refused.
  EXPECT_EQ(KOV_gen_band_free_factors(&id), 0);
  EXPECT_EQ(id, 0);
  EXPECT_EQ(KOV_gen_band_free_factors(&id), KOV_ERR_ARG_SETUP);
  KOV_free(&a);
  KOV_free(&b);
  KOV_free_process_grid(&ga);
  KOV_free_process_grid(&gb);
}

std::vector<int> two_axes() {
  const int P = world();
  return P == 4 ? std::vector<int>{2, 2} : std::vector<int>{1, P};
}

TEST_F(Band, DistributedAgainstGbsv) {
  const int P = world(), n = 1000;
  // ScaLAPACK takes one right-hand side when P does not divide n.
  const int nrhs = n % P == 0 ? 2 : 1;
  // A has 2 * (3 + 2) + 1 = 11 band rows, so a block of 11 keeps every band column whole on one
  // process; only the matrix columns are dealt out, 37 at a time.
  const Layout spread{2, 0, 1, 0, 1, {}, {1, P}, two_axes(), {11, 37}, {64, 1}, {}};
  check<double>(spread, n, 3, 2, nrhs);
  // Both operands are transposed in storage. B's grid divides the axis of extent 1, so all of B
  // lies on one process and has to be redistributed for the solve.
  const Layout swapped{2, 1, 0, 1, 0, {}, two_axes(), {P, 1}, {9, 11}, {1, 5}, {}};
  check<double>(swapped, n, 3, 2, 1);
  const Layout flat{2, 0, 1, 0, 1, {}, {1, P}, {P, 1}, {7, (n + P - 1) / P}, {}, {}};
  check<float>(flat, n, 2, 1, 1);
  check<std::complex<float>>(flat, n, 1, 2, 1);
  check<std::complex<double>>(flat, n, 3, 3, 1);
}

TEST_F(Band, HeldByOneProcessAgainstGbsv) {
  const int P = world(), n = 1000;
  // A column block of n puts all of A on the last grid position, P - 1. Three right-hand sides are
  // then accepted even when P does not divide n.
  const Layout one{2, 0, 1, 0, 1, {}, {1, P}, {1, P}, {11, n}, {}, {0, P - 1}};
  check<double>(one, n, 3, 2, 3);
}

TEST_F(Band, StacksOfEveryType) {
  const int P = world();
  // A is divided along the instances and B along its rows, so the processes that hold a matrix do
  // not already hold its complete right-hand sides.
  const Layout stack{3, 0, 1, 0, 1, {5}, {1, 1, P}, {P, 1, 1}, {}, {}, {}};
  check<float>(stack, 40, 2, 3, 2);
  check<double>(stack, 40, 3, 2, 2);
  check<std::complex<float>>(stack, 20, 1, 1, 1);
  check<std::complex<double>>(stack, 20, 2, 1, 3);
  // The diagonal case: kl = ku = 0 and one band row.
  check<double>(stack, 9, 0, 0, 1);
}

// Matrix axes (1, 3) in A and (2, 3) in B: the instance axes stand at
// positions (0, 2) and (0, 1) and must pair in order.
TEST_F(Band, Rank4WithAxesAtOtherPositions) {
  const int P = world();
  // A is divided along its second instance axis and B along the first, so matching instances
  // generally start on different processes.
  const Layout four{4, 1, 3, 2, 3, {3, 4}, {1, 1, P, 1}, {P, 1, 1, 1}, {}, {}, {}};
  check<double>(four, 30, 3, 2, 2);
  check<std::complex<double>>(four, 17, 1, 2, 1);
}

TEST_F(Band, OrderTenOnFourProcesses) {
  if (world() != 4) GTEST_SKIP();
  KOV_pgrid_t g = make_grid({1, 4});
  // Ten columns in blocks of 3 fall as 3, 3, 3 and 1. For kl = 2, ku = 1 the block is below kl +
  // ku + 1 = 4 and the factor call is refused; for kl = ku = 1 it equals the 3 needed.
  KOV_array_t a7 = make_array(g, {7, 10}, KOV_TYPE_REAL8, {7, 3});
  KOV_array_t a5 = make_array(g, {5, 10}, KOV_TYPE_REAL8, {5, 3});
  // Safety level 2 prints error reports, so calls that are meant to fail run at level 0 and the
  // level is raised again afterwards.
  KOV_set_safety(0);
  int id = 0;
  EXPECT_EQ(KOV_gen_band_factor(a7, 2, 1, &id, 0, 1), KOV_ERR_ARRTOOSMALL);
  EXPECT_EQ(id, 0);
  KOV_set_safety(2);
  fill<double>(a5, [](const long *c) { return stored<double>(1, 1, 10, c[0], c[1], 0); });
  EXPECT_EQ(KOV_gen_band_factor(a5, 1, 1, &id, 0, 1), 0);
  // P does not divide 10: one right-hand side only.
  KOV_pgrid_t g1 = make_grid({4, 1});
  KOV_array_t b2 = make_array(g1, {10, 2}, KOV_TYPE_REAL8, {});
  KOV_set_safety(0);
  EXPECT_EQ(KOV_gen_band_solve(a5, 1, 1, id, 0, 1, b2, 0, 1), KOV_ERR_ARG_EXTENTS);
  KOV_set_safety(2);
  EXPECT_EQ(KOV_gen_band_free_factors(&id), 0);
  KOV_free(&a7);
  KOV_free(&a5);
  KOV_free(&b2);
  KOV_free_process_grid(&g);
  KOV_free_process_grid(&g1);
}

// One singular instance among several: 106, nothing registered.
TEST_F(Band, SingularInstance) {
  const int P = world();
  KOV_pgrid_t g = make_grid({1, 1, P});
  const int n = 8, m = 4;
  KOV_array_t a = make_array(g, {5, n, m}, KOV_TYPE_REAL8, {});
  // Instance 1 is entirely zero and the other three are regular. The failure of this one must
  // decide the result for the whole stack, including on processes that hold only regular
  // instances.
  fill<double>(a, [](const long *c) { return c[2] == 1 ? 0.0 : stored<double>(1, 1, n, c[0], c[1], c[2]); });
  int id = 0;
  KOV_set_safety(0);
  EXPECT_EQ(KOV_gen_band_factor(a, 1, 1, &id, 0, 1), KOV_ERR_FACTOR_FAIL);
  EXPECT_EQ(id, 0);
  EXPECT_EQ(KOV_gen_band_free_factors(&id), KOV_ERR_ARG_SETUP);
  KOV_set_safety(2);
  KOV_free(&a);
  KOV_free_process_grid(&g);
}

// A singular matrix spread over the processes answers 106 on every
// process and leaves the grid layer clean: a regular factor and solve
// right after it, on the same grid and on a new one, match LAPACK.
TEST_F(Band, SingularDistributedThenRegular) {
  const int P = world(), n = 60, kl = 2, ku = 1, ldab = 2 * (kl + ku) + 1;
  struct Case {
    long zero_column;  // the matrix column that is all zeros
  };
  // The first, middle and last columns put the breakdown on different processes: with four
  // processes and blocks of 15, columns 0, 30 and 59 belong to grid positions 0, 2 and 3.
  for (const Case c : {Case{0}, Case{n / 2}, Case{n - 1}}) {
    SCOPED_TRACE("zero column " + std::to_string(c.zero_column));
    KOV_pgrid_t g = make_grid({1, P});
    KOV_array_t a = make_array(g, {ldab, n}, KOV_TYPE_REAL8, {ldab, (n + P - 1) / P});
    fill<double>(a, [&](const long *x) {
      return x[1] == c.zero_column ? 0.0 : stored<double>(kl, ku, n, x[0], x[1], 0);
    });
    int id = 0;
    KOV_set_safety(0);
    EXPECT_EQ(KOV_gen_band_factor(a, kl, ku, &id, 0, 1), KOV_ERR_FACTOR_FAIL);
    KOV_set_safety(2);
    EXPECT_EQ(id, 0);
    // check() makes its own arrays and a grid of the same shape, while the failed matrix and its
    // grid are still alive.
    const Layout same{2, 0, 1, 0, 1, {}, {1, P}, {P, 1}, {ldab, (n + P - 1) / P}, {}, {}};
    check<double>(same, n, kl, ku, 1);
    KOV_free(&a);
    KOV_free_process_grid(&g);
    const Layout fresh{2, 0, 1, 0, 1, {}, {1, P}, {P, 1}, {7, 11}, {3, 5}, {}};
    check<double>(fresh, n, kl, ku, 1);
  }
}

// kl = ku = 0 on a matrix spread over the processes: a diagonal system.
TEST_F(Band, DiagonalDistributed) {
  const int P = world();
  // n = P with column blocks of 3 leaves some processes without columns: for P = 4 the blocks hold
  // 3 and 1, and two processes get nothing.
  for (const int n : {P, 2 * P + 1, 37}) {
    const Layout spread{2, 0, 1, 0, 1, {}, {1, P}, {P, 1}, {1, 3}, {}, {}};
    check<double>(spread, n, 0, 0, 1);
    check<std::complex<float>>(spread, n, 0, 0, 1);
    // Two right-hand sides are solved here for each n, including those P does not divide; a
    // diagonal system is not held to the limit of one.
    const Layout rows{2, 1, 0, 1, 0, {}, two_axes(), {1, P}, {2, 1}, {1, 2}, {}};
    check<float>(rows, n, 0, 0, 2);
  }
  // A zero on the diagonal is singular.
  KOV_pgrid_t g = make_grid({1, P});
  KOV_array_t a = make_array(g, {1, 9}, KOV_TYPE_REAL8, {1, 2});
  fill<double>(a, [](const long *x) { return x[1] == 4 ? 0.0 : 1.0 + x[1]; });
  int id = 0;
  KOV_set_safety(0);
  EXPECT_EQ(KOV_gen_band_factor(a, 0, 0, &id, 0, 1), KOV_ERR_FACTOR_FAIL);
  KOV_set_safety(2);
  EXPECT_EQ(id, 0);
  KOV_free(&a);
  KOV_free_process_grid(&g);
}

TEST_F(Band, ArgumentChecks) {
  const int P = world();
  KOV_pgrid_t g = make_grid({1, 1, 1, P});
  // Five band rows fit kl = ku = 1 exactly, as 2 * (1 + 1) + 1 = 5. The last two axes make 3 * 4 =
  // 12 instances.
  KOV_array_t a = make_array(g, {5, 12, 3, 4}, KOV_TYPE_REAL8, {});
  KOV_array_t wide = make_array(g, {6, 12, 3, 4}, KOV_TYPE_REAL8, {});
  KOV_array_t ints = make_array(g, {5, 12, 3, 4}, KOV_TYPE_INT4, {});
  KOV_array_t b_ok = make_array(g, {12, 2, 3, 4}, KOV_TYPE_REAL8, {});
  // It also has 12 instances, but with extents 4 and 3 in the other order, so comparing the counts
  // alone would not catch the mismatch.
  KOV_array_t b_swap = make_array(g, {12, 2, 4, 3}, KOV_TYPE_REAL8, {});
  KOV_array_t b_single = make_array(g, {12, 2, 3, 4}, KOV_TYPE_REAL4, {});
  fill<double>(a, [](const long *c) { return stored<double>(1, 1, 12, c[0], c[1], c[2] + 3 * c[3]); });
  KOV_set_safety(0);
  int id = 0;
  EXPECT_EQ(KOV_gen_band_factor(ints, 1, 1, &id, 0, 1), KOV_ERR_ARG_DTYPE);
  EXPECT_EQ(KOV_gen_band_factor(a, 1, 1, &id, 1, 1), KOV_ERR_ARG_AXISNUM);
  EXPECT_EQ(KOV_gen_band_factor(a, 1, 1, &id, 0, 4), KOV_ERR_ARG_AXISNUM);
  EXPECT_EQ(KOV_gen_band_factor(a, -1, 1, &id, 0, 1), KOV_ERR_INDX_INVALID);
  // ku = 13 exceeds the order 12. The array has the wrong number of rows for it too, so the
  // expected code also fixes which check answers first.
  EXPECT_EQ(KOV_gen_band_factor(a, 1, 13, &id, 0, 1), KOV_ERR_INDX_INVALID);
  EXPECT_EQ(KOV_gen_band_factor(wide, 1, 1, &id, 0, 1), KOV_ERR_ARG_EXTENTS);
  EXPECT_EQ(id, 0);
  KOV_set_safety(2);
  ASSERT_EQ(KOV_gen_band_factor(a, 1, 1, &id, 0, 1), 0);
  KOV_set_safety(0);
  EXPECT_EQ(KOV_gen_band_solve(a, 1, 1, id, 0, 1, b_swap, 0, 1), KOV_ERR_MATCH_EXTENTS);
  EXPECT_EQ(KOV_gen_band_solve(a, 1, 1, id, 0, 1, b_single, 0, 1), KOV_ERR_MATCH_DTYPE);
  EXPECT_EQ(KOV_gen_band_solve(a, 1, 1, id + 50, 0, 1, b_ok, 0, 1), KOV_ERR_ARG_SETUP);
  EXPECT_EQ(KOV_gen_band_solve(a, 1, 1, id, 0, 1, b_ok, 0, 0), KOV_ERR_ARG_AXISNUM);
  int zero = 0;
  EXPECT_EQ(KOV_gen_band_free_factors(&zero), KOV_ERR_ARG_SETUP);
  KOV_set_safety(2);
  // The refused solves must leave the registered factors intact, so a correct call with the same
  // id still succeeds.
  EXPECT_EQ(KOV_gen_band_solve(a, 1, 1, id, 0, 1, b_ok, 0, 1), 0);
  EXPECT_EQ(KOV_gen_band_free_factors(&id), 0);
  // x is a copy of each handle, so KOV_free cannot update the named variables; they must not be
  // used after this loop.
  for (auto x : {a, wide, ints, b_ok, b_swap, b_single}) KOV_free(&x);
  KOV_free_process_grid(&g);
}

}  // namespace
