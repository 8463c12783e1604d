// Axis and block helpers of the dense products (see vrenk_dense_helpers.h).
#include "vrenk_dense_helpers.h"

#include <complex>
#include <cstddef>

#include "vrenk_elem_types.hpp"
#include "vrenk_errors.h"
#include "vrenk_proc_grid.h"

extern "C" void VRENK_i_construct_axis_perm(int rank, int axis, int position, int *perm) {
  perm[position] = axis;
  int s = 0;
  for (int k = 0; k < rank; ++k) {
    if (s == axis) ++s;
    if (k != position) perm[k] = s++;
  }
}

extern "C" int VRENK_i_get_max_block_blocksize(VRENK_descriptor_p array, int i, int j) {
  const int e = array->extents[i];
  const int p = array->procgrid_descriptor->grid_extents[j];
  const int b = array->block_sizes[j];
  const int per_process = e / p + (e % p != 0 ? 1 : 0);
  return per_process < b ? per_process : b;
}

namespace {

template <typename Real>
void conjugate(void *data, std::size_t n) {
  // The imaginary part of element e is the real number 2e + 1.
  Real *re_im = static_cast<Real *>(data);
  for (std::size_t e = 0; e < n; ++e) re_im[2 * e + 1] = -re_im[2 * e + 1];
}

// The internal-error site of a conjugation of a real array.
constexpr int kConjugateTypeSite = 61;

}  // namespace

extern "C" VRENK_descriptor_p VRENK_i_do_complex_conjugation(VRENK_descriptor_p array) {
  std::size_t n = 1;
  for (int k = 0; k < array->rank; ++k) n *= static_cast<std::size_t>(array->subgrid_sizes[k]);
  const int rc = kov::dispatch_type<kov::ComplexTypes>(array->type, [&](auto e) {
    if (n != 0) conjugate<typename decltype(e)::real>(array->local_data_address, n);
  });
  if (rc) KOV_i_error_internal("dense_helpers", kConjugateTypeSite);
  return array;
}
