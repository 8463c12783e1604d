// The typed inner-product and norm kernels: one PBLAS call on two vectors
// (one for the norm) held on the same BLACS grid.
//
// The dot product wants both vectors in one block size: the smaller of the
// two, so that a copy is made only of the vector whose blocks are larger.
// The conjugated forms always work on a conjugated copy of a, never on the
// caller's a. The PBLAS answer is defined on every process of the vectors'
// BLACS grid; a process outside that grid keeps the value it had.
//
// A vector of one element has a 1 x 1 distributed-matrix descriptor, for
// which the PBLAS leave their answer only where the element lies (as on the
// process row of a row vector): the kernels hand it on from the process
// that holds the element to the rest of the grid.
#include <algorithm>

#include "inner_prod_pblas.h"
#include "vrenk_dense_helpers.h"
#include "vrenk_desc.h"
#include "vrenk_inner_prod.h"
#include "vrenk_locks.h"
#include "vrenk_movers.h"
#include "vrenk_relayout.h"

namespace {

using namespace kov::vec;

// Gives every process of a one-element vector's grid the scalar the PBLAS
// left on the process that holds the element: the one at the block start
// (grid positions are the ranks of the grid's communicator).
template <class S>
void spread(VRENK_descriptor_p d, S *value) {
  VRENK_procgrid_desc_p g = d->procgrid_descriptor;
  const int P = g->grid_extents[0];
  if (d->extents[0] != 1 || P < 2) return;
  MPI_Comm comm = VRENK_desc_pgrid_all_comm(d);
  if (comm != MPI_COMM_NULL) MPI_Bcast(value, sizeof(S), MPI_BYTE, d->block_start[0] % P, comm);
}

}  // namespace

namespace kov::vec {

template <class T>
int innerprod_kernel(T *result, VRENK_descriptor_p a, VRENK_descriptor_p b, int conjugate) {
  const int nb = std::min(a->block_sizes[0], b->block_sizes[0]);
  kov::Proxy a2(a), b2(b);
  VRENK_i_create_diffblock_vector(a, a2.out(), nb, conjugate);
  VRENK_i_create_diffblock_vector(b, b2.out(), nb, 0);
  kov::DescLock lock(VRENK_PGRID_LOCK_ALL, a2.get(), b2.get());
  if (a2.copied()) {
    VRENK_i_copy_array(a, a2);
    if (conjugate) VRENK_i_do_complex_conjugation(a2);
  }
  if (b2.copied()) VRENK_i_copy_array(b, b2);
  const T kept = *result;
  if (in_blacs_grid(a2)) {
    kov::la::BlacsComm comm(a2);
    const int n = a2->extents[0], one = 1;
    T dot{};
    kov::la::pdotu(&n, &dot, local<T>(a2), &one, &one, &a2->pblas_descriptor->dtype_a, &one,
                  local<T>(b2), &one, &one, &b2->pblas_descriptor->dtype_a, &one);
    spread(a2, &dot);
    *result = plus(dot, kept);
  }
  return 0;
}

template <class T>
int norm_kernel(kov::real_t<T> *result, VRENK_descriptor_p a) {
  if (!in_blacs_grid(a)) return 0;
  kov::la::BlacsComm comm(a);
  const int n = a->extents[0], one = 1;
  kov::la::pnrm2(&n, result, local<T>(a), &one, &one, &a->pblas_descriptor->dtype_a, &one);
  spread(a, result);
  return 0;
}

#define KOV_INNERPROD_INSTANCES(L, N, T)                                              \
  template int innerprod_kernel<T>(T *, VRENK_descriptor_p, VRENK_descriptor_p, int); \
  template int norm_kernel<T>(kov::real_t<T> *, VRENK_descriptor_p);
KOV_FLOATING_TYPES(KOV_INNERPROD_INSTANCES)
#undef KOV_INNERPROD_INSTANCES

}  // namespace kov::vec
