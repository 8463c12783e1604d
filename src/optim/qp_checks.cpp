// The quadratic programming solver's argument checks. Every check reads
// descriptors that every process holds alike (kinds, types, global
// extents), so every process answers the same code without a message.
#include <initializer_list>

#include <kov/kov_errno-c.h>

#include "sparse_desc.h"
#include "vrenk_handles.h"
#include "vrenk_qp.h"
#include "vrenk_types.h"

namespace {

enum Position { A_EQ, Q, A_IN, C, B_EQ, B_IN, L, U, X };

// Rows and columns of a given matrix; a dense one of another rank gives
// -1 for both, which no extent matches.
void shape(const kov_qp_operands_t *ops, int pos, long *rows, long *cols) {
  if (ops->kind[pos] == KOV_DESC_KIND_SPARSE) {
    const auto *s = static_cast<const Sparse_desc_t *>(ops->record[pos]);
    *rows = s->m;
    *cols = s->n;
    return;
  }
  const auto *d = static_cast<const VRENK_descriptor_t *>(ops->record[pos]);
  *rows = d->rank == 2 ? d->extents[0] : -1;
  *cols = d->rank == 2 ? d->extents[1] : -1;
}

// The extent of a rank-1 dense vector, -1 for another rank.
long length(const kov_qp_operands_t *ops, int pos) {
  const auto *d = static_cast<const VRENK_descriptor_t *>(ops->record[pos]);
  return d->rank == 1 ? d->extents[0] : -1;
}

}  // namespace

extern "C" {

void kov_i_qp_translate(void *const handles[9], kov_qp_operands_t *ops) {
  for (int i = 0; i < 9; ++i) {
    ops->record[i] = nullptr;
    ops->kind[i] = 0;
    if (handles[i]) ops->kind[i] = KOV_i_translate_desc(handles[i], &ops->record[i]);
  }
}

int kov_i_qp_is_sparse(const kov_qp_operands_t *ops) {
  const int deciding = ops->kind[A_IN] ? A_IN : A_EQ;
  return ops->kind[deciding] == KOV_DESC_KIND_SPARSE;
}

int kov_i_qp_check_args(const kov_qp_operands_t *ops) {
  if (!ops->kind[A_EQ] && !ops->kind[A_IN]) return KOV_ERR_ARG_ARRAY;
  for (int pos : {C, L, U, X})
    if (!ops->kind[pos]) return KOV_ERR_ARG_ARRAY;
  // The matrices all of the deciding one's kind; the vectors dense.
  const int matrices = kov_i_qp_is_sparse(ops) ? KOV_DESC_KIND_SPARSE : KOV_DESC_KIND_DENSE;
  for (int pos : {A_EQ, Q, A_IN})
    if (ops->kind[pos] && ops->kind[pos] != matrices) return KOV_ERR_ARG_ARRAY;
  for (int pos : {C, B_EQ, B_IN, L, U, X})
    if (ops->kind[pos] && ops->kind[pos] != KOV_DESC_KIND_DENSE) return KOV_ERR_ARG_ARRAY;
  const int type = static_cast<const VRENK_descriptor_t *>(ops->record[X])->type;
  if (type != KOV_TYPE_REAL4 && type != KOV_TYPE_REAL8) return KOV_ERR_ARG_DTYPE;
  const long n = length(ops, X);
  if (n < 0) return KOV_ERR_MATCH_EXTENTS;
  for (int pos : {C, L, U})
    if (length(ops, pos) != n) return KOV_ERR_MATCH_EXTENTS;
  // Each matrix with its right-hand side (Q has none: it is n by n).
  const int pairs[3][2] = {{A_EQ, B_EQ}, {Q, -1}, {A_IN, B_IN}};
  for (const auto &p : pairs) {
    if (!ops->kind[p[0]]) continue;
    long rows = 0, cols = 0;
    shape(ops, p[0], &rows, &cols);
    if (p[1] >= 0 && !ops->kind[p[1]]) return KOV_ERR_ARG_ARRAY;
    if (cols != n || rows < 0) return KOV_ERR_MATCH_EXTENTS;
    if (rows != (p[1] < 0 ? n : length(ops, p[1]))) return KOV_ERR_MATCH_EXTENTS;
  }
  return 0;
}

}  // extern "C"
