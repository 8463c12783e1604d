// The typed storage-form kernels, one template each over the element type
// T (float, double, KOV_cmpx8, KOV_cmpx16); values are only moved, never
// computed with, so every value keeps its bits. The named members are
// instantiated in format_kernels.cpp; the dispatchers call the templates.
#pragma once

#include <cstdint>
#include <utility>

#include "vrenk_sparse_kernels.h"

namespace kov::sparse {

// Counts per row, their prefix sums as row pointers, then each entry at the
// next free place of its row: entries keep their input order in a row.
template <class T>
void coo_to_csr(int m, int nnz, const int32_t *rows, const int32_t *cols, const T *values,
                int32_t *row_ptr, int32_t *out_cols, T *out_values) {
  for (int i = 0; i <= m; ++i) row_ptr[i] = 0;
  for (int k = 0; k < nnz; ++k) ++row_ptr[rows[k] + 1];
  for (int i = 0; i < m; ++i) row_ptr[i + 1] += row_ptr[i];
  // row_ptr[i] serves as row i's cursor and ends as row i + 1's start;
  // shifting back restores the pointers.
  for (int k = 0; k < nnz; ++k) {
    const int at = row_ptr[rows[k]]++;
    out_cols[at] = cols[k];
    out_values[at] = values[k];
  }
  for (int i = m; i > 0; --i) row_ptr[i] = row_ptr[i - 1];
  row_ptr[0] = 0;
}

// Reports a full range stack of the row sort (an internal warning).
void warn_sort_stack_full();

// In-place quicksort of one row's keys with their values, over positions
// 1 .. n (position i is keys[i - 1]). Ranges of at most 7 keys are sorted
// by straight insertion; a larger range is partitioned by moving a hole
// around a key chosen by a small congruential sequence (which starts
// afresh in every call, so a row always sorts the same way), and the
// smaller part is done first, so that the 25 pending ranges the stack
// holds suffice for 2^25 keys.
template <class T>
void quicksort_row(int n, int32_t *keys, T *values) {
  constexpr int kStack = 50, kShortRow = 16;
  auto key = [&](int i) -> int32_t & { return keys[i - 1]; };
  auto val = [&](int i) -> T & { return values[i - 1]; };
  auto insertion = [&](int l, int ir) {
    for (int j = l + 1; j <= ir; ++j) {
      const int32_t k = key(j);
      const T v = val(j);
      int i = j - 1;
      for (; i >= l && key(i) > k; --i) {
        key(i + 1) = key(i);
        val(i + 1) = val(i);
      }
      key(i + 1) = k;
      val(i + 1) = v;
    }
  };
  // A short row is one straight insertion, as a range of it would be in
  // the end; equal keys may then end in another order, which is left open.
  if (n <= kShortRow) {
    insertion(1, n);
    return;
  }
  int stack[kStack];
  int top = 0, l = 1, ir = n;
  long f = 0;
  for (;;) {
    if (ir - l < 7) {
      insertion(l, ir);
      if (top == 0) return;
      ir = stack[--top];
      l = stack[--top];
      continue;
    }
    f = (211 * f + 1663) % 7875;
    const int p = l + static_cast<int>((static_cast<long>(ir - l + 1) * f) / 7875);
    const int32_t k = key(p);
    const T v = val(p);
    key(p) = key(l);
    val(p) = val(l);
    int i = l, j = ir;  // the hole is at i
    while (i < j) {
      while (i < j && k < key(j)) --j;
      if (i < j) {
        key(i) = key(j);
        val(i) = val(j);
        ++i;  // the hole moves to j
      }
      while (i < j && key(i) < k) ++i;
      if (i < j) {
        key(j) = key(i);
        val(j) = val(i);
        --j;  // the hole moves back to i
      }
    }
    key(i) = k;
    val(i) = v;
    // The larger part waits on the stack, the smaller is next.
    int lo1 = l, hi1 = i - 1, lo2 = i + 1, hi2 = ir;
    if (hi1 - lo1 > hi2 - lo2) {
      std::swap(lo1, lo2);
      std::swap(hi1, hi2);
    }
    if (top + 2 > kStack) {
      // Only beyond 2^25 keys; the larger part is then finished by
      // insertion, slowly but correctly.
      warn_sort_stack_full();
      insertion(lo2, hi2);
    } else {
      stack[top++] = lo2;
      stack[top++] = hi2;
    }
    l = lo1;
    ir = hi1;
  }
}

// The block structure of a CSR matrix with sorted, distinct columns:
// the partition (found in mode 1, the caller's in mode 2), bpntr, bindx
// and indx, and *nnz, the sum of the block areas, which sizes val. work
// holds at least 2 max(m, n) + 2 ints: the column flags of the partition
// search, then the map from column to block column followed by one flag
// per block column. False when the block areas add up past an int.
bool vbr_blocks(int mode, int m, const int32_t *row_ptr, const int32_t *cols, int *mb, int *nb,
                int *nnz, int32_t *rpntr, int32_t *cpntr, int32_t *bpntr, int32_t *bindx,
                int32_t *indx, int32_t *work);

// The values of the blocks vbr_blocks laid out: each block column by
// column, the blocks of a block row one after another; row l of the block
// row, at passed columns of it so far, sits at indx[bpntr[I]] + l + passed
// h. A position without an entry holds the zero of T.
template <class T>
void vbr_values(int mb, const int32_t *row_ptr, const int32_t *cols, const T *values,
                const int32_t *rpntr, const int32_t *cpntr, const int32_t *bpntr,
                const int32_t *bindx, const int32_t *indx, T *val) {
  for (int I = 0; I < mb; ++I) {
    const int h = rpntr[I + 1] - rpntr[I];
    const int base = indx[bpntr[I]];
    for (int l = 0; l < h; ++l) {
      int cursor = row_ptr[rpntr[I] + l];
      const int end = row_ptr[rpntr[I] + l + 1];
      int passed = 0;
      for (int k = bpntr[I]; k < bpntr[I + 1]; ++k) {
        for (int c = cpntr[bindx[k]]; c < cpntr[bindx[k] + 1]; ++c, ++passed) {
          T &slot = val[base + l + passed * h];
          if (cursor < end && cols[cursor] == c)
            slot = values[cursor++];
          else
            slot = T{};
        }
      }
    }
  }
}

// Builds the block arrays of a CSR matrix with sorted, distinct columns:
// the structure, then the values (work is read as ints).
template <class T>
void csr_to_vbr(int mode, int m, const int32_t *row_ptr, const int32_t *cols, const T *values,
                int *mb, int *nb, int *nnz, int32_t *rpntr, int32_t *cpntr, int32_t *bpntr,
                int32_t *bindx, int32_t *indx, T *val, T *work) {
  vbr_blocks(mode, m, row_ptr, cols, mb, nb, nnz, rpntr, cpntr, bpntr, bindx, indx,
             reinterpret_cast<int32_t *>(work));
  vbr_values(*mb, row_ptr, cols, values, rpntr, cpntr, bpntr, bindx, indx, val);
}

// Every position of every stored block as an entry: block row I of h rows
// and w columns across its blocks gives each of its rows the same w
// columns; row l's values are val[q + l + j h], q the block row's first
// value.
template <class T>
void vbr_to_csr(int mb, const int32_t *rpntr, const int32_t *cpntr, const int32_t *bpntr,
                const int32_t *bindx, const int32_t *indx, const T *val, int32_t *row_ptr,
                int32_t *cols, T *values) {
  for (int I = 0; I < mb; ++I) {
    const int h = rpntr[I + 1] - rpntr[I];
    const int q = indx[bpntr[I]] - indx[0];
    const int w = h ? (indx[bpntr[I + 1]] - indx[bpntr[I]]) / h : 0;
    for (int l = 0; l < h; ++l) {
      const int start = q + l * w;
      row_ptr[rpntr[I] + l] = start;
      int j = 0;
      for (int k = bpntr[I]; k < bpntr[I + 1]; ++k)
        for (int c = cpntr[bindx[k]]; c < cpntr[bindx[k] + 1]; ++c, ++j) {
          cols[start + j] = c;
          values[start + j] = val[q + l + j * h];
        }
    }
  }
  row_ptr[rpntr[mb]] = indx[bpntr[mb]] - indx[0];
}

}  // namespace kov::sparse
