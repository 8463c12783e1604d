/* Cholesky kernels on one rank-2 instance: the factor A = U^H U in the
 * upper triangle (and, with the invert flag, the full inverse), and the
 * solve with that factor. A 1 x 1 grid runs LAPACK on the local data; any
 * other grid runs, with the grid's communicator as the calling thread's
 * BLACS communicator, the library's own distributed factor
 * (vrenk_ppotrf.hpp) on the layouts it takes and ScaLAPACK on the rest, and
 * ScaLAPACK's inverse and solve. Internal to the library. */
#ifndef VRENK_CHOLESKY_H
#define VRENK_CHOLESKY_H

#include <stdint.h>

#include "vrenk_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* w: the transposed work array and owners[2]: per matrix axis the grid
 * coordinate owning each global index; both null on a 1 x 1 grid and when
 * only factoring. Returns 0, 106 (not positive definite) or 107 (a
 * singular factor while inverting); 12 for a type that is not floating. */
int KOV_i_cholesky_facinv(VRENK_descriptor_p s, int invert, VRENK_descriptor_p w, int32_t **owners);

/* Solves S X = T with the factor in S; T is overwritten. Returns the
 * dependency's info. */
int KOV_i_cholesky_solve(VRENK_descriptor_p s, VRENK_descriptor_p t);

#ifdef __cplusplus
}
#endif

#endif /* VRENK_CHOLESKY_H */
