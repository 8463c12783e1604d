// Whole copies of a distributed sparse matrix, on every process of its
// grid (mode 1, MPI_Allgatherv) or on one rank of the grid's communicator
// (mode 2, MPI_Gatherv), and its diagonal.
//
// Every transfer is one collective on the grid's all-process
// communicator, entered by every process of the grid in the same order
// (a process holding nothing sends nothing), so no schedule can deadlock.
// The pieces arrive in rank order, which is the order of the row blocks
// (the coordinate entries' blocks); indices travel as ints, values as
// elements of the matrix's size in bytes, so that no count is multiplied
// past an int.
#include <cstring>
#include <vector>

#include <kov/kov_errno-c.h>

#include "element_type.h"
#include "sparse_memory.h"
#include "sparse_records.h"
#include "vrenk_elem_types.hpp"
#include "vrenk_sparse.h"
#include "vrenk_sparse_kernels.h"

using namespace kov::sparse;

namespace {

// One gather by mode: this process's count items from send, each rank's
// counts[q] items placed at displs[q]. Another mode moves nothing.
void collect(int mode, int root, MPI_Comm comm, const void *send, int count, MPI_Datatype type,
             void *receive, const int *counts, const int *displs) {
  // A zero-length vector's data() may be null, so a process with nothing to send passes the
  // address of this static word instead. Its count stays 0, so the word is not read, and the
  // process still enters the collective its peers are waiting in.
  static const int64_t none = 0;
  if (!send || count == 0) send = &none;
  if (mode == 1)
    MPI_Allgatherv(send, count, type, receive, counts, displs, type, comm);
  else if (mode == 2)
    MPI_Gatherv(send, count, type, receive, counts, displs, type, root, comm);
}

// True where collect fills the receive buffer: on each process in mode 1, on root alone in mode 2.
// The gathers ask this before storing closing pointers, because elsewhere the receiving arrays
// need not exist. The communicator must not be MPI_COMM_NULL.
bool receives(int mode, int root, MPI_Comm comm) {
  int r = 0;
  MPI_Comm_rank(comm, &r);
  return mode == 1 || (mode == 2 && r == root);
}

// Counts per rank and their prefix sums as displacements.
struct Layout {
  // Per-rank counts {3, 0, 2} give displs {0, 3, 3}, and below is 3 on rank 2. An empty rank
  // shares its displacement with the next one, which is harmless because it places nothing. The
  // running sum is an int, so the total must fit one.
  std::vector<int> counts, displs;
  int below = 0;  // the items of the ranks before this one
  Layout(const int32_t *per_rank, int P, int r) : counts(P), displs(P) {
    int at = 0;
    for (int q = 0; q < P; ++q) {
      counts[q] = per_rank[q];
      displs[q] = at;
      if (q == r) below = at;
      at += per_rank[q];
    }
  }
};

// Writes into an array the caller owns, unlike the two-argument copy_ints of sparse_memory.h,
// which allocates its result. Skipping a count of 0 keeps null pointers away from memcpy.
void copy_ints(const int32_t *from, int32_t *to, int64_t count) {
  if (count > 0) std::memcpy(to, from, static_cast<std::size_t>(count) * sizeof(int32_t));
}
void copy_values(const void *from, void *to, int64_t count, int size) {
  if (count > 0) std::memcpy(to, from, static_cast<std::size_t>(count) * size);
}

// A shifted copy of count ints.
std::vector<int32_t> shifted(const int32_t *from, int count, int by) {
  // A count of 0 gives an empty vector, whose possibly null data() is handled by collect.
  std::vector<int32_t> v(from, from + count);
  for (auto &x : v) x += by;
  return v;
}

// Byte blocks placed by P + 1 offsets in elements of size bytes.
void by_offsets(int mode, int root, int size, int count, const int32_t *offsets, const void *send,
                void *receive, MPI_Comm comm) {
  int P = 1;
  MPI_Comm_size(comm, &P);
  std::vector<int> counts(P), displs(P);
  // Offsets {0, 4, 4, 7} on three ranks become counts {4, 0, 3} and displs {0, 4, 4}. The count a
  // rank sends must equal its own difference here, and offsets is read on every rank, even in mode
  // 2 where only the root needs the layout.
  for (int q = 0; q < P; ++q) {
    counts[q] = offsets[q + 1] - offsets[q];
    displs[q] = offsets[q];
  }
  const ElementType elem(size);
  collect(mode, root, comm, send, count, elem, receive, counts.data(), displs.data());
}

template <class T>
bool is_zero(const T &v) {
  // The complex types are structures without a comparison to 0, so the branch must be resolved at
  // compile time. A complex value is zero only when both parts are; negative zero counts as zero
  // and NaN does not.
  if constexpr (kov::is_complex_v<T>)
    return v.real == 0 && v.imag == 0;
  else
    return v == 0;
}

// The last diagonal entry of each row in diag and diagpos; a zero one
// sets info to 1 and ends the scan.
template <class T>
void diagonal_of(int m, const int32_t *index1, const int32_t *index2, const T *values,
                 int32_t *diagpos, T *diag, int *info) {
  *info = 0;
  // Rows and columns count from 0. A row that stores no diagonal entry leaves its diag and diagpos
  // elements untouched and does not raise info, so a caller that must detect such rows has to
  // preset the arrays.
  for (int i = 0; i < m; ++i)
    for (int j = index1[i]; j < index1[i + 1]; ++j) {
      // The scan goes on after a match, so a repeated diagonal entry overwrites the earlier one:
      // columns {0, 1, 1} with values {5, 2, 7} in row 1 leave diag[1] = 7.
      if (index2[j] != i) continue;
      if (is_zero(values[j])) {
        *info = 1;
        // Rows before i are already stored at this point; later ones are not.
        return;
      }
      diag[i] = values[j];
      diagpos[i] = j;
    }
}

}  // namespace

