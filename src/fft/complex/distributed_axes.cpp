// The route of a distributed array of rank 2 or more: the whole transform
// of a two- or three-axis array by its multi-axis driver (which takes the
// slab paths where they apply), one axis of any rank by the per-axis
// driver.
#include "vrenk_cfft_multi_axis.hpp"
#include "vrenk_cfft_setups.hpp"
#include "vrenk_desc.h"

namespace kov::fft {

void VRENK_i_fft_distributed(VRENK_descriptor_p a, int id, int iflag, int axis) {
  if (a->rank < 2) return;
  if (axis >= 0)
    VRENK_i_fft_detailed(a, id, iflag, axis);
  else if (a->rank == 2)
    VRENK_fft_detailed_2d(a, id, iflag);
  else if (a->rank == 3)
    VRENK_fft_detailed_3d(a, id, iflag);
}

}  // namespace kov::fft
