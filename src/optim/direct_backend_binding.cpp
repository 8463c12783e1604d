// The optimisers' binding of a sparse direct back end, and the factor and
// release calls through it.
//
// The phase of a factor call is read from process 0's flags and broadcast:
// the optimisers learn of a changed pattern on process 0 alone, and the
// back ends need every process in the same phase (their steps are
// collective), so no process may choose another one.
#include <mpi.h>

#include <mutex>

#include "vrenk_global.h"
#include "vrenk_optim_backend.h"
#include "vrenk_spsolve.h"

kov_sparse_direct_solve_t KOV_sparse_direct_solve_ptr = nullptr;
kov_sparse_direct_free_t KOV_sparse_direct_free_ptr = nullptr;

namespace {

// Guards the process-wide pair, so that a binding and a call through it
// read a whole pair.
std::mutex pointers;

kov_sparse_direct_binding process_wide() {
  std::lock_guard<std::mutex> hold(pointers);
  return {KOV_sparse_direct_solve_ptr, KOV_sparse_direct_free_ptr};
}

}  // namespace

extern "C" {

int kov_i_bind_sparse_direct(int type, kov_sparse_direct_binding *binding) {
  if (type == 0 && kov_sp_init() == 0) {
    *binding = {kov_splus_solve0, kov_splus_free};
    return 1;
  }
  if (type == 1 && check_kalvixlib60()) {
    *binding = {kov_blk_solve0, kov_blk_solve_free};
    return 1;
  }
  return 0;
}

int check_sparse_intf(int type) {
  kov_sparse_direct_binding b{};
  if (!kov_i_bind_sparse_direct(type, &b)) return 0;
  std::lock_guard<std::mutex> hold(pointers);
  KOV_sparse_direct_solve_ptr = b.solve;
  KOV_sparse_direct_free_ptr = b.release;
  return 1;
}

int kov_i_factor_sp_bound(const kov_sparse_direct_binding *binding, double *values, int *row_index,
                          int *col_start, int order, int nnz, void **setup, int factor, int new_structure,
                          KOV_array_t r, int *option_flag) {
  int phase = factor != 1 ? 2 : new_structure == 1 ? 1 : 3;
  MPI_Comm world = MPI_COMM_NULL;
  VRENK_i_MPI_get_comm_world(&world);
  MPI_Bcast(&phase, 1, MPI_INT, 0, world);
  int options[5] = {phase, 0, *option_flag == 1 ? 2 : 0, 0, 0};
  return binding->solve(values, row_index, col_start, order, nnz, r, options, setup);
}

int factor_sp_m(double *values, int *row_index, int *col_start, int order, int nnz, void **setup, int factor,
                int new_structure, KOV_array_t r, int *option_flag) {
  const kov_sparse_direct_binding b = process_wide();
  return kov_i_factor_sp_bound(&b, values, row_index, col_start, order, nnz, setup, factor, new_structure, r,
                               option_flag);
}

int kov_i_lu_sp_free_bound(const kov_sparse_direct_binding *binding, void **setup) {
  return binding->release(setup);
}

int lu_sp_free(void **setup) {
  const kov_sparse_direct_binding b = process_wide();
  return kov_i_lu_sp_free_bound(&b, setup);
}

}  // extern "C"
