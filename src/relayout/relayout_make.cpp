// Re-layouts of the dense solvers (see vrenk_relayout.h).
//
// Each one first tests, on fields every process holds alike, whether the
// input already has the layout; then all processes hand back the input, or
// all declare the new array and (where asked) fill it through the
// redistribution engine, which is collective over the world communicator.
// Axes are placed stably: the named axes at their positions, the others in
// increasing order in the positions left.
#include <cstdint>

#include "vrenk_movers.h"
#include "vrenk_trans.h"
#include "vrenk_relayout.h"
#include "vrenk_storage_order.h"
#include "vrenk_desc.h"
#include "vrenk_errors.h"

namespace {

using kov::grid_count;
using kov::ceil_div;

// map[pos[j]] = axis[j] for the `count` placed axes; the other positions
// take the other axes in increasing order.
void place_axes(int rank, int count, const int *axis, const int *pos, int *map) {
  bool taken[VRENK_MAX_RANK] = {}, used[VRENK_MAX_RANK] = {};
  for (int j = 0; j < count; ++j) {
    map[pos[j]] = axis[j];
    taken[pos[j]] = true;
    used[axis[j]] = true;
  }
  int next = 0;
  for (int k = 0; k < rank; ++k) {
    if (taken[k]) continue;
    while (used[next]) ++next;
    map[k] = next++;
  }
}

// Copies a into b, a's axis i going to b's axis inverse(map)[i].
void fill_through(VRENK_descriptor_p a, VRENK_descriptor_p b, const int *map) {
  int inverse[VRENK_MAX_RANK];
  perm_invert(a->rank, map, inverse);
  VRENK_i_new_send(a, b, inverse);
}

VRENK_descriptor_p checked(int rc, KOV_array_t h) {
  // The arguments are sound by construction: only storage can fail.
  if (rc != 0 || !h) KOV_i_error_malloc();
  return static_cast<VRENK_descriptor_p>(h);
}

// The grid of `rank` axes in pg's order with every axis of extent 1 but k,
// which holds all of pg's processes in pg's order. Carries a link.
VRENK_procgrid_desc_p flat_grid(VRENK_procgrid_desc_p pg, int rank, int k) {
  int extents[VRENK_MAX_RANK];
  for (int i = 0; i < rank; ++i) extents[i] = 1;
  extents[k] = grid_count(pg);
  return VRENK_i_set_procgrid_desc_detailed(
      rank, pg->major, extents, reinterpret_cast<int *>(VRENK_procgrid_proc_table_ptr(pg)));
}

// Declares on a flat grid of pg along k; the declaration keeps its own
// link to the grid.
VRENK_descriptor_p declare_on_flat(VRENK_descriptor_p a, VRENK_procgrid_desc_p pg, int k,
                                   int *extents, int *flags, int *blocks) {
  VRENK_procgrid_desc_p grid = flat_grid(pg, a->rank, k);
  KOV_array_t h = nullptr;
  const int rc = VRENK_create_detailed_global_desc(&h, a->rank, extents, a->type, flags, blocks, grid);
  VRENK_i_delete_procgrid_desc(grid);
  return checked(rc, h);
}

// Axes of the map first and whole, the last in blocks over processes
// 0 .. np-1 of a column-major grid.
VRENK_descriptor_p declare_llg(VRENK_descriptor_p a, const int *map, int np) {
  const int rank = a->rank, last = rank - 1;
  int extents[VRENK_MAX_RANK], blocks[VRENK_MAX_RANK], starts[VRENK_MAX_RANK], grid[VRENK_MAX_RANK];
  for (int k = 0; k < rank; ++k) {
    extents[k] = a->extents[map[k]];
    blocks[k] = extents[k];
    starts[k] = 0;
    grid[k] = 1;
  }
  blocks[last] = ceil_div(extents[last], np);
  grid[last] = np;
  VRENK_descriptor_p b = static_cast<VRENK_descriptor_p>(
      KOV_DefineArray(nullptr, rank, a->type, extents, blocks, starts, grid));
  if (!b) KOV_i_error_malloc();
  int ierr = 0;
  VRENK_alloc_array(b, &ierr);
  return b;
}

// LAPACK and ScaLAPACK read column-major storage: an array stored by
// rows is never handed back, whatever its layout.
bool column_storage(VRENK_descriptor_p a) { return VRENK_i_column_storage(a) != 0; }

bool held_by(VRENK_descriptor_p a, int q) {
  int position = -1;
  return column_storage(a) && is_local(a, &position) && process_of_position(a, position) == q;
}

// A's extents in the order of map, every axis local and in one block; the
// caller then spreads the axis it lays over the grid.
void whole_axes(VRENK_descriptor_p a, const int *map, int *extents, int *flags, int *blocks) {
  for (int k = 0; k < a->rank; ++k) {
    extents[k] = a->extents[map[k]];
    flags[k] = 1;
    blocks[k] = extents[k];
  }
}

}  // namespace

