// Coordinate and variable-block-row matrices from a whole CSR record held
// alike on every process, and the local CSR form of a VBR matrix's block
// rows, as the storage conversions use them.
//
// The block form is built in two passes: the partition and the block
// structure first, which give the sum of the block areas, then the values
// into an array of exactly that size. Memory thus stays of the order of
// the blocks' values and the record's entries, whatever m x n is.
#include <algorithm>
#include <cstring>

#include <kov/kov_errno-c.h>

#include "format_kernels.hpp"
#include "sparse_memory.h"
#include "sparse_records.h"
#include "vrenk_elem_types.hpp"
#include "vrenk_errors.h"
#include "vrenk_sparse.h"
#include "vrenk_sparse_convert.h"
#include "vrenk_sparse_kernels.h"

using namespace kov::sparse;

extern "C" {

int KOV_i_declare_rep_csrcoo(KOV_array_t *B, int dtype, sparse_index_record *csr) {
  auto rows = scratch<int32_t>(csr->nnz);
  for (int i = 0; i < csr->m; ++i)
    std::fill(rows.get() + csr->index1[i], rows.get() + csr->index1[i + 1], i);
  sparse_index_record coo{csr->m, csr->n, csr->nnz, rows.get(), csr->index2, csr->values};
  return KOV_i_declare_rep_coo(B, dtype, &coo);
}

int KOV_i_declare_rep_csrvbr(KOV_array_t *B, int dtype, sparse_index_record *csr, int mb, int nb,
                             const int32_t *rpntr, const int32_t *cpntr,
                             VRENK_procgrid_desc_p grid) {
  const int size = kov::elem_size(dtype);
  if (!kov::is_floating_type(dtype)) return KOV_ERR_ARG_DTYPE;
  const int m = csr->m, n = csr->n, nnz = csr->nnz;
  const bool given = mb != 0 && nb != 0;
  // Room for the worst case of every structure array, all of the order of
  // rows, columns and entries.
  Scratch<int32_t> own_rpntr, own_cpntr;
  int32_t *rp = nullptr, *cp = nullptr;
  if (given) {
    rp = const_cast<int32_t *>(rpntr);  // mode 2 only reads the partition
    cp = const_cast<int32_t *>(cpntr);
  } else {
    own_rpntr = scratch<int32_t>(static_cast<int64_t>(m) + 1);
    own_cpntr = scratch<int32_t>(static_cast<int64_t>(n) + 1);
    rp = own_rpntr.get();
    cp = own_cpntr.get();
  }
  auto bpntr = scratch<int32_t>(static_cast<int64_t>(given ? mb : m) + 1);
  auto bindx = scratch<int32_t>(nnz);
  auto indx = scratch<int32_t>(static_cast<int64_t>(nnz) + 1);
  const int64_t words = 2 * static_cast<int64_t>(std::max(m, n)) + 2;
  auto work = scratch<int32_t>(words);
  int out_mb = mb, out_nb = nb, values = 0;
  if (!vbr_blocks(given ? 2 : 1, m, csr->index1, csr->index2, &out_mb, &out_nb, &values, rp, cp,
                  bpntr.get(), bindx.get(), indx.get(), work.get()))
    KOV_i_error_malloc();  // the block values do not fit the record's offsets
  work.reset();
  auto val = scratch_bytes(values, size);
  kov::dispatch_type<kov::FloatingTypes>(dtype, [&](auto e) {
    using T = typename decltype(e)::type;
    vbr_values(out_mb, csr->index1, csr->index2, static_cast<const T *>(csr->values), rp, cp,
               bpntr.get(), bindx.get(), indx.get(), reinterpret_cast<T *>(val.get()));
  });
  sparse_vbr_record whole{out_mb, out_nb, bpntr.get()[out_mb], values, rp, cp,
                          bpntr.get(), bindx.get(), indx.get(), val.get()};
  return KOV_i_declare_rep_vbr(B, dtype, grid, m, n, &whole);
}

int KOV_i_vbr_to_csr_op(int dtype, MPI_Comm comm, sparse_vbr_record *local,
                        sparse_index_record **csr, int32_t *nnz_per_proc, int32_t *row_offsets) {
  const int rows = local->rpntr[local->mb] - local->rpntr[0];
  Sparse_index_t *out = new_index_record(rows, local->cpntr[local->nb], local->nnz,
                                         static_cast<int64_t>(rows) + 1, kov::elem_size(dtype));
  KOV_i_vbr_to_csr(dtype, local, out);
  out->m = rows;
  *csr = out;
  int P = 1;
  if (comm != MPI_COMM_NULL) MPI_Comm_size(comm, &P);
  auto row_counts = scratch<int32_t>(P);
  if (comm != MPI_COMM_NULL && P > 1) {
    MPI_Allgather(&rows, 1, MPI_INT32_T, row_counts.get(), 1, MPI_INT32_T, comm);
    MPI_Allgather(&local->nnz, 1, MPI_INT32_T, nnz_per_proc, 1, MPI_INT32_T, comm);
  } else {
    row_counts.get()[0] = rows;
    nnz_per_proc[0] = local->nnz;
  }
  row_offsets[0] = 0;
  for (int q = 0; q < P; ++q) row_offsets[q + 1] = row_offsets[q] + row_counts.get()[q];
  return 0;
}

}  // extern "C"
