// vrenk_dgetrf_: P A = L U of one local M x N double matrix with partial
// pivoting, LAPACK's right-looking blocked algorithm and argument list,
// whose trailing update A22 := A22 - A21 A12 runs on the library's own
// kernel dgemmx_am1_. Row i was exchanged with row IPIV(i) (1-based, over
// the whole matrix); INFO is 0, -k for a bad k-th argument (reported
// through xerbla_ as DGETRF), or the first k with U(k,k) exactly zero, in
// which case the factorisation is still completed.
#include <algorithm>
#include <cstddef>

#include "vrenk_lu_update.h"

extern "C" {
int ilaenv_(const int *ispec, const char *name, const char *opts, const int *n1, const int *n2,
            const int *n3, const int *n4, size_t name_len, size_t opts_len);
void dgetf2_(const int *m, const int *n, double *a, const int *lda, int *ipiv, int *info);
void dlaswp_(const int *n, double *a, const int *lda, const int *k1, const int *k2, const int *ipiv,
             const int *incx);
void dtrsm_(const char *side, const char *uplo, const char *transa, const char *diag, const int *m,
            const int *n, const double *alpha, const double *a, const int *lda, double *b,
            const int *ldb, size_t side_len, size_t uplo_len, size_t transa_len, size_t diag_len);
void xerbla_(const char *srname, const int *info, size_t srname_len);
}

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
    dgetf2_(m, n, a, lda, ipiv, info);
    return;
  }
  auto A = [&](int i, int j) { return a + (i - 1) + static_cast<long>(j - 1) * LDA; };
  const double done = 1.0;
  for (int j = 1; j <= mn; j += nb) {
    const int jb = std::min(mn - j + 1, nb);
    // Factor the panel and make its pivots absolute row numbers.
    const int prows = M - j + 1;
    int iinfo = 0;
    dgetf2_(&prows, &jb, A(j, j), lda, ipiv + (j - 1), &iinfo);
    if (*info == 0 && iinfo > 0) *info = iinfo + j - 1;
    for (int i = j; i <= std::min(M, j + jb - 1); ++i) ipiv[i - 1] += j - 1;
    // Apply the interchanges to the columns on the left.
    const int left = j - 1, k1 = j, k2 = j + jb - 1;
    dlaswp_(&left, a, lda, &k1, &k2, ipiv, &one);
    if (j + jb <= N) {
      // The block row of U, then the trailing update.
      const int right = N - j - jb + 1;
      dlaswp_(&right, A(1, j + jb), lda, &k1, &k2, ipiv, &one);
      dtrsm_("Left", "Lower", "No transpose", "Unit", &jb, &right, &done, A(j, j), lda,
             A(j, j + jb), lda, 4, 5, 12, 4);
      if (j + jb <= M) {
        const int below = M - j - jb + 1;
        dgemmx_am1_(&below, &right, &jb, A(j + jb, j), lda, A(j, j + jb), lda, A(j + jb, j + jb),
                    lda);
      }
    }
  }
}
