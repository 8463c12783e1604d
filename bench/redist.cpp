// Redistribution of a square double matrix from a 2x4 grid with block 64
// to a 4x2 grid with block 128: KOV_copy_array against ScaLAPACK's
// Cpdgemr2d on the same descriptors, and against one MPI_Alltoallv that
// moves the same bytes between already packed buffers.
//
// usage: mpiexec -n 8 redist [n] [repetitions]
#include <mpi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <kov.h>
#include "bench_timing.h"
#include "vrenk_global.h"
#include "vrenk_types.h"
#include "vrenk_proc_grid.h"

extern "C" void Cpdgemr2d(int m, int n, double *a, int ia, int ja, int *desca, double *b, int ib,
                          int jb, int *descb, int ictxt);
extern "C" void Cblacs_get(int ctxt, int what, int *val);
extern "C" void Cblacs_gridinit(int *ctxt, const char *order, int nprow, int npcol);
extern "C" void Cblacs_gridexit(int ctxt);

namespace {

using bench::best_of;

VRENK_descriptor_p desc(KOV_array_t a) { return static_cast<VRENK_descriptor_p>(a); }

// Grid coordinate of global index i: block nb, grid extent P, start 0.
int owner(long i, int nb, int P) { return static_cast<int>((i / nb) % P); }

}  // namespace

