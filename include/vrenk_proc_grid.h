/* Process grids and their communicator records. */
#ifndef VRENK_PROC_GRID_H
#define VRENK_PROC_GRID_H

#include "vrenk_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Communicators of one grid as seen by one thread's world communicator. */
typedef struct VRENK_procgrid_comminfo_s {
  MPI_Comm all_comm;
  MPI_Comm *axis_comm;
  MPI_Comm parent_comm;
  int32_t *proc_table;
  int32_t blacs_context; /* -100 none yet, -1 outside the BLACS grid */
  struct VRENK_procgrid_comminfo_s *next;
} VRENK_procgrid_comminfo_t, *VRENK_procgrid_comminfo_p;

typedef struct VRENK_procgrid_desc_s {
  intptr_t magic_number;
  int32_t rank;
  VRENK_majorness_e major;
  int32_t *grid_extents;
  int32_t *grid_coor; /* -1 on every axis outside the grid */
  int32_t number_of_links;
  int32_t external_procgrids;
  VRENK_procgrid_comminfo_p global_comminfo;
  VRENK_procgrid_comminfo_p reserved_comminfo;
  VRENK_thread_key_t comminfo_key;
  struct VRENK_procgrid_desc_s *next;
} VRENK_procgrid_desc_t, *VRENK_procgrid_desc_p;

/* Request levels of the descriptor lock: what a thread needs of a grid. */
typedef enum {
  VRENK_PGRID_LOCK_ALL = 0,     /* communicators and, for rank 1 and 2, a BLACS grid */
  VRENK_PGRID_LOCK_NOBLACS = 1, /* communicators only */
  VRENK_PGRID_LOCK_NONE = 2
} VRENK_pgrid_req_type;

/* Making, sharing and releasing grids. */
KOV_API VRENK_procgrid_desc_p VRENK_set_procgrid_desc(int rank, int major, int *extents);
KOV_API VRENK_procgrid_desc_p VRENK_i_set_procgrid_desc_detailed(int rank, int major,
                                                                  int *extents, int *procs);
KOV_API VRENK_procgrid_desc_p VRENK_i_get_existing_procgrid_desc(int rank, int major,
                                                                  const int *extents,
                                                                  const int *procs, int mode);
KOV_API VRENK_procgrid_desc_p VRENK_i_allocate_procgrid_desc(int rank);
KOV_API VRENK_procgrid_comminfo_p VRENK_i_allocate_procgrid_comminfo(int rank);
KOV_API void VRENK_i_register_procgrid_desc_link(VRENK_procgrid_desc_p grid);
KOV_API int VRENK_i_deregister_procgrid_desc_link(VRENK_procgrid_desc_p grid);
KOV_API int VRENK_i_delete_procgrid_desc(VRENK_procgrid_desc_p grid);
KOV_API VRENK_procgrid_comminfo_p VRENK_get_procgrid_comminfo(VRENK_procgrid_desc_p grid);
KOV_API int VRENK_i_validate_comminfo(VRENK_procgrid_desc_p grid);
/* Waits until the grid whose reserved record this is is complete. */
void KOV_i_wait_for_procgrid_construction(VRENK_procgrid_comminfo_p reserved);
KOV_API int VRENK_i_create_blacs_grid(VRENK_procgrid_desc_p grid);
KOV_API void VRENK_i_nonworld_comm_free(MPI_Comm *comm);
KOV_API void KOV_set_pgrid_req_level(int level);
KOV_API int KOV_get_pgrid_req_level(void);
KOV_API int VRENK_procgrid_count(void);

/* Accessors of the calling thread's communicator record of a grid. */
KOV_API MPI_Comm VRENK_procgrid_all_comm(VRENK_procgrid_desc_p g);
KOV_API MPI_Comm VRENK_procgrid_axis_comm(VRENK_procgrid_desc_p g, int axis);
KOV_API MPI_Comm *VRENK_procgrid_axis_comm_ptr(VRENK_procgrid_desc_p g);
KOV_API MPI_Comm VRENK_procgrid_parent_comm(VRENK_procgrid_desc_p g);
KOV_API int VRENK_procgrid_proc_table(VRENK_procgrid_desc_p g, int position);
KOV_API int32_t *VRENK_procgrid_proc_table_ptr(VRENK_procgrid_desc_p g);
KOV_API int VRENK_procgrid_icontxt(VRENK_procgrid_desc_p g);
KOV_API MPI_Comm VRENK_desc_pgrid_all_comm(VRENK_descriptor_p d);
KOV_API MPI_Comm VRENK_desc_pgrid_axis_comm(VRENK_descriptor_p d, int axis);
KOV_API MPI_Comm *VRENK_desc_pgrid_axis_comm_ptr(VRENK_descriptor_p d);
KOV_API MPI_Comm VRENK_desc_pgrid_parent_comm(VRENK_descriptor_p d);
KOV_API int VRENK_desc_pgrid_proc_table(VRENK_descriptor_p d, int position);
KOV_API int32_t *VRENK_desc_pgrid_proc_table_ptr(VRENK_descriptor_p d);
KOV_API int VRENK_desc_pgrid_icontxt(VRENK_descriptor_p d);

/* Grid extents for an incomplete shape request (NULL hint: every axis free). */
KOV_API void VRENK_i_calc_procgrid_extents(int rank, int major, int nprocs, const int *hint,
                                   int *extents);
/* a * b = p, a >= b, b the largest factor of p not above its square root. */
KOV_API void VRENK_i_int2square(int p, int *a, int *b);
void find_best_sqgrid(long limit, long product, long *best, const long *factors, int count,
              int index);

/* Releases every process grid at shut-down. */
KOV_API int VRENK_i_delete_all_procgrids(void);

#ifdef __cplusplus
}
#endif

#endif /* VRENK_PROC_GRID_H */