extern "C" {

// The trailing underscore and the row count passed by pointer follow the usual Fortran calling
// convention, and extern "C" keeps the names unmangled.
#define VRENK_DIAGONAL_KERNEL(suffix, T)                                                    \
  void get_diags_csr_##suffix##_(const int *m, const int32_t *index1, const int32_t *index2, \
                                 const T *values, int32_t *diagpos, T *diag, int *info) {    \
    diagonal_of(*m, index1, index2, values, diagpos, diag, info);                            \
  }
VRENK_DIAGONAL_KERNEL(r4, float)
VRENK_DIAGONAL_KERNEL(r8, double)
VRENK_DIAGONAL_KERNEL(c8, KOV_cmpx8)
VRENK_DIAGONAL_KERNEL(c16, KOV_cmpx16)
#undef VRENK_DIAGONAL_KERNEL

int KOV_i_gather_matrix_coo(int mode, int root, Sparse_desc_p A, sparse_index_record *whole) {
  // The sizes are set on every caller, even one outside the grid; the arrays must already have
  // room for nnz entries wherever the gather delivers them.
  whole->m = A->m;
  whole->n = A->n;
  whole->nnz = A->nnz;
  const auto *coo = static_cast<const spdescCOO *>(A->data);
  const Sparse_index_t *l = coo->local;
  const GridPlace g = place_in(A->pg);
  if (g.comm == MPI_COMM_NULL) return 0;
  // With a single process the local part is the whole matrix, so it is copied without MPI,
  // whatever mode and root say.
  if (g.P == 1) {
    copy_ints(l->index1, whole->index1, l->nnz);
    copy_ints(l->index2, whole->index2, l->nnz);
    copy_values(l->values, whole->values, l->nnz, A->size);
    return 0;
  }
  const Layout at(coo->nnz_per_proc, g.P, g.r);
  const ElementType elem(A->size);
  // All three gathers use the same layout, so row, column and value k of the result still belong
  // to one entry.
  collect(mode, root, g.comm, l->index1, l->nnz, MPI_INT, whole->index1, at.counts.data(),
          at.displs.data());
  collect(mode, root, g.comm, l->index2, l->nnz, MPI_INT, whole->index2, at.counts.data(),
          at.displs.data());
  collect(mode, root, g.comm, l->values, l->nnz, elem, whole->values, at.counts.data(),
          at.displs.data());
  return 0;
}

