/* Per-thread world communicators, thread cookies, and the mutex held
 * across processes. */
#ifndef VRENK_THREAD_COMM_H
#define VRENK_THREAD_COMM_H

#include <mpi.h>
#include "vrenk_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Site ids of the cross-process critical sections. */
#define KOV_GMUTEX_PROCGRID 100
#define KOV_GMUTEX_GRID_COMMS 200
#define KOV_GMUTEX_CONDITION 31
#define KOV_GMUTEX_COO 120
#define KOV_GMUTEX_SPSOLVE 110
#define KOV_GMUTEX_SPSOLVE_FREE 111
#define KOV_GMUTEX_EIGEN_ITER 1001

KOV_API void VRENK_i_MPI_set_comm_world(MPI_Comm comm);
KOV_API void kov_i_mpi_get_comm_world_(MPI_Fint *comm);
KOV_API int KOV_thread_comm_setup(MPI_Comm comm);
KOV_API void kov_thread_comm_setup_(MPI_Fint *comm, int *ierr);
KOV_API MPI_Comm VRENK_thread_get_internal_comm(MPI_Comm user);
KOV_API int KOV_i_update_cookie_counter(MPI_Comm comm);
KOV_API int KOV_thread_nullify_user_comm(MPI_Comm comm, int keyval, void *entry, void *extra);
KOV_API void KOV_thread_internal_comm_cleanup(void);

/* Enters and leaves a critical section of the processes of group, with
 * messages on comm; every member passes the same site id. */
KOV_API void KOV_thread_global_mutex_lock(VRENK_mutex_t *mutex, MPI_Comm group, MPI_Comm comm,
                                          int site);
KOV_API void KOV_thread_global_mutex_unlock(VRENK_mutex_t *mutex, MPI_Comm group, MPI_Comm comm);
void find_barrier_locker(MPI_Comm group, MPI_Comm comm, int *locker, int *broadcast,
                         int *members, int *scratch);
void barrier_on_plist(const int *members, int count, int me, int locker, int *value,
                      MPI_Comm comm);
int qs_int_compare(const void *a, const void *b);

#ifdef __cplusplus
}
#endif

#endif /* VRENK_THREAD_COMM_H */
