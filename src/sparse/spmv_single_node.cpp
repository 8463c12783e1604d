// The plain sparse products on one node through the node's shared
// segments: every process reads x whole from the start of x's segment and
// writes its own rows of y in place into y's segment, between a barrier
// that makes x complete before anyone reads it and one that makes y
// complete before anyone returns. No data moves.
//
// The segment holds the subgrids of the node's processes one after
// another in node order; it is x (or y) in global order only when the
// vector lies in one block per process, from the first process, and the
// node order is the grid order. The test below asks exactly that, from
// layout data and segment offsets every process holds alike, so all
// processes take the same path.
#include <cstdint>
#include <cstring>

#include "sparse_records.h"
#include "vrenk_desc.h"
#include "vrenk_global.h"
#include "vrenk_index.h"
#include "vrenk_proc_grid.h"
#include "vrenk_sysinfo.h"
#include "vrenk_spmv.h"

namespace {

// Whether the segment of the rank-1 array d holds d whole in global order:
// one block per process of the P-process grid from coordinate 0, and
// coordinate q's part at q block lengths from the segment's start.
bool whole_in_segment(VRENK_descriptor_p d, int P) {
  const VRENK_procgrid_desc_p g = d->procgrid_descriptor;
  if (d->rank != 1 || !g || g->rank != 1 || g->grid_extents[0] != P) return false;
  if (P > 1 && (d->distrib == 0 || d->block_start[0] != 0)) return false;
  int n = d->extents[0], nb = d->block_sizes[0], zero = 0;
  if (int64_t{nb} * P < n) return false;
  const KOV_shmem_desc_p s = d->shm_descriptor;
  if (!s || !s->base_address || !s->sgrid_addr) return false;
  const auto *base = static_cast<const char *>(s->base_address);
  for (int q = 0; q < P; ++q) {
    if (vrenk_numroc_(&n, &nb, &q, &zero, &P) == 0) continue;
    if (static_cast<const char *>(s->sgrid_addr[q]) != base + int64_t{q} * nb * d->size)
      return false;
  }
  return true;
}

char *segment(VRENK_descriptor_p d) { return static_cast<char *>(d->shm_descriptor->base_address); }

}  // namespace

extern "C" {

int KOV_i_smp_spmv_applies(Sparse_desc_p A, VRENK_descriptor_p x, VRENK_descriptor_p y) {
  if (KOV_sys_on_single_smp() != 1) return 0;
  if (A->stype != KOV_SPARSE_CSR && A->stype != KOV_SPARSE_VBR) return 0;
  if (!x->shm_descriptor || !y->shm_descriptor || x == y) return 0;
  // One communicator for the three grids, over every process of the
  // thread's world: every process then answers alike.
  const MPI_Comm c = VRENK_procgrid_all_comm(A->pg);
  if (c == MPI_COMM_NULL || c != VRENK_desc_pgrid_all_comm(x) || c != VRENK_desc_pgrid_all_comm(y))
    return 0;
  MPI_Comm w;
  VRENK_i_MPI_get_comm_world(&w);
  int P = 0, Pw = 0;
  MPI_Comm_size(c, &P);
  MPI_Comm_size(w, &Pw);
  if (P != Pw) return 0;
  return whole_in_segment(x, P) && whole_in_segment(y, P) ? 1 : 0;
}

int KOV_i_vector_whole_in_segment(VRENK_descriptor_p d, int P) { return whole_in_segment(d, P) ? 1 : 0; }

int KOV_i_smp_spmv_csr(Sparse_desc_p A, VRENK_descriptor_p x, VRENK_descriptor_p y) {
  const MPI_Comm c = VRENK_desc_pgrid_all_comm(y);
  const auto *csr = static_cast<const spdescCSR *>(A->data);
  const Sparse_index_t *l = csr->local;
  MPI_Barrier(c);
  if (l->m > 0)
    spmv_csr_local(A->dtype, l->m, l->index1, l->index2, l->values, segment(x),
                   segment(y) + int64_t{A->size} * csr->first_row);
  MPI_Barrier(c);
  return 0;
}

int KOV_i_smp_spmv_vbr(Sparse_desc_p A, VRENK_descriptor_p x, VRENK_descriptor_p y) {
  const MPI_Comm c = VRENK_desc_pgrid_all_comm(y);
  const auto *v = static_cast<const spdescVBR *>(A->data);
  const sparse_vbr_record *l = v->local;
  int p = 0;
  MPI_Comm_rank(c, &p);
  MPI_Barrier(c);
  const int L = l->rpntr[l->mb];
  char *rows = segment(y) + int64_t{A->size} * v->row_offsets[p];
  if (L > 0) {
    std::memset(rows, 0, static_cast<std::size_t>(L) * A->size);
    spmv_vbr_local(A->dtype, l->mb, l->nb, l->bpntr, l->bindx, l->indx, l->val, l->rpntr,
                   l->cpntr, segment(x), rows);
  }
  MPI_Barrier(c);
  return 0;
}

int KOV_i_smp_spmv(Sparse_desc_p A, VRENK_descriptor_p x, VRENK_descriptor_p y) {
  switch (A->stype) {
    case KOV_SPARSE_CSR: return KOV_i_smp_spmv_csr(A, x, y);
    case KOV_SPARSE_VBR: return KOV_i_smp_spmv_vbr(A, x, y);
    default: return 0;
  }
}

}  // extern "C"
