// Fortran-callable twin of the local strided gather: every argument by
// address, lower and upper bounds from 1, copied less 1 into private
// arrays so that the caller's arrays stay as they were.
#include "vrenk_strided_gather.h"
#include "vrenk_types.h"

extern "C" {

KOV_API void sg_i_strided_section_(const void *source, void *destination, const int *esize,
                                   const int *rank, const int *extents, const int *lb,
                                   const int *ub, const int *st) {
  int lo[VRENK_MAX_RANK], hi[VRENK_MAX_RANK];
  const int r = *rank < VRENK_MAX_RANK ? *rank : VRENK_MAX_RANK;
  for (int i = 0; i < r; ++i) {
    lo[i] = lb[i] - 1;
    hi[i] = ub[i] - 1;
  }
  sg_i_strided_section(source, destination, *esize, r, extents, lo, hi, st);
}

}  // extern "C"
