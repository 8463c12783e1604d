// A full-array section copy through the section transfer
// (KOV_copy_array_detailed) of a square double matrix from a P x Q grid
// with block 64 to a Q x P grid with block 128 (2x4 to 4x2 on 8
// processes), against ScaLAPACK's Cpdgemr2d and against KOV_copy_array
// between the same layouts. All three results are checked element by
// element against the matrix's closed form.
//
// usage: mpiexec -n 8 section_copy [n] [repetitions]
#include <mpi.h>

#include <kov.h>
#include "bench_layout.h"
#include "bench_median.h"
#include "bench_peers.h"
#include "bench_report.h"
#include "bench_timing.h"


using bench::median_of;
using bench::Piece;

int main(int argc, char **argv) {
  bench::Args args(argc, argv, "usage: mpiexec -n P section_copy [n] [repetitions]   (P = 8 for 2x4 -> 4x2)");
  const int n = static_cast<int>(args.get(1, 4096, 1, 1 << 20));
  const int reps = static_cast<int>(args.get(2, 5, 1, 10000));
  int me, np;
  if (const int status = bench::start(args, me, np)) return status;
  bench::Report rep("section_copy");
  const int P = bench::grid_rows(np), Q = np / P;
  int sa[2] = {P, Q}, sb[2] = {Q, P}, ext[2] = {n, n}, ba[2] = {64, 64}, bb[2] = {128, 128};
  KOV_pgrid_t ga, gb;
  KOV_set_process_grid(&ga, 2, VRENK_MAJOR_COLUMN, sa, 0, nullptr);
  KOV_set_process_grid(&gb, 2, VRENK_MAJOR_COLUMN, sb, 0, nullptr);
  KOV_array_t a, b, c, d;
  KOV_declare_detailed(&a, nullptr, 2, ext, KOV_TYPE_REAL8, ba, nullptr, nullptr, ga, KOV_USE_MALLOC);
  KOV_declare_detailed(&b, nullptr, 2, ext, KOV_TYPE_REAL8, bb, nullptr, nullptr, gb, KOV_USE_MALLOC);
  KOV_declare_detailed(&c, nullptr, 2, ext, KOV_TYPE_REAL8, bb, nullptr, nullptr, gb, KOV_USE_MALLOC);
  KOV_declare_detailed(&d, nullptr, 2, ext, KOV_TYPE_REAL8, bb, nullptr, nullptr, gb, KOV_USE_MALLOC);
  const Piece pa(a), pb(b), pc(c), pd(d);
  for (long j = 0; j < pa.cols; ++j)
    for (long i = 0; i < pa.rows; ++i) pa.at(i, j) = bench::index_value(pa.global_row(i), pa.global_col(j), n);

  int lo[2] = {0, 0}, hi[2] = {n - 1, n - 1}, st[2] = {1, 1};
  int failures = 0, copy_failures = 0;
  const double t_sec = median_of(reps, [&] {
    failures += KOV_copy_array_detailed(a, b, lo, hi, st, lo, hi, st, nullptr) != 0;
  });
  const double t_copy = median_of(reps, [&] { copy_failures += KOV_copy_array(a, c) != 0; });
  const double t_sca = bench::time_cpdgemr2d(reps, a, d, n);

  if (rep.corrupt() && pb.rows > 0 && pb.cols > 0) pb.at(0, pb.cols - 1) = -1;
  rep.check(failures == 0, "KOV_copy_array_detailed returns 0");
  rep.check(copy_failures == 0, "KOV_copy_array returns 0");
  rep.check(bench::wrong_elements(pb, n) == 0, "KOV_copy_array_detailed result equals the closed form");
  rep.check(bench::wrong_elements(pc, n) == 0, "KOV_copy_array result equals the closed form");
  rep.check(bench::wrong_elements(pd, n) == 0, "Cpdgemr2d result equals the closed form");
  const std::string config = bench::fmt("%dx%d double, whole-array section, %dx%d block 64 -> %dx%d block 128, "
                                        "%d processes, median of %d", n, n, P, Q, Q, P, np, reps);
  const char *rate = "GB/s (8 n^2 bytes)";
  const double gb_per_call = 8e-9 * n * n;
  rep.line({config, "KOV_copy_array_detailed", t_sec, "Cpdgemr2d", t_sca, rate, gb_per_call});
  rep.line({config, "KOV_copy_array_detailed", t_sec, "KOV_copy_array", t_copy, rate, gb_per_call});
  const int status = rep.finish();
  KOV_free(&a);
  KOV_free(&b);
  KOV_free(&c);
  KOV_free(&d);
  KOV_free_process_grid(&ga);
  KOV_free_process_grid(&gb);
  KOV_exit();
  return status;
}
