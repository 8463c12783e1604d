// The one-process driver: one axis of an array that lies on one process,
// transformed in place by its home process with the axis kernels and the
// setup's table for that axis. The other processes return at once.
//
// The kernels see the array as three axes: its own extents up to rank 3
// (the axis is the kernel's selector), and from rank 4 on (the extents
// before the axis, the axis, the extents after it) with the middle axis
// selected. An array stored by rows is seen with its extents reversed,
// so that the axis named is the one transformed.
#include <algorithm>
#include <cstdint>

#include <kov/kov-c.h>

#include "vrenk_cfft_setups.hpp"
#include "vrenk_errors.h"
#include "vrenk_fft_kernels.h"
#include "vrenk_query.h"

namespace kov::fft {

namespace {

// Internal-error site: lines whose stride passes the kernels' 32-bit
// extents.
constexpr int kStrideTooLong = 1;

// The kernel of the element type (the setup's, which the array shares).
template <class C>
void run_axis(const int *d, int sel, void *data, void *table, int iflag) {
  if constexpr (sizeof(C) == sizeof(KOV_cmpx8))
    vrenk_i_cfft_(&d[0], &d[1], &d[2], &sel, static_cast<C *>(data), static_cast<C *>(table), &iflag);
  else
    vrenk_i_dcfft_(&d[0], &d[1], &d[2], &sel, static_cast<C *>(data), static_cast<C *>(table), &iflag);
}

}  // namespace

void VRENK_i_local_fft_detailed(VRENK_descriptor_p a, int id, int iflag, int axis) {
  Lease s = locate_setup(id);
  if (!s) return;
  int me = -1, home = -2;
  VRENK_get_myrank(&me);
  VRENK_i_e_get_home(a, &home);
  if (me != home) return;
  const bool single = a->type == KOV_TYPE_CMPX8;
  auto run = [&](const int *d, int sel, void *data) {
    if (single)
      run_axis<KOV_cmpx8>(d, sel, data, s->table(axis), iflag);
    else
      run_axis<KOV_cmpx16>(d, sel, data, s->table(axis), iflag);
  };
  if (a->type != KOV_TYPE_CMPX8 && a->type != KOV_TYPE_CMPX16) return;
  // Storage by rows holds the axes in reverse order: the kernels see the
  // reversed extents and the mirrored axis.
  const int r = a->rank;
  const bool rows = a->major == VRENK_MAJOR_ROW && r > 1;
  auto extent = [&](int i) { return a->extents[rows ? r - 1 - i : i]; };
  const int k = rows ? r - 1 - axis : axis;
  if (r <= 3) {
    int d[3] = {1, 1, 1};
    for (int i = 0; i < r; ++i) d[i] = extent(i);
    run(d, k, a->local_data_address);
    return;
  }
  int64_t before = 1, after = 1;
  for (int i = 0; i < k; ++i) before *= extent(i);
  for (int i = k + 1; i < r; ++i) after *= extent(i);
  if (before > INT32_MAX) KOV_i_error_internal("cfft_local_driver", kStrideTooLong);
  // The outer count may pass the kernels' 32-bit extents: it runs in
  // pieces, each a whole number of (before x n) planes further on.
  const int64_t plane = before * a->extents[axis] * a->size;
  for (int64_t o = 0; o < after; o += INT32_MAX) {
    const int d[3] = {static_cast<int>(before), a->extents[axis],
                      static_cast<int>(std::min<int64_t>(after - o, INT32_MAX))};
    run(d, 1, static_cast<char *>(a->local_data_address) + o * plane);
  }
}

}  // namespace kov::fft
