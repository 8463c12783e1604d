// The double-precision working form of an operand, as the sparse direct
// solve and the optimisers compute in it, and the way back into the
// caller's element type.
//
// A dense operand gets a new array laid out exactly like it (its grid,
// block sizes, block starts and local flags), so that the element-wise
// conversion, which moves nothing between processes, covers every element
// whatever the caller's layout. A float coordinate matrix becomes a double
// one built on the source's own split: the same grid and block size, and
// on every process a converted copy of exactly the entries that process
// holds, so that no local record is read or written past its size however
// the source's entries lie (default blocks, block-cyclic, or all on one
// process).
#include <cstring>

#include <kov/kov_errno-c.h>

#include "sparse_memory.h"
#include "sparse_records.h"
#include "vrenk_desc.h"
#include "vrenk_handles.h"
#include "vrenk_solver_helpers.h"
#include "vrenk_sparse.h"
#include "vrenk_sparse_convert.h"

namespace {

using namespace kov::sparse;

// A new dense array of type like a in every other respect.
int declare_like(VRENK_descriptor_p a, int type, KOV_array_t *out) {
  return KOV_i_declare_detailed(out, nullptr, a->rank, a->extents, type, a->block_sizes,
                                a->block_start, a->axis_is_local, a->procgrid_descriptor, 0);
}

int dense(VRENK_descriptor_p a, void **B, int dtype) {
  if (!*B) {
    KOV_array_t made = nullptr;
    if (int rc = declare_like(a, dtype, &made)) return rc;
    *B = made;
  }
  return KOV_i_array_convert_dense(a, VRENK_i_translate_to_vrenk_desc(*B));
}

// A double coordinate matrix holding the float coordinate matrix c's
// entries, each process its own, with c's grid, block size and counts.
Sparse_desc_p doubled(Sparse_desc_p c) {
  const auto *from = static_cast<const spdescCOO *>(c->data);
  const Sparse_index_t *l = from->local;
  Sparse_desc_p d = new_matrix(KOV_SPARSE_COO, KOV_TYPE_REAL8, c->m, c->n, c->nnz, c->nb, c->pg);
  auto *to = take<spdescCOO>(1);
  to->local = new_index_record(-1, -1, l->nnz, l->nnz, sizeof(double));
  if (l->nnz > 0) {
    std::memcpy(to->local->index1, l->index1, sizeof(int32_t) * static_cast<std::size_t>(l->nnz));
    std::memcpy(to->local->index2, l->index2, sizeof(int32_t) * static_cast<std::size_t>(l->nnz));
  }
  kov_i_sg_convert(l->values, to->local->values, KOV_TYPE_REAL4, KOV_TYPE_REAL8, l->nnz);
  const int P = place_in(c->pg).P;
  to->nnz_per_proc = copy_ints(from->nnz_per_proc, P);
  d->data = to;
  return d;
}

int sparse(Sparse_desc_p a, void **B) {
  Sparse_desc_p c = a;
  if (a->stype != KOV_SPARSE_COO) {
    KOV_array_t made = nullptr;
    if (int rc = KOV_i_convert_sparse(a, &made, KOV_SPARSE_COO, 0, 0, nullptr, nullptr, 1, nullptr))
      return rc;
    c = static_cast<Sparse_desc_p>(made);
  }
  if (c->dtype != KOV_TYPE_REAL4) {
    *B = c;
    return 0;
  }
  *B = doubled(c);
  if (c != a) {
    KOV_array_t gone = c;
    KOV_i_free_sparse(&gone);
  }
  return 0;
}

}  // namespace

extern "C" {

int convert_qp_array(void *A, void **B, int dtype) {
  void *record = nullptr;
  switch (KOV_i_translate_desc(A, &record)) {
    case KOV_DESC_KIND_DENSE: return dense(static_cast<VRENK_descriptor_p>(record), B, dtype);
    case KOV_DESC_KIND_SPARSE: return sparse(static_cast<Sparse_desc_p>(record), B);
    default: return 0;
  }
}

}  // extern "C"
