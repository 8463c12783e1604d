// Small helpers the dense solvers share: releasing a descriptor they made,
// sending a re-laid copy back, agreeing on a status, the process count of
// a grid, a ceiling division and an allocation that ends the thread when
// storage cannot be had. Internal to the library.
#pragma once

#include <cstddef>
#include <cstdlib>

#include <mpi.h>

#include "vrenk_desc.h"
#include "vrenk_errors.h"
#include "vrenk_global.h"
#include "vrenk_movers.h"
#include "vrenk_proc_grid.h"
#include "vrenk_relayout.h"

namespace kov::dense {

// Frees a descriptor the caller declared (and its storage).
inline void release(VRENK_descriptor_p d) {
  KOV_array_t h = d;
  VRENK_free(&h);
}

// Copies x2 back into x through map (x2's axis i is x's axis map[i]) where
// x2 is a copy of x, and frees it.
inline void send_back(VRENK_descriptor_p x2, VRENK_descriptor_p x, const int *map) {
  if (!x2 || x2 == x) return;
  VRENK_i_new_send(x2, x, map);
  release(x2);
}

// The bitwise or of every process's status, over the calling thread's world.
inline int agree(int status) {
  MPI_Comm w;
  VRENK_i_MPI_get_comm_world(&w);
  int all = 0;
  MPI_Allreduce(&status, &all, 1, MPI_INT, MPI_BOR, w);
  return all;
}

// The re-layout facility's, which stands below the dense solvers.
using ::kov::grid_count;
using ::kov::ceil_div;

// malloc that reports and ends the calling thread when it fails; never null.
inline void *checked_alloc(std::size_t bytes) {
  void *p = std::malloc(bytes ? bytes : 1);
  if (!p) KOV_i_error_malloc();
  return p;
}

}  // namespace kov::dense
