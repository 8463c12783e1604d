// The choice of driver by problem kind and V's element type:
//
//   kind   float, double     complex types
//   SYM    KOV_eigen_sym     KOV_eigen_cmplx (Hermitian, general routines)
//   GEN    KOV_eigen_gen     KOV_eigen_cmplx
//   SVD    KOV_svd_sym       KOV_svd_gen
#include <kov/kov-c.h>
#include <kov/kov_errno-c.h>

#include "vrenk_eigen_iter.h"

extern "C" void KOV_eigen_iter_select(void *A, int n, int nev, int ncv, int operand_kind, int type, int kind,
                                      const char *which, KOV_array_t V, KOV_array_t D, int maxiter, void *tol,
                                      int *position, int *code, int diagnostics) {
  using Driver = void (*)(KOV_EIGEN_ITER_DRIVER_ARGS);
  const bool real = type == KOV_TYPE_REAL4 || type == KOV_TYPE_REAL8;
  const bool complex = type == KOV_TYPE_CMPX8 || type == KOV_TYPE_CMPX16;
  if (!real && !complex) {
    *position = 6;
    *code = KOV_ERR_PARAM_INVALID;
    return;
  }
  Driver driver = nullptr;
  switch (kind) {
    case KOV_EIGEN_SYM: driver = real ? KOV_eigen_sym : KOV_eigen_cmplx; break;
    case KOV_EIGEN_GEN: driver = real ? KOV_eigen_gen : KOV_eigen_cmplx; break;
    case KOV_EIGEN_SVD: driver = real ? KOV_svd_sym : KOV_svd_gen; break;
    default: *code = KOV_ERR_EIGITER_MATCOD; return;
  }
  driver(A, n, nev, ncv, operand_kind, type, which, V, D, maxiter, tol, code, diagnostics);
}
