// The public circular shift and its dispatcher: the kernel kind is chosen
// by where the array lives, the member by the element type.
#include "vrenk_cshift.h"
#include "vrenk_elem_types.hpp"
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

// The kernels of each element type with typed families.
template <class T>
constexpr Members members{};
#define VRENK_MEMBERS(L, suffix, T) \
  template <>                       \
  constexpr Members members<T>{KOV_i_cshift_local_##suffix, KOV_i_cshift_global_##suffix};
KOV_FAMILY_TYPES(VRENK_MEMBERS)
#undef VRENK_MEMBERS

// The one place a type code picks its kernels; null for a type without
// them (integer8 has none).
const Members *members_of(int type) {
  const Members *k = nullptr;
  kov::dispatch_type<kov::FamilyTypes>(type,
                                       [&](auto e) { k = &members<typename decltype(e)::type>; });
  return k;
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
  KOV_CALL(validate_vrenk_array(a));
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