int KOV_i_gather_data_csr(int mode, int root, MPI_Comm comm, int size,
                          const int32_t *nnz_per_proc, const int32_t *row_offsets,
                          sparse_index_record *local, sparse_index_record *whole) {
  // The caller must have set whole->m and whole->nnz, which are read below for the closing
  // pointer. A process outside the grid leaves before any collective.
  if (comm == MPI_COMM_NULL) return 0;
  int P = 1, r = 0;
  MPI_Comm_size(comm, &P);
  MPI_Comm_rank(comm, &r);
  if (P == 1) {
    copy_ints(local->index1, whole->index1, static_cast<int64_t>(local->m) + 1);
    copy_ints(local->index2, whole->index2, local->nnz);
    copy_values(local->values, whole->values, local->nnz, size);
    return 0;
  }
  // Pointers are laid out by rows, while column indices and values are laid out by entries, hence
  // two sets of counts.
  std::vector<int> rows(P), firsts(P);
  for (int q = 0; q < P; ++q) {
    rows[q] = row_offsets[q + 1] - row_offsets[q];
    firsts[q] = row_offsets[q];
  }
  const Layout entries(nnz_per_proc, P, r);
  // Global pointers of this process's rows, the closing one left out.
  const std::vector<int32_t> ptr = shifted(local->index1, local->m, entries.below);
  // Each rank's closing pointer equals the next rank's first, so only m are sent. Local pointers
  // {0, 2, 3} and {0, 4} have 0 and 3 entries below them and travel as {0, 2} and {3}; the
  // receiver then holds 0, 2, 3.
  collect(mode, root, comm, ptr.data(), local->m, MPI_INT, whole->index1, rows.data(),
          firsts.data());
  // The closing pointer that no rank sent, 7 in the example above.
  if (receives(mode, root, comm)) whole->index1[whole->m] = whole->nnz;
  const ElementType elem(size);
  // Column indices are global in the local parts already and need no shift.
  collect(mode, root, comm, local->index2, local->nnz, MPI_INT, whole->index2,
          entries.counts.data(), entries.displs.data());
  collect(mode, root, comm, local->values, local->nnz, elem, whole->values,
          entries.counts.data(), entries.displs.data());
  return 0;
}

int KOV_i_gather_matrix_csr(int mode, int root, Sparse_desc_p A, sparse_index_record *whole) {
  // These must be stored before the call below, which reads m and nnz back from whole.
  whole->m = A->m;
  whole->n = A->n;
  whole->nnz = A->nnz;
  const auto *csr = static_cast<const spdescCSR *>(A->data);
  return KOV_i_gather_data_csr(mode, root, VRENK_procgrid_all_comm(A->pg), A->size,
                               csr->nnz_per_proc, csr->row_offsets, csr->local, whole);
}

int KOV_i_gather_matrix_vbr(int mode, int root, Sparse_desc_p A, sparse_vbr_record *whole) {
  const auto *vbr = static_cast<const spdescVBR *>(A->data);
  const sparse_vbr_record *l = vbr->local;
  // whole->mb and whole->nnzb are not set here: the caller supplies them, and the closing entries
  // at the end depend on them.
  whole->nb = l->nb;
  whole->nnz = A->nnz;
  const GridPlace g = place_in(A->pg);
  if (g.comm == MPI_COMM_NULL) return 0;
  // Each process holds the full column partition, so a local copy replaces a collective. It runs
  // on every process of the grid, so cpntr needs nb + 1 places even on ranks that receive nothing
  // else in mode 2.
  copy_ints(l->cpntr, whole->cpntr, static_cast<int64_t>(l->nb) + 1);
  if (g.P == 1) {
    copy_ints(l->rpntr, whole->rpntr, static_cast<int64_t>(l->mb) + 1);
    copy_ints(l->bpntr, whole->bpntr, static_cast<int64_t>(l->mb) + 1);
    copy_ints(l->bindx, whole->bindx, l->nnzb);
    copy_ints(l->indx, whole->indx, static_cast<int64_t>(l->nnzb) + 1);
    copy_values(l->val, whole->val, l->nnz, A->size);
    return 0;
  }
  // blocks places what is stored per block (bindx and indx), values places the elements; their
  // below members are the shifts for bpntr and indx.
  const Layout blocks(vbr->nnzb_per_proc, g.P, g.r), values(vbr->nnz_per_proc, g.P, g.r);
  std::vector<int> block_rows(g.P), firsts(g.P);
  for (int q = 0; q < g.P; ++q) {
    block_rows[q] = vbr->block_rows_per_proc[q];
    firsts[q] = vbr->block_row_offsets[q];
  }
  // Local pointers start at 0 and are moved to global positions. If this rank's first row is 4,
  // rpntr {0, 2, 5} travels as {4, 6}, its closing entry left out as in the compressed row gather.
  const std::vector<int32_t> rp = shifted(l->rpntr, l->mb, vbr->row_offsets[g.r]);
  const std::vector<int32_t> bp = shifted(l->bpntr, l->mb, blocks.below);
  const std::vector<int32_t> ix = shifted(l->indx, l->nnzb, values.below);
  collect(mode, root, g.comm, rp.data(), l->mb, MPI_INT, whole->rpntr, block_rows.data(),
          firsts.data());
  collect(mode, root, g.comm, bp.data(), l->mb, MPI_INT, whole->bpntr, block_rows.data(),
          firsts.data());
  collect(mode, root, g.comm, l->bindx, l->nnzb, MPI_INT, whole->bindx, blocks.counts.data(),
          blocks.displs.data());
  collect(mode, root, g.comm, ix.data(), l->nnzb, MPI_INT, whole->indx, blocks.counts.data(),
          blocks.displs.data());
  const ElementType elem(A->size);
  collect(mode, root, g.comm, l->val, l->nnz, elem, whole->val, values.counts.data(),
          values.displs.data());
  // The three closing entries are the totals of rows, blocks and elements, written only where the
  // arrays were received.
  if (receives(mode, root, g.comm)) {
    whole->rpntr[whole->mb] = A->m;
    whole->bpntr[whole->mb] = whole->nnzb;
    whole->indx[whole->nnzb] = A->nnz;
  }
  return 0;
}

