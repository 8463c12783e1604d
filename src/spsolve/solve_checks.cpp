// The checks of the public sparse direct solve, first failure wins. What
// a setup was made for is read on process 0 and broadcast, so that every
// process refuses alike even where only process 0 holds the back end's
// record (the platform solver).
#include <mpi.h>

#include <kov/kov_errno-c.h>

#include "backend_records.h"
#include "sparse_desc.h"
#include "spsolve_common.h"
#include "vrenk_handles.h"
#include "vrenk_spsolve.h"

namespace {

bool floating(int type) { return type == KOV_TYPE_REAL8 || type == KOV_TYPE_REAL4; }

}  // namespace

extern "C" {

int kov_i_sparse_solve_check_args(KOV_array_t A, KOV_array_t b, int *options, const void *setup) {
  void *ra = nullptr;
  KOV_i_translate_desc(A, &ra);
  const auto *a = static_cast<const Sparse_desc_t *>(ra);
  const VRENK_descriptor_p d = VRENK_i_translate_to_vrenk_desc(b);
  if (!floating(a->dtype) || d->type != a->dtype) return KOV_ERR_ARG_DTYPE;
  if (a->m != a->n) return KOV_ERR_ARRNOTSQ;
  if (d->rank != 1 && d->rank != 2) return KOV_ERR_ARG_RANK;
  if (d->extents[0] != a->n) return KOV_ERR_ARG_EXTENTS;
  const int phase = options[0], solver = options[1];
  if (solver != KOV_SPSOLVE_SPLUS && solver != KOV_SPSOLVE_PLATFORM) return KOV_ERR_ARG_OP;
  if (phase != 1) {
    // kind, order and entry count of the setup on process 0; -1 for none.
    int made[3] = {-1, -1, -1};
    if (kov::spsolve::rank() == 0 && setup) {
      const auto *h = static_cast<const kov::spsolve::BackendHead *>(setup);
      made[0] = h->kind;
      made[1] = h->order;
      made[2] = h->nnz;
    }
    MPI_Bcast(made, 3, MPI_INT, 0, kov::spsolve::world());
    if (made[0] != solver || made[1] != a->n || made[2] != a->nnz) return KOV_ERR_ARG_SETUP;
    if (phase < 1 || phase > 3) return KOV_ERR_ARG_OP;
  }
  if (solver == KOV_SPSOLVE_PLATFORM && (options[2] < 0 || options[2] > 2 || options[3] < 0 || options[3] > 1))
    return KOV_ERR_ARG_OP;
  return 0;
}

}  // extern "C"
