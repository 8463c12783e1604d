// The slicer's loop objects (see vrenk_slicer_loop.hpp).
#include "vrenk_slicer_loop.hpp"

#include "vrenk_slicer.h"

namespace kov {

// Ties the slicer's calls to object lifetimes: the loop sets up and terminates, and a slice
// creates and frees its descriptor. Both use the slicer's shared record, so slices must be
// destroyed before their loop, and store() must run before next() moves on.
InstanceLoop::InstanceLoop(VRENK_descriptor_p a, int nd, const int *data_axes) {
  VRENK_i_setup_array_slicer(a, nd, data_axes);
}

InstanceLoop::~InstanceLoop() { VRENK_i_terminate_array_slicer(); }

bool InstanceLoop::next() { return VRENK_i_do_an_instance() != 0; }

Slice::Slice(VRENK_descriptor_p array) : array_(array) {
  if (array_) VRENK_i_create_sliced_desc(array_, &slice_);
}

Slice::~Slice() {
  if (slice_) VRENK_i_free_sliced_desc(&slice_);
}

// One empty axis is enough to leave this process without elements of the slice.
bool Slice::held() const {
  if (!slice_) return false;
  for (int k = 0; k < slice_->rank; ++k)
    if (slice_->subgrid_sizes[k] < 1) return false;
  return true;
}

void Slice::load() {
  if (slice_) VRENK_i_copy_array_to_slice(array_, slice_);
}

void Slice::store() {
  if (slice_) VRENK_i_copy_slice_to_array(slice_, array_);
}

}  // namespace kov
