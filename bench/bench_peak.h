// The machine's multiply peak as the dense benchmarks quote it: the sum
// over all processes of one core's best dgemm_ rate on n x n x n, every
// process multiplying at once (run with one BLAS thread per process). The
// cores' clocks ramp up over the first multiplies, so two untimed runs go
// first and the best of five timed ones counts: a peak taken from cold or
// median runs reads below what the factorisations then reach.
#pragma once

#include <mpi.h>

#include <algorithm>
#include <vector>

#include "vrenk_la.hpp"

namespace bench {

// FLOP/s of every process together.
inline double dgemm_peak(int n = 2000) {
  std::vector<double> a(static_cast<size_t>(n) * n, 0.5), b(a), c(a);
  const double one = 1, mone = -1;
  auto multiply = [&] {
    kov::la::gemm("N", "N", &n, &n, &n, &mone, a.data(), &n, b.data(), &n, &one, c.data(), &n);
  };
  multiply();
  multiply();
  double best = 0;
  for (int r = 0; r < 5; ++r) {
    MPI_Barrier(MPI_COMM_WORLD);
    const double t0 = MPI_Wtime();
    multiply();
    best = std::max(best, 2.0 * n * n * n / (MPI_Wtime() - t0));
  }
  MPI_Allreduce(MPI_IN_PLACE, &best, 1, MPI_DOUBLE, MPI_SUM, MPI_COMM_WORLD);
  return best;
}

}  // namespace bench
