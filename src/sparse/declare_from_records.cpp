// Sparse matrices from whole records held alike on every process, as the
// conversions, the file reader and the random generator make them. The
// records are trusted.
#include <kov/kov_errno-c.h>

#include "sparse_records.h"
#include "vrenk_desc.h"
#include "vrenk_index.h"
#include "vrenk_movers.h"
#include "vrenk_sparse.h"
#include "vrenk_sparse_kernels.h"

using namespace kov::sparse;

namespace {

int size_status(int dtype) {
  int size = 0, rc = 0;
  VRENK_sizeof(dtype, &size, &rc);
  return rc;
}

// One of the record's arrays, read from process 0's copy, spread in the
// default layout; the code of the declaration.
int spread_from_0(KOV_array_t *out, int nnz, int type, void *data) {
  KOV_array_t held = nullptr;
  int rc = VRENK_attach_desc_to_local(&held, 1, &nnz, type, 0, data);
  if (rc) return rc;
  int local = 0;
  rc = VRENK_declare(out, 1, &nnz, type, &local);
  if (!rc) VRENK_i_copy_array(static_cast<VRENK_descriptor_p>(held), static_cast<VRENK_descriptor_p>(*out));
  VRENK_detach_desc_from_local(&held);
  return rc;
}

}  // namespace

extern "C" {

int KOV_i_declare_rep_coo(KOV_array_t *A, int dtype, sparse_index_record *record) {
  KOV_array_t v = nullptr, r = nullptr, c = nullptr;
  int rc = spread_from_0(&v, record->nnz, dtype, record->values);
  if (!rc) rc = spread_from_0(&r, record->nnz, KOV_TYPE_INT4, record->index1);
  if (!rc) rc = spread_from_0(&c, record->nnz, KOV_TYPE_INT4, record->index2);
  if (!rc)
    rc = KOV_i_declare_coo(A, record->m, record->n, static_cast<VRENK_descriptor_p>(v),
                           static_cast<VRENK_descriptor_p>(r), static_cast<VRENK_descriptor_p>(c),
                           1);
  for (KOV_array_t *h : {&v, &r, &c})
    if (*h) VRENK_free(h);
  return rc;
}

int KOV_i_declare_rep_csr(KOV_array_t *A, int dtype, sparse_index_record *record,
                          VRENK_procgrid_desc_p grid) {
  if (int rc = size_status(dtype)) return rc;
  Sparse_desc_p s = new_matrix(KOV_SPARSE_CSR, dtype, record->m, record->n, record->nnz, 0, grid);
  quicksort_csr(dtype, record);  // integer values keep their order
  int nb = 0;
  s->data = KOV_i_create_spdescCSR(s->size, &nb, record, grid);
  s->nb = nb;
  *A = s;
  return 0;
}

int KOV_i_declare_rep_csc(KOV_array_t *A, int dtype, sparse_index_record *record,
                          VRENK_procgrid_desc_p grid) {
  if (int rc = size_status(dtype)) return rc;
  Sparse_desc_p s = new_matrix(KOV_SPARSE_CSC, dtype, record->m, record->n, record->nnz, -1, grid);
  s->data = record;
  *A = s;
  return 0;
}

int KOV_i_declare_rep_vbr(KOV_array_t *A, int dtype, VRENK_procgrid_desc_p grid, int m, int n,
                          sparse_vbr_record *record) {
  if (int rc = size_status(dtype)) return rc;
  Sparse_desc_p s = new_matrix(KOV_SPARSE_VBR, dtype, m, n, record->nnz, -1, grid);
  s->data = KOV_i_create_spdescVBR(s->size, grid, record);
  *A = s;
  return 0;
}

}  // extern "C"
