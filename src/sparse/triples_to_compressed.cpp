// Compressed forms of a square matrix from coordinate triples: the
// columns on one process (what the direct solve hands its back ends), and
// a distributed compressed-row matrix from the triples process 0 holds
// (what the optimisers build their systems from).
#include <cstdlib>

#include <mpi.h>

#include <kov/kov-c.h>

#include "sparse_memory.h"
#include "vrenk_global.h"
#include "vrenk_solver_helpers.h"
#include "vrenk_sparse_kernels.h"

namespace {

template <class T>
void give(T **out, int64_t count) {
  if (!*out) *out = kov::sparse::take<T>(count);
}

// Sorts every row (or column) of a compressed record by its keys, moving
// the values along.
void sort_each(int n, const int32_t *ptr, int32_t *keys, double *values) {
  for (int j = 0; j < n; ++j)
    if (ptr[j + 1] - ptr[j] > 1) quicksort_csr_r8(ptr[j + 1] - ptr[j], keys + ptr[j], values + ptr[j]);
}

}  // namespace

extern "C" {

// The column indices serve as the keys of the row conversion, so that its
// "rows" are the matrix's columns; each column is then sorted by row.
int kov_i_coo_to_csc(int /*m*/, int n, int nnz, const double *values, const int *rows,
                     const int *cols, double **out_values, int **out_rows, int **out_col_start) {
  give(out_values, nnz);
  give(out_rows, nnz);
  give(out_col_start, static_cast<int64_t>(n) + 1);
  coo_to_csr_r8(n, nnz, cols, rows, values, *out_col_start, *out_rows, *out_values);
  sort_each(n, *out_col_start, *out_rows, *out_values);
  return 0;
}

int kov_i_coo_to_csr(int m, int n, int nnz, const double *values, const int *rows,
                     const int *cols, KOV_array_t *A) {
  MPI_Comm world = MPI_COMM_NULL;
  VRENK_i_MPI_get_comm_world(&world);
  int me = 0;
  MPI_Comm_rank(world, &me);
  MPI_Bcast(&nnz, 1, MPI_INT, 0, world);
  KOV_boolean_t local[1] = {1};
  int count = nnz, pointers = m + 1;
  KOV_array_t vals = nullptr, colidx = nullptr, rowptr = nullptr;
  int rc = KOV_declare(&vals, 1, &count, KOV_TYPE_REAL8, local, KOV_USE_MALLOC);
  if (!rc) rc = KOV_declare(&colidx, 1, &count, KOV_TYPE_INT4, local, KOV_USE_MALLOC);
  if (!rc) rc = KOV_declare(&rowptr, 1, &pointers, KOV_TYPE_INT4, local, KOV_USE_MALLOC);
  if (!rc && me == 0) {
    void *v = nullptr, *c = nullptr, *p = nullptr;
    KOV_get_attribute(vals, KOV_SGRID_ADDR, 0, &v);
    KOV_get_attribute(colidx, KOV_SGRID_ADDR, 0, &c);
    KOV_get_attribute(rowptr, KOV_SGRID_ADDR, 0, &p);
    auto *ptr = static_cast<int32_t *>(p);
    auto *keys = static_cast<int32_t *>(c);
    auto *out = static_cast<double *>(v);
    coo_to_csr_r8(m, nnz, rows, cols, values, ptr, keys, out);
    sort_each(m, ptr, keys, out);
  }
  if (!rc) rc = KOV_declare_sparse(A, KOV_SPARSE_CSR, m, n, rowptr, colidx, vals);
  int last = 0;
  for (KOV_array_t *a : {&vals, &colidx, &rowptr})
    if (*a) last = KOV_free(a);
  return rc ? rc : last;
}

}  // extern "C"
