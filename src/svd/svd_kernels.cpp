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
#include "vrenk_dense_scalapack.hpp"
#include "vrenk_desc.h"
#include "vrenk_errors.h"
#include "vrenk_svd.h"

extern "C" {
void sgesvd_(const char *, const char *, const int *, const int *, void *, const int *, void *, void *,
             const int *, void *, const int *, void *, const int *, int *, std::size_t, std::size_t);
void dgesvd_(const char *, const char *, const int *, const int *, void *, const int *, void *, void *,
             const int *, void *, const int *, void *, const int *, int *, std::size_t, std::size_t);
void psgesvd_(const char *, const char *, const int *, const int *, void *, const int *, const int *,
              const int *, void *, void *, const int *, const int *, const int *, void *, const int *,
              const int *, const int *, void *, const int *, int *, std::size_t, std::size_t);
void pdgesvd_(const char *, const char *, const int *, const int *, void *, const int *, const int *,
              const int *, void *, void *, const int *, const int *, const int *, void *, const int *,
              const int *, const int *, void *, const int *, int *, std::size_t, std::size_t);
}

namespace {

using Serial = void (*)(const char *, const char *, const int *, const int *, void *, const int *, void *, void *,
                        const int *, void *, const int *, void *, const int *, int *, std::size_t, std::size_t);
using Parallel = void (*)(const char *, const char *, const int *, const int *, void *, const int *, const int *,
                          const int *, void *, void *, const int *, const int *, const int *, void *, const int *,
                          const int *, const int *, void *, const int *, int *, std::size_t, std::size_t);

// Indexed by type_id: only the real types have an SVD here.
constexpr Serial kSerial[6] = {nullptr, nullptr, sgesvd_, dgesvd_, nullptr, nullptr};
constexpr Parallel kParallel[6] = {nullptr, nullptr, psgesvd_, pdgesvd_, nullptr, nullptr};

Serial serial_for(int type) {
  const int slot = type_id(type);
  return slot >= 0 ? kSerial[slot] : nullptr;
}

bool skipped(char job) { return job == 'N' || job == 'n'; }

// A ScaLAPACK descriptor copy with square blocks: the row axis is whole on
// the one process row, so the row block size only has to match the column
// block size that p?gesvd requires of it.
struct Desc : kov::dense::CallDesc {
  explicit Desc(VRENK_descriptor_p x) : CallDesc(x->pblas_descriptor) { d[4] = d[5]; }
};

}  // namespace

extern "C" {

void kov_nodal_svd(int type, int m, int n, void *a, void *u, void *s, void *vt, long count, char jobu,
                   char jobv, int *code) {
  *code = 0;
  const Serial f = serial_for(type);
  if (!f) KOV_i_error_internal("kov_nodal_svd", 333);
  if (count <= 0) return;
  const char ju = skipped(jobu) ? 'N' : 'S', jv = skipped(jobv) ? 'N' : 'S';
  const int k = std::min(m, n), size = type_size(type);
  const int lda = std::max(1, m), ldu = ju == 'S' ? std::max(1, m) : 1, ldvt = jv == 'S' ? std::max(1, k) : 1;
  // Room for the unreferenced operand of a skipped job.
  double spare[2] = {};
  char *up = ju == 'S' ? static_cast<char *>(u) : reinterpret_cast<char *>(spare);
  char *vp = jv == 'S' ? static_cast<char *>(vt) : reinterpret_cast<char *>(spare);
  char *ap = static_cast<char *>(a), *sp = static_cast<char *>(s);
  // The workspace LAPACK asks for with these jobs, and never less than its
  // documented minimum.
  double query[16] = {};
  int lwork = -1, info = 0;
  f(&ju, &jv, &m, &n, ap, &lda, sp, up, &ldu, vp, &ldvt, query, &lwork, &info, 1, 1);
  const int minimum = std::max({1, 3 * k + std::max(m, n), 5 * k});
  lwork = std::max(minimum, info == 0 ? kov::dense::work_answer(query, type) : 0);
  std::vector<unsigned char> work(static_cast<std::size_t>(size) * lwork);
  int combined = 0;
  const std::size_t a_step = static_cast<std::size_t>(m) * n * size, s_step = static_cast<std::size_t>(k) * size;
  const std::size_t u_step = ju == 'S' ? static_cast<std::size_t>(m) * k * size : 0;
  const std::size_t v_step = jv == 'S' ? static_cast<std::size_t>(k) * n * size : 0;
  for (long i = 0; i < count; ++i) {
    info = 0;
    f(&ju, &jv, &m, &n, ap + i * a_step, &lda, sp + i * s_step, up + i * u_step, &ldu, vp + i * v_step, &ldvt,
      work.data(), &lwork, &info, 1, 1);
    combined |= info;
  }
  *code = combined != 0 ? KOV_ERR_SVD_FAIL : 0;
}

int kov_i_parallel_gesvd(VRENK_descriptor_p a2, VRENK_descriptor_p u2, VRENK_descriptor_p v2, char jobu,
                         char jobv, void *values) {
  if (!kov::dense::in_grid(a2)) return 0;
  const int slot = type_id(a2->type);
  const Parallel f = slot >= 0 ? kParallel[slot] : nullptr;
  if (!f) KOV_i_error_internal("kov_svd", 411);
  const int m = a2->extents[0], n = a2->extents[1], one = 1;
  const Desc da(a2), du(u2 ? u2 : a2), dv(v2 ? v2 : a2);
  void *a = a2->local_data_address;
  void *u = u2 ? u2->local_data_address : nullptr;
  void *v = v2 ? v2->local_data_address : nullptr;
  // Room for the unreferenced operand of a skipped job, and for a process
  // with no local columns.
  double spare[2] = {};
  if (!a) a = spare;
  if (!u) u = spare;
  if (!v) v = spare;
  const char ju = skipped(jobu) ? 'N' : 'V', jv = skipped(jobv) ? 'N' : 'V';
  kov::dense::BlacsComm comm(a2);
  double query[16] = {};
  int lwork = -1, info = 0;
  f(&ju, &jv, &m, &n, a, &one, &one, da.d, values, u, &one, &one, du.d, v, &one, &one, dv.d, query, &lwork, &info,
    1, 1);
  if (info < 0) KOV_i_error_internal("kov_svd", 416);
  lwork = std::max(1, kov::dense::work_answer(query, a2->type));
  std::vector<unsigned char> work(static_cast<std::size_t>(type_size(a2->type)) * lwork, 0);
  info = 0;
  f(&ju, &jv, &m, &n, a, &one, &one, da.d, values, u, &one, &one, du.d, v, &one, &one, dv.d, work.data(), &lwork,
    &info, 1, 1);
  if (info < 0) KOV_i_error_internal("kov_svd", 416);
  return info;
}

}  // extern "C"
