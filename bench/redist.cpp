// Redistribution of a square double matrix from a P x Q grid with block 64
// to a Q x P grid with block 128 (2x4 to 4x2 on 8 processes):
// KOV_copy_array against ScaLAPACK's Cpdgemr2d on the same descriptors,
// and against one MPI_Alltoallv that moves the same bytes between already
// packed buffers (the two taken in turn, run by run); median of the runs.
// Both redistributions are checked element by element against the
// matrix's closed form.
//
// First, on its own pair of arrays of mem MiB in all (the same layouts),
// one copy's memory: the rise of the peak resident size (getrusage
// ru_maxrss) across the copy, with the destination pages it touches, on
// the process where it is largest, against the local share plus the
// exchange's byte budget; and the resident size left once the arrays are
// freed, against the size before they were declared.
//
// usage: mpiexec -n 8 redist [n] [repetitions] [mem MiB, 0 for none]
#include <mpi.h>

#include <cstdio>
#include <fstream>
#include <vector>

#include <kov.h>
#include "bench_layout.h"
#include "bench_median.h"
#include "bench_peers.h"
#include "bench_report.h"
#include "bench_timing.h"


using bench::median_of;
using bench::Piece;

namespace {

// Resident bytes now (/proc/self/statm).
long resident() {
  std::ifstream f("/proc/self/statm");
  long pages = 0, rss = 0;
  f >> pages >> rss;
  return rss * 4096L;
}

struct Memory {
  long share = 0, peak_rise = 0, left = 0;
};

// One copy of an m x m matrix between the benchmark's layouts: its rise of
// the peak resident size and what stays resident once both arrays are
// freed; checks the result.
Memory one_copy(int m, int P, int Q, bench::Report &rep) {
  Memory out;
  const long before = resident();
  KOV_pgrid_t ga, gb;
  bench::swapped_grids(P, Q, &ga, &gb);
  KOV_array_t a = bench::square_matrix(m, 64, ga), b = bench::square_matrix(m, 128, gb);
  {
    const Piece pa(a), pb(b);
    for (long j = 0; j < pa.cols; ++j)
      for (long i = 0; i < pa.rows; ++i) pa.at(i, j) = bench::index_value(pa.global_row(i), pa.global_col(j), m);
    out.share = 8 * std::max(pa.rows * pa.cols, pb.rows * pb.cols);
    MPI_Barrier(MPI_COMM_WORLD);
    const long peak0 = bench::peak_rss();
    rep.check(KOV_copy_array(a, b) == 0, "KOV_copy_array returns 0");
    out.peak_rise = bench::peak_rss() - peak0;
    rep.check(bench::wrong_elements(pb, m) == 0, "KOV_copy_array result equals the closed form");
  }
  KOV_free(&a);
  KOV_free(&b);
  KOV_free_process_grid(&ga);
  KOV_free_process_grid(&gb);
  out.left = resident() - before;
  return out;
}

}  // namespace

