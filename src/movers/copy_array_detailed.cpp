// The detailed copy: a strided section of one array into a strided
// section of another, with inclusive upper bounds and positive strides,
// checked here and carried out by the section transfer.
#include <vector>

#include "vrenk_entry.hpp"
#include "vrenk_handles.h"
#include "vrenk_intervals.h"
#include "vrenk_locks.h"
#include "vrenk_safety.h"

#include <kov/kov-c.h>
#include <kov/kov_errno-c.h>

extern "C" {

int KOV_i_copy_array_detailed(VRENK_descriptor_p a, VRENK_descriptor_p b, const int *lower_a,
                              const int *upper_a, const int *stride_a, const int *lower_b,
                              const int *upper_b, const int *stride_b, const int *perm) {
  if (int rc = validate_vrenk_array(a)) return rc;
  if (int rc = validate_vrenk_array(b)) return rc;
  if (a->rank != b->rank) return KOV_ERR_MATCH_RANK;
  if (a->type != b->type) return KOV_ERR_MATCH_DTYPE;
  if (perm)
    if (int rc = validate_axis_perm(a, perm)) return rc;
  const int rank = a->rank;
  if (rank > 0 && (!lower_a || !upper_a || !stride_a || !lower_b || !upper_b || !stride_b))
    return KOV_ERR_ARG_NULL;
  for (int i = 0; i < rank; ++i)
    if (!(0 <= lower_a[i] && lower_a[i] <= upper_a[i] && upper_a[i] <= a->extents[i] - 1) ||
        !(0 <= lower_b[i] && lower_b[i] <= upper_b[i] && upper_b[i] <= b->extents[i] - 1) ||
        stride_a[i] < 1 || stride_b[i] < 1)
      return KOV_ERR_INDX_INVALID;
  // Each axis of a pairs with an axis of b (perm names it), and the two
  // sections must hold as many elements along it, as the transfer assumes.
  for (int i = 0; i < rank; ++i) {
    const int j = perm ? perm[i] : i;
    if ((upper_a[i] - lower_a[i]) / stride_a[i] != (upper_b[j] - lower_b[j]) / stride_b[j])
      return KOV_ERR_INDX_INVALID;
  }
  KOV_CALL(KOV_i_ast_strides_fit(a));
  KOV_CALL(KOV_i_ast_strides_fit(b));
  std::vector<int> end_a(rank), end_b(rank);
  for (int i = 0; i < rank; ++i) {
    end_a[i] = upper_a[i] + 1;
    end_b[i] = upper_b[i] + 1;
  }
  return KOV_i_ast(a, b, lower_a, end_a.data(), stride_a, lower_b, end_b.data(), stride_b, perm);
}

int KOV_copy_array_detailed(KOV_array_t a, KOV_array_t b, int *lower_a, int *upper_a, int *stride_a,
                            int *lower_b, int *upper_b, int *stride_b, int *perm) {
  return kov::entry("KOV_copy_array_detailed", [&](kov::Call &call) {
    VRENK_descriptor_p da = VRENK_i_translate_to_vrenk_desc(a);
    VRENK_descriptor_p db = VRENK_i_translate_to_vrenk_desc(b);
    call.lock(VRENK_PGRID_LOCK_ALL, da, db);
    return KOV_i_copy_array_detailed(da, db, lower_a, upper_a, stride_a, lower_b, upper_b, stride_b, perm);
  });
}

}  // extern "C"
