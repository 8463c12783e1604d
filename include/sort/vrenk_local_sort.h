/* The one-process sort and rank kernels other code may call.
 *
 * Keys, companions, indices and rows are addressed one-based: the caller
 * passes the address of the element just before the first, and the kernels
 * read and write elements 1 to n only. A count of 0 or less changes
 * nothing. Every kernel is reentrant: its state lives in the call.
 *
 *   quicksort_*    sort keys 1..n ascending in place (not stable)
 *   quickrank_*    the same, permuting a companion of n int32 alongside;
 *                  a companion of 1..n comes back as the ranking
 *   heap_rank_*    fill index 1..n with the ascending ranking of the keys,
 *                  which stay as they are; the _md members carry a row of
 *                  m int32 per index entry (scratch: one row of m)
 *   heap_sort_*    sort keys 1..n ascending in place (not stable)
 *   ins_rank_*     stable ranking by straight insertion (equal keys keep
 *                  their order); keys unchanged; the _md members carry
 *                  rows instead of writing ranks (work is not used);
 *                  quadratic in n, for short vectors; they return 1
 *   stable_rank_*  the ranking of ins_rank_* for keys without NaNs (the
 *                  two zeros tie), in time linear in n, for long vectors;
 *                  keys unchanged; returns 1
 */
#ifndef VRENK_LOCAL_SORT_H
#define VRENK_LOCAL_SORT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void quicksort_i(int n, int32_t *keys);
void quicksort_s(int n, float *keys);
void quicksort_d(int n, double *keys);
void quicksort_i8(int n, int64_t *keys);
void quicksort_ui8(int n, uint64_t *keys);
void quickrank_i(int n, int32_t *keys, int32_t *companion);
void quickrank_s(int n, float *keys, int32_t *companion);
void quickrank_d(int n, double *keys, int32_t *companion);
void quickrank_i8(int n, int64_t *keys, int32_t *companion);

void heap_rank_i4(int n, const int32_t *keys, int32_t *index);
void heap_rank_i8(int n, const int64_t *keys, int32_t *index);
void heap_rank_r4(int n, const float *keys, int32_t *index);
void heap_rank_r8(int n, const double *keys, int32_t *index);
void heap_rank_i4_md(int n, const int32_t *keys, int32_t *index, int32_t *rows, int32_t *scratch, int m);
void heap_rank_i8_md(int n, const int64_t *keys, int32_t *index, int32_t *rows, int32_t *scratch, int m);
void heap_rank_r4_md(int n, const float *keys, int32_t *index, int32_t *rows, int32_t *scratch, int m);
void heap_rank_r8_md(int n, const double *keys, int32_t *index, int32_t *rows, int32_t *scratch, int m);
void heap_sort_i4(int n, int32_t *keys);
void heap_sort_i8(int n, int64_t *keys);
void heap_sort_r4(int n, float *keys);
void heap_sort_r8(int n, double *keys);

int ins_rank_i4(int n, int32_t *keys, int32_t *ranks);
int ins_rank_i8(int n, int64_t *keys, int32_t *ranks);
int ins_rank_r4(int n, float *keys, int32_t *ranks);
int ins_rank_r8(int n, double *keys, int32_t *ranks);
int ins_rank_md_i4(int n, int32_t *keys, int32_t *work, int32_t *rows, int32_t *scratch, int m);
int ins_rank_md_i8(int n, int64_t *keys, int32_t *work, int32_t *rows, int32_t *scratch, int m);
int ins_rank_md_r4(int n, float *keys, int32_t *work, int32_t *rows, int32_t *scratch, int m);
int ins_rank_md_r8(int n, double *keys, int32_t *work, int32_t *rows, int32_t *scratch, int m);

int stable_rank_i4(int n, const int32_t *keys, int32_t *ranks);
int stable_rank_i8(int n, const int64_t *keys, int32_t *ranks);
int stable_rank_r4(int n, const float *keys, int32_t *ranks);
int stable_rank_r8(int n, const double *keys, int32_t *ranks);

#ifdef __cplusplus
}
#endif

#endif /* VRENK_LOCAL_SORT_H */
