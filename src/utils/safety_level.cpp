// The safety level: one process-wide setting, always equal on every process
// because rank 0 decides it and broadcasts the decision.
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "vrenk_entry.hpp"
#include "vrenk_errors.h"
#include "vrenk_global.h"
#include "vrenk_safety.h"

namespace {

std::atomic<int> safety_level{0};

bool valid_level(long v) { return v == 0 || v == 2 || v == 5 || v == 9; }

// Rank 0 of the thread's world communicator decides {level, code}; every
// process stores rank 0's decision.
int agree_and_store(long requested) {
  MPI_Comm world;
  VRENK_i_MPI_get_comm_world(&world);
  int rank = 0, size = 1;
  if (world != MPI_COMM_NULL) {
    MPI_Comm_rank(world, &rank);
    MPI_Comm_size(world, &size);
  }
  int decision[2] = {0, 0};
  if (rank == 0) {
    if (valid_level(requested))
      decision[0] = static_cast<int>(requested);
    else
      decision[1] = KOV_ERR_SAFELEV_INVAL;
  }
  if (size > 1) MPI_Bcast(decision, 2, MPI_INT, 0, world);
  safety_level.store(decision[0], std::memory_order_relaxed);
  return decision[1];
}

}  // namespace

extern "C" {

int KOV_get_safety(void) { return safety_level.load(std::memory_order_relaxed); }

int VRENK_i_set_safety(int level) { return agree_and_store(level); }

void VRENK_i_set_safety_level_from_env(void) {
  VRENK_i_set_current_procname("main");
  long value = 0;
  if (VRENK_myrank == 0) {
    if (const char *text = std::getenv("KOV_SAFETY")) {
      char *end = nullptr;
      errno = 0;
      long v = std::strtol(text, &end, 10);
      if (end == text || errno == ERANGE || v < -2147483647L || v > 2147483646L)
        KOV_i_error_safety_level_env();
      else
        value = v;
    }
  }
  if (agree_and_store(value) == KOV_ERR_SAFELEV_INVAL) KOV_i_error_safety_level_env();
  KOV_cleanup_register_func(VRENK_i_safety_exit);
}

int KOV_set_safety(int level) {
  return kov::entry<kov::Road{.start = kov::Start::when_down}>(
      "KOV_set_safety", [&] { return VRENK_i_set_safety(level); });
}

// Shut-down returns the level to its load value, so that nothing barriers on
// the released communicator before the next start-up.
void VRENK_i_reset_safety_level(void) { safety_level.store(0, std::memory_order_relaxed); }

}  // extern "C"
