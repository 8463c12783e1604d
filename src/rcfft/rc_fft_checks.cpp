// The real FFT's size and layout checks and the working layout.
//
// Every answer here reads only descriptor and grid fields that every
// process holds alike (extents, block sizes and starts, the grid's shape
// and processes), never what one process happens to store: a process that
// holds nothing of a distributed array answers as its peers do, so all of
// them take the same collective path and agree on codes and setup ids.
// Processes are counted in the array's own grid, also for an array on a
// grid of fewer processes than the world.
#include <mpi.h>

#include "vrenk_desc.h"
#include "vrenk_errors.h"
#include "vrenk_global.h"
#include "vrenk_rcfft.h"
#include "vrenk_relayout.h"
#include "vrenk_storage_order.h"

namespace kov::rcfft {

bool lies_on_one(VRENK_descriptor_p a) {
  int position = -1;
  return is_local(a, &position) == 1;
}

int holder(VRENK_descriptor_p a) { return holder_of(a); }

}  // namespace kov::rcfft

namespace {

int grid_processes(VRENK_descriptor_p a) { return kov::grid_count(a->procgrid_descriptor); }

bool even(long long n) { return n % 2 == 0; }

// The distributed size rule for P processes.
bool splits(VRENK_descriptor_p a, long long P) {
  const int32_t *n = a->extents;
  switch (a->rank) {
    case 1: return n[0] % (4 * P * P) == 0;
    case 2: return n[0] % (2 * P) == 0 && n[1] % (2 * P) == 0;
    default: return n[1] % (2 * P) == 0 && n[2] % (2 * P) == 0 && even(n[0]);
  }
}

// Declares the working layout of a over its grid's processes with
// storage of the given kind.
VRENK_descriptor_p declare_working(VRENK_descriptor_p a, int kind) {
  const int rank = a->rank, last = rank - 1, P = grid_processes(a);
  int extents[3], blocks[3], flags[3], grid[3];
  for (int k = 0; k < rank; ++k) {
    extents[k] = a->extents[k];
    blocks[k] = a->extents[k];
    flags[k] = 1;
    grid[k] = 1;
  }
  blocks[last] = a->extents[last] / P;
  flags[last] = 0;
  grid[last] = P;
  VRENK_procgrid_desc_p g = VRENK_i_set_procgrid_desc_detailed(
      rank, VRENK_MAJOR_COLUMN, grid,
      reinterpret_cast<int *>(VRENK_procgrid_proc_table_ptr(a->procgrid_descriptor)));
  KOV_array_t t = nullptr;
  const int rc = KOV_i_declare_detailed(&t, nullptr, rank, extents, a->type, blocks, nullptr, flags,
                                        g, kind);
  VRENK_i_delete_procgrid_desc(g);
  if (rc != 0 || !t) KOV_i_error_malloc();
  return static_cast<VRENK_descriptor_p>(t);
}

}  // namespace

namespace kov::rcfft {

VRENK_descriptor_p declare_work(VRENK_descriptor_p a) {
  const int kind = a->allocation_type == KOV_DONOT_ALLOCATE ? KOV_USE_MALLOC : a->allocation_type;
  return declare_working(a, kind);
}

}  // namespace kov::rcfft

extern "C" {

int check_size_ok_rc_fft(VRENK_descriptor_p a) {
  if (a->rank != 1 && a->rank != 2 && a->rank != 3) return KOV_i_perror(KOV_ERR_ARG_RANK);
  if (a->type != KOV_TYPE_REAL4 && a->type != KOV_TYPE_REAL8) return KOV_i_perror(KOV_ERR_ARG_NREAL);
  if (kov::rcfft::lies_on_one(a)) {
    for (int k = 0; k < a->rank; ++k)
      if (!even(a->extents[k])) return KOV_i_perror(KOV_ERR_ARG_NEVEN);
    return 0;
  }
  return splits(a, grid_processes(a)) ? 0 : KOV_i_perror(KOV_ERR_ARG_EXTENTS);
}

int check_layout_ok_rc_fft(VRENK_descriptor_p a) {
  if (kov::rcfft::lies_on_one(a)) return 0;
  if (a->rank < 1 || a->rank > 3) return 0;
  const int last = a->rank - 1, P = grid_processes(a);
  if (a->procgrid_descriptor->rank != a->rank || !VRENK_i_column_storage(a)) return -1;
  for (int k = 0; k < a->rank; ++k) {
    const int g = a->procgrid_descriptor->grid_extents[k];
    if (g != (k == last ? P : 1) || (P > 1 && a->block_start[k] != 0)) return -1;
    const int want = k == last ? a->extents[k] / P : a->extents[k];
    if (a->block_sizes[k] != want) return -1;
  }
  return 0;
}

int create_layout_ok_rc_fft(VRENK_descriptor_p a, VRENK_descriptor_p *t) {
  *t = declare_working(a, KOV_USE_MALLOC);
  return 0;
}

}  // extern "C"
