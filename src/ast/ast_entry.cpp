// KOV_ast: the section transfer's entry for callers with exclusive upper
// bounds and strides of either sign, and the argument check it shares
// with its Fortran-callable twin.
#include <climits>
#include <cstdint>

#include "vrenk_checked.h"
#include "vrenk_entry.hpp"
#include "vrenk_handles.h"
#include "vrenk_intervals.h"
#include "vrenk_locks.h"
#include "vrenk_safety.h"

#include <kov/kov_errno-c.h>

namespace {

long section_count(int lb, int ub, int st) {
  return st > 0 ? (static_cast<long>(ub) - lb + st - 1) / st : (static_cast<long>(lb) - ub - st - 1) / (-st);
}

bool section_ok(int lb, int ub, int st, int extent) {
  if (st > 0) return 0 <= lb && lb <= ub && ub <= extent;
  if (st < 0) return extent > lb && lb >= ub && ub >= -1;
  return false;
}

}  // namespace

extern "C" {

// The transfer walks both arrays with int element strides over their
// extents: an array whose element count does not fit in an int cannot be
// walked.
int KOV_i_ast_strides_fit(VRENK_descriptor_p d) {
  int64_t n;
  return kov::product(d->rank, d->extents, 1, &n) && n <= INT_MAX ? 0 : KOV_ERR_ARG_EXTENTS;
}

// Arrays, ranks, element types, the axis map, then per axis: a non-zero
// stride, bounds inside the axis, and as many elements as the paired axis.
int KOV_i_ast_check(VRENK_descriptor_p a, VRENK_descriptor_p b, const int *lb_a0, const int *ub_a0,
                    const int *st_a0, const int *lb_b0, const int *ub_b0, const int *st_b0,
                    const int *perm_axis) {
  if (int rc = validate_vrenk_array(a)) return rc;
  if (int rc = validate_vrenk_array(b)) return rc;
  if (a->rank != b->rank) return KOV_ERR_MATCH_RANK;
  if (!VRENK_i_verify_matching_arrays(a, b)) return KOV_ERR_MATCH_DTYPE;
  if (perm_axis)
    if (int rc = validate_axis_perm(a, perm_axis)) return rc;
  if (a->rank > 0 && (!lb_a0 || !ub_a0 || !st_a0 || !lb_b0 || !ub_b0 || !st_b0)) return KOV_ERR_ARG_NULL;
  for (int i = 0; i < a->rank; ++i) {
    const int j = perm_axis ? perm_axis[i] : i;
    if (!section_ok(lb_a0[i], ub_a0[i], st_a0[i], a->extents[i]) ||
        !section_ok(lb_b0[j], ub_b0[j], st_b0[j], b->extents[j]) ||
        section_count(lb_a0[i], ub_a0[i], st_a0[i]) != section_count(lb_b0[j], ub_b0[j], st_b0[j]))
      return KOV_ERR_INDX_INVALID;
  }
  KOV_CALL(KOV_i_ast_strides_fit(a));
  KOV_CALL(KOV_i_ast_strides_fit(b));
  return 0;
}

int KOV_ast(KOV_array_t A, KOV_array_t B, int *lb_a0, int *ub_a0, int *st_a0, int *lb_b0, int *ub_b0,
            int *st_b0, int *perm_axis) {
  // The transfer reports nothing of its own.
  return kov::entry<kov::Road{.report = kov::Report::none}>("KOV_ast", [&](kov::Call &call) {
    VRENK_descriptor_p a = VRENK_i_translate_to_vrenk_desc(A);
    VRENK_descriptor_p b = VRENK_i_translate_to_vrenk_desc(B);
    call.lock(VRENK_PGRID_LOCK_ALL, a, b);
    // Checked before any communication: a bad section is refused on every
    // process alike.
    if (int rc = KOV_i_ast_check(a, b, lb_a0, ub_a0, st_a0, lb_b0, ub_b0, st_b0, perm_axis)) return rc;
    return KOV_i_ast(a, b, lb_a0, ub_a0, st_a0, lb_b0, ub_b0, st_b0, perm_axis);
  });
}

}  // extern "C"
