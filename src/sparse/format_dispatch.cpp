// The dispatchers of the storage-form kernels: each picks the kernel
// template of the record's element type and answers 12 for a type that has
// none (the integer types), leaving its outputs unwritten.
#include <algorithm>
#include <cstring>

#include "format_kernels.hpp"
#include "sparse_memory.h"
#include "vrenk_elem_types.hpp"

namespace {

using kov::sparse::scratch;

// Calls f with a typed null pointer of the floating type of dtype.
template <class F>
int floating(int dtype, F &&f) {
  return kov::dispatch_type<kov::FloatingTypes>(dtype, [&](auto e) {
    using T = typename decltype(e)::type;
    // The pointer carries only its type and is never read through: callers recover T with
    // remove_pointer_t or take sizeof(*t), which does not evaluate its operand.
    f(static_cast<T *>(nullptr));
  });
}

// Sorts each row in place by column, moving the values along with the indices. Rows of fewer than
// two entries and rows already strictly increasing are skipped; a row that repeats a column fails
// that test and is sorted.
template <class T>
void sort_rows(const sparse_index_record *csr) {
  auto *values = static_cast<T *>(csr->values);
  for (int i = 0; i < csr->m; ++i) {
    const int start = csr->index1[i], end = csr->index1[i + 1];
    if (end - start >= 2 && !check_sorted_csr(start, end, csr->index2))
      kov::sparse::quicksort_row(end - start, csr->index2 + start, values + start);
  }
}

// One index per entry from m + 1 pointers.
void expand_pointers(int m, const int32_t *ptr, int32_t *index) {
  for (int i = 0; i < m; ++i)
    for (int k = ptr[i]; k < ptr[i + 1]; ++k) index[k] = i;
}

void copy_entries(int nnz, int size, const int32_t *from, int32_t *to, const void *vfrom,
                  void *vto) {
  if (nnz <= 0) return;
  std::memcpy(to, from, sizeof(int32_t) * static_cast<std::size_t>(nnz));
  // Both factors are widened first, since 16 bytes times 200 million entries would overflow an
  // int.
  std::memcpy(vto, vfrom, static_cast<std::size_t>(size) * static_cast<std::size_t>(nnz));
}

}  // namespace

