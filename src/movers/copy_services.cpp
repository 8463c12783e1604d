// Services the movers share: the communicator spanning two grids, the
// parameters of a copy between a distributed and a single-process array,
// the single block a grid coordinate holds, and a strided integer copy.
#include <vector>

#include "vrenk_global.h"
#include "vrenk_index.h"
#include "vrenk_movers.h"
#include "vrenk_query.h"

namespace {

int process_count(VRENK_procgrid_desc_p g) {
  int n = 1;
  for (int i = 0; i < g->rank; ++i) n *= g->grid_extents[i];
  return n;
}

}  // namespace

extern "C" {

MPI_Comm VRENK_i_get_common_comm(VRENK_procgrid_desc_p a, VRENK_procgrid_desc_p b) {
  if (a == b) return VRENK_procgrid_all_comm(a);
  MPI_Comm world;
  VRENK_i_MPI_get_comm_world(&world);
  int nworld = 1;
  MPI_Comm_size(world, &nworld);
  const int na = process_count(a), nb = process_count(b);
  if (na == nworld) return VRENK_procgrid_all_comm(a);
  if (nb == nworld) return VRENK_procgrid_all_comm(b);
  // Which world ranks lie in one grid only.
  std::vector<int> balance(nworld, 0);
  const int32_t *ta = VRENK_procgrid_proc_table_ptr(a), *tb = VRENK_procgrid_proc_table_ptr(b);
  for (int p = 0; ta && p < na; ++p)
    if (ta[p] >= 0 && ta[p] < nworld) ++balance[ta[p]];
  for (int p = 0; tb && p < nb; ++p)
    if (tb[p] >= 0 && tb[p] < nworld) --balance[tb[p]];
  bool only_a = false, only_b = false;
  for (int v : balance) {
    only_a |= v > 0;
    only_b |= v < 0;
  }
  if (only_a && only_b) return world;
  if (only_b) return VRENK_procgrid_all_comm(b);
  return VRENK_procgrid_all_comm(a);
}

void KOV_i_copy_get_local_global_parameters(VRENK_descriptor_p a, VRENK_descriptor_p b,
                                            MPI_Comm *comm, int *count, int *myrank,
                                            int *home) {
  *comm = VRENK_i_get_common_comm(a->procgrid_descriptor, b->procgrid_descriptor);
  if (*comm == MPI_COMM_NULL) return;
  *count = process_count(a->procgrid_descriptor);
  int h = -1;
  VRENK_i_e_get_home(b, &h);
  int relation = MPI_IDENT;
  MPI_Comm parent = VRENK_desc_pgrid_parent_comm(b);
  if (parent != MPI_COMM_NULL) MPI_Comm_compare(parent, *comm, &relation);
  if (relation > MPI_CONGRUENT) {
    int translated = MPI_UNDEFINED;
    VRENK_MPI_Comm_translate_ranks(parent, 1, &h, *comm, &translated);
    h = translated;
  }
  *home = h;
  MPI_Comm_rank(*comm, myrank);
}

void KOV_i_get_block_dist_vals(VRENK_descriptor_p d, int axis, const int *coords, int *offset,
                               int *count) {
  VRENK_procgrid_desc_p g = d->procgrid_descriptor;
  int P = axis < g->rank ? g->grid_extents[axis] : 1;
  int c = axis < g->rank ? coords[axis] : 0;
  int start = P > 1 ? d->block_start[axis] : 0;
  const int n = vrenk_numroc_(&d->extents[axis], &d->block_sizes[axis], &c, &start, &P);
  if (n <= 0 || n > d->block_sizes[axis]) {
    *offset = *count = -1;
    return;
  }
  // The coordinate's only block is block (c - start) mod P of the axis.
  *count = n;
  *offset = ((c - start + P) % P) * d->block_sizes[axis];
}

void kov_i_icopy_(const int *n, const int32_t *x, const int *incx, int32_t *y, const int *incy) {
  for (long k = 0; k < *n; ++k) y[k * *incy] = x[k * *incx];
}

}  // extern "C"
