/*
 * Works out which process owns which indices of an array distributed in blocks, and how much of it
 * each one holds. Coordinates, piece counts and owner tables all start from the same grid extents,
 * padded to the array's rank, and treat the start block alike, so that they agree with each other.
 * Ranks and strides then tie those pieces to a communicator and to an array that lies whole on one
 * process.
 */
#include "owner_maps.h"

#include <cstdlib>

#include "vrenk_desc.h"
#include "vrenk_errors.h"
#include "vrenk_global.h"
#include "vrenk_index.h"
#include "vrenk_safety.h"
#include "vrenk_sysinfo.h"

namespace kov::movers {

void grid_extents_of(VRENK_descriptor_p d, int *extents) {
  VRENK_procgrid_desc_p g = d->procgrid_descriptor;
  // Array axes beyond the grid's rank count as spread over one process.
  for (int i = 0; i < d->rank; ++i) extents[i] = i < g->rank ? g->grid_extents[i] : 1;
}

void coords_of(VRENK_descriptor_p d, int g, int *coords) {
  int ext[VRENK_MAX_RANK + 1];
  grid_extents_of(d, ext);
  VRENK_i_1_to_ND_coords(d->rank, ext, coords, &g, VRENK_pgrid_order(d->procgrid_descriptor));
}

long subgrid_count(VRENK_descriptor_p d, const int *c) {
  int ext[VRENK_MAX_RANK + 1];
  grid_extents_of(d, ext);
  long n = 1;
  for (int i = 0; i < d->rank; ++i) {
    // A single process along an axis owns all of it, so the start block matters only when there
    // are more.
    int coord = c[i], start = ext[i] > 1 ? d->block_start[i] : 0;
    n *= vrenk_numroc_(&d->extents[i], &d->block_sizes[i], &coord, &start, &ext[i]);
  }
  return n;
}

OwnerMaps::OwnerMaps(VRENK_descriptor_p d) : rank_(d->rank) {
  int ext[VRENK_MAX_RANK + 1];
  grid_extents_of(d, ext);
  VRENK_i_setup_data_proc_map(rank_, d->block_sizes, d->extents, ext, tables_);
  for (int i = 0; i < rank_; ++i) {
    const int start = ext[i] > 1 ? d->block_start[i] : 0;
    if (start == 0) continue;
    // The start offset rotates the owners: with 3 processes and start 2, owner 0 becomes 2 and
    // owner 1 becomes 0.
    for (int j = 0; j < d->extents[i]; ++j) tables_[i][j] = (tables_[i][j] + start) % ext[i];
  }
}

OwnerMaps::~OwnerMaps() { VRENK_i_deallocate_data_proc_map(rank_, tables_); }

std::vector<int> grid_ranks_in(VRENK_descriptor_p d, MPI_Comm comm) {
  VRENK_procgrid_desc_p g = d->procgrid_descriptor;
  int n = 1;
  for (int i = 0; i < g->rank; ++i) n *= g->grid_extents[i];
  std::vector<int> ranks(n, MPI_UNDEFINED);
  MPI_Comm parent = VRENK_procgrid_parent_comm(g);
  const int32_t *table = VRENK_procgrid_proc_table_ptr(g);
  if (parent == MPI_COMM_NULL || !table) KOV_i_error_internal("copy_owner_maps", 71);
  std::vector<int> in_parent(table, table + n);
  int relation = MPI_UNEQUAL;
  MPI_Comm_compare(parent, comm, &relation);
  // Both results mean the same processes in the same order, so the table's ranks hold in comm as
  // they stand.
  if (relation == MPI_IDENT || relation == MPI_CONGRUENT)
    ranks = in_parent;
  else
    VRENK_MPI_Comm_translate_ranks(parent, n, in_parent.data(), comm, ranks.data());
  return ranks;
}

void strides_of(VRENK_descriptor_p d, long *strides) {
  long s = 1;
  for (int k = 0; k < d->rank; ++k) {
    // Strides count elements: extents 4 by 5 give 1 and 4 in column-major order, 5 and 1 in
    // row-major order.
    const int axis = d->major == VRENK_MAJOR_COLUMN ? k : d->rank - 1 - k;
    strides[axis] = s;
    s *= d->extents[axis];
  }
}

bool second_thread_pays(long pieces, VRENK_descriptor_p single) {
  if (!VRENK_i_mt_is_enabled() || !KOV_sys_on_single_smp()) return false;
  if (static_cast<double>(KOV_sys_cpus_per_proc()) <= 1.1 || pieces <= 2) return false;
  if (KOV_thread_sml_value() >= 1) return false;
  // Starts from the element size, so 375000 elements of 8 bytes make exactly 3000000, which is not
  // yet enough.
  long bytes = single->size;
  for (int i = 0; i < single->rank; ++i) bytes *= single->extents[i];
  return bytes > 3000000;
}

}  // namespace kov::movers
