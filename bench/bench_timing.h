// Timing shared by the benchmarks: one untimed warm-up call, then a fixed
// number of runs, each started together after a barrier and timed by its
// slowest process; the best run counts.
#pragma once

#include <mpi.h>

#include <algorithm>

namespace bench {

inline double max_over_ranks(double t) {
  MPI_Allreduce(MPI_IN_PLACE, &t, 1, MPI_DOUBLE, MPI_MAX, MPI_COMM_WORLD);
  return t;
}

// Seconds of one call of f: warm-up, then the best of reps runs of inner
// calls each.
template <class F>
double best_of(int reps, F &&f, long inner = 1) {
  f();
  double best = 1e30;
  for (int r = 0; r < reps; ++r) {
    MPI_Barrier(MPI_COMM_WORLD);
    const double t0 = MPI_Wtime();
    for (long i = 0; i < inner; ++i) f();
    best = std::min(best, max_over_ranks((MPI_Wtime() - t0) / inner));
  }
  return best;
}

}  // namespace bench
