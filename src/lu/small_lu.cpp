// The small-order LU kernels, compiled for the machine's vector units when
// it has AVX2 and FMA and for the baseline otherwise; the choice is made
// once, on the first call.
#include <limits>

#include "vrenk_lu_small.h"

namespace kov::lu {

#define KOV_SMALL_LU_VECTOR_BYTES 16
namespace baseline {
#include "small_lu_body.inc"
}  // namespace baseline
#undef KOV_SMALL_LU_VECTOR_BYTES

#pragma GCC push_options
#pragma GCC target("avx2,fma")
#define KOV_SMALL_LU_VECTOR_BYTES 32
namespace wide {
#include "small_lu_body.inc"
}  // namespace wide
#undef KOV_SMALL_LU_VECTOR_BYTES
#pragma GCC pop_options

namespace {

bool has_wide() {
  static const bool yes = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  return yes;
}

// The smallest magnitude whose reciprocal does not overflow (LAPACK's
// safe minimum).
template <class R>
R safe_minimum() {
  const R tiny = std::numeric_limits<R>::min(), small = R(1) / std::numeric_limits<R>::max();
  return small >= tiny ? small * (R(1) + std::numeric_limits<R>::epsilon()) : tiny;
}

template <class R>
int getrf_any(int m, int n, R *a, int lda, int *ipiv) {
  static const R sfmin = safe_minimum<R>();
  return has_wide() ? wide::getf2(m, n, a, lda, ipiv, sfmin) : baseline::getf2(m, n, a, lda, ipiv, sfmin);
}

template <class R>
void getrs_any(int n, int nrhs, const R *a, int lda, const int *ipiv, R *b, int ldb) {
  if (has_wide())
    wide::getrs(n, nrhs, a, lda, ipiv, b, ldb);
  else
    baseline::getrs(n, nrhs, a, lda, ipiv, b, ldb);
}

}  // namespace

int small_getrf(int m, int n, double *a, int lda, int *ipiv) { return getrf_any(m, n, a, lda, ipiv); }
int small_getrf(int m, int n, float *a, int lda, int *ipiv) { return getrf_any(m, n, a, lda, ipiv); }
void small_getrs(int n, int nrhs, const double *a, int lda, const int *ipiv, double *b, int ldb) {
  getrs_any(n, nrhs, a, lda, ipiv, b, ldb);
}
void small_getrs(int n, int nrhs, const float *a, int lda, const int *ipiv, float *b, int ldb) {
  getrs_any(n, nrhs, a, lda, ipiv, b, ldb);
}

}  // namespace kov::lu
