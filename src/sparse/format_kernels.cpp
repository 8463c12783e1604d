// The named members of the typed storage-form kernels, one per floating
// element type, and the type-free partition search and sortedness test.
#include "format_kernels.hpp"

#include <algorithm>
#include <vector>

#include <kov/kov-c.h>

#include "vrenk_errors.h"

namespace kov::sparse {

// Internal-warning site of the row sort's full range stack.
constexpr int kSortStackSite = 61;

void warn_sort_stack_full() { KOV_i_warning_internal("quicksort_csr", kSortStackSite); }

bool vbr_blocks(int mode, int m, const int32_t *row_ptr, const int32_t *cols, int *mb, int *nb,
                int *nnz, int32_t *rpntr, int32_t *cpntr, int32_t *bpntr, int32_t *bindx,
                int32_t *indx, int32_t *work) {
  int maxcol = -1;
  for (int i = 0; i < m; ++i)
    if (row_ptr[i + 1] > row_ptr[i] && cols[row_ptr[i + 1] - 1] > maxcol)
      maxcol = cols[row_ptr[i + 1] - 1];
  for (int c = 0; c <= maxcol + 1; ++c) work[c] = 0;
  if (mode == 1) block_partition_csr(m, row_ptr, cols, mb, nb, rpntr, cpntr, work);
  const int nblock = *nb;
  const int ncols = cpntr[nblock] > maxcol + 1 ? cpntr[nblock] : maxcol + 1;
  int32_t *map = work, *flag = work + ncols;
  for (int J = 0; J < nblock; ++J)
    for (int c = cpntr[J]; c < cpntr[J + 1]; ++c) map[c] = J;
  for (int J = 0; J < nblock; ++J) flag[J] = 0;

  // The areas add up in 64 bits, so that a structure too large for the
  // record's int offsets is told rather than wrapped.
  int64_t at = 0;
  bool fits = true;
  indx[0] = 0;
  int count = 0;
  // The block columns a block row touches are listed as they are first
  // flagged and then sorted, so that the work follows the entries rather
  // than block rows times block columns.
  std::vector<int32_t> touched;
  for (int I = 0; I < *mb; ++I) {
    bpntr[I] = count;
    const int64_t h = rpntr[I + 1] - rpntr[I];
    touched.clear();
    for (int k = row_ptr[rpntr[I]]; k < row_ptr[rpntr[I + 1]]; ++k) {
      const int J = map[cols[k]];
      if (!flag[J]) touched.push_back(J);
      flag[J] = 1;
    }
    std::sort(touched.begin(), touched.end());
    for (const int J : touched) {
      flag[J] = 0;
      bindx[count] = J;
      at += h * (cpntr[J + 1] - cpntr[J]);
      fits &= at <= INT32_MAX;
      indx[count + 1] = static_cast<int32_t>(at);
      ++count;
    }
  }
  bpntr[*mb] = count;
  *nnz = static_cast<int>(at);
  return fits;
}

}  // namespace kov::sparse

extern "C" {

#define VRENK_SPARSE_KERNELS(suffix, T)                                                       \
  void coo_to_csr_##suffix(int m, int nnz, const int32_t *rows, const int32_t *cols,         \
                           const T *values, int32_t *row_ptr, int32_t *out_cols,              \
                           T *out_values) {                                                   \
    kov::sparse::coo_to_csr(m, nnz, rows, cols, values, row_ptr, out_cols, out_values);       \
  }                                                                                           \
  void quicksort_csr_##suffix(int n, int32_t *keys, T *values) {                              \
    kov::sparse::quicksort_row(n, keys, values);                                              \
  }                                                                                           \
  void csr_to_vbr_##suffix(int mode, int m, const int32_t *row_ptr, const int32_t *cols,      \
                           const T *values, int *mb, int *nb, int *nnz, int32_t *rpntr,       \
                           int32_t *cpntr, int32_t *bpntr, int32_t *bindx, int32_t *indx,     \
                           T *val, T *work) {                                                 \
    kov::sparse::csr_to_vbr(mode, m, row_ptr, cols, values, mb, nb, nnz, rpntr, cpntr, bpntr, \
                            bindx, indx, val, work);                                          \
  }                                                                                           \
  void vbr_to_csr_##suffix(int mb, const int32_t *rpntr, const int32_t *cpntr,                \
                           const int32_t *bpntr, const int32_t *bindx, const int32_t *indx,   \
                           const T *val, int32_t *row_ptr, int32_t *cols, T *values) {        \
    kov::sparse::vbr_to_csr(mb, rpntr, cpntr, bpntr, bindx, indx, val, row_ptr, cols, values); \
  }
VRENK_SPARSE_KERNELS(r4, float)
VRENK_SPARSE_KERNELS(r8, double)
VRENK_SPARSE_KERNELS(c8, KOV_cmpx8)
VRENK_SPARSE_KERNELS(c16, KOV_cmpx16)
#undef VRENK_SPARSE_KERNELS

// Rows: a new block row wherever a row differs in pattern from the one
// before (two empty rows stay together). Columns: a boundary at each
// row's first column, at both sides of every break in a run of
// consecutive columns, and just past each row's last column; the
// partition runs from column 0 to the largest used column + 1.
void block_partition_csr(int m, const int32_t *row_ptr, const int32_t *cols, int *mb, int *nb,
                         int32_t *rpntr, int32_t *cpntr, int32_t *flags) {
  int nrow = 0;
  rpntr[0] = 0;
  for (int i = 1; i < m; ++i) {
    const int len = row_ptr[i + 1] - row_ptr[i];
    bool same = len == row_ptr[i] - row_ptr[i - 1];
    for (int k = 0; same && k < len; ++k) same = cols[row_ptr[i] + k] == cols[row_ptr[i - 1] + k];
    if (!same) rpntr[++nrow] = i;
  }
  if (m > 0) rpntr[++nrow] = m;
  *mb = nrow;

  int maxcol = -1;
  for (int i = 0; i < m; ++i) {
    const int first = row_ptr[i], end = row_ptr[i + 1];
    if (first == end) continue;
    flags[cols[first]] = 1;
    for (int k = first + 1; k < end; ++k) {
      if (cols[k] != cols[k - 1] + 1) {
        flags[cols[k]] = 1;
        flags[cols[k - 1] + 1] = 1;
      }
    }
    flags[cols[end - 1] + 1] = 1;
    if (cols[end - 1] > maxcol) maxcol = cols[end - 1];
  }
  int ncol = 0;
  cpntr[0] = 0;
  flags[0] = 0;
  for (int c = 1; c <= maxcol + 1; ++c) {
    if (!flags[c]) continue;
    cpntr[++ncol] = c;
    flags[c] = 0;
  }
  *nb = ncol;
}

int check_sorted_csr(int start, int end, const int32_t *keys) {
  for (int k = start + 1; k < end; ++k)
    if (keys[k] <= keys[k - 1]) return 0;
  return 1;
}

}  // extern "C"
