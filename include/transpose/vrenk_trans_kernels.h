/* Blocked transposes of column-major matrices through memory that a group
 * of processes shares, and the pieces of the all-to-all two-axis
 * transpose. Every routine takes its arguments by address, as Fortran
 * callers pass them. None is exported from the library. */
#ifndef VRENK_TRANS_KERNELS_H
#define VRENK_TRANS_KERNELS_H

#include <stdint.h>

#include "vrenk_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The block kernels, X(letter, element bytes, block edge): the source is
 * an n1 x n2 column-major matrix, the destination its n2 x n1 transpose;
 * process `rank` of `np` writes its own share of the destination. The
 * wrapper (b) chooses the aligned kernel (v1, extents multiples of
 * block x np) or the general one (v2, any extents). */
#define VRENK_TRANS_BLOCK_KERNELS(X) \
  X(s, 4, 8)                         \
  X(s, 4, 16)                        \
  X(s, 4, 32)                        \
  X(s, 4, 64)                        \
  X(s, 4, 128)                       \
  X(s, 4, 256)                       \
  X(d, 8, 8)                         \
  X(d, 8, 16)                        \
  X(d, 8, 32)                        \
  X(d, 8, 64)                        \
  X(d, 8, 128)                       \
  X(d, 8, 256)                       \
  X(z, 16, 8)                        \
  X(z, 16, 16)                       \
  X(z, 16, 32)                       \
  X(z, 16, 64)                       \
  X(z, 16, 128)                      \
  X(z, 16, 256)

#define VRENK_TRANS_KERNEL_ARGS \
  const int *n1, const int *n2, const void *src, void *dst, const int *rank, const int *np

#define VRENK_TRANS_DECLARE_BLOCK(L, W, B)                      \
  void shm_##L##global12_b##B##_(VRENK_TRANS_KERNEL_ARGS);      \
  void shm_##L##global12_v1_b##B##_(VRENK_TRANS_KERNEL_ARGS);   \
  void shm_##L##global12_v2_b##B##_(VRENK_TRANS_KERNEL_ARGS);
VRENK_TRANS_BLOCK_KERNELS(VRENK_TRANS_DECLARE_BLOCK)
#undef VRENK_TRANS_DECLARE_BLOCK

/* The dispatchers: the block edge from KOV_SMP_TRANS_BLOCK or from the
 * source rows per process, then the aligned or the general kernel. They
 * do not synchronise: the caller puts barriers around a group's calls.
 * vrenk_i_shm_block_edge gives the edge they use for n1 rows over np. */
int vrenk_i_shm_block_edge(int n1, int np);
void shm_sglobal12_(VRENK_TRANS_KERNEL_ARGS);
void shm_dglobal12_(VRENK_TRANS_KERNEL_ARGS);
void shm_zglobal12_(VRENK_TRANS_KERNEL_ARGS);

/* The value of KOV_SMP_TRANS_BLOCK read as a decimal integer (its leading
 * integer, 0 without one), 0 when it is not set. */
void smp_trans_bsize_(int *bsize);

/* Transposes the rank-2 array a into b through the node segments that hold
 * them, between two barriers, when every process runs on one node and both
 * arrays lie in segments as one column-major matrix each: 1 when done, 0
 * when it did not apply (nothing written). Collective. */
int smp_trans2D(VRENK_descriptor_p a, VRENK_descriptor_p b);

/* 1 when the node segment of the rank-2 array d holds it as one
 * column-major matrix from its base, the subgrids of its 1 x P grid one
 * after another in grid order (axis 0 whole, one run of columns per
 * process), else 0. Local; reads data that is the same on every process. */
int smp_one_matrix_in_segment(VRENK_descriptor_p d);
/* The all-to-all transpose, one member per element width (4 bytes: i and
 * s, 8: d and c, 16: z). t holds the M x (N / P) local source matrix and is
 * overwritten; b receives the N x (M / P) local destination matrix. */
#define VRENK_TRANS_FAST_TYPES(X) \
  X(i, 4)                         \
  X(s, 4)                         \
  X(d, 8)                         \
  X(c, 8)                         \
  X(z, 16)

#define VRENK_TRANS_DECLARE_FAST(L, W)                                                   \
  void vrenk_i_transpose_fast_##L##_(void *t, void *b, const int *m, const int *n,      \
                                     const int *p);                                     \
  void vrenk_i_local_23_##L##_(const void *t, void *b, const int *mb, const int *p,     \
                               const int *nb);                                          \
  void vrenk_i_local12_##L##_(const void *src, void *dst, const int *rows, const int *cols);
VRENK_TRANS_FAST_TYPES(VRENK_TRANS_DECLARE_FAST)
#undef VRENK_TRANS_DECLARE_FAST

/* Equal blocks of c bytes: block q of send goes to rank q of the calling
 * thread's world communicator, block q of recv comes from it. */
void simple_global23_(const void *send, void *recv, const int64_t *c);
/* The same on a given communicator. */
void vrenk_i_equal_alltoall(const void *send, void *recv, int64_t c, MPI_Comm comm);

#ifdef __cplusplus
}
#endif

#endif /* VRENK_TRANS_KERNELS_H */
