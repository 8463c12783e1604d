// Element-wise operations and the axis reduction against the loops they
// must keep pace with, in one run:
//   - KOV_array_op2 PLUS of n doubles (a = a + b over the local parts)
//     against the STREAM add loop c = a + b on arrays of the same local
//     size: 24 bytes per element either way;
//   - KOV_array_op1 EXP of n doubles against a loop of std::exp over the
//     same values, in place (each run starts from the same inputs);
//   - KOV_reduce_axis SUM of an (instances x len) double array along its
//     second axis into a one-axis array, against the same local reduction
//     followed by one MPI_Allreduce over the processes of a grid row.
// Every result is checked (closed forms, std::exp within an ulp, exact
// sums) before any time is printed. Times are medians of the runs, each
// the slowest process's.
//
// usage: mpiexec -n P array_ops [n] [repetitions] [instances] [len]
#include <mpi.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include <kov.h>
#include "bench_layout.h"
#include "bench_median.h"
#include "bench_report.h"

namespace {

// The peers, apart so that the compiler treats them as it treats the
// library's kernels: loops over arrays it knows nothing about.
[[gnu::noinline]] void stream_add(double *c, const double *a, const double *b, long n) {
  for (long i = 0; i < n; ++i) c[i] = a[i] + b[i];
}

[[gnu::noinline]] void exp_loop(double *x, long n) {
  for (long i = 0; i < n; ++i) x[i] = std::exp(x[i]);
}

[[gnu::noinline]] void row_sums(const bench::Piece &p, double *acc) {
  for (long i = 0; i < p.rows; ++i) acc[i] = 0;
  for (long j = 0; j < p.cols; ++j)
    for (long i = 0; i < p.rows; ++i) acc[i] += p.at(i, j);
}

bool within_ulp(double got, double want) {
  if (got == want) return true;
  const double a = std::fabs(want);
  return std::fabs(got - want) <= std::nextafter(a, std::numeric_limits<double>::infinity()) - a;
}

double input_exp(long g) { return -20.0 + 40.0 * static_cast<double>(g % 100003) / 100003.0; }

// Element (i, j) of the reduced array: small integers, so every sum is exact.
double cell(long i, long j) { return static_cast<double>((i + 3 * j) % 17); }

}  // namespace

