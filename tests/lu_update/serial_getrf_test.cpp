// The serial blocked LU against LAPACK dgetrf_ on the same matrices:
// identical pivots and factors within 1e-13 of the matrix's scale, one
// unblocked panel and many, tall and wide; a zero first column gives INFO 1
// with the rest factored; bad arguments give LAPACK's codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "kov/kov-c.h"
#include "vrenk_lu_update.h"

extern "C" void dgetrf_(const int *m, const int *n, double *a, const int *lda, int *ipiv,
                        int *info);

namespace {

struct Case {
  int m, n;
  bool zero_first_column;
};

void check(const Case &c) {
  SCOPED_TRACE(::testing::Message() << c.m << " x " << c.n << (c.zero_first_column ? " zero" : ""));
  // Two rows more than M leave padding below each column, so a routine that confuses LDA with M
  // shows up in the comparison.
  const int lda = c.m + 2, mn = std::min(c.m, c.n);
  // The seed depends on the shape alone, so a failing case draws the same matrix on every run.
  std::mt19937_64 g(7919u * c.m + c.n);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> a(static_cast<size_t>(lda) * c.n);
  for (double &x : a) x = u(g);
  if (c.zero_first_column)
    for (int i = 0; i < c.m; ++i) a[i] = 0.0;
  std::vector<double> ref = a;
  // One entry beyond the min(M, N) pivots holds -5 and must still hold it at the end, which
  // catches a write past the pivot array.
  std::vector<int> ipiv(mn + 1, -5), ref_ipiv(mn + 1, -5);
  int info = -99, ref_info = -99;
  vrenk_dgetrf_(&c.m, &c.n, a.data(), &lda, ipiv.data(), &info);
  dgetrf_(&c.m, &c.n, ref.data(), &lda, ref_ipiv.data(), &ref_info);
  EXPECT_EQ(info, ref_info);
  EXPECT_EQ(info, c.zero_first_column ? 1 : 0);
  EXPECT_EQ(ipiv, ref_ipiv);
  // Pivots are 1-based and are chosen from the current row down: for 7 x 7, the third (i = 2) must
  // lie in 3..7.
  for (int i = 0; i < mn; ++i) {
    EXPECT_GE(ipiv[i], i + 1);
    EXPECT_LE(ipiv[i], c.m);
  }
  double scale = 1.0, worst = 0.0;
  long padding_changed = 0;
  for (int j = 0; j < c.n; ++j)
    for (int i = 0; i < lda; ++i) {
      const size_t p = i + static_cast<size_t>(j) * lda;
      // Both copies began with the same random padding, so these rows are compared exactly, with
      // no rounding allowance.
      if (i >= c.m) {
        padding_changed += a[p] != ref[p];
        continue;
      }
      scale = std::max(scale, std::fabs(ref[p]));
      const double d = std::fabs(a[p] - ref[p]);
      if (!(d <= worst)) worst = d;
    }
  EXPECT_LE(worst, 1e-13 * scale);
  EXPECT_EQ(padding_changed, 0);
  EXPECT_EQ(ipiv[mn], -5);
}

TEST(SerialGetrf, MatchesLapack) {
  const Case cases[] = {{1, 1, false},     {7, 7, false},     {64, 64, false}, {300, 300, false},
                        {301, 200, false}, {200, 301, false}, {65, 65, false}, {130, 7, false},
                        {7, 7, true},      {300, 300, true},  {301, 200, true}};
  for (const Case &c : cases) check(c);
}

TEST(SerialGetrf, BadArgumentsGiveLapackCodes) {
  struct Bad {
    int m, n, lda, code;
  };
  // The first illegal argument in order decides the code: M = -1, N = -1, LDA = 0 gives -1. LDA
  // must be at least max(1, M), so 0 x 0 with LDA 0 still gives -4, while 0 x 3 with LDA 1 is a
  // legal empty matrix and gives 0.
  const Bad cases[] = {{-1, 3, 3, -1}, {-1, -1, 0, -1}, {3, -1, 3, -2},
                       {3, -2, 1, -2}, {3, 3, 2, -4},   {0, 0, 0, -4},
                       {0, 3, 0, -4},  {0, 3, 1, 0},    {3, 0, 3, 0}};
  for (const Bad &b : cases) {
    SCOPED_TRACE(::testing::Message() << b.m << " " << b.n << " " << b.lda);
    std::vector<double> a(16, 2.5);
    std::vector<int> ipiv(4, -5);
    int info = 99, ref_info = 99;
    vrenk_dgetrf_(&b.m, &b.n, a.data(), &b.lda, ipiv.data(), &info);
    EXPECT_EQ(info, b.code);
    dgetrf_(&b.m, &b.n, a.data(), &b.lda, ipiv.data(), &ref_info);
    EXPECT_EQ(info, ref_info);
    // Both routines were handed these same arrays, so this shows that neither wrote to them, in
    // the empty cases too.
    EXPECT_EQ(a, std::vector<double>(16, 2.5));
    EXPECT_EQ(ipiv, std::vector<int>(4, -5));
  }
}

}  // namespace
