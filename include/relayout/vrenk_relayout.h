/* Re-layout: copies of dense arrays with other block sizes or on another
 * array's process grid, copies between two layouts with or without an
 * exchange of two axes, and views of an array with extent-1 axes inserted
 * over the same storage. Collective where the declarations and copies they
 * make are. Arrays they declare belong to the caller.
 *
 * The face of the re-layout facility, which stands on the movers and the
 * axis permutation; below, for C++ callers, the layout predicates and the
 * re-layouts of the dense solvers. */
#ifndef VRENK_RELAYOUT_H
#define VRENK_RELAYOUT_H

#include "vrenk_proc_grid.h"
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

/* The same view, declared on prefer (which the caller holds) when prefer
 * is the grid the view needs: of rank n, a's grid order, a's grid extents
 * with 1 at the listed positions and a's processes; on the grid the
 * registry finds or makes otherwise. */
KOV_API void VRENK_i_create_padded_array_alias_on(VRENK_descriptor_p a, VRENK_descriptor_p *alias,
                                                  int n, const int *positions,
                                                  VRENK_procgrid_desc_p prefer);

/* Drops the view's grid link and its descriptor; the storage stays. */
KOV_API int VRENK_i_free_padded_array_alias(VRENK_descriptor_p *alias);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus

/* The layout predicates and re-layouts of the dense solvers.
 *
 * The solvers run LAPACK on every instance a process holds, or a ScaLAPACK
 * routine on one distributed matrix; both need fixed layouts: the matrix
 * axes first and whole on each process with the instance axes spread, or
 * one axis spread in contiguous blocks over a one-dimensional grid. The
 * predicates tell whether an array already has such a layout; each
 * re-layout either hands back the array itself (its output equals its
 * input, nothing is copied, the caller must not free it) or declares a new
 * array with malloc storage, which the caller frees with VRENK_free. The
 * dependencies read column-major storage, so an array stored by rows
 * (major VRENK_MAJOR_ROW) is never handed back.
 *
 * Axis maps: entry k names the input axis that sits at axis k of the new
 * array. A re-layout that places axes puts the named axes at their
 * positions and every other axis, in increasing order, in the remaining
 * positions, so operands whose matrix axes stand at different positions
 * still pair their instances alike. The new array is filled through the
 * inverse map; a copy back into the input uses the map itself.
 *
 * Every routine takes descriptors its caller has translated, validated and
 * locked. The re-layouts that declare are collective over the calling
 * thread's world communicator (the reuse tests read only fields every
 * process holds alike); the predicates are local. Internal to the
 * library: their names carry no prefix, so they have C++ linkage and never
 * meet a caller's C symbols of the same names. */

namespace kov {

// The process count of a grid, and a ceiling division of positive counts.
inline int grid_count(VRENK_procgrid_desc_p g) {
  int n = 1;
  for (int i = 0; i < g->rank; ++i) n *= g->grid_extents[i];
  return n;
}

inline int ceil_div(int e, int p) { return e / p + (e % p != 0 ? 1 : 0); }

}  // namespace kov

/* Element types: the slot of a type in six-slot tables (int4 0, int8 1,
 * real4 2, real8 3, complex 4, double_complex 5) and its size in bytes;
 * -1 for an unknown code. */
int type_id(int type);
int type_size(int type);
int type_is_scalapack(VRENK_descriptor_p a);
int type_is_real(VRENK_descriptor_p a);
int type_is_complex(VRENK_descriptor_p a);

/* Over a list of n arrays, compared with the first (1 for n below 2). */
int have_same_type(int n, VRENK_descriptor_p *list);
int have_same_rank(int n, VRENK_descriptor_p *list);
int have_same_extents(int n, VRENK_descriptor_p *list);
/* The largest process count of the arrays' grids; -1 for n below 1. */
int max_np(int n, VRENK_descriptor_p *list);

/* out[map[j]] = j for j in 0 .. n-1; returns 0. */
int perm_invert(int n, const int *map, int *out);

/* 1 and the home grid position when the array is held whole by one process
 * (distribution kind 0, or every axis whole), else 0 and -1. */
int is_local(VRENK_descriptor_p a, int *position);
/* The instances this process holds of a layout whose first `whole` axes
 * are whole on every process that holds any of it and whose other axes
 * count instances: 0 where the local extents are not whole, also when the
 * process carries a storage address (the caller's storage given on every
 * process, a node-shared segment). */
long instances_held(VRENK_descriptor_p a, int whole);
/* The process at linear position `position` of a's grid (its process
 * table's entry), and the process that holds a whole (-1 when a is
 * spread). */
int process_of_position(VRENK_descriptor_p a, int position);
int holder_of(VRENK_descriptor_p a);
/* 1 (and the position) when every array is held whole at one and the same
 * home position; 0 otherwise; -1 for n below 1. */
int are_local(int n, VRENK_descriptor_p *list, int *position);
/* Per process: 1 when the calling process holds all of the array or none
 * of it on every axis (or the distribution kind is 0). */
