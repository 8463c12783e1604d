// Local storage orders: the strides of either order, a column-major twin
// of an array, the element copy between two orders of one local box, and
// the column-major stand-in of an operand.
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
  // Each side advances by its own stride, so the two boxes may be stored in different orders.
  if (k == 0) {
    const long fs = from_strides[0] * long(Bytes), ts = to_strides[0] * long(Bytes);
    for (int i = 0; i < extents[0]; ++i, from += fs, to += ts) std::memcpy(to, from, Bytes);
    return;
  }
  for (int i = 0; i < extents[k]; ++i)
    copy_box<Bytes>(k - 1, extents, from_strides, to_strides,
                    from + i * from_strides[k] * long(Bytes), to + i * to_strides[k] * long(Bytes));
}

}  // namespace

extern "C" {

// With fewer than two axes both orders give the same layout, so no twin is needed.
int VRENK_i_column_storage(VRENK_descriptor_p d) {
  return d->rank < 2 || d->major == VRENK_MAJOR_COLUMN;
}

// Strides count elements, not bytes, and follow the local box: a 3 x 4 box has strides (1, 3) by
// columns and (4, 1) by rows.
void VRENK_i_local_strides(VRENK_descriptor_p d, long *strides) {
  const int r = d->rank;
  const bool column = d->major == VRENK_MAJOR_COLUMN;
  long s = 1;
  for (int k = 0; k < r; ++k) {
    const int axis = column ? k : r - 1 - k;
    strides[axis] = s;
    s *= d->subgrid_sizes[axis];
  }
}

// The twin has its own storage, which is not filled here, and the caller must free it. The order
// is set before the allocation.
VRENK_descriptor_p VRENK_i_column_major_twin(VRENK_descriptor_p a) {
  KOV_array_t from = a, to = nullptr;
  int ierr = 0;
  VRENK_copy_desc(&from, &to, &ierr);
  auto *t = static_cast<VRENK_descriptor_p>(to);
  t->major = VRENK_MAJOR_COLUMN;
  VRENK_alloc_array(t, &ierr);
  return t;
}

// Ranks, element sizes and local boxes must agree; the element types are not compared.
void VRENK_i_copy_local_elements(VRENK_descriptor_p src, VRENK_descriptor_p dst) {
  const int r = src->rank;
  if (dst->rank != r || dst->size != src->size) KOV_i_error_internal("storage_order", 60);
  long count = 1;
  for (int k = 0; k < r; ++k) {
    if (dst->subgrid_sizes[k] != src->subgrid_sizes[k]) KOV_i_error_internal("storage_order", 62);
    count *= src->subgrid_sizes[k];
  }
  // An empty box or absent storage ends the copy before the element size is looked at.
  if (count == 0 || !src->local_data_address || !dst->local_data_address) return;
  long fs[VRENK_MAX_RANK + 1], ts[VRENK_MAX_RANK + 1];
  VRENK_i_local_strides(src, fs);
  VRENK_i_local_strides(dst, ts);
  const auto *from = static_cast<const unsigned char *>(src->local_data_address);
  auto *to = static_cast<unsigned char *>(dst->local_data_address);
  // The size becomes a template argument so that each element copy has a fixed length; other sizes
  // are an internal error.
  switch (src->size) {
    case 4: copy_box<4>(r - 1, src->subgrid_sizes, fs, ts, from, to); break;
    case 8: copy_box<8>(r - 1, src->subgrid_sizes, fs, ts, from, to); break;
    case 16: copy_box<16>(r - 1, src->subgrid_sizes, fs, ts, from, to); break;
    case 1: copy_box<1>(r - 1, src->subgrid_sizes, fs, ts, from, to); break;
    case 2: copy_box<2>(r - 1, src->subgrid_sizes, fs, ts, from, to); break;
    default: KOV_i_error_internal("storage_order", 78);
  }
}

}  // extern "C"

namespace kov {

// A null or column-stored operand gets no twin. Otherwise the twin is filled even when the operand
// is to be written, so that elements the kernel leaves untouched return unchanged.
ColumnOperand::ColumnOperand(VRENK_descriptor_p a, bool written) : a_(a), written_(written) {
  if (!a || VRENK_i_column_storage(a)) return;
  twin_ = VRENK_i_column_major_twin(a);
  VRENK_i_copy_local_elements(a, twin_);
}

// The copy back must precede the free, and the array must still exist at this point. Without
// written, changes made to the twin are dropped.
ColumnOperand::~ColumnOperand() {
  if (!twin_) return;
  if (written_) VRENK_i_copy_local_elements(twin_, a_);
  KOV_array_t h = twin_;
  VRENK_free(&h);
}

}  // namespace kov
