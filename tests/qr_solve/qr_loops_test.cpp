// The per-instance loops of the QR solve on several instances laid one
// after another: each instance must come out as one LAPACK or BLAS call on
// that instance alone gives it, for both sides, and the other types are
// refused.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include <kov/kov-c.h>

#include "vrenk_qr_solve.h"

extern "C" {
void dgeqrf_(const int *, const int *, double *, const int *, double *, double *, const int *, int *);
void zgeqrf_(const int *, const int *, std::complex<double> *, const int *, std::complex<double> *,
             std::complex<double> *, const int *, int *);
// The two trailing size_t arguments are the lengths of the character arguments, which Fortran
// compilers commonly expect at the end of the list; callers pass 1 for each.
void dormqr_(const char *, const char *, const int *, const int *, const int *, const double *, const int *,
             const double *, double *, const int *, double *, const int *, int *, size_t, size_t);
void zunmqr_(const char *, const char *, const int *, const int *, const int *, const std::complex<double> *,
             const int *, const std::complex<double> *, std::complex<double> *, const int *,
             std::complex<double> *, const int *, int *, size_t, size_t);
}

namespace {

// More than one instance is needed to expose a wrong step from one matrix to the next.
constexpr int kCount = 3;

// The values lie in [-1, 1] and repeat every 19 indices. For i = 4 and q = 1 the remainder is 33 %
// 19 = 14, which gives about 0.556, and the complex variant adds an imaginary part of about 0.267.
template <class T>
T entry(long i, long q) {
  const double x = static_cast<double>((7 * i + 5 * q) % 19) / 9.0 - 1.0;
  if constexpr (std::is_same_v<T, double>)
    return x;
  else
    return T(x, 0.3 * x + 0.1);
}

// kCount instances of an r x c matrix of leading dimension ld.
template <class T>
std::vector<T> stack(int ld, int c, long salt) {
  // The index runs on through all instances, so they differ from one another: a 9 x 4 instance 1
  // begins at element 36, where the pattern is shifted by 5.
  std::vector<T> v(static_cast<size_t>(ld) * c * kCount);
  for (size_t e = 0; e < v.size(); ++e) v[e] = entry<T>(static_cast<long>(e), salt);
  return v;
}

// QR factors of kCount instances of an lda x k matrix (m = lda rows).
template <class T>
void factor(int m, int k, std::vector<T> &a, std::vector<T> &tau) {
  std::vector<T> work(64 * k);
  const int lwork = static_cast<int>(work.size());
  // Instance q starts at q * m * k in a and at q * k in tau. The k scalars per instance assume m
  // >= k.
  for (int q = 0; q < kCount; ++q) {
    int info = 0;
    if constexpr (std::is_same_v<T, double>)
      dgeqrf_(&m, &k, a.data() + q * m * k, &m, tau.data() + q * k, work.data(), &lwork, &info);
    else
      zgeqrf_(&m, &k, a.data() + q * m * k, &m, tau.data() + q * k, work.data(), &lwork, &info);
    ASSERT_EQ(info, 0);
  }
}

// The reference: a single LAPACK call on one instance, overwriting c with the product.
template <class T>
void one_mqr(const char *side, const char *trans, int m, int n, int k, const T *a, int lda, const T *tau, T *c,
             int ldc) {
  // LAPACK asks for at least n elements when Q is applied from the left and m from the right;
  // sizing by m + n covers both.
  std::vector<T> work(64 * (m + n));
  const int lwork = static_cast<int>(work.size());
  int info = 0;
  if constexpr (std::is_same_v<T, double>)
    dormqr_(side, trans, &m, &n, &k, a, &lda, tau, c, &ldc, work.data(), &lwork, &info, 1, 1);
  else
    zunmqr_(side, trans, &m, &n, &k, a, &lda, tau, c, &ldc, work.data(), &lwork, &info, 1, 1);
  ASSERT_EQ(info, 0);
}

template <class T>
void check_mqr(const char *side, const char *trans) {
  SCOPED_TRACE(std::string(side) + trans + (std::is_same_v<T, double> ? " double" : " double_complex"));
  // The lower-case letter counts too, since one test passes the side as "r".
  const bool left = side[0] == 'L' || side[0] == 'l';
  // C is m x n; Q of order m (left) or n (right) from k reflectors.
  const int m = 9, n = 6, k = 4, order = left ? m : n;
  // The reflectors have the length of the side Q acts on, so each instance of a is 9 x 4 for the
  // left side and 6 x 4 for the right.
  std::vector<T> a = stack<T>(order, k, 1), tau(static_cast<size_t>(k) * kCount);
  factor<T>(order, k, a, tau);
  // expect begins as a copy of c; the reference calls and the loop under test then each overwrite
  // their own.
  std::vector<T> c = stack<T>(m, n, 2), expect = c;
  for (int q = 0; q < kCount; ++q)
    one_mqr<T>(side, trans, m, n, k, a.data() + q * order * k, order, tau.data() + q * k, expect.data() + q * m * n,
               m);
  const int type = std::is_same_v<T, double> ? KOV_TYPE_REAL8 : KOV_TYPE_CMPX16;
  // Real types go through the ormqr loop and complex ones through unmqr; each refuses the other's
  // types, as the last test shows.
  const int rc = std::is_same_v<T, double>
                     ? kov_i_ormqr_1(side, trans, m, n, k, a.data(), order, tau.data(), c.data(), m, kCount, type)
                     : kov_i_unmqr_1(side, trans, m, n, k, a.data(), order, tau.data(), c.data(), m, kCount, type);
  ASSERT_EQ(rc, 0);
  for (size_t e = 0; e < c.size(); ++e) EXPECT_LT(std::abs(c[e] - expect[e]), 1e-13) << e;
}

TEST(QrLoops, ApplyQOnEachInstance) {
  check_mqr<double>("L", "T");
  check_mqr<double>("R", "N");
  check_mqr<std::complex<double>>("L", "C");
  // Lower-case option letters must be accepted just like upper-case ones.
  check_mqr<std::complex<double>>("r", "c");
}

// Triangular solves checked by multiplying back: op(U) X = B (left) or
// X op(U) = B (right), U upper with a heavy diagonal.
TEST(QrLoops, TriangularSolveOnEachInstance) {
  for (const char *side : {"L", "R"}) {
    SCOPED_TRACE(side);
    const bool left = side[0] == 'L';
    // Two spare rows per column make lda differ from the order, so a loop that stepped between
    // triangles by order * order instead of lda * order would read the wrong data.
    const int m = 7, n = 5, order = left ? m : n, lda = order + 2;
    std::vector<double> u(static_cast<size_t>(lda) * order * kCount, 0.0);
    // Diagonal entries lie in [3, 5] and the others in [-1, 1], so no division comes near zero.
    // Everything below the diagonal stays 0.
    for (int q = 0; q < kCount; ++q)
      for (int j = 0; j < order; ++j)
        for (int i = 0; i <= j; ++i) u[i + j * lda + q * lda * order] = entry<double>(i + 3 * j, q) + (i == j ? 4 : 0);
    // The solve overwrites x, so b is kept for multiplying back.
    std::vector<double> b = stack<double>(m, n, 4), x = b;
    ASSERT_EQ(kov_i_trsm_1(side, "U", "N", "N", m, n, u.data(), lda, x.data(), m, kCount, KOV_TYPE_REAL8), 0);
    for (int q = 0; q < kCount; ++q) {
      const double *uq = u.data() + q * lda * order, *xq = x.data() + q * m * n, *bq = b.data() + q * m * n;
      for (int j = 0; j < n; ++j)
        for (int i = 0; i < m; ++i) {
          double s = 0;
          // The sums run over the full order rather than just the triangle, which is correct
          // because the lower part of u was set to zero.
          if (left)
            for (int l = 0; l < m; ++l) s += uq[i + l * lda] * xq[l + j * m];
          else
            for (int l = 0; l < n; ++l) s += xq[i + l * m] * uq[l + j * lda];
          EXPECT_NEAR(s, bq[i + j * m], 1e-12) << q << " " << i << " " << j;
        }
    }
  }
}

TEST(QrLoops, OtherTypesAndNoInstances) {
  // One double stands in for every array. It is smaller than a double complex element, so a type
  // has to be refused before any data is touched.
  double d = 0;
  EXPECT_EQ(kov_i_ormqr_1("L", "T", 1, 1, 1, &d, 1, &d, &d, 1, 1, KOV_TYPE_CMPX16), KOV_ERR_ARG_DTYPE);
  EXPECT_EQ(kov_i_ormqr_1("L", "T", 1, 1, 1, &d, 1, &d, &d, 1, 1, KOV_TYPE_INT4), KOV_ERR_ARG_DTYPE);
  EXPECT_EQ(kov_i_unmqr_1("L", "C", 1, 1, 1, &d, 1, &d, &d, 1, 1, KOV_TYPE_REAL8), KOV_ERR_ARG_DTYPE);
  EXPECT_EQ(kov_i_trsm_1("L", "U", "N", "N", 1, 1, &d, 1, &d, 1, 1, KOV_TYPE_INT8), KOV_ERR_ARG_DTYPE);
  EXPECT_EQ(kov_i_trsm_1("L", "U", "N", "N", 1, 1, &d, 1, &d, 1, 1, 12345), KOV_ERR_ARG_DTYPE);
  // With a count of 0 the loops must return success without touching the null pointers.
  EXPECT_EQ(kov_i_ormqr_1("L", "T", 4, 2, 2, nullptr, 4, nullptr, nullptr, 4, 0, KOV_TYPE_REAL8), 0);
  EXPECT_EQ(kov_i_trsm_1("L", "U", "N", "N", 4, 2, nullptr, 4, nullptr, 4, 0, KOV_TYPE_REAL4), 0);
}

}  // namespace
