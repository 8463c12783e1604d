/* The gather-scatter plan of a distributed vector (a rank-1 dense array):
 * who holds which global index, with which a whole copy of the vector is
 * gathered onto every process and a whole copy is put back into the
 * distributed layout. Internal to the library. */
#ifndef VRENK_GATHER_SCATTER_H
#define VRENK_GATHER_SCATTER_H

#include <stdint.h>
#include "vrenk_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct gather_scatter_plan {
  /* 1 when the pieces gathered in grid order are not the vector in global
   * order (some process holds more than one block, or the first block lies
   * on a process other than the first), else 0. */
  int32_t cyclic;
  /* The extent of the vector. */
  int32_t n;
  /* Per global index, the grid coordinate holding it. */
  int32_t *owner;
  /* Grid extent + 1 entries: offsets[q] indices are held by the coordinates
   * below q; the last entry is n. */
  int32_t *offsets;
  /* Per global index: the indices of coordinate 0 in ascending order, then
   * those of coordinate 1, and so on; from indices[offsets[q]] on, the
   * indices in the local order of coordinate q. */
  int32_t *indices;
} gather_scatter_plan;

/* Builds the plan of the rank-1 array x into *plan; returns 0 (running out
 * of memory is the memory failure report). */
int KOV_i_gather_scatter_setup(VRENK_descriptor_p x, gather_scatter_plan **plan);
/* The whole x, in global order, into dest on every process of x's grid;
 * 13 when x's rank is not 1, else 0. */
int KOV_i_gather_vec(VRENK_descriptor_p x, void *dest, gather_scatter_plan *plan);
/* This process's elements of the whole vector in source into x's local
 * part; 13 when x's rank is not 1, else 0. */
int KOV_i_scatter_vec(void *source, VRENK_descriptor_p x, gather_scatter_plan *plan);
/* Frees the plan and its tables; returns 0. */
int KOV_i_gather_scatter_dealloc(gather_scatter_plan *plan);

/* Places the elements gathered in coordinate order at their global
 * indices: gathered[k] goes to dest[indices[k]]. */
void reorder_local_vector(int type, const void *gathered, void *dest, const int32_t *offsets,
                          const int32_t *indices, int nprocs);

#ifdef __cplusplus
}
#endif

#endif /* VRENK_GATHER_SCATTER_H */
