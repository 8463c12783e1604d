// Fortran-callable twin of the detailed copy: one-based bounds and axis
// numbers, turned zero-based on copies so that the caller's arrays (which
// may be constants, or one array passed for several arguments) are never
// written.
#include <vector>

#include <kov/kov-c.h>
#include "vrenk_handles.h"

extern "C" {

KOV_API void kov_copy_array_detailed_(KOV_array_t *a, KOV_array_t *b, const int *lower_a,
                                      const int *upper_a, const int *stride_a, const int *lower_b,
                                      const int *upper_b, const int *stride_b, const int *perm,
                                      int *ierr) {
  VRENK_descriptor_p d = VRENK_i_translate_to_vrenk_desc(a);
  const int rank = d->rank;
  std::vector<int> la(rank), ua(rank), sa(stride_a, stride_a + rank), lb(rank), ub(rank),
      sb(stride_b, stride_b + rank), p(rank);
  for (int i = 0; i < rank; ++i) {
    la[i] = lower_a[i] - 1;
    ua[i] = upper_a[i] - 1;
    lb[i] = lower_b[i] - 1;
    ub[i] = upper_b[i] - 1;
  }
  const bool permuted = perm && rank > 0 && perm[0] >= 1;
  if (permuted)
    for (int i = 0; i < rank; ++i) p[i] = perm[i] - 1;
  *ierr = KOV_copy_array_detailed(a, b, la.data(), ua.data(), sa.data(), lb.data(), ub.data(), sb.data(),
                                  permuted ? p.data() : nullptr);
}

}  // extern "C"
