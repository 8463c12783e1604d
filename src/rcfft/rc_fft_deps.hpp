// The routines the real FFT calls, by precision, in one place: the
// platform FFTs, the complex parallel kernels, the one-process layer and
// the parallel real kernels of the float and the double member. Internal
// to the real FFT facility.
#pragma once

#include "vrenk_cfft_parallel.h"
#include "vrenk_fftpack.h"
#include "vrenk_rcfft_local.h"
#include "vrenk_rcfft_parallel.h"

namespace kov::rcfft {

// Selects a precision's kernels at compile time, so that the setup and transform templates are
// written once and reach the matching routine through the element type. Setup takes its table
// builders and element size from here, and the driver takes the transforms that later use those
// tables. The primary template has no definition, so an element type other than float or double
// does not compile.
template <class R>
struct Deps;

template <>
struct Deps<float> {
  using C = KOV_cmpx8;
  // Setup passes the table address plus n: for n = 8 it allocates 160 elements and this fills from
  // element 8 on.
  static constexpr auto cffti = cffti_;
  static constexpr auto cfftf = cfftf_;
  static constexpr auto cfftb = cfftb_;
  static constexpr auto tw1init = tw1init_;
  static constexpr auto fft1d = fft1d_;
  static constexpr auto bfft = bfft_;
  static constexpr auto gtran = gtran_;
  static constexpr auto tran = dtran_;
  static constexpr auto bstride2 = bstride2_;
  static constexpr auto reshufle = reshufle_;
  static constexpr auto c2r = c2r_;
  static constexpr auto c2r2 = c2r2_;
  // Must run before post, which reads the mirrored slots from the work block.
  static constexpr auto rearange = c_rc_rearange_;
  static constexpr auto post = rc_post_pe_sc_;
  static constexpr auto twid = rc_twid_init_s_;
  static constexpr auto fft1drh = fft1drh_;
  static constexpr auto fft1dhr = fft1dhr_;
  // Takes one more argument than fft2dhr, the split vector, so the driver cannot choose between
  // the two in one expression.
  static constexpr auto fft2drh = fft2drh_;
  static constexpr auto fft2dhr = fft2dhr_;
  static constexpr auto fft3drh = fft3drh_;
  static constexpr auto fft3dhr = fft3dhr_;
  static constexpr auto local1d_i = sp_fft1drh_i;
  static constexpr auto local2d_i = sp_fft2drh_i;
  static constexpr auto local3d_i = sp_fft3drh_i;
  static constexpr auto local1d_rh = sp_fft1drh;
  static constexpr auto local1d_hr = sp_fft1dhr;
  static constexpr auto local2d_rh = sp_fft2drh;
  static constexpr auto local2d_hr = sp_fft2dhr;
  static constexpr auto local3d_rh = sp_fft3drh;
  static constexpr auto local3d_hr = sp_fft3dhr;
};

// Keeps the member names of the float set, since shared templates use them for both.
template <>
struct Deps<double> {
  using C = KOV_cmpx16;
  static constexpr auto cffti = zffti_;
  static constexpr auto cfftf = zfftf_;
  static constexpr auto cfftb = zfftb_;
  static constexpr auto tw1init = ztw1init_;
  static constexpr auto fft1d = zfft1d_;
  static constexpr auto bfft = zbfft_;
  static constexpr auto gtran = zgtran_;
  // The routine names follow no single prefix rule across the two sets, so check each binding by
  // itself.
  static constexpr auto tran = rc_ztran_;
  static constexpr auto bstride2 = zbstride2_;
  static constexpr auto reshufle = zreshufle_;
  static constexpr auto c2r = zc2r_;
  static constexpr auto c2r2 = zc2r2_;
  static constexpr auto rearange = z_rc_rearange_;
  // On rank 0, slot 0 packs two real values: 3+1i becomes (4, 2) forward, and halving restores (3,
  // 1) backward.
  static constexpr auto post = rc_post_pe_dc_;
  static constexpr auto twid = rc_twid_init_d_;
  static constexpr auto fft1drh = zfft1drh_;
  static constexpr auto fft1dhr = zfft1dhr_;
  static constexpr auto fft2drh = zfft2drh_;
  static constexpr auto fft2dhr = zfft2dhr_;
  static constexpr auto fft3drh = zfft3drh_;
  static constexpr auto fft3dhr = zfft3dhr_;
  static constexpr auto local1d_i = sp_zfft1drh_i;
  static constexpr auto local2d_i = sp_zfft2drh_i;
  static constexpr auto local3d_i = sp_zfft3drh_i;
  // Takes the length before the array, unlike the two and three axis forms.
  static constexpr auto local1d_rh = sp_zfft1drh;
  static constexpr auto local1d_hr = sp_zfft1dhr;
  static constexpr auto local2d_rh = sp_zfft2drh;
  static constexpr auto local2d_hr = sp_zfft2dhr;
  static constexpr auto local3d_rh = sp_zfft3drh;
  static constexpr auto local3d_hr = sp_zfft3dhr;
};

}  // namespace kov::rcfft