int VRENK_i_array_is_local(VRENK_descriptor_p a);
/* The home position: `home` for distribution kind 0, else the linear
 * position of the block starts in the array's own storage order. */
int VRENK_i_get_home_rank(VRENK_descriptor_p a);
/* 1 on a single shared-memory node when every array lives in a shared
 * segment; addresses[i] then holds each segment's base. */
int are_shared(VRENK_descriptor_p *list, int n, void **addresses);
/* 1 when a and b have the same layout axis by axis and the same orders. */
int are_aligned(VRENK_descriptor_p a, VRENK_descriptor_p b);
int on_single_smp_(void);

/* 1 when a lies on a grid of np processes with every axis but the last
 * whole and the last in blocks of ceil(extent / np). */
int array_is_nice(VRENK_descriptor_p a, int np);
/* 1 when a lies on pg's processes in pg's order, block starts 0, axis k
 * spread over all of them in blocks of *block (NULL: ceil(extent / P)),
 * every other axis on a grid axis of extent 1. */
int IS_G1_ON_PG(VRENK_descriptor_p a, VRENK_procgrid_desc_p pg, int k, const int *block);

/* The grid of pg's rank and order with extent 1 on every axis but k, which
 * holds all of pg's processes in pg's order. The grid carries a link for
 * the caller (release with VRENK_i_delete_procgrid_desc). Collective. */
int get_flat_pgrid(VRENK_procgrid_desc_p pg, int k, VRENK_procgrid_desc_p *out);

/* Axis a first, every axis but the last whole, the last in blocks over
 * processes 0 .. np-1; always filled. */
int make_llg1(VRENK_descriptor_p a, VRENK_descriptor_p *b, int axis_a, int *map, int np);
/* Axes a and b first and second, otherwise as make_llg1. */
int make_llg2(VRENK_descriptor_p a, VRENK_descriptor_p *b, int axis_a, int axis_b, int *map,
              int np);
/* Axis a at position c and b at e, both whole; rank 2: on the first process
 * of pg; rank 3 and more: the highest other position in blocks over pg's
 * processes. Filled when copy is set. */
int MAKE_LL2_ON_PG(VRENK_descriptor_p a, VRENK_descriptor_p *b, int axis_a, int axis_b, int pos_c,
                   int pos_e, int *map, VRENK_procgrid_desc_p pg, int copy);
/* Axis a at position b, spread over pg's processes in blocks of *block
 * (NULL: ceil(extent / P)); every other axis whole. */
int MAKE_G1_ON_PG(VRENK_descriptor_p a, VRENK_descriptor_p *b, int axis_a, int pos_b, int *map,
                  VRENK_procgrid_desc_p pg, int copy, const int *block);
/* Axis a at position c, that axis whole, the others on the default grid. */
int MAKE_L1_GALL(VRENK_descriptor_p a, VRENK_descriptor_p *b, int axis_a, int pos_c, int *map,
                 int copy);
int MAKE_L1_GBALL(VRENK_descriptor_p a, VRENK_descriptor_p *b, int axis_a, int pos_c, int *map,
                  int copy);
/* The whole array on process 0, or on process q. */
int MAKE_LOCAL_ARRAY(VRENK_descriptor_p a, VRENK_descriptor_p *b, int copy);
int MAKE_LOCAL_ARRAY_ON_PROC(VRENK_descriptor_p a, VRENK_descriptor_p *b, int copy, int q);
/* Rank 2: axis a at position 0 and b at 1, both whole on process q (a
 * itself when it is held so). Filled when copy is set. */
int MAKE_LL2_ON_PROC(VRENK_descriptor_p a, VRENK_descriptor_p *b, int axis_a, int axis_b, int *map, int q,
                     int copy);
/* Every axis in blocks of ceil(extent / grid extent); always filled. */
int make_block(VRENK_descriptor_p a, VRENK_descriptor_p *b);
/* Rank 2: the transpose's layout on a's grid (map (1, 0)), filled by the
 * transpose when copy is set; -1 for any other rank. */
int get_trans_array_on_pg(VRENK_descriptor_p a, VRENK_descriptor_p *b, int *map, int copy);

/* Square-block copies. make_square_copy: a's axes and grid, every axis
 * distributed, the blocks of axes row and col both min(their blocks,
 * max_block), filled by the array copy; the declaration's or the copy's
 * code. make_square_matrix: rank 2, a's axis row on axis 0 and col on axis
 * 1 (axis 0 held whole), blocks b x b, filled by the redistribution; the
 * declaration's code. */
int make_square_copy(VRENK_descriptor_p a, int row, int col, int max_block,
                     VRENK_descriptor_p *copy);
int make_square_matrix(VRENK_descriptor_p a, int row, int col, int b, VRENK_descriptor_p *copy);

#endif /* __cplusplus */

#endif /* VRENK_RELAYOUT_H */
