// The nonsymmetric, complex and singular value drivers through the entry,
// against LAPACK on the dense images: values by nearest reference, vectors
// by residual, dense and sparse operators alike.
#include <gtest/gtest.h>

#include "eigen_support.h"
#include "vrenk_eigen_iter.h"

namespace {

using namespace eig;
using C = std::complex<double>;

class Values : public movers::Session {};

// Enough for the checks, and far fewer restarts than machine precision.
constexpr double kTol = 1e-11;

// Each computed value within rel of its nearest reference value.
void expect_in(const std::vector<C> &got, const std::vector<C> &want, double rel) {
  for (const C &g : got) {
    double best = 1e300;
    for (const C &w : want) best = std::min(best, std::abs(g - w) / std::abs(w));
    EXPECT_LE(best, rel) << g;
  }
}

std::vector<C> by_magnitude(std::vector<C> v, size_t count) {
  std::sort(v.begin(), v.end(), [](C a, C b) { return std::abs(a) > std::abs(b); });
  v.resize(count);
  return v;
}

// A real nonsymmetric matrix: a spread diagonal, a 2 x 2 block with the
// pair 12 +- 3i on top, and a small random coupling.
Matrix<double> nonsymmetric(int n) {
  Matrix<double> A(n, n);
  std::mt19937 gen(5);
  std::uniform_real_distribution<double> u(-1, 1);
  for (int i = 0; i < n - 2; ++i) A.at(i, i) = 10.0 * (i + 1) / n;
  A.at(n - 2, n - 2) = A.at(n - 1, n - 1) = 12;
  A.at(n - 2, n - 1) = 3;
  A.at(n - 1, n - 2) = -3;
  for (int k = 0; k < 3 * n; ++k) A.at(gen() % n, gen() % n) += 0.01 * u(gen);
  return A;
}

std::vector<C> dgeev_values(const Matrix<double> &A) {
  std::vector<double> a = A.a, wr(A.n), wi(A.n), work(8 * A.n);
  int n = A.n, one = 1, lwork = 8 * A.n, info = 0;
  double dummy = 0;
  dgeev_("N", "N", &n, a.data(), &n, wr.data(), wi.data(), &dummy, &one, &dummy, &one, work.data(), &lwork, &info);
  EXPECT_EQ(info, 0);
  std::vector<C> w;
  for (int i = 0; i < n; ++i) w.emplace_back(wr[i], wi[i]);
  return w;
}

// GEN, real: values as rows (re, im) of D, a pair (a, b), (a, -b) in
// consecutive rows, its vector as V's two columns (re, im).
void expect_real_gen(const Matrix<double> &A, KOV_array_t a, int nev, int ncv, double rel) {
  const int n = A.n;
  KOV_array_t V = filled<double>({n, nev}, 7.0), D = filled<double>({nev, 2}, 7.0);
  double tol = kTol;
  EXPECT_EQ(KOV_eigen_iter(a, nev, ncv, KOV_EIGEN_GEN, "LM", V, D, 3000, &tol, 0, 1, 0, 1, 0), 0);
  const std::vector<double> d = gather<double>(D), v = gather<double>(V);
  std::vector<C> got;
  for (int i = 0; i < nev; ++i) got.emplace_back(d[i], d[nev + i]);
  expect_in(got, by_magnitude(dgeev_values(A), nev + 1), rel);
  const double norm = frobenius(A);
  bool pair_seen = false;
  for (int i = 0; i < nev; ++i) {
    if (got[i].imag() == 0) {
      EXPECT_LE(residual(A, &v[size_t(n) * i], got[i].real()), 1e-8 * norm) << i;
      continue;
    }
    if (got[i].imag() < 0 || i + 1 >= nev) continue;  // the second of a pair, or a pair cut at nev
    pair_seen = true;
    EXPECT_EQ(got[i + 1], std::conj(got[i]));
    std::vector<C> z(n);
    for (int r = 0; r < n; ++r) z[r] = C(v[size_t(n) * i + r], v[size_t(n) * (i + 1) + r]);
    EXPECT_LE(residual(cast<C>(A), z.data(), got[i]), 1e-8 * norm) << i;
  }
  EXPECT_TRUE(pair_seen);
  KOV_free(&V);
  KOV_free(&D);
}

TEST_F(Values, ArnoldiAgainstDgeev) {
  const Matrix<double> A = nonsymmetric(200);
  KOV_array_t dense = dense_of(A), sparse = sparse_of(A);
  for (KOV_array_t a : {dense, sparse}) expect_real_gen(A, a, 6, 20, 1e-10);
  KOV_free(&dense);
  KOV_free_sparse(&sparse);
}

// A 4 x 4 rotation-like operator: its two wanted eigenvalues are the pair
// 2 +- i.
TEST_F(Values, ArnoldiRotationPair) {
  Matrix<double> A(4, 4);
  A.at(0, 0) = A.at(1, 1) = 2;
  A.at(0, 1) = 1;
  A.at(1, 0) = -1;
  A.at(2, 2) = 0.5;
  A.at(3, 3) = 0.25;
  KOV_array_t a = dense_of(A);
  KOV_array_t V = filled<double>({4, 2}, 7.0), D = filled<double>({2, 2}, 7.0);
  double tol = kTol;
  EXPECT_EQ(KOV_eigen_iter(a, 2, 4, KOV_EIGEN_GEN, "LM", V, D, 300, &tol, 0, 1, 0, 1, 0), 0);
  const std::vector<double> d = gather<double>(D), v = gather<double>(V);
  // Rows (2, 1) and (2, -1), in ARPACK's order; V's columns the real and
  // imaginary parts of the first one's vector.
  EXPECT_NEAR(d[0], 2, 1e-12);
  EXPECT_NEAR(d[1], 2, 1e-12);
  EXPECT_NEAR(std::fabs(d[2]), 1, 1e-12);
  EXPECT_EQ(d[3], -d[2]);
  std::vector<C> z(4);
  for (int r = 0; r < 4; ++r) z[r] = C(v[r], v[4 + r]);
  EXPECT_LE(residual(cast<C>(A), z.data(), C(d[0], d[2])), 1e-10);
  KOV_free(&a);
  KOV_free(&V);
  KOV_free(&D);
}

Matrix<C> random_complex(int n, bool hermitian, unsigned seed) {
  Matrix<C> A(n, n);
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(-1, 1);
  for (int i = 0; i < n; ++i) A.at(i, i) = hermitian ? C(10.0 * (i + 1) / n) : C(10.0 * (i + 1) / n, u(gen));
  for (int k = 0; k < 2 * n; ++k) {
    const int i = gen() % n, j = gen() % n;
    const C v(0.1 * u(gen), 0.1 * u(gen));
    if (!hermitian) {
      A.at(i, j) += v;
    } else if (i != j) {
      A.at(i, j) += v;
      A.at(j, i) += std::conj(v);
    }
  }
  return A;
}

template <class T>
std::vector<C> as_complex(const std::vector<T> &v) {
  return std::vector<C>(v.begin(), v.end());
}

// Complex runs: D's nev complex values and V's vectors by residual.
void expect_complex(const Matrix<C> &A, KOV_array_t a, KOV_eigen_iter_type kind, const char *which, int nev,
                    const std::vector<C> &want, double rel) {
  const int n = A.n;
  KOV_array_t V = filled<C>({n, nev}, C(7)), D = filled<C>({nev}, C(7));
  double tol = kTol;
  EXPECT_EQ(KOV_eigen_iter(a, nev, 20, kind, which, V, D, 3000, &tol, 0, 1, 0, 1, 0), 0);
  const std::vector<C> d = gather<C>(D), v = gather<C>(V);
  expect_in(d, want, rel);
  const double norm = frobenius(A);
  for (int i = 0; i < nev; ++i) {
    EXPECT_LE(residual(A, &v[size_t(n) * i], d[i]), 1e-8 * norm) << i;
    if (kind == KOV_EIGEN_SYM) {
      EXPECT_LE(std::fabs(d[i].imag()), 1e-12 * std::abs(d[i])) << i;
    }
  }
  KOV_free(&V);
  KOV_free(&D);
}

TEST_F(Values, HermitianGoesToTheComplexDriver) {
  const Matrix<C> A = random_complex(300, true, 3);
  std::vector<C> a = A.a, work(4 * 300);
  std::vector<double> w(300), rwork(3 * 300);
  int n = 300, lwork = 4 * 300, info = 0;
  zheev_("N", "U", &n, a.data(), &n, w.data(), work.data(), &lwork, rwork.data(), &info);
  ASSERT_EQ(info, 0);
  const std::vector<C> want(w.end() - 5, w.end());
  KOV_array_t dense = dense_of(A), sparse = sparse_of(A);
  for (KOV_array_t op : {dense, sparse}) expect_complex(A, op, KOV_EIGEN_SYM, "LR", 4, want, 1e-10);
  KOV_free(&dense);
  KOV_free_sparse(&sparse);
}

TEST_F(Values, ComplexGeneralAgainstZgeev) {
  const Matrix<C> A = random_complex(200, false, 4);
  std::vector<C> a = A.a, w(200), work(4 * 200);
  std::vector<double> rwork(2 * 200);
  int n = 200, one = 1, lwork = 4 * 200, info = 0;
  C dummy;
  zgeev_("N", "N", &n, a.data(), &n, w.data(), &dummy, &one, &dummy, &one, work.data(), &lwork, rwork.data(), &info);
  ASSERT_EQ(info, 0);
  KOV_array_t op = dense_of(A);
  expect_complex(A, op, KOV_EIGEN_GEN, "LM", 4, by_magnitude(w, 5), 1e-10);
  KOV_free(&op);
}

// A rectangular matrix with spread singular values: a scaled diagonal in
// its top square and a small random coupling.
template <class T>
Matrix<T> rectangular(int m, int n, unsigned seed) {
  Matrix<T> A(m, n);
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(-1, 1);
  for (int i = 0; i < n; ++i) A.at(i, i) = T(10.0 * (i + 1) / n);
  for (int k = 0; k < 2 * m; ++k) {
    const int i = gen() % m, j = gen() % n;
    if constexpr (std::is_same_v<T, C>)
      A.at(i, j) += C(0.05 * u(gen), 0.05 * u(gen));
    else
      A.at(i, j) += 0.05 * u(gen);
  }
  return A;
}

template <class T>
std::vector<double> gesvd_values(Matrix<T> A) {
  int m = A.m, n = A.n, one = 1, lwork = 10 * (m + n), info = 0;
  std::vector<double> s(std::min(m, n));
  std::vector<T> work(lwork);
  T dummy;
  if constexpr (std::is_same_v<T, C>) {
    std::vector<double> rwork(5 * std::min(m, n));
    zgesvd_("N", "N", &m, &n, A.a.data(), &m, s.data(), &dummy, &one, &dummy, &one, work.data(), &lwork,
            rwork.data(), &info);
  } else {
    dgesvd_("N", "N", &m, &n, A.a.data(), &m, s.data(), &dummy, &one, &dummy, &one, work.data(), &lwork, &info);
  }
  EXPECT_EQ(info, 0);
  return s;
}

// ||A^H A v - s^2 v|| for a whole A.
template <class T>
double normal_residual(const Matrix<T> &A, const T *v, double s) {
  std::vector<C> t(A.m, 0.0), y(A.n, 0.0);
  for (int j = 0; j < A.n; ++j)
    for (int i = 0; i < A.m; ++i) t[i] += C(A.at(i, j)) * C(v[j]);
  double r = 0;
  for (int j = 0; j < A.n; ++j) {
    for (int i = 0; i < A.m; ++i) y[j] += std::conj(C(A.at(i, j))) * t[i];
    r += std::norm(y[j] - s * s * C(v[j]));
  }
  return std::sqrt(r);
}

template <class T>
void expect_svd(const Matrix<T> &A, KOV_array_t a, int nev, int ncv, double rel) {
  const int n = A.n;
  KOV_array_t V = filled<T>({n, nev}, T(7)), D = filled<T>({nev}, T(7));
  double tol = kTol;
  EXPECT_EQ(KOV_eigen_iter(a, nev, ncv, KOV_EIGEN_SVD, std::is_same_v<T, C> ? "LR" : "LA", V, D, 3000, &tol, 0, 1, 0,
                           1, 0),
            0);
  const std::vector<T> d = gather<T>(D), v = gather<T>(V);
  const std::vector<double> s = gesvd_values(A);
  std::vector<C> want(s.begin(), s.begin() + nev + 1);
  expect_in(as_complex(d), want, rel);
  const double norm = frobenius(A);
  for (int i = 0; i < nev; ++i)
    EXPECT_LE(normal_residual(A, &v[size_t(n) * i], std::real(d[i])), 1e-8 * norm * norm) << i;
  KOV_free(&V);
  KOV_free(&D);
}

// Dense and sparse, real 600 x 400 against dgesvd and complex 300 x 200
// against zgesvd.
template <class T>
void expect_svd_both(int m, int n, unsigned seed) {
  const Matrix<T> A = rectangular<T>(m, n, seed);
  KOV_array_t dense = dense_of(A), sparse = sparse_of(A);
  for (KOV_array_t op : {dense, sparse}) expect_svd(A, op, 3, 20, 1e-9);
  KOV_free(&dense);
  KOV_free_sparse(&sparse);
}

TEST_F(Values, RealSingularValuesAgainstDgesvd) { expect_svd_both<double>(600, 400, 8); }
TEST_F(Values, ComplexSingularValuesAgainstZgesvd) { expect_svd_both<C>(300, 200, 9); }

// A 5 x 3 sparse matrix: at 4 processes (blocks of 1) process 3 holds no
// rows of the 3-vectors and takes part in both products.
TEST_F(Values, SmallSparseSingularValues) {
  Matrix<double> A(5, 3);
  const double entries[5][3] = {{3, 0, 1}, {0, 2, 0}, {1, 0, 0}, {0, 1, 4}, {2, 0, 0}};
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 3; ++j) A.at(i, j) = entries[i][j];
  KOV_array_t a = sparse_of(A);
  expect_svd(A, a, 1, 3, 1e-12);
  KOV_free_sparse(&a);
}

// The principal roots the complex driver takes, and the clamp of a real
// value left slightly negative by rounding.
TEST(SingularValueRoots, PrincipalRoot) {
  using kov::eigen_iter::singular_value;
  EXPECT_EQ(singular_value(C(4, 0)), C(2, 0));
  EXPECT_NEAR(std::abs(singular_value(C(0, 2)) - C(1, 1)), 0, 1e-15);
  EXPECT_NEAR(std::abs(singular_value(C(0, -2)) - C(1, -1)), 0, 1e-15);
  EXPECT_NEAR(std::abs(singular_value(std::complex<float>(0, 2)) - std::complex<float>(1, 1)), 0, 1e-7);
  EXPECT_NEAR(std::abs(singular_value(C(-1e-30, 0)) - C(0, 1e-15)), 0, 1e-30);
  EXPECT_EQ(singular_value(-1e-30), 0.0);
  EXPECT_EQ(singular_value(-1e-20f), 0.0f);
  EXPECT_EQ(singular_value(9.0), 3.0);
}

}  // namespace
