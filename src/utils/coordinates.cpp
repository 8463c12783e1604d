// Linear positions of N-dimensional coordinates, owners of elements and
// grid coordinates of world ranks.
#include <cstdlib>

#include "vrenk_errors.h"
#include "vrenk_global.h"
#include "vrenk_index.h"

namespace {
bool column_order(char order) { return order == 'c' || order == 'C'; }
}  // namespace

extern "C" {

// Sizes 2, 3, 4 give strides 1, 2, 6 in column order and 12, 4, 1 otherwise. A count of zero or
// less leaves the strides unwritten.
int *VRENK_i_get_strides(int count, const int *sizes, int *strides, char order) {
  if (count <= 0) return strides;
  if (column_order(order)) {
    strides[0] = 1;
    for (int i = 1; i < count; ++i) strides[i] = strides[i - 1] * sizes[i - 1];
  } else {
    strides[count - 1] = 1;
    for (int i = count - 2; i >= 0; --i) strides[i] = strides[i + 1] * sizes[i + 1];
  }
  return strides;
}

// The position is both returned and, when linear is not null, stored there. A count of zero or
// less yields position 0. Coordinates are not checked against sizes.
int VRENK_i_ND_to_1_coords(int count, const int *sizes, const int *coords, int *linear,
                           char order) {
  int strides[VRENK_MAX_RANK + 1];
  int pos = 0;
  if (count > 0) {
    VRENK_i_get_strides(count, sizes, strides, order);
    for (int i = 0; i < count; ++i) pos += coords[i] * strides[i];
  }
  if (linear) *linear = pos;
  return pos;
}

void VRENK_i_1_to_ND_coords(int count, const int *sizes, int *coords, int *linear, char order) {
  if (count <= 0) return;
  int strides[VRENK_MAX_RANK + 1];
  VRENK_i_get_strides(count, sizes, strides, order);
  int pos = *linear;
  bool col = column_order(order);
  // Largest stride first: the last axis in column order, axis 0 otherwise.
  for (int k = 0; k < count; ++k) {
    int i = col ? count - 1 - k : k;
    // A zero extent makes the strides beyond it zero; the coordinate is then set to 0 instead of
    // dividing by zero.
    coords[i] = strides[i] ? pos / strides[i] : 0;
    pos -= coords[i] * strides[i];
  }
}

// Returns 1 with coords filled, or 0 when the rank has no place in the grid. The result must be
// tested, since coords stays unwritten when the table lacks the rank.
int VRENK_i_get_proc_coordinates(VRENK_procgrid_desc_p g, int rank, int *coords) {
  int n = 1;
  for (int i = 0; i < g->rank; ++i) n *= g->grid_extents[i];
  int pos = -1;
  if (const int32_t *table = VRENK_procgrid_proc_table_ptr(g)) {
    // The loop stops at the first match, so a rank listed twice gets its lower position. Without a
    // table the rank is itself the position.
    for (int p = 0; p < n && pos < 0; ++p)
      if (table[p] == rank) pos = p;
  } else {
    pos = rank;
  }
  if (pos < 0) return 0;
  VRENK_i_1_to_ND_coords(g->rank, g->grid_extents, coords, &pos, VRENK_pgrid_order(g));
  int nprocs = 0;
  VRENK_get_nprocs(&nprocs);
  for (int i = 0; i < g->rank; ++i)
    if (coords[i] >= nprocs) return 0;
  return 1;
}

// Finds the owner and the offset in the owner's local array. With block size 2 on 3 processes and
// start 1, index 13 lies in block 6: local index 5, grid coordinate (6 + 1) % 3 = 1.
void VRENK_i_get_dist_coordinates(VRENK_descriptor_p d, const int *g, int *owner, int *offset) {
  VRENK_procgrid_desc_p grid = d->procgrid_descriptor;
  // The loop below indexes grid extents by array axis, so both ranks must match.
  if (d->rank != grid->rank) KOV_i_error_internal("coordinate_utils", 312);
  int local[VRENK_MAX_RANK + 1], ocoord[VRENK_MAX_RANK + 1];
  for (int i = 0; i < d->rank; ++i) {
    int nb = d->block_sizes[i], P = grid->grid_extents[i];
    int q = g[i] / nb;
    local[i] = g[i] % nb + nb * (q / P);
    ocoord[i] = (q + d->block_start[i]) % P;
  }
  VRENK_i_ND_to_1_coords(d->rank, d->subgrid_sizes, local, offset, VRENK_desc_order(d));
  int pos = VRENK_i_ND_to_1_coords(grid->rank, grid->grid_extents, ocoord, nullptr,
                                   VRENK_pgrid_order(grid));
  const int32_t *table = VRENK_desc_pgrid_proc_table_ptr(d);
  *owner = table ? table[pos] : pos;
}

// Fills one owner table per axis, which the caller releases with VRENK_i_deallocate_data_proc_map.
// No start block enters, so block 0 maps to coordinate 0.
void VRENK_i_setup_data_proc_map(int rank, const int *block_sizes, const int *extents,
                                 const int *grid_extents, int **tables) {
  for (int i = 0; i < rank; ++i) {
    int n = extents[i];
    // An empty axis still gets one element, because malloc(0) may return null and that would be
    // taken for a failed allocation.
    tables[i] = static_cast<int *>(std::malloc(sizeof(int) * (n > 0 ? n : 1)));
    if (!tables[i]) KOV_i_error_malloc();
    for (int g = 0; g < n; ++g) tables[i][g] = (g / block_sizes[i]) % grid_extents[i];
  }
}

void VRENK_i_deallocate_data_proc_map(int rank, int **tables) {
  for (int i = 0; i < rank; ++i) {
    std::free(tables[i]);
    // Clearing the pointer makes a second call harmless, as free accepts null.
    tables[i] = nullptr;
  }
}

}  // extern "C"
