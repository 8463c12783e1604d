// The small-order LU kernels of the stacked LU against LAPACK's ?getrf_ and
// ?getrs_ on the same matrices: the same pivots on matrices without near
// ties, factors and solutions within the rounding of either, the first zero
// pivot reported with the factorisation completed, every shape up to the
// largest order the stacked path gives them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "vrenk_lu_small.h"

extern "C" {
void dgetrf_(const int *, const int *, double *, const int *, int *, int *);
void sgetrf_(const int *, const int *, float *, const int *, int *, int *);
void dgetrs_(const char *, const int *, const int *, const double *, const int *, const int *,
             double *, const int *, int *, size_t);
void sgetrs_(const char *, const int *, const int *, const float *, const int *, const int *,
             float *, const int *, int *, size_t);
}

namespace {

void lapack_getrf(int m, int n, double *a, int lda, int *ipiv, int *info) {
  dgetrf_(&m, &n, a, &lda, ipiv, info);
}
void lapack_getrf(int m, int n, float *a, int lda, int *ipiv, int *info) {
  sgetrf_(&m, &n, a, &lda, ipiv, info);
}
void lapack_getrs(int n, int r, const double *a, int lda, const int *ipiv, double *b, int ldb) {
  int info = 0;
  dgetrs_("N", &n, &r, a, &lda, ipiv, b, &ldb, &info, 1);
}
void lapack_getrs(int n, int r, const float *a, int lda, const int *ipiv, float *b, int ldb) {
  int info = 0;
  sgetrs_("N", &n, &r, a, &lda, ipiv, b, &ldb, &info, 1);
}

struct Case {
  int m, n, lda;
  // Column zero_col (when not negative) is zero, so that U holds an exact
  // zero on the diagonal from that column on.
  int zero_col;
};

const Case kCases[] = {
    {1, 1, 1, -1},   {2, 2, 2, -1},   {5, 5, 7, -1},   {16, 16, 16, -1}, {17, 9, 20, -1},
    {9, 17, 9, -1},  {33, 33, 33, -1}, {64, 64, 64, -1}, {64, 40, 70, -1}, {12, 12, 12, 0},
    {12, 12, 12, 5}, {12, 12, 12, 11},
    // Panel edges: orders a multiple of the panel width and one short of
    // it, a wide matrix whose last panel is narrower, a tall one, an exact
    // zero in the middle of a panel of a full-width matrix.
    {48, 48, 50, -1}, {63, 63, 63, -1}, {21, 45, 23, -1}, {64, 19, 64, -1}, {64, 64, 64, 20},
};

template <class R>
std::vector<R> matrix(const Case &c, unsigned seed) {
  std::mt19937 rng(seed);
  // Values on a coarse grid of the interval: exact in both precisions, and
  // the candidates of a column far apart.
  std::uniform_int_distribution<int> u(-4096, 4096);
  std::vector<R> a(static_cast<size_t>(c.lda) * c.n, R(-77));
  for (int j = 0; j < c.n; ++j)
    for (int i = 0; i < c.m; ++i) {
      const R v = R(u(rng)) / R(1024);
      a[i + static_cast<size_t>(j) * c.lda] = j == c.zero_col ? R(0) : v;
    }
  return a;
}

template <class R>
void check_case(const Case &c, unsigned seed, kov::lu::SmallLuIsa isa) {
  SCOPED_TRACE(std::to_string(c.m) + " x " + std::to_string(c.n) + " lda " + std::to_string(c.lda) +
               (sizeof(R) == 4 ? " float" : " double") + " kernels " + std::to_string(int(isa)));
  const R eps = std::numeric_limits<R>::epsilon();
  const std::vector<R> a0 = matrix<R>(c, seed);
  std::vector<R> ours = a0, ref = a0;
  const int mn = std::min(c.m, c.n);
  std::vector<int> p_ours(mn, -1), p_ref(mn, -1);
  int info_ref = 0;
  lapack_getrf(c.m, c.n, ref.data(), c.lda, p_ref.data(), &info_ref);
  const int info = kov::lu::small_getrf(c.m, c.n, ours.data(), c.lda, p_ours.data(), isa);
  EXPECT_EQ(info, info_ref);
  EXPECT_EQ(p_ours, p_ref);
  R norm = 0;
  for (R v : a0) norm = std::max(norm, std::abs(v));
  R worst = 0;
  for (int j = 0; j < c.n; ++j)
    for (int i = 0; i < c.lda; ++i) {
      const size_t at = i + static_cast<size_t>(j) * c.lda;
      if (i >= c.m)
        EXPECT_EQ(ours[at], a0[at]) << "row " << i << " beyond the matrix changed";
      else
        worst = std::max(worst, std::abs(ours[at] - ref[at]));
    }
  EXPECT_LE(worst, R(4) * c.m * eps * std::max(norm, R(1)) * R(c.n)) << "factors";
  if (c.m != c.n || info_ref != 0) return;
  // Two right-hand sides solved with either factorisation.
  const int ldb = c.n + 3;
  std::vector<R> b(static_cast<size_t>(ldb) * 2);
  for (size_t i = 0; i < b.size(); ++i) b[i] = R(int(i % 7) - 3);
  std::vector<R> xb = b, xr = b;
  kov::lu::small_getrs(c.n, 2, ours.data(), c.lda, p_ours.data(), xb.data(), ldb, isa);
  lapack_getrs(c.n, 2, ref.data(), c.lda, p_ref.data(), xr.data(), ldb);
  R xnorm = 0, diff = 0;
  for (int r = 0; r < 2; ++r)
    for (int i = 0; i < ldb; ++i) {
      const size_t at = i + static_cast<size_t>(r) * ldb;
      if (i >= c.n) {
        EXPECT_EQ(xb[at], b[at]);
        continue;
      }
      xnorm = std::max(xnorm, std::abs(xr[at]));
      diff = std::max(diff, std::abs(xb[at] - xr[at]));
    }
  // The residual of our solution against the original matrix.
  R resid = 0;
  for (int r = 0; r < 2; ++r)
    for (int i = 0; i < c.n; ++i) {
      R s = -b[i + static_cast<size_t>(r) * ldb];
      for (int j = 0; j < c.n; ++j) s += a0[i + static_cast<size_t>(j) * c.lda] * xb[j + static_cast<size_t>(r) * ldb];
      resid = std::max(resid, std::abs(s));
    }
  EXPECT_LE(resid, R(20) * c.n * eps * std::max(norm, R(1)) * std::max(xnorm, R(1))) << "residual";
}

// Every instruction set's kernels the machine runs.
TEST(SmallLu, PivotsFactorsAndSolvesAsLapack) {
  using kov::lu::SmallLuIsa;
  for (SmallLuIsa isa : {SmallLuIsa::baseline, SmallLuIsa::wide, SmallLuIsa::widest}) {
    if (!kov::lu::small_lu_runs_on(isa)) continue;
    unsigned seed = 5;
    for (const Case &c : kCases) {
      check_case<double>(c, ++seed, isa);
      check_case<float>(c, seed, isa);
    }
  }
}

// The calls without an instruction set take the widest the machine runs.
TEST(SmallLu, DefaultIsTheWidestSetTheMachineRuns) {
  using kov::lu::SmallLuIsa;
  const SmallLuIsa best = kov::lu::small_lu_isa();
  EXPECT_TRUE(kov::lu::small_lu_runs_on(best));
  for (SmallLuIsa wider : {SmallLuIsa::wide, SmallLuIsa::widest})
    EXPECT_TRUE(int(wider) <= int(best) || !kov::lu::small_lu_runs_on(wider));
}

}  // namespace
