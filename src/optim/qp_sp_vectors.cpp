// The sparse path's owned vectors and its whole copies of distributed
// ones; the release of what one call's KKT record holds.
#include "qp_sp_vectors.h"

#include <cstdlib>

#include <kov/kov-c.h>

#include "qp_sp_path.h"
#include "vrenk_desc.h"
#include "vrenk_vec_kernels.h"

namespace kov::qp {

OwnedVector::~OwnedVector() {
  if (a) VRENK_free(&a);
}

int OwnedVector::like(VRENK_descriptor_p ref) {
  if (a) return 0;
  int extent = ref->extents[0], block = ref->block_sizes[0], start = ref->block_start[0], distributed = 0;
  return KOV_i_declare_detailed(&a, nullptr, 1, &extent, ref->type, &block, &start, &distributed,
                                ref->procgrid_descriptor, KOV_USE_MALLOC);
}

template <class T>
std::vector<T> whole(VRENK_descriptor_p d) {
  std::vector<T> out;
  if (!d) return out;
  out.resize(static_cast<std::size_t>(d->extents[0]));
  KOV_i_replicate_vector(d, out.data());
  return out;
}

template std::vector<float> whole<float>(VRENK_descriptor_p);
template std::vector<double> whole<double>(VRENK_descriptor_p);

SpKkt::~SpKkt() {
  std::free(values);
  std::free(rows);
  std::free(col_start);
}

}  // namespace kov::qp
