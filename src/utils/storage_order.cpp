// Local storage orders: the strides of either order, a column-major twin
// of an array and the element copy between two orders of one local box.
#include <cstring>

#include "vrenk_desc.h"
#include "vrenk_errors.h"
#include "vrenk_storage_order.h"

namespace {

// Copies the box along axes k .. 0, axis 0 innermost, elements of Bytes
// bytes.
template <size_t Bytes>
void copy_box(int k, const int *extents, const long *from_strides, const long *to_strides,
              const unsigned char *from, unsigned char *to) {
  // Strides count elements, so they are scaled to bytes once here. Bytes is a compile-time
  // constant, which gives every memcpy of the innermost loop a fixed length.
  if (k == 0) {
    const long fs = from_strides[0] * long(Bytes), ts = to_strides[0] * long(Bytes);
    for (int i = 0; i < extents[0]; ++i, from += fs, to += ts) std::memcpy(to, from, Bytes);
    return;
  }
  // Each step along axis k moves both pointers by that side's own stride and hands the remaining
  // axes to the next level down.
  for (int i = 0; i < extents[k]; ++i)
    copy_box<Bytes>(k - 1, extents, from_strides, to_strides,
                    from + i * from_strides[k] * long(Bytes), to + i * to_strides[k] * long(Bytes));
}

// The element strides of a box of the given extents stored by columns or
// by rows.
void box_strides(int rank, const int32_t *extents, bool column, long *strides) {
  // s is the product of the extents already placed, so extents 3, 4, 5 give strides 1, 3, 12 by
  // columns and 20, 5, 1 by rows.
  long s = 1;
  for (int k = 0; k < rank; ++k) {
    const int axis = column ? k : rank - 1 - k;
    strides[axis] = s;
    s *= extents[axis];
  }
}

void copy_elements(VRENK_descriptor_p src, const long *to_strides, void *out, int line) {
  const int r = src->rank;
  long count = 1;
  for (int k = 0; k < r; ++k) count *= src->subgrid_sizes[k];
  // An empty box or a missing buffer on either side ends the copy quietly, before the element size
  // is looked at.
  if (count == 0 || !src->local_data_address || !out) return;
  long fs[VRENK_MAX_RANK + 1];
  VRENK_i_local_strides(src, fs);
  const auto *from = static_cast<const unsigned char *>(src->local_data_address);
  auto *to = static_cast<unsigned char *>(out);
  // Turns the run-time element size into the template argument; a size outside this list is an
  // internal error reported with the caller's line.
  switch (src->size) {
    case 1: copy_box<1>(r - 1, src->subgrid_sizes, fs, to_strides, from, to); break;
    case 2: copy_box<2>(r - 1, src->subgrid_sizes, fs, to_strides, from, to); break;
    case 4: copy_box<4>(r - 1, src->subgrid_sizes, fs, to_strides, from, to); break;
    case 8: copy_box<8>(r - 1, src->subgrid_sizes, fs, to_strides, from, to); break;
    case 16: copy_box<16>(r - 1, src->subgrid_sizes, fs, to_strides, from, to); break;
    default: KOV_i_error_internal("storage_order", line);
  }
}

}  // namespace

extern "C" {

// Below rank 2 there is at most one axis, so both orders give the same layout and major does not
// matter.
int VRENK_i_column_storage(VRENK_descriptor_p d) {
  return d->rank < 2 || d->major == VRENK_MAJOR_COLUMN;
}

void VRENK_i_local_strides(VRENK_descriptor_p d, long *strides) {
  box_strides(d->rank, d->subgrid_sizes, d->major == VRENK_MAJOR_COLUMN, strides);
}

VRENK_descriptor_p VRENK_i_column_major_twin(VRENK_descriptor_p a) {
  KOV_array_t from = a, to = nullptr;
  int ierr = 0;
  VRENK_copy_desc(&from, &to, &ierr);
  auto *t = static_cast<VRENK_descriptor_p>(to);
  // The order is set before the allocation, so that VRENK_alloc_array already sees a column-major
  // descriptor.
  t->major = VRENK_MAJOR_COLUMN;
  VRENK_alloc_array(t, &ierr);
  return t;
}

void VRENK_i_copy_local_elements(VRENK_descriptor_p src, VRENK_descriptor_p dst) {
  // copy_elements walks both sides with the extents and element size of src, so a dst that differs
  // in either could be overrun.
  if (dst->rank != src->rank || dst->size != src->size) KOV_i_error_internal("storage_order", 60);
  for (int k = 0; k < src->rank; ++k)
    if (dst->subgrid_sizes[k] != src->subgrid_sizes[k]) KOV_i_error_internal("storage_order", 62);
  long ts[VRENK_MAX_RANK + 1];
  VRENK_i_local_strides(dst, ts);
  copy_elements(src, ts, dst->local_data_address, 78);
}

// Packs the box without gaps in the order asked for; out must have room for the product of the
// subgrid sizes times the element size in bytes.
void VRENK_i_pack_local_elements(VRENK_descriptor_p src, int major, void *out) {
  long ts[VRENK_MAX_RANK + 1];
  box_strides(src->rank, src->subgrid_sizes, major == VRENK_MAJOR_COLUMN, ts);
  copy_elements(src, ts, out, 88);
}

}  // extern "C"
