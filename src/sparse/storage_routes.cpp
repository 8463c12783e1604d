// The routes between storage forms. Every process does the whole work on
// the whole matrix: a distributed source is first gathered whole onto
// every process of its grid (a CSC source already is), the local format
// kernels convert the whole record, and a constructor from whole records
// builds the result, each process keeping its part.
//
// The only messages are the gathers (collectives on the source's grid
// communicator, entered by every process of it in the same order) and,
// for a coordinate result, the spreading collectives of its constructor on
// the calling thread's world. The element type is tested before any of
// them, so an integer matrix answers 12 on every process without a
// message.
#include <memory>

#include <kov/kov_errno-c.h>

#include "sparse_memory.h"
#include "sparse_records.h"
#include "vrenk_elem_types.hpp"
#include "vrenk_sparse.h"
#include "vrenk_sparse_convert.h"
#include "vrenk_sparse_kernels.h"
#include "vrenk_thread_comm.h"

using namespace kov::sparse;

namespace {

struct RecordDeleter {
  void operator()(Sparse_index_t *r) const { free_index_record(r); }
};
// A whole record owned by its scope.
using Whole = std::unique_ptr<Sparse_index_t, RecordDeleter>;

Whole record(int m, int n, int nnz, int64_t pointers, int size) {
  return Whole(new_index_record(m, n, nnz, pointers, size));
}

// The coordinate entries of a COO matrix, rank 0's first, each rank's in
// its local order.
Whole whole_coo(Sparse_desc_p A) {
  Whole w = record(A->m, A->n, A->nnz, A->nnz, A->size);
  KOV_i_gather_matrix_coo(1, 0, A, w.get());
  return w;
}

// The compressed rows of a CSR matrix.
Whole whole_csr(Sparse_desc_p A) {
  Whole w = record(A->m, A->n, A->nnz, static_cast<int64_t>(A->m) + 1, A->size);
  KOV_i_gather_matrix_csr(1, 0, A, w.get());
  return w;
}

// The compressed rows of a VBR matrix, every stored block position an
// entry; the column count is the last cpntr entry.
Whole whole_vbr(Sparse_desc_p A) {
  auto *vbr = static_cast<spdescVBR *>(A->data);
  const GridPlace g = place_in(A->pg);
  auto nnz_per_proc = scratch<int32_t>(g.P);
  auto row_offsets = scratch<int32_t>(static_cast<int64_t>(g.P) + 1);
  sparse_index_record *local = nullptr;
  KOV_i_vbr_to_csr_op(A->dtype, g.comm, vbr->local, &local, nnz_per_proc.get(),
                      row_offsets.get());
  const Whole owned_local(local);
  Whole w = record(A->m, local->n, A->nnz, static_cast<int64_t>(A->m) + 1, A->size);
  KOV_i_gather_data_csr(1, 0, g.comm, A->size, nnz_per_proc.get(), row_offsets.get(), local,
                        w.get());
  return w;
}

// The coordinate form of a whole compressed record (rows, or columns when
// by_columns), in storage order.
Whole coordinates(int dtype, sparse_index_record *from, bool by_columns) {
  Whole coo = record(from->m, from->n, from->nnz, from->nnz, kov::elem_size(dtype));
  if (by_columns)
    KOV_i_csc_to_coo(dtype, from, coo.get());
  else
    KOV_i_csr_to_coo(dtype, from, coo.get());
  return coo;
}

// A CSC matrix on grid from whole coordinates; the record passes to it.
int to_csc(KOV_array_t *B, int dtype, sparse_index_record *coo, VRENK_procgrid_desc_p grid) {
  Whole csc = record(coo->m, coo->n, coo->nnz, static_cast<int64_t>(coo->n) + 1, kov::elem_size(dtype));
  KOV_i_coo_to_csc(dtype, coo, csc.get());
  const int rc = KOV_i_declare_rep_csc(B, dtype, csc.get(), grid);
  if (rc == 0) csc.release();
  return rc;
}

// Runs a route on a matrix of a floating element type; 12 for any other,
// before any message.
template <class Route>
int floating_only(Sparse_desc_p A, Route &&route) {
  if (!kov::is_floating_type(A->dtype)) return KOV_ERR_ARG_DTYPE;
  return route();
}

Sparse_index_t *csc_of(Sparse_desc_p A) { return static_cast<Sparse_index_t *>(A->data); }

}  // namespace