int main(int argc, char **argv) {
  bench::Args args(argc, argv, "usage: mpiexec -n P redist [n] [repetitions]   (P = 8 for a 2x4 -> 4x2 redistribution)");
  const int n = static_cast<int>(args.get(1, 8192, 1, 1 << 20));
  const int reps = static_cast<int>(args.get(2, 5, 1, 10000));
  const long mem_mib = args.get(3, 1024, 0, 1 << 20);
  int me, np;
  if (const int status = bench::start(args, me, np)) return status;
  bench::Report rep("redist");
  const int P = bench::grid_rows(np), Q = np / P;
  Memory mem;
  int m = 0;
  if (mem_mib > 0) {
    while ((m + 1.0) * (m + 1.0) * 8 <= mem_mib * 1048576.0) ++m;
    mem = one_copy(m, P, Q, rep);
    long mine_mem[3] = {mem.share, mem.peak_rise, mem.left}, most[3];
    MPI_Allreduce(mine_mem, most, 3, MPI_LONG, MPI_MAX, MPI_COMM_WORLD);
    mem = {most[0], most[1], most[2]};
  }
  KOV_pgrid_t ga, gb;
  rep.check(bench::swapped_grids(P, Q, &ga, &gb), "KOV_set_process_grid returns 0");
  KOV_array_t a = bench::square_matrix(n, 64, ga), b = bench::square_matrix(n, 128, gb);
  KOV_array_t c = bench::square_matrix(n, 128, gb);
  const Piece pa(a), pb(b), pc(c);
  for (long j = 0; j < pa.cols; ++j)
    for (long i = 0; i < pa.rows; ++i) pa.at(i, j) = bench::index_value(pa.global_row(i), pa.global_col(j), n);

  // World rank of every position of b's grid, and the elements this
  // process sends to each other one, packed by destination.
  std::vector<int> where(2 * np), rank_at(np);
  int mine[2] = {pb.prow, pb.pcol};
  MPI_Allgather(mine, 2, MPI_INT, where.data(), 2, MPI_INT, MPI_COMM_WORLD);
  for (int p = 0; p < np; ++p) rank_at[where[2 * p] + Q * where[2 * p + 1]] = p;
  std::vector<int> scount(np, 0);
  for (long j = 0; j < pa.cols; ++j)
    for (long i = 0; i < pa.rows; ++i)
      ++scount[rank_at[pa.global_row(i) / 128 % Q + Q * (pa.global_col(j) / 128 % P)]];
  bench::PackedAlltoallv packed(std::move(scount));

  int failures = 0;
  // The library's copy and the exchange of packed buffers taken in turn.
  const bench::MedianPair t = bench::interleaved_medians(
      reps, [&] { failures += KOV_copy_array(a, b) != 0; }, [&] { packed.run(); });
  const double t_kov = t.first, t_a2a = t.second;
  const double t_sca = bench::time_cpdgemr2d(reps, a, c, n);

  if (rep.corrupt() && pb.rows > 0 && pb.cols > 0) pb.at(pb.rows - 1, 0) += 1;
  rep.check(failures == 0, "KOV_copy_array returns 0");
  rep.check(bench::wrong_elements(pb, n) == 0, "KOV_copy_array result equals the closed form");
  rep.check(bench::wrong_elements(pc, n) == 0, "Cpdgemr2d result equals the closed form");
  long moved = packed.moved(me);
  MPI_Allreduce(MPI_IN_PLACE, &moved, 1, MPI_LONG, MPI_SUM, MPI_COMM_WORLD);
  const std::string config = bench::fmt("%dx%d double, %dx%d block 64 -> %dx%d block 128, %d processes, median of %d",
                                        n, n, P, Q, Q, P, np, reps);
  const char *rate = "GB/s moved (8 bytes x elements that change process)";
  rep.line({config, "KOV_copy_array", t_kov, "Cpdgemr2d", t_sca, rate, moved * 8e-9});
  rep.line({config, "KOV_copy_array", t_kov, "MPI_Alltoallv of packed buffers", t_a2a, rate, moved * 8e-9});
  const int status = rep.finish();
  if (mem_mib > 0 && me == 0 && status == 0) {
    const long budget = std::max(64L << 20, mem.share);
    std::printf("redist: memory of one %dx%d double copy (%ld MiB) | peak resident rise (getrusage ru_maxrss) "
                "%.1f MiB, at most local share %.1f MiB + budget %.1f MiB = %.1f MiB: %s | resident left after "
                "freeing both arrays %.1f MiB (kept block cap 64 MiB)\n",
                m, m, mem_mib, mem.peak_rise / 1048576.0, mem.share / 1048576.0, budget / 1048576.0,
                (mem.share + budget) / 1048576.0, mem.peak_rise <= mem.share + budget ? "yes" : "no",
                mem.left / 1048576.0);
    std::fflush(stdout);
  }
  KOV_free(&a);
  KOV_free(&b);
  KOV_free(&c);
  KOV_free_process_grid(&ga);
  KOV_free_process_grid(&gb);
  KOV_exit();
  return status;
}
