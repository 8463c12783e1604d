// Combines through the grid layer against plain MPI over the whole grid:
// the blank-topology sum of N doubles (Cdgsum2d against MPI_Allreduce with
// MPI_SUM) and the one-element absolute maximum with its location
// (Cdgamx2d with locations against MPI_Allreduce with MPI_MAXLOC).
// Repetitions alternate between the two sides, after two warm-ups; each
// side's time is the median over repetitions of the slowest process. Both
// sides' results are checked against their closed forms.
//
// usage: mpiexec -n 4 blacs_combine [sum repetitions] [amx repetitions] [N]
#include <mpi.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "bench_report.h"
#include "bench_timing.h"
#include "vrenk_blacs.h"

namespace {

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Seconds of one call of f, the maximum over the processes.
template <class F>
double timed(F &&f, int inner) {
  MPI_Barrier(MPI_COMM_WORLD);
  const double t0 = MPI_Wtime();
  for (int i = 0; i < inner; ++i) f();
  return bench::max_over_ranks((MPI_Wtime() - t0) / inner);
}

}  // namespace

int main(int argc, char **argv) {
  bench::Args args(argc, argv, "usage: mpiexec -n 4 blacs_combine [sum repetitions] [amx repetitions] [N, doubles summed]");
  const int sum_reps = static_cast<int>(args.get(1, 40, 1, 100000));
  const int amx_reps = static_cast<int>(args.get(2, 40, 1, 100000));
  const int N = static_cast<int>(args.get(3, 1000000, 1, 1 << 28));
  int me, np;
  Cblacs_pinfo(&me, &np);  // starts MPI and the library
  if (!args.ok(me)) {
    Cblacs_exit(0);
    return 2;
  }
  bench::Report rep("blacs_combine");
  int nprow = 1;
  for (int r = 1; r * r <= np; ++r)
    if (np % r == 0) nprow = r;
  const int npcol = np / nprow;
  int ctxt;
  Cblacs_get(0, 0, &ctxt);
  Cblacs_gridinit(&ctxt, "R", nprow, npcol);
  MPI_Comm comm;
  MPI_Comm_dup(MPI_COMM_WORLD, &comm);

  // Sum of N doubles: the grid layer reduces the matrix in place, MPI from
  // one buffer into another (the usual way of calling it). Small integers
  // make every sum exact: element k sums to np (np - 1) / 2 + np (k % 1000).
  std::vector<double> a(N), b(N), r(N);
  auto fill = [&](std::vector<double> &v) {
    for (int k = 0; k < N; ++k) v[k] = me + k % 1000;
  };
  fill(a), fill(b);
  std::vector<double> tb, tm;
  for (int round = 0; round < sum_reps + 2; ++round) {
    fill(a);
    const double t1 = timed([&] { Cdgsum2d(ctxt, "A", " ", N, 1, a.data(), N, -1, -1); }, 1);
    const double t2 = timed([&] { MPI_Allreduce(b.data(), r.data(), N, MPI_DOUBLE, MPI_SUM, comm); }, 1);
    if (round >= 2) tb.push_back(t1), tm.push_back(t2);  // two warm-ups
  }
  if (rep.corrupt()) a[N - 1] += 1;
  long bad_sum = 0, bad_mpi = 0;
  for (int k = 0; k < N; ++k) {
    const double expect = np * (np - 1) / 2.0 + static_cast<double>(np) * (k % 1000);
    bad_sum += a[k] != expect;
    bad_mpi += r[k] != expect;
  }
  rep.check(bad_sum == 0, "Cdgsum2d sums equal the closed form");
  rep.check(bad_mpi == 0, "MPI_Allreduce sums equal the closed form");

  // One element with its location. Process p holds (p % 3 - 1)(1 + p): the
  // largest magnitude belongs to the last process whose p % 3 is not 1.
  auto held = [](int p) { return (p % 3 - 1) * (1.0 + p); };
  int top = np - 1;
  while (top > 0 && top % 3 == 1) --top;
  std::vector<double> ta, tl;
  const int inner = 200;
  double x = 0;
  int ra = -1, ca = -1;
  struct {
    double v;
    int i;
  } in{0, me}, out{0, 0};
  for (int round = 0; round < amx_reps + 2; ++round) {
    const double t1 = timed([&] {
      x = held(me);
      Cdgamx2d(ctxt, "A", " ", 1, 1, &x, 1, &ra, &ca, 1, -1, -1);
    }, inner);
    const double t2 = timed([&] {
      in.v = std::fabs(held(me));
      MPI_Allreduce(&in, &out, 1, MPI_DOUBLE_INT, MPI_MAXLOC, comm);
    }, inner);
    if (round >= 2) ta.push_back(t1), tl.push_back(t2);
  }
  rep.check(x == held(top) && ra == top / npcol && ca == top % npcol,
            "Cdgamx2d finds the largest magnitude and its process");
  rep.check(out.v == std::fabs(held(top)) && out.i == top, "MPI_MAXLOC finds the largest magnitude and its process");

  rep.line({bench::fmt("dgsum2d of %d doubles, blank topology, %d processes, %d x %d grid, median of %d", N, np, nprow,
                       npcol, sum_reps),
            "Cdgsum2d", median(tb), "MPI_Allreduce", median(tm), "GB/s reduced (8 bytes x N)", 8e-9 * N});
  rep.line({bench::fmt("dgamx2d of 1 element with its location, %d processes, %d x %d grid, median of %d", np, nprow,
                       npcol, amx_reps),
            "Cdgamx2d", median(ta), "MPI_MAXLOC", median(tl), "million combines/s", 1e-6});
  const int status = rep.finish();
  MPI_Comm_free(&comm);
  Cblacs_gridexit(ctxt);
  Cblacs_exit(0);
  return status;
}
