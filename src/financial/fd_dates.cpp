// The dates of a pricing run in time order, through the library's local
// sort and rank kernels (one-based: they take the address before the
// first element).
#include "vrenk_fd.h"
#include "vrenk_local_sort.h"

namespace kov::fin {

void sort_dates(double *t, int n) {
  if (n > 0) quicksort_d(n, t - 1);
}

void rank_dates(int n, const double *t, int32_t *perm) {
  if (n > 0) heap_rank_r8(n, t - 1, perm - 1);
}

}  // namespace kov::fin
