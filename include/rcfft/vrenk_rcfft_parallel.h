/* The parallel kernels of the real FFT: a distributed array of N0 [x N1
 * [x N2]] floats or doubles in the working layout (every axis but the last
 * whole, the last in P equal contiguous blocks, block r on rank r of the
 * communicator) becomes its packed half spectrum in place, and back.
 * Every routine takes its arguments by address; a communicator is the
 * integer (Fortran) handle of an MPI communicator; the node segments xb
 * and wb of the data and the work array are read only when shm is 1. The
 * float and the double members differ in nothing but the element.
 * Internal to the library: nothing here is exported.
 *
 * One axis (N reals as M = N/2 complex slots, m = M/P per process, slot j
 * of rank r the global slot k = r m + j):
 *   fft1drh: the complex six-step transform of the slots, then the mirror
 *     exchange and the split into the spectrum of the reals; slot 0 of
 *     rank 0 holds (X(0), X(M)), slot k the value X(k). dir -1.
 *   fft1dhr: the merge and the inverse complex transform; the result is
 *     (N/2) x. dir +1.
 *   rearange: w(m - j) receives the slot at the mirror position M - k of
 *     slot j >= 1, w(0) (ranks r > 0) that of slot 0. Blocking pairs,
 *     the higher rank sending first, tags 1001/1002 for the blocks and
 *     2001/2002 for the single slots; through the node segments (between
 *     two barriers) when shm is 1 on one node; a barrier at the end.
 *   smp_rearrange: the block at slot r m of the data segment goes to slot
 *     (P - 1 - r) m of the work segment.
 *   post: split (dir -1) or merge (dir +1) of the m slots with the mirror
 *     data w and the post twiddles t; any other dir does nothing.
 *   twid: t(j) = exp(-2 pi i (m r + j) / (m P)), j < m, from the angle
 *     -3.14159265358979 (m r + j) / (m P) in double precision.
 *
 * Two and three axes: the first axis two real columns at a time as one
 * complex column, the other axes as complex lines with the transpose
 * between the stages; order 1 leaves the result in the working layout,
 * any other value the forward result transposed (and the inverse reads
 * it so). split (N1 complex), line1 (max(N1, N2)) and line2 (N1) are
 * scratch. The inverses return the element count times x. */
#ifndef VRENK_RCFFT_PARALLEL_H
#define VRENK_RCFFT_PARALLEL_H

#include <mpi.h>

#include <kov/kov-c.h>

#ifdef __cplusplus
extern "C" {
#endif

/* X(R, C, fft1drh, fft1dhr, rearange, smp_rearrange, post, twid, fft2drh,
 * fft2dhr, fft3drh, fft3dhr): the names of the two precisions' members. */
#define VRENK_RCFFT_PARALLEL_FAMILIES(X)                                                           \
  X(float, KOV_cmpx8, fft1drh_, fft1dhr_, c_rc_rearange_, smp_c_rc_rearrange_, rc_post_pe_sc_,     \
    rc_twid_init_s_, fft2drh_, fft2dhr_, fft3drh_, fft3dhr_)                                       \
  X(double, KOV_cmpx16, zfft1drh_, zfft1dhr_, z_rc_rearange_, smp_z_rc_rearrange_, rc_post_pe_dc_, \
    rc_twid_init_d_, zfft2drh_, zfft2dhr_, zfft3drh_, zfft3dhr_)

#define VRENK_RCFFT_PARALLEL_DECLARE(R, C, fft1drh, fft1dhr, rearange, smp_rearrange, post, twid,  \
                                     fft2drh, fft2dhr, fft3drh, fft3dhr)                           \
  void fft1drh(R *x, R *w, void *xb, void *wb, const int *shm, const int *N, const C *t, C *tf,    \
               C *te, const C *tw, const MPI_Fint *comm, const int *dir);                          \
  void fft1dhr(R *x, R *w, void *xb, void *wb, const int *shm, const int *N, const C *t, C *tf,    \
               C *te, const C *tw, const MPI_Fint *comm, const int *dir);                          \
  void rearange(const C *x, C *w, void *xb, void *wb, const int *shm, const int *m,                \
                const MPI_Fint *comm);                                                             \
  void smp_rearrange(const void *xb, void *wb, const int *m, const int *r, const int *P);          \
  void post(const int *m, C *x, const C *w, const C *t, const int *dir, const int *r);             \
  void twid(C *t, const int *m, const int *P, const int *r);                                       \
  void fft2drh(R *x, R *w, void *xb, void *wb, const int *shm, const int *N0, const int *N1,       \
               const int *dir, C *t0, C *t1, const int *order, const MPI_Fint *comm, C *split);    \
  void fft2dhr(R *x, R *w, void *xb, void *wb, const int *shm, const int *N0, const int *N1,       \
               const int *dir, C *t0, C *t1, const int *order, const MPI_Fint *comm);             \
  void fft3drh(R *x, R *w, void *xb, void *wb, const int *shm, const int *N0, const int *N1,       \
               const int *N2, const int *dir, C *t0, C *t1, C *t2, const int *order,               \
               const MPI_Fint *comm, C *line1, C *line2);                                          \
  void fft3dhr(R *x, R *w, void *xb, void *wb, const int *shm, const int *N0, const int *N1,       \
               const int *N2, const int *dir, C *t0, C *t1, C *t2, const int *order,               \
               const MPI_Fint *comm, C *line1, C *line2);
VRENK_RCFFT_PARALLEL_FAMILIES(VRENK_RCFFT_PARALLEL_DECLARE)
#undef VRENK_RCFFT_PARALLEL_DECLARE

#ifdef __cplusplus
}
#endif

#endif /* VRENK_RCFFT_PARALLEL_H */
