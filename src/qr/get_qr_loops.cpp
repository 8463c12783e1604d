// The per-instance loops of the Q and R extraction: a LAPACK copy and the
// generation of Q from the reflectors, run over every instance a process
// holds in the per-instance layout (the matrix axes whole and first, the
// instances one after another).
#include <algorithm>
#include <cstddef>
#include <vector>

#include <kov/kov-c.h>

#include "vrenk_relayout.h"
#include "vrenk_errors.h"
#include "vrenk_la.hpp"

namespace {

// The type the copy moves elements as: it goes by element width, so that
// integers and complex are moved as floats or doubles of the same size.
template <int Size>
using CopyAs = std::conditional_t<Size == 4, float, std::conditional_t<Size == 8, double, KOV_cmpx16>>;

template <class T>
int generate(int m, int n, int k, T *a, int lda, const T *tau, long count) {
  // A fixed block factor of 32 columns, no workspace query; never below
  // LAPACK's minimum of max(1, N).
  const int lwork = std::max(1, 32 * n);
  std::vector<T> work(lwork);
  const std::size_t step = static_cast<std::size_t>(lda) * n;
  const std::size_t tau_step = static_cast<std::size_t>(std::min(m, n));
  for (long i = 0; i < count; ++i) {
    int info = 0;
    kov::la::ungqr(&m, &n, &k, a + i * step, &lda, tau + i * tau_step, work.data(), &lwork, &info);
    if (info != 0) return KOV_ERR_INTERNAL;
  }
  return 0;
}

}  // namespace

extern "C" {

// Copies count instances of an m x n matrix (uplo "U" or "L": that
// triangle or trapezoid only). Instance i of the source starts at element
// i * a_step, of the destination at i * b_step: a source of more columns
// than are copied keeps its own stride. 0, or -1 for an unknown type.
int kov_i_lacpy_1(const char *uplo, int m, int n, const void *a, int lda, long a_step, void *b, int ldb,
                  long b_step, long count, int type) {
  const int rc = kov::dispatch_type(type, [&](auto e) {
    using T = CopyAs<decltype(e)::size>;
    const T *src = static_cast<const T *>(a);
    T *dst = static_cast<T *>(b);
    for (long i = 0; i < count; ++i) kov::la::lacpy(uplo, &m, &n, src + i * a_step, &lda, dst + i * b_step, &ldb);
  });
  return rc ? -1 : 0;
}

// Overwrites count instances (m x n, leading dimension lda, stored one
// after another) with the first n columns of Q from their k reflectors,
// instance i's scalar factors at tau + i * min(m, n). 0, 1000 when LAPACK
// reports a non-zero INFO, 12 for a type that is not floating.
int kov_i_orgqr_1(int m, int n, int k, void *a, int lda, const void *tau, long count, int type) {
  return kov::dispatch_type<kov::FloatingTypes>(type, [&](auto e) {
    using T = typename decltype(e)::type;
    return generate(m, n, k, static_cast<T *>(a), lda, static_cast<const T *>(tau), count);
  });
}

// The same for complex and double_complex only.
int kov_i_ungqr_1(int m, int n, int k, void *a, int lda, const void *tau, long count, int type) {
  if (type != KOV_TYPE_CMPX8 && type != KOV_TYPE_CMPX16) return KOV_ERR_ARG_DTYPE;
  return kov_i_orgqr_1(m, n, k, a, lda, tau, count, type);
}

}  // extern "C"
