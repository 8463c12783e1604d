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
#include "vrenk_errors.h"
#include "vrenk_la.hpp"
#include "vrenk_lsq.h"

namespace {

// Workspace queries may store more than WORK(1): room for 16 elements of
// the widest type.
constexpr int kQuery = 32;

}  // namespace

extern "C" {

int kov_lsq_parallel(int type, const char *trans, int m, int n, int nrhs, void *a, const int *desc_a, void *b,
                     const int *desc_b) {
  const int rc = kov::dispatch_type<kov::FloatingTypes>(type, [&](auto e) {
    using T = typename decltype(e)::type;
    T *pa = static_cast<T *>(a), *pb = static_cast<T *>(b);
    const kov::la::CallDesc da(desc_a), db(desc_b);
    const int one = 1;
    std::vector<T> query(kQuery);
    int lwork = -1, info = 0;
    kov::la::pgels(trans, &m, &n, &nrhs, pa, &one, &one, da, pb, &one, &one, db, query.data(), &lwork, &info);
    if (info < 0) KOV_i_error_internal("kov_lsq", 390);
    lwork = std::max(1, kov::la::work_answer(query[0]));
    std::vector<T> work(lwork);
    info = 0;
    kov::la::pgels(trans, &m, &n, &nrhs, pa, &one, &one, da, pb, &one, &one, db, work.data(), &lwork, &info);
    if (info < 0) KOV_i_error_internal("kov_lsq", 390);
  });
  if (rc) KOV_i_error_internal("kov_lsq", 390);
  return 0;
}

void kov_nodal_lsq(long count, int type, const char *trans, int m, int n, int nrhs, void *a, void *b, int *code) {
  *code = 0;
  const int rc = kov::dispatch_type<kov::FloatingTypes>(type, [&](auto e) {
    using T = typename decltype(e)::type;
    if (count <= 0) return;
    const int lda = std::max(1, m), ldb = std::max({1, m, n});
    int lwork = std::min(m, n) + std::max({1, m, n, nrhs});
    T *pa = static_cast<T *>(a), *pb = static_cast<T *>(b);
    {
      std::vector<T> query(kQuery);
      int ask = -1, info = 0;
      kov::la::gels(trans, &m, &n, &nrhs, pa, &lda, pb, &ldb, query.data(), &ask, &info);
      if (info < 0) KOV_i_error_internal("kov_nodal_lsq", 155);
      lwork = std::max(lwork, kov::la::work_answer(query[0]));
    }
    std::vector<T> work(lwork);
    const std::size_t a_step = static_cast<std::size_t>(m) * n, b_step = static_cast<std::size_t>(ldb) * nrhs;
    for (long i = 0; i < count; ++i) {
      int info = 0;
      kov::la::gels(trans, &m, &n, &nrhs, pa + i * a_step, &lda, pb + i * b_step, &ldb, work.data(), &lwork, &info);
      *code |= info;
    }
    if (*code < 0) KOV_i_error_internal("kov_nodal_lsq", 155);
  });
  if (rc) KOV_i_error_internal("kov_nodal_lsq", 151);
}

}  // extern "C"
