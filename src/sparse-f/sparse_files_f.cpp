// Fortran-callable twins of the sparse files, the listing and the random
// matrices. Every argument comes by address; A is the address of the
// caller's handle variable; names and formats come with their hidden
// lengths, and indices and partitions are 1-based.
#include <cstddef>

#include <kov/kov-c.h>
#include <kov/kov_errno-c.h>

#include "vrenk_sparse_files.h"

extern "C" {

KOV_API void kov_read_sparse_(KOV_array_t *A, int *stype, int *m, int *n, int *nnz, int *type,
                              const char *file, const char *format, int *ierr, size_t lfile,
                              size_t lformat) {
  *ierr = KOV_i_read_sparse_named(A, *stype, *m, *n, *nnz, *type, file, lfile, format, lformat, 0);
}

KOV_API void kov_write_sparse_(KOV_array_t *A, int *stype, const char *file, const char *format,
                               int *ierr, size_t lfile, size_t lformat) {
  *ierr = KOV_i_write_sparse_named(*A, *stype, file, lfile, format, lformat, 0);
}

KOV_API void kov_print_sparse_(KOV_array_t *A, int *ierr) { *ierr = KOV_i_print_sparse_based(*A, 0); }

// Two forms share one symbol: for a VBR matrix (A, stype, kind, mb, nb,
// density, type, seed, rpntr, cpntr, ierr) with 1-based partitions, for
// any other form (A, stype, kind, m, n, density, type, seed, ierr); the
// ninth argument is therefore the code's address unless stype asks for
// VBR, and only the arguments the form has are read.
KOV_API void kov_rand_sparse_(KOV_array_t *A, int *stype, int *kind, int *m, int *n, float *density,
                              int *type, int *seed, int *rpntr_or_ierr, int *cpntr, int *ierr) {
  if (*stype == KOV_SPARSE_VBR)
    *ierr = KOV_i_rand_sparse_based(A, *stype, *kind, *m, *n, *density, *type, *seed, rpntr_or_ierr,
                                    cpntr, 0, KOV_ERR_ARG_OP, 0);
  else
    *rpntr_or_ierr = KOV_i_rand_sparse_based(A, *stype, *kind, *m, *n, *density, *type, *seed,
                                             nullptr, nullptr, 0, KOV_ERR_ARG_OP, 0);
}

}  // extern "C"
