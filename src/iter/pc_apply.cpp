// The application of a preconditioner: q := M^-1 p, and the preconditioned
// product q := M^-1 A p on the message path. p and q are rank-1 vectors
// laid out like the solve's b (q may be p); Jacobi's diagonal vector is
// laid out like them, so its quotient runs on the local parts alone.
//
// ILU runs its sweeps on the whole vector: on one process directly on the
// vectors' storage, otherwise on a replicated copy on every process, whose
// result goes back into q's local parts. Block Jacobi solves this process's
// rows block by block and gathers the solved rows on the grid's rank 0,
// from which they are copied into q.
//
// The transposed application q := M^-T p serves the left sequence of the
// two-sided Lanczos methods: ILU runs the transposed sweeps, block Jacobi
// the transposed solves with the same factors, Jacobi is symmetric.
#include <cstring>

#include <kov/kov_errno-c.h>

#include "local_ops.hpp"
#include "pc_records.hpp"
#include "vrenk_desc.h"
#include "vrenk_global.h"
#include "vrenk_iter.h"
#include "vrenk_la.hpp"
#include "vrenk_movers.h"
#include "vrenk_proc_grid.h"
#include "vrenk_sparse.h"
#include "vrenk_spmv.h"
#include "vrenk_vec_kernels.h"

namespace {

using namespace kov::iter;

int jacobi_divide(KOV_array_t diag, VRENK_descriptor_p q) {
  auto *d = static_cast<VRENK_descriptor_p>(diag);
  return kov::dispatch_type<kov::FloatingTypes>(q->type, [&](auto e) {
    using T = typename decltype(e)::type;
    divide(local_length(q), local<T>(q), local<T>(d));
  });
}

// The sweeps of M (or of M^T when transposed).
template <class T>
void run_sweeps(pc_ilu_s *r, const void *rhs, void *sol, bool transposed) {
  int n = r->csr.m;
#define VRENK_SWEEP_CALL(t, U)                                                                     \
  if constexpr (std::is_same_v<T, U>)                                                              \
    (transposed ? ilu_solve_t_##t##_ : ilu_solve_##t##_)(                                          \
        &n, r->csr.index1, r->csr.index2, static_cast<const U *>(r->csr.values), r->diag.as<U>(),  \
        r->diag_pos.data(), static_cast<const U *>(rhs), static_cast<U *>(sol));
  VRENK_SWEEP_CALL(r4, float)
  VRENK_SWEEP_CALL(r8, double)
  VRENK_SWEEP_CALL(c8, KOV_cmpx8)
  VRENK_SWEEP_CALL(c16, KOV_cmpx16)
#undef VRENK_SWEEP_CALL
}

int copy(VRENK_descriptor_p p, VRENK_descriptor_p q) { return p == q ? 0 : VRENK_i_copy_array(p, q); }

int ilu_apply(void *record, VRENK_descriptor_p p, VRENK_descriptor_p q, bool transposed) {
  auto *r = static_cast<pc_ilu_s *>(record);
  int P = 1;
  VRENK_get_nprocs(&P);
  const bool alone = P == 1;
  if (!alone) KOV_i_replicate_vector(p, r->rhs_full.data());
  kov::dispatch_type<kov::FloatingTypes>(r->type, [&](auto e) {
    using T = typename decltype(e)::type;
    if (alone)
      run_sweeps<T>(r, p->local_data_address, q->local_data_address, transposed);
    else
      run_sweeps<T>(r, r->rhs_full.data(), r->sol_full.data(), transposed);
  });
  return alone ? 0 : KOV_i_distribute_vector(r->sol_full.data(), q);
}

// The block solves with each factored block (trans "n") or its transpose
// ("t"), then the gather of the solved rows into q.
int lu_solve_blocks(void *record, void *v, VRENK_descriptor_p q, const char *trans) {
  auto *r = static_cast<pc_bjacobi_s *>(record);
  if (r->nrows > 0) std::memcpy(r->piece.data(), v, static_cast<std::size_t>(r->nrows) * r->size);
  kov::dispatch_type<kov::FloatingTypes>(r->type, [&](auto e) {
    using T = typename decltype(e)::type;
    T *b = r->piece.template as<T>();
    const int one = 1;
    for (int i = 0; i < r->nblocks; ++i) {
      int n = r->block_size[i], lda = n > 0 ? n : 1, info = 0;
      if (n > 0)
        kov::la::getrs(trans, &n, &one, r->blocks[i].template as<T>(), &lda, r->pivots[i].data(), b, &lda,
                       &info);
      b += n;
    }
  });
  int rc = 0;
  if (r->comm != MPI_COMM_NULL)
    rc = KOV_i_gatherv(0, r->size, r->nrows, r->row_offsets.data(), r->piece.data(), r->full.data(),
                       r->comm);
  KOV_array_t held = nullptr;
  int extent = r->m;
  if (int a = VRENK_attach_desc_to_local(&held, 1, &extent, r->type,
                                         VRENK_procgrid_proc_table(q->procgrid_descriptor, 0), r->full.data()))
    return a;
  VRENK_i_copy_array(static_cast<VRENK_descriptor_p>(held), q);
  VRENK_detach_desc_from_local(&held);
  return rc;
}

// Block Jacobi: p replicated, this process's rows solved.
int bjacobi_apply(void *record, VRENK_descriptor_p p, VRENK_descriptor_p q, const char *trans) {
  auto *r = static_cast<pc_bjacobi_s *>(record);
  KOV_i_replicate_vector(p, r->full.data());
  return lu_solve_blocks(record, static_cast<char *>(r->full.data()) + int64_t{r->first_row} * r->size, q,
                         trans);
}

}  // namespace

