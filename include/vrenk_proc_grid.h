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

/* Rank in the grid's parent communicator of every linear grid position, or
 * NULL when the grid has no table. */
static inline int32_t *VRENK_procgrid_proc_table(VRENK_procgrid_desc_p g) {
  return (g && g->global_comminfo) ? g->global_comminfo->proc_table : 0;
}
static inline int32_t *VRENK_desc_pgrid_proc_table(VRENK_descriptor_p d) {
  return d ? VRENK_procgrid_proc_table(d->procgrid_descriptor) : 0;
}

/* Grid extents for an incomplete shape request (NULL hint: every axis free). */
KOV_API void VRENK_i_calc_procgrid_extents(int rank, int major, int nprocs, const int *hint,
                                   int *extents);
/* a * b = p, a >= b, b the largest factor of p not above its square root. */
KOV_API void VRENK_i_int2square(int p, int *a, int *b);
KOV_API void find_best_sqgrid(long limit, long product, long *best, const long *factors, int count,
                      int index);

/* Releases every process grid at shut-down. */
KOV_API int VRENK_i_delete_all_procgrids(void);

#ifdef __cplusplus
}
#endif

#endif /* VRENK_PROC_GRID_H */
