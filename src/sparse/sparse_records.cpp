// The descriptor of a sparse matrix and the data records of its forms:
// construction from the local parts of distributed arrays (coordinate) or
// from a whole record (compressed rows, variable block rows), validation
// and release. Only the coordinate record communicates: one count per
// process.
#include "sparse_records.h"

#include <cstring>

#include <kov/kov_errno-c.h>

#include "sparse_memory.h"
#include "vrenk_global.h"
#include "vrenk_handles.h"
#include "vrenk_index.h"
#include "vrenk_locks.h"
#include "vrenk_sparse.h"
#include "vrenk_thread_comm.h"

namespace kov::sparse {

GridPlace place_in(VRENK_procgrid_desc_p grid) {
  // r stays -1 on a process outside the grid, which the constructors below test before indexing by
  // rank. Such a process has no communicator to ask for the size, so P is the product of the
  // extents: 2 by 3 gives 6, the same count the members see.
  GridPlace g{VRENK_procgrid_all_comm(grid), 1, -1};
  if (g.comm != MPI_COMM_NULL) {
    MPI_Comm_size(g.comm, &g.P);
    MPI_Comm_rank(g.comm, &g.r);
  } else {
    for (int i = 0; i < grid->rank; ++i) g.P *= grid->grid_extents[i];
  }
  return g;
}

Sparse_desc_p new_matrix(int stype, int dtype, int m, int n, int nnz, int nb,
                         VRENK_procgrid_desc_p grid) {
  auto *s = take<Sparse_desc_t>(1);
  // Zeroing leaves data null until a constructor's result is attached; the release accepts a
  // matrix in that state.
  std::memset(static_cast<void *>(s), 0, sizeof(*s));
  int size = 0, rc = 0;
  VRENK_sizeof(dtype, &size, &rc);
  s->magic_number = VRENK_MAGIC_SPARSE;
  s->stype = static_cast<KOV_sparse_storage_t>(stype);
  s->dtype = static_cast<KOV_data_type>(dtype);
  s->size = size;
  s->m = m;
  s->n = n;
  s->nnz = nnz;
  s->nb = nb;
  s->pg = grid;
  // This link on the grid is paired with the VRENK_i_delete_procgrid_desc call in
  // KOV_i_free_sparse.
  VRENK_i_register_procgrid_desc_link(grid);
  s->lock = VRENK_alloc_data_lock();
  VRENK_i_handle_register(s);
  return s;
}

void split_offsets(int count, int P, int32_t *offsets) {
  // The block size is rounded up so that P blocks cover count and each process gets at most one,
  // making the pieces contiguous. Ten items on 4 processes use blocks of 3 and give offsets {0, 3,
  // 6, 9, 10}; five use blocks of 2 and give {0, 2, 4, 5, 5}, the last process being empty.
  int nb = (count + P - 1) / P;
  // A count of 0 would otherwise hand vrenk_numroc_ a block size of 0.
  if (nb < 1) nb = 1;
  int zero = 0;
  offsets[0] = 0;
  for (int q = 0; q < P; ++q) offsets[q + 1] = offsets[q] + vrenk_numroc_(&count, &nb, &q, &zero, &P);
}

// n1 is the length of index1 alone: nnz for coordinate entries, m + 1 for row pointers. The arrays
// are left unfilled, and none is null even at length 0. The record owns all three.
Sparse_index_t *new_index_record(int m, int n, int nnz, int64_t n1, int size) {
  auto *r = take<Sparse_index_t>(1);
  r->m = m;
  r->n = n;
  r->nnz = nnz;
  r->index1 = take<int32_t>(n1);
  r->index2 = take<int32_t>(nnz);
  r->values = take_bytes(nnz, size);
  return r;
}

void free_index_record(Sparse_index_t *r) {
  // Null is accepted, so callers can release an optional or unattached record without testing it.
  if (!r) return;
  std::free(r->index1);
  std::free(r->index2);
  std::free(r->values);
  std::free(r);
}

namespace {

// The local length of a 1-D array: nothing off the home process of one
// held whole.
int local_length(VRENK_descriptor_p d) {
  if (d->distrib == 0 && VRENK_myrank != d->home) return 0;
  return d->subgrid_sizes[0];
}

void copy_indices(const VRENK_descriptor_p from, int32_t *to, int count, int base) {
  const auto *src = static_cast<const int32_t *>(from->local_data_address);
  // With base 0 each index is lowered by one, so 5 is stored as 4; with another base 5 stays 5.
  const int shift = base == 0 ? 1 : 0;
  for (int k = 0; k < count; ++k) to[k] = src[k] - shift;
}

// The gather of the coordinate counts may interleave with other threads'
// collectives on overlapping processes when it runs on a grid unlike the
// thread's world: this mutex, agreed across the grid, keeps it apart.
VRENK_mutex_t coo_count_mutex = PTHREAD_MUTEX_INITIALIZER;

void gather_counts(int local, int32_t *counts, VRENK_procgrid_desc_p grid) {
  MPI_Comm world = MPI_COMM_NULL;
  VRENK_i_MPI_get_comm_world(&world);
  const MPI_Comm comm = VRENK_procgrid_all_comm(grid);
  // The initial value also covers a process outside the grid, whose null communicator must not
  // reach MPI_Comm_compare.
  int relation = MPI_UNEQUAL;
  if (comm != MPI_COMM_NULL) MPI_Comm_compare(comm, world, &relation);
  // A grid with the same processes as the thread's world gathers on that world and takes no mutex.
  if (comm != MPI_COMM_NULL && relation != MPI_UNEQUAL) {
    MPI_Allgather(&local, 1, MPI_INT, counts, 1, MPI_INT, world);
  } else if (comm != MPI_COMM_NULL) {
    // The lock is itself agreed across comm, so every process of the grid must come through this
    // branch together, and the unlock must follow the gather.
    KOV_thread_global_mutex_lock(&coo_count_mutex, comm, comm, KOV_GMUTEX_COO);
    MPI_Allgather(&local, 1, MPI_INT, counts, 1, MPI_INT, comm);
    KOV_thread_global_mutex_unlock(&coo_count_mutex, comm, comm);
  }
}

void free_csr(spdescCSR *c) {
  free_index_record(c->local);
  std::free(c->row_lengths);
  std::free(c->rows_per_proc);
  std::free(c->nnz_per_proc);
  std::free(c->row_offsets);
  std::free(c);
}

void free_vbr(spdescVBR *v) {
  // local may be null; its arrays must go before the record that points to them.
  if (sparse_vbr_record *l = v->local) {
    std::free(l->rpntr);
    std::free(l->cpntr);
    std::free(l->bpntr);
    std::free(l->bindx);
    std::free(l->indx);
    std::free(l->val);
    std::free(l);
  }
  std::free(v->block_rows_per_proc);
  std::free(v->nnzb_per_proc);
  std::free(v->block_row_offsets);
  std::free(v->nnz_per_proc);
  std::free(v->row_offsets);
  std::free(v);
}

}  // namespace
}  // namespace kov::sparse

