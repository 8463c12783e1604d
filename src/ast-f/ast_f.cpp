// Fortran-callable twin of the section transfer: one-based lower and upper
// bounds (each upper bound one past the last element), strides of either
// sign, a zero-based axis map or a negative first entry for none. The
// arguments are checked like the C entry's before anything moves.
#include <vector>

#include <kov/kov-c.h>
#include "vrenk_handles.h"

extern "C" {

KOV_API void kov_ast_(KOV_array_t *a, KOV_array_t *b, const int *lb_a0, const int *ub_a0,
                      const int *st_a0, const int *lb_b0, const int *ub_b0, const int *st_b0,
                      const int *perm_axis, int *ier) {
  VRENK_descriptor_p d = VRENK_i_translate_to_vrenk_desc(a);
  const int rank = d->rank;
  std::vector<int> la(rank), ua(rank), lb(rank), ub(rank), sa(st_a0, st_a0 + rank),
      sb(st_b0, st_b0 + rank);
  for (int i = 0; i < rank; ++i) {
    la[i] = lb_a0[i] - 1;
    ua[i] = ub_a0[i] - 1;
    lb[i] = lb_b0[i] - 1;
    ub[i] = ub_b0[i] - 1;
  }
  std::vector<int> p;
  if (perm_axis && rank > 0 && perm_axis[0] >= 0) p.assign(perm_axis, perm_axis + rank);
  *ier = KOV_ast(a, b, la.data(), ua.data(), sa.data(), lb.data(), ub.data(), sb.data(),
                 p.empty() ? nullptr : p.data());
}

}  // extern "C"
