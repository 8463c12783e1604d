/* The parallel sort and grade of dense arrays: the drivers behind the
 * public sort and grade entries, the pieces of the sample sort (sampling,
 * splitters, bucket split, bucket exchange, rebalance into blocks), the
 * grade labels, and the duplicate-removing sort.
 *
 * Every routine takes descriptors its caller has translated, validated and
 * locked. The drivers are collective over the calling thread's world
 * communicator: every process calls them alike, also one that holds no
 * element; the exchanges run on the communicator of the array's grid, whose
 * rank j is the grid's process j, so a grid of any world ranks in any order
 * is served. Keys are int32, int64, float or double (type codes 128, 256,
 * 1024, 2048). Internal to the library: nothing here is exported. */
#ifndef VRENK_PSORT_H
#define VRENK_PSORT_H

#include <mpi.h>
#include <stdint.h>

#include "vrenk_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Message tags of the sample gather and the exchanges (headers and
 * records; data). */
#define VRENK_SORT_TAG_HEADER 2901
#define VRENK_SORT_TAG_DATA 2902
/* Tag of the neighbour messages of the duplicate removal. */
#define VRENK_SORT_TAG_DUP 1001

/* The buckets of one process: bucket j holds count[j] keys (and, for a
 * grade, coords[j] = c * count[j] label integers) bound for process j.
 * The keys of all buckets lie in one buffer, bucket after bucket, as do
 * the labels. */
typedef struct spackets_s {
  int32_t count;       /* number of buckets */
  int32_t elem_size;   /* bytes per key */
  int32_t *source;     /* per bucket: the sender's world rank */
  int32_t *destination; /* per bucket: the bucket number */
  int64_t *elements;   /* per bucket: keys */
  int64_t *coords;     /* per bucket: label integers (grade only) */
  char **data;         /* per bucket: its first key */
  int32_t **coordinates; /* per bucket: its first label integer (grade only) */
  char *key_store;     /* the keys of every bucket */
  int32_t *coord_store; /* the labels of every bucket */
} spackets_s;

/* Drivers. */
int KOV_i_sort(VRENK_descriptor_p a, VRENK_descriptor_p g, const int *options);
int KOV_i_sort_detailed(VRENK_descriptor_p a, VRENK_descriptor_p g, int axis, const int *options);
int KOV_i_grade(VRENK_descriptor_p a, VRENK_descriptor_p g);
int KOV_i_grade_detailed(VRENK_descriptor_p a, VRENK_descriptor_p g, int axis);
/* A new one-axis array *result holding the distinct values of a in
 * ascending order; returns 0. */
int KOV_i_unique_sort(VRENK_descriptor_p a, KOV_array_t *result);

/* Argument checks of the entries: 0 or the first failing code. */
int kov_i_sort_args_check(VRENK_descriptor_p a);
int kov_i_sort_detailed_args_check(VRENK_descriptor_p a, int axis);
int kov_i_grade_args_check(VRENK_descriptor_p a, VRENK_descriptor_p g);
int kov_i_grade_detailed_args_check(VRENK_descriptor_p a, VRENK_descriptor_p g, int axis);

/* Local dispatchers: n keys (zero-based) sorted in place, or with
 * coordinates the c-integer tuples reordered into the stable ascending
 * order of the keys (keys unchanged); options word 0 = 1 picks the radix
 * sorts. The detailed form sorts, or ranks 1-based into ranks, v vectors
 * of n keys one after another. */
void VRENK_i_nodal_sort(int64_t n, void *keys, int32_t *coordinates, int type, int c,
                        const int *options);
int KOV_i_nodal_sort_detailed(int n, void *keys, int32_t *ranks, int type, int64_t v,
                              const int *options);
/* Sorts the keys by the quick-rank kernel and permutes ranks alongside. */
void VRENK_i_nodal_rank(int n, void *keys, int32_t *ranks, int type);

