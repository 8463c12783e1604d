// Condition numbers against LAPACK's estimator on the whole matrix (the
// estimates of one method agree closely; 10 % is allowed), the identity,
// diagonal and singular matrices, stacks with one result per instance, and
// the argument checks.
#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "../cholesky/cholesky_support.h"

extern "C" {
// Compares the library's reciprocal condition numbers with those of LAPACK, computed on each
// process from a whole copy of the same matrix. Entries are pure functions of the global index, so
// the distributed array and the whole copy agree without communication. The global call writes one
// scalar through a pointer; the stack call writes a distributed vector with one element per
// instance, which gather collects before the comparison. In both, norm 1 selects the one-norm and
// 0 the infinity-norm, and a value near 0 means close to singular.
double dlange_(const char *, const int *, const int *, const double *, const int *, double *, size_t);
void dgetrf_(const int *, const int *, double *, const int *, int *, int *);
void dgecon_(const char *, const int *, const double *, const int *, const double *, double *, double *, int *,
             int *, size_t);
double zlange_(const char *, const int *, const int *, const void *, const int *, double *, size_t);
void zgetrf_(const int *, const int *, void *, const int *, int *, int *);
void zgecon_(const char *, const int *, const void *, const int *, const double *, double *, void *, double *,
             int *, size_t);
}

