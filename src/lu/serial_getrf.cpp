// vrenk_dgetrf_: P A = L U of one local M x N double matrix with partial
// pivoting, LAPACK's right-looking blocked algorithm and argument list,
// whose trailing update A22 := A22 - A21 A12 runs on the library's own
// kernel dgemmx_am1_. Row i was exchanged with row IPIV(i) (1-based, over
// the whole matrix); INFO is 0, -k for a bad k-th argument (reported
// through xerbla_ as DGETRF), or the first k with U(k,k) exactly zero, in
// which case the factorisation is still completed.
#include <algorithm>
#include <cstddef>

#include "vrenk_la.hpp"
#include "vrenk_lu_update.h"


extern "C" void vrenk_dgetrf_(const int *m, const int *n, double *a, const int *lda, int *ipiv,
                              int *info) {
  const int M = *m, N = *n, LDA = *lda;
  *info = 0;
  if (M < 0)
    *info = -1;
  else if (N < 0)
    *info = -2;
  else if (LDA < std::max(1, M))
    *info = -4;
  if (*info != 0) {
    const int arg = -*info;
    xerbla_("DGETRF", &arg, 6);
    return;
  }
  if (M == 0 || N == 0) return;

  const int one = 1, none = -1;
  const int nb = ilaenv_(&one, "DGETRF", " ", m, n, &none, &none, 6, 1);
  const int mn = std::min(M, N);
  if (nb <= 1 || nb >= mn) {
    kov::la::getf2(m, n, a, lda, ipiv, info);
    return;
  }
  auto A = [&](int i, int j) { return a + (i - 1) + static_cast<long>(j - 1) * LDA; };
  const double done = 1.0;
  for (int j = 1; j <= mn; j += nb) {
    const int jb = std::min(mn - j + 1, nb);
    // Factor the panel and make its pivots absolute row numbers.
    const int prows = M - j + 1;
    int iinfo = 0;
    kov::la::getf2(&prows, &jb, A(j, j), lda, ipiv + (j - 1), &iinfo);
    if (*info == 0 && iinfo > 0) *info = iinfo + j - 1;
    for (int i = j; i <= std::min(M, j + jb - 1); ++i) ipiv[i - 1] += j - 1;
    // Apply the interchanges to the columns on the left.
    const int left = j - 1, k1 = j, k2 = j + jb - 1;
    kov::la::laswp(&left, a, lda, &k1, &k2, ipiv, &one);
    if (j + jb <= N) {
      // The block row of U, then the trailing update.
      const int right = N - j - jb + 1;
      kov::la::laswp(&right, A(1, j + jb), lda, &k1, &k2, ipiv, &one);
      kov::la::trsm("Left", "Lower", "No transpose", "Unit", &jb, &right, &done, A(j, j), lda, A(j, j + jb), lda);
      if (j + jb <= M) {
        const int below = M - j - jb + 1;
        dgemmx_am1_(&below, &right, &jb, A(j + jb, j), lda, A(j, j + jb), lda, A(j + jb, j + jb),
                    lda);
      }
    }
  }
}
