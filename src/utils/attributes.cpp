// Attribute queries, descriptor accessors and the storage counts of arrays.
#include <cstdint>
#include <cstring>

#include "sparse_desc.h"
#include "vrenk_checked.h"
#include "vrenk_desc.h"
#include "vrenk_entry.hpp"
#include "vrenk_global.h"
#include "vrenk_handles.h"
#include "vrenk_index.h"
#include "vrenk_locks.h"
#include "vrenk_query.h"
#include "vrenk_sysinfo.h"

namespace {

// Queries about arrays, sparse matrices and process grids are answered here from their
// descriptors. An attribute query translates the handle, checks the value pointer and the axis
// once, then goes to the getter for that kind of record, which indexes with the axis unchecked.
// The value is untyped: the attribute decides whether an int or a pointer is stored, and the
// caller's variable must match. Beside this path stand KOV_array_query for storage counts,
// accessors that report through an `ierr` argument, and functions that work out whether one
// process holds a whole array and which one.
constexpr int kInvalid = KOV_ERR_ATTR_INVALID;

// Exactly one int is written, so a wider caller variable would keep stale upper bytes.
void put_int(void *value, int v) { *static_cast<int *>(value) = v; }
// A whole pointer is written, so passing the address of an int for such an attribute would overrun
// it.
void put_ptr(void *value, const void *p) { *static_cast<const void **>(value) = p; }

// -1 when the product does not fit.
int64_t product64(int n, const int *v, int64_t factor = 1) {
  int64_t p;
  // Sizes are not negative in a valid descriptor, so -1 cannot be mistaken for a real count.
  return kov::product(n, v, factor, &p) ? p : -1;
}

// Kinds that take an axis.
bool takes_axis(int kind) {
  // For kinds not listed the axis is ignored and may hold anything; the array operations pass 0
  // when they ask for the element type.
  return kind == KOV_EXTENT || kind == KOV_BLOCK_SIZE || kind == KOV_BLOCK_START ||
         kind == KOV_SGRID_SIZE || kind == KOV_AXIS_LOCAL || kind == KOV_COORD;
}

// The cheap answers come first: a job that runs on one node, a grid without a communicator, a grid
// of one process. Only a grid over part of the world needs its processes compared one by one.
int on_single_smp(VRENK_procgrid_desc_p g) {
  if (KOV_sys_on_single_smp()) return 1;
  MPI_Comm all = VRENK_procgrid_all_comm(g);
  if (all == MPI_COMM_NULL) return 0;
  int n;
  MPI_Comm_size(all, &n);
  if (n < 2) return 1;
  MPI_Comm w;
  VRENK_i_MPI_get_comm_world(&w);
  int cmp;
  MPI_Comm_compare(all, w, &cmp);
  // Anything but MPI_UNEQUAL means that the grid holds the same processes as the world, and the
  // first test has already shown that those do not share one node.
  if (cmp != MPI_UNEQUAL) return 0;
  int *smp_size, *smp_index, np;
  KOV_sys_get_node_smp_info(&smp_size, &smp_index, &np);
  // The table maps grid positions to world ranks, which index `smp_index`. With table {4, 5, 7}
  // and node indices 1, 1 and 2 for those ranks, the third entry differs from the first and the
  // answer is 0.
  const int32_t *table = VRENK_procgrid_proc_table_ptr(g);
  const int count = static_cast<int>(product64(g->rank, g->grid_extents));
  for (int p = 1; p < count; ++p)
    if (smp_index[table[p]] != smp_index[table[0]]) return 0;
  return 1;
}

}  // namespace

