// The named members of the product's local kernels (r4, r8, c8, c16),
// made from one list, and the dispatchers by element type code.
#include "spmv_kernels.hpp"

#include "vrenk_spmv.h"

namespace sk = kov::sparse::spmv;

extern "C" {

// These entry points take every argument by pointer, so each body only dereferences the scalars
// and forwards. op goes through as given: the kernels compare it with upper-case 'N' and 'C', so
// the caller has to fold it first. Except for the plain row kernel, which assigns y, they all add
// into y, and the caller clears it beforehand.
#define VRENK_SPMV_KERNELS(t, T)                                                                \
  void spmv_coo_##t##_(const char *op, const int *, const int *, const int *nnz,                \
                       const int32_t *rows, const int32_t *cols, const T *values, const T *x,   \
                       T *y) {                                                                  \
    sk::coo(*op, *nnz, rows, cols, values, x, y);                                               \
  }                                                                                             \
  void spmv_csr_##t##_(const int *m, const int32_t *index1, const int32_t *index2,              \
                       const T *values, const T *x, T *y) {                                     \
    sk::csr(*m, index1, index2, values, x, y);                                                  \
  }                                                                                             \
  void spmv_csr_tran_##t##_(const char *op, const int *m, const int *, const int32_t *index1,   \
                            const int32_t *index2, const T *values, const T *x, T *y) {         \
    sk::csr_tran(*op, *m, index1, index2, values, x, y);                                        \
  }                                                                                             \
  void spmv_vbr_##t##_(const int *mb, const int *, const int32_t *bpntr, const int32_t *bindx,  \
                       const int32_t *, const T *val, const int32_t *rpntr,                     \
                       const int32_t *cpntr, const T *x, T *y) {                                \
    sk::vbr(*mb, bpntr, bindx, val, rpntr, cpntr, x, y);                                        \
  }                                                                                             \
  void spmv_vbr_tran_##t##_(const char *op, const int *mb, const int *, const int32_t *bpntr,   \
                            const int32_t *bindx, const int32_t *, const T *val,                \
                            const int32_t *rpntr, const int32_t *cpntr, const T *x, T *y,       \
                            const int *row0) {                                                  \
    sk::vbr_tran(*op, *mb, bpntr, bindx, val, rpntr, cpntr, x, y, *row0);                       \
  }
VRENK_SPMV_KERNELS(r4, float)
VRENK_SPMV_KERNELS(r8, double)
VRENK_SPMV_KERNELS(c8, KOV_cmpx8)
VRENK_SPMV_KERNELS(c16, KOV_cmpx16)
#undef VRENK_SPMV_KERNELS

void spmv_csr_local(int type, int m, const int32_t *index1, const int32_t *index2,
                    const void *values, const void *x, void *y) {
  // A type code outside the floating types runs no kernel and leaves y as it was; the dispatcher's
  // result is dropped here, so the type has to be checked earlier, as KOV_i_matvec_sparse does.
  kov::dispatch_type<kov::FloatingTypes>(type, [&](auto e) {
    using T = typename decltype(e)::type;
    // Each y[i] is assigned, so an empty row gives 0 and y needs no clearing. With index1 = {0, 5,
    // 5}, row 0 takes entries 0 to 3 in the unrolled loop and entry 4 in the tail, and row 1
    // becomes 0.
    sk::csr(m, index1, index2, static_cast<const T *>(values),
                     static_cast<const T *>(x), static_cast<T *>(y));
  });
}

// The two unnamed parameters receive nb and indx from the callers; neither is needed, because a
// block's place in val follows from the sizes of the blocks before it.
void spmv_vbr_local(int type, int mb, int, const int32_t *bpntr, const int32_t *bindx,
                    const int32_t *, const void *val, const int32_t *rpntr,
                    const int32_t *cpntr, const void *x, void *y) {
  kov::dispatch_type<kov::FloatingTypes>(type, [&](auto e) {
    using T = typename decltype(e)::type;
    // Blocks add into y, so the callers zero its rpntr[mb] elements first. With rpntr = {0, 2, 3},
    // cpntr = {0, 2, 5}, bpntr = {0, 2, 3} and bindx = {0, 1, 1}, the blocks start at val + 0, + 4
    // and + 10; the last multiplies x[2..4] into y[2].
    sk::vbr(mb, bpntr, bindx, static_cast<const T *>(val), rpntr, cpntr,
                     static_cast<const T *>(x), static_cast<T *>(y));
  });
}

}  // extern "C"
