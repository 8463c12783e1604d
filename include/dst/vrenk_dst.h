/* The sine transform's internal entries: the cores of the public
 * routines, the builders and the drivers by rank. Internal to the
 * library: nothing here is exported.
 *
 * kov_i_dst: 33 for an id that is not a sine setup of an array of a's
 * type, rank, extents and layout (the array unchanged), else the driver of
 * a's rank (kov_i_dst_1d, _2d, _3d, which find and check the setup the
 * same way); 0 for another rank. kov_i_dst_setup: the checks
 * (kov_i_dst_args_check: validation, the real FFT's size check, 111 for a
 * rank-1 array over an odd number of processes), then the builder of a's
 * rank; the id -1 first and on failure. kov_i_dst_free_setup: 0, or 33 for
 * an id that is not in the list or whose real FFT setup cannot be freed;
 * the id is -1 afterwards. Collective over the calling thread's world. */
#ifndef VRENK_DST_H
#define VRENK_DST_H

#include "vrenk_types.h"

#ifdef __cplusplus
extern "C" {
#endif

int kov_i_dst(VRENK_descriptor_p a, int id);
int kov_i_dst_setup(VRENK_descriptor_p a, int *id);
int kov_i_dst_args_check(VRENK_descriptor_p a);
int kov_i_dst_setup_1d(VRENK_descriptor_p a, int *id);
int kov_i_dst_setup_2d(VRENK_descriptor_p a, int *id);
int kov_i_dst_setup_3d(VRENK_descriptor_p a, int *id);
int kov_i_dst_free_setup(int *id);
int kov_i_dst_1d(VRENK_descriptor_p a, int id);
int kov_i_dst_2d(VRENK_descriptor_p a, int id);
int kov_i_dst_3d(VRENK_descriptor_p a, int id);

#ifdef __cplusplus
}
#endif

#endif /* VRENK_DST_H */
