// The iterative eigen drivers called directly: their values against closed
// forms and LAPACK on the dense images, their vectors by residual, dense
// and sparse operators alike, and the codes they leave.
#include <gtest/gtest.h>

#include "eigen_support.h"
#include "vrenk_eigen_iter.h"

namespace {

using namespace eig;

class Drivers : public movers::Session {};

enum Op { dense, sparse };

KOV_array_t operator_of(const Matrix<double> &A, Op op, int type) {
  if (type == KOV_TYPE_REAL4) {
    const Matrix<float> F = cast<float>(A);
    return op == dense ? dense_of(F) : sparse_of(F);
  }
  return op == dense ? dense_of(A) : sparse_of(A);
}

void release(KOV_array_t *A, Op op) {
  if (op == dense)
    KOV_free(A);
  else
    KOV_free_sparse(A);
}

// One symmetric run: D (nev) and V (n x nev) of the type, the code.
struct SymRun {
  std::vector<double> values;   // D, in the order the driver left them
  std::vector<double> vectors;  // V, column-major
  int code = -1;
};

template <class T>
SymRun run_sym(const Matrix<double> &A, Op op, int nev, int ncv, const char *which, int maxiter = 3000) {
  const int n = A.n, type = code_of<T>();
  KOV_array_t a = operator_of(A, op, type);
  KOV_array_t V = filled<T>({n, nev}, T(7)), D = filled<T>({nev}, T(7));
  // Enough for the checks (a value's error is about the square of its
  // residual over the gap) and far fewer restarts than machine precision.
  const T tol = std::is_same_v<T, float> ? T(1e-5) : T(1e-11);
  SymRun r;
  KOV_eigen_sym(a, n, nev, ncv, op == dense ? 1 : 2, type, which, V, D, maxiter, const_cast<T *>(&tol), &r.code, 0);
  for (T v : gather<T>(D)) r.values.push_back(v);
  for (T v : gather<T>(V)) r.vectors.push_back(v);
  KOV_free(&V);
  KOV_free(&D);
  release(&a, op);
  return r;
}

// Values within rel of the reference (both as sets) and every vector's
// residual within res ||A||.
void expect_pairs(const Matrix<double> &A, const SymRun &r, std::vector<double> want, double rel, double res) {
  std::vector<double> got = r.values;
  std::sort(got.begin(), got.end());
  std::sort(want.begin(), want.end());
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], rel * std::fabs(want[i])) << i;
  const double norm = frobenius(A);
  for (size_t j = 0; j < r.values.size(); ++j)
    EXPECT_LE(residual(A, &r.vectors[j * A.n], r.values[j]), res * norm) << "vector " << j;
}

// The largest four eigenvalues of the Laplacian of order 100 are
// 2 - 2 cos(k pi / 101), k = 97 .. 100.
std::vector<double> laplacian_top(int n, int count) {
  std::vector<double> v;
  for (int k = n - count + 1; k <= n; ++k) v.push_back(2 - 2 * std::cos(k * M_PI / (n + 1)));
  return v;
}

struct LaplacianCase {
  int type;
  Op op;
};

TEST_F(Drivers, LanczosLaplacianLargest) {
  const Matrix<double> A = laplacian(100);
  for (const LaplacianCase c : {LaplacianCase{KOV_TYPE_REAL8, dense}, LaplacianCase{KOV_TYPE_REAL8, sparse},
                                LaplacianCase{KOV_TYPE_REAL4, dense}, LaplacianCase{KOV_TYPE_REAL4, sparse}}) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " op " << c.op);
    const bool dbl = c.type == KOV_TYPE_REAL8;
    const SymRun r = dbl ? run_sym<double>(A, c.op, 4, 20, "LA") : run_sym<float>(A, c.op, 4, 20, "LA");
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(agreed(r.code));
    expect_pairs(A, r, laplacian_top(100, 4), dbl ? 1e-10 : 1e-4, dbl ? 1e-8 : 1e-4);
  }
}

// A random sparse symmetric matrix: a spread diagonal and a few symmetric
// off-diagonal entries per row, the same on every process.
Matrix<double> random_symmetric(int n, unsigned seed) {
  Matrix<double> A(n, n);
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(-1, 1);
  std::uniform_int_distribution<int> col(0, n - 1);
  for (int i = 0; i < n; ++i) A.at(i, i) = 10 * (u(gen) + 1);
  for (int i = 0; i < n; ++i)
    for (int k = 0; k < 2; ++k) {
      const int j = col(gen);
      const double v = u(gen);
      A.at(i, j) += v;
      if (j != i) A.at(j, i) += v;
    }
  return A;
}

