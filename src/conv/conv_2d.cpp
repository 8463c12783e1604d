// The rank-2 engines of the convolution family. a, b (null for op 4) and
// c have extents (N0, N1) and the engine layout (axis 0 whole, axis 1 in
// blocks over the processes of a's grid); c receives N0 N1 times the
// cyclic result; a and b are overwritten.
//
// Real types: the real FFT of a and b into packed two-axis spectra in the
// engine layout, the product rule slot by slot, the inverse real FFT of
// c. In the packed spectrum, read as the complex N0/2 x N1 array
// Z(k, j) = x(2k, j) + i x(2k+1, j), the slots Z(0, 0) and Z(0, N1/2) each
// carry two real terms (those of rows 0 and N0/2 of the spectrum at
// columns 0 and N1/2) and are combined part by part; every other slot is
// one complex value.
//
// Complex types: the two-axis complex FFT of a and b, the product rule
// over the local elements, which both spectra hold in the same layout,
// and the inverse two-axis FFT of c. On one process the home process
// alone runs the one-process driver, axis by axis; the others return.
#include <mpi.h>

#include <kov/kov-c.h>

#include "vrenk_conv.h"
#include "conv_pointwise.hpp"
#include "vrenk_cfft_setups.hpp"
#include "vrenk_proc_grid.h"
#include "vrenk_query.h"
#include "vrenk_rcfft.h"

using namespace kov::conv;

namespace {

template <class C>
void packed_product_2d(VRENK_descriptor_p a, VRENK_descriptor_p b, VRENK_descriptor_p c, int op) {
  const int column = a->procgrid_descriptor->grid_coor[1];
  const long rows = a->extents[0] / 2, cols = a->subgrid_sizes[1];
  if (column < 0 || cols < 1 || rows < 1) return;
  const long first = static_cast<long>(column) * a->block_sizes[1];
  const long half = a->extents[1] / 2;
  const C *x = static_cast<const C *>(a->local_data_address);
  const C *y = b ? static_cast<const C *>(b->local_data_address) : x;
  C *z = static_cast<C *>(c->local_data_address);
  combine(op, x, y, z, rows * cols);
  // The two slots of real pairs, where this process holds their columns.
  for (long j : {0L, half}) {
    const long local = j - first;
    if (local >= 0 && local < cols) combine_parts(op, x[local * rows], y[local * rows], z[local * rows]);
  }
}

// The whole two-axis complex transform of x, forward (dir 1) or inverse
// (dir -1), with setup s.
void transform(VRENK_descriptor_p x, int fid, int dir) {
  if (VRENK_i_e_islocal(x)) {
    for (int axis = 0; axis < 2; ++axis) kov::fft::VRENK_i_local_fft_detailed(x, fid, dir, axis);
  } else {
    kov::fft::VRENK_i_fft_distributed(x, fid, dir, -1);
  }
}

template <class C>
void complex_2d(VRENK_descriptor_p a, VRENK_descriptor_p b, VRENK_descriptor_p c, int fid, int op) {
  transform(a, fid, 1);
  if (b) transform(b, fid, 1);
  const C *x = static_cast<const C *>(a->local_data_address);
  // Only the processes that hold part of the arrays combine.
  const long n = x ? local_count(a) : 0;
  if (n > 0) {
    int me = -1, home = -2;
    VRENK_get_myrank(&me);
    VRENK_i_e_get_home(a, &home);
    if (!VRENK_i_e_islocal(a) || me == home)
      combine(op, x, b ? static_cast<const C *>(b->local_data_address) : x, static_cast<C *>(c->local_data_address),
              n);
  }
  transform(c, fid, -1);
}

}  // namespace

int kov_i_conv_2d_r(VRENK_descriptor_p a, VRENK_descriptor_p b, VRENK_descriptor_p c, int fid, int op) {
  if (op == kAcorr) b = nullptr;
  VRENK_i_rc_fft(a, fid, 1);
  if (b) VRENK_i_rc_fft(b, fid, 1);
  if (a->type == KOV_TYPE_REAL4)
    packed_product_2d<KOV_cmpx8>(a, b, c, op);
  else
    packed_product_2d<KOV_cmpx16>(a, b, c, op);
  VRENK_i_rc_fft(c, fid, 2);
  return 0;
}

int kov_i_conv_2d_c(VRENK_descriptor_p a, VRENK_descriptor_p b, VRENK_descriptor_p c, int fid, int op) {
  if (op == kAcorr) b = nullptr;
  if (a->type == KOV_TYPE_CMPX8)
    complex_2d<KOV_cmpx8>(a, b, c, fid, op);
  else
    complex_2d<KOV_cmpx16>(a, b, c, fid, op);
  return 0;
}

int kov_i_conv_2d(VRENK_descriptor_p a, VRENK_descriptor_p b, VRENK_descriptor_p c, int fid, int op) {
  if (a->type == KOV_TYPE_REAL4 || a->type == KOV_TYPE_REAL8) return kov_i_conv_2d_r(a, b, c, fid, op);
  if (a->type == KOV_TYPE_CMPX8 || a->type == KOV_TYPE_CMPX16) return kov_i_conv_2d_c(a, b, c, fid, op);
  return 0;
}