extern "C" {

// The row and entry counts are read from csr, so the caller sets them beforehand; those of coo are
// not consulted.
int coo_to_csr(int dtype, sparse_index_record *coo, sparse_index_record *csr) {
  return floating(dtype, [&](auto *t) {
    using T = std::remove_pointer_t<decltype(t)>;
    kov::sparse::coo_to_csr(csr->m, csr->nnz, coo->index1, coo->index2,
                            static_cast<const T *>(coo->values), csr->index1, csr->index2,
                            static_cast<T *>(csr->values));
  });
}

int quicksort_csr(int dtype, sparse_index_record *csr) {
  return floating(dtype, [&](auto *t) { sort_rows<std::remove_pointer_t<decltype(t)>>(csr); });
}

int KOV_i_coo_to_csr(int dtype, sparse_index_record *coo, sparse_index_record *csr) {
  // The sort walks the row pointers built here, so a refused type must return before it.
  if (int rc = coo_to_csr(dtype, coo, csr)) return rc;
  return quicksort_csr(dtype, csr);
}

// The compressed columns are the compressed rows of the transpose: the
// triples with rows and columns exchanged, counted by column.
int KOV_i_coo_to_csc(int dtype, sparse_index_record *coo, sparse_index_record *csc) {
  return floating(dtype, [&](auto *t) {
    using T = std::remove_pointer_t<decltype(t)>;
    // An entry at row 2, column 5 is counted under pointer 5 and stored with index 2.
    kov::sparse::coo_to_csr(csc->n, csc->nnz, coo->index2, coo->index1,
                            static_cast<const T *>(coo->values), csc->index1, csc->index2,
                            static_cast<T *>(csc->values));
    // This record borrows the arrays of csc, so sorting its rows orders the row indices within
    // each column of csc itself. Its m has to be the column count, because sort_rows loops over m.
    sparse_index_record transposed{csc->n, csc->m, csc->nnz, csc->index1, csc->index2,
                                   csc->values};
    sort_rows<T>(&transposed);
  });
}

// The coordinates of a compressed record: its pointers (over `lines`
// lines) expanded into `expanded`, its other indices copied into `copied`,
// its values copied; coo takes its counts.
static int to_coordinates(int dtype, sparse_index_record *from, int lines, int32_t *expanded,
                          int32_t *copied, sparse_index_record *coo) {
  return floating(dtype, [&](auto *t) {
    expand_pointers(lines, from->index1, expanded);
    copy_entries(from->nnz, sizeof(*t), from->index2, copied, from->values, coo->values);
    coo->m = from->m;
    coo->n = from->n;
    coo->nnz = from->nnz;
  });
}

int KOV_i_csr_to_coo(int dtype, sparse_index_record *csr, sparse_index_record *coo) {
  return to_coordinates(dtype, csr, csr->m, coo->index1, coo->index2, coo);
}

int KOV_i_csc_to_coo(int dtype, sparse_index_record *csc, sparse_index_record *coo) {
  // Here the pointers run over columns, so the expanded indices land in index2 and the copied row
  // indices in index1. The entries stay in column order.
  return to_coordinates(dtype, csc, csc->n, coo->index2, coo->index1, coo);
}

int KOV_i_csc_to_csr(int dtype, sparse_index_record *csc, sparse_index_record *csr) {
  return floating(dtype, [&](auto *t) {
    using T = std::remove_pointer_t<decltype(t)>;
    auto cols = scratch<int32_t>(csc->nnz);
    expand_pointers(csc->n, csc->index1, cols.get());
    kov::sparse::coo_to_csr(csc->m, csc->nnz, csc->index2, cols.get(),
                            static_cast<const T *>(csc->values), csr->index1, csr->index2,
                            static_cast<T *>(csr->values));
    // Unlike coo_to_csr, the counts come from the source record. They must be stored before
    // sort_rows, which reads csr->m.
    csr->m = csc->m;
    csr->n = csc->n;
    csr->nnz = csc->nnz;
    sort_rows<T>(csr);
  });
}

int KOV_i_csr_to_vbr(int mode, int dtype, sparse_index_record *csr, sparse_vbr_record *vbr) {
  return floating(dtype, [&](auto *t) {
    using T = std::remove_pointer_t<decltype(t)>;
    // Computed in 64 bits so that doubling a large dimension cannot overflow; a 3 by 5 matrix gets
    // 12 elements.
    const int64_t words = 2 * static_cast<int64_t>(std::max(csr->m, csr->n)) + 2;
    auto work = scratch<T>(words);
    std::memset(static_cast<void *>(work.get()), 0, static_cast<std::size_t>(words) * sizeof(T));
    // The block counts go in as well as out: vbr_blocks computes a partition only for mode 1 and
    // otherwise uses the given counts with the boundaries in rpntr and cpntr.
    int mb = vbr->mb, nb = vbr->nb, nnz = 0;
    kov::sparse::csr_to_vbr(mode, csr->m, csr->index1, csr->index2,
                            static_cast<const T *>(csr->values), &mb, &nb, &nnz, vbr->rpntr,
                            vbr->cpntr, vbr->bpntr, vbr->bindx, vbr->indx,
                            static_cast<T *>(vbr->val), work.get());
    vbr->mb = mb;
    vbr->nb = nb;
    // This is the total area of the stored blocks, not the count of csr entries: a 2 by 3 block
    // adds 6 however few entries it holds.
    vbr->nnz = nnz;
    vbr->nnzb = vbr->bpntr[mb];
  });
}

int KOV_i_vbr_to_csr(int dtype, sparse_vbr_record *vbr, sparse_index_record *csr) {
  return floating(dtype, [&](auto *t) {
    using T = std::remove_pointer_t<decltype(t)>;
    kov::sparse::vbr_to_csr(vbr->mb, vbr->rpntr, vbr->cpntr, vbr->bpntr, vbr->bindx, vbr->indx,
                            static_cast<const T *>(vbr->val), csr->index1, csr->index2,
                            static_cast<T *>(csr->values));
    // The dimensions are the last partition boundaries, so rpntr {0, 2, 5} with two block rows
    // means 5 rows. A column partition made by block_partition_csr ends just past the largest used
    // column, so empty columns after it are not counted in n.
    csr->m = vbr->rpntr[vbr->mb];
    csr->n = vbr->cpntr[vbr->nb];
    csr->nnz = vbr->nnz;
  });
}

int KOV_i_vbr_to_coo(int dtype, sparse_vbr_record *vbr, sparse_index_record *coo) {
  const int m = vbr->rpntr[vbr->mb];
  auto row_ptr = scratch<int32_t>(static_cast<int64_t>(m) + 1);
  // Columns and values are written straight into the arrays of coo, and only the row pointers need
  // scratch. The zero counts are filled in by KOV_i_vbr_to_csr.
  sparse_index_record csr{0, 0, 0, row_ptr.get(), coo->index2, coo->values};
  // On a refused type the row pointers are unwritten, so they must not be expanded.
  if (int rc = KOV_i_vbr_to_csr(dtype, vbr, &csr)) return rc;
  expand_pointers(m, row_ptr.get(), coo->index1);
  coo->m = csr.m;
  coo->n = csr.n;
  coo->nnz = csr.nnz;
  return 0;
}

}  // extern "C"
