// The LU's own distributed kernels as typed overloads in kov::lu, one per
// kernel over the registry's floating types: pgetrf_loop(..., double *)
// calls vrenk_pdgetrf_, pgetf2_panel(..., float *) new_psgetf2_,
// pcomma(..., std::complex<float> *) vrenk_pccomma_. The arguments are
// those of the Fortran-callable kernel, string lengths included. Internal
// to the library.
#pragma once

#include "vrenk_la_base.hpp"
#include "vrenk_lu_getrf.h"
#include "vrenk_lu_kernels.h"
#include "vrenk_lu_panel.h"
#include "vrenk_lu_trsm.h"

namespace kov::lu {

// Each expansion defines six inline wrappers for one element type: L is pasted into the kernel's
// name and T fills in the argument list, so with L = d and T = double, ptrsm_reuse calls
// vrenk_pdtrsm_ and pbtrsm_block calls vrenk_pbdtrsm_. The parameter names used in the bodies are
// spelled in the VRENK_*_ARGS macros, so a change of name or order there must be followed here.
// Neighbours such as ia and ja are both int *, and swapping them would still compile. Pointers are
// forwarded unchanged, so what a kernel writes through info, ipiv or offset reaches the caller
// directly.
#define KOV_LU_TYPED(L, N, T)                                                                      \
  inline void pgetrf_loop(VRENK_PGETRF_ARGS(T)) {                                                  \
    vrenk_p##L##getrf_(m, n, a, ia, ja, desca, ipiv, info, work);                                  \
  }                                                                                                \
  inline void pgetf2_panel(VRENK_GETF2_ARGS(T)) {                                                  \
    new_p##L##getf2_(m, n, a, ia, ja, desca, ipiv, info);                                          \
  }                                                                                                \
  inline void pcomma(VRENK_COMMA_ARGS(T)) {                                                        \
    vrenk_p##L##comma_(m, n, a, ia, ja, desca, work, ldw);                                         \
  }                                                                                                \
  inline void ptrsm_reuse(VRENK_PTRSM_ARGS(T)) {                                                   \
    vrenk_p##L##trsm_(side, uplo, transa, diag, m, n, alpha, a, ia, ja, desca, b, ib, jb, descb,   \
                      work, ldw, offset, side_len, uplo_len, transa_len, diag_len);                \
  }                                                                                                \
  inline void pbtrsm_block(VRENK_PBTRSM_ARGS(T)) {                                                 \
    vrenk_pb##L##trsm_(icontxt, matblk, side, uplo, transa, diag, m, n, nb, alpha, a, lda, b, ldb, \
                       iarow, iacol, ibpos, acomm, abwork, work, matblk_len, side_len, uplo_len,   \
                       transa_len, diag_len, acomm_len, abwork_len);                               \
  }                                                                                                \
  inline void pgemm_reuse(VRENK_PGEMM_ARGS(T)) {                                                   \
    vrenk_p##L##gemm_(transa, transb, m, n, k, alpha, a, ia, ja, desca, b, ib, jb, descb, beta, c, \
                      ic, jc, descc, work, ldw, woff, transa_len, transb_len);                     \
  }
// The wrappers are ordinary functions, not templates, so a type added to this list compiles only
// if all six kernels are declared under its letter. The expansion has to come before the
// KOV_LA_MATH lines, which name the overloads it defines, and a new wrapper in the macro follows
// the same pattern with a line of its own there.
KOV_FLOATING_TYPES(KOV_LU_TYPED)
#undef KOV_LU_TYPED
KOV_LA_MATH(pgetrf_loop)
KOV_LA_MATH(pgetf2_panel)
KOV_LA_MATH(pcomma)
KOV_LA_MATH(ptrsm_reuse)
KOV_LA_MATH(pbtrsm_block)
KOV_LA_MATH(pgemm_reuse)

}  // namespace kov::lu
