// The debugger's section fetch, replicated on every process, and the owner
// layout of a section.
//
// A whole array is copied into an array held whole by process 0, any other
// section gathered element by element into one held by the first process of
// the array's grid; its holder then broadcasts the bytes to every process.
// A single element travels by bytes, so that every element type arrives,
// 8-byte integers included.
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "section_walk.h"
#include "vrenk_element_access.h"
#include "vrenk_errors.h"
#include "vrenk_global.h"
#include "vrenk_handles.h"
#include "vrenk_index.h"
#include "vrenk_locks.h"
#include "vrenk_proc_grid.h"
#include "vrenk_strided_gather.h"
#include "vrenk_trell.h"

namespace {

MPI_Comm thread_world() {
  MPI_Comm w;
  VRENK_i_MPI_get_comm_world(&w);
  return w;
}

void *allocate(size_t bytes) {
  void *p = std::calloc(bytes, 1);
  if (!p) KOV_i_error_malloc();
  return p;
}

// MPI counts are ints: a large section goes in chunks.
void broadcast_bytes(void *data, int64_t bytes, int root, MPI_Comm comm) {
  auto *p = static_cast<unsigned char *>(data);
  for (int64_t done = 0; done < bytes;) {
    const int chunk = static_cast<int>(bytes - done < INT_MAX ? bytes - done : INT_MAX);
    MPI_Bcast(p + done, chunk, MPI_BYTE, root, comm);
    done += chunk;
  }
}

bool whole_array(VRENK_descriptor_p d, const int *lb, const int *ub, const int *st) {
  for (int i = 0; i < d->rank; ++i)
    if (lb[i] != 0 || ub[i] != d->extents[i] - 1 || st[i] != 1) return false;
  return true;
}

bool single_element(int count, const int *lb, const int *ub) {
  for (int i = 0; i < count; ++i)
    if (lb[i] != ub[i]) return false;
  return true;
}

// The section gathered into a new array held whole by one process.
KOV_array_t gather(KOV_array_t a, VRENK_descriptor_p d, const int *lb, const int *ub,
                   const int *st) {
  KOV_array_t copy = nullptr;
  if (whole_array(d, lb, ub, st)) {
    KOV_boolean_t local[VRENK_MAX_RANK + 1];
    for (int i = 0; i < d->rank; ++i) local[i] = 1;
    KOV_declare(&copy, d->rank, d->extents, d->type, local, KOV_USE_MALLOC);
    if (copy) KOV_copy_array(a, copy);
  } else {
    sg_strided_section_par(a, &copy, lb, ub, st);
  }
  return copy;
}

// The element travels by bytes from its owner to the first process of the
// array's grid, which broadcasts it to every process of the world, inside
// the grid or not. The coordinates are that process's own, so that every
// process agrees on the element.
void fetch_element(VRENK_descriptor_p d, int count, const int *lb, void *buffer, MPI_Comm world) {
  kov::DescLock lock(VRENK_PGRID_LOCK_NOBLACS, d);
  const int32_t *table = VRENK_desc_pgrid_proc_table_ptr(d);
  const int first = table ? table[0] : 0;
  int coords[VRENK_MAX_RANK + 1] = {};
  std::memcpy(coords, lb, sizeof(int) * count);
  MPI_Bcast(coords, count, MPI_INT, first, world);
  const int at_first[VRENK_MAX_RANK + 1] = {};
  VRENK_i_get_elem(d, coords, at_first, buffer);
  MPI_Bcast(buffer, d->size, MPI_BYTE, first, world);
}

}  // namespace

extern "C" {

int kov_i_global_2_replicated(TRELL_kov_replicated_t *record, KOV_array_t a, int count,
                              const int *lb, const int *ub, const int *st) {
  const MPI_Comm world = thread_world();
  MPI_Barrier(world);
  VRENK_descriptor_p d = VRENK_i_translate_to_vrenk_desc(a);
  if (!single_element(count, lb, ub)) {
    KOV_array_t copy = gather(a, d, lb, ub, st);
    record->copy = copy;
    record->data = nullptr;
    if (copy) {
      VRENK_descriptor_p c = VRENK_i_translate_to_vrenk_desc(copy);
      int64_t n = 1;
      for (int i = 0; i < c->rank; ++i) n *= c->extents[i];
      const int64_t bytes = n * c->size;
      int me = 0;
      MPI_Comm_rank(world, &me);
      if (me == c->home)
        record->data = c->local_data_address;
      else if (bytes > 0)
        record->data = allocate(static_cast<size_t>(bytes));
      if (record->data) broadcast_bytes(record->data, bytes, c->home, world);
    }
  } else {
    record->copy = nullptr;
    record->data = allocate(static_cast<size_t>(d->size));
    fetch_element(d, count, lb, record->data, world);
  }
  MPI_Barrier(world);
  return 0;
}

int KOV_get_array(TRELL_kov_replicated_t *record, KOV_array_t a, int count, const int *lb,
                  const int *ub, const int *st) {
  return kov_i_global_2_replicated(record, a, count, lb, ub, st);
}

int kov_i_free_replicated(TRELL_kov_replicated_t *record) {
  if (!record->copy) {
    std::free(record->data);
  } else {
    // The holder's data is the copy's own storage, which goes with it. A
    // copy that stopped being a handle when the library shut down since is
    // no longer freed through the library (that would start it again); its
    // record stays allocated, so its storage can still be told apart.
    void *found = nullptr;
    const bool live = KOV_i_get_desc_ptr(record->copy, &found) == KOV_DESC_PTR_DENSE;
    const void *own = static_cast<VRENK_descriptor_p>(live ? found : record->copy)->local_data_address;
    if (record->data != own) std::free(record->data);
    if (live) KOV_free(&record->copy);
  }
  record->copy = nullptr;
  record->data = nullptr;
  return 0;
}

// Every process knows the whole block-cyclic map, so the owners follow
// from the coordinates alone: nothing travels and the array is not touched.
// An array held whole by one process belongs to its home process.
short *kov_i_layout(KOV_array_t a, const int *lb, const int *ub, const int *st) {
  VRENK_descriptor_p d = VRENK_i_translate_to_vrenk_desc(a);
  const int64_t m = trell::section_count(d->rank, lb, ub, st);
  if (m <= 0) return nullptr;
  auto *layout = static_cast<short *>(std::malloc(static_cast<size_t>(m) * sizeof(short)));
  if (!layout) KOV_i_error_malloc();
  int64_t at = 0;
  trell::walk_section(d->rank, lb, ub, st, [&](const int *coords) {
    int owner = d->home, offset = 0;
    if (d->distrib) VRENK_i_get_dist_coordinates(d, coords, &owner, &offset);
    layout[at++] = static_cast<short>(owner);
  });
  return layout;
}

}  // extern "C"
