// The two-axis transpose through node segments: when every process runs on
// one node and each array's segment holds the array as one column-major
// matrix, the processes of the grid transpose the source segment into the
// destination segment directly, each writing its own share (the blocked
// kernels), between a barrier that makes the source complete before anyone
// reads it and a barrier that keeps everyone from reading the destination
// before all shares are written.
//
// Every test reads layout data that is the same on every process
// (descriptors, grids, the node's segment offsets), so all processes take
// the same branch and make the same barrier calls.
#include <cstdint>

#include "vrenk_desc.h"
#include "vrenk_global.h"
#include "vrenk_proc_grid.h"
#include "vrenk_sysinfo.h"
#include "vrenk_trans_kernels.h"

namespace {

int64_t grid_product(VRENK_descriptor_p d, int axes) {
  int64_t p = 1;
  for (int i = 0; i < axes; ++i) p *= d->procgrid_descriptor->grid_extents[i];
  return p;
}

bool grid_is_1xP(VRENK_descriptor_p d, int P) {
  const int32_t *g = d->procgrid_descriptor->grid_extents;
  return g[0] == 1 && g[1] == P;
}

// Columns of an n-column axis in blocks of nb from coordinate 0 that grid
// column q of P holds.
int64_t columns_held(int64_t n, int64_t nb, int q, int P) {
  int64_t count = 0;
  for (int64_t b = q; b * nb < n; b += P) count += (n - b * nb < nb) ? n - b * nb : nb;
  return count;
}

// The layout under which the subgrids, one after another in grid order,
// form the whole column-major matrix: axis 0 whole (a 1 x P grid), axis 1
// one run of columns per process from grid column 0, column-major storage.
bool one_run_per_process(VRENK_descriptor_p d, int P) {
  const int64_t n = d->extents[1], nb = d->block_sizes[1];
  return d->major == VRENK_MAJOR_COLUMN && d->block_start[1] == 0 && nb >= 1 &&
         nb * P >= n;
}

// The node segment holds grid position q's subgrid at the sum of the sizes
// of positions 0 .. q - 1: the grid order is the segment's order.
bool segment_in_grid_order(VRENK_descriptor_p d, int P) {
  const KOV_shmem_desc_p s = d->shm_descriptor;
  if (!s || !s->sgrid_addr) return false;
  const int64_t column_bytes = int64_t{d->extents[0]} * d->size;
  const auto *base = static_cast<const char *>(s->base_address);
  int64_t offset = 0;
  for (int q = 0; q < P; ++q) {
    const int64_t bytes = column_bytes * columns_held(d->extents[1], d->block_sizes[1], q, P);
    if (bytes > 0 && (!base || static_cast<const char *>(s->sgrid_addr[q]) != base + offset))
      return false;
    offset += bytes;
  }
  return true;
}

}  // namespace

extern "C" int smp_one_matrix_in_segment(VRENK_descriptor_p d) {
  if (d->rank != 2 || !d->procgrid_descriptor || d->procgrid_descriptor->rank != 2) return 0;
  const int P = static_cast<int>(grid_product(d, 2));
  return grid_is_1xP(d, P) && one_run_per_process(d, P) && segment_in_grid_order(d, P);
}

extern "C" int smp_trans2D(VRENK_descriptor_p a, VRENK_descriptor_p b) {
  if (KOV_sys_on_single_smp() != 1) return 0;
  if (a->rank != 2 || b->rank != 2) return 0;
  const MPI_Comm c = VRENK_desc_pgrid_all_comm(a);
  if (c == MPI_COMM_NULL || c != VRENK_desc_pgrid_all_comm(b)) return 0;
  MPI_Comm world;
  VRENK_i_MPI_get_comm_world(&world);
  int P = 0;
  MPI_Comm_size(world, &P);
  const int64_t g = grid_product(a, a->rank);
  if (g != grid_product(b, b->rank) || g < P) return 0;
  if (!grid_is_1xP(a, P) || !grid_is_1xP(b, P)) return 0;
  // The kernels move a's elements into b as one matrix each: equal element
  // sizes, b the transpose's shape, each array one matrix in its segment,
  // and two distinct arrays (the kernels read and write apart).
  if (a == b || a->size != b->size || b->extents[0] != a->extents[1] ||
      b->extents[1] != a->extents[0] || !one_run_per_process(a, P) || !one_run_per_process(b, P))
    return 0;
  int rank = 0, np = 0;
  MPI_Comm_rank(c, &rank);
  MPI_Comm_size(c, &np);
  MPI_Barrier(c);
  if (!a->shm_descriptor || !b->shm_descriptor) return 0;
  if (!segment_in_grid_order(a, np) || !segment_in_grid_order(b, np)) return 0;
  const void *src = a->shm_descriptor->base_address;
  void *dst = b->shm_descriptor->base_address;
  if (src && src == dst) return 0;
  const int n1 = a->extents[0], n2 = a->extents[1];
  switch (a->size) {
    case 4: shm_sglobal12_(&n1, &n2, src, dst, &rank, &np); break;
    case 8: shm_dglobal12_(&n1, &n2, src, dst, &rank, &np); break;
    case 16: shm_zglobal12_(&n1, &n2, src, dst, &rank, &np); break;
    default: return 0;
  }
  MPI_Barrier(c);
  return 1;
}