int get_diags_rep_csr(int dtype, sparse_index_record *whole, int32_t *positions, void *diagonal) {
  int info = 0;
  // The type code selects T, and the untyped values and diagonal are both read as that type, so
  // they must match dtype.
  const int rc = kov::dispatch_type<kov::FloatingTypes>(dtype, [&](auto e) {
    using T = typename decltype(e)::type;
    diagonal_of(whole->m, whole->index1, whole->index2, static_cast<const T *>(whole->values),
                positions, static_cast<T *>(diagonal), &info);
  });
  // A failed dispatch wins; otherwise the result is 0, or 1 when a stored diagonal entry is zero.
  return rc ? rc : info;
}

int KOV_i_gather_matrix_diags(Sparse_desc_p A, sparse_index_record *whole, int32_t *positions,
                              void *diagonal) {
  if (!kov::is_floating_type(A->dtype)) return KOV_ERR_ARG_DTYPE;
  if (A->stype != KOV_SPARSE_COO && A->stype != KOV_SPARSE_CSR) return KOV_ERR_NOTSUPPORT;
  // made stays null when the caller passes a record, so the release at the end frees only a
  // temporary one.
  Sparse_index_t *made =
      whole ? nullptr : new_index_record(A->m, A->n, A->nnz, static_cast<int64_t>(A->m) + 1, A->size);
  if (made) whole = made;
  whole->m = A->m;
  whole->nnz = A->nnz;
  if (A->stype == KOV_SPARSE_CSR) {
    KOV_i_gather_matrix_csr(1, 0, A, whole);
  } else {
    // A coordinate record needs nnz row indices rather than m + 1 pointers; the -1 sizes are
    // replaced by the gather.
    Sparse_index_t *coo = new_index_record(-1, -1, A->nnz, A->nnz, A->size);
    KOV_i_gather_matrix_coo(1, 0, A, coo);
    KOV_i_coo_to_csr(A->dtype, coo, whole);
    whole->n = A->n;
    free_index_record(coo);
  }
  // Declared outside the if so that the scratch array outlives the scan that writes to it.
  Scratch<int32_t> own;
  if (!positions) {
    own = scratch<int32_t>(A->m);
    positions = own.get();
  }
  const int status = get_diags_rep_csr(A->dtype, whole, positions, diagonal);
  free_index_record(made);
  return status;
}

int KOV_i_gatherv(int root, int size, int count, const int32_t *offsets, const void *send,
                  void *receive, MPI_Comm comm) {
  // The offsets count elements of size bytes, not bytes.
  by_offsets(2, root, size, count, offsets, send, receive, comm);
  return 0;
}

int KOV_i_allgatherv(int size, int count, const int32_t *offsets, const void *send,
                     void *receive, MPI_Comm comm) {
  // The root argument is a filler, unused in mode 1.
  by_offsets(1, 0, size, count, offsets, send, receive, comm);
  return 0;
}

}  // extern "C"
