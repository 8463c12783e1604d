// Packing a matrix into a vector and back: element (i, j) of the matrix is
// element i + j*m of the vector, rows m..lda-1 are never touched, and the
// bits of every item (NaNs included) survive.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "bi_internal.h"

namespace {
struct Case {
  int m, n, lda;
};
}  // namespace

TEST(Packing, MatrixToVectorAndBackForEveryShape) {
  const Case cases[] = {{3, 4, 3}, {3, 4, 5}, {4, 1, 9}, {1, 5, 4}, {1, 5, 1},
                        {0, 3, 2}, {3, 0, 3}, {2, 3, 2}, {5, 2, 7}};
  for (const Case &c : cases) {
    const int total = c.lda * (c.n > 0 ? c.n : 1) + 3;
    std::vector<double> A(total), back(total, -9.0);
    for (int k = 0; k < total; ++k) A[k] = 100.0 + k;
    if (c.m > 0 && c.n > 0) A[0] = -std::numeric_limits<double>::quiet_NaN();
    std::vector<double> v(c.m * c.n + 2, -5.0);
    BI_dmvcopy(c.m, c.n, A.data(), c.lda, v.data());
    for (int j = 0; j < c.n; ++j)
      for (int i = 0; i < c.m; ++i)
        EXPECT_EQ(std::memcmp(&v[i + j * c.m], &A[i + j * c.lda], 8), 0)
            << c.m << "x" << c.n << " lda " << c.lda << " (" << i << "," << j << ")";
    EXPECT_EQ(v[c.m * c.n], -5.0);  // nothing past the vector
    BI_dvmcopy(c.m, c.n, back.data(), c.lda, v.data());
    for (int k = 0; k < total; ++k) {
      const int i = k % c.lda, j = k / c.lda;
      const bool in = i < c.m && j < c.n;
      if (in)
        EXPECT_EQ(std::memcmp(&back[k], &A[k], 8), 0) << k;
      else
        EXPECT_EQ(back[k], -9.0) << "touched " << k << " for " << c.m << "x" << c.n;
    }
  }
}

TEST(Packing, NarrowItemsAndComplexAsTwiceTheRows) {
  // A 2x2 single complex matrix with leading dimension 3 is a 4x2 real one
  // with leading dimension 6.
  float A[12], v[8];
  for (int k = 0; k < 12; ++k) A[k] = static_cast<float>(k);
  BI_smvcopy(4, 2, A, 6, v);
  const float expect[8] = {0, 1, 2, 3, 6, 7, 8, 9};
  for (int k = 0; k < 8; ++k) EXPECT_EQ(v[k], expect[k]);
  int I[6] = {1, 2, 3, 4, 5, 6}, w[3] = {0, 0, 0}, J[6] = {0, 0, 0, 0, 0, 0};
  BI_imvcopy(1, 3, I, 2, w);  // one row, items lda apart
  EXPECT_EQ(w[0], 1);
  EXPECT_EQ(w[1], 3);
  EXPECT_EQ(w[2], 5);
  BI_ivmcopy(1, 3, J, 2, w);
  EXPECT_EQ(J[0], 1);
  EXPECT_EQ(J[1], 0);
  EXPECT_EQ(J[2], 3);
  EXPECT_EQ(J[4], 5);
  float B[12] = {};
  BI_svmcopy(4, 2, B, 6, v);
  for (int k = 0; k < 12; ++k) EXPECT_EQ(B[k], (k % 6) < 4 ? A[k] : 0.0f) << k;
}
