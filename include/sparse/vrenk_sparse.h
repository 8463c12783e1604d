/* Sparse matrices inside the library: declaration from distributed dense
 * arrays and from whole records, release, validation, the helpers that
 * align dense vectors with a matrix's distribution, and the gathers of a
 * whole matrix or its diagonal. Internal to the library.
 *
 * A base of 1 means 0-based input indices (the C entries), 0 means 1-based
 * ones (the Fortran-callable twins); the matrix itself is always 0-based
 * and never refers to the caller's arrays. */
#ifndef VRENK_SPARSE_H
#define VRENK_SPARSE_H

#include <mpi.h>
#include <stdint.h>

#include "sparse_desc.h"
#include "vrenk_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The public declaration's road with the base of its indices (the twin
 * passes 0): scope, translation, locks, checks, build, report. */
int VRENK_declare_sparse_based(KOV_array_t *A, int stype, int m, int n, KOV_array_t index1,
                               KOV_array_t index2, KOV_array_t values, int base);

/* The checks and the build of a declaration without scope, locks or
 * report; *A is written only on success. */
int KOV_i_declare_sparse(KOV_array_t *A, int stype, int m, int n, KOV_array_t values,
                         KOV_array_t index1, KOV_array_t index2, int base);

/* The builds of one form, trusting their arguments. */
int KOV_i_declare_coo(KOV_array_t *A, int m, int n, VRENK_descriptor_p values,
                      VRENK_descriptor_p rows, VRENK_descriptor_p cols, int base);
int KOV_i_declare_csr(KOV_array_t *A, int m, int n, VRENK_descriptor_p values,
                      VRENK_descriptor_p row_pointers, VRENK_descriptor_p cols, int base);
int KOV_i_declare_csc(KOV_array_t *A, int m, int n, VRENK_descriptor_p values,
                      VRENK_descriptor_p col_pointers, VRENK_descriptor_p rows, int base);

/* Matrices from whole records held alike on every process.
 * _coo: entries in record order, spread in blocks of ceil(nnz / P) over
 *   the default grid; the record stays the caller's.
 * _csr: on grid; the record's rows are sorted in place, the record stays
 *   the caller's.
 * _csc: on grid; the record (and its arrays, from malloc) passes to the
 *   matrix.
 * _vbr: on grid, with m rows and n columns; the record stays the caller's. */
int KOV_i_declare_rep_coo(KOV_array_t *A, int dtype, sparse_index_record *record);
int KOV_i_declare_rep_csr(KOV_array_t *A, int dtype, sparse_index_record *record,
                          VRENK_procgrid_desc_p grid);
int KOV_i_declare_rep_csc(KOV_array_t *A, int dtype, sparse_index_record *record,
                          VRENK_procgrid_desc_p grid);
int KOV_i_declare_rep_vbr(KOV_array_t *A, int dtype, VRENK_procgrid_desc_p grid, int m, int n,
                          sparse_vbr_record *record);

/* Releases the matrix *A names and sets *A to null: 31 for a null handle,
 * 11 for a handle that is not a sparse matrix (nothing freed), else 0. */
int KOV_i_free_sparse(KOV_array_t *A);

/* The sparse matrix a public entry's handle names: null for a null handle
 * (the entry's check answers it); a dense array or grid ends the thread
 * with the not-sparse report. */
Sparse_desc_p KOV_i_sparse_of(KOV_array_t A);

/* 31 for a null descriptor, 272 for a storage kind outside 1 to 4, else 0. */
int validate_sparse_array(Sparse_desc_p desc);

/* 1 when the 1-D array y serves as a vector along the rows of the CSR
 * matrix A as it lies (A's grid, block size A's nb, local length A's local
 * rows), else 0. */
int KOV_i_check_y_matching_Acsr(Sparse_desc_p A, VRENK_descriptor_p y);
/* That check's answer; with out given, *out = y when it is 1, else a new
 * array laid out like A's rows holding y's values (the caller frees it). */
