// Cost of the entry sequence of a public call that does no work (safety
// scope, guarded body, report of the code, scope close) against a plain
// function call. Checked: every call returns 0 and runs its body once.
//
// Then the fixed cost of a dense entry whose operands need no copy:
// KOV_mat_vec_mult_noadd on a 4P x 4P matrix on a 1 x P grid in blocks of
// 4 with y and x declared plainly (rank 1, the default layout, which is
// the layout the PBLAS take for rows of that matrix) against pdgemv_ on
// the same matrix with y and x as 1 x 4P rows; the results are compared
// before any time is printed. The difference of the two is what the entry
// adds around the PBLAS call.
//
// usage: entry_cost [calls]   (default 10000000), under mpiexec or alone
#include <mpi.h>

#include <algorithm>
#include <cmath>

#include <kov.h>
#include "bench_report.h"
#include "bench_timing.h"
#include "vrenk_entry.hpp"
#include "vrenk_global.h"
#include "vrenk_proc_grid.h"
#include "vrenk_types.h"

extern "C" void pdgemv_(const char *trans, const int *m, const int *n, const double *alpha,
                        const double *a, const int *ia, const int *ja, const int *desca,
                        const double *x, const int *ix, const int *jx, const int *descx,
                        const int *incx, const double *beta, double *y, const int *iy,
                        const int *jy, const int *descy, const int *incy);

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

// The local data of an array and its ScaLAPACK descriptor.
struct View {
  int desc[9] = {};
  double *v = nullptr;
  long count = 0;
  explicit View(KOV_array_t a) {
    const auto *d = static_cast<VRENK_descriptor_p>(a);
    if (d->rank == 2) {
      int type = 0;
      void *address = nullptr;
      KOV_to_ScaLAPACK_desc(a, desc, &type, &address);
    }
    v = static_cast<double *>(d->local_data_address);
    count = 1;
    for (int k = 0; k < d->rank; ++k) count *= d->subgrid_sizes[k];
  }
};

void dense_entry(bench::Report &rep, int me, int np, long calls) {
  const int n = 4 * np, nb = 4, one = 1;
  KOV_pgrid_t grid = nullptr;
  int shape[2] = {1, np};
  rep.check(KOV_set_process_grid(&grid, 2, VRENK_MAJOR_COLUMN, shape, 0, nullptr) == 0,
            "KOV_set_process_grid returns 0");
  KOV_array_t a = nullptr, y = nullptr, x = nullptr, yrow = nullptr, xrow = nullptr;
  int ext[2] = {n, n}, blocks[2] = {nb, nb}, row_ext[2] = {1, n}, row_blocks[2] = {1, nb}, len = n;
  KOV_declare_detailed(&a, nullptr, 2, ext, KOV_TYPE_REAL8, blocks, nullptr, nullptr, grid, KOV_USE_MALLOC);
  KOV_declare(&y, 1, &len, KOV_TYPE_REAL8, nullptr, KOV_USE_MALLOC);
  KOV_declare(&x, 1, &len, KOV_TYPE_REAL8, nullptr, KOV_USE_MALLOC);
  for (KOV_array_t *r : {&yrow, &xrow})
    KOV_declare_detailed(r, nullptr, 2, row_ext, KOV_TYPE_REAL8, row_blocks, nullptr, nullptr, grid,
                         KOV_USE_MALLOC);
  const View va(a), vy(y), vx(x), vyr(yrow), vxr(xrow);
  for (long i = 0; i < va.count; ++i) va.v[i] = double(i % 11) - 5;
  for (const View *w : {&vx, &vxr})
    for (long i = 0; i < w->count; ++i) w->v[i] = double(i % 3) - 1;
  const double unit = 1, zero = 0;
  long nonzero = 0;
  const double t_kov = seconds_per_call([&] { return KOV_mat_vec_mult_noadd(y, a, x, 0, 0, 1, 0); }, calls, nonzero);
  const double t_peer = seconds_per_call(
      [&] {
        pdgemv_("N", &n, &n, &unit, va.v, &one, &one, va.desc, vxr.v, &one, &one, vxr.desc, &one, &zero, vyr.v,
                &one, &one, vyr.desc, &one);
        return 0;
      },
      calls, nonzero);
  rep.check(nonzero == 0, "every KOV_mat_vec_mult_noadd returns 0");
  double err = 0;
  if (rep.corrupt() && vy.count > 0) vy.v[0] += 1;
  for (long i = 0; i < std::min(vy.count, vyr.count); ++i) err = std::max(err, std::abs(vy.v[i] - vyr.v[i]));
  MPI_Allreduce(MPI_IN_PLACE, &err, 1, MPI_DOUBLE, MPI_MAX, MPI_COMM_WORLD);
  rep.check(vy.count == vyr.count && err == 0, "KOV_mat_vec_mult_noadd gives pdgemv_'s y");
  rep.line({bench::fmt("%d x %d double on a 1 x %d grid, no copy, %ld calls", n, n, np, calls),
            "KOV_mat_vec_mult_noadd", t_kov, "pdgemv_", t_peer, "million calls/s", 1e-6});
  if (me == 0)
    std::printf("entry_cost: fixed cost of the dense entry on operands that need no copy %.3g us\n",
                (t_kov - t_peer) * 1e6);
  for (KOV_array_t *h : {&a, &y, &x, &yrow, &xrow}) KOV_free(h);
  KOV_free_process_grid(&grid);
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
  dense_entry(rep, rank, nprocs, calls / 10 + 1);
  const int status = rep.finish();
  KOV_exit();
  return status;
}
