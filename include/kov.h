/* KOV umbrella header. */
#ifndef KOV_H
#define KOV_H
#include <mpi.h>
#include <kov/kov-c.h>

#ifdef __cplusplus
extern "C" {
#endif
/* In multithreaded mode (MPI started at MPI_THREAD_MULTIPLE), makes a
 * private duplicate of comm (congruent with the library's world) the
 * calling thread's world communicator; every collective the library runs
 * for this thread then runs on it. */
int KOV_thread_comm_setup(MPI_Comm comm);
#ifdef __cplusplus
}
#endif
#endif
