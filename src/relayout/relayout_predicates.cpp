// Layout predicates of the dense solvers (see vrenk_relayout.h).
// Every answer but VRENK_i_array_is_local's reads only descriptor and grid
// fields that every process holds alike, so all processes agree on it.
#include <cstdint>

#include "vrenk_elem_types.hpp"
#include "vrenk_relayout.h"
#include "vrenk_index.h"
#include "vrenk_sysinfo.h"

namespace {

using kov::grid_count;
using kov::ceil_div;

int grid_extent(VRENK_descriptor_p a, int axis) {
  return a->procgrid_descriptor->grid_extents[axis];
}

// Three independent ways to keep an axis in one piece: declared local, one block that covers it
// (block size 8 over extent 5), or a single grid position along it. Only descriptor and grid
// fields are read, not the caller's own share.
bool axis_whole(VRENK_descriptor_p a, int i) {
  return a->axis_is_local[i] == 1 || a->block_sizes[i] >= a->extents[i] || grid_extent(a, i) == 1;
}

bool held_whole(VRENK_descriptor_p a) {
  // With distrib 0 the holder is given by home, so block sizes and grid extents have no say.
  if (a->distrib == 0) return true;
  for (int i = 0; i < a->rank; ++i)
    if (!axis_whole(a, i)) return false;
  return true;
}

// The grid position of the block starts in the grid's own order.
int start_position(VRENK_descriptor_p a, char order) {
  VRENK_procgrid_desc_p g = a->procgrid_descriptor;
  int linear = 0;
  // Block starts serve as grid coordinates here, one per grid axis; the order character decides
  // which axis runs fastest in the linear position.
  VRENK_i_ND_to_1_coords(g->rank, g->grid_extents, a->block_start, &linear, order);
  return linear;
}

}  // namespace

// The registry's array types are listed in the order of the slots.
int type_id(int type) {
  // Stays -1 unless the dispatch reaches the lambda, so a caller can tell an unlisted type from
  // slot 0.
  int slot = -1;
  kov::dispatch_type(
      type, [&](auto e) { slot = kov::position<typename decltype(e)::type>(kov::ArrayTypes{}); });
  return slot;
}

int type_size(int type) {
  return kov::elem_size(type);
}

// Rests on the order of kov::ArrayTypes: slots 0 and 1 and the -1 of an unlisted type all fail the
// test. Reordering that list changes the answer.
int type_is_scalapack(VRENK_descriptor_p a) { return type_id(a->type) >= 2; }
int type_is_real(VRENK_descriptor_p a) { return a->type == KOV_TYPE_REAL4 || a->type == KOV_TYPE_REAL8; }
int type_is_complex(VRENK_descriptor_p a) {
  return a->type == KOV_TYPE_CMPX8 || a->type == KOV_TYPE_CMPX16;
}

// Compares against the first entry, so a list of one or none passes without being read.
int have_same_type(int n, VRENK_descriptor_p *list) {
  for (int i = 1; i < n; ++i)
    if (list[i]->type != list[0]->type) return 0;
  return 1;
}

int have_same_rank(int n, VRENK_descriptor_p *list) {
  for (int i = 1; i < n; ++i)
    if (list[i]->rank != list[0]->rank) return 0;
  return 1;
}

int have_same_extents(int n, VRENK_descriptor_p *list) {
  // Ranks must agree first, since the loop below reads every array's extents up to the first one's
  // rank.
  if (!have_same_rank(n, list)) return 0;
  for (int i = 1; i < n; ++i)
    for (int k = 0; k < list[0]->rank; ++k)
      if (list[i]->extents[k] != list[0]->extents[k]) return 0;
  return 1;
}

int max_np(int n, VRENK_descriptor_p *list) {
  if (n < 1) return -1;
  int most = 0;
  for (int i = 0; i < n; ++i) {
    const int p = grid_count(list[i]->procgrid_descriptor);
    if (p > most) most = p;
  }
  return most;
}

// The map must be a permutation of 0 .. n-1 and out a separate array, as entries are written while
// map is still being read. For example {2, 0, 1} gives {1, 2, 0}.
int perm_invert(int n, const int *map, int *out) {
  for (int j = 0; j < n; ++j) out[map[j]] = j;
  return 0;
}

int is_local(VRENK_descriptor_p a, int *position) {
  if (!held_whole(a)) {
    *position = -1;
    return 0;
  }
  *position = a->distrib == 0 ? a->home : start_position(a, VRENK_pgrid_order(a->procgrid_descriptor));
  return 1;
}

int process_of_position(VRENK_descriptor_p a, int position) {
  const int32_t *table = VRENK_procgrid_proc_table_ptr(a->procgrid_descriptor);
  // A grid without a table numbers its processes by position.
  return table ? table[position] : position;
}

int holder_of(VRENK_descriptor_p a) {
  int position = -1;
  return is_local(a, &position) == 1 ? process_of_position(a, position) : -1;
}

