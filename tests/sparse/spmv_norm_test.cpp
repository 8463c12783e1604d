// The 2-norm of a product's result, taken right after the sparse product
// on default-layout vectors, as a power iteration does: the norm of A x for
// the symmetric tridiagonal (2 on the diagonal, -1 beside it) against the
// closed form, and a few steps of the iteration against its eigenvalue
// bound, for sizes from one element to more than the processes. The
// program is linked from the static archive, where only the units it
// names are taken: the norm's PBLAS messages must still go through the
// library's own grid layer.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "sparse_support.h"

namespace {

using namespace sp;

struct Tridiagonal {
  std::vector<int32_t> rows, cols;
  std::vector<double> vals;
};

Tridiagonal tridiagonal(int n) {
  Tridiagonal t;
  for (int i = 0; i < n; ++i)
    for (int j = i - 1; j <= i + 1; ++j)
      if (j >= 0 && j < n) {
        t.rows.push_back(i);
        t.cols.push_back(j);
        t.vals.push_back(i == j ? 2.0 : -1.0);
      }
  return t;
}

class SpmvNorm : public ::testing::TestWithParam<int> {};

TEST_P(SpmvNorm, NormOfTheProductAfterTheProduct) {
  const int n = GetParam();
  const Tridiagonal t = tridiagonal(n);
  KOV_array_t r = line(t.rows), c = line(t.cols), v = line(t.vals), A = nullptr;
  ASSERT_EQ(KOV_declare_sparse(&A, KOV_SPARSE_COO, n, n, r, c, v), 0);
  // x = (1, 2, .., n): (A x)_i = 2 i - (i - 1) - (i + 1) = 0 inside, 0 at
  // the first row (2 - 2) and n + 1 at the last; n = 1 gives 2.
  std::vector<double> xs(n);
  for (int i = 0; i < n; ++i) xs[i] = i + 1;
  KOV_array_t x = line(xs), y = line(std::vector<double>(n, 0.0));
  ASSERT_EQ(KOV_matvec_sparse(y, A, x), 0);
  double nu = -1;
  ASSERT_EQ(KOV_gbl_2_norm(&nu, y), 0);
  EXPECT_DOUBLE_EQ(nu, n == 1 ? 2.0 : n + 1.0);
  // The power iteration's steps: product, norm, scaling; every norm lies
  // within the eigenvalue bound 4 of the tridiagonal (and is 2 for n = 1).
  std::vector<double> ones(n, 1.0);
  KOV_array_t p = line(ones);
  for (int it = 0; it < 5; ++it) {
    ASSERT_EQ(KOV_matvec_sparse(y, A, p), 0);
    double s = -1;
    ASSERT_EQ(KOV_gbl_2_norm(&s, y), 0);
    EXPECT_GT(s, 0.0);
    EXPECT_LE(s, 4.0 * std::sqrt(static_cast<double>(n)));
    movers::for_each_local(desc(y), [&](const long *, unsigned char *q) {
      *reinterpret_cast<double *>(q) /= s;
    });
    std::swap(p, y);
  }
  KOV_free_sparse(&A);
  for (KOV_array_t *a : {&r, &c, &v, &x, &y, &p}) KOV_free(a);
}

INSTANTIATE_TEST_SUITE_P(Sizes, SpmvNorm, ::testing::Values(1, 2, 3, 5, 7, 40, 101));

}  // namespace
