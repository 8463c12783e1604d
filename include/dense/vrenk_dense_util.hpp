// Small helpers the dense solvers share: releasing a descriptor they made,
// the process count of a grid, a ceiling division and an allocation that
// ends the thread when storage cannot be had. Internal to the library.
#pragma once

#include <cstddef>
#include <cstdlib>

#include "vrenk_desc.h"
#include "vrenk_errors.h"
#include "vrenk_proc_grid.h"

namespace kov::dense {

// Frees a descriptor the caller declared (and its storage).
inline void release(VRENK_descriptor_p d) {
  KOV_array_t h = d;
  VRENK_free(&h);
}

inline int grid_count(VRENK_procgrid_desc_p g) {
  int n = 1;
  for (int i = 0; i < g->rank; ++i) n *= g->grid_extents[i];
  return n;
}

inline int ceil_div(int e, int p) { return e / p + (e % p != 0 ? 1 : 0); }

// malloc that reports and ends the calling thread when it fails; never null.
inline void *checked_alloc(std::size_t bytes) {
  void *p = std::malloc(bytes ? bytes : 1);
  if (!p) KOV_i_error_malloc();
  return p;
}

}  // namespace kov::dense
