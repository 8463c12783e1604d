/* Small helpers shared by the dense products and their typed kernels: an
 * axis permutation that places one axis at a chosen slot, the block size of
 * a copy whose axes are exchanged, and the in-place conjugation of a complex
 * array's local elements. None of them communicates; each works on the
 * calling process's view of a descriptor its caller has locked. Internal to
 * the library. */
#ifndef VRENK_DENSE_HELPERS_H
#define VRENK_DENSE_HELPERS_H

#include "vrenk_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* perm[0 .. rank-1] := a permutation holding `axis` at slot `position` and
 * every other axis, in increasing order, in the remaining slots. Read as an
 * alignment permutation (operand axis k goes to axis perm[k]) it moves the
 * operand's axis `position` to `axis` and keeps the order of the others. */
void VRENK_i_construct_axis_perm(int rank, int axis, int position, int *perm);

/* The block size for axis j of a copy in which axis j takes the extent of
 * axis i: min(ceil(extent_i / grid extent_j), block size_j). */
int VRENK_i_get_max_block_blocksize(VRENK_descriptor_p array, int i, int j);

/* Negates the imaginary part of every local element of a complex or
 * double_complex array in place and returns the array; any other type is an
 * internal error. */
VRENK_descriptor_p VRENK_i_do_complex_conjugation(VRENK_descriptor_p array);

#ifdef __cplusplus
}
#endif

#endif /* VRENK_DENSE_HELPERS_H */
