// The duplicate-removing sort: a new one-axis array of the distinct values
// of a source array in ascending order, on the sort's three paths:
//   - a source held whole by one process h: h sorts the source's own
//     storage in place (it stays sorted, duplicates and all) and keeps
//     its distinct values; the result is held by h;
//   - a small source (share <= P, the share being the elements of one
//     block of the sample-sort layout): gathered to one process, sorted
//     and compacted there, the result spread in blocks;
//   - otherwise the sample sort's sampling, splitters, exchange and local
//     sort, the duplicate removal across the processes, and the rebalance
//     of the distinct runs into the result's blocks.
// Spread results lie on a one-axis grid of the source grid's processes in
// that grid's order, blocks of ceil(total / P) (for a grid spanning the
// world in world order, the default layout), so that block j belongs to
// the grid's process j, which holds the j-th run.
#include <cstring>

#include "psort_types.hpp"
#include "vrenk_desc.h"
#include "vrenk_global.h"
#include "vrenk_movers.h"
#include "vrenk_proc_grid.h"
#include "vrenk_psort.h"
#include "vrenk_relayout.h"

namespace {

using namespace kov::sort;


// A declaration of sound arguments fails only for want of storage.
void checked(int rc, const KOV_array_t &h) {
  if (rc != 0 || !h) KOV_i_error_malloc();
}

// Process h sorts n keys in place and keeps their distinct values; every
// process learns their count (broadcast over the world from h) and gets
// an array of them held by h.
KOV_array_t distinct_on(int h, int64_t n, void *keys, int type, int size, int *count) {
  MPI_Comm world;
  VRENK_i_MPI_get_comm_world(&world);
  Buffer<char> out;
  *count = 0;
  if (VRENK_myrank == h) {
    VRENK_i_nodal_sort(n, keys, nullptr, type, 0, nullptr);
    out.resize(n * size);
    kov_i_remove_dup(static_cast<int>(n), count, keys, out.data(), MPI_COMM_SELF, type);
  }
  MPI_Bcast(count, 1, MPI_INT, h, world);
  KOV_array_t held = nullptr;
  const int rc = VRENK_declare_local(&held, 1, count, type, h);
  checked(rc, held);
  auto *d = static_cast<VRENK_descriptor_p>(held);
  if (VRENK_myrank == h && d->local_data_address)
    std::memcpy(d->local_data_address, out.data(), static_cast<size_t>(*count) * size);
  return held;
}

// A one-axis array of extent total on a one-axis grid of pg's processes
// in pg's order, blocks of ceil(total / P).
KOV_array_t spread_result(VRENK_procgrid_desc_p pg, int total, int type) {
  int P = kov::grid_count(pg);
  VRENK_procgrid_desc_p line = VRENK_i_set_procgrid_desc_detailed(
      1, VRENK_MAJOR_COLUMN, &P, reinterpret_cast<int *>(VRENK_procgrid_proc_table_ptr(pg)));
  int extent = total, block = kov::ceil_div(total, P), local = 0;
  KOV_array_t out = nullptr;
  const int rc = VRENK_create_detailed_global_desc(&out, 1, &extent, type, &local, &block, line);
  checked(rc, out);
  VRENK_i_delete_procgrid_desc(line);
  return out;
}


}  // namespace

extern "C" int KOV_i_unique_sort(VRENK_descriptor_p a, KOV_array_t *result) {
  const int type = a->type, size = a->size;
  const int64_t N = element_count(a);
  int pos = -1, count = 0;
  if (is_local(a, &pos)) {
    *result = distinct_on(process_of_position(a, pos), N, a->local_data_address, type, size, &count);
    return 0;
  }
  VRENK_procgrid_desc_p pg = a->procgrid_descriptor;
  const int P = kov::grid_count(pg);
  const int last = a->rank - 1;
  const int64_t n_last = a->extents[last];
  const int64_t share = kov::ceil_div(static_cast<int>(n_last), P) * (N / n_last);
  if (share <= P) {
    VRENK_descriptor_p ac = nullptr;
    MAKE_LOCAL_ARRAY(a, &ac, 1);
    KOV_array_t held = distinct_on(holder_of(ac), N, ac->local_data_address, type, size, &count);
    *result = spread_result(pg, count, type);
    VRENK_i_new_send(static_cast<VRENK_descriptor_p>(held), static_cast<VRENK_descriptor_p>(*result), nullptr);
    VRENK_free(&held);
    free_copy(ac, a);
    return 0;
  }
  int map[VRENK_MAX_RANK];
  VRENK_descriptor_p al = nullptr;
  MAKE_G1_ON_PG(a, &al, last, last, map, pg, 1, nullptr);
  MPI_Comm comm = VRENK_desc_pgrid_all_comm(al);
  Buffer<char> run;
  int total = 0;
  if (comm != MPI_COMM_NULL) {
    int64_t n = 0;
    char *got = static_cast<char *>(bucket_and_sort(al, comm, share, &n));
    run.resize(n * size);
    kov_i_remove_dup(static_cast<int>(n), &count, got, run.data(), comm, type);
    std::free(got);
    MPI_Allreduce(&count, &total, 1, MPI_INT, MPI_SUM, comm);
  }
  MPI_Comm world;
  VRENK_i_MPI_get_comm_world(&world);
  MPI_Bcast(&total, 1, MPI_INT, process_of_position(al, 0), world);
  *result = spread_result(pg, total, type);
  auto *res = static_cast<VRENK_descriptor_p>(*result);
  if (comm != MPI_COMM_NULL)
    kov_i_fix_align_1d(run.data(), res->local_data_address, nullptr, nullptr, comm, size, count,
                       res->block_sizes[0], total, 1, 0);
  free_copy(al, a);
  return 0;
}
