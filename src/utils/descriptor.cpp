// Dense descriptors: the declaration core, single-process declarations and
// attachments, copies, the ScaLAPACK-layout record, storage and release.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "vrenk_checked.h"
#include "vrenk_desc.h"
#include "vrenk_elem_types.hpp"
#include "vrenk_entry.hpp"
#include "vrenk_errors.h"
#include "vrenk_global.h"
#include "vrenk_handles.h"
#include "vrenk_index.h"
#include "vrenk_locks.h"
#include "vrenk_safety.h"

namespace {

// Builds, copies and releases the records that describe dense arrays spread over a process grid. A
// declaration checks its arguments, takes a link on a grid, fills the layout of each axis, derives
// the ScaLAPACK-layout record for ranks 1 and 2, and then obtains or adopts storage. VRENK_free
// undoes this in the order storage, record, grid link. This mutex serialises the making and
// destroying of records, while the blocks that fill in a record hold that record's own lock.
std::mutex desc_ops_key;

// An optional list counts as absent when it is null or its first entry is negative, so {-1} asks
// for the default just as null does. Only entry 0 is looked at here; the declaration checks the
// range of the others.
bool given(const int *a) { return a && a[0] >= 0; }

int *ints(int rank) {
  // The arrays start zeroed, and a rank of 0 or less gets VRENK_MAX_RANK entries instead of an
  // empty allocation.
  auto *p = static_cast<int *>(std::calloc(rank > 0 ? rank : VRENK_MAX_RANK, sizeof(int)));
  if (!p) KOV_i_error_malloc();
  return p;
}

// The local subgrid's bytes; the declaration has made sure the whole
// array's fit, and the local part is no larger.
size_t local_bytes(VRENK_descriptor_p d) {
  int64_t n = 0;
  // A process that holds no elements has a zero among its subgrid sizes and gets 0 bytes, which
  // callers take as "no storage needed".
  if (!kov::product(d->rank, d->subgrid_sizes, d->size, &n)) KOV_i_error_malloc();
  return static_cast<size_t>(n);
}

MPI_Comm thread_world() {
  MPI_Comm w;
  VRENK_i_MPI_get_comm_world(&w);
  return w;
}

// Frees the record and its parts; the storage and the grid link are the
// caller's business.
void destroy_record(VRENK_descriptor_p d) {
  // The record's own lock is deleted below, so no DescLock on d may still be alive when this is
  // called. A null pblas_descriptor is fine, as free ignores null.
  std::lock_guard<std::mutex> lock(desc_ops_key);
  VRENK_i_handle_forget(d);
  std::free(d->extents);
  std::free(d->block_sizes);
  std::free(d->block_start);
  std::free(d->subgrid_sizes);
  std::free(d->axis_is_local);
  std::free(d->pblas_descriptor);
  VRENK_delete_data_lock(d->lock);
  std::free(d);
}

// Counts the entries of an axis of length n, cut into blocks of nb, that fall to coord. With n =
// 10, nb = 3, start = 0 and P = 2 the blocks are 3, 3, 3, 1, so coordinate 0 holds 6 entries and
// coordinate 1 holds 4. The library routine takes its arguments by reference, hence the addresses.
int numroc(int n, int nb, int coord, int start, int P) {
  return vrenk_numroc_(&n, &nb, &coord, &start, &P);
}

// The grid of an array held whole by one process: the default grid of its
// rank when that holds every process of the thread's world, else all of
// them along axis 0. Any process may own such an array, so the grid must
// give every process coordinates (a default grid of rank 3 or more leaves
// processes out when their count does not factor into it).
VRENK_procgrid_desc_p local_array_grid(int rank) {
  int P = 1;
  MPI_Comm_size(thread_world(), &P);
  std::vector<int> shape(rank);
  VRENK_i_calc_procgrid_extents(rank, VRENK_MAJOR_COLUMN, P, nullptr, shape.data());
  long held = 1;
  for (int e : shape) held *= e;
  // Were the computed shape 2 x 3 x 1 for 7 processes, held would be 6 and one process would have
  // no coordinates; the fallback shape is then 7 x 1 x 1.
  if (held == P) return VRENK_set_procgrid_desc(rank, VRENK_MAJOR_COLUMN, shape.data());
  std::fill(shape.begin(), shape.end(), 1);
  shape[0] = P;
  return VRENK_set_procgrid_desc(rank, VRENK_MAJOR_COLUMN, shape.data());
}

}  // namespace

