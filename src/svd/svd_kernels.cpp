// The work of the singular value decomposition: LAPACK ?gesvd on every
// instance a process holds, and ScaLAPACK p?gesvd on one matrix spread by
// columns over a one-row grid. Both take their workspace from a query in
// the call's own type, with the job characters the call itself uses.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include <kov/kov-c.h>

#include "vrenk_relayout.h"
#include "vrenk_desc.h"
#include "vrenk_errors.h"
#include "vrenk_la.hpp"
#include "vrenk_svd.h"

namespace {

bool skipped(char job) { return job == 'N' || job == 'n'; }

// A ScaLAPACK descriptor copy with square blocks: the row axis is whole on
// the one process row, so the row block size only has to match the column
// block size that p?gesvd requires of it.
struct Desc : kov::la::CallDesc {
  explicit Desc(VRENK_descriptor_p x) : CallDesc(x->pblas_descriptor) { d[4] = d[5]; }
};

}  // namespace

extern "C" {

void kov_nodal_svd(int type, int m, int n, void *a, void *u, void *s, void *vt, long count, char jobu,
                   char jobv, int *code) {
  *code = 0;
  const int rc = kov::dispatch_type<kov::RealFloatingTypes>(type, [&](auto e) {
    using T = typename decltype(e)::type;
    if (count <= 0) return;
    const char ju = skipped(jobu) ? 'N' : 'S', jv = skipped(jobv) ? 'N' : 'S';
    const int k = std::min(m, n);
    const int lda = std::max(1, m), ldu = ju == 'S' ? std::max(1, m) : 1, ldvt = jv == 'S' ? std::max(1, k) : 1;
    // Room for the unreferenced operand of a skipped job.
    T spare[4] = {};
    T *up = ju == 'S' ? static_cast<T *>(u) : spare;
    T *vp = jv == 'S' ? static_cast<T *>(vt) : spare;
    T *ap = static_cast<T *>(a), *sp = static_cast<T *>(s);
    // The workspace LAPACK asks for with these jobs, and never less than its
    // documented minimum.
    T query[16] = {};
    int lwork = -1, info = 0;
    kov::la::gesvd(&ju, &jv, &m, &n, ap, &lda, sp, up, &ldu, vp, &ldvt, query, &lwork, &info);
    const int minimum = std::max({1, 3 * k + std::max(m, n), 5 * k});
    lwork = std::max(minimum, info == 0 ? kov::la::work_answer(query[0]) : 0);
    std::vector<T> work(lwork);
    int combined = 0;
    const std::size_t a_step = static_cast<std::size_t>(m) * n, s_step = static_cast<std::size_t>(k);
    const std::size_t u_step = ju == 'S' ? static_cast<std::size_t>(m) * k : 0;
    const std::size_t v_step = jv == 'S' ? static_cast<std::size_t>(k) * n : 0;
    for (long i = 0; i < count; ++i) {
      info = 0;
      kov::la::gesvd(&ju, &jv, &m, &n, ap + i * a_step, &lda, sp + i * s_step, up + i * u_step, &ldu,
                     vp + i * v_step, &ldvt, work.data(), &lwork, &info);
      combined |= info;
    }
    *code = combined != 0 ? KOV_ERR_SVD_FAIL : 0;
  });
  if (rc) KOV_i_error_internal("kov_nodal_svd", 333);
}

int kov_i_parallel_gesvd(VRENK_descriptor_p a2, VRENK_descriptor_p u2, VRENK_descriptor_p v2, char jobu,
                         char jobv, void *values) {
  if (!kov::la::in_grid(a2)) return 0;
  int info = 0;
  const int rc = kov::dispatch_type<kov::RealFloatingTypes>(a2->type, [&](auto e) {
    using T = typename decltype(e)::type;
    const int m = a2->extents[0], n = a2->extents[1], one = 1;
    const Desc da(a2), du(u2 ? u2 : a2), dv(v2 ? v2 : a2);
    T *a = static_cast<T *>(a2->local_data_address);
    T *u = u2 ? static_cast<T *>(u2->local_data_address) : nullptr;
    T *v = v2 ? static_cast<T *>(v2->local_data_address) : nullptr;
    // Room for the unreferenced operand of a skipped job, and for a process
    // with no local columns.
    T spare[4] = {};
    if (!a) a = spare;
    if (!u) u = spare;
    if (!v) v = spare;
    const char ju = skipped(jobu) ? 'N' : 'V', jv = skipped(jobv) ? 'N' : 'V';
    T *w = static_cast<T *>(values);
    kov::la::BlacsComm comm(a2);
    T query[16] = {};
    int lwork = -1;
    kov::la::pgesvd(&ju, &jv, &m, &n, a, &one, &one, da, w, u, &one, &one, du, v, &one, &one, dv, query, &lwork,
                    &info);
    if (info < 0) KOV_i_error_internal("kov_svd", 416);
    lwork = std::max(1, kov::la::work_answer(query[0]));
    std::vector<T> work(lwork, T(0));
    info = 0;
    kov::la::pgesvd(&ju, &jv, &m, &n, a, &one, &one, da, w, u, &one, &one, du, v, &one, &one, dv, work.data(), &lwork,
                    &info);
    if (info < 0) KOV_i_error_internal("kov_svd", 416);
  });
  if (rc) KOV_i_error_internal("kov_svd", 411);
  return info;
}

}  // extern "C"
