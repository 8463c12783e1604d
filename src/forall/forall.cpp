// Forall entries: the public C entry, the locked core of the Fortran one,
// the unchecked form for library code, and the argument check.
#include "vrenk_entry.hpp"
#include "vrenk_forall.h"
#include "vrenk_handles.h"
#include "vrenk_safety.h"

namespace {

// Sends a caller's function to one of two walks: types 1 and 2 to the element walk, type 3 to the
// index walk. KOV_forall checks its arguments, locks, then runs VRENK_forall, which rejects only
// an unknown type, so library code calling that directly must pass valid arguments. KOV_forall1
// locks first and leaves the checks to VRENK_forall1.
constexpr int kElement = 1, kSubgrid = 2, kIndex = 3;

}  // namespace

extern "C" {

// Bounds are 0-based with upper included: on an extent of 10, 2 to 9 by 3 passes and an upper of
// 10 is refused. An axis of extent 0 refuses every subsection. Types 1 and 2 ignore the
// subsection.
int KOV_i_forall_args_check(VRENK_descriptor_p a, KOV_forall_fn fn, int fn_type,
                            const KOV_index_range_t *subsection) {
  KOV_CALL(validate_vrenk_array(a));
  if (!fn) return KOV_ERR_FORALL_INVFN;
  if (fn_type == kElement || fn_type == kSubgrid) return 0;
  if (fn_type != kIndex) return KOV_ERR_FORALL_INVFN;
  if (!subsection) return 0;
  for (int k = 0; k < a->rank; ++k) {
    const KOV_index_range_t &s = subsection[k];
    const int n = a->extents[k];
    if (s.lower < 0 || s.lower > s.upper || s.upper >= n || s.stride < 1 || s.stride > n)
      return KOV_ERR_INDX_INVALID;
  }
  return 0;
}

int VRENK_forall(VRENK_descriptor_p a, KOV_forall_fn fn, int fn_type,
                 KOV_index_range_t *subsection, void *arg) {
  if (fn_type == kElement || fn_type == kSubgrid) return VRENK_i_element_fn(a, fn, fn_type, arg);
  if (fn_type != kIndex) return KOV_ERR_FORALL_INVFN;
  return subsection ? VRENK_i_index_range_fn(a, fn, subsection, arg, 0)
                    : VRENK_i_index_fn(a, fn, arg, 0);
}

int VRENK_forall1(VRENK_descriptor_p a, KOV_forall_fn fn, int fn_type, const int *sub) {
  // The walks call fn for every element without a check of their own.
  if (!fn) return KOV_ERR_FORALL_INVFN;
  if (fn_type == kElement || fn_type == kSubgrid) return VRENK_i_element_fn1(a, fn, fn_type, nullptr);
  if (fn_type != kIndex) return KOV_ERR_FORALL_INVFN;
  if (!sub) return VRENK_i_index_fn(a, fn, nullptr, 1);
  const int r = a->rank;
  KOV_index_range_t s[VRENK_MAX_RANK];
  // sub holds all lower bounds, then all uppers, then all strides. For rank 2, {2, 1, 5, 4, 1, 3}
  // gives 1 to 4 by 1 on axis 0 and 0 to 3 by 3 on axis 1.
  for (int k = 0; k < r && k < VRENK_MAX_RANK; ++k)
    s[k] = KOV_index_range_t{sub[k] - 1, sub[r + k] - 1, sub[2 * r + k]};
  // The check expects 0-based bounds, so it follows the conversion.
  KOV_CALL(KOV_i_forall_args_check(a, fn, kIndex, s));
  return VRENK_i_index_range_fn(a, fn, s, nullptr, 1);
}

int KOV_forall(KOV_array_t a, KOV_forall_fn fn, int fn_type, KOV_index_range_t *subsection) {
  return kov::entry("KOV_forall", [&](kov::Call &call) -> int {
    VRENK_descriptor_p d = VRENK_i_translate_to_vrenk_desc(a);
    KOV_CALL(KOV_i_forall_args_check(d, fn, fn_type, subsection));
    call.lock(VRENK_PGRID_LOCK_NONE, d);
    return VRENK_forall(d, fn, fn_type, fn_type == kIndex ? subsection : nullptr, nullptr);
  });
}

int KOV_forall1(KOV_array_t a, KOV_forall_fn fn, int fn_type, const int *sub) {
  return kov::entry("KOV_forall", [&](kov::Call &call) -> int {
    VRENK_descriptor_p d = VRENK_i_translate_to_vrenk_desc(a);
    call.lock(VRENK_PGRID_LOCK_NONE, d);
    return VRENK_forall1(d, fn, fn_type, sub);
  });
}

}  // extern "C"