// Counts this process's index combinations over the axes from `whole` on, provided it holds the
// leading ones in full. A 4x4x3 share of a 4x4x10 array with whole = 2 gives 3; with whole equal
// to the rank the empty product gives 1.
long instances_held(VRENK_descriptor_p a, int whole) {
  if (!a->local_data_address) return 0;
  for (int k = 0; k < whole; ++k)
    if (a->subgrid_sizes[k] < a->extents[k]) return 0;
  long count = 1;
  for (int k = whole; k < a->rank; ++k) count *= a->subgrid_sizes[k];
  return count;
}

int are_local(int n, VRENK_descriptor_p *list, int *position) {
  // An empty list returns -1 and leaves *position untouched, unlike the 0 answer, which sets it to
  // -1.
  if (n < 1) return -1;
  int first = -1;
  for (int i = 0; i < n; ++i) {
    int p = -1;
    if (!is_local(list[i], &p) || (i > 0 && p != first)) {
      *position = -1;
      return 0;
    }
    first = p;
  }
  *position = first;
  return 1;
}

int VRENK_i_array_is_local(VRENK_descriptor_p a) {
  if (a->distrib == 0) return 1;
  for (int i = 0; i < a->rank; ++i)
    if (a->subgrid_sizes[i] != a->extents[i] && a->subgrid_sizes[i] != 0) return 0;
  return 1;
}

int VRENK_i_get_home_rank(VRENK_descriptor_p a) {
  if (a->distrib == 0) return a->home;
  return start_position(a, a->major == VRENK_MAJOR_ROW ? 'r' : 'c');
}

int on_single_smp_(void) { return KOV_sys_on_single_smp(); }

int are_shared(VRENK_descriptor_p *list, int n, void **addresses) {
  // Cleared up front so that an early return leaves no stale pointers; entries ahead of a failing
  // array may still be filled, so the return value decides.
  for (int i = 0; i < n; ++i) addresses[i] = nullptr;
  if (!KOV_sys_on_single_smp()) return 0;
  for (int i = 0; i < n; ++i) {
    const int kind = list[i]->allocation_type;
    if ((kind != 2 && kind != 3) || !list[i]->shm_descriptor) return 0;
    addresses[i] = list[i]->shm_descriptor->base_address;
  }
  return 1;
}

int are_aligned(VRENK_descriptor_p a, VRENK_descriptor_p b) {
  if (a->rank != b->rank) return 0;
  VRENK_procgrid_desc_p ga = a->procgrid_descriptor, gb = b->procgrid_descriptor;
  if (ga->rank != gb->rank || a->major != b->major || ga->major != gb->major) return 0;
  for (int i = 0; i < a->rank; ++i)
    if (ga->grid_extents[i] != gb->grid_extents[i] || a->extents[i] != b->extents[i] ||
        a->block_sizes[i] != b->block_sizes[i] || a->block_start[i] != b->block_start[i] ||
        a->subgrid_sizes[i] != b->subgrid_sizes[i])
      return 0;
  return 1;
}

int array_is_nice(VRENK_descriptor_p a, int np) {
  if (grid_count(a->procgrid_descriptor) != np) return 0;
  const int last = a->rank - 1;
  for (int i = 0; i < last; ++i)
    if (grid_extent(a, i) != 1 || a->block_sizes[i] != a->extents[i]) return 0;
  // Requires the exact block size, not just one that fits: extent 10 over 4 processes needs 3,
  // giving shares of 3, 3, 3 and 1.
  return a->block_sizes[last] == ceil_div(a->extents[last], np);
}

int IS_G1_ON_PG(VRENK_descriptor_p a, VRENK_procgrid_desc_p pg, int k, const int *block) {
  VRENK_procgrid_desc_p g = a->procgrid_descriptor;
  const int p = grid_count(pg);
  if (g->rank != a->rank || grid_count(g) != p) return 0;
  const int32_t *mine = VRENK_procgrid_proc_table_ptr(g);
  const int32_t *theirs = VRENK_procgrid_proc_table_ptr(pg);
  // The same table, or none on either side, needs no comparison; otherwise the processes must
  // match position by position, because order decides who owns which block.
  if (mine != theirs) {
    if (!mine || !theirs) return 0;
    for (int q = 0; q < p; ++q)
      if (mine[q] != theirs[q]) return 0;
  }
  for (int i = 0; i < a->rank; ++i) {
    if (a->block_start[i] != 0) return 0;
    // All p processes must lie along axis k, with extent 1 elsewhere.
    if (grid_extent(a, i) != (i == k ? p : 1)) return 0;
  }
  const int want = block ? *block : ceil_div(a->extents[k], p);
  return a->block_sizes[k] == want;
}

// A 2x3 grid with k = 1 becomes 1x6. The extents still multiply to the same count, so pg's process
// table fits unchanged. The caller receives a link to release with VRENK_i_delete_procgrid_desc.
int get_flat_pgrid(VRENK_procgrid_desc_p pg, int k, VRENK_procgrid_desc_p *out) {
  int extents[VRENK_MAX_RANK];
  for (int i = 0; i < pg->rank; ++i) extents[i] = 1;
  extents[k] = grid_count(pg);
  *out = VRENK_i_set_procgrid_desc_detailed(pg->rank, pg->major, extents,
                                            reinterpret_cast<int *>(VRENK_procgrid_proc_table_ptr(pg)));
  return 0;
}