/* Sampling and splitters. */
double kov_i_drand64(uint64_t *state);
void kov_i_pick_random_sample(int rank, int64_t u, const void *keys, int s, void *sample,
                              int type);
void kov_i_sort_extract_splitters(const void *sample, void *out, int type, int64_t total, int P,
                                  int s);
int VRENK_i_find_index_i(int n, const int32_t *splitters, int32_t key);
int VRENK_i_find_index_i8(int n, const int64_t *splitters, int64_t key);
int VRENK_i_find_index_s(int n, const float *splitters, float key);
int VRENK_i_find_index_d(int n, const double *splitters, double key);

/* Buckets: made empty for count buckets, filled by the split, freed by
 * the caller. */
spackets_s *VRENK_i_alloc_spackets(int count, int grade);
void VRENK_i_free_spackets(spackets_s *p);
spackets_s *VRENK_i_split_data(int64_t u, const void *keys, int n, const void *splitters, int type,
                               const int32_t *coordinates, int grade, int c);

/* The bucket exchange: returns the received keys (malloc'd, null when
 * none) ordered by source process, their byte count in *bytes, and for a
 * grade their labels in *coords (c per key). */
void *VRENK_i_recv_buffers(const spackets_s *p, MPI_Comm comm, int64_t *bytes, int grade,
                           int32_t **coords, int c);
/* The rebalance of sorted runs into blocks of m of a total of N. */
void kov_i_fix_align_1d(const void *sorted, void *dest, const int32_t *sorted_coords,
                        int32_t *dest_coords, MPI_Comm comm, int elem_size, int64_t count,
                        int64_t m, int64_t N, int c, int grade);

/* Duplicate removal over a communicator (keys ascending across ranks). */
int kov_i_remove_dup(int n, int *out_count, const void *keys, void *out, MPI_Comm comm, int type);
int kov_i_remove_dup_i4(int n, int *out_count, const int32_t *keys, int32_t *out, MPI_Comm comm);
int kov_i_remove_dup_i8(int n, int *out_count, const int64_t *keys, int64_t *out, MPI_Comm comm);
int kov_i_remove_dup_r4(int n, int *out_count, const float *keys, float *out, MPI_Comm comm);
int kov_i_remove_dup_r8(int n, int *out_count, const double *keys, double *out, MPI_Comm comm);

/* Grade labels: G's local entries receive the 1-based global coordinates
 * of A's local elements, rank(A) integers per element in A's local
 * column-major order. */
int init_g_new(VRENK_descriptor_p g, VRENK_descriptor_p a);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus

/* The exchange schedule: 1 with the next stage in list (ended by -1) and
 * send_first, 0 when the exchange is complete. range_a and range_b hold
 * {first, last}; stage starts at 0. */
int split_plist_for_sendrecv(int r, int P, int *stage, int *range_a, int *range_b, int *list,
                             int *send_first);

/* The label writers of init_g_new: entry = vector[vector[0] + 1] + 1 and
 * entry = vector[0] + 1. */
int32_t *self_coord(int32_t *entry, const int *vector);
int32_t *self_coord1(int32_t *entry, const int *vector);

namespace kov::sort {

/* The thresholds above which the exchanges take the schedule instead of
 * the ordered pairwise exchange: a measure in bytes and a process count
 * (2048 and 500); tests lower them to run the schedule on few processes. */
void set_exchange_thresholds(int64_t bytes, int procs);
bool use_schedule(int64_t measure, int P);

/* The sample sort's first half on the processes of comm (al in the
 * sample-sort layout, blocks of m elements): sampling, splitters, bucket
 * exchange and the local sort of the keys received; returns them (malloc'd,
 * n keys, null when none). */
void *bucket_and_sort(VRENK_descriptor_p al, MPI_Comm comm, int64_t m, int64_t *n);

}  // namespace kov::sort

#endif /* __cplusplus */

#endif /* VRENK_PSORT_H */