extern "C" {

// Hands out a blank record: rank, magic number and lock are set, the per-axis arrays are zero, and
// the grid, storage and ScaLAPACK pointers are null until the caller fills them in.
void VRENK_allocate_desc(KOV_array_t *a, int rank) {
  std::lock_guard<std::mutex> lock(desc_ops_key);
  auto *d = static_cast<VRENK_descriptor_p>(std::calloc(1, sizeof(VRENK_descriptor_t)));
  if (!d) KOV_i_error_malloc();
  d->magic_number = VRENK_MAGIC_DENSE;
  d->rank = rank;
  d->extents = ints(rank);
  d->block_sizes = ints(rank);
  d->block_start = ints(rank);
  d->subgrid_sizes = ints(rank);
  d->axis_is_local = ints(rank);
  d->lock = VRENK_alloc_data_lock();
  // With the null storage address this default is harmless: VRENK_dealloc_array then calls free on
  // null.
  d->allocation_type = KOV_USE_MALLOC;
  // Registration comes last, so the handle becomes known only once its arrays and lock exist.
  VRENK_i_handle_register(d);
  *a = d;
}

VRENK_PBLAS_descriptor_p VRENK_i_allocate_PBLAS_desc(void) {
  auto *p = static_cast<VRENK_PBLAS_descriptor_p>(std::calloc(1, sizeof(VRENK_PBLAS_descriptor_t)));
  if (!p) KOV_i_error_malloc();
  return p;
}

// Needs the grid, extents, block sizes and block starts in place and pblas_descriptor allocated,
// since it reads the former and writes through the latter. The layout has room for two axes, so
// rank 3 and above is refused.
int VRENK_i_fill_PBLAS_desc_slots(VRENK_descriptor_p d) {
  if (d->rank >= 3) {
    KOV_i_warning_internal("vrenk_desc", 410);
    return KOV_ERR_INTERNAL;
  }
  VRENK_procgrid_desc_p g = d->procgrid_descriptor;
  int context = VRENK_procgrid_icontxt(g);
  // A context above -100 is used as it stands; otherwise the BLACS grid is created now, before the
  // context is stored in the record.
  if (context <= -100) context = VRENK_i_create_blacs_grid(g);
  VRENK_PBLAS_descriptor_p p = d->pblas_descriptor;
  if (!p) {
    KOV_i_warning_internal("vrenk_desc", 418);
    return KOV_ERR_INTERNAL;
  }
  p->dtype_a = 1;
  p->ctxt_a = context;
  const int lrows = numroc(d->extents[0], d->block_sizes[0], g->grid_coor[0], d->block_start[0],
                           g->grid_extents[0]);
  // A rank 1 array must still be described as a matrix: n x 1 on a column-major grid, 1 x n on a
  // row-major one, where the single row makes the leading dimension 1.
  if (d->rank == 2) {
    p->m_a = d->extents[0];
    p->n_a = d->extents[1];
    p->mb_a = d->block_sizes[0];
    p->nb_a = d->block_sizes[1];
    p->rsrc_a = d->block_start[0];
    p->csrc_a = d->block_start[1];
    // ScaLAPACK requires a leading dimension of at least 1, even on a process that holds no rows.
    p->lld_a = lrows > 1 ? lrows : 1;
  } else if (g->major == VRENK_MAJOR_COLUMN) {
    *p = {1, context, d->extents[0], 1, d->block_sizes[0], 1, d->block_start[0], 0,
          lrows > 1 ? lrows : 1};
  } else if (g->major == VRENK_MAJOR_ROW) {
    *p = {1, context, 1, d->extents[0], 1, d->block_sizes[0], 0, d->block_start[0], 1};
  } else {
    KOV_i_warning_internal("vrenk_desc", 444);
    return KOV_ERR_INTERNAL;
  }
  return 0;
}

// Relies on subgrid_sizes and size being set. A process without elements keeps a null address and
// still reports success.
void VRENK_alloc_array(VRENK_descriptor_p d, int *ierr) {
  kov::DescLock lock(VRENK_PGRID_LOCK_NONE, d);
  const size_t bytes = local_bytes(d);
  d->local_data_address = nullptr;
  if (bytes) {
    d->local_data_address = std::malloc(bytes);
    if (!d->local_data_address) KOV_i_error_malloc();
    // At lower safety levels the new storage keeps whatever malloc returned, so elements are
    // undefined until they are set.
    if (KOV_get_safety() > 4) VRENK_i_fill_with_nans(d);
  }
  *ierr = 0;
}

}  // extern "C"

