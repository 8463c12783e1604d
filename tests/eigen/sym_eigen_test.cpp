// Symmetric and Hermitian eigenproblems against LAPACK on the whole
// matrix: eigenvalues, orthonormal eigenvectors with A v = lambda v, the
// value and index ranges, the counts, stacks of matrices, and the checks.
#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

#include "../cholesky/cholesky_support.h"
#include "vrenk_desc.h"

extern "C" {
// The two trailing size_t arguments are the lengths of the two character arguments, which Fortran
// compilers commonly expect by value after the declared list; the calls below pass 1 and 1.
void dsyev_(const char *, const char *, const int *, double *, const int *, double *, double *, const int *, int *,
            size_t, size_t);
// The complex arrays are void pointers, so the compiler does not check their element width. zheev
// reads double-precision complex, so only std::complex<double> may be passed here.
void zheev_(const char *, const char *, const int *, void *, const int *, double *, void *, const int *, double *,
            int *, size_t, size_t);
}

namespace {

using densetest::fill;
using densetest::gather;
using densetest::real_t;
using densetest::two_axis_shape;
using densetest::type_code;
using movers::make_array;
using movers::make_grid;
using movers::Session;

class SymEigen : public Session {};

// Deterministic entries in [-1, 1) from the indices (a 64-bit mix).
double noise(long i, long j, long q = 0) {
  // Each index has its own multiplier, so (i, j) and (j, i) give unrelated values. The 11 added to
  // q keeps x nonzero at i = j = q = 0; a zero x would pass through the whole mix unchanged and
  // return exactly -1.
  uint64_t x = static_cast<uint64_t>(i) * 0x9E3779B97F4A7C15ull ^ static_cast<uint64_t>(j) * 0xC2B2AE3D27D4EB4Full ^
               static_cast<uint64_t>(q + 11) * 0x165667B19E3779F9ull;
  x ^= x >> 31;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 29;
  // The shift leaves 53 bits, which a double holds exactly. Dividing by 2^52 gives [0, 2), and
  // subtracting 1 gives [-1, 1).
  return static_cast<double>(x >> 11) / 4503599627370496.0 - 1.0;
}

// A symmetric (Hermitian) matrix: element (i, j) from the unordered pair.
template <class T>
T herm(long i, long j, long q = 0) {
  // Ordering the pair first makes both triangles read the same value: (5, 2) and (2, 5) both
  // become lo = 2, hi = 5.
  const long lo = std::min(i, j), hi = std::max(i, j);
  if constexpr (densetest::is_complex<T>()) {
    // A Hermitian matrix has a real diagonal, so the imaginary part is set to zero rather than
    // drawn from noise.
    if (i == j) return T(noise(lo, hi, q), 0);
    // The imaginary part swaps the indices and shifts q, so that it does not repeat the real part.
    const T upper(noise(lo, hi, q), noise(hi, lo, q + 7));
    return i < j ? upper : std::conj(upper);
  } else {
    return static_cast<T>(noise(lo, hi, q));
  }
}

// Eigenvalues of herm<T> of order n for instance q, in ascending order, which the range tests rely
// on when they index into the result. Every caller builds the whole matrix in its own memory,
// without communication, so the reference does not depend on any distribution.
template <class T>
std::vector<double> lapack_eigenvalues(int n, long q = 0) {
  std::vector<T> a(static_cast<size_t>(n) * n);
  for (long j = 0; j < n; ++j)
    for (long i = 0; i < n; ++i) a[i + j * n] = herm<T>(i, j, q);
  std::vector<double> w(n);
  int info = 0;
  if constexpr (densetest::is_complex<T>()) {
    // zheev needs at least 2n - 1 complex elements of work and 3n - 2 reals, so these sizes
    // suffice for every n from 1 up.
    int lwork = 4 * n;
    std::vector<T> work(lwork);
    std::vector<double> rwork(3 * n);
    zheev_("N", "U", &n, a.data(), &n, w.data(), work.data(), &lwork, rwork.data(), &info, 1, 1);
  } else {
    // dsyev needs at least 3n - 1 elements of work; 4n covers that without a separate size query.
    int lwork = 4 * n;
    std::vector<double> work(lwork);
    dsyev_("N", "U", &n, a.data(), &n, w.data(), work.data(), &lwork, &info, 1, 1);
  }
  EXPECT_EQ(info, 0);
  return w;
}

// std::conj of a real number returns a complex one, which would not fit the real sums in
// solve_and_check; real values are therefore returned unchanged.
template <class T>
T conj_of(T x) {
  if constexpr (densetest::is_complex<T>())
    return std::conj(x);
  else
    return x;
}

// Solves herm<T> of order n in a (vectors into v when asked) and checks
// every eigenpair against LAPACK.
template <class T>
void solve_and_check(int n, KOV_array_t a, KOV_array_t e, KOV_array_t v, KOV_array_t m, bool with_vectors) {
  using R = real_t<T>;
  fill<T>(a, [](const long *g) { return herm<T>(g[0], g[1]); });
  R tol[2] = {0, 0};
  // Axes 0 and 1 are the matrix axes, and range 0 with null bounds asks for the whole spectrum. A
  // failed ASSERT leaves only this helper, so the caller still frees its arrays and grids.
  ASSERT_EQ(KOV_sym_eigen(a, 0, 1, e, v, m, with_vectors ? 1 : 0, 0, nullptr, tol), 0);
  const std::vector<R> got = gather<R>(e);
  const std::vector<int> counts = gather<int>(m);
  EXPECT_EQ(counts[0], n);
  // The second count is that of the eigenvectors. Without vectors it is expected to be 0 on
  // several processes, but n on a single one.
  EXPECT_EQ(counts[1], with_vectors || kovtest::world_size() == 1 ? n : 0);
  const std::vector<double> want = lapack_eigenvalues<T>(n);
  // For a symmetric or Hermitian matrix the largest |eigenvalue| is the 2-norm, so the bounds
  // below scale with the matrix.
  double norm_a = 0;
  for (double w : want) norm_a = std::max(norm_a, std::abs(w));
  double worst = 0;
  for (int i = 0; i < n; ++i) worst = std::max(worst, std::abs(static_cast<double>(got[i]) - want[i]));
  EXPECT_LT(worst, 1e-12 * norm_a * (std::is_same_v<R, float> ? 1e6 : 1));
  if (with_vectors) {
    const std::vector<T> z = gather<T>(v);
    std::vector<T> whole(static_cast<size_t>(n) * n);
    // The matrix is built again from herm instead of gathered from a, so the residual does not
    // depend on what the solve left in a.
    for (long c = 0; c < n; ++c)
      for (long r = 0; r < n; ++r) whole[r + c * n] = herm<T>(r, c);
    double orth = 0, resid = 0;
    for (int j = 0; j < n; ++j) {
      // The products of the vectors form a Hermitian matrix, so the pairs with k <= j cover all of
      // them.
      for (int k = 0; k <= j; ++k) {
        T s = 0;
        // Column k, conjugated, times column j: 1 is expected for j == k and 0 otherwise.
        for (int i = 0; i < n; ++i) s += conj_of(z[i + size_t(k) * n]) * z[i + size_t(j) * n];
        orth = std::max(orth, static_cast<double>(std::abs(s - T(j == k ? 1 : 0))));
      }
      for (int i = 0; i < n; ++i) {
        T s = 0;
        // Element i of A z_j, from which the next line takes lambda_j z_j. This pairs value j with
        // column j, so vectors returned in another order than the values would fail.
        for (int l = 0; l < n; ++l) s += whole[i + size_t(l) * n] * z[l + size_t(j) * n];
        resid = std::max(resid, static_cast<double>(std::abs(s - static_cast<R>(got[j]) * z[i + size_t(j) * n])));
      }
    }
    // Orthonormality does not depend on the scale of the matrix, so this bound grows with n alone,
    // while the residual bound also carries the norm.
    EXPECT_LT(orth, 1e-12 * n);
    EXPECT_LT(resid, 1e-12 * norm_a * n);
  }
}

// Runs one whole-spectrum solve with the matrix and vectors on a two-axis grid and the values and
// counts on a line of all processes, so the results are laid out differently from the matrix. The
// value blocks of 7 are independent of the matrix block size.
template <class T>
void check_full(int n, int block, bool with_vectors) {
  SCOPED_TRACE("n " + std::to_string(n) + (with_vectors ? " with vectors" : ""));
  using R = real_t<T>;
  KOV_pgrid_t grid = make_grid(two_axis_shape());
  KOV_pgrid_t line = make_grid({kovtest::world_size()});
  KOV_array_t a = make_array(grid, {n, n}, type_code<T>(), {block, block});
  KOV_array_t v = make_array(grid, {n, n}, type_code<T>(), {block, block});
  KOV_array_t e = make_array(line, {n}, type_code<R>(), {7});
  KOV_array_t m = make_array(line, {2}, KOV_TYPE_INT4, {1});
  solve_and_check<T>(n, a, e, v, m, with_vectors);
  for (KOV_array_t *x : {&a, &v, &e, &m}) KOV_free(x);
  KOV_free_process_grid(&grid);
  KOV_free_process_grid(&line);
}

TEST_F(SymEigen, AllEigenvaluesAndVectorsAgainstLapack) {
  // 400 is 12 blocks of 32 and a short one of 16, 160 is exactly 10 blocks of 16, and 97 is two
  // blocks of 48 and a last one of a single row.
  check_full<double>(400, 32, true);
  check_full<std::complex<double>>(160, 16, true);
  check_full<double>(97, 48, false);  // blocks 48 x 48: no copy needed
}

// A matrix held whole by one process: on three and more processes the
// first block of a matrix held by the last one lies on a process row other
// than the first, which ScaLAPACK's eigenvector redistribution gets wrong.
TEST_F(SymEigen, MatrixHeldByOneProcess) {
  // On one process last is 0, and the same case simply runs twice.
  const int n = 40, last = kovtest::world_size() - 1;
  for (int holder : {0, last}) {
    SCOPED_TRACE("held by process " + std::to_string(holder));
    int ext_a[2] = {n, n}, ext_e[1] = {n}, ext_m[1] = {2};
    KOV_array_t a = nullptr, v = nullptr, e = nullptr, m = nullptr;
    ASSERT_EQ(VRENK_declare_local(&a, 2, ext_a, KOV_TYPE_REAL8, holder), 0);
    ASSERT_EQ(VRENK_declare_local(&v, 2, ext_a, KOV_TYPE_REAL8, holder), 0);
    ASSERT_EQ(VRENK_declare_local(&e, 1, ext_e, KOV_TYPE_REAL8, holder), 0);
    ASSERT_EQ(VRENK_declare_local(&m, 1, ext_m, KOV_TYPE_INT4, holder), 0);
    solve_and_check<double>(n, a, e, v, m, true);
    for (KOV_array_t *x : {&a, &v, &e, &m}) KOV_free(x);
  }
}

TEST_F(SymEigen, RangesAndCounts) {
  const int n = 60;
  KOV_pgrid_t grid = make_grid(two_axis_shape());
  KOV_pgrid_t line = make_grid({kovtest::world_size()});
  KOV_array_t a = make_array(grid, {n, n}, KOV_TYPE_REAL8, {8, 12});  // square-block copy
  KOV_array_t e = make_array(line, {n}, KOV_TYPE_REAL8, {n});
  KOV_array_t m = make_array(line, {2}, KOV_TYPE_INT4, {2});
  const std::vector<double> want = lapack_eigenvalues<double>(n);
  double tol[2] = {0, 0};
  // Refills a before each solve, so no run depends on what an earlier one left there. Range 1
  // selects by value and 2 by index, with bounds pointing to two doubles or two ints respectively.
  auto run = [&](int range, void *bounds) {
    fill<double>(a, [](const long *g) { return herm<double>(g[0], g[1]); });
    return KOV_sym_eigen(a, 0, 1, e, nullptr, m, 0, range, bounds, tol);
  };
  // Index bounds count from 0 and include both ends, so {10, 10} selects the single value
  // want[10].
  int one[2] = {10, 10};
  ASSERT_EQ(run(2, one), 0);
  EXPECT_EQ(gather<int>(m)[0], 1);
  EXPECT_NEAR(gather<double>(e)[0], want[10], 1e-12 * std::abs(want[0]));
  // Indices 3 to 59 are 57 values, n - 3. They are stored from the start of e, so the last one is
  // at 56, which is n - 4.
  int some[2] = {3, n - 1};
  ASSERT_EQ(run(2, some), 0);
  EXPECT_EQ(gather<int>(m)[0], n - 3);
  EXPECT_NEAR(gather<double>(e)[n - 4], want[n - 1], 1e-12 * std::abs(want[0]));
  // The values in (want[4], want[9]]: five of them.
  double values[2] = {(want[4] + want[5]) / 2, (want[9] + want[10]) / 2};
  // Both bounds lie midway between neighbouring eigenvalues, so rounding cannot move a value
  // across an end. Indices 5 to 9 fall inside, and want[5] comes first.
  ASSERT_EQ(run(1, values), 0);
  EXPECT_EQ(gather<int>(m)[0], 5);
  EXPECT_NEAR(gather<double>(e)[0], want[5], 1e-12 * std::abs(want[0]));
  // Refusals.
  int past[2] = {3, n};
  // n is one past the last valid index, 59.
  EXPECT_EQ(run(2, past), KOV_ERR_ARG_RANGE_INV);
  EXPECT_EQ(run(3, one), KOV_ERR_ARG_RANGE_INV);
  double empty[2] = {1, 1};
  // The interval is open below and closed above, so equal bounds contain nothing and are refused
  // rather than answered with a count of 0.
  EXPECT_EQ(run(1, empty), KOV_ERR_ARG_RANGE_INV);
  EXPECT_EQ(run(1, nullptr), KOV_ERR_ARG_NULL);
  // The row axis must come before the column axis; the swapped pair is refused.
  EXPECT_EQ(KOV_sym_eigen(a, 1, 0, e, nullptr, m, 0, 0, nullptr, tol), KOV_ERR_ARG_AXISNUM);
  EXPECT_EQ(KOV_sym_eigen(a, 0, 1, e, nullptr, m, 0, 0, nullptr, nullptr), KOV_ERR_ARG_NULL);
  KOV_array_t ints = make_array(grid, {n, n}, KOV_TYPE_INT4, {8, 8});
  EXPECT_EQ(KOV_sym_eigen(ints, 0, 1, e, nullptr, m, 0, 0, nullptr, tol), KOV_ERR_ARG_DTYPE);
  KOV_array_t ef = make_array(line, {n}, KOV_TYPE_REAL4, {n});
  // The eigenvalue array must have the real type of the matrix, here double.
  EXPECT_EQ(KOV_sym_eigen(a, 0, 1, ef, nullptr, m, 0, 0, nullptr, tol), KOV_ERR_MATCH_DTYPE);
  KOV_array_t m3 = make_array(line, {3}, KOV_TYPE_INT4, {3});
  EXPECT_EQ(KOV_sym_eigen(a, 0, 1, e, nullptr, m3, 0, 0, nullptr, tol), KOV_ERR_MATCH_EXTENTS);
  for (KOV_array_t *x : {&a, &e, &m, &ints, &ef, &m3}) KOV_free(x);
  KOV_free_process_grid(&grid);
  KOV_free_process_grid(&line);
}

// A NaN or an infinity in the upper triangle of one matrix of a stack is
// refused with 104 on every process, whatever grid holds the matrices and
// the instances, and a regular call right after it is right; one in the
// strictly lower triangle, which is not read, is not.
TEST_F(SymEigen, NonFiniteMatrixIsRefusedEverywhere) {
  const int n = 20, k = 3, p = kovtest::world_size();
  const std::vector<int> two = two_axis_shape();
  struct Case {
    const char *what;
    std::vector<int> grid, blocks;
    // Global position of the bad entry: instance, row and column. The row is below the column in
    // the upper triangle, so (3, 17) is read and (17, 3) is not.
    long bad_q, bad_i, bad_j;
    double bad;
    int want;
  };
  const double nan = std::nan(""), inf = HUGE_VAL;
  const std::vector<Case> cases = {
      {"NaN, matrices spread", {1, two[0], two[1]}, {k, 4, 4}, 1, 3, 17, nan, KOV_ERR_PARAM_INVALID},
      {"Inf on the diagonal, matrices spread", {1, two[0], two[1]}, {k, 3, 5}, 2, 9, 9, -inf, KOV_ERR_PARAM_INVALID},
      {"NaN, instances spread", {p, 1, 1}, {1, n, n}, 2, 0, 1, nan, KOV_ERR_PARAM_INVALID},
      {"Inf, instances spread", {p, 1, 1}, {1, n, n}, 0, 19, 19, inf, KOV_ERR_PARAM_INVALID},
      {"NaN below the diagonal", {1, two[0], two[1]}, {k, 4, 4}, 1, 17, 3, nan, 0},
  };
  double tol[2] = {0, 0};
  for (const Case &c : cases)
    for (int vectors : {0, 1})
      for (int level : {0, 2}) {
        SCOPED_TRACE(std::string(c.what) + (vectors ? " with vectors" : "") + " level " + std::to_string(level));
        KOV_pgrid_t grid = make_grid(c.grid);
        KOV_array_t a = make_array(grid, {k, n, n}, KOV_TYPE_REAL8, c.blocks);
        KOV_pgrid_t g2 = make_grid({1, p});
        KOV_array_t e = make_array(g2, {k, n}, KOV_TYPE_REAL8, {k, 8});
        KOV_array_t m = make_array(g2, {k, 2}, KOV_TYPE_INT4, {k, 1});
        KOV_array_t v = make_array(grid, {k, n, n}, KOV_TYPE_REAL8, {k, 5, 5});
        // The stack index g[0] is passed to herm as q, so each instance is a different matrix.
        fill<double>(a, [&](const long *g) {
          return g[0] == c.bad_q && g[1] == c.bad_i && g[2] == c.bad_j ? c.bad : herm<double>(g[1], g[2], g[0]);
        });
        // The verdict must be the same at both levels. The level outlives the call, so it is set
        // back to 2 before the regular solve and for the tests that follow.
        KOV_set_safety(level);
        EXPECT_EQ(KOV_sym_eigen(a, 1, 2, e, v, m, vectors, 0, nullptr, tol), c.want);
        KOV_set_safety(2);
        // Overwrites the bad entry. The solve then reuses the same arrays, so anything the refused
        // call left behind would show in the values.
        fill<double>(a, [](const long *g) { return herm<double>(g[1], g[2], g[0]); });
        ASSERT_EQ(KOV_sym_eigen(a, 1, 2, e, v, m, vectors, 0, nullptr, tol), 0);
        const std::vector<double> got = gather<double>(e);
        for (int q = 0; q < k; ++q) {
          const std::vector<double> want = lapack_eigenvalues<double>(n, q);
          double worst = 0;
          // Gathered arrays are column-major with the instance varying fastest: value 5 of
          // instance 2 is at 2 + 5 * 3 = 17.
          for (int i = 0; i < n; ++i) worst = std::max(worst, std::abs(got[q + size_t(i) * k] - want[i]));
          EXPECT_LT(worst, 1e-12 * n) << "instance " << q;
        }
        for (KOV_array_t *x : {&a, &e, &m, &v}) KOV_free(x);
        KOV_free_process_grid(&grid);
        KOV_free_process_grid(&g2);
      }
}

// A NaN bound of the value range is refused with 38 on every process count.
TEST_F(SymEigen, NaNValueBoundIsRefused) {
  const int n = 16;
  KOV_pgrid_t grid = make_grid(two_axis_shape());
  KOV_pgrid_t line = make_grid({kovtest::world_size()});
  KOV_array_t a = make_array(grid, {n, n}, KOV_TYPE_REAL8, {4, 4});
  KOV_array_t e = make_array(line, {n}, KOV_TYPE_REAL8, {n});
  KOV_array_t m = make_array(line, {2}, KOV_TYPE_INT4, {2});
  KOV_array_t af = make_array(grid, {n, n}, KOV_TYPE_CMPX8, {4, 4});
  KOV_array_t ef = make_array(line, {n}, KOV_TYPE_REAL4, {n});
  fill<double>(a, [](const long *g) { return herm<double>(g[0], g[1]); });
  // The entries are generated in double and then narrowed, so herm is not needed in single
  // precision here.
  fill<std::complex<float>>(af, [](const long *g) { return std::complex<float>(herm<std::complex<double>>(g[0], g[1])); });
  const double nan = std::nan("");
  double tol[2] = {0, 0};
  float tolf[2] = {0, 0};
  for (int level : {0, 2}) {
    KOV_set_safety(level);
    // Every comparison with NaN is false, so a plain test for lower >= upper would let it pass.
    // NaN is tried as the lower bound, the upper bound and both.
    for (auto b : {std::pair{nan, 1.0}, std::pair{-1.0, nan}, std::pair{nan, nan}}) {
      double bd[2] = {b.first, b.second};
      EXPECT_EQ(KOV_sym_eigen(a, 0, 1, e, nullptr, m, 0, 1, bd, tol), KOV_ERR_ARG_RANGE_INV);
      // The bounds have the real type of the matrix, so the single-precision complex case passes
      // floats; the cast keeps a NaN a NaN.
      float bf[2] = {static_cast<float>(b.first), static_cast<float>(b.second)};
      EXPECT_EQ(KOV_sym_eigen(af, 0, 1, ef, nullptr, m, 0, 1, bf, tolf), KOV_ERR_ARG_RANGE_INV);
    }
  }
  KOV_set_safety(2);
  for (KOV_array_t *x : {&a, &e, &m, &af, &ef}) KOV_free(x);
  KOV_free_process_grid(&grid);
  KOV_free_process_grid(&line);
}

TEST_F(SymEigen, StackOfMatricesOnTheLastAxes) {
  const int n = 30, k = 4, p = kovtest::world_size();
  const std::vector<int> two = two_axis_shape();
  for (bool spread : {true, false}) {
    SCOPED_TRACE(spread ? "instances spread" : "matrices spread");
    // Either the instances are dealt out one by one, each matrix whole on one process, or every
    // process holds a part of all instances in 6 x 6 blocks.
    KOV_pgrid_t grid = make_grid(spread ? std::vector<int>{p, 1, 1} : std::vector<int>{1, two[0], two[1]});
    KOV_array_t a = make_array(grid, {k, n, n}, KOV_TYPE_REAL8,
                               spread ? std::vector<int>{1, n, n} : std::vector<int>{k, 6, 6});
    KOV_pgrid_t g2 = make_grid({1, p});
    KOV_array_t e = make_array(g2, {k, n}, KOV_TYPE_REAL8, {k, 8});
    KOV_array_t m = make_array(g2, {k, 2}, KOV_TYPE_INT4, {k, 1});
    // The vectors keep all k instances in one block and use 5 x 5 matrix blocks, so their layout
    // differs from that of a in both cases.
    KOV_array_t v = make_array(grid, {k, n, n}, KOV_TYPE_REAL8, {k, 5, 5});
    fill<double>(a, [](const long *g) { return herm<double>(g[1], g[2], g[0]); });
    double tol[2] = {0, 0};
    ASSERT_EQ(KOV_sym_eigen(a, 1, 2, e, v, m, 1, 0, nullptr, tol), 0);
    const std::vector<double> got = gather<double>(e);
    const std::vector<int> counts = gather<int>(m);
    for (int q = 0; q < k; ++q) {
      const std::vector<double> want = lapack_eigenvalues<double>(n, q);
      double worst = 0;
      for (int i = 0; i < n; ++i) worst = std::max(worst, std::abs(got[q + size_t(i) * k] - want[i]));
      EXPECT_LT(worst, 1e-12 * 30) << "instance " << q;
      // The counts have extents {k, 2}, so the value counts fill the first k places and the vector
      // counts the next k: instance 1 has them at 1 and 5.
      EXPECT_EQ(counts[q], n);
      EXPECT_EQ(counts[q + k], n);
    }
    for (KOV_array_t *x : {&a, &e, &m, &v}) KOV_free(x);
    KOV_free_process_grid(&grid);
    KOV_free_process_grid(&g2);
  }
}

}  // namespace
