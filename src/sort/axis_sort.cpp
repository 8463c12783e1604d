// Sorts and grades along one axis: every vector of the chosen axis on its
// own. The axis is brought to the front and made local (whole on every
// process that holds part of the working copy, the other axes spread over
// all processes), so that each process holds v whole, contiguous vectors
// and runs the local kernels on them without any exchange; the result is
// copied back through the same axis map. A grade ranks each vector with
// the stable rank kernel into G's working layout (1-based positions), A
// staying as it was. A rank-1 array is the whole-array sort.
#include "psort_types.hpp"
#include "vrenk_desc.h"
#include "vrenk_movers.h"
#include "vrenk_psort.h"
#include "vrenk_relayout.h"

using kov::sort::free_copy;

extern "C" {

int KOV_i_sort_detailed(VRENK_descriptor_p a, VRENK_descriptor_p g, int axis, const int *options) {
  if (axis < 0 || axis >= a->rank) return KOV_ERR_ARG_AXISNUM;
  if (a->rank == 1) return KOV_i_sort(a, g, options);
  int amap[VRENK_MAX_RANK], gmap[VRENK_MAX_RANK];
  VRENK_descriptor_p aw = nullptr, gw = nullptr;
  if (g) MAKE_L1_GBALL(g, &gw, axis, 0, gmap, 0);
  MAKE_L1_GBALL(a, &aw, axis, 0, amap, 1);
  const int n = a->extents[axis];
  const int64_t v = instances_held(aw, 1);
  if (v > 0)
    KOV_i_nodal_sort_detailed(n, aw->local_data_address,
                              gw ? static_cast<int32_t *>(gw->local_data_address) : nullptr, a->type, v,
                              options);
  if (g) {
    if (gw != g) VRENK_i_new_send(gw, g, gmap);
    free_copy(gw, g);
  } else if (aw != a) {
    VRENK_i_new_send(aw, a, amap);
  }
  free_copy(aw, a);
  return 0;
}

int KOV_i_grade_detailed(VRENK_descriptor_p a, VRENK_descriptor_p g, int axis) {
  if (int rc = kov_i_grade_detailed_args_check(a, g, axis)) return rc;
  return KOV_i_sort_detailed(a, g, axis, nullptr);
}

}  // extern "C"
