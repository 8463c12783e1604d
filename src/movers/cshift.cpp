// The public circular shift and its dispatcher: the kernel kind is chosen
// by where the array lives, the member by the element type.
#include <optional>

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

int KOV_cshift(KOV_array_t a, int axis, int shift) {
  VRENK_descriptor_p d = VRENK_i_translate_to_vrenk_desc(a);
  return kov::guarded([&] {
    // Locked before the scope opens and released before it closes; a
    // refusal is reported while the scope still names the routine.
    std::optional<kov::DescLock> lock(std::in_place, VRENK_PGRID_LOCK_NOBLACS, d);
    kov::SafetyScope scope("KOV_cshift");
    int rc = 0;
    if (axis < 0 || axis >= d->rank) {
      rc = kov::report_arg(KOV_ERR_ARG_AXISNUM, 2);
    } else if (shift <= -d->extents[axis] || shift >= d->extents[axis]) {
      rc = kov::report_arg(KOV_ERR_INDX_INVALID, 3);
    } else if (shift != 0) {
      VRENK_i_safety_check(d, 1);
      rc = KOV_i_cshift(d, axis, shift);
      lock.reset();
      KOV_i_perror(rc);
    }
    lock.reset();
    return rc;
  });
}

}  // extern "C"
