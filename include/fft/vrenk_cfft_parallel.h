/* The kernels of the parallel one-axis complex FFT and the distributed
 * transpose between its stages. Every routine takes its arguments by
 * address, as Fortran passes them; a communicator is the integer (Fortran)
 * handle of an MPI communicator. Each comes in two precisions that differ
 * in nothing but the element: complex (pairs of floats, 8 bytes) and
 * double complex (pairs of doubles, 16 bytes). Internal to the library:
 * nothing here is exported.
 *
 * The vector and the split. A vector of length N lies in P equal
 * contiguous blocks, process r holding elements r N/P .. (r+1) N/P - 1;
 * N mod P^2 = 0. It is seen as the e x f column-major matrix
 * X(i, j) = x(i + e j), N = e f, process r holding columns
 * r f/P .. (r+1) f/P - 1. The split starts at e = P, f = N/P and, for the
 * factors 2, 3 and 5 in turn, moves the factor from f to e while f is
 * divisible by it, f is a multiple of 4P and e < f; the search ends as soon
 * as f is no longer a multiple of 4P (or e mod P fails). e and f are then
 * multiples of P and close to sqrt(N).
 *
 * Direction dir of the transforms: -1 forward (exponent -2 pi i), any other
 * value (+1) backward. Nothing is scaled.
 *
 * Tables: a table for length n is an area of 4n + 128 elements whose first
 * n are scratch; the platform FFT's table (cffti_/zffti_) starts at its
 * element n.
 *
 * Column-split matrices: an R x C column-major matrix whose columns lie in
 * P equal consecutive groups, process r holding columns r C/P ..
 * (r+1) C/P - 1 as a dense R x (C/P) block; R and C multiples of P. Its
 * transpose, the C x R matrix, is split the same way. On one node with
 * both arrays in node segments that hold the blocks of all processes one
 * after another in rank order, a segment's base is the whole matrix. */
#ifndef VRENK_CFFT_PARALLEL_H
#define VRENK_CFFT_PARALLEL_H

#include <mpi.h>

#include <kov/kov-c.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The split: f and e (in: f = N/P, e = P) are rewritten by the rule above
 * for process count P. Returns 1. */
int kov_i_get_opt_part_(int *f, int *e, const int *P);

/* X(C, fft1d, bfft, tw1init, gtran, gtran_ip, tran, tran3, global23): the
 * names of the two precisions' members. */
#define VRENK_CFFT_PARALLEL_FAMILIES(X)                                                    \
  X(KOV_cmpx8, fft1d_, bfft_, tw1init_, gtran_, gtran_ip_, dtran_, dtran3_, sp_cglobal23_) \
  X(KOV_cmpx16, zfft1d_, zbfft_, ztw1init_, zgtran_, zgtran_ip_, rc_ztran_, ztran3_, sp_zglobal23_)

/* fft1d: the six-step transform of the process's N/P elements a, with the
 * work vector b (N/P elements, overwritten), the node segments sa and sb
 * of a's and b's arrays (read when shm is 1), the twiddles tw of the
 * process (tw1init), tables table_f and table_e for lengths f and e. With
 * back 1 the result y(r N/P ..) lies in a in natural block order; with any
 * other back, a holds y(k2 + f k1) at position k1 + e (k2 - r f/P) for
 * k1 = 0 .. e-1, k2 = r f/P .. (r+1) f/P - 1. Collective over comm.
 *
 * bfft: m transforms of length n on the consecutive columns of x; dir -1
 * forward, any other value backward; table for length n.
 *
 * tw1init: the twiddles of split (e, f) for P processes and rank r: e x
 * (f/P) elements, element (i, k) = exp(-2 pi i i (r f/P + k) / (e f)),
 * the angle accumulated in double precision; nothing for f/P < 1.
 *
 * gtran: b (C x R/P) receives the process's block of the transpose of the
 * column-split R x C matrix whose block (R x C/P) is a. a is overwritten
 * (it is the receive buffer) unless P is 1 or the node segments serve
 * (shm 1 on one node: two barriers and no message). One all-to-all
 * exchange otherwise. Collective over comm.
 *
 * gtran_ip: a, the process's n x (n/P) block of a square matrix, becomes
 * its block of the transpose; w1 and w2 are scratch of (n/P)^2 elements.
 * Pairwise blocking exchanges, tag 10001. P is the size of comm.
 *
 * tran: b (n x m) = transpose of the m x n column-major a; lda, ldb not
 * read (the leading dimensions are m and n).
 *
 * tran3: with a an m x p x k array and b m x k x p, b(:, j, i) =
 * a(:, i, j); x is not read.
 *
 * global23: block q of a (count elements) goes to rank q of comm, block q
 * of b comes from rank q; one MPI_Alltoallv. */
