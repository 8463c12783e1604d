// Re-layout of dense arrays for the solvers: copies with other block sizes,
// copies onto another array's grid, copies between two layouts with or
// without an exchange of two axes, and views with extent-1 axes inserted
// over the same storage. Declarations go through the declaration core with
// plain allocation (views: the caller's storage), block starts 0 and every
// axis distributed over the grid named.
#include <algorithm>
#include <vector>

#include <kov/kov_errno-c.h>

#include "vrenk_desc.h"
#include "vrenk_errors.h"
#include "vrenk_index.h"
#include "vrenk_locks.h"
#include "vrenk_movers.h"
#include "vrenk_proc_grid.h"
#include "vrenk_relayout.h"
#include "vrenk_trans.h"

namespace {

int grid_extent(VRENK_procgrid_desc_p g, int axis) {
  return g && axis < g->rank ? g->grid_extents[axis] : 1;
}

// Whether grid g has rank n, the given major order and extents, and the
// processes of table at its positions.
bool same_grid(VRENK_procgrid_desc_p g, int n, int major, const int *ext, const int32_t *table) {
  if (!g || !table || g->rank != n || g->major != major) return false;
  long count = 1;
  for (int i = 0; i < n; ++i) {
    if (g->grid_extents[i] != ext[i]) return false;
    count *= ext[i];
  }
  const int32_t *mine = VRENK_procgrid_proc_table_ptr(g);
  if (!mine) return false;
  for (long i = 0; i < count; ++i)
    if (mine[i] != table[i]) return false;
  return true;
}

// Declares an array of the given shape on grid, every axis distributed.
int declare_on(VRENK_procgrid_desc_p grid, int rank, int *extents, int type, int *blocks,
               VRENK_descriptor_p *out) {
  std::vector<int> distributed(rank, 0);
  KOV_array_t h = nullptr;
  const int rc = VRENK_create_detailed_global_desc(&h, rank, extents, type, distributed.data(),
                                                   blocks, grid);
  *out = rc ? nullptr : static_cast<VRENK_descriptor_p>(h);
  return rc;
}

// The process that holds the whole array when every axis fits in one
// block, else -1. The same on every process.
int single_block_home(VRENK_descriptor_p d) {
  for (int i = 0; i < d->rank; ++i)
    if (d->extents[i] > d->block_sizes[i]) return -1;
  if (d->distrib == 0) return d->home;
  std::vector<int> origin(d->rank, 0);
  int owner = -1, offset = 0;
  VRENK_i_get_dist_coordinates(d, origin.data(), &owner, &offset);
  return owner;
}

// Both arrays one block each, column-major, on the same process: that
// process permutes alone, without messages.
bool one_home(VRENK_descriptor_p a, VRENK_descriptor_p b) {
  if (a->major != VRENK_MAJOR_COLUMN || b->major != VRENK_MAJOR_COLUMN) return false;
  const int ha = single_block_home(a);
  return ha >= 0 && ha == single_block_home(b);
}

int local_elements(VRENK_descriptor_p d) {
  for (int i = 0; i < d->rank; ++i)
    if (d->subgrid_sizes[i] == 0) return 0;
  return d->local_data_address != nullptr;
}

}  // namespace

