// The public LU entries against the dependencies they stand in for:
// (1) KOV_lu_factor + KOV_lu_solve of an n x n double system on a 2 x 2
// grid (P x 1 on fewer processes) in square blocks against ScaLAPACK's
// pdgetrf_ + pdgetrs_ on the same layout, and (2) a stack of small systems
// (a rank-3 array, matrices held whole, instances dealt out along the third
// axis) against a plain loop of LAPACK dgetrf_ / dgetrs_ over the same
// local matrices. Both systems have the all-ones solution, checked on every
// process after every run and before any time is printed; the library and
// its peer run alternately after one warm-up run each, and the median of
// each side's runs counts, the slowest process's time each. The large system's rates are also given as a
// fraction of the machine's multiply peak (bench_peak.h), measured first.
//
// usage: mpiexec -n P lu_public [n] [block] [stack count] [stack n] [repetitions] [aligned]
//        (P = 4, n = 4000, block 48, 1000 instances of 64 x 64 for the figures;
//        aligned 1, the default, gives A 64-byte aligned storage)
#include <mpi.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <kov.h>
#include "bench_layout.h"
#include "bench_median.h"
#include "bench_peak.h"
#include "bench_report.h"
#include "vrenk_types.h"

namespace {

// A(i, j) of a diagonally dominant matrix, from a cheap hash.
double entry(long i, long j, long n) {
  unsigned long h = static_cast<unsigned long>(i * 2654435761L + j * 40503L + 12345L);
  h ^= h >> 13;
  h *= 0x5bd1e995UL;
  h ^= h >> 15;
  return static_cast<double>(h % 2001) / 1000.0 - 1.0 + (i == j ? 2.0 * std::sqrt(double(n)) : 0.0);
}

// The row sums: the right-hand side of the all-ones solution.
double row_sum(long i, long n) {
  double s = 0;
  for (long j = 0; j < n; ++j) s += entry(i, j, n);
  return s;
}

struct System {
  KOV_array_t a = nullptr, b = nullptr;
  std::vector<double> a0, b0;  // this process's initial local data
};

System declare_system(int n, int nb, KOV_pgrid_t grid, KOV_alloc_type kind, bench::Report &rep) {
  System s;
  int ext[2] = {n, n}, blocks[2] = {nb, nb}, bext[2] = {n, 1}, bblocks[2] = {nb, nb};
  rep.check(KOV_declare_detailed(&s.a, nullptr, 2, ext, KOV_TYPE_REAL8, blocks, nullptr, nullptr, grid,
                                 kind) == 0,
            "KOV_declare_detailed of A returns 0");
  rep.check(KOV_declare_detailed(&s.b, nullptr, 2, bext, KOV_TYPE_REAL8, bblocks, nullptr, nullptr, grid,
                                 KOV_USE_MALLOC) == 0,
            "KOV_declare_detailed of B returns 0");
  const bench::Piece pa(s.a), pb(s.b);
  s.a0.resize(size_t(pa.lld) * std::max<long>(pa.cols, 1));
  for (long j = 0; j < pa.cols; ++j)
    for (long i = 0; i < pa.rows; ++i) s.a0[i + pa.lld * j] = entry(pa.global_row(i), pa.global_col(j), n);
  s.b0.resize(size_t(pb.lld) * std::max<long>(pb.cols, 1));
  for (long j = 0; j < pb.cols; ++j)
    for (long i = 0; i < pb.rows; ++i) s.b0[i + pb.lld * j] = row_sum(pb.global_row(i), n);
  return s;
}

void restore(const System &s) {
  const bench::Piece pa(s.a), pb(s.b);
  if (pa.data) std::copy(s.a0.begin(), s.a0.begin() + pa.lld * pa.cols, pa.data);
  if (pb.data) std::copy(s.b0.begin(), s.b0.begin() + pb.lld * pb.cols, pb.data);
}

// Largest |x_i - 1| over the local solution.
double error_of(const double *x, long count) {
  double e = 0;
  for (long i = 0; i < count; ++i) e = std::max(e, std::abs(x[i] - 1.0));
  return e;
}

// One side of a comparison: its untimed preparation, the timed run and the
// untimed look at its result.
struct Side {
  std::function<void()> prepare, run, look;
};

// The median times of two sides run alternately, one untimed warm-up run
// of each first, so that a change of the machine's load meets both alike;
// each run is timed by its slowest process.
std::pair<double, double> interleaved(int reps, const Side &x, const Side &y) {
  std::vector<double> tx, ty;
  for (int r = 0; r <= reps; ++r)
    for (const Side *s : {&x, &y}) {
      const double t = bench::timed_once(s->prepare, s->run);
      s->look();
      if (r > 0) (s == &x ? tx : ty).push_back(t);
    }
  return {bench::median(tx), bench::median(ty)};
}

}  // namespace