extern "C" {

int KOV_i_ilu_solve(void *record, VRENK_descriptor_p p, VRENK_descriptor_p q) {
  return ilu_apply(record, p, q, false);
}

int KOV_i_lu_solve_diag(void *record, void *v, VRENK_descriptor_p q) {
  return lu_solve_blocks(record, v, q, "n");
}

int KOV_i_pcvec(int pc, void *record, VRENK_descriptor_p p, VRENK_descriptor_p q) {
  switch (pc) {
    case KOV_none: return copy(p, q);
    case KOV_ilu: return KOV_i_ilu_solve(record, p, q);
    case KOV_jacobi: {
      if (int rc = copy(p, q)) return rc;
      return jacobi_divide(record, q);
    }
    case KOV_bjacobi: return bjacobi_apply(record, p, q, "n");
    default: return 0;
  }
}

int KOV_i_pcvec_transposed(int pc, void *record, VRENK_descriptor_p p, VRENK_descriptor_p q) {
  switch (pc) {
    case KOV_ilu: return ilu_apply(record, p, q, true);
    case KOV_bjacobi: return bjacobi_apply(record, p, q, "t");
    default: return KOV_i_pcvec(pc, record, p, q);
  }
}

int KOV_i_pcspmv(int pc, void *record, Sparse_desc_p A, VRENK_descriptor_p p, VRENK_descriptor_p q) {
  switch (pc) {
    case KOV_bjacobi: {
      auto *r = static_cast<pc_bjacobi_s *>(record);
      KOV_i_spmv_vbr_op(A, p, nullptr, r->full.data());
      return KOV_i_lu_solve_diag(record, r->full.data(), q);
    }
    case KOV_none: return KOV_i_spmv_bas(A, p, q);
    case KOV_jacobi: {
      if (int rc = KOV_i_spmv_bas(A, p, q)) return rc;
      return jacobi_divide(record, q);
    }
    case KOV_ilu: {
      auto *r = static_cast<pc_ilu_s *>(record);
      if (int rc = KOV_i_spmv_bas(A, p, q)) return rc;
      auto *s = static_cast<VRENK_descriptor_p>(r->scratch);
      std::memcpy(s->local_data_address, q->local_data_address,
                  static_cast<std::size_t>(local_length(q)) * q->size);
      return KOV_i_ilu_solve(record, s, q);
    }
    default: return 0;
  }
}

}  // extern "C"
