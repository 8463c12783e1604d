// The one-process real FFT layer of vrenk_rcfft_local.h by precision, for
// code written once over the real type R (float or double): Local<R> names
// the complex element type and the members of that precision.
#pragma once

#include "vrenk_rcfft_local.h"

namespace kov::rcfft {

// Declared without a definition, so Local<R> for an element type other than float or double stops
// at compile time instead of falling back to a member of the wrong precision.
template <class R>
struct Local;

// P is pasted into each name: empty gives sp_fft2drh, z gives sp_zfft2drh. The four packing
// kernels and bfft2, bfft3 bind to the underscore entries and take extents by address; the rest
// take them by value. The parameter is spelled C_ because a parameter named C would also be
// substituted in the alias's own name.
#define KOV_RCFFT_LOCAL_MEMBERS(P, R, C_)                  \
  template <>                                              \
  struct Local<R> {                                        \
    using C = C_;                                          \
    static constexpr auto bstride2 = P##bstride2_;         \
    static constexpr auto reshufle = P##reshufle_;         \
    static constexpr auto c2r = P##c2r_;                   \
    static constexpr auto c2r2 = P##c2r2_;                 \
    static constexpr auto fft1drh = sp_##P##fft1drh;       \
    static constexpr auto fft1dhr = sp_##P##fft1dhr;       \
    static constexpr auto fft2drh = sp_##P##fft2drh;       \
    static constexpr auto fft2dhr = sp_##P##fft2dhr;       \
    static constexpr auto fft3drh = sp_##P##fft3drh;       \
    static constexpr auto fft3dhr = sp_##P##fft3dhr;       \
    static constexpr auto bfft2 = sp_##P##bfft2_;          \
    static constexpr auto bfft3 = sp_##P##bfft3_;          \
    static constexpr auto fft1df = sp_##P##fft1df;         \
    static constexpr auto fft1db = sp_##P##fft1db;         \
    static constexpr auto fft2df = sp_##P##fft2df;         \
    static constexpr auto fft2db = sp_##P##fft2db;         \
    static constexpr auto fft3df = sp_##P##fft3df;         \
    static constexpr auto fft3db = sp_##P##fft3db;         \
    static constexpr auto hc1d = sp_##P##hc1d;             \
    static constexpr auto hc2d = sp_##P##hc2d;             \
    static constexpr auto hc3d = sp_##P##hc3d;             \
    static constexpr auto fft1drh_i = sp_##P##fft1drh_i;   \
    static constexpr auto fft2drh_i = sp_##P##fft2drh_i;   \
    static constexpr auto fft3drh_i = sp_##P##fft3drh_i;   \
    static constexpr auto fft1d_i = sp_##P##fft1d_i;       \
    static constexpr auto fft2d_i = sp_##P##fft2d_i;       \
    static constexpr auto fft3d_i = sp_##P##fft3d_i;       \
  };
// The empty first argument is valid and pastes to nothing. Since auto deduces each pointer type, a
// complex type here that differs from the declarations' would still compile and only fail where C
// meets a member's arguments.
KOV_RCFFT_LOCAL_MEMBERS(, float, KOV_cmpx8)
KOV_RCFFT_LOCAL_MEMBERS(z, double, KOV_cmpx16)
#undef KOV_RCFFT_LOCAL_MEMBERS

}  // namespace kov::rcfft
