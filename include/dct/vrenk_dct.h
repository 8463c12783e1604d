/* The orthonormal cosine transform of type II (direction -1) and its
 * inverse, type III (+1): the one-process tables and kernels, the kernels
 * of the distributed one-axis transform, and the internal entries and
 * drivers. Internal to the library: nothing here is exported.
 *
 * One-process table W for a line of even length n, 4n + 15 elements:
 * W[0] = c / sqrt 2, W[2k - 1] = c cos(k b), W[2k] = -c sin(k b) for
 * k = 1 .. n/2 - 1, W[n - 1] = c cos(pi / 4), with c = 2 / sqrt(2n) and
 * b = pi / (2n); W[n .. 2n - 1] the kernels' work line (one kernel call at
 * a time per table); from W[2n] the platform's real FFT table for n. Odd
 * lengths change nothing (tables and lines alike). */
#ifndef VRENK_DCT_H
#define VRENK_DCT_H

#include <mpi.h>

#include "vrenk_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One-process members, X(letter, C element type), every argument by
 * address: <t>dct_ffti_(n, W) the table; <t>dct_fft_(n, x, W) type II and
 * <t>idct_fft_(n, x, W) type III of the line x in place; <t>dct2d_fft_ and
 * <t>idct2d_fft_(p, q, a, work, W1, W2) the p x q column-major slab a
 * along both axes with a scratch of p q elements. */
#define VRENK_DCT_TYPES(X) \
  X(s, float)              \
  X(d, double)

#define VRENK_DCT_DECLARE(L, T)                                                           \
  void L##dct_ffti_(const int *n, T *W);                                                  \
  void L##dct_fft_(const int *n, T *x, T *W);                                             \
  void L##idct_fft_(const int *n, T *x, T *W);                                            \
  void L##dct2d_fft_(const int *p, const int *q, T *a, T *work, T *W1, T *W2);            \
  void L##idct2d_fft_(const int *p, const int *q, T *a, T *work, T *W1, T *W2);           \
  int L##dct_reshuffle(VRENK_descriptor_p a1);                                            \
  int L##dct_ireshuffle(VRENK_descriptor_p a1);                                           \
  int L##dct_shift_half_down(T *x, int m, MPI_Comm comm);                                 \
  int L##dct_shift_half_up(T *x, int m, MPI_Comm comm);                                   \
  void L##dct_twiddle_init_par_(const int *N, T *table, const int *m, const int *r);      \
  void L##dct_twiddle_postmul_(T *x, const T *table, const int *m, const int *r);         \
  void L##dct_twiddle_premul_(T *x, const T *table, const int *m, const int *r);
VRENK_DCT_TYPES(VRENK_DCT_DECLARE)
#undef VRENK_DCT_DECLARE

/* The distributed one-axis kernels, on a1 in blocks of m = N / P over the
 * P processes (P even) of its grid's communicator, process r holding
 * global elements r m .. r m + m - 1:
 * <t>dct_reshuffle: v[j] = x[2j], v[N - 1 - j] = x[2j + 1] in place;
 * <t>dct_ireshuffle: its inverse;
 * <t>dct_shift_half_down: the upper half N/2 .. N - 1 rotated one place
 * towards higher indices (new [N/2] = old [N - 1]); _up the inverse;
 * <t>dct_twiddle_init_par_: this process's m elements of the twiddle
 * table of length N; _postmul_ turns this process's block of the packed
 * real spectrum of v into the pairs (y[k], y[N - k]) (slot 0: y[0],
 * y[N/2]); _premul_ the inverse map, times 2/N. Every exchange is
 * posted so that it completes without MPI's buffering. */

/* Rotations of global elements 1 .. N - 1 by one place (ishift towards
 * higher indices, shift its inverse), element 0 kept; nothing calls them. */
int ddct_ishift(double *x, int m, MPI_Comm comm);
int ddct_shift(double *x, int m, MPI_Comm comm);

/* The entries' cores. kov_i_dct_iv: 33 for an id that is not a cosine
 * setup of such an array, 104 for a direction other than -1 and +1, then
 * the driver of A's rank (other ranks: 0, A unchanged). The setup: *id is
 * -1 on failure; its checks: A's validation code, 36, 13, 14, 37 from the
 * real FFT's size check (printed), 111 for rank 1 on an odd process count
 * other than 1. The free: 0 or 33, *id -1 afterwards. */
int kov_i_dct_iv(VRENK_descriptor_p a, int id, int direction);
int kov_i_dct_iv_setup(VRENK_descriptor_p a, int *id);
int kov_i_dct_iv_args_check(VRENK_descriptor_p a);
int kov_i_dct_iv_setup_1d(VRENK_descriptor_p a, int *id);
int kov_i_dct_iv_setup_2d(VRENK_descriptor_p a, int *id);
int kov_i_dct_iv_setup_3d(VRENK_descriptor_p a, int *id);
int kov_i_dct_iv_free_setup(int *id);
int kov_i_dct_iv_1d(VRENK_descriptor_p a, int id, int direction);
int kov_i_dct_iv_2d(VRENK_descriptor_p a, int id, int direction);
int kov_i_dct_iv_3d(VRENK_descriptor_p a, int id, int direction);

#ifdef __cplusplus
}
#endif

#endif /* VRENK_DCT_H */
