// The per-instance loops of the QR solve: the instances of a process lie
// one after another in its local storage, each a column-major matrix with
// the same leading dimension, so one call per instance walks them with a
// fixed stride. No workspace query: ?ormqr / ?unmqr get a fixed block of
// 32 columns' worth (at least LAPACK's minimum of one row or column of C).
#include <algorithm>
#include <complex>
#include <cstddef>
#include <vector>

#include <kov/kov-c.h>

#include "vrenk_la.hpp"
#include "vrenk_relayout.h"
#include "vrenk_qr_solve.h"

namespace {

bool left(const char *side) { return side[0] == 'L' || side[0] == 'l'; }

// Q or its adjoint applied to count instances, for the types of list L.
template <class L>
int mqr_loop(const char *side, const char *trans, int m, int n, int k, void *a, int lda, void *tau, void *c, int ldc,
             long count, int type) {
  return kov::dispatch_type<L>(type, [&](auto e) {
    using T = typename decltype(e)::type;
    const int lwork = std::max(1, 32 * (left(side) ? n : m));
    std::vector<T> work(lwork);
    T *ap = static_cast<T *>(a), *tp = static_cast<T *>(tau), *cp = static_cast<T *>(c);
    const std::size_t a_step = static_cast<std::size_t>(lda) * k, t_step = static_cast<std::size_t>(k),
                      c_step = static_cast<std::size_t>(ldc) * n;
    for (long i = 0; i < count; ++i) {
      int info = 0;
      kov::la::unmqr(side, trans, &m, &n, &k, ap + i * a_step, &lda, tp + i * t_step, cp + i * c_step, &ldc,
                     work.data(), &lwork, &info);
      if (info != 0) return KOV_ERR_INTERNAL;
    }
    return 0;
  });
}

}  // namespace

extern "C" {

int kov_i_ormqr_1(const char *side, const char *trans, int m, int n, int k, void *a, int lda, void *tau, void *c,
                  int ldc, long count, int type) {
  return mqr_loop<kov::RealFloatingTypes>(side, trans, m, n, k, a, lda, tau, c, ldc, count, type);
}

int kov_i_unmqr_1(const char *side, const char *trans, int m, int n, int k, void *a, int lda, void *tau, void *c,
                  int ldc, long count, int type) {
  return mqr_loop<kov::ComplexTypes>(side, trans, m, n, k, a, lda, tau, c, ldc, count, type);
}

int kov_i_trsm_1(const char *side, const char *uplo, const char *transa, const char *diag, int m, int n, void *a,
                 int lda, void *b, int ldb, long count, int type) {
  return kov::dispatch_type<kov::FloatingTypes>(type, [&](auto e) {
    using T = typename decltype(e)::type;
    const T one = kov::unit<T>();
    const std::size_t a_step = static_cast<std::size_t>(left(side) ? m : n) * lda,
                      b_step = static_cast<std::size_t>(ldb) * n;
    T *ap = static_cast<T *>(a), *bp = static_cast<T *>(b);
    for (long i = 0; i < count; ++i)
      kov::la::trsm(side, uplo, transa, diag, &m, &n, &one, ap + i * a_step, &lda, bp + i * b_step, &ldb);
  });
}

}  // extern "C"
