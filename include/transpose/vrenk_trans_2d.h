/* The fast two-axis transpose: a column-major matrix into its transpose on
 * the same BLACS grid context. */
#ifndef VRENK_TRANS_2D_H
#define VRENK_TRANS_2D_H

#include "vrenk_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Writes the transpose of the rank-2 array a into *b_ref (which the caller
 * has declared). Collective over the library's world communicator. Returns
 * 0 or a code. */
KOV_API int VRENK_i_trans_2d(VRENK_descriptor_p a, VRENK_descriptor_p *b_ref);

#ifdef __cplusplus
}
#endif

#endif /* VRENK_TRANS_2D_H */
