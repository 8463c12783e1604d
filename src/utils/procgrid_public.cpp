// The public grid entries.
#include <algorithm>
#include <climits>
#include <vector>

#include "vrenk_entry.hpp"
#include "vrenk_global.h"
#include "vrenk_handles.h"
#include "vrenk_proc_grid.h"

extern "C" {

// Every process makes the same call; a shape or process list that names
// processes the thread's world does not have is refused before any group
// is built.
int KOV_set_process_grid(KOV_pgrid_t *grid, int rank, int major, int *extents, int nprocs,
                         int *procs) {
  constexpr kov::Road road{.start = kov::Start::when_down};
  return kov::entry<road>("KOV_set_process_grid", [&](kov::Call &call) -> int {
    if (!grid) return call.arg(KOV_ERR_ARG_NULL, 1);
    if (rank < 0 || rank > VRENK_MAX_RANK) return KOV_ERR_ARG_RANK;
    if (major != VRENK_MAJOR_ROW && major != VRENK_MAJOR_COLUMN) return KOV_ERR_ARG_MAJOR;
    if (!extents) return KOV_ERR_PGRID_EXTENTS;
    // The number of positions, held at INT_MAX + 1 once it passes any
    // process count, so that no shape of 31 axes overflows it.
    constexpr long kBeyond = static_cast<long>(INT_MAX) + 1;
    long n = 1;
    for (int i = 0; i < rank; ++i) n = extents[i] > 0 ? std::min(n * extents[i], kBeyond) : 0;
    if (n < 1) return KOV_ERR_PGRID_EXTENTS;
    MPI_Comm w;
    VRENK_i_MPI_get_comm_world(&w);
    int P = 1;
    MPI_Comm_size(w, &P);
    if (nprocs >= 1) {
      if (!procs) return call.arg(KOV_ERR_ARG_NULL, 5);
      if (nprocs < n) return call.arg(KOV_ERR_ARRTOOSMALL, 5);
    }
    if (n > P) return call.arg(KOV_ERR_PGRID_EXTENTS, 4);
    if (nprocs >= 1) {
      std::vector<char> seen(P, 0);
      for (long i = 0; i < n; ++i)
        if (procs[i] < 0 || procs[i] >= P || seen[procs[i]]++) return call.arg(KOV_ERR_PGRID_NOPROCS, 6);
    }
    *grid = VRENK_i_set_procgrid_desc_detailed(rank, major, extents, nprocs >= 1 ? procs : nullptr);
    return 0;
  });
}

// The handle is translated first: anything but a grid is refused.
int KOV_free_process_grid(KOV_pgrid_t *grid) {
  return kov::entry("KOV_free_process_grid", [&]() -> int {
    if (!grid) return KOV_ERR_ARG_NULL;
    void *record = nullptr;
    if (KOV_i_translate_unknown_desc(grid, &record) != KOV_DESC_KIND_PGRID) return KOV_ERR_PGRID_NULL;
    auto *g = static_cast<VRENK_procgrid_desc_p>(record);
    return VRENK_i_delete_procgrid_desc(g) ? KOV_ERR_PGRID_NULL : 0;
  });
}

}  // extern "C"