namespace {
// Declared ahead of its definition because the two entry points below call it.
int declare(KOV_array_t *out, void *address, int rank, int *extents, int type, int *blocks, int *starts,
            int *flags, KOV_pgrid_t grid_handle, int kind, bool agree_storage);
}  // namespace

extern "C" {

// For KOV_USE_MEMALIGN64 and KOV_DONOT_ALLOCATE this is collective over the calling thread's
// world: every process must call it, or the others wait in the reduction.
int KOV_i_declare_detailed(KOV_array_t *out, void *address, int rank, int *extents, int type,
                           int *blocks, int *starts, int *flags, KOV_pgrid_t grid_handle,
                           int kind) {
  return declare(out, address, rank, extents, type, blocks, starts, flags, grid_handle, kind, true);
}

// Records KOV_DONOT_ALLOCATE, so releasing the view leaves the storage of the array it looks into
// alone.
int VRENK_i_declare_view(KOV_array_t *out, void *address, int rank, int *extents, int type,
                         int *blocks, int *starts, int *flags, KOV_pgrid_t grid_handle) {
  return declare(out, address, rank, extents, type, blocks, starts, flags, grid_handle,
                 KOV_DONOT_ALLOCATE, false);
}

}  // extern "C"

namespace {

// The declaration; agree_storage: the processes agree that each one that
// holds elements gave storage (a view of an array declared before has it
// by construction and needs no agreement: a process without it answers
// alone, which its caller treats as an internal error).
int declare(KOV_array_t *out, void *address, int rank, int *extents, int type, int *blocks, int *starts,
            int *flags, KOV_pgrid_t grid_handle, int kind, bool agree_storage) {
  *out = nullptr;
  // The checks from here to the grid link acquire nothing, so they can return directly; *out is
  // already null.
  if (rank < 1 || rank > VRENK_MAX_RANK) return KOV_ERR_ARG_RANK;
  if (!kov::is_array_type(type)) return KOV_ERR_ARG_DTYPE;
  if (!extents) return KOV_ERR_ARG_NULL;
  for (int i = 0; i < rank; ++i)
    if (extents[i] < 1) return KOV_ERR_ARG_EXTENTS;
  // The whole array's bytes must be a signed 64-bit count, so that no
  // local byte count or offset formed from it wraps.
  {
    int size = 0, ierr = 0;
    VRENK_sizeof(type, &size, &ierr);
    int64_t bytes;
    // Two extents of 2147483647 with 16-byte elements come to about 2 to the power 66 and are
    // refused here, although each extent is a valid int.
    if (!kov::product(rank, extents, size, &bytes)) return KOV_ERR_ARG_EXTENTS;
  }
  const bool have_blocks = given(blocks);
  if (have_blocks)
    for (int i = 0; i < rank; ++i)
      if (blocks[i] < 1) return KOV_ERR_ARG_BLKSIZE;
  // This tests the numeric order of the kinds: one added outside these bounds is refused, and one
  // added inside them needs a case in the switch below.
  if (kind < KOV_USE_MALLOC || kind > KOV_DONOT_ALLOCATE) return KOV_ERR_ARG_ALLOCTYPE;
  std::vector<int> local(rank, 0);
  int nlocal = 0;
  const bool have_flags = given(flags);
  if (have_flags) {
    for (int i = 0; i < rank; ++i) {
      if (flags[i] != 0 && flags[i] != 1) return KOV_ERR_ARG_DISTTYPE;
      local[i] = flags[i];
      nlocal += flags[i];
    }
  }
  // A grid handle that names no grid is refused after the argument checks
  // of the declaration itself.
  VRENK_procgrid_desc_p grid = nullptr;
  if (grid_handle) {
    void *record = nullptr;
    if (KOV_i_translate_unknown_desc(grid_handle, &record) != KOV_DESC_KIND_PGRID)
      return KOV_ERR_PGRID_NULL;
    grid = static_cast<VRENK_procgrid_desc_p>(record);
  }
  // With neither flags nor a grid, only the last axis is distributed: rank 3 gives local = {1, 1,
  // 0}, and rank 1 gives {0}. A given grid without flags leaves every axis distributed.
  if (!have_flags && !grid) {
    for (int i = 0; i < rank - 1; ++i) local[i] = 1;
    nlocal = rank - 1;
  }
  std::vector<int> start(rank, 0);
  if (given(starts)) std::memcpy(start.data(), starts, sizeof(int) * rank);
  // Either branch leaves this declaration holding one link on the grid, so the failure returns
  // below that drop the array must also give the link back.
  if (grid)
    VRENK_i_register_procgrid_desc_link(grid);
  else
    grid = VRENK_set_procgrid_desc(rank, VRENK_MAJOR_COLUMN, nlocal < rank ? local.data() : nullptr);
  // A block start names the grid coordinate of the first block: one outside
  // the grid would give the array to no process, and every layout
  // computation after this one assumes it lies inside.
  for (int i = 0; i < rank; ++i) {
    // An axis beyond the grid's rank counts as having one process, so its only valid start is 0.
    if (start[i] < 0 || start[i] >= (i < grid->rank ? grid->grid_extents[i] : 1)) {
      VRENK_i_delete_procgrid_desc(grid);
      return KOV_ERR_ARG_BLKSTART;
    }
  }
  std::vector<int> block(rank);
  for (int i = 0; i < rank; ++i) {
    const int P = i < grid->rank ? grid->grid_extents[i] : 1;
    // A given block size wins, then a local axis takes its whole extent, and a distributed one is
    // divided rounding up. Extent 10 over P = 4 gives (10 + 3) / 4 = 3, hence parts of 3, 3, 3 and
    // 1; rounding down would leave entries over that wrap round to the first process.
    block[i] = have_blocks ? blocks[i] : local[i] ? extents[i] : (extents[i] + P - 1) / P;
  }

  KOV_array_t handle;
  VRENK_allocate_desc(&handle, rank);
  auto *d = static_cast<VRENK_descriptor_p>(handle);
  {
    // The scope ends before the storage step because VRENK_alloc_array takes this same lock and
    // destroy_record deletes it.
    kov::DescLock lock(VRENK_PGRID_LOCK_NONE, d);
    d->procgrid_descriptor = grid;
    d->type = static_cast<KOV_data_type>(type);
    int ierr = 0;
    VRENK_sizeof(type, &d->size, &ierr);
    bool all_local = true;
    for (int i = 0; i < rank; ++i) {
      const int P = i < grid->rank ? grid->grid_extents[i] : 1;
      const int c = i < grid->rank ? grid->grid_coor[i] : -1;
      d->extents[i] = extents[i];
      d->block_start[i] = start[i];
      if (local[i]) {
        // A local axis is not split: the coordinate equal to the start holds all of it and the
        // others hold nothing.
        d->subgrid_sizes[i] = c == start[i] ? extents[i] : 0;
        // With two or more processes along a local axis, a smaller block size from the caller
        // would send later blocks to other coordinates, so the whole extent replaces it. With one
        // process every block lands in the same place and the given size can stay.
        d->block_sizes[i] = P >= 2 ? extents[i] : block[i];
      } else {
        d->subgrid_sizes[i] = numroc(extents[i], block[i], c, start[i], P);
        d->block_sizes[i] = block[i];
        all_local = false;
      }
      d->axis_is_local[i] = local[i];
    }
    // When no axis is split and the grid covers every axis, one process holds the whole array: the
    // one at the start coordinates. The process table turns its grid position into a process
    // number; without a table the two are equal.
    if (all_local && grid->rank == rank) {
      d->distrib = 0;
      const int pos = VRENK_i_ND_to_1_coords(rank, grid->grid_extents, start.data(), nullptr,
                                             VRENK_pgrid_order(grid));
      const int32_t *table = VRENK_procgrid_proc_table_ptr(grid);
      d->home = table ? table[pos] : pos;
    } else {
      d->distrib = 1;
      // This value carries no owner: home is consulted only when distrib is 0, and otherwise the
      // owner follows from the coordinates.
      d->home = 0;
    }
    d->major = VRENK_MAJOR_COLUMN;
  }
  // Higher ranks keep a null pblas_descriptor, which copying and destroying both allow for.
  if (rank <= 2) {
    d->pblas_descriptor = VRENK_i_allocate_PBLAS_desc();
    VRENK_i_fill_PBLAS_desc_slots(d);
  }
  d->shm_descriptor = nullptr;
  d->allocation_type = static_cast<KOV_alloc_type>(kind);
  *out = d;
  int code = 0;
  switch (kind) {
    case KOV_USE_MALLOC: {
      int ierr;
      VRENK_alloc_array(d, &ierr);
      break;
    }
    case KOV_USE_MEMALIGN64: {
      // Every process learns whether any allocation failed, so that all of
      // them answer alike and none goes on into the next collective alone.
      const size_t bytes = local_bytes(d);
      int failed = 0;
      if (bytes && posix_memalign(&d->local_data_address, 64, bytes) != 0) {
        // The pointer cannot be relied on after a failed call, and the clean-up below passes it to
        // free.
        d->local_data_address = nullptr;
        failed = 1;
      }
      // The maximum of flags that are 0 or 1 acts as a logical or: a single failure gives 1 on
      // every process.
      MPI_Allreduce(MPI_IN_PLACE, &failed, 1, MPI_INT, MPI_MAX, thread_world());
      if (failed) {
        // A process whose own allocation succeeded gives it back here because another one failed.
        std::free(d->local_data_address);
        destroy_record(d);
        VRENK_i_delete_procgrid_desc(grid);
        *out = nullptr;
        return KOV_ERR_MEMALLOC;
      }
      break;
    }
    case KOV_USE_MMAP:
    case KOV_USE_SHMGET: code = kov_shmem_desc_init(d, kind); break;
    case KOV_DONOT_ALLOCATE: {
      // The caller's storage: a process that holds elements must give it.
      // All processes learn of a missing one and refuse alike.
      int missing = local_bytes(d) && !address;
      if (agree_storage) MPI_Allreduce(MPI_IN_PLACE, &missing, 1, MPI_INT, MPI_MAX, thread_world());
      if (missing) {
        destroy_record(d);
        VRENK_i_delete_procgrid_desc(grid);
        *out = nullptr;
        return KOV_ERR_ARG_NULL;
      }
      // The storage stays the caller's: the recorded kind makes VRENK_dealloc_array skip it.
      d->local_data_address = address;
      break;
    }
  }
  if (code) KOV_i_perror(code);
  return code;
}

}  // namespace

