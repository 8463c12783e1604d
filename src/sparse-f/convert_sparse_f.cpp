// Fortran-callable twin of the storage conversion. Its two forms share one
// symbol: for a VBR target it takes (A, B, stype, mb, nb, rpntr, cpntr,
// ierr) with 1-based partitions, for any other target (A, B, stype, ierr).
// The fourth argument is therefore the code's address unless stype asks
// for VBR, and only the arguments the form has are read.
#include <kov/kov-c.h>

#include "vrenk_sparse_convert.h"

extern "C" {

KOV_API void kov_convert_sparse_(KOV_array_t *A, KOV_array_t *B, int *stype, int *mb_or_ierr,
                                 int *nb,
                                 int *rpntr, int *cpntr, int *ierr) {
  if (*stype == KOV_SPARSE_VBR)
    *ierr = VRENK_convert_sparse_based(*A, B, *stype, *mb_or_ierr, *nb, rpntr, cpntr, 0);
  else
    *mb_or_ierr = VRENK_convert_sparse_based(*A, B, *stype, 0, 0, nullptr, nullptr, 0);
}

}  // extern "C"