extern "C" {

// The lock covers only the read. Address attributes hand out pointers to the descriptor's own
// storage and records, not copies, so they are good only as long as the array is. A direct caller
// must check the axis itself.
int KOV_i_get_dense_attr(VRENK_descriptor_p d, int kind, int axis, void *value) {
  kov::DescLock lock(VRENK_PGRID_LOCK_NONE, d);
  switch (kind) {
    case KOV_ELEM_TYPE: put_int(value, d->type); return 0;
    case KOV_ELEM_SIZE: put_int(value, d->size); return 0;
    case KOV_RANK: put_int(value, d->rank); return 0;
    case KOV_EXTENT: put_int(value, d->extents[axis]); return 0;
    case KOV_BLOCK_SIZE: put_int(value, d->block_sizes[axis]); return 0;
    case KOV_BLOCK_START: put_int(value, d->block_start[axis]); return 0;
    case KOV_SGRID_SIZE: put_int(value, d->subgrid_sizes[axis]); return 0;
    case KOV_AXIS_LOCAL: put_int(value, d->axis_is_local[axis]); return 0;
    case KOV_SGRID_ADDR: put_ptr(value, d->local_data_address); return 0;
    case KOV_MAJOR: put_int(value, d->major); return 0;
    case KOV_ALLOC_TYPE: put_int(value, d->allocation_type); return 0;
    case KOV_SHARED_ADDR:
      // The shared base is given only when the whole job runs on one node; otherwise the answer is
      // a null pointer with code 0, not an error.
      put_ptr(value, KOV_sys_on_single_smp() && d->shm_descriptor ? d->shm_descriptor->base_address
                                                                 : nullptr);
      return 0;
    case KOV_PGRID_DESC: put_ptr(value, d->procgrid_descriptor); return 0;
    case KOV_SCALAPACK_DESC: put_ptr(value, d->pblas_descriptor); return 0;
    default: return kInvalid;
  }
}

int KOV_i_get_sparse_attr(void *record, int kind, int axis, void *value) {
  auto *s = static_cast<Sparse_desc_p>(record);
  kov::MixedLock lock(VRENK_PGRID_LOCK_NONE, record);
  int rc = 0;
  // `data` is read as an index record only for these two formats. For another format, or without
  // data, `ix` stays null, and the index and value kinds then return 0 with the caller's variable
  // untouched.
  const bool indexed = s->stype == KOV_SPARSE_COO || s->stype == KOV_SPARSE_CSR;
  const Sparse_index_t *ix =
      indexed && s->data ? static_cast<Sparse_format_t *>(s->data)->index : nullptr;
  switch (kind) {
    case KOV_ELEM_TYPE: put_int(value, s->dtype); break;
    case KOV_ELEM_SIZE: put_int(value, s->size); break;
    case KOV_RANK: put_int(value, 2); break;
    // Axis 0 gives the rows and axis 1 the columns; KOV_i_get_attribute lets no other axis
    // through.
    case KOV_EXTENT: put_int(value, axis == 0 ? s->m : s->n); break;
    // This count comes from the matrix descriptor, while the array sizes below come from the index
    // record.
    case KOV_NONZEROS: put_int(value, s->nnz); break;
    case KOV_RIDX_SGRID_ADDR: if (ix) put_ptr(value, ix->index1); break;
    case KOV_CIDX_SGRID_ADDR: if (ix) put_ptr(value, ix->index2); break;
    case KOV_NZRS_SGRID_ADDR: if (ix) put_ptr(value, ix->values); break;
    case KOV_RIDX_SGRID_SIZE:
      // COO keeps a row index for each stored value, CSR a row pointer for each row plus an end
      // marker: 4 rows give 5 entries.
      if (ix) put_int(value, s->stype == KOV_SPARSE_COO ? ix->nnz : ix->m + 1);
      break;
    case KOV_CIDX_SGRID_SIZE:
    case KOV_NZRS_SGRID_SIZE: if (ix) put_int(value, ix->nnz); break;
    case KOV_PGRID_DESC: put_ptr(value, s->pg); break;
    case KOV_SPARSE_FORMAT: put_int(value, s->stype); break;
    default: rc = kInvalid;
  }
  return rc;
}

// Unlike the dense and sparse getters, this one takes no lock.
int KOV_i_get_pgrid_attr(VRENK_procgrid_desc_p g, int kind, int axis, void *value) {
  switch (kind) {
    case KOV_RANK: put_int(value, g->rank); return 0;
    case KOV_EXTENT: put_int(value, g->grid_extents[axis]); return 0;
    case KOV_MAJOR: put_int(value, g->major); return 0;
    case KOV_COORD: put_int(value, g->grid_coor[axis]); return 0;
    case KOV_ON_SINGLE_SMP: put_int(value, on_single_smp(g)); return 0;
    default: return kInvalid;
  }
}

// The axis is checked against the rank of what it asks about, and the
// value pointer against null.
int KOV_i_get_attribute(void *handle, int kind, int axis, void *value) {
  void *record = nullptr;
  // Translation comes before the null test on `value`, so a bad handle is met first.
  const int what = KOV_i_translate_desc(handle, &record);
  if (!value) return KOV_ERR_ARG_NULL;
  int rank = 0;
  switch (what) {
    case KOV_DESC_KIND_DENSE: rank = static_cast<VRENK_descriptor_p>(record)->rank; break;
    case KOV_DESC_KIND_SPARSE: rank = 2; break;
    case KOV_DESC_KIND_PGRID: rank = static_cast<VRENK_procgrid_desc_p>(record)->rank; break;
    default: return KOV_ERR_ARG_OP;
  }
  // The rank found above bounds the axis: a dense array of rank 2 allows 0 and 1, and one of rank
  // 0 refuses every axis for these kinds.
  if (takes_axis(kind) && (axis < 0 || axis >= rank)) return KOV_ERR_ARG_AXISNUM;
  switch (what) {
    case KOV_DESC_KIND_DENSE: return KOV_i_get_dense_attr(static_cast<VRENK_descriptor_p>(record), kind, axis, value);
    case KOV_DESC_KIND_SPARSE: return KOV_i_get_sparse_attr(record, kind, axis, value);
    // Only a grid gets here, as the first switch has already returned for unknown records.
    default: return KOV_i_get_pgrid_attr(static_cast<VRENK_procgrid_desc_p>(record), kind, axis, value);
  }
}

// The same query without the entry wrapper that KOV_get_attribute puts around it.
int VRENK_get_attribute(void *handle, int kind, int axis, void *value) {
  return KOV_i_get_attribute(handle, kind, axis, value);
}

int KOV_get_attribute(void *handle, KOV_attr_type kind, int axis, void *value) {
  return kov::entry("KOV_get_attribute",
                    [&] { return KOV_i_get_attribute(handle, kind, axis, value); });
}

// Queries 1 and 2 count the elements and bytes of the local subgrid, 3 and 4 those of the whole
// array, 5 and 6 those held at the grid position in `argument`, and 7 the grid's processes.
// Results of 1 to 6 are 64-bit, those of 7 and 8 plain ints, so `result` must point to the right
// width. An unknown query returns 0 and stores nothing.
int KOV_array_query(VRENK_descriptor_p d, int query, void *argument, void *result) {
  if (!d || !result || ((query == 5 || query == 6) && !argument)) return KOV_ERR_ARG_NULL;
  VRENK_procgrid_desc_p g = d->procgrid_descriptor;
  auto put64 = [&](int64_t v) { *static_cast<int64_t *>(result) = v; };
  switch (query) {
    case 1: put64(product64(d->rank, d->subgrid_sizes)); break;
    case 2: put64(product64(d->rank, d->subgrid_sizes, d->size)); break;
    case 3: put64(product64(d->rank, d->extents)); break;
    case 4: put64(product64(d->rank, d->extents, d->size)); break;
    case 5:
    case 6: {
      const int pos = *static_cast<int *>(argument);
      int coords[VRENK_MAX_RANK + 1];
      int64_t count = 0;
      // The position is turned into a process number, then into grid coordinates. When no
      // coordinates are found the count stays 0.
      if (VRENK_i_get_proc_coordinates(g, VRENK_procgrid_proc_table(g, pos), coords)) {
        // The held extent is computed for each axis from block size and start. By the ScaLAPACK
        // NUMROC rule, 10 elements in blocks of 3 over 2 processes give 6 to the first and 4 to
        // the second; with 8-byte elements query 6 answers 48 for the first.
        int held[VRENK_MAX_RANK + 1];
        for (int i = 0; i < d->rank; ++i)
          held[i] = vrenk_numroc_(&d->extents[i], &d->block_sizes[i], &coords[i],
                                  &d->block_start[i], &g->grid_extents[i]);
        count = product64(d->rank, held, query == 5 ? 1 : d->size);
      }
      put64(count);
      break;
    }
    case 7: *static_cast<int *>(result) = static_cast<int>(product64(g->rank, g->grid_extents)); break;
    case 8: *static_cast<int *>(result) = VRENK_get_grank(d); break;
    default: break;
  }
  return 0;
}

// The accessors answer 31 in *ierr for a null descriptor or out-argument
// and store nothing.
namespace {
// `ierr` may be null and is otherwise set on success too. The array accessors call this twice,
// first for `count`, which they read, then for `values` only if something is to be copied; a count
// of 0 with null `values` thus succeeds.
bool refused(const void *d, const void *value, int *ierr) {
  const bool bad = !d || !value;
  if (ierr) *ierr = bad ? KOV_ERR_ARG_NULL : 0;
  return bad;
}
}  // namespace

#define KOV_FIELD_ACCESSOR(name, expr)                     \
  void name(VRENK_descriptor_p d, int *value, int *ierr) { \
    if (refused(d, value, ierr)) return;                   \
    *value = (expr);                                       \
  }
// The second argument is pasted into the function body, so its `d` is the generated function's own
// parameter.
KOV_FIELD_ACCESSOR(VRENK_get_type, d->type)
KOV_FIELD_ACCESSOR(VRENK_get_size, d->size)
KOV_FIELD_ACCESSOR(VRENK_get_rank, d->rank)
KOV_FIELD_ACCESSOR(VRENK_get_distribution, d->distrib)
KOV_FIELD_ACCESSOR(VRENK_get_majorness, d->major)
KOV_FIELD_ACCESSOR(VRENK_get_home, d->home)
#undef KOV_FIELD_ACCESSOR

#define KOV_ARRAY_ACCESSOR(name, field)                                           \
  void name(VRENK_descriptor_p d, int *values, int *count, int *ierr) {           \
    if (refused(d, count, ierr)) return;                                          \
    const int n = *count < 0 ? 0 : *count > d->rank ? d->rank : *count;           \
    if (n && refused(d, values, ierr)) return;                                    \
    if (n) std::memcpy(values, d->field, sizeof(int) * n);                        \
  }
KOV_ARRAY_ACCESSOR(VRENK_get_extents, extents)
KOV_ARRAY_ACCESSOR(VRENK_get_blocksizes, block_sizes)
KOV_ARRAY_ACCESSOR(VRENK_get_subgrid_sizes, subgrid_sizes)
KOV_ARRAY_ACCESSOR(VRENK_get_axis_local, axis_is_local)
#undef KOV_ARRAY_ACCESSOR

void VRENK_get_pblas_desc(VRENK_descriptor_p d, VRENK_PBLAS_descriptor_p *value, int *ierr) {
  // The caller receives the descriptor's own record, not a copy, and it may be null.
  if (refused(d, value, ierr)) return;
  *value = d->pblas_descriptor;
}

void VRENK_get_procgrid_desc(VRENK_descriptor_p d, VRENK_procgrid_desc_p *value, int *ierr) {
  if (refused(d, value, ierr)) return;
  *value = d->procgrid_descriptor;
}

// This goes by the declared distribution alone; VRENK_i_e_islocal also counts a distributed array
// that lies whole on one process.
int VRENK_islocal(VRENK_descriptor_p d) { return d->distrib != 1; }

namespace {
bool split_axis(VRENK_descriptor_p d) {
  VRENK_procgrid_desc_p g = d->procgrid_descriptor;
  // An axis is split when its grid axis has several processes and one block does not cover it.
  // Extent 100 on 4 processes is split with blocks of 25 but not with blocks of 100. Axes beyond
  // the grid's rank are never split.
  for (int i = 0; i < d->rank && i < g->rank; ++i)
    if (g->grid_extents[i] > 1 && d->block_sizes[i] < d->extents[i])
      return true;
  return false;
}
}  // namespace

int VRENK_i_e_islocal(VRENK_descriptor_p d) {
  return d->distrib == 0 || VRENK_nprocs == 1 || !split_axis(d);
}

// A distributed array has a home only if no axis is split, or if there is a single process;
// otherwise `home` becomes -1. The return value is 0 in either case, so callers must look at
// `home`.
int VRENK_i_e_get_home(VRENK_descriptor_p d, int *home) {
  if (d->distrib != 1) {
    *home = d->home;
  } else if (VRENK_nprocs == 1 || !split_axis(d)) {
    VRENK_procgrid_desc_p g = d->procgrid_descriptor;
    int starts[VRENK_MAX_RANK + 1] = {0};
    // An unsplit axis lies in its first block, so the block starts are the coordinates of the
    // holder. Grid axes beyond the array's rank keep coordinate 0.
    for (int i = 0; i < g->rank && i < d->rank; ++i) starts[i] = d->block_start[i];
    int pos = VRENK_i_ND_to_1_coords(g->rank, g->grid_extents, starts, nullptr,
                                     VRENK_pgrid_order(g));
    *home = VRENK_procgrid_proc_table(g, pos);
  } else {
    *home = -1;
  }
  return 0;
}

void VRENK_get_default_blacs_context(int *context, int *ierr) {
  // Refused before the grid is made, which is collective.
  if (!context) {
    if (ierr) *ierr = KOV_ERR_ARG_NULL;
    return;
  }
  VRENK_procgrid_desc_p g = VRENK_set_procgrid_desc(1, VRENK_MAJOR_ROW, nullptr);
  *context = VRENK_procgrid_icontxt(g);
  if (ierr) *ierr = 0;
}

// Clearing the lowest set bit leaves 0 only for a single bit: 8 & 7 is 0, 6 & 5 is 4. The test for
// n > 0 keeps out 0, which would pass the bit test, and avoids overflow in n - 1.
int VRENK_i_ispower2(int n) { return n > 0 && (n & (n - 1)) == 0; }

int KOV_i_duplicate_array(VRENK_descriptor_p a, KOV_array_t *b) {
  int ierr;
  // The copy routine takes the address of a handle variable, so the descriptor is first put into
  // one. Storage is allocated second because it is attached to the new descriptor in `*b`.
  KOV_array_t src = a;
  VRENK_copy_desc(&src, b, &ierr);
  VRENK_alloc_array(static_cast<VRENK_descriptor_p>(*b), &ierr);
  return ierr;
}

}  // extern "C"
