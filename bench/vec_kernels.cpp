// The vector kernels of the iterative solvers and the global inner product
// against the loops and calls they must keep pace with, in one run:
//   - KOV_i_axpy (y := y + a x on the local parts) of n doubles against the
//     STREAM triad loop a = b + s c on arrays of the same local size: 24
//     bytes per element either way;
//   - KOV_i_vecdot_real of n doubles against the local ddot_ and one
//     8-byte MPI_Allreduce over the same processes;
//   - KOV_gbl_inner_prod of n doubles against pddot_ on the same
//     descriptors.
// Every result is checked (exact closed forms: the values are small
// integers and halves) before any time is printed. The library's call and
// its peer run in alternation, so that a change of the machine's load
// falls on both alike; times are the medians of each side's runs, each run
// timed by its slowest process.
//
// usage: mpiexec -n P vec_kernels [n] [repetitions]
#include <mpi.h>

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

#include <kov.h>
#include "bench_report.h"
#include "bench_median.h"
#include "vrenk_proc_grid.h"
#include "vrenk_types.h"
#include "vrenk_vec_kernels.h"

extern "C" {
double ddot_(const int *n, const double *x, const int *incx, const double *y, const int *incy);
void pddot_(const int *n, double *dot, const double *x, const int *ix, const int *jx,
            const int *descx, const int *incx, const double *y, const int *iy, const int *jy,
            const int *descy, const int *incy);
}

namespace {

using bench::median;
using bench::timed;

[[gnu::noinline]] void stream_triad(double *a, const double *b, const double *c, double s, long n) {
  for (long i = 0; i < n; ++i) a[i] = b[i] + s * c[i];
}

[[gnu::noinline]] double local_dot_allreduce(const double *x, const double *y, int n, MPI_Comm comm) {
  const int one = 1;
  double local = n > 0 ? ddot_(&n, x, &one, y, &one) : 0.0, sum = 0;
  MPI_Allreduce(&local, &sum, 1, MPI_DOUBLE, MPI_SUM, comm);
  return sum;
}

// Medians of reps alternating runs of the library's call and its peer,
// after one untimed run of each.
template <class K, class P>
std::pair<double, double> alternating(int reps, K &&kov, P &&peer) {
  kov();
  peer();
  std::vector<double> tk, tp;
  for (int r = 0; r < reps; ++r) {
    tk.push_back(timed(kov));
    tp.push_back(timed(peer));
  }
  return {median(tk), median(tp)};
}

VRENK_descriptor_p desc(KOV_array_t a) { return static_cast<VRENK_descriptor_p>(a); }

// The one-minute load average, as uptime shows it.
double load() {
  double l = -1;
  if (FILE *f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf", &l) != 1) l = -1;
    std::fclose(f);
  }
  return l;
}

}  // namespace

int main(int argc, char **argv) {
  bench::Args args(argc, argv, "usage: mpiexec -n P vec_kernels [n] [repetitions]");
  const long n = args.get(1, 8000000, 1, 1L << 30);
  const int reps = static_cast<int>(args.get(2, 101, 1, 10000));
  int me, np;
  if (const int status = bench::start(args, me, np)) return status;
  bench::Report rep("vec_kernels");
  const std::string config = bench::fmt("n %ld doubles, %d processes, load %.2f", n, np, load());

  int ext = static_cast<int>(n);
  KOV_array_t x, y;
  KOV_declare(&x, 1, &ext, KOV_TYPE_REAL8, nullptr, KOV_USE_MALLOC);
  KOV_declare(&y, 1, &ext, KOV_TYPE_REAL8, nullptr, KOV_USE_MALLOC);
  VRENK_descriptor_p dx = desc(x), dy = desc(y);
  const int local = dx->subgrid_sizes[0];
  auto *px = static_cast<double *>(dx->local_data_address);
  auto *py = static_cast<double *>(dy->local_data_address);
  MPI_Comm comm = VRENK_desc_pgrid_all_comm(dx);

  // axpy: y = 0 + calls * 0.5 * 1.
  for (int i = 0; i < local; ++i) px[i] = 1, py[i] = 0;
  double a = 0.5;
  int calls = 0, failures = 0;
  std::vector<double> ta(local, 0), tb(local, 1), tc(local, 2);
  const auto [t_axpy, t_triad] = alternating(
      reps,
      [&] {
        failures += KOV_i_axpy(&a, dx, dy) != 0;
        ++calls;
      },
      [&] { stream_triad(ta.data(), tb.data(), tc.data(), 0.5, local); });
  if (rep.corrupt() && local > 0) py[local - 1] += 1;
  long bad = 0;
  for (int i = 0; i < local; ++i) bad += py[i] != 0.5 * calls || ta[i] != 2;
  rep.check(failures == 0, "KOV_i_axpy returns 0");
  rep.check(bad == 0, "axpy and triad results equal the closed form");
  rep.line({config, "KOV_i_axpy", t_axpy, "STREAM triad", t_triad, "GB/s (24 bytes per element)", 24e-9 * n});

  // Dots of x = 1 with y = i % 4 / 2 (halves: every partial sum is exact).
  long first_sum = 0;
  for (int i = 0; i < local; ++i) py[i] = 0.5 * (i % 4);
  long mine = 0;
  for (int i = 0; i < local; ++i) mine += i % 4;
  MPI_Allreduce(&mine, &first_sum, 1, MPI_LONG, MPI_SUM, MPI_COMM_WORLD);
  const double want = 0.5 * static_cast<double>(first_sum);
  double dot = 0, peer = 0;
  const auto [t_vecdot, t_ddot] = alternating(
      reps, [&] { KOV_i_vecdot_real(&dot, dx, dy); }, [&] { peer = local_dot_allreduce(px, py, local, comm); });
  if (rep.corrupt()) dot += 1;
  rep.check(dot == want && peer == want, "the global dots equal the closed form");
  rep.line({config, "KOV_i_vecdot_real", t_vecdot, "ddot_ + MPI_Allreduce", t_ddot, "GB/s (16 bytes per element)",
            16e-9 * n});

  double ip = 0, pd = 0;
  failures = 0;
  const int one = 1, nn = static_cast<int>(n);
  const auto [t_gbl, t_pddot] = alternating(
      reps, [&] { failures += KOV_gbl_inner_prod_noadd(&ip, x, y) != 0; },
      [&] {
        pddot_(&nn, &pd, px, &one, &one, &dx->pblas_descriptor->dtype_a, &one, py, &one, &one,
               &dy->pblas_descriptor->dtype_a, &one);
      });
  if (rep.corrupt()) ip += 1;
  rep.check(failures == 0, "KOV_gbl_inner_prod_noadd returns 0");
  rep.check(ip == want && pd == want, "the inner products equal the closed form");
  rep.line({config, "KOV_gbl_inner_prod", t_gbl, "pddot_", t_pddot, "GB/s (16 bytes per element)", 16e-9 * n});

  KOV_free(&x);
  KOV_free(&y);
  const int status = rep.finish();
  KOV_exit();
  return status;
}
