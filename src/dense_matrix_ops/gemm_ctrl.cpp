// The GEMM hooks: the multiply kernels and the cyclic multiply call them
// where they would call the BLAS dgemm_ and sgemm_, so that the subtract
// update C := C - A B of the double path reaches the LU's tuned kernel.
#include "vrenk_la.hpp"
#include "vrenk_lu_update.h"
#include "vrenk_mat_mult.h"

namespace {

bool untransposed(const char *t) {
  return *t == 'N' || *t == 'n';
}

// alpha within 1e-10 of -1 and beta within 1e-10 of 1, both strict, so a
// NaN fails; the outer bounds are the stored doubles nearest -1.0000000001
// and 1.0000000001, the inner ones computed from the stored 1e-10.
bool subtract_update(double alpha, double beta) {
  return alpha > -1.0000000001 && alpha < 1e-10 - 1.0 && beta > 1.0 - 1e-10 && beta < 1.0000000001;
}

}  // namespace

extern "C" {

void dgemm_ctrl_(const char *transa, const char *transb, const int *m, const int *n, const int *k,
                 const double *alpha, const double *a, const int *lda, const double *b,
                 const int *ldb, const double *beta, double *c, const int *ldc, size_t transa_len,
                 size_t transb_len) {
  // The tuned kernel wants at least one inner index; an empty product is
  // the BLAS routine's scaling of C by beta.
  if (subtract_update(*alpha, *beta) && untransposed(transa) && untransposed(transb) && *k >= 1)
    dgemm_3x3_(transa, transb, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc, transa_len,
               transb_len);
  else
    kov::la::gemm(transa, transb, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc);
}

void sgemm_ctrl_(const char *transa, const char *transb, const int *m, const int *n, const int *k,
                 const float *alpha, const float *a, const int *lda, const float *b, const int *ldb,
                 const float *beta, float *c, const int *ldc, size_t /* transa_len */,
                 size_t /* transb_len */) {
  // The options are one letter each.
  kov::la::gemm(transa, transb, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc);
}

}  // extern "C"
