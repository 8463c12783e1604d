// Conversion between rank-2 arrays and ScaLAPACK descriptors, and the
// minimal interface that wraps existing local storage in a descriptor.
#include <cstring>
#include <mutex>
#include <vector>

#include "vrenk_blacs.h"
#include "vrenk_desc.h"
#include "vrenk_entry.hpp"
#include "vrenk_global.h"
#include "vrenk_handles.h"
#include "vrenk_index.h"
#include "vrenk_locks.h"
#include "vrenk_query.h"

namespace {

std::mutex min_api_mutex;

}  // namespace

extern "C" {

// The handle is translated and its kind checked before anything is read.
int KOV_to_ScaLAPACK_desc(KOV_array_t a, int *desc, int *type, void **address) {
  return kov::entry("KOV_to_ScaLAPACK_desc", [&](kov::Call &call) -> int {
    if (!desc) return call.arg(KOV_ERR_ARG_NULL, 2);
    void *record = nullptr;
    if (KOV_i_translate_unknown_desc(a, &record) != KOV_DESC_KIND_DENSE) return call.arg(KOV_ERR_ARG_ARRAY, 1);
    auto *d = static_cast<VRENK_descriptor_p>(record);
    if (d->rank != 2) return call.arg(KOV_ERR_ARG_RANK, 1);
    std::memcpy(desc, d->pblas_descriptor, sizeof(VRENK_PBLAS_descriptor_t));
    if (type) *type = d->type;
    if (address) *address = d->local_data_address;
    return 0;
  });
}

// Every process of the thread's world takes part. The processes outside
// the descriptor's grid learn its shape from the same reduction that
// gathers the process list, and a descriptor the library cannot represent
// is refused on every process alike.
int KOV_from_ScaLAPACK_desc(KOV_array_t *a, int *desc, int type, void *address) {
  constexpr kov::Road road{.start = kov::Start::when_down};
  return kov::entry<road>("KOV_from_ScaLAPACK_desc", [&](kov::Call &call) -> int {
    // Like a declaration, the out handle is null unless an array is made.
    if (!a) return call.arg(KOV_ERR_ARG_NULL, 1);
    *a = nullptr;
    if (!desc) return call.arg(KOV_ERR_ARG_NULL, 2);
    if (desc[0] != 1) return call.arg(KOV_ERR_NOTSUPPORT, 2);
    MPI_Comm w;
    VRENK_i_MPI_get_comm_world(&w);
    int P, r;
    MPI_Comm_size(w, &P);
    MPI_Comm_rank(w, &r);
    std::vector<int> table(P + 2, -1);
    int nprow = -1, npcol = -1, myrow = -1, mycol = -1;
    if (desc[1] >= 0) Cblacs_gridinfo(desc[1], &nprow, &npcol, &myrow, &mycol);
    const bool inside = myrow >= 0 && mycol >= 0 && myrow * npcol + mycol < P;
    if (inside) {
      table[myrow * npcol + mycol] = r;
      table[P] = nprow;
      table[P + 1] = npcol;
    }
    MPI_Allreduce(MPI_IN_PLACE, table.data(), P + 2, MPI_INT, MPI_MAX, w);
    nprow = table[P];
    npcol = table[P + 1];
    std::vector<int> list;
    for (int i = 0; i < P; ++i)
      if (table[i] >= 0) list.push_back(table[i]);
    int bad = nprow < 1 || npcol < 1 || static_cast<long>(list.size()) != static_cast<long>(nprow) * npcol;
    MPI_Allreduce(MPI_IN_PLACE, &bad, 1, MPI_INT, MPI_MAX, w);
    if (bad) return call.arg(KOV_ERR_PGRID_NOPROCS, 2);
    // The declaration reads a negative first entry as "not given", so the
    // ScaLAPACK fields are checked here: block sizes of at least 1, and the
    // first block on a process of the grid.
    if (desc[4] < 1 || desc[5] < 1) return call.arg(KOV_ERR_ARG_BLKSIZE, 2);
    if (desc[6] < 0 || desc[6] >= nprow || desc[7] < 0 || desc[7] >= npcol)
      return call.arg(KOV_ERR_ARG_BLKSTART, 2);
    KOV_pgrid_t grid;
    int shape[2] = {nprow, npcol};
    if (int rc = KOV_set_process_grid(&grid, 2, VRENK_MAJOR_ROW, shape,
                                      static_cast<int>(list.size()), list.data()))
      return call.reported(rc);
    int extents[2] = {desc[2], desc[3]}, blocks[2] = {desc[4], desc[5]},
        starts[2] = {desc[6], desc[7]}, flags[2] = {0, 0};
    KOV_array_t made = nullptr;
    int rc = KOV_i_declare_detailed(&made, address, 2, extents, type, blocks, starts, flags, grid,
                                    KOV_DONOT_ALLOCATE);
    KOV_free_process_grid(&grid);  // the array holds its own link
    // Every field of the declaration comes from the descriptor but the
    // element type.
    if (rc) return call.arg(rc, rc == KOV_ERR_ARG_DTYPE ? 3 : 2);
    // A leading dimension other than the library's own cannot be kept.
    auto *d = static_cast<VRENK_descriptor_p>(made);
    int mismatch = inside && d->pblas_descriptor->lld_a != desc[8];
    MPI_Allreduce(MPI_IN_PLACE, &mismatch, 1, MPI_INT, MPI_MAX, w);
    if (mismatch) {
      // No storage of its own: the record and its grid link are all there
      // is to give back.
      VRENK_procgrid_desc_p grid_of_made = d->procgrid_descriptor;
      int ierr;
      VRENK_delete_desc(&made, &ierr);
      VRENK_i_delete_procgrid_desc(grid_of_made);
      return call.arg(KOV_ERR_PARAM_INVALID, 2);
    }
    *a = made;
    return 0;
  });
}

VRENK_descriptor_p DefineArrayDescriptor(int rank, int type, int *extents, int *blocks,
                                         int *starts, VRENK_procgrid_desc_p grid) {
  KOV_array_t handle;
  {
    std::lock_guard<std::mutex> lock(min_api_mutex);
    VRENK_allocate_desc(&handle, rank);
  }
  auto *d = static_cast<VRENK_descriptor_p>(handle);
  bool all_local = true;
  {
    kov::DescLock lock(VRENK_PGRID_LOCK_NONE, d);
    d->procgrid_descriptor = grid;
    d->type = static_cast<KOV_data_type>(type);
    int ierr;
    VRENK_sizeof(type, &d->size, &ierr);
    for (int i = 0; i < rank; ++i) {
      const bool local = blocks[i] >= extents[i] || grid->grid_extents[i] == 1;
      d->extents[i] = extents[i];
      d->block_sizes[i] = blocks[i];
      d->block_start[i] = starts[i];
      int nb = local ? extents[i] : blocks[i];
      d->subgrid_sizes[i] = vrenk_numroc_(&extents[i], &nb, &grid->grid_coor[i], &starts[i],
                                          &grid->grid_extents[i]);
      d->axis_is_local[i] = local;
      all_local &= local;
    }
    d->distrib = all_local ? 0 : 1;
    d->home = all_local ? VRENK_i_ND_to_1_coords(rank, grid->grid_extents, starts, nullptr, 'c') : 0;
    d->major = VRENK_MAJOR_COLUMN;
    d->allocation_type = KOV_USE_MALLOC;
  }
  if (rank <= 2) {
    if (VRENK_procgrid_icontxt(grid) < -99) KOV_i_error_internal("vrenk_min_api", 140);
    d->pblas_descriptor = VRENK_i_allocate_PBLAS_desc();
    VRENK_i_fill_PBLAS_desc_slots(d);
    if (d->pblas_descriptor->lld_a == 0) d->pblas_descriptor->lld_a = 1;
  }
  return d;
}

VRENK_descriptor_p AttachArrayDescriptor(VRENK_descriptor_p d, void *address) {
  d->local_data_address = address;
  return d;
}

KOV_API KOV_array_t KOV_DefineArray(void *address, int rank, int type, int *extents, int *blocks,
                                    int *starts, int *grid_extents) {
  VRENK_procgrid_desc_p grid = VRENK_set_procgrid_desc(rank, VRENK_MAJOR_COLUMN, grid_extents);
  return AttachArrayDescriptor(DefineArrayDescriptor(rank, type, extents, blocks, starts, grid),
                               address);
}

KOV_API KOV_array_t DefineArray(void *address, int rank, int type, int *extents, int *blocks,
                                int *starts, int *grid_extents) {
  return KOV_DefineArray(address, rank, type, extents, blocks, starts, grid_extents);
}

KOV_API KOV_array_t DeleteArrayDescriptor(KOV_array_t a) {
  auto *d = static_cast<VRENK_descriptor_p>(a);
  VRENK_procgrid_desc_p grid = d->procgrid_descriptor;
  KOV_array_t h = a;
  int ierr;
  VRENK_delete_desc(&h, &ierr);
  if (VRENK_i_delete_procgrid_desc(grid)) KOV_i_perror(KOV_ERR_PGRID_NULL);
  return a;
}

KOV_API KOV_array_t UnDefineArray(KOV_array_t a) { return DeleteArrayDescriptor(a); }
KOV_API KOV_array_t KOV_UnDefineArray(KOV_array_t a) { return DeleteArrayDescriptor(a); }

KOV_API VRENK_procgrid_desc_p AllocateProcessorGrid(int rank, int *grid_extents) {
  return VRENK_set_procgrid_desc(rank, VRENK_MAJOR_COLUMN, grid_extents);
}

KOV_API int DeleteProcessorGrid(VRENK_procgrid_desc_p grid) {
  if (VRENK_i_delete_procgrid_desc(grid)) return KOV_i_perror(KOV_ERR_PGRID_NULL);
  return 0;
}

KOV_API int KOV_thread_sml_value(void) { return 0; }

}  // extern "C"
