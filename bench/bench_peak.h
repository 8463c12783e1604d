// The machine's multiply peak as the dense benchmarks quote it: the sum
// over all processes of one core's dgemm_ rate on n x n x n, every process
// multiplying at once (run with one BLAS thread per process).
#pragma once

#include <mpi.h>

#include <algorithm>
#include <vector>

#include "vrenk_la.hpp"

namespace bench {

// FLOP/s of every process together; the median of three timed multiplies
// after one untimed, each process's own rate summed.
inline double dgemm_peak(int n = 1000) {
  std::vector<double> a(static_cast<size_t>(n) * n, 0.5), b(a), c(a);
  const double one = 1, mone = -1;
  auto multiply = [&] {
    kov::la::gemm("N", "N", &n, &n, &n, &mone, a.data(), &n, b.data(), &n, &one, c.data(), &n);
  };
  multiply();
  double rate[3];
  for (double &r : rate) {
    MPI_Barrier(MPI_COMM_WORLD);
    const double t0 = MPI_Wtime();
    multiply();
    r = 2.0 * n * n * n / (MPI_Wtime() - t0);
  }
  std::sort(rate, rate + 3);
  double sum = rate[1];
  MPI_Allreduce(MPI_IN_PLACE, &sum, 1, MPI_DOUBLE, MPI_SUM, MPI_COMM_WORLD);
  return sum;
}

}  // namespace bench
