// Set-up and release of the preconditioner records. Which preconditioner
// fits which storage: Jacobi and ILU need a COO or CSR matrix (a CSC one
// arrives converted), block Jacobi a VBR one; another pairing is 285 before
// anything is made.
#include <kov/kov_errno-c.h>

#include "pc_records.hpp"
#include "vrenk_desc.h"
#include "vrenk_iter.h"
#include "vrenk_proc_grid.h"
#include "vrenk_query.h"

extern "C" {

// Allocates and sizes the storage a preconditioner needs and releases it again; KOV_i_get_pc fills
// in the values in between. The record travels as an untyped pointer, so set-up and release must
// be given the same pc for the cast to fit. It starts out null and stays so for KOV_none or a
// refused pairing, which the release accepts.
int KOV_i_pc_setup(Sparse_desc_p A, VRENK_descriptor_p x, int pc, void **record) {
  *record = nullptr;
  const bool vbr = A->stype == KOV_SPARSE_VBR;
  switch (pc) {
    case KOV_none: return 0;
    case KOV_jacobi: {
      if (vbr) return KOV_ERR_PC_INVALID;
      KOV_array_t diag = nullptr;
      const int rc = KOV_i_duplicate_array(x, &diag);
      *record = diag;
      return rc;
    }
    case KOV_ilu: {
      if (vbr) return KOV_ERR_PC_INVALID;
      auto *r = new pc_ilu_s;
      *record = r;
      r->type = A->dtype;
      r->size = A->size;
      const int n = A->n, m = A->m, nnz = A->nnz;
      r->rhs_full.resize(n, A->size);
      r->sol_full.resize(n, A->size);
      r->diag_pos.assign(static_cast<std::size_t>(m), 0);
      r->diag.resize(m, A->size);
      r->csr_ptr.assign(static_cast<std::size_t>(m) + 1, 0);
      r->csr_col.assign(static_cast<std::size_t>(nnz > 0 ? nnz : 1), 0);
      r->csr_val.resize(nnz, A->size);
      // csr holds bare pointers into these three vectors, so they must not be resized while the
      // record is in use.
      r->csr = sparse_index_record{m, n, nnz, r->csr_ptr.data(), r->csr_col.data(), r->csr_val.data()};
      // The record is already handed out, so the caller can still release it if this fails.
      return KOV_i_duplicate_array(x, &r->scratch);
    }
    case KOV_bjacobi: {
      if (!vbr) return KOV_ERR_PC_INVALID;
      const auto *v = static_cast<const spdescVBR *>(A->data);
      auto *r = new pc_bjacobi_s;
      *record = r;
      r->type = A->dtype;
      r->size = A->size;
      r->m = A->m;
      r->nblocks = v->local->mb;
      r->block_size.assign(static_cast<std::size_t>(r->nblocks), 0);
      // Takes the replicated right-hand side first, then the gathered solution on rank 0.
      r->full.resize(A->m, A->size);
      r->pivots.resize(static_cast<std::size_t>(r->nblocks));
      r->blocks.resize(static_cast<std::size_t>(r->nblocks));
      r->comm = VRENK_procgrid_all_comm(A->pg);
      return 0;
    }
    default: return 0;
  }
}

int KOV_i_pc_dealloc(int pc, void *record) {
  if (!record) return 0;
  switch (pc) {
    case KOV_jacobi: {
      KOV_array_t diag = record;
      VRENK_free(&diag);
      break;
    }
    case KOV_ilu: {
      auto *r = static_cast<pc_ilu_s *>(record);
      // Deleting the record would drop only the handle, so the array is freed first.
      if (r->scratch) VRENK_free(&r->scratch);
      delete r;
      break;
    }
    case KOV_bjacobi: delete static_cast<pc_bjacobi_s *>(record); break;
    default: break;
  }
  return 0;
}

}  // extern "C"