#define VRENK_CFFT_PARALLEL_DECLARE(C, fft1d, bfft, tw1init, gtran, gtran_ip, tran, tran3, \
                                    global23)                                              \
  void fft1d(C *a, C *b, void *sa, void *sb, const int *shm, const int *N, const int *dir, \
             const C *tw, C *table_f, C *table_e, const int *back, const MPI_Fint *comm);  \
  void bfft(const int *n, const int *m, C *x, const int *dir, C *table);                   \
  void tw1init(const int *f, const int *e, const int *P, const int *r, C *tw);             \
  void gtran(C *a, C *b, void *sa, void *sb, const int *shm, const int *R, const int *Cn,  \
             const MPI_Fint *comm);                                                        \
  void gtran_ip(C *a, C *w1, C *w2, const int *n, const int *P, const MPI_Fint *comm);     \
  void tran(const int *m, const int *n, const C *a, const int *lda, C *b, const int *ldb); \
  void tran3(const int *m, const int *p, const int *k, const C *a, const void *x, C *b);   \
  void global23(const C *a, C *b, const int *count, const MPI_Fint *comm);
VRENK_CFFT_PARALLEL_FAMILIES(VRENK_CFFT_PARALLEL_DECLARE)
#undef VRENK_CFFT_PARALLEL_DECLARE

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#include <cstddef>
#include <cstdint>
#include <vector>

#include "vrenk_types.h"

namespace kov::fft {

/* The split of length N over P processes: N = e f. */
struct Split {
  int e, f;
};
Split split_for(int N, int P);

/* What the six-step transform of length N over P processes needs on rank
 * r beside the data, as a setup keeps it: the twiddles (e (f/P) elements)
 * and the tables for lengths f and e (4n + 128 elements each, the platform
 * table from element n on), for C = KOV_cmpx8 or KOV_cmpx16. */
template <class C>
void six_step_tables(int N, int P, int r, C *twiddles, C *table_f, C *table_e);

/* The same, owning its storage. */
template <class C>
struct SixStepTables {
  Split split;
  std::vector<C> twiddles, table_f, table_e;
  SixStepTables(int N, int P, int r)
      : split(split_for(N, P)),
        twiddles(static_cast<std::size_t>(split.e) * (P > 0 ? split.f / P : 0)),
        table_f(4 * static_cast<std::size_t>(split.f) + 128),
        table_e(4 * static_cast<std::size_t>(split.e) + 128) {
    six_step_tables(N, P, r, twiddles.data(), table_f.data(), table_e.data());
  }
};

/* The parallel one-axis transform of the rank-1 array a, iflag +1 forward
 * and -1 backward, with what a setup keeps for it: work, a rank-1 array of
 * N elements of a's type in the block layout over a's grid, the process's
 * twiddles and the tables for lengths f and e of split_for(N, P), P the
 * process count of a's grid. When a does not have the block layout over
 * its grid it is copied into an array that has, transformed there and
 * copied back. Nothing happens when N mod P^2 is not 0. Collective over
 * a's grid. */
void transform_1d(VRENK_descriptor_p a, VRENK_descriptor_p work, const void *twiddles,
                  void *table_f, void *table_e, int iflag);

/* The base of d's node segment when it holds the blocks of the P grid
 * positions one after another from the base, block elements each; else
 * null (no segment, or another order). */
void *segment_in_grid_order(VRENK_descriptor_p d, int P, int64_t block);

}  // namespace kov::fft
#endif

#endif /* VRENK_CFFT_PARALLEL_H */
