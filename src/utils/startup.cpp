// Start-up and shut-down of the library.
#include <mutex>

#include "platform.h"
#include "vrenk_errors.h"
#include "vrenk_blacs.h"
#include "vrenk_global.h"
#include "vrenk_handles.h"
#include "vrenk_proc_grid.h"
#include "vrenk_pub_threads.h"
#include "vrenk_safety.h"
#include "vrenk_sysinfo.h"
#include "vrenk_timers.h"

extern "C" {
MPI_Comm VRENK_COMM_WORLD = MPI_COMM_NULL;
int VRENK_nprocs = 0;
int VRENK_myrank = 0;
}

namespace {

// init_procedure_mutex serialises whole start-up and shut-down runs;
// init_status_mutex guards the flag itself.
std::mutex init_procedure_mutex;
std::mutex init_status_mutex;
int VRENK_is_initialized = 0;

void set_initialized(int value) {
  std::lock_guard<std::mutex> lock(init_status_mutex);
  VRENK_is_initialized = value;
}

int initialized() {
  std::lock_guard<std::mutex> lock(init_status_mutex);
  return VRENK_is_initialized;
}

// Steps shared by KOV_init and VRENK_init_detailed, with
// init_procedure_mutex held and MPI running.
int start(MPI_Comm comm) {
  int rc = 0;
  VRENK_i_check_mt_status();
  MPI_Comm_dup(comm, &VRENK_COMM_WORLD);
  int result = MPI_UNEQUAL;
  MPI_Comm_compare(VRENK_COMM_WORLD, MPI_COMM_WORLD, &result);
  if (result != MPI_CONGRUENT) KOV_i_error_internal("vrenk_init", 117);
  KOV_cleanup_register_func(KOV_wrap_free_VRENK_COMM_WORLD);
  MPI_Comm_size(VRENK_COMM_WORLD, &VRENK_nprocs);
  MPI_Comm_rank(VRENK_COMM_WORLD, &VRENK_myrank);
  VRENK_i_set_safety_level_from_env();
  VRENK_i_init_nodeinfo(&rc);
  KOV_sys_smp_info_init();
  if (VRENK_myrank == 0 && KOV_i_check_libkalvix_xarch() != 0) KOV_i_warning_libkalvix_xarch();
  VRENK_i_get_timingState_from_env();
  VRENK_i_system_timerInit();
  // The flag is set before the grid layer starts: the grid layer starts the
  // library itself when it finds it down, which would wait on
  // init_procedure_mutex, held here.
  set_initialized(1);
  int me, n;
  Cblacs_pinfo(&me, &n);
  KOV_cleanup_register_func(standard_arithmetic);
  return rc;
}

bool mpi_finalized() {
  int down = 0;
  MPI_Finalized(&down);
  return down;
}

}  // namespace

extern "C" {

void VRENK_initialized(int *flag) { *flag = initialized(); }

void KOV_wrap_MPI_Finalize(void) { MPI_Finalize(); }

void KOV_wrap_free_VRENK_COMM_WORLD(void) {
  if (VRENK_COMM_WORLD != MPI_COMM_NULL && !mpi_finalized()) MPI_Comm_free(&VRENK_COMM_WORLD);
  VRENK_COMM_WORLD = MPI_COMM_NULL;
}

int KOV_init(void) {
  TRELL_kov_init();
  std::lock_guard<std::mutex> lock(init_procedure_mutex);
  if (initialized()) return 0;
  // Once MPI has been finalised the library can no longer start.
  if (mpi_finalized()) return KOV_ERR_NOT_INIT;
  int running = 0;
  MPI_Initialized(&running);
  if (!running) {
    MPI_Init(nullptr, nullptr);
    KOV_cleanup_register_func(KOV_wrap_MPI_Finalize);
  }
  return start(MPI_COMM_WORLD);
}

int VRENK_init_detailed(MPI_Comm comm) {
  std::lock_guard<std::mutex> lock(init_procedure_mutex);
  if (initialized()) return 0;
  int running = 0;
  MPI_Initialized(&running);
  if (!running || mpi_finalized()) return KOV_ERR_NOT_INIT;
  return start(comm);
}

// The whole shut-down runs under init_procedure_mutex, so that a second
// KOV_exit or an implicit start racing this one waits and then finds the
// library down (or starts it afresh) instead of tearing it down twice.
int KOV_exit(void) {
  std::lock_guard<std::mutex> lock(init_procedure_mutex);
  if (!initialized()) return KOV_ERR_NOT_INIT;
  KOV_i_blacs_context_set(0);
  KOV_i_blacs_context_freelist();
  int rc = VRENK_i_delete_all_procgrids();
  VRENK_i_handle_retire_dense();
  // Cleared before the grid layer stops: a grid-layer exit while the library
  // is up turns into KOV_exit.
  set_initialized(0);
  Cblacs_exit(1);
  MPI_Barrier(VRENK_COMM_WORLD);
  VRENK_i_nodeinfo_cleanup();
  VRENK_i_deallocate_timer();
  KOV_cleanup_run();
  return rc;
}

int VRENK_MPI_Comm_translate_ranks(MPI_Comm comm1, int n, int *ranks1, MPI_Comm comm2,
                                   int *ranks2) {
  MPI_Group g1, g2;
  MPI_Comm_group(comm1, &g1);
  MPI_Comm_group(comm2, &g2);
  int rc = MPI_Group_translate_ranks(g1, n, ranks1, g2, ranks2);
  MPI_Group_free(&g1);
  MPI_Group_free(&g2);
  return rc;
}

int VRENK_get_nprocs(int *nprocs) {
  if (!nprocs) return KOV_ERR_ARG_NULL;
  *nprocs = VRENK_nprocs;
  return 0;
}

int VRENK_get_myrank(int *rank) {
  if (!rank) return KOV_ERR_ARG_NULL;
  *rank = VRENK_myrank;
  return 0;
}

void VRENK_get_mynode_id(int *id, int *ierr) {
  if (!id) {
    if (ierr) *ierr = KOV_ERR_ARG_NULL;
    return;
  }
  *id = VRENK_myrank;
  if (ierr) *ierr = 0;
}

void VRENK_barrier(void) {
  MPI_Comm world;
  VRENK_i_MPI_get_comm_world(&world);
  if (world != MPI_COMM_NULL) MPI_Barrier(world);
}

}  // extern "C"