int main(int argc, char **argv) {
  bench::Args args(argc, argv,
                   "usage: mpiexec -n P lu_public [n] [block] [stack count] [stack n] [repetitions] "
                   "[aligned]");
  const int n = static_cast<int>(args.get(1, 4000, 1, 1 << 16));
  const int nb = static_cast<int>(args.get(2, 48, 1, 4096));
  const int count = static_cast<int>(args.get(3, 1000, 1, 1 << 20));
  const int sn = static_cast<int>(args.get(4, 64, 1, 4096));
  const int reps = static_cast<int>(args.get(5, 3, 1, 1000));
  const bool aligned = args.get(6, 1, 0, 1) != 0;
  int me = 0, np = 1;
  if (int rc = bench::start(args, me, np)) return rc;
  bench::Report rep("lu_public");

  const double peak = bench::dgemm_peak();

  // (1) One large system.
  int shape[2] = {np >= 4 ? 2 : np, np >= 4 ? 2 : 1};
  KOV_pgrid_t grid = nullptr;
  rep.check(KOV_set_process_grid(&grid, 2, VRENK_MAJOR_COLUMN, shape, 0, nullptr) == 0,
            "KOV_set_process_grid returns 0");
  // 64-byte aligned storage, which the tuned double path asks for.
  System sys = declare_system(n, nb, grid, aligned ? KOV_USE_MEMALIGN64 : KOV_USE_MALLOC, rep);
  const bench::Piece pa(sys.a), pb(sys.b);
  int desca[9], descb[9], type = 0;
  void *address = nullptr;
  KOV_to_ScaLAPACK_desc(sys.a, desca, &type, &address);
  KOV_to_ScaLAPACK_desc(sys.b, descb, &type, &address);
  std::vector<int> ipiv(pa.rows + nb);
  int failures = 0, info_sum = 0;
  double err_kov = 0, err_peer = 0;
  const Side kov_side{[&] { restore(sys); },
                      [&] {
                        int id = 0;
                        failures += KOV_lu_factor(sys.a, 0, 1, &id) != 0;
                        failures += KOV_lu_solve(sys.b, sys.a, &id) != 0;
                        failures += KOV_lu_deallocate(&id) != 0;
                      },
                      [&] { err_kov = std::max(err_kov, error_of(pb.data, pb.rows * pb.cols)); }};
  const Side peer_side{[&] { restore(sys); },
                       [&] {
                         int one = 1, info = 0, nn = n, nrhs = 1;
                         if (desca[1] < 0) return;
                         kov::la::pgetrf(&nn, &nn, pa.data, &one, &one, desca, ipiv.data(), &info);
                         info_sum += info != 0;
                         kov::la::pgetrs("N", &nn, &nrhs, pa.data, &one, &one, desca, ipiv.data(), pb.data,
                                         &one, &one, descb, &info);
                         info_sum += info != 0;
                       },
                       [&] { err_peer = std::max(err_peer, error_of(pb.data, pb.rows * pb.cols)); }};
  const auto [t_kov, t_peer] = interleaved(reps, kov_side, peer_side);
  rep.check(failures == 0, "KOV_lu_factor, KOV_lu_solve and KOV_lu_deallocate return 0");
  if (rep.corrupt()) err_kov += 1.0;
  rep.check(err_kov < 1e-8, "the library's solution is all ones");
  rep.check(info_sum == 0, "pdgetrf_ and pdgetrs_ return 0");
  rep.check(err_peer < 1e-8, "ScaLAPACK's solution is all ones");
  const double flops = 2.0 / 3.0 * double(n) * n * n + 2.0 * double(n) * n;
  char fractions[64];
  std::snprintf(fractions, sizeof fractions, " (peak fraction %.2f vs %.2f)", flops / t_kov / peak,
                flops / t_peer / peak);
  rep.line({std::to_string(n) + " x " + std::to_string(n) + " double, blocks " + std::to_string(nb) + ", grid " +
                std::to_string(shape[0]) + " x " + std::to_string(shape[1]) + ", one right-hand side" +
                (aligned ? ", 64-byte aligned" : "") + fractions,
            "KOV_lu_factor+KOV_lu_solve", t_kov, "pdgetrf_+pdgetrs_", t_peer, "GFlop/s (2/3 n^3 + 2 n^2)",
            flops * 1e-9});
  KOV_free(&sys.a);
  KOV_free(&sys.b);
  KOV_free_process_grid(&grid);

  // (2) A stack of small systems: axes 0 and 1 held whole, axis 2 dealt
  // out one instance at a time.
  int sext[3] = {sn, sn, count}, bext[3] = {sn, 1, count}, local[3] = {1, 1, 0};
  int sblocks[3] = {sn, sn, 1}, bblocks[3] = {sn, 1, 1}, gshape[3] = {1, 1, np};
  KOV_pgrid_t g3 = nullptr;
  rep.check(KOV_set_process_grid(&g3, 3, VRENK_MAJOR_COLUMN, gshape, 0, nullptr) == 0,
            "KOV_set_process_grid of the stack returns 0");
  KOV_array_t sa = nullptr, sb = nullptr;
  rep.check(KOV_declare_detailed(&sa, nullptr, 3, sext, KOV_TYPE_REAL8, sblocks, nullptr, local, g3,
                                 KOV_USE_MALLOC) == 0,
            "KOV_declare_detailed of the stack returns 0");
  rep.check(KOV_declare_detailed(&sb, nullptr, 3, bext, KOV_TYPE_REAL8, bblocks, nullptr, local, g3,
                                 KOV_USE_MALLOC) == 0,
            "KOV_declare_detailed of its right-hand sides returns 0");
  auto *da = static_cast<VRENK_descriptor_p>(sa);
  auto *db = static_cast<VRENK_descriptor_p>(sb);
  const long mine = da->subgrid_sizes[2];
  auto *xa = static_cast<double *>(da->local_data_address);
  auto *xb = static_cast<double *>(db->local_data_address);
  std::vector<double> a0(size_t(sn) * sn * std::max<long>(mine, 1)), b0(size_t(sn) * std::max<long>(mine, 1));
  for (long k = 0; k < mine; ++k)
    for (long j = 0; j < sn; ++j)
      for (long i = 0; i < sn; ++i) a0[i + sn * (j + sn * k)] = entry(i + 7 * k, j + 7 * k, sn);
  // Instance k's matrix is entry(i + 7k, j + 7k); its row sums follow.
  for (long k = 0; k < mine; ++k)
    for (long i = 0; i < sn; ++i) {
      double s = 0;
      for (long j = 0; j < sn; ++j) s += a0[i + sn * (j + sn * k)];
      b0[i + sn * k] = s;
    }
  auto restore_stack = [&] {
    if (mine == 0) return;
    std::copy(a0.begin(), a0.end(), xa);
    std::copy(b0.begin(), b0.end(), xb);
  };
  failures = 0;
  info_sum = 0;
  std::vector<int> spiv(size_t(sn) * std::max<long>(mine, 1));
  double err_stack = 0, err_loop = 0;
  const Side stack_side{restore_stack,
                        [&] {
                          int id = 0;
                          failures += KOV_lu_factor(sa, 0, 1, &id) != 0;
                          failures += KOV_lu_solve(sb, sa, &id) != 0;
                          failures += KOV_lu_deallocate(&id) != 0;
                        },
                        [&] { err_stack = std::max(err_stack, error_of(xb, mine * sn)); }};
  const Side loop_side{restore_stack,
                       [&] {
                         int nn = sn, one = 1, info = 0;
                         for (long k = 0; k < mine; ++k) {
                           double *m = xa + size_t(sn) * sn * k;
                           kov::la::getrf(&nn, &nn, m, &nn, spiv.data() + sn * k, &info);
                           info_sum += info != 0;
                           kov::la::getrs("N", &nn, &one, m, &nn, spiv.data() + sn * k, xb + size_t(sn) * k, &nn,
                                          &info);
                           info_sum += info != 0;
                         }
                       },
                       [&] { err_loop = std::max(err_loop, error_of(xb, mine * sn)); }};
  const auto [t_stack, t_loop] = interleaved(reps, stack_side, loop_side);
  rep.check(failures == 0, "the stack's factor, solve and deallocate return 0");
  if (rep.corrupt()) err_stack += 1.0;
  rep.check(err_stack < 1e-10, "the stack's solutions are all ones");
  rep.check(info_sum == 0, "dgetrf_ and dgetrs_ return 0");
  rep.check(err_loop < 1e-10, "the loop's solutions are all ones");
  const double sflops = count * (2.0 / 3.0 * double(sn) * sn * sn + 2.0 * double(sn) * sn);
  rep.line({std::to_string(count) + " instances of " + std::to_string(sn) + " x " + std::to_string(sn) +
                " double over " + std::to_string(np) + " processes",
            "KOV_lu_factor+KOV_lu_solve", t_stack, "dgetrf_+dgetrs_ loop", t_loop,
            "GFlop/s (count (2/3 n^3 + 2 n^2))", sflops * 1e-9});
  KOV_free(&sa);
  KOV_free(&sb);
  KOV_free_process_grid(&g3);
  const int status = rep.finish();
  KOV_exit();
  return status;
}
