/* The fast paths of the multi-axis complex FFT for the two slab layouts,
 * and the kernels of their family. Every kernel takes its arguments by
 * address, as Fortran passes them; a communicator is the integer (Fortran)
 * handle of an MPI communicator. Each comes in two precisions that differ
 * in nothing but the element: complex (8 bytes) and double complex (16).
 * Internal to the library: nothing here is exported.
 *
 * The two-axis slab: an N0 x N1 column-major array over a 1 x P grid,
 * process r holding columns r N1/P .. (r+1) N1/P - 1 whole. The three-axis
 * slab: N0 x N1 x N2 over 1 x 1 x P, process r holding planes r N2/P ..
 * (r+1) N2/P - 1 whole. Directions of the kernels: dir -1 forward
 * (exponent -2 pi i), any other value backward; of the drivers: iflag +1
 * forward, -1 backward. Nothing is scaled.
 *
 * Tables: a table for length n is an area of 4n + 128 elements whose
 * first n are scratch; the platform's table starts at element n. */
#ifndef VRENK_CFFT_SLABS_H
#define VRENK_CFFT_SLABS_H

#include <mpi.h>

#include <kov/kov-c.h>

#include "vrenk_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* X(C, fft2d, fft2d_ip, vfftf, vfftb, local23, global23, local12, tran,
 *   fglobal23, global23_ip) */
#define VRENK_CFFT_SLAB_FAMILIES(X)                                                        \
  X(KOV_cmpx8, fft2d_, fft2d_ip_, vcfftf_, vcfftb_, clocal23_, cglobal23_, clocal12_,     \
    ctran_, fcglobal23_, cglobal23_ip_)                                                    \
  X(KOV_cmpx16, zfft2d_, zfft2d_ip_, vzfftf_, vzfftb_, zlocal23_, zglobal23_, zlocal12_, \
    ztran_, fzglobal23_, zglobal23_ip_)

/* fft2d: the two-axis transform of the process's N0 x (N1/P) slab a, with
 * b (N1 x N0/P, overwritten) for the transposed stage; sa, sb the node
 * segments of a's and b's arrays (read when shm is 1); tables for N0 and
 * N1. back 1 restores the slab layout; any other value leaves the
 * transposed N1 x (N0/P) block in a. Collective over comm.
 *
 * fft2d_ip: the same for a square N x N slab in place; w1, w2 scratch of
 * (N/P)^2 elements; one table for N serves both axes.
 *
 * vfftf, vfftb: every one of the m rows of the m x n column-major a
 * (stride m) transformed, forward or backward, through the scratch w of n
 * elements.
 *
 * local23: with a an m x n x k array and b m x k x n, b(:, j, i) =
 * a(:, i, j).
 *
 * global23: block q of a (count elements) goes to rank q of the calling
 * thread's world, block q of b comes from it; one MPI_Alltoallv.
 *
 * local12, tran: b (n x m) = transpose of the m x n column-major a.
 *
 * fglobal23: the P x P matrix of m-element blocks in data transposed in
 * place, blocks (i, j) and (j, i) swapped through scratch (m elements).
 *
 * global23_ip: at step i = 1 .. P-1 block q = r XOR i (count elements) of
 * data is exchanged in place with rank q of the calling thread's world:
 * the higher rank sends (tag 1001) then receives (tag 1002), the lower
 * receives tag 1001 then sends tag 1002; a barrier ends every step.
 * P must be a power of two. */
#define VRENK_CFFT_SLAB_DECLARE(C, fft2d, fft2d_ip, vfftf, vfftb, local23, global23, local12, \
                                tran, fglobal23, global23_ip)                                 \
  void fft2d(C *a, C *b, void *sa, void *sb, const int *shm, const int *N0, const int *N1,    \
             const int *dir, C *table0, C *table1, const int *back, const MPI_Fint *comm);    \
  void fft2d_ip(C *a, C *w1, C *w2, const int *N, const int *dir, C *table, const int *back,  \
                const MPI_Fint *comm);                                                        \
  void vfftf(const int *m, const int *n, C *a, C *table, C *w);                               \
  void vfftb(const int *m, const int *n, C *a, C *table, C *w);                               \
  void local23(const C *a, C *b, const int *m, const int *n, const int *k);                   \
  void global23(const C *a, C *b, const int *count);                                          \
  void local12(const C *a, C *b, const int *m, const int *n);                                 \
  void tran(const C *a, C *b, const int *m, const int *n);                                    \
  void fglobal23(C *data, C *scratch, const int *m, const int *P);                            \
  void global23_ip(C *data, const int *count);
VRENK_CFFT_SLAB_FAMILIES(VRENK_CFFT_SLAB_DECLARE)
#undef VRENK_CFFT_SLAB_DECLARE

/* The 4-byte real members of the local reorder and transpose. */
void slocal23_(const float *a, float *b, const int *m, const int *n, const int *k);
void slocal12_(const float *a, float *b, const int *m, const int *n);
/* The same as clocal23_ (out of place). */
void clocal23_ip_(const KOV_cmpx8 *a, KOV_cmpx8 *b, const int *m, const int *n, const int *k);

/* local23_ip: the m x n x k block of element size elem (8 or 16) in data
 * reordered in place into m x k x n, in a power-of-two number of pieces
 * (2 to 32) chosen by the divisibility of the sizes; -1 when no piece count
 * fits (data unchanged), else 0. */
int local23_ip(void *data, int m, int n, int k, int elem);

/* The drivers of the slab paths on a translated array a of the layout its
 * test accepts; w is the setup's work array (a's extents, every axis but
 * the last local). back 1 restores the layout. Collective over a's grid. */
void VRENK_i_fast_fft2d(VRENK_descriptor_p a, VRENK_descriptor_p w, int iflag, int back);
void VRENK_i_fast_fft2d_c(VRENK_descriptor_p a, VRENK_descriptor_p w, int N0, int N1, int iflag,
                          int back);
void VRENK_i_fast_fft2d_z(VRENK_descriptor_p a, VRENK_descriptor_p w, int N0, int N1, int iflag,
                          int back);
/* Square slabs in place: two buffers of (N/P)^2 elements per call. */
void VRENK_i_fast_fft2d_ip(VRENK_descriptor_p a, int iflag, int back);
void VRENK_i_fast_fft3d(VRENK_descriptor_p a, VRENK_descriptor_p w, int iflag, int back);
void VRENK_i_fast_fft3d_c(VRENK_descriptor_p a, VRENK_descriptor_p w, int N0, int N1, int N2,
                          int iflag, int back);
void VRENK_i_fast_fft3d_z(VRENK_descriptor_p a, VRENK_descriptor_p w, int N0, int N1, int N2,
                          int iflag, int back);

/* Uncalled members. fast_fft2d_z_ip: the two-axis slab transform of the
 * double-complex N0 x (N1/P) slab data on the calling thread's world,
 * through local23_ip and zglobal23_ip_ (P a power of two, N0 and N1
 * multiples of P); back 2 leaves the exchanged layout. fast_fft2d_c_ip
 * makes and frees two tables and a buffer and transforms nothing. */
void VRENK_i_fast_fft2d_z_ip(KOV_cmpx16 *data, int N0, int N1, int iflag, int back);
void VRENK_i_fast_fft2d_c_ip(KOV_cmpx8 *data, int N0, int N1, int iflag, int back);

#ifdef __cplusplus
}
#endif

#endif /* VRENK_CFFT_SLABS_H */