extern "C" {

int VRENK_i_create_diffblock_array(VRENK_descriptor_p a, VRENK_descriptor_p *b, int axis1,
                                   int axis2, int block1, int block2, int swap, int force) {
  if (!swap && !force && a->block_sizes[axis1] == block1 && a->block_sizes[axis2] == block2) {
    *b = a;
    return 0;
  }
  std::vector<int> ext(a->extents, a->extents + a->rank);
  std::vector<int> blocks(a->block_sizes, a->block_sizes + a->rank);
  if (swap) std::swap(ext[axis1], ext[axis2]);
  blocks[axis1] = block1;
  blocks[axis2] = block2;
  if (declare_on(a->procgrid_descriptor, a->rank, ext.data(), a->type, blocks.data(), b))
    KOV_i_error_internal("diffblock_array", 246);
  return 1;
}

int VRENK_i_create_diffblock_vector(VRENK_descriptor_p a, VRENK_descriptor_p *b, int block,
                                    int force) {
  if (a->rank >= 2) KOV_i_error_internal("diffblock_array", 302);
  if (!force && a->block_sizes[0] == block) {
    *b = a;
    return 0;
  }
  int ext = a->extents[0];
  if (declare_on(a->procgrid_descriptor, 1, &ext, a->type, &block, b))
    KOV_i_error_internal("diffblock_array", 328);
  return 1;
}

int VRENK_i_copy_diffblock_array(VRENK_descriptor_p a, VRENK_descriptor_p b, int axis1,
                                 int axis2, int transpose) {
  if (a == b) return 0;
  if (!transpose) return VRENK_i_copy_array(a, b);
  // The identity with the two axes exchanged; it is its own inverse, so it
  // serves as the permutation and as the engine's axis map alike.
  std::vector<int> map(a->rank);
  for (int i = 0; i < a->rank; ++i) map[i] = i;
  std::swap(map[axis1], map[axis2]);
  if (one_home(a, b))
    return local_elements(a) && local_elements(b) ? VRENK_i_trans_local(a, b, map.data()) : 0;
  // Held whole by two different processes: the engine moves the data (the
  // driver refuses such a pair).
  if (a->distrib == 0 && b->distrib == 0) return VRENK_i_new_send(a, b, map.data());
  if (a->block_sizes[axis2] == b->block_sizes[axis1] &&
      a->block_sizes[axis1] == b->block_sizes[axis2])
    return VRENK_i_trans(a, &b, map.data());
  return VRENK_i_new_send(a, b, map.data());
}

int VRENK_i_create_pgrid_aligned_array(VRENK_descriptor_p a, VRENK_descriptor_p b,
                                       VRENK_descriptor_p *c, int *copied, const int *map) {
  *copied = 0;
  if (!map && a->procgrid_descriptor == b->procgrid_descriptor) {
    *c = b;
    return 0;
  }
  VRENK_procgrid_desc_p grid = a->procgrid_descriptor;
  const int r = b->rank;
  std::vector<int> ext(r), blocks(r);
  for (int i = 0; i < r; ++i) {
    const int t = map ? map[i] : i;
    ext[t] = b->extents[i];
  }
  for (int t = 0; t < r; ++t) {
    const int P = grid_extent(grid, t);
    const int even = std::max(1, (ext[t] + P - 1) / P);
    blocks[t] = t < a->rank ? std::min(a->block_sizes[t], even) : even;
    if (blocks[t] < 1) blocks[t] = even;
  }
  if (int rc = declare_on(grid, r, ext.data(), b->type, blocks.data(), c)) return rc;
  *copied = 1;
  kov::DescLock lock(VRENK_PGRID_LOCK_ALL, *c);
  if (!map) return VRENK_i_copy_array(b, *c);
  VRENK_i_new_send(b, *c, map);
  return 0;
}

void VRENK_i_create_padded_array_alias(VRENK_descriptor_p a, VRENK_descriptor_p *alias, int n,
                                       const int *positions) {
  VRENK_i_create_padded_array_alias_on(a, alias, n, positions, nullptr);
}

void VRENK_i_create_padded_array_alias_on(VRENK_descriptor_p a, VRENK_descriptor_p *alias, int n,
                                          const int *positions, VRENK_procgrid_desc_p prefer) {
  const int extra = n - a->rank;
  if (extra < 1) KOV_i_error_internal("vrenk_utils", 1241);
  VRENK_procgrid_desc_p ga = a->procgrid_descriptor;
  std::vector<int> ext(n), blocks(n), starts(n), flags(n), gext(n);
  for (int j = 0, p = 0, k = 0; j < n; ++j) {
    if (p < extra && positions[p] == j) {
      ext[j] = blocks[j] = gext[j] = 1;
      starts[j] = 0;
      // An array held whole by one process stays so.
      flags[j] = a->distrib == 0;
      ++p;
    } else {
      ext[j] = a->extents[k];
      blocks[j] = a->block_sizes[k];
      starts[j] = a->block_start[k];
      flags[j] = a->axis_is_local[k];
      gext[j] = grid_extent(ga, k);
      ++k;
    }
  }
  int32_t *table = VRENK_procgrid_proc_table_ptr(ga);
  VRENK_procgrid_desc_p grid = nullptr;
  if (same_grid(prefer, n, ga->major, gext.data(), table)) {
    // The grid the alias needs is one the caller already holds: taken
    // with a link of the alias's own, without the registry's collective
    // search. The test reads only global properties of the two grids, so
    // every process decides alike.
    VRENK_i_register_procgrid_desc_link(prefer);
    grid = prefer;
  } else {
    grid = VRENK_i_set_procgrid_desc_detailed(n, ga->major, gext.data(), reinterpret_cast<int *>(table));
  }
  KOV_array_t h = nullptr;
  const int rc = VRENK_i_declare_view(&h, a->local_data_address, n, ext.data(), a->type, blocks.data(),
                                      starts.data(), flags.data(), grid);
  // The declaration holds its own link to the grid.
  VRENK_i_delete_procgrid_desc(grid);
  if (rc) KOV_i_error_internal("vrenk_utils", 1262);
  *alias = static_cast<VRENK_descriptor_p>(h);
  // The same storage in the same order: extent-1 axes change no offset.
  (*alias)->major = a->major;
}

int VRENK_i_free_padded_array_alias(VRENK_descriptor_p *alias) {
  if (!alias || !*alias) return 0;
  VRENK_i_delete_procgrid_desc((*alias)->procgrid_descriptor);
  KOV_array_t h = *alias;
  int ierr = 0;
  VRENK_delete_desc(&h, &ierr);
  *alias = nullptr;
  return ierr;
}

}  // extern "C"
