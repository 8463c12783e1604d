/* The sparse matrix-vector product inside the library: y = A x, y = A^T x
 * and y = A^H x for the coordinate, compressed-row and variable-block-row
 * forms (a compressed-column matrix goes through a temporary coordinate
 * copy), the products on one node through shared segments, the typed
 * local kernels and the product's argument check. Internal to the library.
 *
 * None of the routines below opens a safety scope, takes a lock or checks
 * its arguments; all are collective over the thread's world communicator,
 * every process calling alike. The case of op is folded once where a
 * product is entered: 'n' and 'N' give A x, 'c' and 'C' give A^H x (A^T x
 * for the real types), anything else A^T x. */
#ifndef VRENK_SPMV_H
#define VRENK_SPMV_H

#include <stdint.h>

#include "sparse_desc.h"
#include "vrenk_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* y = op(A) x on descriptors; for the transposed forms x has A's m
 * elements and y A's n. Any layouts and grids of x and y. */
int KOV_i_matvec_sparse(char op, Sparse_desc_p A, VRENK_descriptor_p x, VRENK_descriptor_p y);

/* The plain product by storage form, without the single-node path (a
 * compressed-column matrix through a temporary coordinate copy); for
 * the compressed-row form y must be laid out like A's rows. */
int KOV_i_spmv_bas(Sparse_desc_p A, VRENK_descriptor_p x, VRENK_descriptor_p y);

/* The plain block product. piece, when given, has room for this
 * process's point rows and receives them; with y null only the piece is
 * computed and nothing is gathered. The gather's code. */
int KOV_i_spmv_vbr_op(Sparse_desc_p A, VRENK_descriptor_p x, VRENK_descriptor_p y, void *piece);

/* The products by storage form. The coordinate product reads the matrix's
 * record and reduces over x's grid. */
int KOV_i_spmv_coo(char op, spdescCOO *record, VRENK_descriptor_p x, VRENK_descriptor_p y);
int KOV_i_spmv_csr(char op, Sparse_desc_p A, VRENK_descriptor_p x, VRENK_descriptor_p y);
int KOV_i_spmv_vbr(char op, Sparse_desc_p A, VRENK_descriptor_p x, VRENK_descriptor_p y);

/* The plain products on one node: x read whole from the start of its
 * segment, this process's rows of y written in place into y's segment,
 * between two barriers. Only for x and y that the single-node test of
 * KOV_i_smp_spmv_applies admits. 0. */
int KOV_i_smp_spmv(Sparse_desc_p A, VRENK_descriptor_p x, VRENK_descriptor_p y);
int KOV_i_smp_spmv_csr(Sparse_desc_p A, VRENK_descriptor_p x, VRENK_descriptor_p y);
int KOV_i_smp_spmv_vbr(Sparse_desc_p A, VRENK_descriptor_p x, VRENK_descriptor_p y);
/* 1 when the plain product of A and x into y may go through the node's
 * shared segments, the same answer on every process, else 0. */
int KOV_i_smp_spmv_applies(Sparse_desc_p A, VRENK_descriptor_p x, VRENK_descriptor_p y);

/* 1 when the shared segment of the rank-1 array d holds d whole in global
 * order (one block per process of its P-process grid from coordinate 0,
 * each part at its block's place), else 0; a local answer. */
int KOV_i_vector_whole_in_segment(VRENK_descriptor_p d, int P);

/* The local kernels chosen by element type code (no action for another
 * code): y = the m local rows times x (y overwritten), and y += the block
 * rows times x. */
void spmv_csr_local(int type, int m, const int32_t *index1, const int32_t *index2,
                    const void *values, const void *x, void *y);
void spmv_vbr_local(int type, int mb, int nb, const int32_t *bpntr, const int32_t *bindx,
                    const int32_t *indx, const void *val, const int32_t *rpntr,
                    const int32_t *cpntr, const void *x, void *y);

/* The product's argument check, positions 1 = y, 2 = A, 3 = x: the first
 * failure is reported with its positions and returned. */
int kov_i_spmv_check_args(VRENK_descriptor_p y, Sparse_desc_p A, VRENK_descriptor_p x);

/* The typed kernels, every argument by address, indices from 0, one
 * member per floating type (r4, r8, c8, c16); op is folded to upper case.
 * spmv_coo: 'N' y[rows[k]] += v[k] x[cols[k]]; complex 'C' y[cols[k]] +=
 *   conj(v[k]) x[rows[k]]; another op y[cols[k]] += v[k] x[rows[k]].
 * spmv_csr: y[i] = row i times x, y overwritten.
 * spmv_csr_tran: y[index2[j]] += op(v[j]) x[i] for the entries of row i.
 * spmv_vbr: y[rows of I] += B_k x[columns of k] for the stored blocks.
 * spmv_vbr_tran: y[columns of k] += op(B_k) x[row0 + rows of I].
 * The block kernels apply each block with one BLAS gemv; they and the
 * coordinate and transposed row kernels accumulate into y. */
#define VRENK_SPMV_KERNEL_DECLS(t, T)                                                          \
  void spmv_coo_##t##_(const char *op, const int *m, const int *n, const int *nnz,            \
                       const int32_t *rows, const int32_t *cols, const T *values, const T *x, \
                       T *y);                                                                 \
  void spmv_csr_##t##_(const int *m, const int32_t *index1, const int32_t *index2,            \
                       const T *values, const T *x, T *y);                                    \
  void spmv_csr_tran_##t##_(const char *op, const int *m, const int *n, const int32_t *index1, \
                            const int32_t *index2, const T *values, const T *x, T *y);        \
  void spmv_vbr_##t##_(const int *mb, const int *nb, const int32_t *bpntr,                    \
                       const int32_t *bindx, const int32_t *indx, const T *val,               \
                       const int32_t *rpntr, const int32_t *cpntr, const T *x, T *y);         \
  void spmv_vbr_tran_##t##_(const char *op, const int *mb, const int *nb, const int32_t *bpntr, \
                            const int32_t *bindx, const int32_t *indx, const T *val,          \
                            const int32_t *rpntr, const int32_t *cpntr, const T *x, T *y,     \
                            const int *row0);
VRENK_SPMV_KERNEL_DECLS(r4, float)
VRENK_SPMV_KERNEL_DECLS(r8, double)
VRENK_SPMV_KERNEL_DECLS(c8, KOV_cmpx8)
VRENK_SPMV_KERNEL_DECLS(c16, KOV_cmpx16)
#undef VRENK_SPMV_KERNEL_DECLS

#ifdef __cplusplus
}
#endif

#endif /* VRENK_SPMV_H */
