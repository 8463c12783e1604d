/* The kernels of the least-squares solver: one ScaLAPACK solve of a
 * distributed rank-2 problem, and the LAPACK loop over the instances a
 * process holds whole. Internal to the library. */
#ifndef VRENK_LSQ_H
#define VRENK_LSQ_H

#include "vrenk_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* p?gels_ by type on (A, descA) and (B, descB), both with unit start
 * indices, its workspace from a query in the type's own routine. A
 * positive INFO (ScaLAPACK reports none for rank deficiency) is ignored;
 * a negative one ends the process. Returns 0. Called by the processes of
 * the operands' grid only. */
int kov_lsq_parallel(int type, const char *trans, int m, int n, int nrhs, void *a, const int *desc_a, void *b,
                     const int *desc_b);

/* ?gels_ by type on count instances: A's m x n, leading dimension m, one
 * after the other; B's max(m, n) x nrhs, leading dimension max(m, n). Every
 * instance is solved; *code receives the bitwise or of their INFO values
 * (positive: an instance of less than full rank). A negative INFO or a type
 * LAPACK does not take ends the process. */
void kov_nodal_lsq(long count, int type, const char *trans, int m, int n, int nrhs, void *a, void *b, int *code);

#ifdef __cplusplus
}
#endif

#endif /* VRENK_LSQ_H */
