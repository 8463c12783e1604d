// The Fortran-callable entry points of the block multiplies, one per
// element type, from one list: each forwards to block_multiply with the
// library's complex records read as std::complex.
#pragma once

#include "pb_gemm_impl.hpp"

#define KOV_PB_ENTRY(NAME, CT, T, REUSE)                                                        \
  extern "C" void NAME(VRENK_PBGEMM_ARGS(CT)) {                                                \
    kov::lu::block_multiply<T, REUSE>(                                                         \
        ictxt, form, transa, transb, m, n, k, mb, nb, kb, kov::as_math(alpha),        \
        kov::as_math(a), lda, kov::as_math(b), ldb,                          \
        kov::as_math(beta), kov::as_math(c), ldc, iarow, iacol, ibrow,       \
        ibcol, icrow, iccol, first, rbtop, ainplace, cbtop, binplace, cinplace,                \
        kov::as_math(work));                                                          \
  }
