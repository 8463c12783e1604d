/* Re-layout: copies of dense arrays with other block sizes or on another
 * array's process grid, copies between two layouts with or without an
 * exchange of two axes, and views of an array with extent-1 axes inserted
 * over the same storage. Collective where the declarations and copies they
 * make are. Arrays they declare belong to the caller. */
#ifndef VRENK_RELAYOUT_H
#define VRENK_RELAYOUT_H

#include "vrenk_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 0 with *b = a when neither flag is set and a already has block sizes
 * block1 and block2 on axis1 and axis2; otherwise 1 with *b newly declared
 * on a's grid: a's extents (axis1 and axis2 exchanged when swap is set),
 * a's block sizes with block1 on axis1 and block2 on axis2, every axis
 * distributed. Its data are not copied. */
KOV_API int VRENK_i_create_diffblock_array(VRENK_descriptor_p a, VRENK_descriptor_p *b, int axis1,
                                           int axis2, int block1, int block2, int swap,
                                           int force);

/* The same for an array of rank 1 with one block size. */
KOV_API int VRENK_i_create_diffblock_vector(VRENK_descriptor_p a, VRENK_descriptor_p *b,
                                            int block, int force);

/* Copies a into b; with transpose set, axis1 and axis2 of a go to axis2 and
 * axis1 of b. Returns the copy's code. */
KOV_API int VRENK_i_copy_diffblock_array(VRENK_descriptor_p a, VRENK_descriptor_p b, int axis1,
                                         int axis2, int transpose);

/* *c = b with *copied 0 when b lies on a's grid and no map is given;
 * otherwise *c is declared on a's grid with b's extents (b's axis i on c's
 * axis map[i]) and b is copied into it, *copied 1. Returns the copy's or
 * the declaration's code (*c null after a failed declaration). */
KOV_API int VRENK_i_create_pgrid_aligned_array(VRENK_descriptor_p a, VRENK_descriptor_p b,
                                               VRENK_descriptor_p *c, int *copied,
                                               const int *map);

/* Declares over a's storage a view of rank n whose axes at the listed
 * positions (increasing) have extent 1; a's axes fill the others in order.
 * Release it with VRENK_i_free_padded_array_alias before a is freed. */
KOV_API void VRENK_i_create_padded_array_alias(VRENK_descriptor_p a, VRENK_descriptor_p *alias,
                                               int n, const int *positions);

/* Drops the view's grid link and its descriptor; the storage stays. */
KOV_API int VRENK_i_free_padded_array_alias(VRENK_descriptor_p *alias);

#ifdef __cplusplus
}
#endif

#endif /* VRENK_RELAYOUT_H */
