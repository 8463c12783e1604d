/* The sparse matrix descriptor as the runtime reads it. */
#ifndef SPARSE_DESC_H
#define SPARSE_DESC_H

#include "vrenk_proc_grid.h"
#include "vrenk_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Index record of the coordinate and compressed-row forms, and of the
 * compressed-column form, whose record holds the whole matrix (m, n, nnz
 * global; index1 the n + 1 column pointers, index2 the row indices) on
 * every process. */
typedef struct Sparse_index_s {
  int32_t m, n; /* -1 for the coordinate form */
  int32_t nnz;  /* local non-zeros */
  int32_t *index1; /* row indices (COO) or row pointers of m + 1 entries (CSR) */
  int32_t *index2; /* column indices */
  void *values;
} Sparse_index_t;

/* The per-format record's first word points to the index record. */
typedef struct Sparse_format_s {
  Sparse_index_t *index;
} Sparse_format_t;

/* The index record under its other name, as the sparse routines call it. */
typedef Sparse_index_t sparse_index_record;

/* Coordinate form: this process's entries, in the order of the input
 * arrays, and every process's entry count. The first word is the index
 * record, as Sparse_format_t reads it. */
typedef struct spdescCOO {
  Sparse_index_t *local;
  int32_t *nnz_per_proc; /* per process of the grid */
} spdescCOO;

/* Compressed-row form: this process's row block (local m rows, global n
 * columns, row pointers from 0, global column indices ascending within a
 * row) and the split of rows and entries over the grid. */
typedef struct spdescCSR {
  Sparse_index_t *local;
  int32_t first_row, last_row; /* last_row = first_row - 1 when none */
  int32_t *row_lengths;        /* per local row */
  int32_t *rows_per_proc;      /* per process */
  int32_t *nnz_per_proc;       /* per process */
  int32_t *row_offsets;        /* P + 1: first global row of each process */
} spdescCSR;

/* Arrays of a variable-block-row matrix. Block k of block row I covers rows
 * rpntr[I] .. rpntr[I+1] - 1 and columns cpntr[bindx[k]] ..
 * cpntr[bindx[k]+1] - 1; its values, from val[indx[k]], are stored column
 * by column, zeros included. */
typedef struct sparse_vbr_record {
  int32_t mb, nb;   /* block rows, block columns */
  int32_t nnzb;     /* stored blocks */
  int32_t nnz;      /* stored values */
  int32_t *rpntr;   /* mb + 1 */
  int32_t *cpntr;   /* nb + 1 */
  int32_t *bpntr;   /* mb + 1 */
  int32_t *bindx;   /* nnzb */
  int32_t *indx;    /* nnzb + 1 */
  void *val;        /* nnz values */
} sparse_vbr_record;

/* Variable-block-row form: this process's block rows (rpntr, bpntr and
 * indx rebased to 0 when the grid has more than one process, cpntr whole,
 * bindx global) and the split of block rows, blocks and values. */
typedef struct spdescVBR {
  sparse_vbr_record *local;
  int32_t mb, nb, nnzb; /* global counts */
  int32_t first_block_row, last_block_row;
  int32_t *block_rows_per_proc; /* per process */
  int32_t *nnzb_per_proc;       /* per process */
  int32_t *block_row_offsets;   /* P + 1 */
  int32_t *nnz_per_proc;        /* per process */
  int32_t *row_offsets;         /* P + 1: first global row of each process */
} spdescVBR;

typedef struct Sparse_desc_s {
  intptr_t magic_number; /* VRENK_MAGIC_SPARSE */
  KOV_sparse_storage_t stype;
  KOV_data_type dtype;
  int32_t size;
  int32_t m, n, nnz, nb;
  VRENK_procgrid_desc_p pg;
  VRENK_data_lock_p lock;
  void *data; /* spdescCOO, spdescCSR (both read as Sparse_format_t), spdescVBR; the whole
              * matrix's Sparse_index_t (CSC) */
} Sparse_desc_t, *Sparse_desc_p;

#ifdef __cplusplus
}
#endif

#endif /* SPARSE_DESC_H */
