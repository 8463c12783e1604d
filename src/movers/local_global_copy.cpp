// Copies between an array held whole by one process and a distributed one,
// through the redistribution engine. A single-process array in row-major
// order is staged in column-major order on its owner first (or last), since
// the engine moves arrays of one storage order.
#include <cstdlib>

#include "vrenk_errors.h"
#include "vrenk_global.h"
#include "vrenk_movers.h"
#include "vrenk_query.h"

namespace {

using Walk = void (*)(VRENK_descriptor_p, VRENK_descriptor_p);

// A column-major twin of d on d's owner, sharing d's layout records.
struct ColumnStage {
  VRENK_descriptor_t view;
  explicit ColumnStage(VRENK_descriptor_p d) : view(*d) {
    view.major = VRENK_MAJOR_COLUMN;
    view.local_data_address = nullptr;
    int me = 0, home = -1;
    VRENK_get_myrank(&me);
    VRENK_i_e_get_home(d, &home);
    if (me == home) {
      long n = d->size;
      for (int i = 0; i < d->rank; ++i) n *= d->extents[i];
      view.local_data_address = std::malloc(n);
      if (!view.local_data_address) KOV_i_error_malloc();
    }
  }
  ~ColumnStage() { std::free(view.local_data_address); }
  ColumnStage(const ColumnStage &) = delete;
  ColumnStage &operator=(const ColumnStage &) = delete;
};

bool needs_stage(VRENK_descriptor_p single, VRENK_descriptor_p other) {
  return single->rank > 1 && single->major != other->major;
}

void scatter(VRENK_descriptor_p a, VRENK_descriptor_p b, Walk reorder) {
  if (!needs_stage(a, b)) {
    VRENK_i_new_send(a, b, nullptr);
    return;
  }
  ColumnStage stage(a);
  reorder(a, &stage.view);
  VRENK_i_new_send(&stage.view, b, nullptr);
}

void gather(VRENK_descriptor_p a, VRENK_descriptor_p b, Walk reorder) {
  if (!needs_stage(b, a)) {
    VRENK_i_new_send(a, b, nullptr);
    return;
  }
  ColumnStage stage(b);
  VRENK_i_new_send(a, &stage.view, nullptr);
  reorder(&stage.view, b);
}

}  // namespace

#define VRENK_MIXED_KERNELS(suffix)                                                  \
  void VRENK_i_local_to_global_##suffix(VRENK_descriptor_p a, VRENK_descriptor_p b) { \
    scatter(a, b, VRENK_i_local_to_local_##suffix);                                   \
  }                                                                                   \
  void VRENK_i_global_to_local_##suffix(VRENK_descriptor_p a, VRENK_descriptor_p b) { \
    gather(a, b, VRENK_i_local_to_local_##suffix);                                    \
  }

extern "C" {
VRENK_MIXED_KERNELS(int)
VRENK_MIXED_KERNELS(float)
VRENK_MIXED_KERNELS(double)
VRENK_MIXED_KERNELS(complex)
VRENK_MIXED_KERNELS(double_complex)
}
