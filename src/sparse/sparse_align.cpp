// Dense 1-D arrays laid out alongside a sparse matrix: a vector along the
// rows of a compressed-row matrix, an index array in the layout of a
// values array, and the coordinate entries as three distributed arrays.
#include <cstring>

#include <kov/kov_errno-c.h>

#include "vrenk_desc.h"
#include "vrenk_movers.h"
#include "vrenk_proc_grid.h"
#include "vrenk_safety.h"
#include "vrenk_sparse.h"

namespace {

// A new distributed 1-D array of extent and type, in blocks of nb from
// start on grid; the declaration's code.
int declare_line(KOV_array_t *out, int extent, int type, int nb, int start,
                 VRENK_procgrid_desc_p grid) {
  int local = 0;
  return KOV_i_declare_detailed(out, nullptr, 1, &extent, type, &nb, &start, &local, grid, 0);
}

bool same_processes(VRENK_procgrid_desc_p a, VRENK_procgrid_desc_p b) {
  if (a->rank != b->rank || a->grid_extents[0] != b->grid_extents[0]) return false;
  const int32_t *ta = VRENK_procgrid_proc_table_ptr(a), *tb = VRENK_procgrid_proc_table_ptr(b);
  if (!ta || !tb) return true;
  int count = 1;
  for (int i = 0; i < a->rank; ++i) count *= a->grid_extents[i];
  for (int i = 0; i < count; ++i)
    if (ta[i] != tb[i]) return false;
  return true;
}

}  // namespace

extern "C" {

// Besides the local length, y must have A's row count and its first block
// on coordinate 0: then its local lengths are A's on every process, so
// that every process answers alike (and no caller redistributes on some
// processes only), and each element lies beside its row, which equal local
// lengths alone do not make sure of.
int KOV_i_check_y_matching_Acsr(Sparse_desc_p A, VRENK_descriptor_p y) {
  const VRENK_procgrid_desc_p g = y->procgrid_descriptor;
  if (g != A->pg || !same_processes(g, A->pg)) return 0;
  if (y->block_sizes[0] != A->nb || y->extents[0] != A->m) return 0;
  if (y->distrib != 0 && g->grid_extents[0] > 1 && y->block_start[0] != 0) return 0;
  const auto *csr = static_cast<const spdescCSR *>(A->data);
  return y->subgrid_sizes[0] == csr->local->m ? 1 : 0;
}

int KOV_i_make_y_aligned_to_Acsr(Sparse_desc_p A, VRENK_descriptor_p y, KOV_array_t *out) {
  const int matching = KOV_i_check_y_matching_Acsr(A, y);
  if (!out) return matching;
  if (matching) {
    *out = y;
    return 1;
  }
  declare_line(out, y->extents[0], y->type, A->nb, 0, A->pg);
  VRENK_i_new_send(y, static_cast<VRENK_descriptor_p>(*out), nullptr);
  return 0;
}

int KOV_i_make_array1d_aligned(VRENK_descriptor_p ref, VRENK_descriptor_p x, KOV_array_t *out) {
  if (VRENK_i_are_distributions_identical(ref, x)) {
    *out = x;
    return 1;
  }
  declare_line(out, x->extents[0], x->type, ref->block_sizes[0], ref->block_start[0],
               ref->procgrid_descriptor);
  VRENK_i_new_send(x, static_cast<VRENK_descriptor_p>(*out), nullptr);
  return 0;
}

int KOV_i_attach_desc_to_spcoo(Sparse_desc_p A, KOV_array_t *values, KOV_array_t *rows,
                               KOV_array_t *cols) {
  const auto *coo = static_cast<const spdescCOO *>(A->data);
  const Sparse_index_t *l = coo->local;
  int rc = declare_line(values, A->nnz, A->dtype, A->nb, 0, A->pg);
  if (!rc) rc = declare_line(rows, A->nnz, KOV_TYPE_INT4, A->nb, 0, A->pg);
  if (!rc) rc = declare_line(cols, A->nnz, KOV_TYPE_INT4, A->nb, 0, A->pg);
  if (rc) return rc;
  auto fill = [&](KOV_array_t h, const void *from, int size) {
    auto *d = static_cast<VRENK_descriptor_p>(h);
    const int n = d->subgrid_sizes[0] < l->nnz ? d->subgrid_sizes[0] : l->nnz;
    if (n > 0) std::memcpy(d->local_data_address, from, static_cast<std::size_t>(n) * size);
  };
  fill(*values, l->values, A->size);
  fill(*rows, l->index1, 4);
  fill(*cols, l->index2, 4);
  return rc;
}

}  // extern "C"
