// The cost of declaring and freeing a small array on an existing grid
// against malloc and free plus one 8-byte MPI_Allreduce, and of making a
// new process grid against MPI_Cart_create plus Cblacs_gridmap over the
// same processes.
//
// usage: mpiexec -n P declare_cost [declarations]
#include <mpi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <kov.h>
#include "vrenk_blacs.h"
#include "vrenk_global.h"

namespace {

double max_over_ranks(double t) {
  MPI_Allreduce(MPI_IN_PLACE, &t, 1, MPI_DOUBLE, MPI_MAX, MPI_COMM_WORLD);
  return t;
}

}  // namespace

int main(int argc, char **argv) {
  long reps = argc > 1 ? std::atol(argv[1]) : 20000;
  if (reps <= 0) {
    std::fprintf(stderr, "usage: %s [declarations]\n", argv[0]);
    return 2;
  }
  if (KOV_init() != 0) return 1;
  int me, np;
  MPI_Comm_rank(MPI_COMM_WORLD, &me);
  MPI_Comm_size(MPI_COMM_WORLD, &np);

  // Declarations on one grid.
  KOV_pgrid_t grid;
  int shape[2] = {np, 1};
  KOV_set_process_grid(&grid, 2, VRENK_MAJOR_COLUMN, shape, 0, nullptr);
  int extents[2] = {8 * np, 8};
  int failures = 0;
  auto declare_free = [&] {
    KOV_array_t a;
    failures += KOV_declare_detailed(&a, nullptr, 2, extents, KOV_TYPE_REAL8, nullptr, nullptr,
                                     nullptr, grid, KOV_USE_MALLOC) != 0;
    failures += KOV_free(&a) != 0;
  };
  auto peer = [&] {
    void *p = std::malloc(64 * sizeof(double));
    double x = p ? 1.0 : 0.0;
    MPI_Allreduce(MPI_IN_PLACE, &x, 1, MPI_DOUBLE, MPI_SUM, MPI_COMM_WORLD);
    std::free(p);
    failures += x != np;
  };
  for (long i = 0; i < reps / 10; ++i) {
    declare_free();
    peer();
  }
  MPI_Barrier(MPI_COMM_WORLD);
  double t0 = MPI_Wtime();
  for (long i = 0; i < reps; ++i) declare_free();
  double t_declare = max_over_ranks((MPI_Wtime() - t0) / reps);
  MPI_Barrier(MPI_COMM_WORLD);
  t0 = MPI_Wtime();
  for (long i = 0; i < reps; ++i) peer();
  double t_peer = max_over_ranks((MPI_Wtime() - t0) / reps);

  // New grids: process lists that differ, so none is shared.
  const int ngrids = 2 * np;
  std::vector<std::vector<int>> lists(ngrids, std::vector<int>(np));
  for (int k = 0; k < ngrids; ++k)
    for (int i = 0; i < np; ++i) {
      int r = (i + k) % np;
      lists[k][i] = k < np ? r : np - 1 - r;
    }
  std::sort(lists.begin(), lists.end());
  lists.erase(std::unique(lists.begin(), lists.end()), lists.end());
  const int distinct = static_cast<int>(lists.size());
  MPI_Barrier(MPI_COMM_WORLD);
  t0 = MPI_Wtime();
  for (int k = 0; k < distinct; ++k) {
    KOV_pgrid_t g;
    failures += KOV_set_process_grid(&g, 2, VRENK_MAJOR_COLUMN, shape, np, lists[k].data()) != 0;
  }
  double t_grid = max_over_ranks((MPI_Wtime() - t0) / distinct);
  // The peer carves its BLACS grids from a communicator of its own, so the
  // library's shared contexts do not serve it.
  MPI_Comm own;
  MPI_Comm_dup(MPI_COMM_WORLD, &own);
  const int sys = Csys2blacs_handle(own);
  MPI_Barrier(MPI_COMM_WORLD);
  t0 = MPI_Wtime();
  std::vector<MPI_Comm> carts(distinct);
  for (int k = 0; k < distinct; ++k) {
    int dims[2] = {np, 1}, periods[2] = {0, 0};
    MPI_Cart_create(own, 2, dims, periods, 0, &carts[k]);
    int ctxt = sys;
    Cblacs_gridmap(&ctxt, lists[k].data(), np, np, 1);
  }
  double t_cart = max_over_ranks((MPI_Wtime() - t0) / distinct);
  for (MPI_Comm &c : carts) MPI_Comm_free(&c);

  MPI_Allreduce(MPI_IN_PLACE, &failures, 1, MPI_INT, MPI_SUM, MPI_COMM_WORLD);
  if (me == 0) {
    if (failures) {
      std::printf("declare_cost: %d calls failed\n", failures);
    } else {
      std::printf("declare_cost: %d processes, %ld declarations of a %dx%d double array on a %dx1 grid\n",
                  np, reps, extents[0], extents[1], np);
      std::printf("  KOV_declare_detailed + KOV_free: %8.2f us;  malloc + 8-byte MPI_Allreduce + free: %8.2f us;  ratio %.2f\n",
                  t_declare * 1e6, t_peer * 1e6, t_declare / t_peer);
      std::printf("  new %dx1 grid (%d distinct process lists): KOV_set_process_grid %8.1f us;  MPI_Cart_create + Cblacs_gridmap %8.1f us;  ratio %.2f\n",
                  np, distinct, t_grid * 1e6, t_cart * 1e6, t_grid / t_cart);
    }
  }
  MPI_Comm_free(&own);
  KOV_exit();
  return failures ? 1 : 0;
}
