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

typedef struct Sparse_desc_s {
  intptr_t magic_number; /* VRENK_MAGIC_SPARSE */
  KOV_sparse_storage_t stype;
  KOV_data_type dtype;
  int32_t size;
  int32_t m, n, nnz, nb;
  VRENK_procgrid_desc_p pg;
  VRENK_data_lock_p lock;
  void *data; /* Sparse_format_t (COO, CSR); the whole matrix's Sparse_index_t (CSC) */
} Sparse_desc_t, *Sparse_desc_p;

#ifdef __cplusplus
}
#endif

#endif /* SPARSE_DESC_H */