int main(int argc, char **argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 8192;
  const int reps = argc > 2 ? std::atoi(argv[2]) : 5;
  if (KOV_init() != 0) return 1;
  int me, np;
  MPI_Comm_rank(MPI_COMM_WORLD, &me);
  MPI_Comm_size(MPI_COMM_WORLD, &np);
  if (np != 8 || n < 1 || reps < 1) {
    if (me == 0) std::fprintf(stderr, "usage: mpiexec -n 8 %s [n] [repetitions]\n", argv[0]);
    KOV_exit();
    return 2;
  }
  int sa[2] = {2, 4}, sb[2] = {4, 2}, ext[2] = {n, n}, ba[2] = {64, 64}, bb[2] = {128, 128};
  KOV_pgrid_t ga, gb;
  KOV_set_process_grid(&ga, 2, VRENK_MAJOR_COLUMN, sa, 0, nullptr);
  KOV_set_process_grid(&gb, 2, VRENK_MAJOR_COLUMN, sb, 0, nullptr);
  KOV_array_t a, b, c;
  KOV_declare_detailed(&a, nullptr, 2, ext, KOV_TYPE_REAL8, ba, nullptr, nullptr, ga, KOV_USE_MALLOC);
  KOV_declare_detailed(&b, nullptr, 2, ext, KOV_TYPE_REAL8, bb, nullptr, nullptr, gb, KOV_USE_MALLOC);
  KOV_declare_detailed(&c, nullptr, 2, ext, KOV_TYPE_REAL8, bb, nullptr, nullptr, gb, KOV_USE_MALLOC);
  VRENK_descriptor_p da = desc(a), db = desc(b);
  const int ra = da->procgrid_descriptor->grid_coor[0], ca = da->procgrid_descriptor->grid_coor[1];
  const long ml = da->subgrid_sizes[0], nl = da->subgrid_sizes[1];
  auto *pa = static_cast<double *>(da->local_data_address);
  for (long j = 0; j < nl; ++j)
    for (long i = 0; i < ml; ++i) pa[i + ml * j] = static_cast<double>(i + 7 * j + me);

  // World rank of every coordinate of b's grid.
  std::vector<int> where(2 * np), rank_at(8);
  int mine[2] = {db->procgrid_descriptor->grid_coor[0], db->procgrid_descriptor->grid_coor[1]};
  MPI_Allgather(mine, 2, MPI_INT, where.data(), 2, MPI_INT, MPI_COMM_WORLD);
  for (int p = 0; p < np; ++p) rank_at[where[2 * p] + 4 * where[2 * p + 1]] = p;

  // Bytes this process sends to each other one, packed by destination.
  std::vector<int> scount(np, 0), rcount(np), sdisp(np), rdisp(np);
  for (long j = 0; j < nl; ++j) {
    const long gj = (j / 64 * 4 + ca) * 64 + j % 64;
    for (long i = 0; i < ml; ++i) {
      const long gi = (i / 64 * 2 + ra) * 64 + i % 64;
      ++scount[rank_at[owner(gi, 128, 4) + 4 * owner(gj, 128, 2)]];
    }
  }
  MPI_Alltoall(scount.data(), 1, MPI_INT, rcount.data(), 1, MPI_INT, MPI_COMM_WORLD);
  long stotal = 0, rtotal = 0;
  for (int p = 0; p < np; ++p) {
    sdisp[p] = static_cast<int>(stotal);
    rdisp[p] = static_cast<int>(rtotal);
    stotal += scount[p];
    rtotal += rcount[p];
  }
  std::vector<double> sbuf(pa, pa + stotal), rbuf(rtotal);

  int failures = 0;
  const double t_kov = best_of(reps, [&] { failures += KOV_copy_array(a, b) != 0; });
  int desca[9], descc[9], type, all;
  void *va, *vc;
  KOV_to_ScaLAPACK_desc(a, desca, &type, &va);
  KOV_to_ScaLAPACK_desc(c, descc, &type, &vc);
  Cblacs_get(0, 0, &all);
  Cblacs_gridinit(&all, "R", 1, np);
  const double t_sca = best_of(reps, [&] {
    Cpdgemr2d(n, n, static_cast<double *>(va), 1, 1, desca, static_cast<double *>(vc), 1, 1, descc, all);
  });
  const double t_a2a = best_of(reps, [&] {
    MPI_Alltoallv(sbuf.data(), scount.data(), sdisp.data(), MPI_DOUBLE, rbuf.data(), rcount.data(),
                  rdisp.data(), MPI_DOUBLE, MPI_COMM_WORLD);
  });

  // Both redistributions must agree.
  const long lb = static_cast<long>(db->subgrid_sizes[0]) * db->subgrid_sizes[1];
  const auto *pb = static_cast<double *>(db->local_data_address);
  const auto *pc = static_cast<double *>(vc);
  long differ = 0;
  for (long k = 0; k < lb; ++k) differ += pb[k] != pc[k];
  MPI_Allreduce(MPI_IN_PLACE, &differ, 1, MPI_LONG, MPI_SUM, MPI_COMM_WORLD);
  MPI_Allreduce(MPI_IN_PLACE, &failures, 1, MPI_INT, MPI_SUM, MPI_COMM_WORLD);

  long moved = stotal - (scount[me]);
  MPI_Allreduce(MPI_IN_PLACE, &moved, 1, MPI_LONG, MPI_SUM, MPI_COMM_WORLD);
  if (me == 0) {
    const double gib = moved * 8.0 / (1 << 30);
    std::printf("%dx%d double, 2x4 block 64 -> 4x2 block 128, 8 processes, best of %d\n", n, n, reps);
    std::printf("  KOV_copy_array  %8.4f s  %6.2f GiB/s moved\n", t_kov, gib / t_kov);
    std::printf("  Cpdgemr2d       %8.4f s  time ratio kov/scalapack %.2f\n", t_sca, t_kov / t_sca);
    std::printf("  MPI_Alltoallv   %8.4f s  bandwidth ratio kov/alltoallv %.2f\n", t_a2a, t_a2a / t_kov);
    std::printf("  results %s, %d failed calls\n", differ ? "DIFFER" : "agree", failures);
  }
  Cblacs_gridexit(all);
  KOV_free(&a);
  KOV_free(&b);
  KOV_free(&c);
  KOV_free_process_grid(&ga);
  KOV_free_process_grid(&gb);
  KOV_exit();
  return differ || failures ? 1 : 0;
}
