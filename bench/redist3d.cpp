// Redistribution of a three-dimensional double array of 1024 x 1024 x 64
// from a 2x2x2 grid with block 16 to a 1x8x1 grid with block 32 (8
// processes; other counts spread their factors over the three axes):
// KOV_copy_array against one MPI_Alltoallv that moves the same bytes
// between already packed buffers (the two taken in turn, run by run),
// median of the runs. The result is checked element by element against
// the array's closed form (each element holds its column-major linear
// index).
//
// usage: mpiexec -n 8 redist3d [n0 n1 n2] [repetitions]
#include <mpi.h>

#include <cstdio>
#include <vector>

#include <kov.h>
#include "bench_median.h"
#include "bench_peers.h"
#include "bench_report.h"
#include "vrenk_proc_grid.h"
#include "vrenk_types.h"

namespace {

// Global index along one axis of local index l of this process.
long global_of(VRENK_descriptor_p d, int axis, long l) {
  VRENK_procgrid_desc_p g = d->procgrid_descriptor;
  const int P = g->grid_extents[axis], c = g->grid_coor[axis], b = d->block_sizes[axis];
  return b * (static_cast<long>(P) * (l / b) + c) + l % b;
}

// The global indices of every local position, one list per axis.
std::vector<std::vector<long>> globals(VRENK_descriptor_p d) {
  std::vector<std::vector<long>> g(3);
  for (int k = 0; k < 3; ++k)
    for (long l = 0; l < d->subgrid_sizes[k]; ++l) g[k].push_back(global_of(d, k, l));
  return g;
}

}  // namespace

int main(int argc, char **argv) {
  bench::Args args(argc, argv, "usage: mpiexec -n P redist3d [n0 n1 n2] [repetitions]   (P = 8 for 2x2x2 -> 1x8x1)");
  const int n[3] = {static_cast<int>(args.get(1, 1024, 1, 1 << 16)), static_cast<int>(args.get(2, 1024, 1, 1 << 16)),
                    static_cast<int>(args.get(3, 64, 1, 1 << 16))};
  const int reps = static_cast<int>(args.get(4, 5, 1, 10000));
  int me, np;
  if (const int status = bench::start(args, me, np)) return status;
  bench::Report rep("redist3d");
  // Source grid: the prime factors of np dealt to the axes in turn.
  int sa[3] = {1, 1, 1}, sb[3] = {1, np, 1};
  for (int rest = np, axis = 0, f = 2; rest > 1;) {
    if (rest % f) {
      ++f;
      continue;
    }
    sa[axis] *= f;
    rest /= f;
    axis = (axis + 1) % 3;
  }
  int ba[3] = {16, 16, 16}, bb[3] = {32, 32, 32}, ext[3] = {n[0], n[1], n[2]};
  KOV_pgrid_t ga, gb;
  rep.check(KOV_set_process_grid(&ga, 3, VRENK_MAJOR_COLUMN, sa, 0, nullptr) == 0, "KOV_set_process_grid returns 0");
  rep.check(KOV_set_process_grid(&gb, 3, VRENK_MAJOR_COLUMN, sb, 0, nullptr) == 0, "KOV_set_process_grid returns 0");
  KOV_array_t a, b;
  KOV_declare_detailed(&a, nullptr, 3, ext, KOV_TYPE_REAL8, ba, nullptr, nullptr, ga, KOV_USE_MALLOC);
  KOV_declare_detailed(&b, nullptr, 3, ext, KOV_TYPE_REAL8, bb, nullptr, nullptr, gb, KOV_USE_MALLOC);
  auto *da = static_cast<VRENK_descriptor_p>(a), *db = static_cast<VRENK_descriptor_p>(b);
  const auto ga_idx = globals(da), gb_idx = globals(db);
  auto *va = static_cast<double *>(da->local_data_address), *vb = static_cast<double *>(db->local_data_address);
  const long la[3] = {da->subgrid_sizes[0], da->subgrid_sizes[1], da->subgrid_sizes[2]};
  const long lb[3] = {db->subgrid_sizes[0], db->subgrid_sizes[1], db->subgrid_sizes[2]};
  auto value = [&](long i, long j, long k) { return static_cast<double>(i + n[0] * (j + static_cast<long>(n[1]) * k)); };
  for (long k = 0; k < la[2]; ++k)
    for (long j = 0; j < la[1]; ++j)
      for (long i = 0; i < la[0]; ++i) va[i + la[0] * (j + la[1] * k)] = value(ga_idx[0][i], ga_idx[1][j], ga_idx[2][k]);

  // World rank of every position of b's grid (only axis 1 is split), and
  // the elements this process sends to each, packed by destination.
  std::vector<int> where(np), rank_at(np);
  int mine = db->procgrid_descriptor->grid_coor[1];
  MPI_Allgather(&mine, 1, MPI_INT, where.data(), 1, MPI_INT, MPI_COMM_WORLD);
  for (int p = 0; p < np; ++p) rank_at[where[p]] = p;
  std::vector<int> scount(np, 0);
  for (long j = 0; j < la[1]; ++j) scount[rank_at[ga_idx[1][j] / 32 % np]] += static_cast<int>(la[0] * la[2]);
  bench::PackedAlltoallv packed(std::move(scount));

  int failures = 0;
  // The library's copy and the exchange of packed buffers taken in turn.
  const bench::MedianPair t = bench::interleaved_medians(
      reps, [&] { failures += KOV_copy_array(a, b) != 0; }, [&] { packed.run(); });
  const double t_kov = t.first, t_a2a = t.second;

  if (rep.corrupt() && lb[0] * lb[1] * lb[2] > 0) vb[0] += 1;
  long wrong = 0;
  for (long k = 0; k < lb[2]; ++k)
    for (long j = 0; j < lb[1]; ++j)
      for (long i = 0; i < lb[0]; ++i)
        wrong += vb[i + lb[0] * (j + lb[1] * k)] != value(gb_idx[0][i], gb_idx[1][j], gb_idx[2][k]);
  rep.check(failures == 0, "KOV_copy_array returns 0");
  rep.check(wrong == 0, "KOV_copy_array result equals the closed form");
  long moved = packed.moved(me);
  MPI_Allreduce(MPI_IN_PLACE, &moved, 1, MPI_LONG, MPI_SUM, MPI_COMM_WORLD);
  const std::string config = bench::fmt("%dx%dx%d double, %dx%dx%d block 16 -> 1x%dx1 block 32, %d processes, median of %d",
                                        n[0], n[1], n[2], sa[0], sa[1], sa[2], np, np, reps);
  rep.line({config, "KOV_copy_array", t_kov, "MPI_Alltoallv of packed buffers", t_a2a,
            "GB/s moved (8 bytes x elements that change process)", moved * 8e-9});
  const int status = rep.finish();
  KOV_free(&a);
  KOV_free(&b);
  KOV_free_process_grid(&ga);
  KOV_free_process_grid(&gb);
  KOV_exit();
  return status;
}
