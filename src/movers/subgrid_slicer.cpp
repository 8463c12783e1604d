// Local copies between an array and one instance of it: the walk visits
// this process's elements of the array (stored in either order) whose
// instance-axis indices are the current ones and packs them, in
// column-major order of the instance's local box, into the slice
// descriptor's storage (or back).
#include "owner_maps.h"
#include "vrenk_elem_types.hpp"
#include "vrenk_errors.h"
#include "vrenk_slicer.h"
#include "vrenk_storage_order.h"

namespace {

struct Walk {
  const long *strides;
  const int *extents;
  const int *axis_index;
  const int *coords;
  int *const *maps;
};

template <class T, bool Extract>
void walk(const Walk &w, int k, T *local, T *slice, long &position) {
  for (int x = 0; x < w.extents[k]; ++x) {
    if (w.maps[k][x] != w.coords[k]) continue;
    if (w.axis_index[k] == -1 || w.axis_index[k] == x) {
      if (k > 0) {
        walk<T, Extract>(w, k - 1, local, slice, position);
      } else if (Extract) {
        slice[position++] = *local;
      } else {
        *local = slice[position++];
      }
    }
    local += w.strides[k];
  }
}

template <class T, bool Extract>
void copy_slice(VRENK_descriptor_p a, VRENK_descriptor_p s, const int *axis_index) {
  long strides[VRENK_MAX_RANK + 1];
  VRENK_i_local_strides(a, strides);
  long st = 1;
  for (int k = 0; k < a->rank; ++k) st *= a->subgrid_sizes[k];
  int coords[VRENK_MAX_RANK + 1];
  VRENK_procgrid_desc_p g = a->procgrid_descriptor;
  for (int k = 0; k < a->rank; ++k) coords[k] = k < g->rank ? g->grid_coor[k] : 0;
  kov::movers::OwnerMaps maps(a);
  const Walk w{strides, a->extents, axis_index, coords, maps.tables()};
  long position = 0;
  if (st == 0 || !a->local_data_address) return;
  walk<T, Extract>(w, a->rank - 1, static_cast<T *>(a->local_data_address),
                   static_cast<T *>(s->local_data_address), position);
}

// A type without a member (integer8 included) is an internal error.
template <bool Extract>
void run(VRENK_descriptor_p a, VRENK_descriptor_p s, const int *axis_index, int line) {
  if (kov::dispatch_type<kov::FamilyTypes>(a->type, [&](auto e) {
        copy_slice<typename decltype(e)::bits, Extract>(a, s, axis_index);
      }))
    KOV_i_error_internal("vrenk_subgrid_slicer", line);
}

}  // namespace

extern "C" {

void VRENK_i_extract_subgrid_slice(VRENK_descriptor_p a, VRENK_descriptor_p s, const int *axis_index) {
  run<true>(a, s, axis_index, 150);
}

void VRENK_i_insert_subgrid_slice(VRENK_descriptor_p s, VRENK_descriptor_p a, const int *axis_index) {
  run<false>(a, s, axis_index, 275);
}

}  // extern "C"
