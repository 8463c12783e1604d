// Counts of MPI calls the library makes, through the profiling interface.
// Link mpi_counters.cpp into the test program itself. The counts are
// raised atomically, so threads may make the calls; read them when the
// threads are done.
#pragma once

#include <vector>

namespace kovtest {
struct MpiCounts {
  long barrier = 0;
  long comm_dup = 0;
  long comm_split = 0;
  long comm_create = 0;
  long comm_free = 0;
  long sends = 0;  // point-to-point sends of every mode, blocking or not
  long from_world = 0;  // communicators made from MPI_COMM_WORLD itself
  long keyval_create = 0;
  long keyval_free = 0;
  // All-to-all exchanges (the transposes of the parallel FFTs).
  long alltoallv = 0;
  long alltoall = 0;
  // Gathers of data: MPI_Gather, MPI_Gatherv, MPI_Allgather, MPI_Allgatherv.
  long gathers = 0;
};
extern MpiCounts mpi_counts;

// While set, the destination rank of every point-to-point send is appended
// to sent_to, in the order of the calls.
extern bool log_sends;
extern std::vector<int> sent_to;

// Point-to-point sends (MPI_Sendrecv included) carrying one tag: while
// watch_tag is not -1, each such send raises watched.
extern int watch_tag;
extern long watched;

// While set, every MPI_Send waits for its matching receive (as
// MPI_Ssend), so an exchange that relies on MPI's buffering hangs.
extern bool synchronous_sends;
}  // namespace kovtest
