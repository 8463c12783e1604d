/* What the grid layer and the distributed linear-algebra routines call back
 * into: the grid-layer locks, the library BLACS communicator, the shared
 * grid-context cache, per-communicator work records, and the locks around
 * dependency routines that keep saved constants. */
#ifndef VRENK_PUB_THREADS_H
#define VRENK_PUB_THREADS_H

#include <mpi.h>
#include <kov/kov-c.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VRENK_HIDDEN __attribute__((visibility("hidden")))

VRENK_HIDDEN void VRENK_thread_blacs_lock(void);
VRENK_HIDDEN void VRENK_thread_blacs_unlock(void);
VRENK_HIDDEN void VRENK_thread_blacs_sys2blacs_lock(void);
VRENK_HIDDEN void VRENK_thread_blacs_sys2blacs_unlock(void);
VRENK_HIDDEN void VRENK_thread_blacs_pinfo_lock(void);
VRENK_HIDDEN void VRENK_thread_blacs_pinfo_unlock(void);

/* The communicator every BLACS grid is carved from. */
VRENK_HIDDEN MPI_Comm KOV_i_MPI_get_blacs_comm(void);
VRENK_HIDDEN void KOV_i_MPI_set_blacs_comm(MPI_Comm comm);
VRENK_HIDDEN void KOV_i_MPI_reset_blacs_comm(void);

/* Grid-context cache: identical requests share one context. The callers of
 * register, checkdup and decount hold the grid-layer lock for the first two;
 * decount takes it itself. When the last holder exits a context, its number
 * goes back to the grid layer and the cache keeps the record with its
 * communicators ("parked"); an identical request takes the record back
 * under the lowest free number. The cache keeps a bounded number of grids
 * per carving communicator: registering one more drops the least recently
 * requested grid (its parked communicators are released, a held context is
 * released by its last exit). */
VRENK_HIDDEN void KOV_i_blacs_context_register(int nprow, int npcol, const int *map,
                                               MPI_Comm comm, int context);
VRENK_HIDDEN int KOV_i_blacs_context_checkdup(int nprow, int npcol, const int *map,
                                              MPI_Comm comm, int *context);
/* Whether the cache holds the grid, without taking it. */
VRENK_HIDDEN int KOV_i_blacs_context_hasdup(int nprow, int npcol, const int *map, MPI_Comm comm);
VRENK_HIDDEN void KOV_i_blacs_context_decount(int context);
VRENK_HIDDEN int KOV_i_blacs_context_status(void);
VRENK_HIDDEN void KOV_i_blacs_context_set(int flag);
VRENK_HIDDEN void KOV_i_blacs_context_freelist(void);
VRENK_HIDDEN void KOV_i_blacs_context_sweep(void);

/* What the grid layer does with its context records, which are opaque to
 * the cache: detach a record from its number, attach it under the lowest
 * free number as a new grid, release its communicators. Detach and attach
 * run under the grid-layer lock; release runs outside it, since freeing a
 * communicator retires the cache entries carved from it. The grid layer
 * hands these over before it registers its first context. */
typedef struct KOV_blacs_record_ops_s {
  void *(*detach)(int context);
  int (*attach)(void *record);
  void (*release)(void *record);
} KOV_blacs_record_ops_t;
VRENK_HIDDEN void KOV_i_blacs_context_record_ops(const KOV_blacs_record_ops_t *ops);

/* Work records of the PB-BLAS tools kept per communicator cookie. */
typedef struct KOV_pbbuf_s {
  char *buffer;
  int size;
  int abort_context;
} KOV_pbbuf_t;
KOV_API void kov_thread_getpbbuf(KOV_pbbuf_t **record);
KOV_API void kov_thread_ptop(char **topologies);
KOV_API void kov_i_mt_is_enabled_(int *out);
KOV_API void pumma_i_ictxt_(int *context, int *set);

KOV_API void kov_thread_clartg_lock_(void);
KOV_API void kov_thread_clartg_unlock_(void);
KOV_API void kov_thread_zlartg_lock_(void);
KOV_API void kov_thread_zlartg_unlock_(void);
KOV_API void kov_thread_dlartg_lock_(void);
KOV_API void kov_thread_dlartg_unlock_(void);
KOV_API void kov_thread_slartg_lock_(void);
KOV_API void kov_thread_slartg_unlock_(void);
KOV_API void kov_thread_dlamch_lock_(void);
KOV_API void kov_thread_dlamch_unlock_(void);
KOV_API void kov_thread_slamch_lock_(void);
KOV_API void kov_thread_slamch_unlock_(void);

#ifdef __cplusplus
}
#endif

#endif /* VRENK_PUB_THREADS_H */
