// The parallel LU's phase timers: seconds the calling process spends in
// each step of a factorisation, summed over the factorisations run while a
// record is installed on its thread (the benchmarks' phase split; none is
// installed otherwise, and then nothing is timed).
#pragma once

#include <mpi.h>

namespace kov::lu {

struct LuPhaseTimes {
  double panel = 0, swap = 0, copy = 0, solve = 0, update = 0, combine = 0;
  // The part of SWAP spent waiting for the rows of the other process rows
  // (their arrival, which includes their lag behind this process).
  double swap_wait = 0;
};
LuPhaseTimes *&lu_phase_times();

// Runs one step of a factorisation, adding its seconds to the step's slot
// of the record installed when the clock was made (none: just runs it).
struct PhaseClock {
  LuPhaseTimes *times = lu_phase_times();
  template <class F>
  void operator()(double LuPhaseTimes::*slot, F &&run) const {
    if (!times) return run();
    const double t0 = MPI_Wtime();
    run();
    times->*slot += MPI_Wtime() - t0;
  }
};

}  // namespace kov::lu
