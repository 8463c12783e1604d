/* Interval lists: for one axis of a dense array and one process, the runs
 * of a strided global section that the process holds, each with its global
 * and its local index range (upper ends exclusive). */
#ifndef VRENK_INTERVALS_H
#define VRENK_INTERVALS_H

#include <stdint.h>
#include "vrenk_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct intervals_s {
  int32_t ni;
  int32_t *lstart;
  int32_t *lend;
  int32_t stride;
  int32_t *lsstart;
  int32_t *lsend;
  int32_t reserved1;
} intervals_t, *intervals_p;

/* Building and releasing lists (sections with a positive stride). */
int gi_to_li(int lower, int upper, int stride, int *count, int32_t *lstart, int32_t *lend,
             int32_t *lsstart, int32_t *lsend, int extent, int block, int nproc, int dist,
             int capacity, int *status);
int get_intervals_on_proc(VRENK_descriptor_p a, int axis, int lower, int upper, int stride,
                          intervals_p *list, int coordinate);
int get_intervals(VRENK_descriptor_p a, int axis, int lower, int upper, int stride,
                  intervals_p *list);
int free_interval(intervals_p list);

/* The nested walk over one list per axis, started at axis rank - 1: the
 * last axis outermost, axis 0 fastest, increasing global order within an
 * axis. fn(element address, index vector, arg) for every element; the
 * index vector holds the global indices from index_base. lstrides are the
 * element strides of the local subgrid, shift log2 of the element size;
 * rank and gstrides are passed down unused. */
typedef void (*VRENK_index_fn)(void *element, int *index, void *arg);
int do_intervals(int axis, int rank, intervals_p *lists, VRENK_index_fn fn, void *arg,
                 const int *gstrides, const int *lstrides, int shift, int *index, void *base,
                 int index_base);
/* The same walk by runs of axis 0: fn(first element address, index vector
 * (index[0] the run's first global index), element count, global stride,
 * byte step, arg) once per non-empty run, for kernels that fill a run with
 * one tight loop. */
typedef void (*VRENK_run_fn)(void *first, const int *index, int count, int stride,
                             long byte_step, void *arg);
int do_interval_runs(int axis, intervals_p *lists, VRENK_run_fn fn, void *arg,
                     const int *lstrides, int shift, int *index, void *base, int index_base);

/* Owner and local offset of any element of one array, from tables built
 * once (one array's tables at a time, in the whole process). ig2po answers
 * 0, or -1 without looking up when there are no tables for a or the index
 * lies outside a. */
int ig2po_start(VRENK_descriptor_p a);
int ig2po(VRENK_descriptor_p a, const int *global, int *process, int *offset);
int ig2po_end(VRENK_descriptor_p a);
/* Strides of the process grid's extents in the grid's majorness. */
int GET_PSTRIDES(VRENK_descriptor_p a, int *strides);

/* Operations on lists and sections. */
int interval_size(intervals_p list);
int interval_reverse(int lb, int ub, int st, int *rlb, int *rub, int *rst);
int intv_copy(intervals_p a, intervals_p *b);
int intv_get_num(intervals_p list);
int dump_interval(intervals_p list);
int debug_interval(intervals_p list);
int intervals_merge(intervals_p a, intervals_p b, intervals_p *c);
int intervals_convert(int lb_a, int ub_a, int st_a, int lb_b, int ub_b, int st_b,
                      intervals_p list, int rv);
int ast_get_increasing_intervals(int rank, const int *lb_a0, const int *ub_a0,
                                 const int *st_a0, const int *lb_b0, const int *ub_b0,
                                 const int *st_b0, int **lb_a, int **ub_a, int **st_a,
                                 int **rv_a, int **lb_b, int **ub_b, int **st_b,
                                 int **rv_b);
int ast_free_increasing_intervals(int **lb_a, int **ub_a, int **st_a, int **rv_a,
                                  int **lb_b, int **ub_b, int **st_b, int **rv_b);

/* Descriptor queries of the section transfer. */
int are_shared_va(int n, ...);
int ast_arrays_check(VRENK_descriptor_p a, VRENK_descriptor_p b);
int get_world_rank(VRENK_descriptor_p d, int k);
int part_of(VRENK_descriptor_p d, int world_rank, int *position);
int get_pindex(VRENK_descriptor_p d, int k, int *coords);
int get_gl_strides(VRENK_descriptor_p d, int *global, int *local);
int get_gl_strides_perm(VRENK_descriptor_p d, int *global, int *local, const int *map);
int GET_RM_SG_SIZE(VRENK_descriptor_p d, int axis, int c, int *size);
int get_gl_strides_perm_i(VRENK_descriptor_p d, int *global, int *local, const int *map,
                          int k);

/* The packing walk, one member per element size: iflag 1 gathers from
 * storage into the buffer, anything else scatters from the buffer. */
#define VRENK_INTERVAL_WALKS(suffix)                                                           \
  int do_intervals_copy_##suffix(int start, int rank, intervals_p *intervals,                  \
                                 const int *lstrides, int esize, void *addr,                   \
                                 void *buffer, long *offset, int iflag, const int *rv,         \
                                 const int *rva);                                              \
  int do_iv_copy_shm_##suffix(int start, int rank, intervals_p *intervals_a,                   \
                              intervals_p *intervals_b, const int *lstrides_a,                 \
                              const int *lstrides_b, int esize, void *addr_a,                  \
                              void *addr_b, const int *rv_a, const int *rva_a,                 \
                              const int *rv_b, const int *rva_b);
VRENK_INTERVAL_WALKS(i4)
VRENK_INTERVAL_WALKS(r8)
VRENK_INTERVAL_WALKS(c16)
#undef VRENK_INTERVAL_WALKS

/* The section transfer: element n of A's section along axis i goes to
 * element n of B's section along axis perm[i]. Upper bounds exclusive,
 * strides of either sign. */
int KOV_i_ast(VRENK_descriptor_p a, VRENK_descriptor_p b, const int *lb_a0,
              const int *ub_a0, const int *st_a0, const int *lb_b0, const int *ub_b0,
              const int *st_b0, const int *perm_axis);
int KOV_i_ast_check(VRENK_descriptor_p a, VRENK_descriptor_p b, const int *lb_a0,
                    const int *ub_a0, const int *st_a0, const int *lb_b0,
                    const int *ub_b0, const int *st_b0, const int *perm_axis);
/* 0 when the array's element count fits the transfer's int strides, else
 * the extents code. */
int KOV_i_ast_strides_fit(VRENK_descriptor_p d);
int KOV_i_copy_array_detailed(VRENK_descriptor_p a, VRENK_descriptor_p b,
                              const int *lower_a, const int *upper_a,
                              const int *stride_a, const int *lower_b,
                              const int *upper_b, const int *stride_b, const int *perm);

#ifdef __cplusplus
}
#endif

#endif /* VRENK_INTERVALS_H */
