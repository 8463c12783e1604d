/* The local storage-form kernels of sparse matrices: conversions between
 * coordinate, compressed-row, compressed-column and variable-block-row
 * records held on one process, with no communication. All indices and
 * pointers are 0-based. Internal to the library.
 *
 * Each typed kernel has one member per floating element type, by suffix:
 * r4 float, r8 double, c8 KOV_cmpx8, c16 KOV_cmpx16. The dispatchers take
 * the element type code first and answer 12 (KOV_ERR_ARG_DTYPE) for any
 * other type, writing nothing. */
#ifndef VRENK_SPARSE_KERNELS_H
#define VRENK_SPARSE_KERNELS_H

#include <stdint.h>
#include "sparse_desc.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The typed kernels, declared once per member.
 *
 * coo_to_csr_<t>: the nnz triples into m + 1 row pointers, column indices
 *   and values, entries in input order within a row, nothing merged.
 * quicksort_csr_<t>: sorts the n keys of one row ascending in place,
 *   moving each value with its key (equal keys in unspecified order).
 * csr_to_vbr_<t>: mode 1 finds the block partition of the sorted CSR
 *   input (mode 2 takes *mb, *nb, rpntr, cpntr as given) and builds the
 *   block arrays; *nnz receives the stored values. work holds at least
 *   2 max(m, n) + 2 values and is zero on entry.
 * vbr_to_csr_<t>: every position of every stored block becomes an entry,
 *   explicit zeros included. */
#define VRENK_SPARSE_KERNEL_DECLS(suffix, T)                                                  \
  void coo_to_csr_##suffix(int m, int nnz, const int32_t *rows, const int32_t *cols,         \
                           const T *values, int32_t *row_ptr, int32_t *out_cols,              \
                           T *out_values);                                                    \
  void quicksort_csr_##suffix(int n, int32_t *keys, T *values);                               \
  void csr_to_vbr_##suffix(int mode, int m, const int32_t *row_ptr, const int32_t *cols,      \
                           const T *values, int *mb, int *nb, int *nnz, int32_t *rpntr,       \
                           int32_t *cpntr, int32_t *bpntr, int32_t *bindx, int32_t *indx,     \
                           T *val, T *work);                                                  \
  void vbr_to_csr_##suffix(int mb, const int32_t *rpntr, const int32_t *cpntr,                \
                           const int32_t *bpntr, const int32_t *bindx, const int32_t *indx,   \
                           const T *val, int32_t *row_ptr, int32_t *cols, T *values);
VRENK_SPARSE_KERNEL_DECLS(r4, float)
VRENK_SPARSE_KERNEL_DECLS(r8, double)
VRENK_SPARSE_KERNEL_DECLS(c8, KOV_cmpx8)
VRENK_SPARSE_KERNEL_DECLS(c16, KOV_cmpx16)
#undef VRENK_SPARSE_KERNEL_DECLS

/* The block partition of a CSR matrix: a new block row wherever a row's
 * pattern differs from the previous row's, a block-column boundary
 * wherever some row's run of consecutive columns starts or ends. rpntr has
 * room for m + 1 entries, cpntr for the largest column + 2; flags holds at
 * least the largest column + 2 ints, zero on entry, and is zero on return. */
void block_partition_csr(int m, const int32_t *row_ptr, const int32_t *cols, int *mb, int *nb,
                         int32_t *rpntr, int32_t *cpntr, int32_t *flags);

/* 1 when keys[start] .. keys[end - 1] are strictly increasing, else 0. */
int check_sorted_csr(int start, int end, const int32_t *keys);

/* The dispatchers. The caller provides the output arrays at full size and
 * sets the counts named; 0 on success.
 * KOV_i_coo_to_csr: csr's m and nnz set; the rows are sorted afterwards.
 * coo_to_csr: the same without the sort.
 * quicksort_csr: sorts every row whose columns are not strictly increasing.
 * KOV_i_coo_to_csc: csc's m, n, nnz set; row indices ascend in each column.
 * KOV_i_csr_to_coo, KOV_i_csc_to_coo: entries row by row, column by
 *   column; the output's m, n, nnz become the input's.
 * KOV_i_csc_to_csr: sorted rows; csr's m, n, nnz become csc's.
 * KOV_i_csr_to_vbr: mode 1 finds the partition, mode 2 uses vbr's; vbr's
 *   arrays have room for the worst case (rpntr m + 1, cpntr n + 1, bpntr
 *   mb + 1, bindx nnz, indx nnz + 1, val m n values).
 * KOV_i_vbr_to_csr: csr's m = rpntr[mb], n = cpntr[nb], nnz = vbr's.
 * KOV_i_vbr_to_coo: coo's arrays hold vbr's nnz entries; its m and n are
 *   set like the CSR's. */
int KOV_i_coo_to_csr(int dtype, sparse_index_record *coo, sparse_index_record *csr);
int coo_to_csr(int dtype, sparse_index_record *coo, sparse_index_record *csr);
int quicksort_csr(int dtype, sparse_index_record *csr);
int KOV_i_coo_to_csc(int dtype, sparse_index_record *coo, sparse_index_record *csc);
int KOV_i_csr_to_coo(int dtype, sparse_index_record *csr, sparse_index_record *coo);
int KOV_i_csc_to_coo(int dtype, sparse_index_record *csc, sparse_index_record *coo);
int KOV_i_csc_to_csr(int dtype, sparse_index_record *csc, sparse_index_record *csr);
int KOV_i_csr_to_vbr(int mode, int dtype, sparse_index_record *csr, sparse_vbr_record *vbr);
int KOV_i_vbr_to_csr(int dtype, sparse_vbr_record *vbr, sparse_index_record *csr);
int KOV_i_vbr_to_coo(int dtype, sparse_vbr_record *vbr, sparse_index_record *coo);

#ifdef __cplusplus
}
#endif

#endif /* VRENK_SPARSE_KERNELS_H */
