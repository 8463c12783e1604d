// The arrays the cosine and sine drivers of rank 2 and 3 move their data
// through: the transposed array B and the two-axis views of a rank-3
// array in blocks along its last axis.
//
// A rank-3 array of extents (E0, E1, E2) with axes 0 and 1 whole and axis
// 2 in blocks of b2 over a 1 x 1 x Q grid holds on each process whole
// E0 x E1 planes one after another: the same storage read as an
// (E0 E1) x E2 matrix in blocks of b2 columns, or as an E0 x (E1 E2)
// matrix in blocks of E1 b2 columns, over a 1 x Q grid of the same
// processes. A view is a descriptor over that storage and owns nothing.
#include <kov/kov-c.h>

#include "vrenk_desc.h"
#include "vrenk_errors.h"
#include "vrenk_proc_grid.h"
#include "vrenk_r2r_family.hpp"
#include "vrenk_relayout.h"

namespace {

constexpr int kTransposedRefused = 1;  // internal-error site: B's declaration failed

// A grid of the given rank over g's processes in g's order, extent P on
// its last axis and 1 on the others.
VRENK_procgrid_desc_p last_axis_grid(VRENK_procgrid_desc_p g, int rank) {
  int extents[VRENK_MAX_RANK];
  for (int k = 0; k < rank; ++k) extents[k] = 1;
  extents[rank - 1] = kov::grid_count(g);
  return VRENK_i_set_procgrid_desc_detailed(rank, g->major, extents,
                                            reinterpret_cast<int *>(VRENK_procgrid_proc_table_ptr(g)));
}

bool viewable(VRENK_descriptor_p a) {
  VRENK_procgrid_desc_p g = a->procgrid_descriptor;
  if (a->rank != 3 || !g || g->rank != 3) return false;
  if (g->grid_extents[0] != 1 || g->grid_extents[1] != 1) return false;
  for (int k = 0; k < 3; ++k)
    if (a->block_start[k] != 0) return false;
  return true;
}

}  // namespace

extern "C" {

int make_2d_pg_alias(VRENK_procgrid_desc_p g, VRENK_procgrid_desc_p *out) {
  *out = nullptr;
  if (!g || g->rank != 3 || g->grid_extents[0] != 1 || g->grid_extents[1] != 1) return -1;
  *out = last_axis_grid(g, 2);
  return *out ? 0 : -1;
}

int make_2d_alias(VRENK_descriptor_p a, VRENK_descriptor_p *view, int mode) {
  *view = nullptr;
  if (!viewable(a) || (mode != 1 && mode != 2)) return -1;
  VRENK_procgrid_desc_p grid = nullptr;
  if (make_2d_pg_alias(a->procgrid_descriptor, &grid) != 0) return -1;
  const int32_t *e = a->extents;
  const int b2 = a->block_sizes[2];
  int extents[2], blocks[2], local[2] = {1, 0};
  if (mode == 1) {
    extents[0] = e[0] * e[1], extents[1] = e[2];
    blocks[0] = e[0] * e[1], blocks[1] = b2;
  } else {
    extents[0] = e[0], extents[1] = e[1] * e[2];
    blocks[0] = e[0], blocks[1] = e[1] * b2;
  }
  KOV_array_t h = nullptr;
  const int rc = KOV_i_declare_detailed(&h, a->local_data_address, 2, extents, a->type, blocks, nullptr, local,
                                        grid, KOV_DONOT_ALLOCATE);
  // The view holds its own link to the grid.
  VRENK_i_delete_procgrid_desc(grid);
  if (rc != 0 || !h) return -1;
  *view = static_cast<VRENK_descriptor_p>(h);
  (*view)->shm_descriptor = a->shm_descriptor;
  return 0;
}

}  // extern "C"

namespace kov::r2r {

void drop_view(VRENK_descriptor_p *view) {
  if (!*view) return;
  // The segment record belongs to the array the view stands over.
  (*view)->shm_descriptor = nullptr;
  VRENK_i_free_padded_array_alias(view);
  *view = nullptr;
}

VRENK_descriptor_p declare_transposed(VRENK_descriptor_p a) {
  const int rank = a->rank, last = rank - 1;
  const int P = grid_count(a->procgrid_descriptor);
  int extents[VRENK_MAX_RANK] = {}, blocks[VRENK_MAX_RANK] = {}, flags[VRENK_MAX_RANK] = {};
  for (int k = 0; k < rank; ++k) {
    extents[k] = a->extents[(k + last) % rank];
    blocks[k] = extents[k];
    flags[k] = 1;
  }
  blocks[last] = (extents[last] + P - 1) / P;
  flags[last] = 0;
  VRENK_procgrid_desc_p grid = last_axis_grid(a->procgrid_descriptor, rank);
  KOV_array_t h = nullptr;
  const int rc =
      KOV_i_declare_detailed(&h, nullptr, rank, extents, a->type, blocks, nullptr, flags, grid, KOV_USE_MALLOC);
  VRENK_i_delete_procgrid_desc(grid);
  if (rc != 0 || !h) KOV_i_error_internal("r2r_views", kTransposedRefused);
  return static_cast<VRENK_descriptor_p>(h);
}

}  // namespace kov::r2r
