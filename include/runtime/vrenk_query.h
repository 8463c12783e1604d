/* Attribute queries of arrays, sparse matrices and grids, descriptor field
 * accessors, and the storage counts of an array. */
#ifndef VRENK_QUERY_H
#define VRENK_QUERY_H

#include "vrenk_proc_grid.h"
#include "vrenk_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The handle and the result are both untyped, so the compiler checks neither: the caller must
   point value at storage that fits the attribute kind selects. */
KOV_API int KOV_i_get_attribute(void *handle, int kind, int axis, void *value);
KOV_API int VRENK_get_attribute(void *handle, int kind, int axis, void *value);
/* Dense arrays and grids come in as typed descriptors, but a sparse matrix is still a void
   pointer, so a wrong handle there compiles without a warning. */
KOV_API int KOV_i_get_dense_attr(VRENK_descriptor_p d, int kind, int axis, void *value);
KOV_API int KOV_i_get_sparse_attr(void *sparse, int kind, int axis, void *value);
KOV_API int KOV_i_get_pgrid_attr(VRENK_procgrid_desc_p g, int kind, int axis, void *value);

/* Queries 1-8: local and global element and byte counts (64-bit), counts of
 * a grid position's subgrid, grid positions and this process's grid rank. */
KOV_API int KOV_array_query(VRENK_descriptor_p d, int query, void *argument, void *result);

/* These accessors return nothing: the result comes back through the pointer and the status through
   ierr, so a caller learns of a failure only by reading ierr. */
KOV_API void VRENK_get_type(VRENK_descriptor_p d, int *value, int *ierr);
KOV_API void VRENK_get_size(VRENK_descriptor_p d, int *value, int *ierr);
KOV_API void VRENK_get_rank(VRENK_descriptor_p d, int *value, int *ierr);
KOV_API void VRENK_get_distribution(VRENK_descriptor_p d, int *value, int *ierr);
/* The result is an int, while the index routines take their order as a character; VRENK_desc_order
   derives that character from the descriptor's major field. */
KOV_API void VRENK_get_majorness(VRENK_descriptor_p d, int *value, int *ierr);
KOV_API void VRENK_get_home(VRENK_descriptor_p d, int *value, int *ierr);
/* values points to the caller's ints, one per axis, and count is passed by address, so it needs a
   variable and not a literal. */
KOV_API void VRENK_get_extents(VRENK_descriptor_p d, int *values, int *count, int *ierr);
KOV_API void VRENK_get_blocksizes(VRENK_descriptor_p d, int *values, int *count, int *ierr);
KOV_API void VRENK_get_subgrid_sizes(VRENK_descriptor_p d, int *values, int *count, int *ierr);
KOV_API void VRENK_get_axis_local(VRENK_descriptor_p d, int *values, int *count, int *ierr);
KOV_API void VRENK_get_pblas_desc(VRENK_descriptor_p d, VRENK_PBLAS_descriptor_p *value,
                                  int *ierr);
KOV_API void VRENK_get_procgrid_desc(VRENK_descriptor_p d, VRENK_procgrid_desc_p *value,
                                     int *ierr);
KOV_API int VRENK_islocal(VRENK_descriptor_p d);
KOV_API int VRENK_i_e_islocal(VRENK_descriptor_p d);
/* The home comes back through the pointer; the int returned is separate from it. */
KOV_API int VRENK_i_e_get_home(VRENK_descriptor_p d, int *home);
KOV_API void VRENK_get_default_blacs_context(int *context, int *ierr);
KOV_API int VRENK_i_ispower2(int n);
KOV_API int KOV_i_duplicate_array(VRENK_descriptor_p a, KOV_array_t *b);

#ifdef __cplusplus
}
#endif

#endif /* VRENK_QUERY_H */
