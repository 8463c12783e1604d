// Timing shared by the benchmarks: the slowest process's time of one run,
// and the best of several runs, each started together after a barrier.
#pragma once

#include <mpi.h>

#include <algorithm>

namespace bench {

inline double max_over_ranks(double t) {
  MPI_Allreduce(MPI_IN_PLACE, &t, 1, MPI_DOUBLE, MPI_MAX, MPI_COMM_WORLD);
  return t;
}

template <class F>
double best_of(int reps, F &&f) {
  double best = 1e30;
  for (int r = 0; r < reps; ++r) {
    MPI_Barrier(MPI_COMM_WORLD);
    const double t0 = MPI_Wtime();
    f();
    best = std::min(best, max_over_ranks(MPI_Wtime() - t0));
  }
  return best;
}

}  // namespace bench
