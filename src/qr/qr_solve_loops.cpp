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

#include "vrenk_relayout.h"
#include "vrenk_qr_solve.h"

extern "C" {
#define KOV_QR_MQR(name)                                                                                       \
  void name(const char *, const char *, const int *, const int *, const int *, const void *, const int *,     \
            const void *, void *, const int *, void *, const int *, int *, std::size_t, std::size_t)
KOV_QR_MQR(sormqr_);
KOV_QR_MQR(dormqr_);
KOV_QR_MQR(cunmqr_);
KOV_QR_MQR(zunmqr_);
#undef KOV_QR_MQR
#define KOV_QR_TRSM(name)                                                                                      \
  void name(const char *, const char *, const char *, const char *, const int *, const int *, const void *,   \
            const void *, const int *, void *, const int *, std::size_t, std::size_t, std::size_t, std::size_t)
KOV_QR_TRSM(strsm_);
KOV_QR_TRSM(dtrsm_);
KOV_QR_TRSM(ctrsm_);
KOV_QR_TRSM(ztrsm_);
#undef KOV_QR_TRSM
}

namespace {

using Mqr = void (*)(const char *, const char *, const int *, const int *, const int *, const void *, const int *,
                     const void *, void *, const int *, void *, const int *, int *, std::size_t, std::size_t);
using Trsm = void (*)(const char *, const char *, const char *, const char *, const int *, const int *,
                      const void *, const void *, const int *, void *, const int *, std::size_t, std::size_t,
                      std::size_t, std::size_t);

// Indexed by type_id: the real family, the complex family, and the
// triangular solves of all four floating types.
constexpr Mqr kOrmqr[6] = {nullptr, nullptr, sormqr_, dormqr_, nullptr, nullptr};
constexpr Mqr kUnmqr[6] = {nullptr, nullptr, nullptr, nullptr, cunmqr_, zunmqr_};
constexpr Trsm kTrsm[6] = {nullptr, nullptr, strsm_, dtrsm_, ctrsm_, ztrsm_};

const float kOneS = 1.0f;
const double kOneD = 1.0;
const std::complex<float> kOneC(1.0f, 0.0f);
const std::complex<double> kOneZ(1.0, 0.0);
const void *const kOne[6] = {nullptr, nullptr, &kOneS, &kOneD, &kOneC, &kOneZ};

bool left(const char *side) { return side[0] == 'L' || side[0] == 'l'; }

int mqr_loop(const Mqr *table, const char *side, const char *trans, int m, int n, int k, void *a, int lda,
             void *tau, void *c, int ldc, long count, int type) {
  const int slot = type_id(type);
  const Mqr f = slot >= 0 ? table[slot] : nullptr;
  if (!f) return KOV_ERR_ARG_DTYPE;
  const std::size_t size = static_cast<std::size_t>(type_size(type));
  const int lwork = std::max(1, 32 * (left(side) ? n : m));
  std::vector<unsigned char> work(size * lwork);
  char *ap = static_cast<char *>(a), *tp = static_cast<char *>(tau), *cp = static_cast<char *>(c);
  const std::size_t a_step = static_cast<std::size_t>(lda) * k * size, t_step = static_cast<std::size_t>(k) * size,
                    c_step = static_cast<std::size_t>(ldc) * n * size;
  for (long i = 0; i < count; ++i) {
    int info = 0;
    f(side, trans, &m, &n, &k, ap + i * a_step, &lda, tp + i * t_step, cp + i * c_step, &ldc, work.data(), &lwork,
      &info, 1, 1);
    if (info != 0) return KOV_ERR_INTERNAL;
  }
  return 0;
}

}  // namespace

extern "C" {

int kov_i_ormqr_1(const char *side, const char *trans, int m, int n, int k, void *a, int lda, void *tau, void *c,
                  int ldc, long count, int type) {
  return mqr_loop(kOrmqr, side, trans, m, n, k, a, lda, tau, c, ldc, count, type);
}

int kov_i_unmqr_1(const char *side, const char *trans, int m, int n, int k, void *a, int lda, void *tau, void *c,
                  int ldc, long count, int type) {
  return mqr_loop(kUnmqr, side, trans, m, n, k, a, lda, tau, c, ldc, count, type);
}

int kov_i_trsm_1(const char *side, const char *uplo, const char *transa, const char *diag, int m, int n, void *a,
                 int lda, void *b, int ldb, long count, int type) {
  const int slot = type_id(type);
  const Trsm f = slot >= 0 ? kTrsm[slot] : nullptr;
  if (!f) return KOV_ERR_ARG_DTYPE;
  const std::size_t size = static_cast<std::size_t>(type_size(type));
  const std::size_t a_step = static_cast<std::size_t>(left(side) ? m : n) * lda * size,
                    b_step = static_cast<std::size_t>(ldb) * n * size;
  char *ap = static_cast<char *>(a), *bp = static_cast<char *>(b);
  for (long i = 0; i < count; ++i)
    f(side, uplo, transa, diag, &m, &n, kOne[slot], ap + i * a_step, &lda, bp + i * b_step, &ldb, 1, 1, 1, 1);
  return 0;
}

}  // extern "C"
