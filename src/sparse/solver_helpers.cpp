// Small questions the sparse solvers and the optimisers ask of a handle
// and of the calling thread's world.
#include <mpi.h>

#include "vrenk_global.h"
#include "vrenk_handles.h"
#include "vrenk_solver_helpers.h"
#include "sparse_desc.h"

extern "C" {

int array_is_sparse(void *A) {
  switch (KOV_i_translate_desc(A, nullptr)) {
    case KOV_DESC_KIND_DENSE: return 0;
    case KOV_DESC_KIND_SPARSE: return 1;
    default: return -1;
  }
}

int get_sp_storage_fmt(void *A, int *stype) {
  void *record = nullptr;
  if (KOV_i_translate_desc(A, &record) == KOV_DESC_KIND_SPARSE)
    *stype = static_cast<Sparse_desc_p>(record)->stype;
  return 0;
}

int get_me_np(int *rank, int *nprocs) {
  MPI_Comm world = MPI_COMM_NULL;
  VRENK_i_MPI_get_comm_world(&world);
  MPI_Comm_size(world, nprocs);
  return MPI_Comm_rank(world, rank);
}

}  // extern "C"
