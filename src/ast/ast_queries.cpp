// Descriptor queries of the section transfer: grid positions and world
// ranks, shared storage, and the element strides of own and other
// processes' subgrids.
#include <cstdarg>
#include <vector>

#include "vrenk_index.h"
#include "vrenk_intervals.h"
#include "vrenk_proc_grid.h"

namespace {

// A grid of rank 0 counts as one position, since the product starts at 1.
int positions(VRENK_procgrid_desc_p g) {
  int n = 1;
  for (int i = 0; i < g->rank; ++i) n *= g->grid_extents[i];
  return n;
}

// Entry i receives the old entry map[i]: {1, 4, 20} with map {2, 0, 1} becomes {20, 1, 4}. The
// copy keeps old values readable while v is overwritten.
void permute(int rank, int *v, const int *map) {
  std::vector<int> t(v, v + rank);
  for (int i = 0; i < rank; ++i) v[i] = t[map[i]];
}

}  // namespace

extern "C" {

// The n arguments after the count must all be descriptors; with n = 0 the answer is 1.
int are_shared_va(int n, ...) {
  va_list ap;
  va_start(ap, n);
  int shared = 1;
  for (int k = 0; k < n; ++k) {
    auto *d = va_arg(ap, VRENK_descriptor_p);
    if (d->allocation_type != KOV_USE_MMAP && d->allocation_type != KOV_USE_SHMGET) shared = 0;
  }
  va_end(ap);
  return shared;
}

int ast_arrays_check(VRENK_descriptor_p, VRENK_descriptor_p) { return 1; }

int get_world_rank(VRENK_descriptor_p d, int k) { return VRENK_desc_pgrid_proc_table(d, k); }

// Searches the grid positions in order and stops at the first match; a rank outside the grid
// leaves -1 in *position.
int part_of(VRENK_descriptor_p d, int world_rank, int *position) {
  const int n = positions(d->procgrid_descriptor);
  for (int k = 0; k < n; ++k)
    if (VRENK_desc_pgrid_proc_table(d, k) == world_rank) {
      *position = k;
      return 1;
    }
  *position = -1;
  return 0;
}

int get_pindex(VRENK_descriptor_p d, int k, int *coords) {
  VRENK_procgrid_desc_p g = d->procgrid_descriptor;
  VRENK_i_1_to_ND_coords(g->rank, g->grid_extents, coords, &k, VRENK_pgrid_order(g));
  return 1;
}

int get_gl_strides(VRENK_descriptor_p d, int *global, int *local) {
  VRENK_i_get_strides(d->rank, d->extents, global, VRENK_desc_order(d));
  VRENK_i_get_strides(d->rank, d->subgrid_sizes, local, VRENK_desc_order(d));
  return 1;
}

int get_gl_strides_perm(VRENK_descriptor_p d, int *global, int *local, const int *map) {
  get_gl_strides(d, global, local);
  permute(d->rank, global, map);
  permute(d->rank, local, map);
  return 1;
}

// Size along one axis of the part held at grid coordinate c. With extent 10, block 3, P = 2 and s
// = 1, coordinate 1 gets 6 elements and coordinate 0 gets 3 + 1 = 4.
int GET_RM_SG_SIZE(VRENK_descriptor_p d, int axis, int c, int *size) {
  VRENK_procgrid_desc_p g = d->procgrid_descriptor;
  const int P = axis < g->rank ? g->grid_extents[axis] : 1;
  const int s = P > 1 ? d->block_start[axis] : 0;
  const int ext = d->extents[axis], block = d->block_sizes[axis];
  // Distance from the process holding the first block; adding P keeps the dividend from going
  // negative when c < s.
  const int dist = (P + c - s) % P;
  const int nblocks = ext / block;
  int n = (nblocks / P) * block;
  const int extra = nblocks % P;
  // Leftover whole blocks go to the first processes, and the partial block to the one after them.
  // With P = 1 this yields the full extent.
  if (dist < extra)
    n += block;
  else if (dist == extra)
    n += ext % block;
  *size = n;
  return 0;
}

int get_gl_strides_perm_i(VRENK_descriptor_p d, int *global, int *local, const int *map, int k) {
  std::vector<int> coords(d->procgrid_descriptor->rank + 1, 0), sizes(d->rank);
  get_pindex(d, k, coords.data());
  for (int i = 0; i < d->rank; ++i) {
    // Array axes beyond the grid's rank are not distributed, so coordinate 0 holds them whole.
    const int c = i < d->procgrid_descriptor->rank ? coords[i] : 0;
    GET_RM_SG_SIZE(d, i, c, &sizes[i]);
  }
  VRENK_i_get_strides(d->rank, d->extents, global, VRENK_desc_order(d));
  VRENK_i_get_strides(d->rank, sizes.data(), local, VRENK_desc_order(d));
  // Permuted last, because strides accumulate over the sizes in the array's own axis order.
  permute(d->rank, global, map);
  permute(d->rank, local, map);
  return 1;
}

}  // extern "C"
