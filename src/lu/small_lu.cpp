// The small-order LU kernels, compiled for the machine's vector units when
// it has AVX-512 or AVX2 and FMA and for the baseline otherwise; the choice
// is made once, on the first call.
#include <limits>

#include "vrenk_lu_small.h"

namespace kov::lu {

// The body is included three times, each time inside its own namespace, so the copies can define
// the same names without clashing. The width must be defined before each include and undefined
// after it, since the next copy defines it anew.
#define KOV_SMALL_LU_VECTOR_BYTES 16
namespace baseline {
#include "small_lu_body.inc"
}  // namespace baseline
#undef KOV_SMALL_LU_VECTOR_BYTES

#pragma GCC push_options
#pragma GCC target("avx2,fma")
// The target options hold only between push and pop, so the dispatch code further down is still
// built for the baseline and can run before the processor has been checked.
#define KOV_SMALL_LU_VECTOR_BYTES 32
namespace wide {
#include "small_lu_body.inc"
}  // namespace wide
#undef KOV_SMALL_LU_VECTOR_BYTES
#pragma GCC pop_options

#pragma GCC push_options
#pragma GCC target("avx512f,avx512vl,avx2,fma")
#define KOV_SMALL_LU_VECTOR_BYTES 64
namespace widest {
#include "small_lu_body.inc"
}  // namespace widest
#undef KOV_SMALL_LU_VECTOR_BYTES
#pragma GCC pop_options

namespace {

// The smallest magnitude whose reciprocal does not overflow (LAPACK's
// safe minimum).
template <class R>
R safe_minimum() {
  const R tiny = std::numeric_limits<R>::min(), small = R(1) / std::numeric_limits<R>::max();
  // For IEEE double, 1/max is about 2^-1024, below min = 2^-1022, so min is returned; its
  // reciprocal 2^1022 is finite. In the other case the factor 1 + epsilon keeps rounding from
  // pushing the reciprocal into overflow.
  return small >= tiny ? small * (R(1) + std::numeric_limits<R>::epsilon()) : tiny;
}

// ISA is not checked against the machine here: a level for which small_lu_runs_on is false can
// stop the process with an illegal instruction. Values other than wide and widest take the
// baseline kernel.
template <class R>
int getrf_on(SmallLuIsa isa, int m, int n, R *a, int lda, int *ipiv) {
  static const R sfmin = safe_minimum<R>();
  switch (isa) {
    case SmallLuIsa::widest:
      return widest::getf2(m, n, a, lda, ipiv, sfmin);
    case SmallLuIsa::wide:
      return wide::getf2(m, n, a, lda, ipiv, sfmin);
    default:
      return baseline::getf2(m, n, a, lda, ipiv, sfmin);
  }
}

// The same dispatch and the same precondition on ISA as getrf_on. The factors and pivots are
// read-only here; B is the writable argument.
template <class R>
void getrs_on(SmallLuIsa isa, int n, int nrhs, const R *a, int lda, const int *ipiv, R *b, int ldb) {
  switch (isa) {
    case SmallLuIsa::widest:
      return widest::getrs(n, nrhs, a, lda, ipiv, b, ldb);
    case SmallLuIsa::wide:
      return wide::getrs(n, nrhs, a, lda, ipiv, b, ldb);
    default:
      return baseline::getrs(n, nrhs, a, lda, ipiv, b, ldb);
  }
}

}  // namespace

bool small_lu_runs_on(SmallLuIsa isa) {
  static const bool wide = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  // The widest copy is also built with AVX2 and FMA, so it requires WIDE too. A machine with
  // avx512f but no avx512vl falls back to wide.
  static const bool widest =
      wide && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl");
  return isa == SmallLuIsa::baseline || (isa == SmallLuIsa::wide && wide) ||
         (isa == SmallLuIsa::widest && widest);
}

SmallLuIsa small_lu_isa() {
  // Tested from widest down, because a machine that runs widest passes the wide test as well. The
  // static is initialised once, even when several threads make the first call.
  static const SmallLuIsa best = small_lu_runs_on(SmallLuIsa::widest) ? SmallLuIsa::widest
                                 : small_lu_runs_on(SmallLuIsa::wide) ? SmallLuIsa::wide
                                                                      : SmallLuIsa::baseline;
  return best;
}

// The overloads with ISA run exactly the level they are given; those without it use the detected
// one.
#define KOV_SMALL_LU(R)                                                                      \
  int small_getrf(int m, int n, R *a, int lda, int *ipiv, SmallLuIsa isa) {                 \
    return getrf_on(isa, m, n, a, lda, ipiv);                                                \
  }                                                                                          \
  int small_getrf(int m, int n, R *a, int lda, int *ipiv) {                                 \
    return getrf_on(small_lu_isa(), m, n, a, lda, ipiv);                                     \
  }                                                                                          \
  void small_getrs(int n, int nrhs, const R *a, int lda, const int *ipiv, R *b, int ldb,    \
                   SmallLuIsa isa) {                                                         \
    getrs_on(isa, n, nrhs, a, lda, ipiv, b, ldb);                                            \
  }                                                                                          \
  void small_getrs(int n, int nrhs, const R *a, int lda, const int *ipiv, R *b, int ldb) {  \
    getrs_on(small_lu_isa(), n, nrhs, a, lda, ipiv, b, ldb);                                 \
  }
KOV_SMALL_LU(double)
KOV_SMALL_LU(float)
#undef KOV_SMALL_LU

}  // namespace kov::lu
