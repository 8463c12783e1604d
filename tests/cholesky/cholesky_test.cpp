// Cholesky factor, solve and inverse against LAPACK on the whole matrix:
// every element type, square and non-square blocks (the square-block
// copy), stacks of matrices on either pair of axes, failures and the
// argument checks.
#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "cholesky_support.h"

extern "C" {
// Builds matrices from formulas of the global index, runs the distributed Cholesky calls on them
// and compares the gathered results with a LAPACK factor of the whole matrix. The same formulas
// fill the distributed array and rebuild the reference on each process, so both sides start from
// equal values. check_matrix takes one array through factor, solve and invert; check_stack factors
// several matrices in one call, with or without a refused instance. The calls work in place, so an
// array is filled again before a step that needs the matrix itself. All processes must take the
// same path, since gather ends in a reduction over all of them.
void spotrf_(const char *, const int *, void *, const int *, int *, size_t);
void dpotrf_(const char *, const int *, void *, const int *, int *, size_t);
void cpotrf_(const char *, const int *, void *, const int *, int *, size_t);
void zpotrf_(const char *, const int *, void *, const int *, int *, size_t);
}

namespace {

using densetest::eps;
using densetest::fill;
using densetest::gather;
using densetest::real_t;
using densetest::two_axis_shape;
using densetest::type_code;
using movers::make_array;
using movers::make_grid;
using movers::Session;

class Cholesky : public Session {};

// A Hermitian positive definite matrix: D K D^H with K the
// Kac-Murdock-Szego matrix rho^|i-j| (eigenvalues in [1/3, 3] for
// rho = 1/2) plus a varying diagonal, D a diagonal of unit phases.
template <class T>
T spd(long i, long j) {
  // Entry (2, 0) has v = 0.25 and theta = 0.6, entry (0, 2) the same v and theta = -0.6, so the
  // two are conjugates and the matrix is Hermitian. On the diagonal theta is 0 and the value real.
  const double rho = 0.5;
  double v = std::pow(rho, std::abs(static_cast<double>(i - j)));
  // Adds 0 to 0.6 in a cycle of seven, so neighbouring diagonal elements differ and a shifted
  // block is noticed. Non-negative additions keep the matrix positive definite.
  if (i == j) v += 0.1 * static_cast<double>(i % 7);
  if constexpr (densetest::is_complex<T>()) {
    const double theta = 0.3 * static_cast<double>(i - j);
    return T(static_cast<real_t<T>>(v * std::cos(theta)), static_cast<real_t<T>>(v * std::sin(theta)));
  } else {
    return static_cast<T>(v);
  }
}

// Overwrites the upper triangle of the column-major matrix a with U. The strictly lower triangle
// keeps its input, so callers compare only r <= c with the result. The final 1 is the hidden
// length that Fortran passes for the character argument.
template <class T>
void lapack_potrf(int n, T *a, int *info) {
  if constexpr (std::is_same_v<T, float>) spotrf_("U", &n, a, &n, info, 1);
  if constexpr (std::is_same_v<T, double>) dpotrf_("U", &n, a, &n, info, 1);
  if constexpr (std::is_same_v<T, std::complex<float>>) cpotrf_("U", &n, a, &n, info, 1);
  if constexpr (std::is_same_v<T, std::complex<double>>) zpotrf_("U", &n, a, &n, info, 1);
}

// An absolute bound per element, with no scaling by a norm. This works because the squares in a
// column of U sum to the diagonal element of A, at most 1.6 here and 5.6 for instance 4 of a
// stack, so no element of U exceeds about 2.4.
template <class T>
double tol() {
  return std::is_same_v<real_t<T>, float> ? 2e-5 : 1e-13;
}

// Matrix instance q of a stack: the SPD matrix shifted by q on the diagonal.
template <class T>
T stack_value(long r, long c, long q) {
  // With q >= 0 the shift raises every eigenvalue by q, so each instance stays positive definite,
  // and a factor stored under the wrong instance differs from the expected one.
  return spd<T>(r, c) + (r == c ? T(static_cast<real_t<T>>(q)) : T(0));
}

// Factors one n x n matrix with blocks (br, bc) and checks U against
// LAPACK, the strictly lower part unchanged; then solves and inverts.
template <class T>
void check_matrix(int n, int br, int bc) {
  SCOPED_TRACE(std::string("n ") + std::to_string(n) + " blocks " + std::to_string(br) + "x" +
               std::to_string(bc) + " size " + std::to_string(sizeof(T)));
  KOV_pgrid_t grid = make_grid(two_axis_shape());
  auto a_of = [](const long *g) { return spd<T>(g[0], g[1]); };
  KOV_array_t a = make_array(grid, {n, n}, type_code<T>(), {br, bc});
  fill<T>(a, a_of);
  // From here a holds U, which the solve below reads; a must not be refilled between the two
  // calls.
  ASSERT_EQ(KOV_cholesky_factor(a, 0, 1), 0);
  std::vector<T> got = gather<T>(a), want(static_cast<size_t>(n) * n);
  for (long c = 0; c < n; ++c)
    for (long r = 0; r < n; ++r) want[r + c * n] = spd<T>(r, c);
  int info = -1;
  lapack_potrf<T>(n, want.data(), &info);
  ASSERT_EQ(info, 0);
  double worst_upper = 0, worst_lower = 0;
  for (long c = 0; c < n; ++c)
    for (long r = 0; r < n; ++r) {
      const size_t e = r + c * n;
      if (r <= c)
        worst_upper = std::max(worst_upper, static_cast<double>(std::abs(got[e] - want[e])));
      else
        worst_lower = std::max(worst_lower, static_cast<double>(std::abs(got[e] - spd<T>(r, c))));
    }
  EXPECT_LT(worst_upper, tol<T>());
  // Exact equality is intended: spd repeats the same value for the same indices, so even a change
  // of rounding size in the strictly lower part counts as a write.
  EXPECT_EQ(worst_lower, 0.0);

  // Solve with three right-hand sides laid out with other blocks: the
  // residual ||A X - B|| / (||A|| ||X|| n eps).
  const int nrhs = 3;
  // For br = 32 the rows of B come in blocks of 17 and do not line up with those of A. The solve
  // must cope with that and still leave B in its own blocks, which is checked after the call.
  KOV_array_t b = make_array(grid, {n, nrhs}, type_code<T>(), {std::max(1, br / 2 + 1), 2});
  auto b_of = [](const long *g) { return T(static_cast<real_t<T>>(1 + g[0] % 5 - g[1])); };
  fill<T>(b, b_of);
  ASSERT_EQ(KOV_cholesky_solve(a, 0, 1, b), 0);
  EXPECT_EQ(movers::desc(b)->block_sizes[0], std::max(1, br / 2 + 1));
  std::vector<T> x = gather<T>(b);
  // norm_a becomes the largest absolute row sum of A; resid and norm_x are the largest single
  // elements over all right-hand sides.
  double resid = 0, norm_x = 0, norm_a = 0;
  for (long r = 0; r < n; ++r) {
    double row = 0;
    for (long c = 0; c < n; ++c) row += std::abs(spd<T>(r, c));
    norm_a = std::max(norm_a, row);
  }
  for (long k = 0; k < nrhs; ++k)
    for (long r = 0; r < n; ++r) {
      T s = 0;
      for (long c = 0; c < n; ++c) s += spd<T>(r, c) * x[c + k * n];
      const long g[2] = {r, k};
      resid = std::max(resid, static_cast<double>(std::abs(s - b_of(g))));
      norm_x = std::max(norm_x, static_cast<double>(std::abs(x[r + k * n])));
    }
  // The division by n eps lets one bound serve every order and precision. A solution of zeros
  // fails too: resid is then positive and the quotient infinite.
  EXPECT_LT(resid / (norm_a * norm_x * n * eps<T>()), 10.0);

  // The full inverse: ||A X - I||max.
  fill<T>(a, a_of);
  // Expects the matrix, not its factor, hence the refill. The product below reads every element of
  // inv, so a result with just one triangle filled in would not pass.
  ASSERT_EQ(KOV_cholesky_invert(a, 0, 1), 0);
  std::vector<T> inv = gather<T>(a);
  double worst = 0;
  for (long c = 0; c < n; ++c)
    for (long r = 0; r < n; ++r) {
      T s = 0;
      for (long k = 0; k < n; ++k) s += spd<T>(r, k) * inv[k + c * n];
      worst = std::max(worst, static_cast<double>(std::abs(s - T(r == c ? 1 : 0))));
    }
  // Wider than tol, since the error of an inverse grows with the condition of A and each checked
  // element sums n products.
  const double inverse_tol = std::is_same_v<real_t<T>, float> ? 1e-4 : 1e-10;
  EXPECT_LT(worst, inverse_tol);
  KOV_free(&a);
  KOV_free(&b);
  KOV_free_process_grid(&grid);
}

// Order 500 ends in a row block of 20 (15 x 32 + 20) and a column block of 20 (10 x 48 + 20).
// Order 130 is exactly two blocks of 65 each way. Order 1 leaves all processes but one without
// elements.
TEST_F(Cholesky, DoubleAgainstLapackWithNonSquareBlocks) {
  check_matrix<double>(500, 32, 48);
  check_matrix<double>(130, 65, 65);
  check_matrix<double>(1, 1, 1);
}

// 97 = 6 x 16 + 1 ends in a block one row high and one column wide, and 8 x 24 blocks leave the
// same remainder of 1. The matrix of order 64 is a single block on one process.
TEST_F(Cholesky, EveryElementType) {
  check_matrix<float>(97, 16, 16);
  check_matrix<std::complex<float>>(97, 8, 24);
  check_matrix<std::complex<double>>(120, 32, 32);
  check_matrix<double>(64, 64, 64);
}

// A stack of k matrices on axes (1, 2) or (0, 1), on a grid that spreads
// the instances or one that spreads the matrices; instance 1 of a failing
// stack is not positive definite.
template <class T>
void check_stack(bool matrix_first, bool spread_instances, bool failing) {
  SCOPED_TRACE(std::string(matrix_first ? "axes 0,1" : "axes 1,2") +
               (spread_instances ? " instances spread" : " matrices spread") + (failing ? " failing" : ""));
  const int p = kovtest::world_size();
  const int n = 40, k = 5;
  const std::vector<int> two = two_axis_shape();
  std::vector<int> shape, extents, blocks;
  // Spread instances use blocks as large as a matrix on grid axes of length 1, so each matrix lies
  // whole on one process. Spread matrices give the instance axis one process and a block of k, so
  // a process holding element (r, c) holds it for all five instances.
  if (matrix_first) {
    shape = spread_instances ? std::vector<int>{1, 1, p} : std::vector<int>{two[0], two[1], 1};
    extents = {n, n, k};
    blocks = spread_instances ? std::vector<int>{n, n, 1} : std::vector<int>{8, 8, k};
  } else {
    shape = spread_instances ? std::vector<int>{p, 1, 1} : std::vector<int>{1, two[0], two[1]};
    extents = {k, n, n};
    blocks = spread_instances ? std::vector<int>{1, n, n} : std::vector<int>{k, 8, 12};
  }
  const int row = matrix_first ? 0 : 1, col = row + 1, inst = matrix_first ? 2 : 0;
  // A diagonal of -1 makes the very first pivot of instance 1 fail, before any of its elements has
  // been replaced, so its input can be expected back.
  auto value = [&](const long *g) {
    if (failing && g[inst] == 1 && g[row] == g[col]) return T(-1);
    return stack_value<T>(g[row], g[col], g[inst]);
  };
  KOV_pgrid_t grid = make_grid(shape);
  KOV_array_t a = make_array(grid, extents, type_code<T>(), blocks);
  fill<T>(a, value);
  const int rc = KOV_cholesky_factor(a, row, col);
  // Gathers after a refusal as well, and on every process, because the reduction inside needs them
  // all.
  std::vector<T> got = gather<T>(a);
  if (failing) {
    // On every process, also those that hold no part of the failing instance.
    EXPECT_EQ(rc, KOV_ERR_FACTOR_FAIL);
  } else {
    EXPECT_EQ(rc, 0);
  }
  for (long q = 0; q < k; ++q) {
    // Uses stack_value without the -1, so LAPACK can factor it for every q; the failing instance
    // is compared with value instead.
    std::vector<T> want(static_cast<size_t>(n) * n);
    for (long c = 0; c < n; ++c)
      for (long r = 0; r < n; ++r) want[r + c * n] = stack_value<T>(r, c, q);
    int info = 0;
    lapack_potrf<T>(n, want.data(), &info);
    double worst = 0;
    long bad_kept = 0;
    for (long c = 0; c < n; ++c)
      for (long r = 0; r < n; ++r) {
        long g[3];
        g[row] = r;
        g[col] = c;
        g[inst] = q;
        // Must match the order of gather: r + 40 c + 1600 q with the matrix axes first, q + 5 r +
        // 200 c with the instance axis first.
        const T have = got[movers::linear(g, extents.data(), 3)];
        // With the matrices spread, the refusal at instance 1 also stops instances 2 to 4. With
        // the instances spread, nothing is asserted about instances 1 to 4 and only instance 0 is
        // compared.
        if (failing && q >= 1 && !spread_instances) {
          // The failing instance and the later ones keep their input.
          if (have != value(g)) ++bad_kept;
        } else if (!failing || q == 0) {
          worst = std::max(worst, static_cast<double>(std::abs(have - (r <= c ? want[r + c * n] : value(g)))));
        }
      }
    EXPECT_LT(worst, tol<T>()) << "instance " << q;
    EXPECT_EQ(bad_kept, 0) << "instance " << q;
  }
  KOV_free(&a);
  KOV_free_process_grid(&grid);
}

TEST_F(Cholesky, StacksFactorInstanceByInstance) {
  for (bool matrix_first : {true, false})
    for (bool spread : {true, false}) check_stack<double>(matrix_first, spread, false);
  check_stack<std::complex<double>>(false, false, false);
  check_stack<double>(false, false, true);
  check_stack<double>(true, false, true);
  check_stack<double>(false, true, true);
}

// One indefinite instance of a stack whose instances (and matrices) are
// spread: factor and invert answer 106 on every process.
TEST_F(Cholesky, IndefiniteInstanceAnswers106Everywhere) {
  const int p = kovtest::world_size(), n = 12, k = 7;
  struct Case {
    std::vector<int> grid, blocks;
    long bad;  // the indefinite instance
  };
  // The bad instance is the first, the last and one in between. With blocks of 2 the seven
  // instances form blocks of 2, 2, 2 and 1, and instance 6 sits alone in the short one. An even
  // process count adds matrices split over two process rows.
  std::vector<Case> cases = {{{1, 1, p}, {n, n, 1}, 0}, {{1, 1, p}, {n, n, 2}, k - 1}, {{1, 1, p}, {n, n, 1}, 3}};
  if (p % 2 == 0) cases.push_back({{2, 1, p / 2}, {4, 4, 1}, 5});
  for (const Case &c : cases)
    for (int invert : {0, 1})
      for (int level : {0, 2}) {
        SCOPED_TRACE("instance " + std::to_string(c.bad) + (invert ? " invert" : " factor") + " level " +
                     std::to_string(level));
        KOV_pgrid_t grid = make_grid(c.grid);
        KOV_array_t a = make_array(grid, {n, n, k}, KOV_TYPE_REAL8, c.blocks);
        fill<double>(a, [&](const long *g) {
          return g[2] == c.bad && g[0] == g[1] ? -1.0 : stack_value<double>(g[0], g[1], g[2]);
        });
        // Set after the array is built, so the level under test covers just the one call; it
        // returns to 2 before anything else runs.
        KOV_set_safety(level);
        EXPECT_EQ(invert ? KOV_cholesky_invert(a, 0, 1) : KOV_cholesky_factor(a, 0, 1), KOV_ERR_FACTOR_FAIL);
        KOV_set_safety(2);
        KOV_free(&a);
        KOV_free_process_grid(&grid);
      }
}

TEST_F(Cholesky, NotPositiveDefiniteAnswers106) {
  KOV_pgrid_t grid = make_grid(two_axis_shape());
  KOV_array_t a = make_array(grid, {30, 30}, KOV_TYPE_REAL8, {8, 8});
  // Diagonal, so the pivots are the elements themselves: columns 0 to 19 pass and column 20, the
  // fifth of the third block, is refused.
  fill<double>(a, [](const long *g) { return g[0] == g[1] ? (g[0] == 20 ? -1.0 : 2.0) : 0.0; });
  EXPECT_EQ(KOV_cholesky_factor(a, 0, 1), KOV_ERR_FACTOR_FAIL);
  // The first call may already have replaced leading columns by their factor, so the invert gets a
  // fresh matrix.
  fill<double>(a, [](const long *g) { return g[0] == g[1] ? (g[0] == 20 ? -1.0 : 2.0) : 0.0; });
  EXPECT_EQ(KOV_cholesky_invert(a, 0, 1), KOV_ERR_FACTOR_FAIL);
  KOV_free(&a);
  KOV_free_process_grid(&grid);
}

TEST_F(Cholesky, ArgumentChecks) {
  KOV_pgrid_t grid = make_grid(two_axis_shape());
  KOV_array_t a = make_array(grid, {6, 6}, KOV_TYPE_REAL8, {2, 2});
  KOV_array_t wide = make_array(grid, {6, 5}, KOV_TYPE_REAL8, {2, 2});
  KOV_array_t b = make_array(grid, {6, 2}, KOV_TYPE_REAL8, {2, 2});
  KOV_array_t b7 = make_array(grid, {7, 2}, KOV_TYPE_REAL8, {2, 2});
  KOV_array_t bf = make_array(grid, {6, 2}, KOV_TYPE_REAL4, {2, 2});
  KOV_array_t ints = make_array(grid, {6, 6}, KOV_TYPE_INT4, {2, 2});
  KOV_array_t ib = make_array(grid, {6, 2}, KOV_TYPE_INT4, {2, 2});
  KOV_pgrid_t line = make_grid({kovtest::world_size()});
  KOV_array_t v = make_array(line, {6}, KOV_TYPE_REAL8, {6});
  // Only a needs values, for the last call; the others appear just in calls that must be refused.
  fill<double>(a, [](const long *g) { return spd<double>(g[0], g[1]); });
  EXPECT_EQ(KOV_cholesky_factor(a, 1, 0), KOV_ERR_ARG_AXISNUM);
  EXPECT_EQ(KOV_cholesky_factor(a, 0, 2), KOV_ERR_ARG_AXISNUM);
  EXPECT_EQ(KOV_cholesky_invert(a, -1, 1), KOV_ERR_ARG_AXISNUM);
  EXPECT_EQ(KOV_cholesky_factor(v, 0, 1), KOV_ERR_ARG_RANK);
  EXPECT_EQ(KOV_cholesky_invert(v, 0, 1), KOV_ERR_ARG_RANK);
  // A rank of 1 is reported as a bad axis here, while factor and invert answer with the rank
  // error.
  EXPECT_EQ(KOV_cholesky_solve(v, 0, 1, v), KOV_ERR_ARG_AXISNUM);
  EXPECT_EQ(KOV_cholesky_factor(wide, 0, 1), KOV_ERR_ARRNOTSQ);
  EXPECT_EQ(KOV_cholesky_solve(a, 0, 1, v), KOV_ERR_MATCH_RANK);
  EXPECT_EQ(KOV_cholesky_solve(wide, 0, 1, b), KOV_ERR_ARRNOTSQ);
  EXPECT_EQ(KOV_cholesky_solve(a, 0, 1, b7), KOV_ERR_MATCH_EXTENTS);
  EXPECT_EQ(KOV_cholesky_solve(a, 0, 1, bf), KOV_ERR_MATCH_DTYPE);
  EXPECT_EQ(KOV_cholesky_factor(ints, 0, 1), KOV_ERR_ARG_DTYPE);
  // Invert reports an integer matrix as a failed factorisation, unlike factor and solve, which
  // name the type.
  EXPECT_EQ(KOV_cholesky_invert(ints, 0, 1), KOV_ERR_FACTOR_FAIL);
  // ib is an integer array like ints, so the types match and the unsupported type itself is what
  // gets reported.
  EXPECT_EQ(KOV_cholesky_solve(ints, 0, 1, ib), KOV_ERR_ARG_DTYPE);
  // The failed calls left A as it was: it still factors.
  EXPECT_EQ(KOV_cholesky_factor(a, 0, 1), 0);
  for (KOV_array_t *x : {&a, &wide, &b, &b7, &bf, &ints, &ib, &v}) KOV_free(x);
  KOV_free_process_grid(&grid);
  KOV_free_process_grid(&line);
}

}  // namespace
