/* Block-cyclic index arithmetic: global index, owning coordinate and local
 * index of one axis, local counts, and linear positions of N-dimensional
 * coordinates ('c' or 'C': axis 0 fastest; any other order: last axis
 * fastest). */
#ifndef VRENK_INDEX_H
#define VRENK_INDEX_H

#include "vrenk_proc_grid.h"
#include "vrenk_types.h"

#ifdef __cplusplus
extern "C" {
#endif

KOV_API int VRENK_indxg2l(VRENK_descriptor_p d, int g, int axis, int *local);
KOV_API int VRENK_indxg2p(VRENK_descriptor_p d, int g, int axis, int *coord);
KOV_API int VRENK_indxl2g(VRENK_descriptor_p d, int l, int axis, int *global);

KOV_API int *VRENK_i_get_strides(int count, const int *sizes, int *strides, char order);
KOV_API int VRENK_i_ND_to_1_coords(int count, const int *sizes, const int *coords, int *linear,
                                   char order);
KOV_API void VRENK_i_1_to_ND_coords(int count, const int *sizes, int *coords, int *linear,
                                    char order);
KOV_API int VRENK_i_get_proc_coordinates(VRENK_procgrid_desc_p g, int rank, int *coords);
KOV_API void VRENK_i_get_dist_coordinates(VRENK_descriptor_p d, const int *g, int *owner,
                                          int *offset);
KOV_API void VRENK_i_setup_data_proc_map(int rank, const int *block_sizes, const int *extents,
                                         const int *grid_extents, int **tables);
KOV_API void VRENK_i_deallocate_data_proc_map(int rank, int **tables);

/* Element size of a type code; ierr 12 for an unknown code. */
KOV_API void VRENK_sizeof(int type, int *size, int *ierr);

/* The order character of an array's local storage and of a grid. */
static inline char VRENK_desc_order(VRENK_descriptor_p d) {
  return d->major == VRENK_MAJOR_COLUMN ? 'c' : 'r';
}
static inline char VRENK_pgrid_order(VRENK_procgrid_desc_p g) {
  return g->major == VRENK_MAJOR_COLUMN ? 'c' : 'r';
}

#ifdef __cplusplus
}
#endif

#endif /* VRENK_INDEX_H */
