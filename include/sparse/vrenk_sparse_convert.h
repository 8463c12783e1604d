/* Conversions of sparse matrices between storage forms, and of arrays and
 * sparse matrices between element types. Internal to the library.
 *
 * A storage conversion brings the whole matrix onto every process of its
 * grid, converts it there with the local format kernels and builds the
 * result from the whole record, each process keeping its own part. A
 * coordinate result lies on the default grid of the calling thread's
 * processes in blocks of ceil(nnz / P) entries; the other forms lie on the
 * source's grid. The source is never changed. Only the four floating
 * element types convert: an integer matrix answers 12 (KOV_ERR_ARG_DTYPE)
 * on every route, before any message. */
#ifndef VRENK_SPARSE_CONVERT_H
#define VRENK_SPARSE_CONVERT_H

#include <mpi.h>
#include <stdint.h>

#include "sparse_desc.h"
#include "vrenk_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The public conversion's road with the base of its partition (the twin
 * passes 0): scope, translation, lock, checks, route, report. */
int VRENK_convert_sparse_based(KOV_array_t A, KOV_array_t *B, int stype, int mb, int nb,
                               const int *rpntr, const int *cpntr, int base);

/* The conversion of a resolved, locked matrix into form stype; base 1 for
 * 0-based partitions (the C entry), 0 for 1-based ones (the twin), whose
 * copies are made 0-based here. *B is written only on success. When
 * position is given it receives the argument position of a refusal (0
 * for none). */
int KOV_i_convert_sparse(Sparse_desc_p A, KOV_array_t *B, int stype, int mb, int nb,
                         const int *rpntr, const int *cpntr, int base, int *position);

/* The argument checks in their order: 0, or the code with *position the
 * argument it names. The twin's request for a found partition (-1, -1 with
 * both first entries -1) becomes 0, 0 in *mb and *nb. */
int KOV_i_convert_sparse_check_args(Sparse_desc_p A, int stype, int *mb, int *nb,
                                    const int *rpntr, const int *cpntr, int base, int *position);

/* The routes, from the form before the 2 to the one after it. The VBR
 * targets take a 0-based partition of mb block rows and nb block columns,
 * or mb = nb = 0 to find one. Each answers the code of the constructor it
 * ends with. */
int KOV_i_spcvt_coo2csr(Sparse_desc_p A, KOV_array_t *B);
int KOV_i_spcvt_coo2csc(Sparse_desc_p A, KOV_array_t *B);
int KOV_i_spcvt_coo2vbr(Sparse_desc_p A, KOV_array_t *B, int mb, int nb, const int32_t *rpntr,
                        const int32_t *cpntr);
int KOV_i_spcvt_csr2coo(Sparse_desc_p A, KOV_array_t *B);
int KOV_i_spcvt_csr2csc(Sparse_desc_p A, KOV_array_t *B);
int KOV_i_spcvt_csr2vbr(Sparse_desc_p A, KOV_array_t *B, int mb, int nb, const int32_t *rpntr,
                        const int32_t *cpntr);
int KOV_i_spcvt_csc2coo(Sparse_desc_p A, KOV_array_t *B);
int KOV_i_spcvt_csc2csr(Sparse_desc_p A, KOV_array_t *B);
int KOV_i_spcvt_csc2vbr(Sparse_desc_p A, KOV_array_t *B, int mb, int nb, const int32_t *rpntr,
                        const int32_t *cpntr);
int KOV_i_spcvt_vbr2coo(Sparse_desc_p A, KOV_array_t *B);
int KOV_i_spcvt_vbr2csr(Sparse_desc_p A, KOV_array_t *B);
int KOV_i_spcvt_vbr2csc(Sparse_desc_p A, KOV_array_t *B);

/* This process's block rows as a local CSR record (m the local rows, n the
 * last cpntr entry, nnz the local values, arrays from malloc, released
 * with the record), and every process's row and entry counts over comm:
 * nnz_per_proc and row_offsets (P + 1: 0 and the prefix sums of the row
 * counts) are the caller's, of P and P + 1 ints. */
int KOV_i_vbr_to_csr_op(int dtype, MPI_Comm comm, sparse_vbr_record *local,
                        sparse_index_record **csr, int32_t *nnz_per_proc, int32_t *row_offsets);

/* A VBR matrix on grid from a whole CSR record with sorted rows held alike
 * on every process: with the given partition when mb and nb are both
 * non-zero (never freed here), else with a found one. The values are
 * sized from the block structure, so memory stays of the order of the
 * blocks' values and the record's entries. */
int KOV_i_declare_rep_csrvbr(KOV_array_t *B, int dtype, sparse_index_record *csr, int mb, int nb,
                             const int32_t *rpntr, const int32_t *cpntr,
                             VRENK_procgrid_desc_p grid);

/* A COO matrix from a whole CSR record held alike on every process; the
 * entries come out in row order. The record stays the caller's. */
int KOV_i_declare_rep_csrcoo(KOV_array_t *B, int dtype, sparse_index_record *csr);

/* Element-type conversion of src into dst, two handles of the same shape
 * and layout: each process converts what it holds, nothing moves. A dense
 * dst takes the dense path, a sparse one the sparse path (COO sources
 * only: another form is 101, KOV_ERR_NOTSUPPORT; local records of
 * different sizes are 53, KOV_ERR_MATCH_EXTENTS, on every process, with
 * nothing written), any other handle is 34 (KOV_ERR_ARG_OP).
 * KOV_array_convert is the road of a public routine (scope, locks,
 * report); KOV_i_array_convert the same without scope and report. */
int KOV_array_convert(KOV_array_t src, KOV_array_t dst);
int KOV_i_array_convert(KOV_array_t src, KOV_array_t dst);
int KOV_i_array_convert_dense(VRENK_descriptor_p src, VRENK_descriptor_p dst);
int KOV_i_array_convert_sparse(Sparse_desc_p src, Sparse_desc_p dst);

/* count elements from src of type from into dst of type to by the rule of
 * the pair; nothing when either code is not one of the six element types.
 * Always 0. */
int kov_i_sg_convert(const void *src, void *dst, int from, int to, int count);

#ifdef __cplusplus
}
#endif

#endif /* VRENK_SPARSE_CONVERT_H */