int make_llg1(VRENK_descriptor_p a, VRENK_descriptor_p *b, int axis_a, int *map, int np) {
  const int pos = 0;
  place_axes(a->rank, 1, &axis_a, &pos, map);
  if (axis_a == 0 && column_storage(a) && array_is_nice(a, np)) {
    *b = a;
    return 0;
  }
  *b = declare_llg(a, map, np);
  fill_through(a, *b, map);
  return 0;
}

int make_llg2(VRENK_descriptor_p a, VRENK_descriptor_p *b, int axis_a, int axis_b, int *map,
              int np) {
  const int axes[2] = {axis_a, axis_b}, pos[2] = {0, 1};
  place_axes(a->rank, 2, axes, pos, map);
  if (axis_a == 0 && axis_b == 1 && column_storage(a) && array_is_nice(a, np)) {
    *b = a;
    return 0;
  }
  *b = declare_llg(a, map, np);
  fill_through(a, *b, map);
  return 0;
}

int MAKE_LL2_ON_PG(VRENK_descriptor_p a, VRENK_descriptor_p *b, int axis_a, int axis_b, int pos_c,
                   int pos_e, int *map, VRENK_procgrid_desc_p pg, int copy) {
  const int rank = a->rank;
  const int axes[2] = {axis_a, axis_b}, pos[2] = {pos_c, pos_e};
  place_axes(rank, 2, axes, pos, map);
  // The instances are spread along the highest position left free.
  int spread = rank - 1;
  while (spread == pos_c || spread == pos_e) --spread;
  if (axis_a == pos_c && axis_b == pos_e && (axis_a == 0 || axis_b == 1) && column_storage(a)) {
    int position = -1;
    const bool fits = rank <= 2 ? is_local(a, &position) == 1 : IS_G1_ON_PG(a, pg, spread, nullptr) == 1;
    if (fits) {
      *b = a;
      return 0;
    }
  }
  int extents[VRENK_MAX_RANK], flags[VRENK_MAX_RANK], blocks[VRENK_MAX_RANK];
  whole_axes(a, map, extents, flags, blocks);
  int along = spread;
  if (rank <= 2) {
    // One block on the flat grid's first process holds the whole matrix.
    along = rank - 1;
    flags[along] = 0;
  } else {
    flags[spread] = 0;
    blocks[spread] = ceil_div(extents[spread], grid_count(pg));
  }
  *b = declare_on_flat(a, pg, along, extents, flags, blocks);
  if (copy) fill_through(a, *b, map);
  return 0;
}

int MAKE_G1_ON_PG(VRENK_descriptor_p a, VRENK_descriptor_p *b, int axis_a, int pos_b, int *map,
                  VRENK_procgrid_desc_p pg, int copy, const int *block) {
  const int rank = a->rank;
  place_axes(rank, 1, &axis_a, &pos_b, map);
  if (axis_a == pos_b && column_storage(a) && IS_G1_ON_PG(a, pg, axis_a, block)) {
    *b = a;
    return 0;
  }
  int extents[VRENK_MAX_RANK], flags[VRENK_MAX_RANK], blocks[VRENK_MAX_RANK];
  whole_axes(a, map, extents, flags, blocks);
  flags[pos_b] = 0;
  blocks[pos_b] = block ? *block : ceil_div(extents[pos_b], grid_count(pg));
  *b = declare_on_flat(a, pg, pos_b, extents, flags, blocks);
  if (copy) fill_through(a, *b, map);
  return 0;
}

namespace {

int make_l1(VRENK_descriptor_p a, VRENK_descriptor_p *b, int axis_a, int pos_c, int *map, int copy,
            bool reuse) {
  const int rank = a->rank;
  place_axes(rank, 1, &axis_a, &pos_c, map);
  if (reuse && column_storage(a)) {
    *b = a;
    return 0;
  }
  int extents[VRENK_MAX_RANK], flags[VRENK_MAX_RANK];
  for (int k = 0; k < rank; ++k) {
    extents[k] = a->extents[map[k]];
    flags[k] = k == pos_c;
  }
  KOV_array_t h = nullptr;
  const int rc = VRENK_declare(&h, rank, extents, a->type, flags);
  *b = checked(rc, h);
  if (copy) fill_through(a, *b, map);
  return 0;
}

}  // namespace