extern "C" {

// Null starts put the first block at coordinate 0 of each axis, and a null grid makes the
// declaration set one up itself.
int VRENK_create_detailed_global_desc(KOV_array_t *a, int rank, int *extents, int type,
                                      int *axis_is_local, int *blocks,
                                      VRENK_procgrid_desc_p grid) {
  return KOV_i_declare_detailed(a, nullptr, rank, extents, type, blocks, nullptr, axis_is_local,
                                grid, KOV_USE_MALLOC);
}

int VRENK_declare_detailed(KOV_array_t *a, int rank, int *extents, int type, int *axis_is_local,
                           int *blocks) {
  return VRENK_create_detailed_global_desc(a, rank, extents, type, axis_is_local, blocks, nullptr);
}

int VRENK_declare(KOV_array_t *a, int rank, int *extents, int type, int *axis_is_local) {
  return VRENK_declare_detailed(a, rank, extents, type, axis_is_local, nullptr);
}

// Describes an array that process owner holds whole. Every process gets a record with the same
// extents, but only the owner has non-zero subgrid sizes. No storage is obtained; the callers
// below allocate it or attach it.
int VRENK_i_declare_local(KOV_array_t *a, int rank, int *extents, int type, int owner) {
  *a = nullptr;
  int nprocs = 0;
  VRENK_get_nprocs(&nprocs);
  if (rank < 1 || rank > VRENK_MAX_RANK) return KOV_ERR_ARG_RANK;
  for (int i = 0; i < rank; ++i)
    if (extents[i] < 1) return KOV_ERR_ARG_EXTENTS;
  if (owner < 0 || owner >= nprocs) return KOV_ERR_ARG_HOME;
  // Type 0 selects a default, so it must be replaced before the type check.
  if (type == 0) type = KOV_TYPE_CMPX16;
  if (!kov::is_array_type(type)) return KOV_ERR_ARG_DTYPE;
  KOV_array_t handle;
  VRENK_allocate_desc(&handle, rank);
  auto *d = static_cast<VRENK_descriptor_p>(handle);
  {
    kov::DescLock lock(VRENK_PGRID_LOCK_NONE, d);
    d->procgrid_descriptor = local_array_grid(rank);
  }
  // Without a grid the record goes, once its lock is released.
  if (!d->procgrid_descriptor) {
    destroy_record(d);
    return KOV_ERR_PGRID_NULL;
  }
  {
    kov::DescLock lock(VRENK_PGRID_LOCK_NONE, d);
    VRENK_procgrid_desc_p grid = d->procgrid_descriptor;
    d->type = static_cast<KOV_data_type>(type);
    int ierr;
    VRENK_sizeof(type, &d->size, &ierr);
    d->major = VRENK_MAJOR_COLUMN;
    std::vector<int> owner_coords(rank, 0);
    // Without a process table the grid position equals the process number. With one, the position
    // that names the owner is searched for: in a table {2, 0, 1}, owner 0 sits at position 1.
    int pos = owner;
    const int32_t *table = VRENK_procgrid_proc_table_ptr(grid);
    int n = 1;
    for (int i = 0; i < rank; ++i) n *= grid->grid_extents[i];
    if (table)
      for (int p = 0; p < n; ++p)
        if (table[p] == owner) pos = p;
    // The order matches the column-major grid made by local_array_grid: on a 2 x 3 grid, position
    // 3 is coordinates (1, 1), as 3 = 1 + 1 * 2.
    VRENK_i_1_to_ND_coords(rank, grid->grid_extents, owner_coords.data(), &pos, 'c');
    const bool mine = VRENK_myrank == owner;
    for (int i = 0; i < rank; ++i) {
      d->extents[i] = d->block_sizes[i] = extents[i];
      // Each axis is a single block starting at the owner's coordinate, so the general
      // block-cyclic formula also leads to the owner for every element.
      d->block_start[i] = owner_coords[i];
      d->subgrid_sizes[i] = mine ? extents[i] : 0;
      d->axis_is_local[i] = 1;
    }
    d->distrib = 0;
    d->home = owner;
  }
  if (rank <= 2) {
    d->pblas_descriptor = VRENK_i_allocate_PBLAS_desc();
    VRENK_i_fill_PBLAS_desc_slots(d);
  }
  *a = d;
  return 0;
}

int VRENK_declare_local(KOV_array_t *a, int rank, int *extents, int type, int owner) {
  KOV_CALL(VRENK_i_declare_local(a, rank, extents, type, owner));
  int ierr = 0;
  auto *d = static_cast<VRENK_descriptor_p>(*a);
  if (VRENK_myrank == owner) VRENK_alloc_array(d, &ierr);
  return ierr;
}

// The record keeps KOV_USE_MALLOC from its allocation, so VRENK_free would pass data to free.
// VRENK_detach_desc_from_local drops the record and leaves data alone.
int VRENK_i_attach_desc_to_local(KOV_array_t *a, int rank, int *extents, int type, int owner,
                                 void *data, int row) {
  KOV_CALL(VRENK_i_declare_local(a, rank, extents, type, owner));
  auto *d = static_cast<VRENK_descriptor_p>(*a);
  kov::DescLock lock(VRENK_PGRID_LOCK_NONE, d);
  d->major = row ? VRENK_MAJOR_ROW : VRENK_MAJOR_COLUMN;
  int id, ierr;
  VRENK_get_mynode_id(&id, &ierr);
  if (id == owner) d->local_data_address = data;
  return 0;
}

int VRENK_attach_desc_to_local(KOV_array_t *a, int rank, int *extents, int type, int owner,
                               void *data) {
  return VRENK_i_attach_desc_to_local(a, rank, extents, type, owner, data, 1);
}

// Accepts a null pointer, a null handle and a null ierr. Clearing the handle makes a second call
// through the same variable harmless.
void VRENK_delete_desc(KOV_array_t *a, int *ierr) {
  if (a && *a) destroy_record(static_cast<VRENK_descriptor_p>(*a));
  if (a) *a = nullptr;
  if (ierr) *ierr = 0;
}

int VRENK_detach_desc_from_local(KOV_array_t *a) {
  int ierr;
  VRENK_delete_desc(a, &ierr);
  return 0;
}

// Copies the layout but not the elements: the new record has a null storage address and the kind
// KOV_USE_MALLOC, ready for VRENK_alloc_array.
void VRENK_copy_desc(KOV_array_t *a, KOV_array_t *b, int *ierr) {
  auto *src = static_cast<VRENK_descriptor_p>(*a);
  VRENK_allocate_desc(b, src->rank);
  auto *dst = static_cast<VRENK_descriptor_p>(*b);
  {
    kov::DescLock lock(VRENK_PGRID_LOCK_NONE, src, dst);
    dst->type = src->type;
    dst->size = src->size;
    dst->rank = src->rank;
    const size_t bytes = sizeof(int) * src->rank;
    std::memcpy(dst->extents, src->extents, bytes);
    std::memcpy(dst->block_sizes, src->block_sizes, bytes);
    std::memcpy(dst->block_start, src->block_start, bytes);
    std::memcpy(dst->subgrid_sizes, src->subgrid_sizes, bytes);
    std::memcpy(dst->axis_is_local, src->axis_is_local, bytes);
    dst->distrib = src->distrib;
    dst->home = src->home;
    dst->major = src->major;
    dst->procgrid_descriptor = src->procgrid_descriptor;
    // Both records now point at one grid, and each gives back a link when freed, so the copy needs
    // its own.
    VRENK_i_register_procgrid_desc_link(src->procgrid_descriptor);
    if (src->pblas_descriptor) {
      // destroy_record frees this part with its record, so sharing the pointer would free it
      // twice.
      dst->pblas_descriptor = VRENK_i_allocate_PBLAS_desc();
      *dst->pblas_descriptor = *src->pblas_descriptor;
    }
  }
  *ierr = 0;
}

void VRENK_dealloc_array(KOV_array_t *a, int *ierr) {
  auto *d = static_cast<VRENK_descriptor_p>(*a);
  switch (d->allocation_type) {
    case KOV_USE_MALLOC:
    case KOV_USE_MEMALIGN64: std::free(d->local_data_address); break;
    case KOV_USE_MMAP:
    case KOV_USE_SHMGET: KOV_i_shmem_desc_free(d); break;
    case KOV_DONOT_ALLOCATE: break;
    default: KOV_i_error_internal("vrenk_alloc", 77);
  }
  // Cleared so that the record no longer points at released or foreign storage.
  d->local_data_address = nullptr;
  *ierr = 0;
}

int VRENK_free(KOV_array_t *a) {
  if (!a || !*a) return KOV_ERR_ARG_ARRAY;
  auto *d = static_cast<VRENK_descriptor_p>(*a);
  KOV_CALL(validate_vrenk_array(d));
  // Read now because the record is gone by the time the link is given back.
  VRENK_procgrid_desc_p grid = d->procgrid_descriptor;
  int ierr;
  VRENK_dealloc_array(a, &ierr);
  destroy_record(d);
  *a = nullptr;
  VRENK_i_delete_procgrid_desc(grid);
  return 0;
}

// One element per process: the extent is the process count and the block size 1, so with 4
// processes along the axis coordinate 2 holds element 2. The flag 0 counts as a given list and
// marks the axis distributed.
void VRENK_alloc_global_scalar(KOV_array_t *a, int type, int *ierr) {
  int n = VRENK_nprocs, one = 1, distributed = 0;
  *ierr = VRENK_declare_detailed(a, 1, &n, type, &distributed, &one);
}

int VRENK_get_grank(VRENK_descriptor_p d) {
  MPI_Comm all = VRENK_desc_pgrid_all_comm(d);
  // MPI_Comm_rank may not be called on a null communicator, so a process outside the grid answers
  // -1.
  if (all == MPI_COMM_NULL) return -1;
  int r;
  MPI_Comm_rank(all, &r);
  return r;
}

// Answers 1 or -1, never 0, so callers must test the sign. One negative coordinate marks a process
// outside the grid, and a grid of rank 0 has everyone as a member.
int VRENK_i_pgrid_member(VRENK_descriptor_p d) {
  VRENK_procgrid_desc_p g = d->procgrid_descriptor;
  if (g->rank == 0) return 1;
  for (int i = 0; i < g->rank; ++i)
    if (g->grid_coor[i] < 0) return -1;
  return 1;
}

int VRENK_pgrid_member(VRENK_descriptor_p d) { return VRENK_i_pgrid_member(d); }

// Indices and coordinates count from 0. For g = 7, nb = 3, start = 1 and P = 2, the block is 7 / 3
// = 2 and the process (2 + 1) % 2 = 1.
int VRENK_i_indxg2p(int g, int nb, int start, int P) { return (g / nb + start) % P; }
// For g = 7, nb = 3 and P = 2: one full cycle of 6 lies before it, giving 3 * 1 + 7 % 3 = 4. The
// start shifts owners but not local positions, so it is not needed.
int VRENK_i_indxg2l(int g, int nb, int P) { return nb * (g / (nb * P)) + g % nb; }

int VRENK_i_zero_elements(VRENK_descriptor_p d) {
  if (!kov::is_array_type(d->type)) return KOV_ERR_ARG_DTYPE;
  kov::DescLock lock(VRENK_PGRID_LOCK_NONE, d);
  // An array held by one process has nothing to clear elsewhere, which still counts as success.
  if (d->distrib == 0 && VRENK_myrank != d->home) return 0;
  if (d->local_data_address) std::memset(d->local_data_address, 0, local_bytes(d));
  return 0;
}

int VRENK_zero_elements(KOV_array_t a) {
  return kov::entry("KOV_zero_elements", [&] {
    return VRENK_i_zero_elements(VRENK_i_translate_to_vrenk_desc(a));
  });
}

}  // extern "C"