TEST_F(Drivers, LanczosRandomSparseAgainstLapack) {
  const int n = 2000;
  const Matrix<double> A = random_symmetric(n, 11);
  std::vector<double> all = sym_values(A);
  const std::vector<double> top(all.end() - 4, all.end());
  for (Op op : {sparse, dense}) {
    SCOPED_TRACE(testing::Message() << "op " << op);
    const SymRun r = run_sym<double>(A, op, 4, 20, "LA");
    EXPECT_EQ(r.code, 0);
    expect_pairs(A, r, top, 1e-10, 1e-8);
  }
}

// nev 1: the largest value in D[0], its vector in V's column 0.
TEST_F(Drivers, LanczosOneValue) {
  const Matrix<double> A = laplacian(100);
  const SymRun r = run_sym<double>(A, sparse, 1, 8, "LA");
  EXPECT_EQ(r.code, 0);
  ASSERT_EQ(r.values.size(), 1u);
  expect_pairs(A, r, laplacian_top(100, 1), 1e-10, 1e-8);
}

// Order 5: at 4 processes (blocks of 2) process 3 holds no rows, and at 6
// (blocks of 1) process 5 none. D is laid out so that its element 0 sits on
// the last process: it still receives its value, and every process returns
// the same code.
TEST_F(Drivers, LanczosProcessesWithoutRows) {
  Matrix<double> A(5, 5);
  for (int i = 0; i < 5; ++i) {
    A.at(i, i) = i + 1;
    if (i + 1 < 5) A.at(i, i + 1) = A.at(i + 1, i) = 0.5;
  }
  const std::vector<double> all = sym_values(A);
  for (Op op : {sparse, dense}) {
    SCOPED_TRACE(testing::Message() << "op " << op);
    KOV_array_t a = operator_of(A, op, KOV_TYPE_REAL8);
    KOV_pgrid_t grid = movers::make_grid({world_size()});
    KOV_array_t D = movers::make_array(grid, {2}, KOV_TYPE_REAL8, {1}, {world_size() - 1});
    KOV_array_t V = filled<double>({5, 2}, 7.0);
    double tol = 0;
    int code = -1;
    KOV_eigen_sym(a, 5, 2, 4, op == dense ? 1 : 2, KOV_TYPE_REAL8, "LA", V, D, 300, &tol, &code, 0);
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(agreed(code));
    std::vector<double> got = gather<double>(D);
    std::sort(got.begin(), got.end());
    EXPECT_NEAR(got[0], all[3], 1e-12);
    EXPECT_NEAR(got[1], all[4], 1e-12);
    const std::vector<double> v = gather<double>(V);
    const std::vector<double> d = gather<double>(D);
    for (int j = 0; j < 2; ++j) EXPECT_LE(residual(A, &v[5 * j], d[j]), 1e-10);
    KOV_free(&D);
    KOV_free(&V);
    KOV_free_process_grid(&grid);
    release(&a, op);
  }
}

// A failed iteration step (a which ARPACK refuses) is 312 on every process,
// with D and V unwritten.
TEST_F(Drivers, LanczosIterationFailureLeavesResultsUntouched) {
  const Matrix<double> A = laplacian(40);
  const SymRun r = run_sym<double>(A, sparse, 2, 8, "XX");
  EXPECT_EQ(r.code, KOV_ERR_EIGITER_AUPD);
  EXPECT_TRUE(agreed(r.code));
  for (double v : r.values) EXPECT_EQ(v, 7.0);
  for (double v : r.vectors) EXPECT_EQ(v, 7.0);
}

// A type the driver does not take is 12 at once.
TEST_F(Drivers, LanczosRefusesComplex) {
  int code = -1;
  double tol = 0;
  KOV_eigen_sym(nullptr, 5, 2, 4, 1, KOV_TYPE_CMPX16, "LA", nullptr, nullptr, 10, &tol, &code, 0);
  EXPECT_EQ(code, KOV_ERR_ARG_DTYPE);
}

}  // namespace
