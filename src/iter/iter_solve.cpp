// The iterative solve: the public entry and its road, the preparation of
// the operands, the single-node decision, the method table and the return
// of the results.
//
// Operands. A CSC matrix is solved as a temporary CSR copy. With a CSR
// matrix b' is b when b lies along A's rows, else a copy that does; with
// any other form b' is b. x' is x when it is laid out exactly like b',
// else a copy in b''s layout, copied back into x at the end. So every
// vector of the method (b', x' and the work vectors made from b') shares
// one layout, which the local updates and the Jacobi quotient rely on.
//
// Every process returns the same code: the checks read what every process
// holds alike, the preconditioners agree their outcome, and the methods
// branch only on reduced values.
#include <cstring>

#include <kov/kov-c.h>
#include <kov/kov_errno-c.h>

#include "vrenk_bcgs.h"
#include "vrenk_cg.h"
#include "vrenk_desc.h"
#include "vrenk_entry.hpp"
#include "vrenk_errors.h"
#include "vrenk_global.h"
#include "vrenk_gmres.h"
#include "vrenk_handles.h"
#include "vrenk_iter.h"
#include "vrenk_movers.h"
#include "vrenk_proc_grid.h"
#include "vrenk_qmr.h"
#include "vrenk_sparse.h"
#include "vrenk_sparse_convert.h"
#include "vrenk_spmv.h"
#include "vrenk_sysinfo.h"
#include "vrenk_vec_kernels.h"

namespace {

// One slot per method code 1 to 7.
constexpr KOV_i_iter_method kMethods[KOV_qmr] = {
    // conjugate gradients
    KOV_i_cg,
    // conjugate gradients squared
    KOV_i_cgs,
    // conjugate residuals
    KOV_i_cr,
    // BiCGSTAB
    KOV_i_bcgs,
    // restarted GMRES
    KOV_i_gmres,
    // Richardson
    KOV_i_rich,
    // quasi-minimal residual
    KOV_i_qmr,
};

MPI_Comm world() {
  MPI_Comm w = MPI_COMM_NULL;
  VRENK_i_MPI_get_comm_world(&w);
  return w;
}

bool all(bool mine) {
  int ok = mine ? 1 : 0;
  MPI_Allreduce(MPI_IN_PLACE, &ok, 1, MPI_INT, MPI_MIN, world());
  return ok == 1;
}

// Whether grid g lists the world's P processes in rank order.
bool in_process_order(VRENK_procgrid_desc_p g, int P) {
  if (!g || g->rank != 1 || g->grid_extents[0] != P) return false;
  for (int q = 0; q < P; ++q)
    if (VRENK_procgrid_proc_table(g, q) != q) return false;
  return true;
}

// Whether v lies in one block per process in process order with this
// process's part over exactly its rows [first, first + count) of A.
bool along_rows(VRENK_descriptor_p v, int P, int me, int64_t first, int64_t count) {
  if (v->rank != 1 || !in_process_order(v->procgrid_descriptor, P)) return false;
  if (P > 1 && (v->distrib == 0 || v->block_start[0] != 0)) return false;
  const int64_t nb = v->block_sizes[0], n = v->extents[0];
  if (nb * P < n) return false;
  const int64_t lo = std::min(n, nb * me), hi = std::min(n, nb * (me + 1));
  return lo == first && hi - lo == count && v->subgrid_sizes[0] == count;
}

}  // namespace

