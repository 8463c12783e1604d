// The array slicer's state and its entries: setup, the walk through the
// instances this process's slice owns, slice descriptors and the copies
// between an array and its current instance.
//
// Every slice is stored by columns, the order the dense kernels hand to
// BLAS and ScaLAPACK. With one instance the slice is the array itself,
// unless the array is stored by rows: then it is a column-major twin that
// the copies fill and empty like any slice.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "native_threads.h"
#include "vrenk_desc.h"
#include "vrenk_errors.h"
#include "vrenk_global.h"
#include "vrenk_index.h"
#include "vrenk_safety.h"
#include "vrenk_slicer.h"
#include "vrenk_storage_order.h"
#include "vrenk_threads.h"

#include <kov/kov-c.h>

namespace {

// Walks an array slice by slice. Setup parts the axes into data axes, which a slice keeps, and
// instance axes, whose index combinations tell the slices apart. Each step moves to the next
// combination that this process's grid coordinates own and leaves it in axis_index, where the
// copies and the index query find it. The entries share one hidden record, so a second
// multi-instance setup on the same record replaces the first walk. The order is setup,
// descriptors, then step, load and store for each instance, then freeing the descriptors, and
// terminate last.
constexpr int kMax = VRENK_MAX_RANK;
constexpr int kTwins = 8;

// The instance_ arrays and my_grid_coor are numbered by position among the instance axes, while
// axis_index is numbered by array axis: -1 on a data axis, the current index on an instance axis.
struct SlicerData {
  int32_t multiple_instances;
  int32_t single_pending;
  int32_t n_data_axes;
  int32_t n_instance_axes;
  VRENK_procgrid_desc_p array_procgrid;
  VRENK_procgrid_desc_p slice_procgrid;
  int32_t instance_axes[kMax];
  int32_t instance_extents[kMax];
  int32_t instance_block_sizes[kMax];
  int32_t instance_index[kMax];
  int32_t my_grid_coor[kMax];
  int32_t data_axes[kMax];
  int32_t axis_index[kMax];
  // owner_maps[j][x] is the grid coordinate that owns index x of instance axis j, block start
  // included once setup has run.
  int *owner_maps[kMax];
  // Also kept: the grid extent and block start of each instance axis. An
  // index x of an instance axis lies on coordinate ((x / b) + start) mod P.
  int32_t instance_grid_extents[kMax];
  int32_t instance_block_starts[kMax];
  // The column-major twins handed out as single-instance slices.
  int32_t n_twins;
  VRENK_descriptor_p twins[kTwins];
};

SlicerData *process_record = nullptr;
std::mutex key_mutex;
bool key_made = false;
VRENK_thread_key_t slicer_key;

// The zeroed record reads as a single-instance walk with nothing pending, so a step taken before
// any setup returns 0.
SlicerData *fresh() {
  auto *s = static_cast<SlicerData *>(std::calloc(1, sizeof(SlicerData)));
  if (!s) KOV_i_error_malloc();
  return s;
}

// With threading on, each thread gets its own record, made on first use; the mutex only keeps two
// threads from creating the key twice. Otherwise there is one record for the process, freed by the
// registered cleanup.
SlicerData *state() {
  if (VRENK_i_mt_is_enabled()) {
    {
      std::lock_guard<std::mutex> hold(key_mutex);
      if (!key_made) {
        VRENK_thread_keycreate(&slicer_key, VRENK_thread_free_tsd);
        key_made = true;
      }
    }
    auto *s = static_cast<SlicerData *>(VRENK_thread_getspecific(slicer_key));
    if (!s) {
      s = fresh();
      thr_setspecific(slicer_key, s);
    }
    return s;
  }
  if (!process_record) {
    process_record = fresh();
    KOV_cleanup_register_func(slicer_data_free);
  }
  return process_record;
}

bool is_twin(SlicerData *s, VRENK_descriptor_p d) {
  for (int k = 0; k < s->n_twins; ++k)
    if (s->twins[k] == d) return true;
  return false;
}

void free_instance_maps(SlicerData *s) {
  VRENK_i_deallocate_data_proc_map(s->n_instance_axes, s->owner_maps);
}

}  // namespace

