/* The LU's local update kernels C := C - A B on column-major double blocks
 * (A is M x K, B is K x N, C is M x N, none transposed), and the serial
 * blocked LU whose trailing update runs on them.
 *
 *   kov_dgemmx_am1_     chooser: the packed, cache-blocked driver when the
 *                       sizes, the alignment and the setup's buffer allow,
 *                       the general kernel otherwise (the setup named by
 *                       id; the tuned path hands its buffer to
 *                       kov::lu::dgemmx_am1_with directly)
 *   dgemmx_am1_24x3_    cache-blocked driver: packs NB x K blocks of A and
 *                       K x NB blocks of B into the buffer
 *   matmul_a1b1_        M x N in NB x NB tiles, A and B packed
 *   matmul_a1b2_        NB-row blocks of A packed, N < NB columns of B in place
 *   dgemmx_am1_         general sizes: thin edges by BLAS level 2, the rest
 *                       by the micro-kernels
 *   dgemm_3x3_          the same with the argument list of BLAS dgemm_ (the
 *                       edges use ALPHA and BETA, the rest subtracts A B)
 *   pp_dgemmx_am1_3x3_  micro-kernel: M, N multiples of 3, K of 3
 *   pp_dgemmx_am1_4x4_  micro-kernel: M, N multiples of 4, K even
 *
 * None of the kernels checks its arguments: the callers guarantee the
 * sizes and pass K >= 1. Every argument is passed by address except those
 * of the micro-kernels. All are internal to the library. */
#ifndef VRENK_LU_UPDATE_H
#define VRENK_LU_UPDATE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void kov_dgemmx_am1_(const int *setup_id, const int *m, const int *n, const int *k, const double *a,
                     const int *lda, const double *b, const int *ldb, double *c, const int *ldc);
void dgemmx_am1_24x3_(const int *m, const int *n, const int *k, const double *a, const int *lda,
                      const double *b, const int *ldb, double *c, const int *ldc, const int *nb,
                      double *buf);
void matmul_a1b1_(const int *m, const int *n, const int *k, const double *a, const int *lda,
                  const double *b, const int *ldb, double *c, const int *ldc, const int *nb,
                  double *buf);
void matmul_a1b2_(const int *m, const int *n, const int *k, const double *a, const int *lda,
                  const double *b, const int *ldb, double *c, const int *ldc, const int *nb,
                  double *buf);
void dgemmx_am1_(const int *m, const int *n, const int *k, const double *a, const int *lda,
                 const double *b, const int *ldb, double *c, const int *ldc);
void dgemm_3x3_(const char *transa, const char *transb, const int *m, const int *n, const int *k,
                const double *alpha, const double *a, const int *lda, const double *b,
                const int *ldb, const double *beta, double *c, const int *ldc, size_t transa_len,
                size_t transb_len);
void pp_dgemmx_am1_3x3_(int m, int n, int k, const double *a, int lda, const double *b, int ldb,
                        double *c, int ldc);
void pp_dgemmx_am1_4x4_(int m, int n, int k, const double *a, int lda, const double *b, int ldb,
                        double *c, int ldc);

/* Copies a rows x cols column-major block (leading dimension lds) to dst
 * (leading dimension ldd) through dmload_; nothing when either is below 1. */
void ram2c_d_(const int *rows, const int *cols, const double *src, const int *lds, double *dst,
              const int *ldd);
/* Block copy: n columns of m elements, element strides incs and incd,
 * column strides lds and ldd. */
void dmload_(const int *n, const int *m, const double *src, const int *incs, const int *lds,
             double *dst, const int *incd, const int *ldd);

/* The blocking factor for depth k at the external cache size the runtime
 * measured; 0 when the cache is too small for one block of 24. */
void get_skinny_mm_nb(int k, int *nb);

/* P A = L U of one local M x N matrix, the argument list of LAPACK dgetrf_. */
void vrenk_dgetrf_(const int *m, const int *n, double *a, const int *lda, int *ipiv, int *info);

#ifdef __cplusplus
}

namespace kov::lu {

/* The blocking-factor rule on a given cache size in bytes: the largest
 * multiple of 24 not above the x with 8 (x x + 2 k x) = cache, up to the
 * rounding of the single-precision steps; 0 when that is below 24 or the
 * cache size is not positive. */
int skinny_mm_nb(int k, int64_t cache_bytes);

/* The blocking factor the chooser runs the blocked driver with for these
 * operands and this packing buffer, or 0 for the general kernel. */
int blocked_update_nb(int m, int n, int k, const double *a, const double *b, const double *c,
                      const double *buf, int64_t buf_bytes, int64_t cache_bytes);

/* The chooser on a given packing buffer (64-byte aligned, bytes long;
 * null for none): the form the tuned path calls with its setup's buffer. */
void dgemmx_am1_with(double *buf, int64_t bytes, const int *m, const int *n, const int *k,
                     const double *a, const int *lda, const double *b, const int *ldb, double *c,
                     const int *ldc);

/* The tuned path's local update on a given packing buffer: the chooser
 * on the largest part of C it admits, cut so that it admits it, and the
 * general kernel on the thin rest. With K a multiple of 24, aligned A, B
 * and C and a buffer, rows 1 .. M24 (M rounded down to a multiple of 24)
 * of columns 1 .. N24 (N likewise) go to the chooser in column chunks of
 * at most M24 columns, each a multiple of 24, so every chunk starts
 * aligned and has no more columns than rows; the last N - N24 columns of
 * those rows and the last M - M24 rows of all columns go to the general
 * kernel dgemmx_am1_. Otherwise the chooser takes the whole product. */
void update_in_parts(double *buf, int64_t bytes, int m, int n, int k, const double *a, int lda,
                     const double *b, int ldb, double *c, int ldc);

/* Where the chooser finds a setup's packing buffer (64-byte aligned, its
 * size in bytes): the LU setup registry installs its lookup here. With no
 * lookup, or a setup without a buffer (null data), the chooser takes the
 * general kernel. */
using AlignBufferLookup = void (*)(int setup_id, double **data, int64_t *bytes);
void set_align_buffer_lookup(AlignBufferLookup lookup);

/* The instruction set the micro-kernels run on: chosen once from what the
 * processor offers; a test may ask for a lesser one. */
enum class KernelIsa { portable = 0, avx2 = 1, avx512 = 2 };
KernelIsa kernel_isa();
KernelIsa best_kernel_isa();
/* false (and nothing changed) when the processor lacks isa. */
bool set_kernel_isa(KernelIsa isa);

}  // namespace kov::lu
#endif

#endif /* VRENK_LU_UPDATE_H */