int main(int argc, char **argv) {
  bench::Args args(argc, argv, "usage: mpiexec -n P array_ops [n] [repetitions] [instances] [len]");
  const long n = args.get(1, 10000000, 1, 1L << 31);
  const int reps = static_cast<int>(args.get(2, 9, 1, 10000));
  const int inst = static_cast<int>(args.get(3, 10000, 1, 1 << 24));
  const int len = static_cast<int>(args.get(4, 1000, 1, 1 << 24));
  int me, np;
  if (const int status = bench::start(args, me, np)) return status;
  bench::Report rep("array_ops");

  // One-axis arrays of n doubles over all processes.
  int ext = static_cast<int>(n);
  KOV_array_t a, b;
  KOV_declare(&a, 1, &ext, KOV_TYPE_REAL8, nullptr, KOV_USE_MALLOC);
  KOV_declare(&b, 1, &ext, KOV_TYPE_REAL8, nullptr, KOV_USE_MALLOC);
  double *pa = nullptr, *pb = nullptr;
  int local = 0, nb = 1, coord = 0;
  KOV_get_attribute(a, KOV_SGRID_ADDR, 0, &pa);
  KOV_get_attribute(b, KOV_SGRID_ADDR, 0, &pb);
  KOV_get_attribute(a, KOV_SGRID_SIZE, 0, &local);
  KOV_get_attribute(a, KOV_BLOCK_SIZE, 0, &nb);
  KOV_pgrid_t grid = nullptr;
  KOV_get_attribute(a, KOV_PGRID_DESC, 0, &grid);
  KOV_get_attribute(grid, KOV_COORD, 0, &coord);
  // With the default blocks each process holds one block.
  const long first = static_cast<long>(coord) * nb;

  // PLUS: a = g + calls, b = 1.
  for (long i = 0; i < local; ++i) pa[i] = static_cast<double>(first + i), pb[i] = 1;
  int failures = 0, calls = 0;
  const double t_plus = bench::median_of(reps, [&] {
    failures += KOV_array_op2(a, b, KOV_OP_PLUS) != 0;
    ++calls;
  });
  std::vector<double> sa(local, 1), sb(local, 2), sc(local, 0);
  const double t_stream = bench::median_of(reps, [&] { stream_add(sc.data(), sa.data(), sb.data(), local); });
  if (rep.corrupt() && local > 0) pa[local - 1] += 1;
  long bad = 0;
  for (long i = 0; i < local; ++i) bad += pa[i] != static_cast<double>(first + i + calls);
  for (long i = 0; i < local; ++i) bad += sc[i] != 3;
  rep.check(failures == 0, "KOV_array_op2 returns 0");
  rep.check(bad == 0, "PLUS results equal the closed form");

  // EXP from the same inputs every run.
  std::vector<double> x(local);
  auto reset_a = [&] {
    for (long i = 0; i < local; ++i) pa[i] = input_exp(first + i);
  };
  auto reset_x = [&] {
    for (long i = 0; i < local; ++i) x[i] = input_exp(first + i);
  };
  failures = 0;
  const double t_exp = bench::median_prepared(reps, reset_a, [&] { failures += KOV_array_op1(a, KOV_OP_EXP) != 0; });
  const double t_stdexp = bench::median_prepared(reps, reset_x, [&] { exp_loop(x.data(), local); });
  if (rep.corrupt() && local > 0) pa[0] = 0;
  bad = 0;
  for (long i = 0; i < local; ++i) bad += !within_ulp(pa[i], std::exp(input_exp(first + i))) || x[i] != std::exp(input_exp(first + i));
  rep.check(failures == 0, "KOV_array_op1 returns 0");
  rep.check(bad == 0, "EXP results lie within an ulp of std::exp");
  KOV_free(&a);
  KOV_free(&b);

  // Axis reduction of inst x len into inst.
  int ext2[2] = {inst, len};
  KOV_array_t m, r;
  KOV_declare(&m, 2, ext2, KOV_TYPE_REAL8, nullptr, KOV_USE_MALLOC);
  KOV_declare(&r, 1, &ext2[0], KOV_TYPE_REAL8, nullptr, KOV_USE_MALLOC);
  const bench::Piece pm(m);
  for (long j = 0; j < pm.cols; ++j)
    for (long i = 0; i < pm.rows; ++i) pm.at(i, j) = cell(pm.global_row(i), pm.global_col(j));
  failures = 0;
  const double t_axis = bench::median_of(reps, [&] { failures += KOV_reduce_axis(m, KOV_OP_SUM, 1, r) != 0; });
  MPI_Comm row;
  MPI_Comm_split(MPI_COMM_WORLD, pm.prow, pm.pcol, &row);
  std::vector<double> acc(pm.rows), sums(pm.rows);
  const double t_peer = bench::median_of(reps, [&] {
    row_sums(pm, acc.data());
    MPI_Allreduce(acc.data(), sums.data(), static_cast<int>(pm.rows), MPI_DOUBLE, MPI_SUM, row);
  });
  MPI_Comm_free(&row);
  double *pr = nullptr;
  int rlocal = 0, rnb = 1, rcoord = 0;
  KOV_get_attribute(r, KOV_SGRID_ADDR, 0, &pr);
  KOV_get_attribute(r, KOV_SGRID_SIZE, 0, &rlocal);
  KOV_get_attribute(r, KOV_BLOCK_SIZE, 0, &rnb);
  KOV_get_attribute(r, KOV_PGRID_DESC, 0, &grid);
  KOV_get_attribute(grid, KOV_COORD, 0, &rcoord);
  auto want = [&](long i) {
    double s = 0;
    for (long j = 0; j < len; ++j) s += cell(i, j);
    return s;
  };
  if (rep.corrupt() && rlocal > 0) pr[0] += 1;
  bad = 0;
  for (long i = 0; i < rlocal; ++i) bad += pr[i] != want(static_cast<long>(rcoord) * rnb + i);
  for (long i = 0; i < pm.rows; ++i) bad += sums[i] != want(pm.global_row(i));
  rep.check(failures == 0, "KOV_reduce_axis returns 0");
  rep.check(bad == 0, "axis sums equal the exact sums");
  KOV_free(&m);
  KOV_free(&r);

  const std::string c1 = bench::fmt("%ld doubles, %d processes, median of %d", n, np, reps);
  rep.line({c1, "KOV_array_op2 PLUS", t_plus, "STREAM add loop", t_stream, "GB/s (24 bytes x elements)", 24e-9 * n});
  rep.line({c1, "KOV_array_op1 EXP", t_exp, "std::exp loop", t_stdexp, "Gelem/s", 1e-9 * n});
  const std::string c2 = bench::fmt("%d x %d doubles summed along axis 1, %d processes (grid rows %d), median of %d",
                                    inst, len, np, pm.P, reps);
  rep.line({c2, "KOV_reduce_axis SUM", t_axis, "local sums + one MPI_Allreduce", t_peer,
            "Gelem/s", 1e-9 * static_cast<double>(inst) * len});
  const int status = rep.finish();
  KOV_exit();
  return status;
}
