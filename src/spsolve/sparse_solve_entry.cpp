// KOV_sparse_solve and KOV_sparse_solve_free: the public road of the
// sparse direct solve, its setup list and the choice of back end.
//
// A solve runs, from just after its descriptor locks to its clean-up,
// inside the cross-process section of site 110 (the processes of b's
// grid); a release inside that of site 111 (the thread's world). In
// multithreaded mode they serialise every direct solve of a process, since
// the supernodal package keeps its state process-wide, and the setup list
// is touched only inside them. The list's own mutex is held for a list
// operation alone, never across a collective or a package message.
//
// Every decision that could differ between processes is made on process 0
// and broadcast: what a setup was made for, the pattern verdict of a
// refactorisation, the code of a release.
#include <mpi.h>

#include <kov/kov-c.h>
#include <kov/kov_errno-c.h>

#include "solve_setups.h"
#include "spsolve_common.h"
#include "vrenk_desc.h"
#include "vrenk_entry.hpp"
#include "vrenk_handles.h"
#include "vrenk_proc_grid.h"
#include "vrenk_solver_helpers.h"
#include "vrenk_spsolve.h"
#include "vrenk_thread_comm.h"

namespace kov::spsolve {

SolveSetup::~SolveSetup() {
  if (!backend) return;
  if (kind == KOV_SPSOLVE_SPLUS)
    KOV_sp_free_setup(&backend);
  else
    kov_blk_solve_free(&backend);
}

namespace {

VRENK_mutex_t spsolve_global_mtx = PTHREAD_MUTEX_INITIALIZER;

// The cross-process section of one site, left by scope.
class Section {
 public:
  Section(MPI_Comm group, MPI_Comm comm, int site) : group_(group), comm_(comm) {
    KOV_thread_global_mutex_lock(&spsolve_global_mtx, group_, comm_, site);
  }
  ~Section() { KOV_thread_global_mutex_unlock(&spsolve_global_mtx, group_, comm_); }
  Section(const Section &) = delete;
  Section &operator=(const Section &) = delete;

 private:
  MPI_Comm group_, comm_;
};

// The working forms of a call, freed (and b written back from its double
// copy) when the call ends, whatever it answered.
struct Working {
  KOV_array_t A = nullptr, b = nullptr;
  void *a = nullptr, *bd = nullptr;
  ~Working() {
    if (a && a != A) KOV_free_sparse(&a);
    if (bd) {
      void *back = b;
      convert_qp_array(bd, &back, 0);
      VRENK_free(&bd);
    }
  }
};

int solve(KOV_array_t A, KOV_array_t b, int *options, void *extra, int *id, Call &call) {
  void *ra = nullptr;
  if (KOV_i_translate_desc(A, &ra) != KOV_DESC_KIND_SPARSE) KOV_i_error_desc_not_sparse();
  VRENK_descriptor_p bdesc = VRENK_i_translate_to_vrenk_desc(b);
  call.lock_mixed(VRENK_PGRID_LOCK_NONE, ra, static_cast<void *>(bdesc));
  Section section(VRENK_desc_pgrid_all_comm(bdesc), world(), KOV_GMUTEX_SPSOLVE);
  const int phase = options[0];
  SolveSetups::Lease made;
  if (phase != 1) {
    made = SolveSetups::get().find(*id);
    if (!made) return KOV_ERR_ARG_SETUP;
  }
  if (int rc = kov_i_sparse_solve_check_args(ra, bdesc, options, made ? made->backend : nullptr)) return rc;
  Working w;
  w.A = ra;
  w.b = bdesc;
  if (int rc = convert_qp_array(bdesc, &w.bd, KOV_TYPE_REAL8)) return rc;
  if (phase != 2)
    if (int rc = convert_qp_array(ra, &w.a, KOV_TYPE_REAL8)) return rc;
  void *backend = made ? made->backend : nullptr;
  const int rc = options[1] == KOV_SPSOLVE_SPLUS ? kov_splus_solve(w.a, w.bd, options, &backend)
                                                 : kov_blk_solve(w.a, w.bd, options, extra, &backend);
  if (made) made->backend = backend;
  if (rc == 0 && phase == 1) *id = SolveSetups::get().add(std::make_shared<SolveSetup>(options[1], backend));
  return rc;
}

int release(int id) {
  Section section(world(), world(), KOV_GMUTEX_SPSOLVE_FREE);
  SolveSetups::Lease gone = SolveSetups::get().find(id);
  if (!gone || SolveSetups::get().remove(&id)) return KOV_ERR_ARG_SETUP;
  int verdict[2] = {0, gone->kind};
  if (rank() == 0 && !gone->backend) verdict[0] = KOV_ERR_ARG_SETUP;
  MPI_Bcast(verdict, 2, MPI_INT, 0, world());
  if (verdict[0]) return verdict[0];
  void *backend = gone->backend;
  gone->backend = nullptr;
  switch (verdict[1]) {
    case KOV_SPSOLVE_SPLUS: return kov_splus_free(&backend);
    case KOV_SPSOLVE_PLATFORM: return kov_blk_solve_free(&backend);
    default: return KOV_ERR_ARG_SETUP;
  }
}

}  // namespace
}  // namespace kov::spsolve

extern "C" {

int KOV_sparse_solve(KOV_array_t A, KOV_array_t b, int *options, void *extra, int *id) {
  return kov::entry("KOV_sparse_solve", [&](kov::Call &call) {
    return kov::spsolve::solve(A, b, options, extra, id, call);
  });
}

int KOV_sparse_solve_free(int id) {
  return kov::entry("KOV_sparse_solve_free", [&] { return kov::spsolve::release(id); });
}

}  // extern "C"
