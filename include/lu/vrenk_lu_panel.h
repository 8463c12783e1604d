/* The parallel LU's panel kernels.
 *
 * new_p?getf2_ factor one column panel of a block-cyclic matrix with
 * partial pivoting, with ScaLAPACK's p?getf2_ argument list; panels wider
 * than twelve columns are worked in sub-panels of twelve, whose effect on
 * the columns to their right is applied with one local triangular solve
 * and one local multiply per sub-panel.
 *
 * vrenk_p?comma_ copy a factored panel into the panel buffer WORK on the
 * panel's process column and broadcast it along every process row: on
 * return WORK holds, column-major with leading dimension LDW, this process
 * row's local rows of the panel. On the process row of the panel's
 * diagonal block only the strictly lower part of its first N rows is
 * written on the receivers (the sender writes the lower part with the
 * diagonal); LDW is 0 where the process row holds no row of the panel, and
 * keeps the caller's value when M or N is 0. vrenk_pb?comma_ are the
 * block-level forms on the local panel.
 *
 * Every argument is passed by address; a string's hidden length follows
 * the last argument. These routines stay inside the library. */
#pragma once

#include <stddef.h>

#include <kov/kov-c.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VRENK_GETF2_ARGS(T) \
  int *m, int *n, T *a, int *ia, int *ja, int *desca, int *ipiv, int *info

void new_psgetf2_(VRENK_GETF2_ARGS(float));
void new_pdgetf2_(VRENK_GETF2_ARGS(double));
void new_pcgetf2_(VRENK_GETF2_ARGS(KOV_cmpx8));
void new_pzgetf2_(VRENK_GETF2_ARGS(KOV_cmpx16));

#define VRENK_COMMA_ARGS(T) \
  int *m, int *n, T *a, int *ia, int *ja, int *desca, T *work, int *ldw

void vrenk_pscomma_(VRENK_COMMA_ARGS(float));
void vrenk_pdcomma_(VRENK_COMMA_ARGS(double));
void vrenk_pccomma_(VRENK_COMMA_ARGS(KOV_cmpx8));
void vrenk_pzcomma_(VRENK_COMMA_ARGS(KOV_cmpx16));

#define VRENK_PBCOMMA_ARGS(T)                                                              \
  int *ictxt, int *m, int *n, int *nb, T *a, int *lda, int *iarow, int *iacol, const char *top, \
      T *work, int *ldw, size_t top_len

void vrenk_pbscomma_(VRENK_PBCOMMA_ARGS(float));
void vrenk_pbdcomma_(VRENK_PBCOMMA_ARGS(double));
void vrenk_pbccomma_(VRENK_PBCOMMA_ARGS(KOV_cmpx8));
void vrenk_pbzcomma_(VRENK_PBCOMMA_ARGS(KOV_cmpx16));

#ifdef __cplusplus
}
#endif