extern "C" {

int KOV_i_spcvt_coo2csr(Sparse_desc_p A, KOV_array_t *B) {
  return floating_only(A, [&] {
    Whole coo = whole_coo(A);
    Whole csr = record(A->m, A->n, A->nnz, static_cast<int64_t>(A->m) + 1, A->size);
    KOV_i_coo_to_csr(A->dtype, coo.get(), csr.get());
    return KOV_i_declare_rep_csr(B, A->dtype, csr.get(), A->pg);
  });
}

int KOV_i_spcvt_coo2csc(Sparse_desc_p A, KOV_array_t *B) {
  return floating_only(A, [&] {
    Whole coo = whole_coo(A);
    return to_csc(B, A->dtype, coo.get(), A->pg);
  });
}

int KOV_i_spcvt_coo2vbr(Sparse_desc_p A, KOV_array_t *B, int mb, int nb, const int32_t *rpntr,
                        const int32_t *cpntr) {
  return floating_only(A, [&] {
    Whole coo = whole_coo(A);
    Whole csr = record(A->m, A->n, A->nnz, static_cast<int64_t>(A->m) + 1, A->size);
    KOV_i_coo_to_csr(A->dtype, coo.get(), csr.get());
    coo.reset();
    return KOV_i_declare_rep_csrvbr(B, A->dtype, csr.get(), mb, nb, rpntr, cpntr, A->pg);
  });
}

int KOV_i_spcvt_csr2coo(Sparse_desc_p A, KOV_array_t *B) {
  return floating_only(A, [&] {
    Whole csr = whole_csr(A);
    return KOV_i_declare_rep_csrcoo(B, A->dtype, csr.get());
  });
}

int KOV_i_spcvt_csr2csc(Sparse_desc_p A, KOV_array_t *B) {
  return floating_only(A, [&] {
    Whole csr = whole_csr(A);
    Whole coo = coordinates(A->dtype, csr.get(), false);
    csr.reset();
    return to_csc(B, A->dtype, coo.get(), A->pg);
  });
}

int KOV_i_spcvt_csr2vbr(Sparse_desc_p A, KOV_array_t *B, int mb, int nb, const int32_t *rpntr,
                        const int32_t *cpntr) {
  return floating_only(A, [&] {
    Whole csr = whole_csr(A);
    quicksort_csr(A->dtype, csr.get());
    return KOV_i_declare_rep_csrvbr(B, A->dtype, csr.get(), mb, nb, rpntr, cpntr, A->pg);
  });
}

int KOV_i_spcvt_csc2coo(Sparse_desc_p A, KOV_array_t *B) {
  return floating_only(A, [&] {
    Whole coo = coordinates(A->dtype, csc_of(A), true);
    return KOV_i_declare_rep_coo(B, A->dtype, coo.get());
  });
}

int KOV_i_spcvt_csc2csr(Sparse_desc_p A, KOV_array_t *B) {
  return floating_only(A, [&] {
    Whole csr = record(A->m, A->n, A->nnz, static_cast<int64_t>(A->m) + 1, A->size);
    KOV_i_csc_to_csr(A->dtype, csc_of(A), csr.get());
    return KOV_i_declare_rep_csr(B, A->dtype, csr.get(), A->pg);
  });
}

int KOV_i_spcvt_csc2vbr(Sparse_desc_p A, KOV_array_t *B, int mb, int nb, const int32_t *rpntr,
                        const int32_t *cpntr) {
  return floating_only(A, [&] {
    Whole csr = record(A->m, A->n, A->nnz, static_cast<int64_t>(A->m) + 1, A->size);
    KOV_i_csc_to_csr(A->dtype, csc_of(A), csr.get());
    quicksort_csr(A->dtype, csr.get());
    return KOV_i_declare_rep_csrvbr(B, A->dtype, csr.get(), mb, nb, rpntr, cpntr, A->pg);
  });
}

int KOV_i_spcvt_vbr2coo(Sparse_desc_p A, KOV_array_t *B) {
  return floating_only(A, [&] {
    Whole csr = whole_vbr(A);
    return KOV_i_declare_rep_csrcoo(B, A->dtype, csr.get());
  });
}

int KOV_i_spcvt_vbr2csr(Sparse_desc_p A, KOV_array_t *B) {
  return floating_only(A, [&] {
    Whole csr = whole_vbr(A);
    return KOV_i_declare_rep_csr(B, A->dtype, csr.get(), A->pg);
  });
}

int KOV_i_spcvt_vbr2csc(Sparse_desc_p A, KOV_array_t *B) {
  return floating_only(A, [&] {
    Whole csr = whole_vbr(A);
    Whole coo = coordinates(A->dtype, csr.get(), false);
    csr.reset();
    return to_csc(B, A->dtype, coo.get(), A->pg);
  });
}

}  // extern "C"
