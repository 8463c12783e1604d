/* Records shared by every facility of the library: dense descriptors, their
 * locks and shared-memory storage, and the ScaLAPACK-layout record. */
#ifndef VRENK_TYPES_H
#define VRENK_TYPES_H

#include <stdint.h>
#include <mpi.h>
#include <kov/kov-c.h>
#include "native_thread_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Magic numbers: the first, pointer-wide word of every handle's record. */
#define VRENK_MAGIC_DENSE 101
#define VRENK_MAGIC_SPARSE 103
#define VRENK_MAGIC_PGRID 105

/* Largest rank of an array or a process grid. */
#define VRENK_MAX_RANK 31

typedef mutex_t VRENK_mutex_t;
typedef cond_t VRENK_cond_t;
typedef thread_t VRENK_thread_t;
typedef thread_key_t VRENK_thread_key_t;

/* Counting lock of a descriptor. */
typedef struct VRENK_data_lock_s {
  VRENK_mutex_t *data_lock_mutex;
  VRENK_cond_t *data_lock_cv;
  int32_t level;
  int32_t waiters;
  VRENK_thread_t thread_id;
} VRENK_data_lock_t, *VRENK_data_lock_p;

/* ScaLAPACK descriptor layout, passed unchanged to the distributed routines. */
typedef struct VRENK_PBLAS_descriptor_s {
  int32_t dtype_a, ctxt_a, m_a, n_a, mb_a, nb_a, rsrc_a, csrc_a, lld_a;
} VRENK_PBLAS_descriptor_t, *VRENK_PBLAS_descriptor_p;

/* Storage of an array on one SMP node: one segment holds the subgrids of
 * every grid process of the node, in node-process order. */
struct quarn_segment_s;
typedef struct KOV_shmem_desc_s {
  void *base_address;
  int32_t n_smps;             /* not filled */
  int32_t my_smp_rank;        /* not filled */
  int32_t *shared_sgrid_owner; /* not filled */
  int32_t n_same_smp;         /* not filled */
  int32_t *same_smp_list;     /* not filled */
  MPI_Comm smp_comm;
  void **sgrid_addr; /* per grid position; null off this node */
  struct quarn_segment_s *A;
} KOV_shmem_desc_t, *KOV_shmem_desc_p;

struct VRENK_procgrid_desc_s;

/* Dense array descriptor. */
typedef struct VRENK_descriptor_s {
  intptr_t magic_number;
  KOV_data_type type;
  int32_t size;
  int32_t rank;
  int32_t *extents;
  int32_t *block_sizes;
  int32_t *block_start;
  int32_t *subgrid_sizes;
  KOV_boolean_t *axis_is_local;
  void *local_data_address;
  int32_t distrib;
  int32_t home;
  VRENK_majorness_e major;
  KOV_alloc_type allocation_type;
  KOV_shmem_desc_p shm_descriptor;
  VRENK_data_lock_p lock;
  struct VRENK_procgrid_desc_s *procgrid_descriptor;
  VRENK_PBLAS_descriptor_p pblas_descriptor;
} VRENK_descriptor_t, *VRENK_descriptor_p;

#ifdef __cplusplus
}
#endif

#endif /* VRENK_TYPES_H */
