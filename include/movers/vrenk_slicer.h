/* The array slicer: runs a one- or two-axis kernel over every instance of
 * a higher-rank array. The chosen data axes form each instance; every
 * other axis is an instance axis. The processes sharing one set of grid
 * coordinates along the instance axes form a slice grid, and each slice
 * works through the instances it owns, one at a time, in a copy that lives
 * on the slice grid. One slicing per thread at a time. */
#ifndef VRENK_SLICER_H
#define VRENK_SLICER_H

#include "vrenk_proc_grid.h"
#include "vrenk_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Collective over the calling thread's world communicator. A null array,
 * or nd not below its rank, gives exactly one instance: the array itself. */
KOV_API void VRENK_i_setup_array_slicer(VRENK_descriptor_p a, int nd, const int *data_axes);
KOV_API int VRENK_i_do_an_instance(void);
/* How many instances VRENK_i_do_an_instance will give this process. */
KOV_API long VRENK_i_count_slice_instances(void);
KOV_API void VRENK_i_get_data_axes_indices(int *number, int *indices);
KOV_API void VRENK_i_create_sliced_desc(VRENK_descriptor_p a, VRENK_descriptor_p *s);
KOV_API void VRENK_i_free_sliced_desc(VRENK_descriptor_p *s);
KOV_API void VRENK_i_copy_array_to_slice(VRENK_descriptor_p a, VRENK_descriptor_p s);
KOV_API void VRENK_i_copy_slice_to_array(VRENK_descriptor_p s, VRENK_descriptor_p a);
KOV_API void VRENK_i_terminate_array_slicer(void);
void slicer_data_free(void);

/* The pieces behind them. */
KOV_API void VRENK_i_fill_in_slice_proc_table(VRENK_procgrid_desc_p grid, const int *coords,
                                              int *ranks);
KOV_API void VRENK_i_extract_procgrid_slice(int axis, const int *extents, const int *strides,
                                            int slice_axis, const int *slice_strides, int *count,
                                            const int *coords, const int32_t *table, int *out);
KOV_API void VRENK_i_get_mapped_proc_indices(int n, const int *index, int *const *owner_maps,
                                             int *owner);
KOV_API int VRENK_i_increment_axes(int n, int *index, const int *extents);
KOV_API void VRENK_i_declare_sliced_desc(VRENK_descriptor_p a, VRENK_descriptor_p *s, int nd,
                                         const int *data_axes, VRENK_procgrid_desc_p grid);
KOV_API void VRENK_i_extract_subgrid_slice(VRENK_descriptor_p a, VRENK_descriptor_p s,
                                           const int *axis_index);
KOV_API void VRENK_i_insert_subgrid_slice(VRENK_descriptor_p s, VRENK_descriptor_p a,
                                          const int *axis_index);

/* The grid of the current thread's slice (null when none is in force). */
KOV_API VRENK_procgrid_desc_p VRENK_i_slice_procgrid(void);

#ifdef __cplusplus
}
#endif

#endif /* VRENK_SLICER_H */
