// The slab layouts the fast multi-axis paths take: a two-axis array whose
// columns are dealt out in equal consecutive slabs over a 1 x P grid, and a
// three-axis array cut into equal slabs along its last axis over a
// 1 x 1 x P grid. Both need P a power of two and a grid that spans the
// processes the transposes run over, column-major storage, and every
// process holding exactly one block of the distributed axis.
//
// Every test reads fields that agree across the processes for the layouts
// that pass the block-size test (each process then holds exactly one
// block), so every process answers alike; the three-axis test ends with a
// barrier on the calling thread's world when it answers 1.
#include <mpi.h>

#include <initializer_list>

#include "vrenk_cfft_setups.hpp"
#include "vrenk_global.h"
#include "vrenk_proc_grid.h"
#include "vrenk_query.h"

namespace {

bool grid_is(VRENK_procgrid_desc_p g, std::initializer_list<int> extents) {
  if (!g || g->rank != static_cast<int>(extents.size())) return false;
  int i = 0;
  for (int e : extents)
    if (g->grid_extents[i++] != e) return false;
  return true;
}

int world_size() {
  MPI_Comm w = MPI_COMM_NULL;
  VRENK_i_MPI_get_comm_world(&w);
  int n = 0;
  MPI_Comm_size(w, &n);
  return n;
}

}  // namespace

extern "C" {

int VRENK_i_can_do_fast_2D_FFT(VRENK_descriptor_p a) {
  const int p = kov::fft::grid_processes(a);
  if (p != world_size() || !VRENK_i_ispower2(p) || a->rank != 2) return 0;
  if (!grid_is(a->procgrid_descriptor, {1, p})) return 0;
  const int n0 = a->extents[0], n1 = a->extents[1];
  if (n0 % p != 0 || n1 % p != 0) return 0;
  if (a->subgrid_sizes[0] != n0 || a->subgrid_sizes[1] != n1 / p) return 0;
  if (a->block_sizes[1] != n1 / p || a->major != VRENK_MAJOR_COLUMN) return 0;
  return n0 == n1 ? 2 : 1;
}

int VRENK_i_can_do_fast_3D_FFT(VRENK_descriptor_p a) {
  if (!a->procgrid_descriptor) return 0;
  MPI_Comm all = VRENK_desc_pgrid_all_comm(a);
  if (all == MPI_COMM_NULL) return 0;
  int p = 0;
  MPI_Comm_size(all, &p);
  if (p != VRENK_nprocs || !VRENK_i_ispower2(p) || a->rank != 3) return 0;
  if (!grid_is(a->procgrid_descriptor, {1, 1, p})) return 0;
  const int n0 = a->extents[0], n1 = a->extents[1], n2 = a->extents[2];
  if ((static_cast<long long>(n0) * n1) % p != 0 || n2 % p != 0) return 0;
  if (a->subgrid_sizes[0] != n0 || a->subgrid_sizes[1] != n1 || a->subgrid_sizes[2] != n2 / p) return 0;
  if (a->block_sizes[2] != n2 / p || a->major != VRENK_MAJOR_COLUMN) return 0;
  MPI_Comm w = MPI_COMM_NULL;
  VRENK_i_MPI_get_comm_world(&w);
  MPI_Barrier(w);
  return 1;
}

}  // extern "C"