extern "C" {

KOV_i_iter_method KOV_i_iter_method_of(int solver) {
  return solver >= KOV_cg && solver <= KOV_qmr ? kMethods[solver - 1] : nullptr;
}

int KOV_i_iter_smp_applies(Sparse_desc_p A, VRENK_descriptor_p b, VRENK_descriptor_p x) {
  if (KOV_sys_on_single_smp() != 1) return 0;
  if (A->stype != KOV_SPARSE_CSR && A->stype != KOV_SPARSE_VBR) return 0;
  int P = 1, me = 0;
  MPI_Comm_size(world(), &P);
  MPI_Comm_rank(world(), &me);
  bool ok = in_process_order(A->pg, P);
  int64_t first = 0, count = 0;
  if (ok && A->stype == KOV_SPARSE_CSR) {
    const auto *csr = static_cast<const spdescCSR *>(A->data);
    first = csr->first_row;
    count = csr->local->m;
  } else if (ok) {
    const auto *v = static_cast<const spdescVBR *>(A->data);
    first = v->row_offsets[me];
    count = v->local->rpntr[v->local->mb];
  }
  ok = ok && along_rows(b, P, me, first, count) && along_rows(x, P, me, first, count);
  return all(ok) ? 1 : 0;
}

int KOV_i_iter_segment_whole(VRENK_descriptor_p v) {
  int P = 1;
  MPI_Comm_size(world(), &P);
  return all(KOV_i_vector_whole_in_segment(v, P) == 1) ? 1 : 0;
}

int KOV_i_gen_iter_solve(Sparse_desc_p A, VRENK_descriptor_p b, VRENK_descriptor_p x, int *iparm,
                         void *rparm) {
  if (int rc = KOV_i_iter_solve_check_args(A, b, x, iparm, rparm)) return rc;
  KOV_array_t converted = nullptr, b_copy = nullptr, x_copy = nullptr;
  Sparse_desc_p a = A;
  if (A->stype == KOV_SPARSE_CSC) {
    if (int rc = KOV_i_spcvt_csc2csr(A, &converted)) return rc;
    a = static_cast<Sparse_desc_p>(converted);
  }
  VRENK_descriptor_p bw = b, xw = x;
  if (a->stype == KOV_SPARSE_CSR) {
    KOV_array_t h = nullptr;
    if (!KOV_i_make_y_aligned_to_Acsr(a, b, &h)) bw = static_cast<VRENK_descriptor_p>(b_copy = h);
  }
  {
    KOV_array_t h = nullptr;
    if (!KOV_i_make_array1d_aligned(bw, x, &h)) xw = static_cast<VRENK_descriptor_p>(x_copy = h);
  }
  auto release = [&] {
    if (b_copy) VRENK_free(&b_copy);
    if (x_copy) {
      VRENK_i_copy_array(xw, x);
      VRENK_free(&x_copy);
    }
    if (converted) KOV_i_free_sparse(&converted);
  };
  const bool smp = KOV_i_iter_smp_applies(a, bw, xw) == 1;
  iter_state_s *s = nullptr;
  if (int rc = KOV_i_iter_solve_setup(a, xw, iparm, rparm, &s)) {
    release();
    return rc;
  }
  if (smp && KOV_i_duplicate_vector(xw, &s->smp_vector, KOV_USE_MMAP) == 0 && s->smp_vector) {
    if (KOV_i_iter_segment_whole(static_cast<VRENK_descriptor_p>(s->smp_vector)))
      s->smp = 1;
    else
      VRENK_free(&s->smp_vector);
  }
  if (s->zero_init) VRENK_i_zero_elements(xw);
  int rc = s->pc != KOV_none ? KOV_i_get_pc(a, s->pc, s->pc_data) : 0;
  if (!rc) rc = KOV_i_iter_method_of(s->solver)(a, bw, s);
  iparm[KOV_iter_maxiter] = s->iterations;
  std::memcpy(rparm, &s->final_norm, static_cast<std::size_t>(s->real_size));
  release();
  KOV_i_iter_state_free(s);
  return rc;
}

KOV_API int KOV_gen_iter_solve(KOV_array_t A, KOV_array_t b, KOV_array_t x, int *iparm, void *rparm) {
  return kov::entry("KOV_gen_iter_solve", [&](kov::Call &call) -> int {
    Sparse_desc_p a = KOV_i_sparse_of(A);
    VRENK_descriptor_p bd = VRENK_i_translate_to_vrenk_desc(b);
    VRENK_descriptor_p xd = VRENK_i_translate_to_vrenk_desc(x);
    call.lock_mixed(VRENK_PGRID_LOCK_NONE, static_cast<void *>(a), static_cast<void *>(bd),
                    static_cast<void *>(xd));
    return KOV_i_gen_iter_solve(a, bd, xd, iparm, rparm);
  });
}

}  // extern "C"
