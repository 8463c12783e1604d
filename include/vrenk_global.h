/* Process-wide state of the runtime: the library's world communicator, the
 * start-up flag, the cleanup stack and the calling thread's world. */
#ifndef VRENK_GLOBAL_H
#define VRENK_GLOBAL_H

#include <mpi.h>
#include <kov/kov-c.h>

#ifdef __cplusplus
extern "C" {
#endif

extern KOV_API MPI_Comm VRENK_COMM_WORLD;
extern KOV_API int VRENK_nprocs;
extern KOV_API int VRENK_myrank;

/* Debugger start-up flag, set by TRELL_kov_init. */
extern KOV_API volatile int TRELL_kov_initialized;
KOV_API int TRELL_kov_init(void);

/* Start-up on a communicator congruent with MPI_COMM_WORLD. */
KOV_API int VRENK_init_detailed(MPI_Comm comm);
KOV_API void VRENK_initialized(int *flag);

/* Cleanup stack: callbacks run last-first by KOV_exit. */
typedef void (*KOV_cleanup_fn)(void);
KOV_API void KOV_cleanup_mgr(KOV_cleanup_fn fn, int push);
KOV_API void KOV_cleanup_register_func(KOV_cleanup_fn fn);
KOV_API void KOV_cleanup_run(void);
KOV_API void KOV_wrap_MPI_Finalize(void);
KOV_API void KOV_wrap_free_VRENK_COMM_WORLD(void);

KOV_API int VRENK_MPI_Comm_translate_ranks(MPI_Comm comm1, int n, int *ranks1, MPI_Comm comm2,
                                           int *ranks2);

/* Multithreaded mode: decided once, at the first start-up. */
KOV_API void VRENK_i_check_mt_status(void);
KOV_API int VRENK_i_mt_is_enabled(void);

/* The calling thread's world communicator and its cookie (1 for the
 * library's own world communicator). */
KOV_API void VRENK_i_MPI_get_comm_world(MPI_Comm *comm);
KOV_API int VRENK_i_get_thread_cookie(void);



#ifdef __cplusplus
}
#endif

#endif /* VRENK_GLOBAL_H */