namespace {

using densetest::fill;
using densetest::two_axis_shape;
using movers::make_array;
using movers::make_grid;
using movers::Session;

class ConditionNumber : public Session {};

// LAPACK's reciprocal condition estimate of a whole column-major matrix.
double lapack_rcond(std::vector<double> a, int n, int norm) {
  // The matrix arrives by value because the factorisation overwrites it, and callers use the same
  // whole matrix for both norms.
  const char *which = norm == 1 ? "1" : "I";
  std::vector<double> work(4 * n);
  std::vector<int> ipiv(n), iwork(n);
  // The norm has to be taken before dgetrf_ replaces the matrix by its factors; dgecon_ needs the
  // norm of the original. The work array of 4 n suits dgecon_ and is more than the n that dlange_
  // uses for the infinity-norm.
  const double anorm = dlange_(which, &n, &n, a.data(), &n, work.data(), 1);
  int info = 0;
  dgetrf_(&n, &n, a.data(), &n, ipiv.data(), &info);
  double rcond = 0;
  // Called whatever dgetrf_ reported: an exactly zero pivot gives a positive info but still leaves
  // complete factors, from which the estimate comes out as 0.
  dgecon_(which, &n, a.data(), &n, &anorm, &rcond, work.data(), iwork.data(), &info, 1);
  return rcond;
}

// Same steps as the real version, in the same order. The complex estimator takes 2 n complex and 2
// n real work elements in place of the integer array, and rwork also serves the norm.
double lapack_rcond(std::vector<std::complex<double>> a, int n, int norm) {
  const char *which = norm == 1 ? "1" : "I";
  std::vector<std::complex<double>> work(2 * n);
  std::vector<double> rwork(2 * n);
  std::vector<int> ipiv(n);
  const double anorm = zlange_(which, &n, &n, a.data(), &n, rwork.data(), 1);
  int info = 0;
  zgetrf_(&n, &n, a.data(), &n, ipiv.data(), &info);
  double rcond = 0;
  zgecon_(which, &n, a.data(), &n, &anorm, &rcond, work.data(), rwork.data(), &info, 1);
  return rcond;
}

// Deterministic entries in [-1, 1] from the global index.
double noise(long i, long j, long q = 0) {
  // A new generator for each element makes the value depend on the indices alone, not on the order
  // of calls or on which process asks. Element (1, 2) of instance 0 has the seed 7919 + 209458 +
  // 17 = 217394.
  std::mt19937 g(static_cast<unsigned>(i * 7919 + j * 104729 + q * 1299709 + 17));
  return std::uniform_real_distribution<double>(-1, 1)(g);
}

TEST_F(ConditionNumber, MatchesLapackOnIdentityDiagonalAndRandomMatrices) {
  KOV_pgrid_t grid = make_grid(two_axis_shape());
  struct Case {
    const char *what;
    int n, block;
    double (*value)(long, long);
  };
  // The values are plain function pointers, so these lambdas cannot capture anything. The first
  // letter of each label matters: below, 'i' selects the exact check for the identity and 'd' the
  // one for the diagonal matrix, so a new label must not start with either by chance.
  const Case cases[] = {
      {"identity", 17, 4, [](long i, long j) { return i == j ? 1.0 : 0.0; }},
      {"diag(1..10)", 10, 3, [](long i, long j) { return i == j ? static_cast<double>(i + 1) : 0.0; }},
      {"random 200", 200, 16, [](long i, long j) { return noise(i, j); }},
      {"random 61, blocks 7", 61, 7, [](long i, long j) { return noise(i, j) + (i == j ? 2.0 : 0.0); }},
  };
  for (const Case &c : cases) {
    KOV_array_t a = make_array(grid, {c.n, c.n}, KOV_TYPE_REAL8, {c.block, c.block});
    fill<double>(a, [&](const long *g) { return c.value(g[0], g[1]); });
    std::vector<double> whole(static_cast<size_t>(c.n) * c.n);
    for (long j = 0; j < c.n; ++j)
      for (long i = 0; i < c.n; ++i) whole[i + j * c.n] = c.value(i, j);
    for (int norm : {1, 0}) {
      SCOPED_TRACE(std::string(c.what) + (norm ? " one-norm" : " infinity-norm"));
      // A reciprocal condition number is never negative, so -1 left in place shows that no result
      // was written.
      double rcond = -1;
      ASSERT_EQ(KOV_gbl_condition_number(&rcond, a, norm), 0);
      const double want = lapack_rcond(whole, c.n, norm);
      // The bound is relative to the expected value, so a badly conditioned matrix with a tiny
      // rcond is held to the same 10 % as a good one.
      EXPECT_NEAR(rcond, want, 0.1 * want);
      if (c.what[0] == 'i') {
        EXPECT_DOUBLE_EQ(rcond, 1.0);
      }
      if (c.what[0] == 'd') {
        // The largest element is 10 and the largest of the inverse is 1, so rcond = 1 / (10 x 1) =
        // 0.1 in both norms.
        EXPECT_NEAR(rcond, 0.1, 1e-12);
      }
    }
    KOV_free(&a);
  }
  // Double complex against zgecon_.
  const int n = 80;
  KOV_array_t z = make_array(grid, {n, n}, KOV_TYPE_CMPX16, {8, 8});
  // The imaginary part swaps the indices and uses another instance number. Without the 3, it would
  // equal the real part on the diagonal.
  auto zval = [](long i, long j) { return std::complex<double>(noise(i, j), noise(j, i, 3)); };
  fill<std::complex<double>>(z, [&](const long *g) { return zval(g[0], g[1]); });
  std::vector<std::complex<double>> whole(static_cast<size_t>(n) * n);
  for (long j = 0; j < n; ++j)
    for (long i = 0; i < n; ++i) whole[i + j * n] = zval(i, j);
  for (int norm : {1, 0}) {
    double rcond = -1;
    ASSERT_EQ(KOV_gbl_condition_number(&rcond, z, norm), 0);
    const double want = lapack_rcond(whole, n, norm);
    EXPECT_NEAR(rcond, want, 0.1 * want) << "complex, norm " << norm;
  }
  // Single precision answers a float.
  KOV_array_t f = make_array(grid, {12, 12}, KOV_TYPE_REAL4, {4, 4});
  fill<float>(f, [](const long *g) { return g[0] == g[1] ? 2.0f : 0.0f; });
  // The result has the real type of the array's elements, so a REAL4 array needs a float behind
  // the pointer. For twice the identity the norms 2 and 0.5 multiply to 1.
  float rf = -1;
  ASSERT_EQ(KOV_gbl_condition_number(&rf, f, 1), 0);
  EXPECT_NEAR(rf, 1.0f, 1e-6f);
  // An exactly singular matrix is not an error.
  KOV_array_t s = make_array(grid, {9, 9}, KOV_TYPE_REAL8, {3, 3});
  // Column 4 is zero. Only the return code is checked here; the next test covers the value.
  fill<double>(s, [](const long *g) { return g[1] == 4 ? 0.0 : noise(g[0], g[1]); });
  double rs = -1;
  EXPECT_EQ(KOV_gbl_condition_number(&rs, s, 1), 0);
  for (KOV_array_t *x : {&z, &f, &s}) KOV_free(x);
  KOV_free_process_grid(&grid);
}

// Exactly singular matrices: 0 in either norm, as LAPACK answers, for one
// matrix and per instance, whatever the position of the zero pivot.
TEST_F(ConditionNumber, ExactlySingularGivesZero) {
  KOV_pgrid_t grid = make_grid(two_axis_shape());
  struct Case {
    const char *what;
    int n;
    double (*value)(long, long);
  };
  // In each case a zero pivot arises without rounding: a zero row or column stays zero through
  // elimination, and the triangular matrix has nothing to eliminate. The cases put it at the first
  // step, in the middle (index 6 of 13) and at the last step. Sums that merely cancel could leave
  // a tiny non-zero pivot and an rcond above 0.
  const Case cases[] = {
      {"zero column 4", 9, [](long i, long j) { return j == 4 ? 0.0 : noise(i, j); }},
      {"zero first column", 9, [](long i, long j) { return j == 0 ? 0.0 : noise(i, j); }},
      {"zero last row", 10, [](long i, long j) { return i == 9 ? 0.0 : noise(i, j) + (i == j ? 3.0 : 0.0); }},
      {"upper triangle with a zero diagonal", 13,
       [](long i, long j) { return j < i || (i == j && i == 6) ? 0.0 : 1.0 + noise(i, j); }},
      {"zero matrix", 7, [](long, long) { return 0.0; }},
  };
  for (const Case &c : cases) {
    std::vector<double> whole(static_cast<size_t>(c.n) * c.n);
    for (long j = 0; j < c.n; ++j)
      for (long i = 0; i < c.n; ++i) whole[i + j * c.n] = c.value(i, j);
    KOV_array_t a = make_array(grid, {c.n, c.n}, KOV_TYPE_REAL8, {3, 3});
    fill<double>(a, [&](const long *g) { return c.value(g[0], g[1]); });
    KOV_array_t z = make_array(grid, {c.n, c.n}, KOV_TYPE_CMPX8, {2, 4});
    // Each element is the real one times 1 + 0.5i, so the complex matrix is singular in the same
    // place. Its 2 x 4 blocks also run the non-square layout.
    fill<std::complex<float>>(z, [&](const long *g) {
      return std::complex<float>(static_cast<float>(c.value(g[0], g[1])), 0.5f * static_cast<float>(c.value(g[0], g[1])));
    });
    for (int norm : {1, 0}) {
      SCOPED_TRACE(std::string(c.what) + (norm ? " one-norm" : " infinity-norm"));
      // Confirms that the reference itself gives exactly 0, so the comparisons below can ask for
      // equality rather than a tolerance.
      EXPECT_EQ(lapack_rcond(whole, c.n, norm), 0.0);
      double rcond = -1;
      EXPECT_EQ(KOV_gbl_condition_number(&rcond, a, norm), 0);
      EXPECT_EQ(rcond, 0.0);
      float rz = -1;
      EXPECT_EQ(KOV_gbl_condition_number(&rz, z, norm), 0);
      EXPECT_EQ(rz, 0.0f);
    }
    KOV_free(&a);
    KOV_free(&z);
  }
  // A stack whose second instance is singular.
  const int n = 8, k = 3, p = kovtest::world_size();
  KOV_pgrid_t g3 = make_grid({1, 1, p});
  KOV_array_t s = make_array(g3, {n, n, k}, KOV_TYPE_REAL8, {n, n, 1});
  // Only instance 1 has a zero column. The 2 added to the diagonal keeps the other two away from
  // singular.
  fill<double>(s, [](const long *g) { return g[2] == 1 && g[1] == 3 ? 0.0 : noise(g[0], g[1], g[2]) + (g[0] == g[1] ? 2.0 : 0.0); });
  KOV_pgrid_t line = make_grid({p});
  KOV_array_t r = make_array(line, {k}, KOV_TYPE_REAL8, {1});
  EXPECT_EQ(KOV_condition_number(r, s, 0, 1, 1), 0);
  const std::vector<double> got = densetest::gather<double>(r);
  // The positive neighbours show that the zero belongs to instance 1 alone and does not end or
  // spoil the rest of the stack.
  EXPECT_GT(got[0], 0.0);
  EXPECT_EQ(got[1], 0.0);
  EXPECT_GT(got[2], 0.0);
  KOV_free(&s);
  KOV_free(&r);
  for (KOV_pgrid_t *g : {&grid, &g3, &line}) KOV_free_process_grid(g);
}

// A non-square matrix and a null result pointer are refused on every
// process at safety levels 0 and 2; the result is left alone.
TEST_F(ConditionNumber, GlobalRefusesNonSquareAndNullResult) {
  KOV_pgrid_t grid = make_grid(two_axis_shape());
  KOV_array_t wide = make_array(grid, {6, 9}, KOV_TYPE_REAL8, {2, 2});
  KOV_array_t tall = make_array(grid, {9, 6}, KOV_TYPE_CMPX16, {4, 1});
  KOV_array_t sq = make_array(grid, {6, 6}, KOV_TYPE_REAL8, {2, 2});
  for (KOV_array_t x : {wide, sq}) fill<double>(x, [](const long *g) { return noise(g[0], g[1]); });
  fill<std::complex<double>>(tall, [](const long *g) { return std::complex<double>(noise(g[0], g[1]), 1.0); });
  for (int level : {0, 2}) {
    SCOPED_TRACE("level " + std::to_string(level));
    KOV_set_safety(level);
    for (int norm : {0, 1}) {
      // Any write by a refused call would replace the -7, which is checked after both non-square
      // matrices.
      double x = -7;
      EXPECT_EQ(KOV_gbl_condition_number(&x, wide, norm), KOV_ERR_ARRNOTSQ);
      EXPECT_EQ(KOV_gbl_condition_number(&x, tall, norm), KOV_ERR_ARRNOTSQ);
      EXPECT_EQ(x, -7.0);
      EXPECT_EQ(KOV_gbl_condition_number(nullptr, sq, norm), KOV_ERR_ARG_NULL);
      // Both arguments are wrong here, and the null pointer is reported ahead of the shape.
      EXPECT_EQ(KOV_gbl_condition_number(nullptr, wide, norm), KOV_ERR_ARG_NULL);
    }
  }
  KOV_set_safety(2);
  for (KOV_array_t *h : {&wide, &tall, &sq}) KOV_free(h);
  KOV_free_process_grid(&grid);
}

TEST_F(ConditionNumber, OneResultPerInstance) {
  const int n = 24, k = 5, p = kovtest::world_size();
  // The instance number enters both the seed and the diagonal, so every instance has its own
  // matrix and a result stored at the wrong position differs from the expected one.
  auto value = [](long i, long j, long q) { return noise(i, j, q) + (i == j ? 0.5 * static_cast<double>(q) : 0.0); };
  const std::vector<int> two = two_axis_shape();
  for (bool spread : {true, false}) {
    SCOPED_TRACE(spread ? "instances spread" : "matrices spread");
    KOV_pgrid_t grid = make_grid(spread ? std::vector<int>{1, 1, p} : std::vector<int>{two[0], two[1], 1});
    // Spread instances keep each matrix whole on one process. Otherwise 5 x 5 blocks split every
    // matrix, with a remainder of 4 in order 24, and each process holds its blocks of all five
    // instances.
    KOV_array_t a = make_array(grid, {n, n, k}, KOV_TYPE_REAL8,
                               spread ? std::vector<int>{n, n, 1} : std::vector<int>{5, 5, k});
    fill<double>(a, [&](const long *g) { return value(g[0], g[1], g[2]); });
    KOV_pgrid_t line = make_grid({p});
    // Blocks of 2 place results 0 and 1 together, while the spread instances come in blocks of 1,
    // so a result need not live on the process that holds its matrix.
    KOV_array_t r = make_array(line, {k}, KOV_TYPE_REAL8, {2});
    ASSERT_EQ(KOV_condition_number(r, a, 0, 1, 1), 0);
    const std::vector<double> got = densetest::gather<double>(r);
    for (int q = 0; q < k; ++q) {
      std::vector<double> whole(static_cast<size_t>(n) * n);
      for (long j = 0; j < n; ++j)
        for (long i = 0; i < n; ++i) whole[i + j * n] = value(i, j, q);
      const double want = lapack_rcond(whole, n, 1);
      EXPECT_NEAR(got[q], want, 0.1 * want) << "instance " << q;
    }
    KOV_free(&a);
    KOV_free(&r);
    KOV_free_process_grid(&grid);
    KOV_free_process_grid(&line);
  }
}

TEST_F(ConditionNumber, ArgumentChecks) {
  const int p = kovtest::world_size();
  KOV_pgrid_t g3 = make_grid({1, 1, p});
  KOV_pgrid_t line = make_grid({p});
  KOV_pgrid_t g2 = make_grid({1, p});
  KOV_array_t a = make_array(g3, {4, 4, 3}, KOV_TYPE_REAL8, {4, 4, 1});
  KOV_array_t r = make_array(line, {3}, KOV_TYPE_REAL8, {1});
  KOV_array_t r4 = make_array(line, {4}, KOV_TYPE_REAL8, {1});
  KOV_array_t rf = make_array(line, {3}, KOV_TYPE_REAL4, {1});
  // Serves two checks: its rank of 2 makes it unfit as a result vector, and later it is the matrix
  // of a call with a bad norm.
  KOV_array_t r2 = make_array(g2, {3, 1}, KOV_TYPE_REAL8, {3, 1});
  KOV_array_t ints = make_array(g2, {4, 4}, KOV_TYPE_INT4, {4, 1});
  fill<double>(a, [](const long *g) { return g[0] == g[1] ? 1.0 : 0.0; });
  double x = 0;
  EXPECT_EQ(KOV_condition_number(r, a, 0, 1, 2), KOV_ERR_ARG_OP);
  EXPECT_EQ(KOV_condition_number(r, a, 0, 1, -1), KOV_ERR_ARG_OP);
  EXPECT_EQ(KOV_condition_number(r4, a, 0, 1, 1), KOV_ERR_MATCH_EXTENTS);
  EXPECT_EQ(KOV_condition_number(r2, a, 0, 1, 1), KOV_ERR_MATCH_RANK);
  EXPECT_EQ(KOV_condition_number(r, a, 1, 0, 1), KOV_ERR_ARG_AXISNUM);
  // Axes 0 and 2 are in valid order, but their extents are 4 and 3. The remaining axis has extent
  // 4 against the 3 elements of r, so squareness is reported before the size of the result.
  EXPECT_EQ(KOV_condition_number(r, a, 0, 2, 1), KOV_ERR_ARRNOTSQ);
  EXPECT_EQ(KOV_condition_number(rf, a, 0, 1, 1), KOV_ERR_MATCH_DTYPE);
  EXPECT_EQ(KOV_gbl_condition_number(&x, a, 1), KOV_ERR_ARG_RANK);
  EXPECT_EQ(KOV_gbl_condition_number(&x, ints, 1), KOV_ERR_ARG_DTYPE);
  // r2 is 3 x 1, yet the error concerns the norm: an unknown norm is reported before a non-square
  // matrix.
  EXPECT_EQ(KOV_gbl_condition_number(&x, r2, 2), KOV_ERR_ARG_OP);
  for (KOV_array_t *h : {&a, &r, &r4, &rf, &r2, &ints}) KOV_free(h);
  for (KOV_pgrid_t *g : {&g3, &line, &g2}) KOV_free_process_grid(g);
}

}  // namespace
