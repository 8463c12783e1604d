// The two kernels of the least-squares solver.
//
// kov_lsq_parallel: one distributed problem, both operands on the same
// one-row grid with square blocks (A's rows and B's rows whole, the
// columns of each in blocks of A's column block size), solved by
// ScaLAPACK p?gels_ in the call's own type; the workspace size comes from
// a query in that same routine, read back in its own precision.
//
// kov_nodal_lsq: LAPACK ?gels_ on every instance one process holds whole.
// One workspace query per call (on the first instance; the size depends
// only on m, n, nrhs and the type) lets ?gels_ run its blocked code; the
// workspace is never below LAPACK's documented minimum
// min(m, n) + max(1, m, n, nrhs).
#include <algorithm>
#include <cstddef>
#include <vector>

#include <kov/kov-c.h>

#include "vrenk_relayout.h"
#include "vrenk_dense_scalapack.hpp"
#include "vrenk_errors.h"
#include "vrenk_lsq.h"

extern "C" {
void sgels_(const char *, const int *, const int *, const int *, void *, const int *, void *, const int *, void *,
            const int *, int *, std::size_t);
void dgels_(const char *, const int *, const int *, const int *, void *, const int *, void *, const int *, void *,
            const int *, int *, std::size_t);
void cgels_(const char *, const int *, const int *, const int *, void *, const int *, void *, const int *, void *,
            const int *, int *, std::size_t);
void zgels_(const char *, const int *, const int *, const int *, void *, const int *, void *, const int *, void *,
            const int *, int *, std::size_t);
void psgels_(const char *, const int *, const int *, const int *, void *, const int *, const int *, const int *,
             void *, const int *, const int *, const int *, void *, const int *, int *, std::size_t);
void pdgels_(const char *, const int *, const int *, const int *, void *, const int *, const int *, const int *,
             void *, const int *, const int *, const int *, void *, const int *, int *, std::size_t);
void pcgels_(const char *, const int *, const int *, const int *, void *, const int *, const int *, const int *,
             void *, const int *, const int *, const int *, void *, const int *, int *, std::size_t);
void pzgels_(const char *, const int *, const int *, const int *, void *, const int *, const int *, const int *,
             void *, const int *, const int *, const int *, void *, const int *, int *, std::size_t);
}

namespace {

using Serial = void (*)(const char *, const int *, const int *, const int *, void *, const int *, void *,
                        const int *, void *, const int *, int *, std::size_t);
using Parallel = void (*)(const char *, const int *, const int *, const int *, void *, const int *, const int *,
                          const int *, void *, const int *, const int *, const int *, void *, const int *, int *,
                          std::size_t);

// Indexed by type_id: the integer slots are empty.
constexpr Serial kSerial[6] = {nullptr, nullptr, sgels_, dgels_, cgels_, zgels_};
constexpr Parallel kParallel[6] = {nullptr, nullptr, psgels_, pdgels_, pcgels_, pzgels_};

template <class Table>
Table typed(const Table (&table)[6], int type) {
  const int slot = type_id(type);
  return slot >= 0 ? table[slot] : nullptr;
}

// Workspace queries may store more than WORK(1): room for 16 elements of
// the widest type.
constexpr int kQuery = 32;

}  // namespace

extern "C" {

int kov_lsq_parallel(int type, const char *trans, int m, int n, int nrhs, void *a, const int *desc_a, void *b,
                     const int *desc_b) {
  const Parallel f = typed(kParallel, type);
  if (!f) KOV_i_error_internal("kov_lsq", 390);
  const kov::dense::CallDesc da(desc_a), db(desc_b);
  const int one = 1;
  double query[kQuery] = {};
  int lwork = -1, info = 0;
  f(trans, &m, &n, &nrhs, a, &one, &one, da.d, b, &one, &one, db.d, query, &lwork, &info, 1);
  if (info < 0) KOV_i_error_internal("kov_lsq", 390);
  lwork = std::max(1, kov::dense::work_answer(query, type));
  std::vector<unsigned char> work(static_cast<std::size_t>(type_size(type)) * lwork);
  info = 0;
  f(trans, &m, &n, &nrhs, a, &one, &one, da.d, b, &one, &one, db.d, work.data(), &lwork, &info, 1);
  if (info < 0) KOV_i_error_internal("kov_lsq", 390);
  return 0;
}

void kov_nodal_lsq(long count, int type, const char *trans, int m, int n, int nrhs, void *a, void *b, int *code) {
  *code = 0;
  const Serial f = typed(kSerial, type);
  if (!f) KOV_i_error_internal("kov_nodal_lsq", 151);
  if (count <= 0) return;
  const int lda = std::max(1, m), ldb = std::max({1, m, n});
  int lwork = std::min(m, n) + std::max({1, m, n, nrhs});
  {
    double query[kQuery] = {};
    int ask = -1, info = 0;
    f(trans, &m, &n, &nrhs, a, &lda, b, &ldb, query, &ask, &info, 1);
    if (info < 0) KOV_i_error_internal("kov_nodal_lsq", 155);
    lwork = std::max(lwork, kov::dense::work_answer(query, type));
  }
  const std::size_t size = static_cast<std::size_t>(type_size(type));
  std::vector<unsigned char> work(size * lwork);
  const std::size_t a_step = size * m * n, b_step = size * ldb * nrhs;
  char *pa = static_cast<char *>(a), *pb = static_cast<char *>(b);
  for (long i = 0; i < count; ++i) {
    int info = 0;
    f(trans, &m, &n, &nrhs, pa + i * a_step, &lda, pb + i * b_step, &ldb, work.data(), &lwork, &info, 1);
    *code |= info;
  }
  if (*code < 0) KOV_i_error_internal("kov_nodal_lsq", 155);
}

}  // extern "C"
