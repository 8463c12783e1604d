// The public circular shift and its dispatcher: the kernel kind is chosen
// by where the array lives, the member by the element type.
#include "vrenk_cshift.h"
#include "vrenk_entry.hpp"
#include "vrenk_handles.h"
#include "vrenk_locks.h"
#include "vrenk_proc_grid.h"
#include "vrenk_safety.h"

namespace {

using Kernel = int (*)(VRENK_descriptor_p, int, int);

struct Members {
  Kernel local, global;
};

// The one place a type code picks its kernels; null for a type without
// them (integer8 has none).
const Members *members_of(int type) {
  static const Members i{KOV_i_cshift_local_int, KOV_i_cshift_global_int},
      f{KOV_i_cshift_local_float, KOV_i_cshift_global_float},
      d{KOV_i_cshift_local_double, KOV_i_cshift_global_double},
      c{KOV_i_cshift_local_complex, KOV_i_cshift_global_complex},
      z{KOV_i_cshift_local_double_complex, KOV_i_cshift_global_double_complex};
  switch (type) {
    case KOV_TYPE_INT4: return &i;
    case KOV_TYPE_REAL4: return &f;
    case KOV_TYPE_REAL8: return &d;
    case KOV_TYPE_CMPX8: return &c;
    case KOV_TYPE_CMPX16: return &z;
    default: return nullptr;
  }
}

// A grid of rank 0 counts as one process.
bool one_process(VRENK_procgrid_desc_p g) {
  long n = 1;
  for (int i = 0; i < g->rank; ++i) n *= g->grid_extents[i];
  return n == 1;
}

}  // namespace

extern "C" {

int KOV_i_cshift(VRENK_descriptor_p a, int axis, int shift) {
  if (shift < 0) shift += a->extents[axis];
  const Members *k = members_of(a->type);
  if (!k) return KOV_ERR_ARG_DTYPE;
  const bool local = a->rank <= 2 && one_process(a->procgrid_descriptor);
  return (local ? k->local : k->global)(a, axis, shift);
}

// Locked before the scope opens and released before it closes; a refusal
// is reported while the scope still names the routine.
int KOV_cshift(KOV_array_t a, int axis, int shift) {
  return kov::entry<kov::Road{.open = kov::Open::after_lock}>("KOV_cshift", [&](kov::Call &call) {
    VRENK_descriptor_p d = VRENK_i_translate_to_vrenk_desc(a);
    call.lock(VRENK_PGRID_LOCK_NOBLACS, d);
    if (axis < 0 || axis >= d->rank) return call.arg(KOV_ERR_ARG_AXISNUM, 2);
    if (shift <= -d->extents[axis] || shift >= d->extents[axis]) return call.arg(KOV_ERR_INDX_INVALID, 3);
    if (shift == 0) return 0;
    VRENK_i_safety_check(d, 1);
    return KOV_i_cshift(d, axis, shift);
  });
}

}  // extern "C"
