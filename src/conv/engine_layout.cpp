// The engine layout of the convolution family and the arrays declared in
// it. An array in that layout lies on the processes of a grid in the
// grid's order, every axis but the last whole (one block of the axis's
// extent on a grid axis of extent 1), the last in blocks of ceil(n / P)
// from coordinate 0, stored by columns, distributed, without local-axis
// flags: exactly what the declarations below make, so that every array the
// engine transforms fits the FFT setup made on one of them.
#include <kov/kov-c.h>

#include "vrenk_conv.h"
#include "vrenk_desc.h"
#include "vrenk_handles.h"
#include "vrenk_locks.h"
#include "vrenk_movers.h"
#include "vrenk_proc_grid.h"
#include "vrenk_relayout.h"

namespace kov::conv {

bool in_engine_layout(VRENK_descriptor_p x, VRENK_procgrid_desc_p grid) {
  const int last = x->rank - 1;
  if (x->distrib != 1 || (x->rank > 1 && x->major != VRENK_MAJOR_COLUMN)) return false;
  for (int i = 0; i < x->rank; ++i) {
    if (x->axis_is_local[i]) return false;
    if (i < last && x->block_sizes[i] != x->extents[i]) return false;
  }
  return IS_G1_ON_PG(x, grid, last, nullptr) == 1;
}

VRENK_descriptor_p declare_engine(VRENK_descriptor_p x, const int *e, VRENK_procgrid_desc_p grid) {
  const int rank = x->rank, last = rank - 1;
  int extents[VRENK_MAX_RANK], blocks[VRENK_MAX_RANK];
  for (int i = 0; i < rank; ++i) extents[i] = blocks[i] = e[i];
  blocks[last] = ceil_div(extents[last], grid_count(grid));
  VRENK_procgrid_desc_p flat = nullptr;
  get_flat_pgrid(grid, last, &flat);
  KOV_array_t h = nullptr;
  KOV_i_declare_detailed(&h, nullptr, rank, extents, x->type, blocks, nullptr, nullptr, flat, KOV_USE_MALLOC);
  VRENK_i_delete_procgrid_desc(flat);
  return VRENK_i_translate_to_vrenk_desc(h);
}

VRENK_descriptor_p engine_form(VRENK_descriptor_p x, VRENK_procgrid_desc_p grid, bool copy) {
  if (in_engine_layout(x, grid)) return x;
  VRENK_descriptor_p t = declare_engine(x, x->extents, grid);
  if (copy) {
    kov::DescLock lock(VRENK_PGRID_LOCK_NOBLACS, x, t);
    VRENK_i_copy_array(x, t);
  }
  return t;
}

}  // namespace kov::conv