int KOV_i_make_y_aligned_to_Acsr(Sparse_desc_p A, VRENK_descriptor_p y, KOV_array_t *out);
/* 1 and *out = x when x is distributed exactly like ref; else 0 and *out a
 * new array with x's extent and type in ref's layout holding x's values. */
int KOV_i_make_array1d_aligned(VRENK_descriptor_p ref, VRENK_descriptor_p x, KOV_array_t *out);
/* Three 1-D arrays of extent nnz in blocks of nb on a COO matrix's grid
 * holding its values, row and column indices; the code of the last
 * declaration. */
int KOV_i_attach_desc_to_spcoo(Sparse_desc_p A, KOV_array_t *values, KOV_array_t *rows,
                               KOV_array_t *cols);

/* Gathers of the whole matrix, mode 1 onto every process of its grid, mode
 * 2 onto the grid's rank root alone (other processes' arrays untouched);
 * another mode moves nothing. The whole record's arrays are the caller's,
 * at full size. */
int KOV_i_gather_matrix_coo(int mode, int root, Sparse_desc_p A, sparse_index_record *whole);
int KOV_i_gather_matrix_csr(int mode, int root, Sparse_desc_p A, sparse_index_record *whole);
/* whole's mb and nnzb are the caller's, the global counts. */
int KOV_i_gather_matrix_vbr(int mode, int root, Sparse_desc_p A, sparse_vbr_record *whole);
/* Local CSR pieces (one row block per rank, pointers from 0) with the
 * given per-rank entry counts and P + 1 row offsets; whole's m, n, nnz are
 * the caller's. */
int KOV_i_gather_data_csr(int mode, int root, MPI_Comm comm, int size,
                          const int32_t *nnz_per_proc, const int32_t *row_offsets,
                          sparse_index_record *local, sparse_index_record *whole);
/* The diagonal of a COO or CSR matrix on every process: diagonal[i] the
 * value at (i, i), positions[i] its place in the whole CSR record (whole
 * and positions may be null for temporaries). 1 when a diagonal value is
 * zero (later rows are not filled), else 0; 12 for an integer matrix and
 * KOV_ERR_NOTSUPPORT for the CSC and VBR forms. */
int KOV_i_gather_matrix_diags(Sparse_desc_p A, sparse_index_record *whole, int32_t *positions,
                              void *diagonal);
/* The diagonal step alone on a whole CSR record. */
int get_diags_rep_csr(int dtype, sparse_index_record *whole, int32_t *positions, void *diagonal);

/* The diagonal kernels, every argument by address: for each row the last
 * entry on the diagonal gives diag[i] and diagpos[i]; a zero value sets
 * *info to 1 and ends the scan. */
void get_diags_csr_r4_(const int *m, const int32_t *index1, const int32_t *index2,
                       const float *values, int32_t *diagpos, float *diag, int *info);
void get_diags_csr_r8_(const int *m, const int32_t *index1, const int32_t *index2,
                       const double *values, int32_t *diagpos, double *diag, int *info);
void get_diags_csr_c8_(const int *m, const int32_t *index1, const int32_t *index2,
                       const KOV_cmpx8 *values, int32_t *diagpos, KOV_cmpx8 *diag, int *info);
void get_diags_csr_c16_(const int *m, const int32_t *index1, const int32_t *index2,
                        const KOV_cmpx16 *values, int32_t *diagpos, KOV_cmpx16 *diag, int *info);

/* Byte blocks of size times the differences of consecutive offsets,
 * placed at size times the offsets, to root (MPI_Gatherv) or to every
 * process (MPI_Allgatherv); each process sends size times count bytes. */
int KOV_i_gatherv(int root, int size, int count, const int32_t *offsets, const void *send,
                  void *receive, MPI_Comm comm);
int KOV_i_allgatherv(int size, int count, const int32_t *offsets, const void *send,
                     void *receive, MPI_Comm comm);

#ifdef __cplusplus
}
#endif

#endif /* VRENK_SPARSE_H */
