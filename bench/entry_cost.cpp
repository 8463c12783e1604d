// Cost of the entry sequence of a public call that does no work (safety
// scope, guarded body, report of the code, scope close) against a plain
// function call.
//
// usage: entry_cost [calls]   (default 10000000), under mpiexec or alone
#include <mpi.h>

#include <cstdio>
#include <cstdlib>

#include "vrenk_entry.hpp"
#include "vrenk_global.h"

namespace {

volatile int sink = 0;

__attribute__((noinline)) int plain_call(int x) {
  sink = x;
  return 0;
}

__attribute__((noinline)) int public_call(int x) {
  return kov::entry("KOV_bench_noop", [x] {
    sink = x;
    return 0;
  });
}

template <class F>
double seconds_per_call(F &&f, long calls) {
  for (long i = 0; i < calls / 10; ++i) f(static_cast<int>(i));  // warm-up
  MPI_Barrier(MPI_COMM_WORLD);
  double t0 = MPI_Wtime();
  for (long i = 0; i < calls; ++i)
    if (f(static_cast<int>(i)) != 0) std::abort();
  double t = (MPI_Wtime() - t0) / calls;
  MPI_Allreduce(MPI_IN_PLACE, &t, 1, MPI_DOUBLE, MPI_MAX, MPI_COMM_WORLD);
  return t;
}

}  // namespace

int main(int argc, char **argv) {
  long calls = argc > 1 ? std::atol(argv[1]) : 10000000L;
  if (calls <= 0) {
    std::fprintf(stderr, "usage: %s [calls]\n", argv[0]);
    return 2;
  }
  if (KOV_init() != 0) return 1;
  int rank, nprocs;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  MPI_Comm_size(MPI_COMM_WORLD, &nprocs);
  double entry = seconds_per_call(public_call, calls);
  double plain = seconds_per_call(plain_call, calls);
  if (rank == 0) {
    std::printf("entry_cost: %d processes, safety level %d, multithreaded mode %s, %ld calls\n",
                nprocs, KOV_get_safety(), VRENK_i_mt_is_enabled() ? "on" : "off", calls);
    std::printf("  public call (entry sequence, no work): %8.1f ns/call\n", entry * 1e9);
    std::printf("  plain function call:                   %8.1f ns/call\n", plain * 1e9);
    std::printf("  overhead %.1f ns/call, ratio %.2f\n", (entry - plain) * 1e9, entry / plain);
  }
  KOV_exit();
  return 0;
}
