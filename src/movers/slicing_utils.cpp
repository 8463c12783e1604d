// The slicer's grid and index pieces: the process table of a grid slice,
// the instance odometer, owner lookups and the slice descriptor.
#include <vector>

#include "vrenk_desc.h"
#include "vrenk_errors.h"
#include "vrenk_index.h"
#include "vrenk_slicer.h"

extern "C" {

// Supplies the slicer's grid and index arithmetic. A recursion over the grid axes picks out the
// processes of a grid slice, an odometer and the owner maps drive the walk through the instances,
// and the last function builds a slice's descriptor on the slice grid. The functions keep no state
// of their own: index, count and output belong to the caller.
void VRENK_i_extract_procgrid_slice(int axis, const int *extents, const int *strides, int slice_axis,
                                    const int *slice_strides, int *count, const int *coords,
                                    const int32_t *table, int *out) {
  if (axis < 0) {
    *out = *table;
    ++*count;
    return;
  }
  // A fixed axis only moves the table pointer; slice_axis stays, as it counts free axes alone.
  if (coords[axis] >= 0) {
    VRENK_i_extract_procgrid_slice(axis - 1, extents, strides, slice_axis, slice_strides, count,
                                   coords, table + static_cast<long>(coords[axis]) * strides[axis], out);
    return;
  }
  // A free axis steps through both tables, each with its own stride. On a 2 x 3 grid with coords
  // {-1, 1}, the two processes at (0, 1) and (1, 1) are written.
  for (int i = 0; i < extents[axis]; ++i)
    VRENK_i_extract_procgrid_slice(axis - 1, extents, strides, slice_axis - 1, slice_strides, count,
                                   coords, table + static_cast<long>(i) * strides[axis],
                                   out + static_cast<long>(i) * slice_strides[slice_axis]);
}

// A negative entry in coords marks a free axis. The ranks are laid out in the grid's own order,
// and ranks must hold the product of the free extents.
void VRENK_i_fill_in_slice_proc_table(VRENK_procgrid_desc_p grid, const int *coords, int *ranks) {
  const int r = grid->rank;
  const char order = VRENK_pgrid_order(grid);
  std::vector<int> strides(r + 1), free_ext, slice_strides(r + 1);
  VRENK_i_get_strides(r, grid->grid_extents, strides.data(), order);
  long want = 1;
  for (int i = 0; i < r; ++i)
    if (coords[i] < 0) {
      free_ext.push_back(grid->grid_extents[i]);
      want *= grid->grid_extents[i];
    }
  const int nfree = static_cast<int>(free_ext.size());
  if (nfree > 0) VRENK_i_get_strides(nfree, free_ext.data(), slice_strides.data(), order);
  int count = 0;
  VRENK_i_extract_procgrid_slice(r - 1, grid->grid_extents, strides.data(), nfree - 1,
                                 slice_strides.data(), &count, coords,
                                 VRENK_procgrid_proc_table_ptr(grid), ranks);
  if (count != want) KOV_i_error_internal("slicing_utils", 96);
}

// Each index must lie within its axis; the walk calls this only after VRENK_i_increment_axes has
// returned nonzero.
void VRENK_i_get_mapped_proc_indices(int n, const int *index, int *const *owner_maps, int *owner) {
  for (int j = 0; j < n; ++j) owner[j] = owner_maps[j][index[j]];
}

// Axis 0 runs fastest. With extents (2, 2), a start at (-1, 0) gives (0, 0), (1, 0), (0, 1), (1,
// 1), then (0, 2) and 0. The last axis is not reset, so its full value marks the end and further
// calls return 0 unchanged.
int VRENK_i_increment_axes(int n, int *index, const int *extents) {
  if (n <= 0 || index[n - 1] >= extents[n - 1]) return 0;
  ++index[0];
  for (int i = 0; i < n - 1; ++i)
    if (index[i] >= extents[i]) {
      index[i] = 0;
      ++index[i + 1];
    }
  return index[n - 1] < extents[n - 1];
}

void VRENK_i_declare_sliced_desc(VRENK_descriptor_p a, VRENK_descriptor_p *out, int nd,
                                 const int *data_axes, VRENK_procgrid_desc_p grid) {
  KOV_array_t h = nullptr;
  VRENK_allocate_desc(&h, nd);
  auto *s = static_cast<VRENK_descriptor_p>(h);
  s->type = a->type;
  s->size = a->size;
  for (int k = 0; k < nd; ++k) {
    const int axis = data_axes[k];
    s->extents[k] = a->extents[axis];
    s->block_sizes[k] = a->block_sizes[axis];
    s->block_start[k] = a->block_start[axis];
    s->subgrid_sizes[k] = a->subgrid_sizes[axis];
    s->axis_is_local[k] = a->axis_is_local[axis];
  }
  s->distrib = a->distrib;
  s->home = a->home;
  // The slice is packed by columns, whatever a's own order.
  s->major = VRENK_MAJOR_COLUMN;
  // The descriptor keeps its own link to the grid, besides the one the slicer drops at
  // termination.
  VRENK_i_register_procgrid_desc_link(grid);
  s->procgrid_descriptor = grid;
  int ierr = 0;
  // Comes after the sizes, type and order are set, since the storage is made for them.
  VRENK_alloc_array(s, &ierr);
  if (nd <= 2) {
    if (VRENK_procgrid_icontxt(grid) < -99) KOV_i_error_internal("slicing_utils", 347);
    s->pblas_descriptor = VRENK_i_allocate_PBLAS_desc();
    VRENK_i_fill_PBLAS_desc_slots(s);
  }
  *out = s;
}

}  // extern "C"
