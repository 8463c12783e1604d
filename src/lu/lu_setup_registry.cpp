// The LU setups: the record's making and release, and the C face of the
// LU's setup registry (kov::Setups). The registry hands out leases, so a
// record another thread deallocates stays valid until the call using it
// returns; its destructor frees what it owns.
#include <cstdlib>

#include "vrenk_desc.h"
#include "vrenk_lu_setup.h"

namespace kov::lu {

Setup::Setup(VRENK_descriptor_p a, int row, int col) : lu_setup_s{}, made(SetupShape::of(a)) {
  block_sizes = static_cast<int32_t *>(std::calloc(a->rank > 0 ? a->rank : 1, sizeof(int32_t)));
  if (!block_sizes) KOV_i_error_malloc();
  row_axis = row;
  col_axis = col;
  type = a->type;
  mem_kind = 1;
  data_address = a->local_data_address;
}

Setup::~Setup() {
  std::free(block_sizes);
  kov::release_owned_array(pivots);
  if (work_spaces_allocated && work_spaces) {
    std::free(work_spaces[0].data);
    std::free(work_spaces[1].data);
    std::free(work_spaces);
  }
  if (align_buffer_allocated && align_buffer) {
    std::free(align_buffer->data);
    std::free(align_buffer);
  }
}

}  // namespace kov::lu

extern "C" {

int VRENK_i_lu_setup(VRENK_descriptor_p a, int row_axis, int col_axis, int *setup_id) {
  *setup_id = kov::lu::Registry::get().add(std::make_shared<kov::lu::Setup>(a, row_axis, col_axis));
  return 0;
}

// The C face hands out the record itself: its callers (tests, benchmarks)
// fill it as the factor drivers do.
lu_setup_p VRENK_i_locate_lu_setup(int setup_id) {
  return const_cast<kov::lu::Setup *>(kov::lu::find(setup_id).get());
}

int VRENK_i_extract_lu_setup(const int *setup_id, int *row_axis, int *col_axis,
                             int *factored_in_copy) {
  kov::lu::Lease s = kov::lu::find(*setup_id);
  if (!s) return KOV_ERR_ARG_SETUP;
  *row_axis = s->row_axis;
  *col_axis = s->col_axis;
  *factored_in_copy = s->factored_in_copy;
  return 0;
}

int VRENK_i_remove_lu_setup(int setup_id) {
  return kov::lu::Registry::get().remove(&setup_id) == 0 ? 1 : 0;
}

}  // extern "C"
