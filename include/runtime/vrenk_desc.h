/* Dense descriptors: declaration, copies, storage and release. */
#ifndef VRENK_DESC_H
#define VRENK_DESC_H

#include "vrenk_proc_grid.h"
#include "vrenk_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* With KOV_DONOT_ALLOCATE as kind the array uses the storage at address, and the processes then
   agree among themselves that it was given. That agreement needs a matching call from the other
   processes; VRENK_i_declare_view is the form without it. */
KOV_API int KOV_i_declare_detailed(KOV_array_t *a, void *address, int rank, int *extents,
                                   int type, int *blocks, int *starts, int *axis_is_local,
                                   KOV_pgrid_t grid, int kind);
/* A declaration over storage that an array declared before provides on
 * every process that holds elements (a view of it): the same as
 * KOV_i_declare_detailed with KOV_DONOT_ALLOCATE, without the processes'
 * agreement that the storage was given. */
KOV_API int VRENK_i_declare_view(KOV_array_t *a, void *address, int rank, int *extents, int type,
                                 int *blocks, int *starts, int *axis_is_local, KOV_pgrid_t grid);
KOV_API int VRENK_declare(KOV_array_t *a, int rank, int *extents, int type, int *axis_is_local);
KOV_API int VRENK_declare_detailed(KOV_array_t *a, int rank, int *extents, int type,
                                   int *axis_is_local, int *blocks);
KOV_API int VRENK_create_detailed_global_desc(KOV_array_t *a, int rank, int *extents, int type,
                                              int *axis_is_local, int *blocks,
                                              VRENK_procgrid_desc_p grid);
/* One owner stands in for the axis_is_local, blocks and grid arguments of the general
   declarations, so no distribution has to be described. */
KOV_API int VRENK_i_declare_local(KOV_array_t *a, int rank, int *extents, int type, int owner);
KOV_API int VRENK_declare_local(KOV_array_t *a, int rank, int *extents, int type, int owner);
KOV_API int VRENK_i_attach_desc_to_local(KOV_array_t *a, int rank, int *extents, int type,
                                         int owner, void *data, int row);
KOV_API int VRENK_attach_desc_to_local(KOV_array_t *a, int rank, int *extents, int type,
                                       int owner, void *data);
KOV_API int VRENK_detach_desc_from_local(KOV_array_t *a);
/* The code comes back through ierr, not as a result, so KOV_CALL cannot wrap this call and the
   caller has to test *ierr itself. */
KOV_API void VRENK_delete_desc(KOV_array_t *a, int *ierr);
KOV_API void VRENK_copy_desc(KOV_array_t *a, KOV_array_t *b, int *ierr);
KOV_API void VRENK_allocate_desc(KOV_array_t *a, int rank);
KOV_API VRENK_PBLAS_descriptor_p VRENK_i_allocate_PBLAS_desc(void);
KOV_API int VRENK_i_fill_PBLAS_desc_slots(VRENK_descriptor_p d);
KOV_API void VRENK_alloc_array(VRENK_descriptor_p d, int *ierr);
KOV_API void VRENK_dealloc_array(KOV_array_t *a, int *ierr);
KOV_API int VRENK_free(KOV_array_t *a);
KOV_API void VRENK_alloc_global_scalar(KOV_array_t *a, int type, int *ierr);
KOV_API int VRENK_get_grank(VRENK_descriptor_p d);
KOV_API int VRENK_i_pgrid_member(VRENK_descriptor_p d);
KOV_API int VRENK_pgrid_member(VRENK_descriptor_p d);
/* The process depends on start, because start shifts which process gets the first block of a
   block-cyclic axis. */
KOV_API int VRENK_i_indxg2p(int g, int nb, int start, int P);
/* No start is needed here: it changes who owns a block, not where the block lies in its owner's
   storage. With nb 2 and P 3, element 7 counted from 0 is in block 3, the second block of its
   owner wherever block 0 was placed. */
KOV_API int VRENK_i_indxg2l(int g, int nb, int P);
KOV_API int VRENK_i_zero_elements(VRENK_descriptor_p d);
/* Takes the opaque handle, which must be translated to its record first; VRENK_i_zero_elements
   takes the record itself. */
KOV_API int VRENK_zero_elements(KOV_array_t a);

/* The minimal interface: descriptors over existing local storage on default
 * grids, without argument checks. */
KOV_API VRENK_descriptor_p DefineArrayDescriptor(int rank, int type, int *extents, int *blocks,
                                                 int *starts, VRENK_procgrid_desc_p grid);
/* Second step after DefineArrayDescriptor, which has no address parameter: the descriptor gets its
   local storage here. */
KOV_API VRENK_descriptor_p AttachArrayDescriptor(VRENK_descriptor_p d, void *address);
KOV_API KOV_array_t KOV_DefineArray(void *address, int rank, int type, int *extents, int *blocks,
                                    int *starts, int *grid_extents);
KOV_API KOV_array_t DefineArray(void *address, int rank, int type, int *extents, int *blocks,
                                int *starts, int *grid_extents);
/* The handle is passed by value, so the caller's own variable keeps its old value unless the
   caller assigns the result to it. */
KOV_API KOV_array_t DeleteArrayDescriptor(KOV_array_t a);
KOV_API KOV_array_t UnDefineArray(KOV_array_t a);
KOV_API KOV_array_t KOV_UnDefineArray(KOV_array_t a);
KOV_API VRENK_procgrid_desc_p AllocateProcessorGrid(int rank, int *grid_extents);
KOV_API int DeleteProcessorGrid(VRENK_procgrid_desc_p grid);
KOV_API int KOV_thread_sml_value(void);

/* Shared-memory storage of kinds KOV_USE_MMAP and KOV_USE_SHMGET. */
KOV_API int kov_shmem_desc_init(VRENK_descriptor_p d, int kind);
KOV_API int KOV_i_shmem_desc_free(VRENK_descriptor_p d);

#ifdef __cplusplus
}
#endif

#endif /* VRENK_DESC_H */
