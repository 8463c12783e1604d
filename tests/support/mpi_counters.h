// Counts of MPI calls the library makes, through the profiling interface.
// Link mpi_counters.cpp into the test program itself.
#pragma once

namespace kovtest {
struct MpiCounts {
  long barrier = 0;
  long comm_dup = 0;
  long comm_split = 0;
  long comm_create = 0;
  long comm_free = 0;
  long keyval_create = 0;
  long keyval_free = 0;
};
extern MpiCounts mpi_counts;
}  // namespace kovtest
