/* The fast two-axis transpose: a column-major matrix into its transpose on
 * the same BLACS grid context, through node segments, one all-to-all
 * exchange, or the redistribution engine. */
#ifndef VRENK_TRANS_2D_H
#define VRENK_TRANS_2D_H

#include "vrenk_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Writes the transpose of the rank-2 array a into *b_ref (which the caller
 * has declared). Collective over the processes of both grids. Returns 0,
 * or 52 (ranks differ), 13 (a rank other than 2), 53 (b not of the
 * transposed shape), 51 (element sizes differ), 31 (no destination) or 91
 * (no memory for the exchange), each reported through the catalogue. */
KOV_API int VRENK_i_trans_2d(VRENK_descriptor_p a, VRENK_descriptor_p *b_ref);

/* Whether the all-to-all path serves a and b: 0 no; 1 yes, after a barrier
 * on the thread's world communicator; 2 yes, without it. Reads only data
 * that is the same on every process. */
int VRENK_i_can_do_fast_2D_trans(VRENK_descriptor_p a, VRENK_descriptor_p b);

/* A layout test of one array for that path: -1 rank or grid, -2 extent or
 * axis flags, -3 block size, else 0. */
int VRENK_i_test_valid_array_for_fast_2d_trans(VRENK_descriptor_p d);

/* The all-to-all transpose for element width w on a communicator whose
 * rank q is grid column q: src is the M x (N / P) local source matrix (it
 * may be t), t a buffer of its size that is overwritten, and b receives
 * the N x (M / P) local destination matrix (b must not overlap src). */
void vrenk_i_transpose_fast(const void *src, void *t, void *b, int w, int m, int n, int p,
                            MPI_Comm comm);

#ifdef __cplusplus
}
#endif

#endif /* VRENK_TRANS_2D_H */
