// The products on one shared-memory node. The solver's shared copy of x
// (smp_vector) lies in one segment of the node with every process's part
// in process order, so the segment holds the whole vector: each process
// copies its own part of p into it, and after a barrier every process
// reads it whole and computes its rows. The framework takes this path only
// when b' and x' (and so every work vector) lie in one block per process
// over the matrix's rows in process order, so a process's rows of the
// product are its local part of q.
//
// Barriers: one before the copy into the segment (no process still reads
// the previous contents), one after it (the segment is complete before
// anyone reads), one after the local product (no process writes the next
// contents while another reads). The grid's communicator of smp_vector
// carries them; no lock is held across them.
#include <cstring>

#include "local_ops.hpp"
#include "pc_records.hpp"
#include "vrenk_desc.h"
#include "vrenk_iter.h"
#include "vrenk_proc_grid.h"
#include "vrenk_spmv.h"

namespace {

using kov::iter::local_length;

char *segment(iter_state_s *s) {
  return static_cast<char *>(static_cast<VRENK_descriptor_p>(s->smp_vector)->shm_descriptor->base_address);
}

MPI_Comm barrier_comm(iter_state_s *s) {
  return VRENK_desc_pgrid_all_comm(static_cast<VRENK_descriptor_p>(s->smp_vector));
}

// p's local part into the segment at its first global row.
void fill(iter_state_s *s, VRENK_descriptor_p p, int64_t first_row) {
  const int64_t n = local_length(p);
  if (n > 0)
    std::memcpy(segment(s) + first_row * p->size, p->local_data_address, static_cast<std::size_t>(n * p->size));
}

int first_of(const int32_t *row_offsets, MPI_Comm c) {
  int r = 0;
  MPI_Comm_rank(c, &r);
  return row_offsets[r];
}

}  // namespace

extern "C" {

int KOV_i_smp_itspmv_csr(iter_state_s *state, Sparse_desc_p A, VRENK_descriptor_p p, VRENK_descriptor_p q) {
  const MPI_Comm c = barrier_comm(state);
  const auto *csr = static_cast<const spdescCSR *>(A->data);
  const Sparse_index_t *l = csr->local;
  MPI_Barrier(c);
  fill(state, p, csr->first_row);
  MPI_Barrier(c);
  if (l->m > 0)
    spmv_csr_local(A->dtype, l->m, l->index1, l->index2, l->values, segment(state), q->local_data_address);
  MPI_Barrier(c);
  return 0;
}

int KOV_i_smp_itspmv_vbr(iter_state_s *state, Sparse_desc_p A, VRENK_descriptor_p p, VRENK_descriptor_p q,
                         void *buffer) {
  if (!buffer) buffer = state->work;
  const MPI_Comm c = barrier_comm(state);
  const auto *v = static_cast<const spdescVBR *>(A->data);
  const sparse_vbr_record *l = v->local;
  const int L = l->rpntr[l->mb];
  MPI_Barrier(c);
  fill(state, p, first_of(v->row_offsets, c));
  MPI_Barrier(c);
  if (L > 0) std::memset(buffer, 0, static_cast<std::size_t>(L) * A->size);
  spmv_vbr_local(A->dtype, l->mb, l->nb, l->bpntr, l->bindx, l->indx, l->val, l->rpntr, l->cpntr, segment(state),
                 buffer);
  MPI_Barrier(c);
  if (q && L > 0) std::memcpy(q->local_data_address, buffer, static_cast<std::size_t>(L) * A->size);
  return 0;
}

int KOV_i_smp_itspmv(iter_state_s *state, Sparse_desc_p A, VRENK_descriptor_p p, VRENK_descriptor_p q) {
  switch (A->stype) {
    case KOV_SPARSE_CSR: return KOV_i_smp_itspmv_csr(state, A, p, q);
    case KOV_SPARSE_VBR: return KOV_i_smp_itspmv_vbr(state, A, p, q, nullptr);
    default: return 0;
  }
}

int KOV_i_smp_pcspmv(iter_state_s *state, Sparse_desc_p A, VRENK_descriptor_p p, VRENK_descriptor_p q) {
  if (state->pc == KOV_bjacobi) {
    KOV_i_smp_itspmv_vbr(state, A, p, nullptr, state->work);
    return KOV_i_lu_solve_diag(state->pc_data, state->work, q);
  }
  if (int rc = KOV_i_smp_itspmv(state, A, p, q)) return rc;
  return KOV_i_pcvec(state->pc, state->pc_data, q, q);
}

}  // extern "C"
