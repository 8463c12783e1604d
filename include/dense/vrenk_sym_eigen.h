/* Symmetric and Hermitian eigenproblems of one rank-2 instance: LAPACK on
 * a 1 x 1 grid, ScaLAPACK otherwise. Internal to the library. */
#ifndef VRENK_SYM_EIGEN_H
#define VRENK_SYM_EIGEN_H

#include "vrenk_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* sa: the matrix (upper triangle read, overwritten); se: eigenvalues of
 * the real type; sv: eigenvectors or null; sm: (m, nz) as int32. range:
 * "A", "V" (value_bounds (vl, vu] of the real type) or "I" (index_bounds,
 * 0-based, inclusive). tolerances: (abstol, orfac) of the real type.
 * Returns the driver's status; 12 for a type that is not floating. */
int KOV_i_eigen(VRENK_descriptor_p sa, VRENK_descriptor_p se, VRENK_descriptor_p sv, VRENK_descriptor_p sm,
                const char *range, const void *value_bounds, const int *index_bounds, const void *tolerances);

/* LAPACK's ilaenv_ for the same arguments, name taken as six characters. */
void ilaenv_interface_(const int *ispec, const char *name, const char *opts, const int *n1, const int *n2,
                       const int *n3, const int *n4, int *result);

#ifdef __cplusplus
}
#endif

#endif /* VRENK_SYM_EIGEN_H */
