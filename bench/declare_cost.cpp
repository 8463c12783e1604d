// The cost of declaring and freeing a small array on an existing grid
// against malloc and free plus one 8-byte MPI_Allreduce, and of making a
// new process grid against MPI_Cart_create plus Cblacs_gridmap over the
// same processes. Checked: every call succeeds, the declared array's local
// pieces add up to its extents, and on every new grid (the library's and
// the peer's) each process sits where its process list puts it.
//
// usage: mpiexec -n P declare_cost [declarations]
#include <mpi.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include <kov.h>
#include "bench_report.h"
#include "bench_timing.h"
#include "vrenk_blacs.h"

using bench::max_over_ranks;

int main(int argc, char **argv) {
  bench::Args args(argc, argv, "usage: mpiexec -n P declare_cost [declarations]");
  const long reps = args.get(1, 20000, 1);
  int me, np;
  if (const int status = bench::start(args, me, np)) return status;
  bench::Report rep("declare_cost");

  // Declarations on one grid.
  KOV_pgrid_t grid;
  int shape[2] = {np, 1};
  KOV_set_process_grid(&grid, 2, VRENK_MAJOR_COLUMN, shape, 0, nullptr);
  int extents[2] = {8 * np, 8};
  int failures = 0, peer_failures = 0;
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
    peer_failures += x != np;
  };
  for (long i = 0; i < reps / 10 + 1; ++i) {
    declare_free();
    peer();
  }
  MPI_Barrier(MPI_COMM_WORLD);
  double t0 = MPI_Wtime();
  for (long i = 0; i < reps; ++i) declare_free();
  const double t_declare = max_over_ranks((MPI_Wtime() - t0) / reps);
  MPI_Barrier(MPI_COMM_WORLD);
  t0 = MPI_Wtime();
  for (long i = 0; i < reps; ++i) peer();
  const double t_peer = max_over_ranks((MPI_Wtime() - t0) / reps);
  rep.check(failures == 0, "KOV_declare_detailed and KOV_free return 0");
  rep.check(peer_failures == 0, "malloc and MPI_Allreduce succeed");
  {
    KOV_array_t a;
    KOV_declare_detailed(&a, nullptr, 2, extents, KOV_TYPE_REAL8, nullptr, nullptr, nullptr, grid, KOV_USE_MALLOC);
    int local[2] = {0, 0};
    KOV_get_attribute(a, KOV_SGRID_SIZE, 0, &local[0]);
    KOV_get_attribute(a, KOV_SGRID_SIZE, 1, &local[1]);
    KOV_free(&a);
    if (rep.corrupt()) ++local[0];
    int rows = local[0];
    MPI_Allreduce(MPI_IN_PLACE, &rows, 1, MPI_INT, MPI_SUM, MPI_COMM_WORLD);
    rep.check(rows == extents[0] && local[1] == extents[1], "the declared pieces add up to the extents");
  }

  // New grids: process lists that differ, so none is shared.
  const int ngrids = 2 * np;
  std::vector<std::vector<int>> lists(ngrids, std::vector<int>(np));
  for (int k = 0; k < ngrids; ++k)
    for (int i = 0; i < np; ++i) {
      const int r = (i + k) % np;
      lists[k][i] = k < np ? r : np - 1 - r;
    }
  std::sort(lists.begin(), lists.end());
  lists.erase(std::unique(lists.begin(), lists.end()), lists.end());
  const int distinct = static_cast<int>(lists.size());
  // The peer carves its BLACS grids from a communicator of its own, so the
  // library's shared contexts do not serve it.
  MPI_Comm own;
  MPI_Comm_dup(MPI_COMM_WORLD, &own);
  const int sys = Csys2blacs_handle(own);
  {
    // Warm-up: one 1 x np grid each, a shape the timed grids do not have.
    int row[2] = {1, np}, dims[2] = {1, np}, periods[2] = {0, 0}, ctxt = sys;
    KOV_pgrid_t g;
    KOV_set_process_grid(&g, 2, VRENK_MAJOR_COLUMN, row, np, lists[0].data());
    KOV_free_process_grid(&g);
    MPI_Comm cart;
    MPI_Cart_create(own, 2, dims, periods, 0, &cart);
    Cblacs_gridmap(&ctxt, lists[0].data(), 1, 1, np);
    Cblacs_gridexit(ctxt);
    MPI_Comm_free(&cart);
  }
  std::vector<KOV_pgrid_t> grids(distinct);
  int grid_failures = 0;
  MPI_Barrier(MPI_COMM_WORLD);
  t0 = MPI_Wtime();
  for (int k = 0; k < distinct; ++k)
    grid_failures += KOV_set_process_grid(&grids[k], 2, VRENK_MAJOR_COLUMN, shape, np, lists[k].data()) != 0;
  const double t_grid = max_over_ranks((MPI_Wtime() - t0) / distinct);
  std::vector<MPI_Comm> carts(distinct);
  std::vector<int> ctxts(distinct, sys);
  MPI_Barrier(MPI_COMM_WORLD);
  t0 = MPI_Wtime();
  for (int k = 0; k < distinct; ++k) {
    int dims[2] = {np, 1}, periods[2] = {0, 0};
    MPI_Cart_create(own, 2, dims, periods, 0, &carts[k]);
    Cblacs_gridmap(&ctxts[k], lists[k].data(), np, np, 1);
  }
  const double t_cart = max_over_ranks((MPI_Wtime() - t0) / distinct);
  rep.check(grid_failures == 0, "KOV_set_process_grid returns 0");
  long kov_misplaced = 0, blacs_misplaced = 0;
  for (int k = 0; k < distinct; ++k) {
    const int at = static_cast<int>(std::find(lists[k].begin(), lists[k].end(), me) - lists[k].begin());
    int coord = -1, nprow = 0, npcol = 0, myrow = -1, mycol = -1;
    KOV_get_attribute(grids[k], KOV_COORD, 0, &coord);
    Cblacs_gridinfo(ctxts[k], &nprow, &npcol, &myrow, &mycol);
    kov_misplaced += coord != at;
    blacs_misplaced += nprow != np || npcol != 1 || myrow != at || mycol != 0;
    KOV_free_process_grid(&grids[k]);
    Cblacs_gridexit(ctxts[k]);
    MPI_Comm_free(&carts[k]);
  }
  rep.check(kov_misplaced == 0, "each process sits at its place in the list on the library's grids");
  rep.check(blacs_misplaced == 0, "each process sits at its place in the list on Cblacs_gridmap's grids");

  rep.line({bench::fmt("%d processes, %ld declarations of a %dx%d double array on a %dx1 grid", np, reps,
                       extents[0], extents[1], np),
            "KOV_declare_detailed + KOV_free", t_declare, "malloc + 8-byte MPI_Allreduce + free", t_peer,
            "thousand declarations/s", 1e-3});
  rep.line({bench::fmt("%d processes, a new %dx1 grid from each of %d distinct process lists", np, np, distinct),
            "KOV_set_process_grid", t_grid, "MPI_Cart_create + Cblacs_gridmap", t_cart, "thousand grids/s", 1e-3});
  const int status = rep.finish();
  Cfree_blacs_system_handle(sys);
  MPI_Comm_free(&own);
  KOV_free_process_grid(&grid);
  KOV_exit();
  return status;
}
