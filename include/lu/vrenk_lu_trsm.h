/* The LU's triangular solve of the block row of U, U12 := L11^-1 A12.
 *
 * vrenk_p?trsm_ take the argument list of the PBLAS distributed triangular
 * solve and three more: the panel buffer the LU has already copied and
 * broadcast along every process row (WORK, its leading dimension LDW) and
 * the row offset into it (OFFSET), which the solve advances by the
 * triangle's order on the process row that owns the triangle. With a left
 * triangle inside one block the triangle is read from WORK and no message
 * is sent. vrenk_pb?trsm_ are their block-level solves, with the
 * PB-BLAS argument list. Both stay inside the library.
 *
 * Every argument is passed by address; the character options are followed,
 * after the last argument, by their hidden lengths in the order of the
 * arguments. */
#pragma once

#include <stddef.h>

#include <kov/kov-c.h>

#include "vrenk_lu_kernels.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Block-level solve op(T) X = alpha B (SIDE "L") or X op(T) = alpha B
 * (SIDE "R") for a block row (column) B, T one block: with IACOL (IAROW) -1
 * every process of the owning row (column) holds T, in A when ABWORK is
 * "Y", else in WORK with leading dimension the order of T. */
#define VRENK_PBTRSM_ARGS(T)                                                                   \
  int *icontxt, const char *matblk, const char *side, const char *uplo, const char *transa,   \
      const char *diag, int *m, int *n, int *nb, T *alpha, T *a, int *lda, T *b, int *ldb,    \
      int *iarow, int *iacol, int *ibpos, const char *acomm, const char *abwork, T *work,     \
      size_t matblk_len, size_t side_len, size_t uplo_len, size_t transa_len, size_t diag_len, \
      size_t acomm_len, size_t abwork_len

VRENK_LU_HIDDEN void vrenk_pbstrsm_(VRENK_PBTRSM_ARGS(float));
VRENK_LU_HIDDEN void vrenk_pbdtrsm_(VRENK_PBTRSM_ARGS(double));
VRENK_LU_HIDDEN void vrenk_pbctrsm_(VRENK_PBTRSM_ARGS(KOV_cmpx8));
VRENK_LU_HIDDEN void vrenk_pbztrsm_(VRENK_PBTRSM_ARGS(KOV_cmpx16));

/* Distributed solve op(sub(A)) X = alpha sub(B) or X op(sub(A)) =
 * alpha sub(B), X overwriting sub(B); work, ldw and offset as above. */
#define VRENK_PTRSM_ARGS(T)                                                                   \
  const char *side, const char *uplo, const char *transa, const char *diag, int *m, int *n,  \
      T *alpha, T *a, int *ia, int *ja, int *desca, T *b, int *ib, int *jb, int *descb,      \
      T *work, int *ldw, int *offset, size_t side_len, size_t uplo_len, size_t transa_len,   \
      size_t diag_len

VRENK_LU_HIDDEN void vrenk_pstrsm_(VRENK_PTRSM_ARGS(float));
VRENK_LU_HIDDEN void vrenk_pdtrsm_(VRENK_PTRSM_ARGS(double));
VRENK_LU_HIDDEN void vrenk_pctrsm_(VRENK_PTRSM_ARGS(KOV_cmpx8));
VRENK_LU_HIDDEN void vrenk_pztrsm_(VRENK_PTRSM_ARGS(KOV_cmpx16));

#ifdef __cplusplus
}
#endif
