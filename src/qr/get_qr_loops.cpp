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

extern "C" {
void slacpy_(const char *, const int *, const int *, const void *, const int *, void *, const int *, std::size_t);
void dlacpy_(const char *, const int *, const int *, const void *, const int *, void *, const int *, std::size_t);
void zlacpy_(const char *, const int *, const int *, const void *, const int *, void *, const int *, std::size_t);
void sorgqr_(const int *, const int *, const int *, void *, const int *, const void *, void *, const int *, int *);
void dorgqr_(const int *, const int *, const int *, void *, const int *, const void *, void *, const int *, int *);
void cungqr_(const int *, const int *, const int *, void *, const int *, const void *, void *, const int *, int *);
void zungqr_(const int *, const int *, const int *, void *, const int *, const void *, void *, const int *, int *);
}

namespace {

using Copy = void (*)(const char *, const int *, const int *, const void *, const int *, void *, const int *,
                      std::size_t);
using Generate = void (*)(const int *, const int *, const int *, void *, const int *, const void *, void *,
                          const int *, int *);

// Indexed by type_id. The copy goes by element width: integers and
// complex are moved as floats or doubles of the same size.
constexpr Copy kCopy[6] = {slacpy_, dlacpy_, slacpy_, dlacpy_, dlacpy_, zlacpy_};
constexpr Generate kGenerate[6] = {nullptr, nullptr, sorgqr_, dorgqr_, cungqr_, zungqr_};

int generate(Generate f, int m, int n, int k, void *a, int lda, const void *tau, long count, int type) {
  const std::size_t size = static_cast<std::size_t>(type_size(type));
  // A fixed block factor of 32 columns, no workspace query; never below
  // LAPACK's minimum of max(1, N).
  const int lwork = std::max(1, 32 * n);
  std::vector<unsigned char> work(size * lwork);
  char *base = static_cast<char *>(a);
  const char *t = static_cast<const char *>(tau);
  const std::size_t step = static_cast<std::size_t>(lda) * n * size;
  const std::size_t tau_step = static_cast<std::size_t>(std::min(m, n)) * size;
  for (long i = 0; i < count; ++i) {
    int info = 0;
    f(&m, &n, &k, base + i * step, &lda, t + i * tau_step, work.data(), &lwork, &info);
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
  const int slot = type_id(type);
  if (slot < 0) return -1;
  const std::size_t size = static_cast<std::size_t>(type_size(type));
  const char *src = static_cast<const char *>(a);
  char *dst = static_cast<char *>(b);
  for (long i = 0; i < count; ++i)
    kCopy[slot](uplo, &m, &n, src + i * a_step * size, &lda, dst + i * b_step * size, &ldb, 1);
  return 0;
}

// Overwrites count instances (m x n, leading dimension lda, stored one
// after another) with the first n columns of Q from their k reflectors,
// instance i's scalar factors at tau + i * min(m, n). 0, 1000 when LAPACK
// reports a non-zero INFO, 12 for a type that is not floating.
int kov_i_orgqr_1(int m, int n, int k, void *a, int lda, const void *tau, long count, int type) {
  const int slot = type_id(type);
  const Generate f = slot >= 0 ? kGenerate[slot] : nullptr;
  if (!f) return KOV_ERR_ARG_DTYPE;
  return generate(f, m, n, k, a, lda, tau, count, type);
}

// The same for complex and double_complex only.
int kov_i_ungqr_1(int m, int n, int k, void *a, int lda, const void *tau, long count, int type) {
  if (type != KOV_TYPE_CMPX8 && type != KOV_TYPE_CMPX16) return KOV_ERR_ARG_DTYPE;
  return kov_i_orgqr_1(m, n, k, a, lda, tau, count, type);
}

}  // extern "C"
