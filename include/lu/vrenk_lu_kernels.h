/* The LU's distributed multiply kernels and the PB-BLAS tools under them.
 *
 * vrenk_p?gemm_ multiply block-cyclic matrices given by ScaLAPACK
 * descriptors; in the LU's trailing update they take the factored panel
 * from the caller's work array instead of broadcasting it again.
 * vrenk_pb?gemm_ are their block-level multiplies. The pb?gemm_ forms, the
 * buffer, topology, check and report tools are the library's own versions
 * of the first-generation PB-BLAS routines, which the installed ScaLAPACK
 * lacks; they stay inside the library.
 *
 * Every argument of the Fortran-callable routines is passed by address.
 * Single-character options of the block multiplies come without lengths. */
#pragma once

#include <stddef.h>

#include <kov/kov-c.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VRENK_LU_HIDDEN __attribute__((visibility("hidden")))

/* Block multiply C := alpha op(A) op(B) + beta C, with the stationary
 * operand named by form ("A", "B" or "C"). */
#define VRENK_PBGEMM_ARGS(T)                                                                  \
  int *ictxt, const char *form, const char *transa, const char *transb, int *m, int *n,      \
      int *k, int *mb, int *nb, int *kb, T *alpha, T *a, int *lda, T *b, int *ldb, T *beta,  \
      T *c, int *ldc, int *iarow, int *iacol, int *ibrow, int *ibcol, int *icrow, int *iccol, \
      const char *first, const char *rbtop, const char *ainplace, const char *cbtop,          \
      const char *binplace, const char *cinplace, T *work

KOV_API void vrenk_pbsgemm_(VRENK_PBGEMM_ARGS(float));
KOV_API void vrenk_pbdgemm_(VRENK_PBGEMM_ARGS(double));
KOV_API void vrenk_pbcgemm_(VRENK_PBGEMM_ARGS(KOV_cmpx8));
KOV_API void vrenk_pbzgemm_(VRENK_PBGEMM_ARGS(KOV_cmpx16));

VRENK_LU_HIDDEN void pbsgemm_(VRENK_PBGEMM_ARGS(float));
VRENK_LU_HIDDEN void pbdgemm_(VRENK_PBGEMM_ARGS(double));
VRENK_LU_HIDDEN void pbcgemm_(VRENK_PBGEMM_ARGS(KOV_cmpx8));
VRENK_LU_HIDDEN void pbzgemm_(VRENK_PBGEMM_ARGS(KOV_cmpx16));

/* Distributed multiply sub(C) := alpha op(sub(A)) op(sub(B)) + beta sub(C);
 * work, ldw and woff hand over the caller's copy of the factored panel. */
#define VRENK_PGEMM_ARGS(T)                                                                   \
  const char *transa, const char *transb, int *m, int *n, int *k, T *alpha, T *a, int *ia,   \
      int *ja, int *desca, T *b, int *ib, int *jb, int *descb, T *beta, T *c, int *ic,       \
      int *jc, int *descc, T *work, int *ldw, int *woff, size_t transa_len, size_t transb_len

KOV_API void vrenk_psgemm_(VRENK_PGEMM_ARGS(float));
KOV_API void vrenk_pdgemm_(VRENK_PGEMM_ARGS(double));
KOV_API void vrenk_pcgemm_(VRENK_PGEMM_ARGS(KOV_cmpx8));
KOV_API void vrenk_pzgemm_(VRENK_PGEMM_ARGS(KOV_cmpx16));

/* Validates an m x n sub-matrix at (ia, ja) of the matrix desc describes,
 * with the codes of chk1mat_ (-position, or -(100 * descriptor position +
 * entry)); on success gives the sub-matrix's first local row and column,
 * the process row and column holding it and the local extents of the whole
 * matrix. info is in-out: an earlier error is kept when it comes first. */
VRENK_LU_HIDDEN void pbchkmat(int m, int mpos, int n, int npos, int ia, int ja, int *desc,
                              int dpos, int *iia, int *jja, int *iarow, int *iacol, int nprow,
                              int npcol, int myrow, int mycol, int *nra, int *nca, int *info);

/* Prints the PBLAS argument report for info and ends every process through
 * blacs_abort_ with info as the error number. routine is a C string. */
VRENK_LU_HIDDEN void pberror_(int *ictxt, const char *routine, int *info);

/* The PBLAS work buffer of the calling thread (of its communicator cookie):
 * at least length bytes, contents not kept when it grows; a negative length
 * frees it and answers NULL. Running out of memory ends every process. */
VRENK_LU_HIDDEN char *getpbbuf(const char *mess, int length);
VRENK_LU_HIDDEN void pbfreebuf_(void);

/* Topologies of the calling thread: process "B" (broadcast) or "C"
 * (combine), scope "R", "C" or "A". ptop with top "!" answers the address
 * of the stored letter; any other top stores it. */
VRENK_LU_HIDDEN char *ptop(const char *process, const char *scope, const char *top);
VRENK_LU_HIDDEN void ptopget_(const char *process, const char *scope, char *top);
VRENK_LU_HIDDEN void ptopset_(const char *process, const char *scope, const char *top);

#ifdef __cplusplus
}
#endif