using namespace kov::sparse;

extern "C" {

spdescCOO *KOV_i_create_spdescCOO(int base, VRENK_descriptor_p rows, VRENK_descriptor_p cols,
                                  VRENK_descriptor_p values, VRENK_procgrid_desc_p grid) {
  // The length comes from the values array alone, so rows and cols must hold at least as many
  // local elements on this process.
  const int local = local_length(values);
  auto *c = take<spdescCOO>(1);
  // The local part records no matrix sizes, hence -1 for both; index1 has one row index per entry.
  c->local = new_index_record(-1, -1, local, local, values->size);
  copy_indices(rows, c->local->index1, local, base);
  copy_indices(cols, c->local->index2, local, base);
  if (local > 0)
    std::memcpy(c->local->values, values->local_data_address,
                static_cast<std::size_t>(local) * static_cast<std::size_t>(values->size));
  const GridPlace g = place_in(grid);
  c->nnz_per_proc = take<int32_t>(g.P);
  // gather_counts writes nothing on a process outside the grid, so these zeros are what it keeps
  // there.
  for (int q = 0; q < g.P; ++q) c->nnz_per_proc[q] = 0;
  gather_counts(local, c->nnz_per_proc, grid);
  return c;
}

spdescCSR *KOV_i_create_spdescCSR(int size, int *nb, const sparse_index_record *whole,
                                  VRENK_procgrid_desc_p grid) {
  const GridPlace g = place_in(grid);
  // whole must be complete on each process: the counts of all ranks are derived from it here
  // without any communication.
  const int m = whole->m;
  *nb = (m + g.P - 1) / g.P;
  auto *c = take<spdescCSR>(1);
  c->rows_per_proc = take<int32_t>(g.P);
  c->nnz_per_proc = take<int32_t>(g.P);
  c->row_offsets = take<int32_t>(static_cast<int64_t>(g.P) + 1);
  split_offsets(m, g.P, c->row_offsets);
  const int32_t *ptr = whole->index1;
  // Row pointers {0, 2, 5, 6, 9} on two processes give row offsets {0, 2, 4}, so the ranks hold 5
  // - 0 = 5 and 9 - 5 = 4 entries.
  for (int q = 0; q < g.P; ++q) {
    c->rows_per_proc[q] = c->row_offsets[q + 1] - c->row_offsets[q];
    c->nnz_per_proc[q] = ptr[c->row_offsets[q + 1]] - ptr[c->row_offsets[q]];
  }
  // A process outside the grid holds no rows.
  const int first = g.r >= 0 ? c->row_offsets[g.r] : 0;
  const int k = g.r >= 0 ? c->rows_per_proc[g.r] : 0;
  const int nnz = ptr[first + k] - ptr[first];
  c->first_row = first;
  // An empty part has last_row one below first_row, so a loop from first to last does nothing.
  c->last_row = first + k - 1;
  c->local = new_index_record(k, whole->n, nnz, static_cast<int64_t>(k) + 1, size);
  c->row_lengths = take<int32_t>(k);
  // The bound includes k, which stores the closing pointer and gives an empty part the single
  // pointer 0. In the example above, rank 1 turns {5, 6, 9} into {0, 1, 4}.
  for (int i = 0; i <= k; ++i) c->local->index1[i] = ptr[first + i] - ptr[first];
  for (int i = 0; i < k; ++i) c->row_lengths[i] = c->local->index1[i + 1] - c->local->index1[i];
  if (nnz > 0) {
    std::memcpy(c->local->index2, whole->index2 + ptr[first],
                static_cast<std::size_t>(nnz) * sizeof(int32_t));
    // The element offset is widened to size_t before it is multiplied by size, so the byte offset
    // is not computed in int.
    std::memcpy(c->local->values,
                static_cast<const unsigned char *>(whole->values) +
                    static_cast<std::size_t>(ptr[first]) * size,
                static_cast<std::size_t>(nnz) * size);
  }
  return c;
}

spdescVBR *KOV_i_create_spdescVBR(int size, VRENK_procgrid_desc_p grid,
                                  const sparse_vbr_record *whole) {
  const GridPlace g = place_in(grid);
  auto *v = take<spdescVBR>(1);
  v->block_rows_per_proc = take<int32_t>(g.P);
  v->nnzb_per_proc = take<int32_t>(g.P);
  v->nnz_per_proc = take<int32_t>(g.P);
  v->block_row_offsets = take<int32_t>(static_cast<int64_t>(g.P) + 1);
  v->row_offsets = take<int32_t>(static_cast<int64_t>(g.P) + 1);
  // Block rows are divided evenly, not rows, so processes may hold different numbers of rows when
  // block heights vary.
  split_offsets(whole->mb, g.P, v->block_row_offsets);
  const int32_t *bp = whole->bpntr, *ix = whole->indx;
  v->row_offsets[0] = 0;
  for (int q = 0; q < g.P; ++q) {
    const int b0 = v->block_row_offsets[q], b1 = v->block_row_offsets[q + 1];
    v->block_rows_per_proc[q] = b1 - b0;
    // rpntr[b1] is the row where block row b1 starts, hence the end of this process's rows.
    v->row_offsets[q + 1] = whole->rpntr[b1];
    v->nnzb_per_proc[q] = bp[b1] - bp[b0];
    // Two lookups lead to the elements: bpntr finds the first block of a block row, indx the first
    // element of that block. With bp {0, 2, 3} and ix {0, 4, 6, 9} on two processes, the ranks
    // hold 2 and 1 blocks, with 6 and 3 elements.
    v->nnz_per_proc[q] = ix[bp[b1]] - ix[bp[b0]];
  }
  // Outside the grid both bounds are 0, so everything below builds an empty part.
  const int b0 = g.r >= 0 ? v->block_row_offsets[g.r] : 0;
  const int b1 = g.r >= 0 ? v->block_row_offsets[g.r + 1] : 0;
  v->first_block_row = b0;
  v->last_block_row = b1 - 1;
  auto *l = take<sparse_vbr_record>(1);
  l->mb = b1 - b0;
  l->nb = whole->nb;
  l->nnzb = bp[b1] - bp[b0];
  l->nnz = ix[bp[b1]] - ix[bp[b0]];
  l->rpntr = copy_ints(whole->rpntr + b0, l->mb + 1);
  l->bpntr = copy_ints(bp + b0, l->mb + 1);
  // The column partition is copied whole because block column indices stay global;
  // KOV_i_gather_matrix_vbr relies on this.
  l->cpntr = copy_ints(whole->cpntr, static_cast<int64_t>(whole->nb) + 1);
  l->bindx = copy_ints(whole->bindx + bp[b0], l->nnzb);
  l->indx = copy_ints(ix + bp[b0], static_cast<int64_t>(l->nnzb) + 1);
  l->val = take_bytes(l->nnz, size);
  if (l->nnz > 0)
    std::memcpy(l->val,
                static_cast<const unsigned char *>(whole->val) +
                    static_cast<std::size_t>(ix[bp[b0]]) * size,
                static_cast<std::size_t>(l->nnz) * size);
  if (g.P > 1) {
    // The first entries are saved before the loops, whose first pass would turn them into 0 and
    // leave the rest unshifted. With one process the part starts at block row 0 and needs no
    // shift.
    const int r0 = l->rpntr[0], p0 = l->bpntr[0], i0 = l->indx[0];
    for (int i = 0; i <= l->mb; ++i) {
      l->rpntr[i] -= r0;
      l->bpntr[i] -= p0;
    }
    for (int k = 0; k <= l->nnzb; ++k) l->indx[k] -= i0;
  }
  v->local = l;
  // These are totals of the whole matrix, while the fields of the same names in local describe
  // this process's part.
  v->mb = whole->mb;
  v->nb = whole->nb;
  v->nnzb = whole->nnzb;
  return v;
}

// Checks only for a null descriptor and a storage form outside the known range; the data record
// and sizes are not examined.
int validate_sparse_array(Sparse_desc_p desc) {
  if (!desc) return KOV_ERR_ARG_NULL;
  if (desc->stype < KOV_SPARSE_COO || desc->stype > KOV_SPARSE_CSC) return KOV_ERR_SPARSE_FORMAT;
  return 0;
}

int KOV_i_free_sparse(KOV_array_t *A) {
  if (!A || !*A) return KOV_ERR_ARG_NULL;
  void *record = nullptr;
  if (KOV_i_translate_unknown_desc(*A, &record) != KOV_DESC_KIND_SPARSE) return KOV_ERR_ARG_ARRAY;
  auto *s = static_cast<Sparse_desc_p>(record);
  // The handle is withdrawn before anything is freed, so it stops leading to a record that is
  // being taken apart.
  VRENK_i_handle_forget(s);
  VRENK_delete_data_lock(s->lock);
  switch (s->stype) {
    case KOV_SPARSE_COO:
      if (auto *c = static_cast<spdescCOO *>(s->data)) {
        free_index_record(c->local);
        std::free(c->nnz_per_proc);
        std::free(c);
      }
      break;
    case KOV_SPARSE_CSR:
      if (s->data) free_csr(static_cast<spdescCSR *>(s->data));
      break;
    case KOV_SPARSE_VBR:
      if (s->data) free_vbr(static_cast<spdescVBR *>(s->data));
      break;
    // This form's data is a bare index record with no per-process tables around it.
    case KOV_SPARSE_CSC: free_index_record(static_cast<Sparse_index_t *>(s->data)); break;
  }
  // The grid pointer is read from s, so its link is dropped before the descriptor is freed.
  VRENK_i_delete_procgrid_desc(s->pg);
  std::free(s);
  *A = nullptr;
  return 0;
}

}  // extern "C"
