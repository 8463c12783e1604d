// Combines through the grid layer against plain MPI over the whole grid:
// the blank-topology sum of 10^6 doubles (Cdgsum2d against MPI_Allreduce
// with MPI_SUM) and the one-element absolute maximum with its location
// (Cdgamx2d with locations against MPI_Allreduce with MPI_MAXLOC).
// Repetitions alternate between the two sides; each side's time is the
// median over repetitions of the slowest process.
//
// usage: mpiexec -n 4 blacs_combine [sum repetitions] [amx repetitions]
#include <mpi.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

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
  double t = (MPI_Wtime() - t0) / inner;
  MPI_Allreduce(MPI_IN_PLACE, &t, 1, MPI_DOUBLE, MPI_MAX, MPI_COMM_WORLD);
  return t;
}

}  // namespace

int main(int argc, char **argv) {
  const int sum_reps = argc > 1 ? std::atoi(argv[1]) : 40;
  const int amx_reps = argc > 2 ? std::atoi(argv[2]) : 40;
  int me, np;
  Cblacs_pinfo(&me, &np);  // starts MPI and the library
  if (sum_reps <= 0 || amx_reps <= 0) {
    if (me == 0) std::fprintf(stderr, "usage: mpiexec -n 4 %s [sum repetitions] [amx repetitions]\n", argv[0]);
    Cblacs_exit(0);
    return 2;
  }
  int nprow = 1;
  for (int r = 1; r * r <= np; ++r)
    if (np % r == 0) nprow = r;
  int ctxt;
  Cblacs_get(0, 0, &ctxt);
  Cblacs_gridinit(&ctxt, "R", nprow, np / nprow);
  MPI_Comm comm;
  MPI_Comm_dup(MPI_COMM_WORLD, &comm);

  // Sum of 10^6 doubles: the grid layer reduces the matrix in place, MPI
  // from one buffer into another (the usual way of calling it).
  const int N = 1000000;
  std::vector<double> a(N), b(N), r(N);
  auto fill = [&](std::vector<double> &v) {
    for (int k = 0; k < N; ++k) v[k] = me + k * 1e-6;
  };
  fill(a), fill(b);
  bool ok = true;
  std::vector<double> tb, tm;
  for (int rep = 0; rep < sum_reps + 2; ++rep) {
    fill(a);
    const double t1 = timed([&] { Cdgsum2d(ctxt, "A", " ", N, 1, a.data(), N, -1, -1); }, 1);
    const double t2 = timed([&] { MPI_Allreduce(b.data(), r.data(), N, MPI_DOUBLE, MPI_SUM, comm); }, 1);
    if (rep >= 2) tb.push_back(t1), tm.push_back(t2);  // two warm-ups
    ok &= a[N - 1] == r[N - 1] && a[0] == r[0];
  }

  // One element with its location.
  std::vector<double> ta, tl;
  const int inner = 200;
  for (int rep = 0; rep < amx_reps + 2; ++rep) {
    double x = 0;
    int ra = -1, ca = -1;
    struct {
      double v;
      int i;
    } in{0, me}, out{0, 0};
    const double t1 = timed([&] {
      x = (me % 3 - 1) * (1.0 + me);
      Cdgamx2d(ctxt, "A", " ", 1, 1, &x, 1, &ra, &ca, 1, -1, -1);
    }, inner);
    const double t2 = timed([&] {
      in.v = std::fabs((me % 3 - 1) * (1.0 + me));
      MPI_Allreduce(&in, &out, 1, MPI_DOUBLE_INT, MPI_MAXLOC, comm);
    }, inner);
    if (rep >= 2) ta.push_back(t1), tl.push_back(t2);
    ok &= std::fabs(x) == out.v && ra * (np / nprow) + ca == out.i;
  }

  int all_ok = ok;
  MPI_Allreduce(MPI_IN_PLACE, &all_ok, 1, MPI_INT, MPI_LAND, MPI_COMM_WORLD);
  if (me == 0) {
    if (!all_ok) {
      std::printf("blacs_combine: results differ from MPI's\n");
    } else {
      const double sb = median(tb), sm = median(tm), ab = median(ta), am = median(tl);
      std::printf("blacs_combine: %d processes, %d x %d grid, medians of %d and %d repetitions\n", np,
                  nprow, np / nprow, sum_reps, amx_reps);
      std::printf("  dgsum2d 10^6 doubles, blank topology: grid layer %8.3f ms, MPI_Allreduce %8.3f ms, ratio %.3f\n",
                  sb * 1e3, sm * 1e3, sb / sm);
      std::printf("  dgamx2d 1 element with location:      grid layer %8.3f us, MPI_MAXLOC    %8.3f us, ratio %.3f\n",
                  ab * 1e6, am * 1e6, ab / am);
    }
  }
  MPI_Comm_free(&comm);
  Cblacs_gridexit(ctxt);
  Cblacs_exit(0);
  return all_ok ? 0 : 1;
}
