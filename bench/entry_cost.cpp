// Cost of the entry sequence of a public call that does no work (safety
// scope, guarded body, report of the code, scope close) against a plain
// function call. Checked: every call returns 0 and runs its body once.
//
// usage: entry_cost [calls]   (default 10000000), under mpiexec or alone
#include <mpi.h>

#include <kov.h>
#include "bench_report.h"
#include "bench_timing.h"
#include "vrenk_entry.hpp"
#include "vrenk_global.h"

namespace {

volatile long bodies = 0;

__attribute__((noinline)) int plain_call() {
  bodies = bodies + 1;
  return 0;
}

__attribute__((noinline)) int public_call() {
  return kov::entry("KOV_bench_noop", [] {
    bodies = bodies + 1;
    return 0;
  });
}

// Seconds per call: a tenth of the calls as warm-up, then the calls, the
// slowest process's time. Counts the calls that did not return 0.
template <class F>
double seconds_per_call(F &&f, long calls, long &nonzero) {
  for (long i = 0; i < calls / 10; ++i) nonzero += f() != 0;
  MPI_Barrier(MPI_COMM_WORLD);
  const double t0 = MPI_Wtime();
  for (long i = 0; i < calls; ++i) nonzero += f() != 0;
  return bench::max_over_ranks((MPI_Wtime() - t0) / calls);
}

}  // namespace

int main(int argc, char **argv) {
  bench::Args args(argc, argv, "usage: entry_cost [calls]   (default 10000000), under mpiexec or alone");
  const long calls = args.get(1, 10000000L, 1);
  int rank, nprocs;
  if (const int status = bench::start(args, rank, nprocs)) return status;
  bench::Report rep("entry_cost");
  long nonzero = 0;
  const double entry = seconds_per_call(public_call, calls, nonzero);
  if (rep.corrupt()) bodies = bodies - 1;
  rep.check(nonzero == 0 && bodies == calls + calls / 10, "every public call returns 0 and runs its body once");
  bodies = 0;
  const double plain = seconds_per_call(plain_call, calls, nonzero);
  rep.check(nonzero == 0 && bodies == calls + calls / 10, "every plain call returns 0 and runs its body once");
  rep.line({bench::fmt("%d processes, safety level %d, multithreaded mode %s, %ld calls", nprocs, KOV_get_safety(),
                       VRENK_i_mt_is_enabled() ? "on" : "off", calls),
            "public call (entry sequence, no work)", entry, "plain function call", plain, "million calls/s", 1e-6});
  const int status = rep.finish();
  KOV_exit();
  return status;
}
