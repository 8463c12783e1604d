/* Singular value decomposition of every matrix instance of an array: the
 * checks, the per-instance LAPACK loop, the one-row re-blocking of the
 * distributed path and its copy back. U and V are NULL when they are not
 * wanted (job character 'N' or 'n'). Internal to the library. */
#ifndef VRENK_SVD_H
#define VRENK_SVD_H

#include "vrenk_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The argument checks; a non-zero code is printed and returned. */
int kov_i_gen_svd_test_args(VRENK_descriptor_p a, VRENK_descriptor_p u, VRENK_descriptor_p s,
                            VRENK_descriptor_p v, char jobu, char jobv, int row, int col, int sv);
/* Checks, path choice, computation and copies back; the same code on every
 * process. */
int kov_i_gen_svd(VRENK_descriptor_p a, VRENK_descriptor_p u, VRENK_descriptor_p s, VRENK_descriptor_p v,
                  char jobu, char jobv, int row, int col, int sv);

/* ?gesvd on count instances stored one after another: A m x n (leading
 * dimension m), U m x k, S k values, VT k x n (leading dimension k), with
 * k = min(m, n). U or VT may be NULL when its job is 'N' / 'n'. code: 0, or
 * 261 when some instance did not converge (every instance is computed). */
void kov_nodal_svd(int type, int m, int n, void *a, void *u, void *s, void *vt, long count, char jobu,
                   char jobv, int *code);

/* The distributed path's layouts: A2 with the column axis at axis 1 spread
 * over a one-row grid of A's processes in A's column blocks, the row axis
 * whole; U2 and V2 (when u, v are not NULL) in A2's column blocks; S2 is S.
 * Returns 0. */
int fix_svd_array_alignement(VRENK_descriptor_p a, VRENK_descriptor_p *a2, int *map_a, VRENK_descriptor_p u,
                             VRENK_descriptor_p *u2, int *map_u, VRENK_descriptor_p s, VRENK_descriptor_p *s2,
                             int *map_s, VRENK_descriptor_p v, VRENK_descriptor_p *v2, int *map_v, int row,
                             int col, int sv);

/* p?gesvd on A2, U2, V2 (U2 / V2 NULL when not wanted) over A2's grid; the
 * k singular values land in values on every process of that grid. Returns
 * the positive INFO (0 on processes outside the grid). */
int kov_i_parallel_gesvd(VRENK_descriptor_p a2, VRENK_descriptor_p u2, VRENK_descriptor_p v2, char jobu,
                         char jobv, void *values);

#ifdef __cplusplus
}
#endif

#endif /* VRENK_SVD_H */
