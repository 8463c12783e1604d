// Global dot products of the iterative solvers: the local dot product of
// the two local parts, then one all-reduce of one element (two reals for
// the complex types) over the processes of x's grid. Every process of the
// grid takes part and receives the same sum.
#include <mpi.h>

#include "vrenk_elem_types.hpp"
#include "vrenk_la.hpp"
#include "vrenk_proc_grid.h"
#include "vrenk_vec_kernels.h"
#include "vrenk_vecdot.h"

extern "C" {

int KOV_i_vecdot_real(void *result, VRENK_descriptor_p x, VRENK_descriptor_p y) {
  const int n = x->subgrid_sizes[0], one = 1;
  MPI_Comm comm = VRENK_desc_pgrid_all_comm(x);
  if (comm == MPI_COMM_NULL) return 0;
  kov::dispatch_type<kov::RealFloatingTypes>(x->type, [&](auto e) {
    using T = typename decltype(e)::type;
    T local = n > 0 ? kov::la::dot(&n, static_cast<const T *>(x->local_data_address), &one,
                                   static_cast<const T *>(y->local_data_address), &one)
                    : T(0);
    MPI_Allreduce(&local, result, 1, decltype(e)::mpi(), MPI_SUM, comm);
  });
  return 0;
}

int KOV_i_vecdot_cmpx(char mode, void *result, VRENK_descriptor_p x, VRENK_descriptor_p y) {
  const int n = x->subgrid_sizes[0];
  MPI_Comm comm = VRENK_desc_pgrid_all_comm(x);
  if (comm == MPI_COMM_NULL) return 0;
  if (x->type == KOV_TYPE_CMPX8) {
    KOV_cmpx8 local{0, 0};
    vecdot_c8_(&mode, &n, &local, static_cast<const KOV_cmpx8 *>(x->local_data_address),
               static_cast<const KOV_cmpx8 *>(y->local_data_address));
    MPI_Allreduce(&local, result, 2, MPI_FLOAT, MPI_SUM, comm);
  } else if (x->type == KOV_TYPE_CMPX16) {
    KOV_cmpx16 local{0, 0};
    vecdot_c16_(&mode, &n, &local, static_cast<const KOV_cmpx16 *>(x->local_data_address),
                static_cast<const KOV_cmpx16 *>(y->local_data_address));
    MPI_Allreduce(&local, result, 2, MPI_DOUBLE, MPI_SUM, comm);
  }
  return 0;
}

}  // extern "C"
