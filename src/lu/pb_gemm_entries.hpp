// The Fortran-callable entry points of the block multiplies, one per
// element type, from one list: each forwards to block_multiply with the
// library's complex records read as std::complex.
#pragma once

#include "pb_gemm_impl.hpp"

#define KOV_PB_ENTRY(NAME, CT, T, REUSE)                                                        \
  extern "C" void NAME(VRENK_PBGEMM_ARGS(CT)) {                                                \
    kov::lu::block_multiply<T, REUSE>(                                                         \
        ictxt, form, transa, transb, m, n, k, mb, nb, kb, reinterpret_cast<T *>(alpha),        \
        reinterpret_cast<T *>(a), lda, reinterpret_cast<T *>(b), ldb,                          \
        reinterpret_cast<T *>(beta), reinterpret_cast<T *>(c), ldc, iarow, iacol, ibrow,       \
        ibcol, icrow, iccol, first, rbtop, ainplace, cbtop, binplace, cinplace,                \
        reinterpret_cast<T *>(work));                                                          \
  }
