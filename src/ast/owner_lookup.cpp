// Owner and local offset of any element of one array, answered from tables
// built once: the strides of the grid's positions and, for every grid
// position, the element strides of the subgrid that process holds. The
// tables are the process's own, for one array at a time.
#include <cstdlib>

#include "vrenk_errors.h"
#include "vrenk_index.h"
#include "vrenk_intervals.h"
#include "vrenk_proc_grid.h"

namespace {

struct Tables {
  VRENK_descriptor_p array = nullptr;  // the array they were built for
  int rank = 0;
  int positions = 0;
  int *pstrides = nullptr;      // per axis
  int **sub_strides = nullptr;  // per grid position, per axis
} tables;

template <class T>
T *alloc(int n) {
  auto *p = static_cast<T *>(std::malloc(sizeof(T) * (n > 0 ? n : 1)));
  if (!p) KOV_i_error_malloc();
  return p;
}

int grid_extent(VRENK_descriptor_p a, int axis) {
  VRENK_procgrid_desc_p g = a->procgrid_descriptor;
  return axis < g->rank ? g->grid_extents[axis] : 1;
}

// Elements of an axis in the blocks of grid coordinate c, the first block
// on coordinate start.
int local_count(int n, int nb, int c, int start, int P) {
  const int dist = ((c - start) % P + P) % P;
  const int blocks = n / nb, extra = blocks % P;
  int count = (blocks / P) * nb;
  if (dist < extra)
    count += nb;
  else if (dist == extra)
    count += n % nb;
  return count;
}

}  // namespace

extern "C" {

int GET_PSTRIDES(VRENK_descriptor_p a, int *strides) {
  VRENK_procgrid_desc_p g = a->procgrid_descriptor;
  VRENK_i_get_strides(g->rank, g->grid_extents, strides, VRENK_pgrid_order(g));
  return 0;
}

int ig2po_start(VRENK_descriptor_p a) {
  ig2po_end(a);
  VRENK_procgrid_desc_p g = a->procgrid_descriptor;
  const int r = a->rank;
  int n = 1;
  for (int i = 0; i < g->rank; ++i) n *= g->grid_extents[i];
  tables.array = a;
  tables.rank = r;
  tables.positions = n;
  tables.pstrides = alloc<int>(g->rank > r ? g->rank : r);
  for (int i = 0; i < r; ++i) tables.pstrides[i] = 0;
  GET_PSTRIDES(a, tables.pstrides);
  tables.sub_strides = alloc<int *>(n);
  int coords[VRENK_MAX_RANK + 1] = {}, sizes[VRENK_MAX_RANK + 1] = {};
  for (int q = 0; q < n; ++q) {
    int pos = q;
    VRENK_i_1_to_ND_coords(g->rank, g->grid_extents, coords, &pos, VRENK_pgrid_order(g));
    for (int i = 0; i < r; ++i) {
      const int P = grid_extent(a, i);
      const int c = i < g->rank ? coords[i] : 0;
      sizes[i] = local_count(a->extents[i], a->block_sizes[i], c, P > 1 ? a->block_start[i] : 0, P);
    }
    tables.sub_strides[q] = alloc<int>(r);
    VRENK_i_get_strides(r, sizes, tables.sub_strides[q], VRENK_desc_order(a));
  }
  return 0;
}

// Without tables for a (none built yet, or built for another array) or
// with an index outside a, nothing is looked up: -1, the outputs as they
// were.
int ig2po(VRENK_descriptor_p a, const int *global, int *process, int *offset) {
  if (!tables.pstrides || tables.array != a || tables.rank != a->rank || !global) return -1;
  for (int i = 0; i < a->rank; ++i)
    if (global[i] < 0 || global[i] >= a->extents[i]) return -1;
  int c[VRENK_MAX_RANK + 1], l[VRENK_MAX_RANK + 1];
  int pos = 0;
  for (int i = 0; i < a->rank; ++i) {
    const int nb = a->block_sizes[i], P = grid_extent(a, i);
    const int s = P > 1 ? a->block_start[i] : 0;
    c[i] = (s + global[i] / nb) % P;
    l[i] = (global[i] / (nb * P)) * nb + global[i] % nb;
    if (i < a->procgrid_descriptor->rank) pos += c[i] * tables.pstrides[i];
  }
  const int32_t *table = VRENK_desc_pgrid_proc_table_ptr(a);
  *process = table ? table[pos] : pos;
  int off = 0;
  for (int i = 0; i < a->rank; ++i) off += l[i] * tables.sub_strides[pos][i];
  *offset = off;
  return 0;
}

int ig2po_end(VRENK_descriptor_p) {
  if (!tables.pstrides) return -1;
  for (int q = 0; q < tables.positions; ++q) std::free(tables.sub_strides[q]);
  std::free(tables.sub_strides);
  std::free(tables.pstrides);
  tables = Tables{};
  return 0;
}

}  // extern "C"
