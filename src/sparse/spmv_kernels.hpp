// The local kernels of the sparse matrix-vector product, one template per
// kernel over the element registry's floating types. Arithmetic is written
// in the registry's math type (std::complex for the complex members); op
// arrives folded to upper case ('N', 'T' or 'C').
//
// The row kernel runs each row with one accumulator in storage order, so
// that a row's sum does not depend on how the rows are split over the
// processes; the loop is unrolled by four and prefetches the value and
// index streams ahead of use. The block kernels hand each stored block to
// the BLAS as one column-major matrix-vector product.
#pragma once

#include <cstdint>

#include "vrenk_elem_types.hpp"
#include "vrenk_la.hpp"

namespace kov::sparse::spmv {

template <class T>
using M = math_t<T>;

// op(v) for a stored value: conjugated for 'C' on the complex types.
template <class T>
M<T> apply(char op, const M<T> &v) {
  if constexpr (is_complex_v<T>)
    return op == 'C' ? std::conj(v) : v;
  else
    return (void)op, v;
}

template <class T>
void coo(char op, int nnz, const int32_t *rows, const int32_t *cols, const T *values,
         const T *x, T *y) {
  const M<T> *v = as_math(values), *xv = as_math(x);
  M<T> *yv = as_math(y);
  if (op == 'N') {
    for (int k = 0; k < nnz; ++k) yv[rows[k]] += v[k] * xv[cols[k]];
    return;
  }
  for (int k = 0; k < nnz; ++k) yv[cols[k]] += apply<T>(op, v[k]) * xv[rows[k]];
}

// How far ahead of use the row kernel prefetches, in entries.
constexpr int kAhead = 64;

template <class T>
void csr(int m, const int32_t *ptr, const int32_t *idx, const T *values, const T *x, T *y) {
  const M<T> *v = as_math(values), *xv = as_math(x);
  M<T> *yv = as_math(y);
  for (int i = 0; i < m; ++i) {
    M<T> s = M<T>(0);
    int j = ptr[i];
    const int end = ptr[i + 1];
    for (; j + 4 <= end; j += 4) {
      __builtin_prefetch(v + j + kAhead);
      __builtin_prefetch(idx + j + kAhead);
      s += v[j] * xv[idx[j]];
      s += v[j + 1] * xv[idx[j + 1]];
      s += v[j + 2] * xv[idx[j + 2]];
      s += v[j + 3] * xv[idx[j + 3]];
    }
    for (; j < end; ++j) s += v[j] * xv[idx[j]];
    yv[i] = s;
  }
}

template <class T>
void csr_tran(char op, int m, const int32_t *ptr, const int32_t *idx, const T *values,
              const T *x, T *y) {
  const M<T> *v = as_math(values), *xv = as_math(x);
  M<T> *yv = as_math(y);
  for (int i = 0; i < m; ++i) {
    const M<T> xi = xv[i];
    for (int j = ptr[i]; j < ptr[i + 1]; ++j) yv[idx[j]] += apply<T>(op, v[j]) * xi;
  }
}

// The blocks of the local block rows in storage order: f(block, rows, first
// row, columns, first column), the block column-major with leading
// dimension its row count.
template <class T, class F>
void each_block(int mb, const int32_t *bpntr, const int32_t *bindx, const T *val,
                const int32_t *rpntr, const int32_t *cpntr, F &&f) {
  int64_t at = 0;
  for (int i = 0; i < mb; ++i) {
    const int r = rpntr[i + 1] - rpntr[i];
    for (int k = bpntr[i]; k < bpntr[i + 1]; ++k) {
      const int c = bindx[k];
      const int w = cpntr[c + 1] - cpntr[c];
      if (r > 0 && w > 0) f(val + at, r, rpntr[i], w, cpntr[c]);
      at += int64_t{r} * w;
    }
  }
}

template <class T>
void vbr(int mb, const int32_t *bpntr, const int32_t *bindx, const T *val, const int32_t *rpntr,
         const int32_t *cpntr, const T *x, T *y) {
  const T one = unit<T>();
  const int inc = 1;
  each_block(mb, bpntr, bindx, val, rpntr, cpntr, [&](const T *b, int r, int row, int w, int col) {
    la::gemv("N", &r, &w, &one, b, &r, x + col, &inc, &one, y + row, &inc);
  });
}

template <class T>
void vbr_tran(char op, int mb, const int32_t *bpntr, const int32_t *bindx, const T *val,
              const int32_t *rpntr, const int32_t *cpntr, const T *x, T *y, int row0) {
  const T one = unit<T>();
  const int inc = 1;
  const char trans[2] = {is_complex_v<T> && op == 'C' ? 'C' : 'T', 0};
  each_block(mb, bpntr, bindx, val, rpntr, cpntr, [&](const T *b, int r, int row, int w, int col) {
    la::gemv(trans, &r, &w, &one, b, &r, x + row0 + row, &inc, &one, y + col, &inc);
  });
}

}  // namespace kov::sparse::spmv

