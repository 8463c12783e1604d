// The PBLAS routines of the matrix-vector and outer products, and per
// element type the routine and the unit scalar. Every argument goes by
// address; the option string's first letter is read.
#pragma once

#include <kov/kov-c.h>

extern "C" {
#define KOV_PBLAS_GEMV(name)                                                                      \
  void name(const char *trans, const int *m, const int *n, const void *alpha, const void *a,      \
            const int *ia, const int *ja, const int *desca, const void *x, const int *ix,          \
            const int *jx, const int *descx, const int *incx, const void *beta, void *y,           \
            const int *iy, const int *jy, const int *descy, const int *incy);
#define KOV_PBLAS_GER(name)                                                                       \
  void name(const int *m, const int *n, const void *alpha, const void *x, const int *ix,          \
            const int *jx, const int *descx, const int *incx, const void *y, const int *iy,        \
            const int *jy, const int *descy, const int *incy, void *a, const int *ia,              \
            const int *ja, const int *desca);
KOV_PBLAS_GEMV(psgemv_)
KOV_PBLAS_GEMV(pdgemv_)
KOV_PBLAS_GEMV(pcgemv_)
KOV_PBLAS_GEMV(pzgemv_)
KOV_PBLAS_GER(psger_)
KOV_PBLAS_GER(pdger_)
KOV_PBLAS_GER(pcgeru_)
KOV_PBLAS_GER(pzgeru_)
#undef KOV_PBLAS_GEMV
#undef KOV_PBLAS_GER
}

namespace kov::dense {

// gemv: y := alpha op(A) x + beta y; ger: A := alpha x y^T + A (the
// unconjugated update for the complex types).
template <class T>
struct Pblas;

#define KOV_PBLAS_TYPE(T, gemv_fn, ger_fn, unit_value)             \
  template <>                                                      \
  struct Pblas<T> {                                                \
    static constexpr auto gemv = gemv_fn;                          \
    static constexpr auto ger = ger_fn;                            \
    static constexpr T unit = unit_value;                          \
  };
KOV_PBLAS_TYPE(float, psgemv_, psger_, 1.0f)
KOV_PBLAS_TYPE(double, pdgemv_, pdger_, 1.0)
KOV_PBLAS_TYPE(KOV_cmpx8, pcgemv_, pcgeru_, (KOV_cmpx8{1.0f, 0.0f}))
KOV_PBLAS_TYPE(KOV_cmpx16, pzgemv_, pzgeru_, (KOV_cmpx16{1.0, 0.0}))
#undef KOV_PBLAS_TYPE

}  // namespace kov::dense