int MAKE_L1_GALL(VRENK_descriptor_p a, VRENK_descriptor_p *b, int axis_a, int pos_c, int *map,
                 int copy) {
  const bool whole = axis_a == pos_c && (a->block_sizes[axis_a] >= a->extents[axis_a] ||
                                         a->procgrid_descriptor->grid_extents[axis_a] == 1);
  return make_l1(a, b, axis_a, pos_c, map, copy, whole);
}

int MAKE_L1_GBALL(VRENK_descriptor_p a, VRENK_descriptor_p *b, int axis_a, int pos_c, int *map,
                  int copy) {
  const int32_t *g = a->procgrid_descriptor->grid_extents;
  bool reuse = axis_a == pos_c && g[axis_a] == 1;
  for (int k = 0; reuse && k < a->rank; ++k)
    if (k != axis_a && a->block_sizes[k] != ceil_div(a->extents[k], g[k])) reuse = false;
  return make_l1(a, b, axis_a, pos_c, map, copy, reuse);
}

int MAKE_LOCAL_ARRAY(VRENK_descriptor_p a, VRENK_descriptor_p *b, int copy) {
  if (held_by(a, 0)) {
    *b = a;
    return 0;
  }
  int extents[VRENK_MAX_RANK], flags[VRENK_MAX_RANK];
  for (int k = 0; k < a->rank; ++k) {
    extents[k] = a->extents[k];
    flags[k] = 1;
  }
  KOV_array_t h = nullptr;
  const int rc = VRENK_declare_detailed(&h, a->rank, extents, a->type, flags, extents);
  *b = checked(rc, h);
  if (copy) VRENK_i_new_send(a, *b, nullptr);
  return 0;
}

int MAKE_LOCAL_ARRAY_ON_PROC(VRENK_descriptor_p a, VRENK_descriptor_p *b, int copy, int q) {
  if (held_by(a, q)) {
    *b = a;
    return 0;
  }
  int extents[VRENK_MAX_RANK];
  for (int k = 0; k < a->rank; ++k) extents[k] = a->extents[k];
  KOV_array_t h = nullptr;
  const int rc = VRENK_declare_local(&h, a->rank, extents, a->type, q);
  *b = checked(rc, h);
  if (copy) VRENK_i_new_send(a, *b, nullptr);
  return 0;
}

int MAKE_LL2_ON_PROC(VRENK_descriptor_p a, VRENK_descriptor_p *b, int axis_a, int axis_b, int *map, int q,
                     int copy) {
  map[0] = 0;
  map[1] = 1;
  if (axis_a == 0) return MAKE_LOCAL_ARRAY_ON_PROC(a, b, copy, q);
  // The row axis second: a transposing copy onto a grid of q alone, which
  // the new array keeps alive through its own link.
  int extents[1] = {1}, procs[1] = {q};
  VRENK_procgrid_desc_p one = VRENK_i_set_procgrid_desc_detailed(1, VRENK_MAJOR_COLUMN, extents, procs);
  MAKE_LL2_ON_PG(a, b, axis_a, axis_b, 0, 1, map, one, copy);
  VRENK_i_delete_procgrid_desc(one);
  return 0;
}

int make_block(VRENK_descriptor_p a, VRENK_descriptor_p *b) {
  const int32_t *g = a->procgrid_descriptor->grid_extents;
  int extents[VRENK_MAX_RANK], flags[VRENK_MAX_RANK], blocks[VRENK_MAX_RANK];
  bool reuse = true;
  for (int k = 0; k < a->rank; ++k) {
    extents[k] = a->extents[k];
    flags[k] = a->axis_is_local[k];
    blocks[k] = ceil_div(a->extents[k], g[k]);
    if (a->block_sizes[k] != blocks[k]) reuse = false;
  }
  if (reuse && column_storage(a)) {
    *b = a;
    return 0;
  }
  KOV_array_t h = nullptr;
  const int rc = VRENK_declare_detailed(&h, a->rank, extents, a->type, flags, blocks);
  *b = checked(rc, h);
  VRENK_i_new_send(a, *b, nullptr);
  return 0;
}

int get_trans_array_on_pg(VRENK_descriptor_p a, VRENK_descriptor_p *b, int *map, int copy) {
  if (a->rank != 2) return -1;
  int extents[2] = {a->extents[1], a->extents[0]};
  int blocks[2] = {a->block_sizes[1], a->block_sizes[0]};
  int flags[2] = {0, 0};
  KOV_array_t h = nullptr;
  const int rc =
      VRENK_create_detailed_global_desc(&h, 2, extents, a->type, flags, blocks, a->procgrid_descriptor);
  *b = checked(rc, h);
  map[0] = 1;
  map[1] = 0;
  if (copy) {
    const int perm[2] = {1, 0};
    VRENK_i_trans(a, b, perm);
  }
  return 0;
}
