// Fortran-callable twins of the runtime entries: every argument by address,
// the code in the last argument (or, where noted, the function result).
#include "vrenk_global.h"
#include "vrenk_safety.h"
#include "vrenk_timers.h"

extern "C" {

KOV_API void kov_init_(int *ierr) { *ierr = KOV_init(); }
KOV_API void kov_exit_(int *ierr) { *ierr = KOV_exit(); }

KOV_API int kov_set_safety_(int *level) { return KOV_set_safety(*level); }
KOV_API int kov_get_safety_(void) { return KOV_get_safety(); }

KOV_API void vrenk_set_spokesnode_(int *process, int *ierr) {
  *ierr = VRENK_set_spokesnode(*process);
}
KOV_API void vrenk_get_nprocs_(int *nprocs, int *ierr) { *ierr = VRENK_get_nprocs(nprocs); }
KOV_API void kov_get_nprocs_(int *nprocs, int *ierr) { *ierr = VRENK_get_nprocs(nprocs); }
KOV_API void vrenk_get_myrank_(int *rank, int *ierr) { *ierr = VRENK_get_myrank(rank); }
KOV_API void vrenk_get_mynode_id_(int *id, int *ierr) {
  int value;
  VRENK_get_mynode_id(&value, ierr);
  *id = value + 1;
}
// On the calling thread's world, like every collective of a thread.
KOV_API void vrenk_barrier_(void) {
  MPI_Comm w;
  VRENK_i_MPI_get_comm_world(&w);
  MPI_Barrier(w);
}

// Timer indices are the same numbers as from C.
KOV_API void vrenk_timerinit_(int *index, int *ierr) { *ierr = VRENK_timerInit(*index); }
KOV_API void vrenk_timeron_(int *index, int *ierr) { *ierr = VRENK_timerOn(*index); }
KOV_API void vrenk_timeroff_(int *index, int *ierr) { *ierr = VRENK_timerOff(*index); }
KOV_API void vrenk_timerread_(int *index, double *seconds, int *ierr) {
  *ierr = VRENK_timerRead(*index, seconds);
}
KOV_API void vrenk_timerreadmax_(int *index, double *seconds, int *ierr) {
  *ierr = VRENK_timerReadMax(*index, seconds);
}

KOV_API void vrenk_i_timerinit_(int *index) { VRENK_i_timerInit(*index); }
KOV_API int vrenk_i_timeron_(int *index) { return VRENK_i_timerOn(*index); }
KOV_API int vrenk_i_timeroff_(int *index) { return VRENK_i_timerOff(*index); }
KOV_API double vrenk_i_timerread_(int *index) { return VRENK_i_timerRead(*index); }
KOV_API int vrenk_i_timerenable_(int *index) { return VRENK_i_timerEnable(*index); }
KOV_API int vrenk_i_timerdisable_(int *index) { return VRENK_i_timerDisable(*index); }

}  // extern "C"