extern "C" {

// Frees the process record only; thread records are left to the function given with the key. The
// null lets a later state() start afresh.
void slicer_data_free(void) {
  std::free(process_record);
  process_record = nullptr;
}

// A null array, or one whose axes are all data axes, gives a single instance and builds no maps or
// grid. Otherwise the maps and the slice grid made here last until VRENK_i_terminate_array_slicer.
void VRENK_i_setup_array_slicer(VRENK_descriptor_p a, int nd, const int *data_axes) {
  SlicerData *s = state();
  if (!a || nd >= a->rank) {
    s->multiple_instances = 0;
    s->single_pending = 1;
    return;
  }
  s->multiple_instances = 1;
  s->single_pending = 0;
  VRENK_procgrid_desc_p g = a->procgrid_descriptor;
  if (KOV_get_safety() > 8 && !VRENK_i_proc_table_is_valid(g)) KOV_i_error_internal("array_slicer", 211);
  // The axes must ascend strictly, because the scan below compares each array axis with only the
  // next unmatched data axis. With {2, 0} it would never find 0.
  for (int k = 1; k < nd; ++k)
    if (data_axes[k] <= data_axes[k - 1]) KOV_i_error_internal("array_slicer", 217);
  int found = 0, ni = 0;
  int slice_extents[kMax + 1];
  int slice_coords[kMax + 1];
  long slice_procs = 1;
  for (int i = 0; i < a->rank; ++i) {
    s->axis_index[i] = -1;
    // An axis beyond the grid's rank counts as undistributed: extent 1, coordinate 0.
    const int P = i < g->rank ? g->grid_extents[i] : 1;
    const int c = i < g->rank ? g->grid_coor[i] : 0;
    if (found < nd && data_axes[found] == i) {
      s->data_axes[found] = i;
      slice_extents[found++] = P;
      slice_procs *= P;
      slice_coords[i] = -1;
      continue;
    }
    s->instance_axes[ni] = i;
    s->instance_extents[ni] = a->extents[i];
    s->instance_block_sizes[ni] = a->block_sizes[i];
    s->instance_grid_extents[ni] = P;
    s->instance_block_starts[ni] = P > 1 ? a->block_start[i] : 0;
    s->my_grid_coor[ni] = c;
    // A negative entry means a free axis to VRENK_i_fill_in_slice_proc_table, so a negative own
    // coordinate becomes 0 here; otherwise more ranks than slice_procs would be written to list.
    // my_grid_coor keeps the negative value, which matches no owner.
    slice_coords[i] = c < 0 ? 0 : c;
    ++ni;
  }
  if (found < nd) KOV_i_error_internal("array_slicer", 262);
  s->n_data_axes = nd;
  s->n_instance_axes = ni;
  for (int j = 0; j < ni; ++j) s->instance_index[j] = 0;
  // One before the first combination, since VRENK_i_do_an_instance increments before it looks.
  s->instance_index[0] = -1;
  s->array_procgrid = g;
  VRENK_i_setup_data_proc_map(ni, s->instance_block_sizes, s->instance_extents,
                              s->instance_grid_extents, s->owner_maps);
  // Shifts the owners by the block start: with 3 processes and start 1, an entry of 2 becomes (2 +
  // 1) % 3 = 0.
  for (int j = 0; j < ni; ++j)
    if (s->instance_block_starts[j] != 0)
      for (int x = 0; x < s->instance_extents[j]; ++x)
        s->owner_maps[j][x] = (s->owner_maps[j][x] + s->instance_block_starts[j]) % s->instance_grid_extents[j];
  std::vector<int> list(slice_procs);
  VRENK_i_fill_in_slice_proc_table(g, slice_coords, list.data());
  s->slice_procgrid = VRENK_i_set_procgrid_desc_detailed(nd, g->major, slice_extents, list.data());
  // VRENK_i_declare_sliced_desc raises an internal error for a slice of at most two axes whose
  // context is below -99, so the BLACS grid has to exist before a slice is declared.
  if (nd <= 2 && VRENK_procgrid_icontxt(s->slice_procgrid) < -99) VRENK_i_create_blacs_grid(s->slice_procgrid);
}

// Returns 1 with the next instance in place, 0 at the end. The single-instance case returns 1 once
// per setup. Otherwise combinations owned elsewhere on some instance axis are skipped, so
// processes can take different numbers of steps.
int VRENK_i_do_an_instance(void) {
  SlicerData *s = state();
  if (!s->multiple_instances) {
    if (!s->single_pending) return 0;
    s->single_pending = 0;
    s->instance_index[0] = 0;
    return 1;
  }
  const int ni = s->n_instance_axes;
  int owner[kMax];
  for (;;) {
    if (!VRENK_i_increment_axes(ni, s->instance_index, s->instance_extents)) return 0;
    VRENK_i_get_mapped_proc_indices(ni, s->instance_index, s->owner_maps, owner);
    bool mine = true;
    for (int j = 0; j < ni && mine; ++j) mine = owner[j] == s->my_grid_coor[j];
    if (mine) break;
  }
  // The subgrid copies read -1 as every index of that axis and another value as that index alone.
  for (int k = 0; k < s->n_data_axes; ++k) s->axis_index[s->data_axes[k]] = -1;
  for (int j = 0; j < ni; ++j) s->axis_index[s->instance_axes[j]] = s->instance_index[j];
  return 1;
}

// Multiplies the owned indices of the instance axes: 4 on one and 3 on another make 12 instances.
// One axis without an owned index makes the count 0.
long VRENK_i_count_slice_instances(void) {
  SlicerData *s = state();
  if (!s->multiple_instances) return 1;
  long n = 1;
  for (int j = 0; j < s->n_instance_axes; ++j) {
    long mine = 0;
    for (int x = 0; x < s->instance_extents[j]; ++x) mine += s->owner_maps[j][x] == s->my_grid_coor[j];
    n *= mine;
  }
  return n;
}

// Needs room in indices for one entry per array axis, or a single entry in the single-instance
// case.
void VRENK_i_get_data_axes_indices(int *number, int *indices) {
  SlicerData *s = state();
  if (!s->multiple_instances) {
    *number = 0;
    indices[0] = 0;
    return;
  }
  const int rank = s->n_data_axes + s->n_instance_axes;
  for (int i = 0; i < rank; ++i) indices[i] = s->axis_index[i];
  // Numbers the instance over the global extents, first instance axis fastest: extents (4, 3) and
  // index (2, 1) give 2 + 1 * 4 = 6. The numbers one process sees can therefore have gaps.
  long n = 0, scale = 1;
  for (int j = 0; j < s->n_instance_axes; ++j) {
    n += s->instance_index[j] * scale;
    scale *= s->instance_extents[j];
  }
  *number = static_cast<int>(n);
}

// Creates storage without filling it; VRENK_i_copy_array_to_slice does that. A column-stored array
// in the single-instance case is handed back as its own slice.
void VRENK_i_create_sliced_desc(VRENK_descriptor_p a, VRENK_descriptor_p *out) {
  SlicerData *s = state();
  if (!s->multiple_instances) {
    *out = a;
    if (!a || VRENK_i_column_storage(a)) return;
    if (s->n_twins == kTwins) KOV_i_error_internal("array_slicer", 527);
    *out = s->twins[s->n_twins++] = VRENK_i_column_major_twin(a);
    return;
  }
  // The grid is compared by pointer, so an equal grid held in another descriptor is refused. The
  // owner maps serve every array sliced in this walk, which is why the layouts must agree.
  if (a->procgrid_descriptor != s->array_procgrid) KOV_i_error_internal("array_slicer", 530);
  if (a->rank != s->n_data_axes + s->n_instance_axes) KOV_i_error_internal("array_slicer", 536);
  VRENK_procgrid_desc_p g = a->procgrid_descriptor;
  for (int j = 0; j < s->n_instance_axes; ++j) {
    const int axis = s->instance_axes[j];
    if (a->extents[axis] != s->instance_extents[j]) KOV_i_error_internal("array_slicer", 543);
    const int P = axis < g->rank ? g->grid_extents[axis] : 1;
    const int start = P > 1 ? a->block_start[axis] : 0;
    // The instance layout must be the sliced one: block size and start.
    if (a->block_sizes[axis] != s->instance_block_sizes[j] || start != s->instance_block_starts[j])
      KOV_i_error_internal("array_slicer", 549);
  }
  VRENK_i_declare_sliced_desc(a, out, s->n_data_axes, s->data_axes, s->slice_procgrid);
}

// Call it before VRENK_i_terminate_array_slicer: afterwards the record is back to single-instance,
// where only known twins are freed. A slice that is the array itself is left alone.
void VRENK_i_free_sliced_desc(VRENK_descriptor_p *sd) {
  SlicerData *s = state();
  if (!sd || !*sd) return;
  if (!s->multiple_instances) {
    if (!is_twin(s, *sd)) return;
    // Fills the gap with the last twin, so freeing A from A, B, C leaves C, B.
    for (int k = 0; k < s->n_twins; ++k)
      if (s->twins[k] == *sd) s->twins[k] = s->twins[--s->n_twins];
  }
  KOV_array_t h = *sd;
  VRENK_free(&h);
  *sd = nullptr;
}

// In a multi-instance walk this copies the instance that the latest step chose, so a step must
// come first.
void VRENK_i_copy_array_to_slice(VRENK_descriptor_p a, VRENK_descriptor_p sd) {
  SlicerData *s = state();
  if (s->multiple_instances)
    VRENK_i_extract_subgrid_slice(a, sd, s->axis_index);
  else if (sd != a && is_twin(s, sd))
    VRENK_i_copy_local_elements(a, sd);
}

void VRENK_i_copy_slice_to_array(VRENK_descriptor_p sd, VRENK_descriptor_p a) {
  SlicerData *s = state();
  if (s->multiple_instances)
    VRENK_i_insert_subgrid_slice(sd, a, s->axis_index);
  else if (sd != a && is_twin(s, sd))
    VRENK_i_copy_local_elements(sd, a);
}

// The maps are freed by n_instance_axes, which must still hold the value setup gave it. In the
// single-instance case there is nothing to release.
void VRENK_i_terminate_array_slicer(void) {
  SlicerData *s = state();
  if (!s->multiple_instances) return;
  VRENK_i_delete_procgrid_desc(s->slice_procgrid);
  s->slice_procgrid = nullptr;
  free_instance_maps(s);
  s->single_pending = 0;
  s->multiple_instances = 0;
}

VRENK_procgrid_desc_p VRENK_i_slice_procgrid(void) {
  SlicerData *s = state();
  return s->multiple_instances ? s->slice_procgrid : nullptr;
}

}  // extern "C"
