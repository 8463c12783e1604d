// The drivers of the complex FFT of distributed arrays of rank 2 and more,
// and the layout tests and temporaries they use. Each driver returns
// nothing, leaves the result in its array in the array's own layout and is
// collective over the array's grid; iflag +1 forward, -1 backward; axes
// zero-based. A test reads the global layout only, so every process
// answers alike. Internal to the library (nothing here is exported).
#pragma once

#include "vrenk_types.h"

namespace kov::fft {

// The whole transform of a two- or three-axis array.
void VRENK_fft_detailed_2d(VRENK_descriptor_p a, int id, int iflag);
void VRENK_fft_detailed_3d(VRENK_descriptor_p a, int id, int iflag);
// Axis k of a two- or three-axis array, with table k of the setup.
void VRENK_i_fft_detailed_23d(VRENK_descriptor_p a, int id, int iflag, int k);
// Axis k of an array of rank 2 or more (an array stored by rows: axis
// rank - 1 - k).
void VRENK_i_fft_detailed(VRENK_descriptor_p a, int id, int iflag, int k);

// 1 when some axis is whole on every process; 1 when every axis but the
// last is and the last is not.
int VRENK_i_at_least_one_axis_local(VRENK_descriptor_p a);
int VRENK_i_only_last_axis_global(VRENK_descriptor_p a);
// Temporaries of a's type, freed by the caller: t of a's extents with axis
// 0 local and axis 1 spread, a redistributed into it; t of a's extents
// with axes 0 and 1 local, a copied into it; u of extents (N2, N0, N1)
// with axes 0 and 1 local, nothing copied.
void VRENK_i_create_2d_geometry_ok(VRENK_descriptor_p a, VRENK_descriptor_p *t);
void VRENK_i_create_3d_geometry_ok(VRENK_descriptor_p a, VRENK_descriptor_p *t);
void VRENK_i_create_3d_geometry_local_axis(VRENK_descriptor_p a, VRENK_descriptor_p *u);
// The array itself: every array here is a view of its own storage.
VRENK_descriptor_p VRENK_i_create_2d_alias(VRENK_descriptor_p a);

}  // namespace kov::fft
