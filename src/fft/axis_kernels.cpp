// The axis kernels: one axis of a local d1 x d2 x d3 column-major complex
// block transformed in place by the FFTPACK-interface routines, one line at
// a time.
//
// The platform transform always runs on unit-stride data. Lines along the
// first axis, and along the second when d1 is 1, are contiguous and are
// transformed where they lie; every other line is gathered into the
// table's scratch line (its first n elements, in front of the platform's
// table), transformed there and scattered back. Nothing is allocated.
//
// One loop serves both precisions and both integer widths of the platform
// routines: a Routines policy says which transform to call and how the
// length travels.
#include <cstdint>
#include <type_traits>

#include "vrenk_errors.h"
#include "vrenk_fft_kernels.h"
#include "vrenk_fftpack.h"

namespace {

// Internal-error site: a 64-bit-length member called while the platform
// routines it needs are absent.
constexpr int kWideRoutinesAbsent = 60;

// Whether the platform routines with 64-bit lengths are present (weak
// imports, null when absent).
bool wide_routines() {
  return cffti_64_ != nullptr;
}

// The platform's complex transforms of one precision and length width.
template <class T, class Length>
struct Routines;

template <>
struct Routines<KOV_cmpx8, int> {
  static void run(bool forward, int n, KOV_cmpx8 *c, KOV_cmpx8 *w) {
    forward ? cfftf_(&n, c, w) : cfftb_(&n, c, w);
  }
};
template <>
struct Routines<KOV_cmpx16, int> {
  static void run(bool forward, int n, KOV_cmpx16 *c, KOV_cmpx16 *w) {
    forward ? zfftf_(&n, c, w) : zfftb_(&n, c, w);
  }
};
template <>
struct Routines<KOV_cmpx8, long> {
  static void run(bool forward, int n, KOV_cmpx8 *c, KOV_cmpx8 *w) {
    const long m = n;
    forward ? cfftf_64_(&m, c, w) : cfftb_64_(&m, c, w);
  }
};
template <>
struct Routines<KOV_cmpx16, long> {
  static void run(bool forward, int n, KOV_cmpx16 *c, KOV_cmpx16 *w) {
    const long m = n;
    forward ? zfftf_64_(&m, c, w) : zfftb_64_(&m, c, w);
  }
};

// n elements from `from` at stride `step` to `to` at stride `to_step`.
template <class T>
void copy_line(int n, const T *from, int64_t step, T *to, int64_t to_step) {
  for (int64_t k = 0; k < n; ++k) to[k * to_step] = from[k * step];
}

// The lines of one axis: n elements `stride` apart, line (i, o) starting
// at i * inner_step + o * outer_step for i < inner inside o < outer.
struct Lines {
  int n;
  int64_t stride, inner, inner_step, outer, outer_step;
};

// The lines along axis sel of a d1 x d2 x d3 block; n = 0 when there is
// nothing to do (no such axis, or an axis of extent 1). The middle axis
// with d1 = 1 is one contiguous line per plane.
Lines lines_of(int d1, int d2, int d3, int sel) {
  const int64_t plane = int64_t(d1) * d2;
  switch (sel) {
    case 0:
      return {d1 > 1 ? d1 : 0, 1, d2, d1, d3, plane};
    case 1:
      return {d2 > 1 ? d2 : 0, d1, d1, 1, d3, plane};
    case 2:
      return {d3 > 1 ? d3 : 0, plane, d1, 1, d2, d1};
    default:
      return {0, 1, 0, 0, 0, 0};
  }
}

template <class T, class Length>
void transform_axis(const int *d1p, const int *d2p, const int *d3p, const int *selp, T *a, T *table,
                    const int *iflag) {
  using Platform = Routines<T, Length>;
  if (std::is_same_v<Length, long> && !wide_routines())
    KOV_i_error_internal("axis_kernels", kWideRoutinesAbsent);
  const int d1 = *d1p, d2 = *d2p, d3 = *d3p;
  if (d1 < 1 || d2 < 1 || d3 < 1) return;
  const Lines l = lines_of(d1, d2, d3, *selp);
  if (l.n == 0) return;
  const bool forward = *iflag == 1;
  T *const scratch = table, *const work = table + l.n;
  for (int64_t o = 0; o < l.outer; ++o)
    for (int64_t i = 0; i < l.inner; ++i) {
      T *line = a + i * l.inner_step + o * l.outer_step;
      if (l.stride == 1) {
        Platform::run(forward, l.n, line, work);
      } else {
        copy_line(l.n, line, l.stride, scratch, 1);
        Platform::run(forward, l.n, scratch, work);
        copy_line(l.n, scratch, 1, line, l.stride);
      }
    }
}

}  // namespace

#define VRENK_AXIS_DEFINE(name, T)                                                             \
  void vrenk_i_##name##_42_(const int *d1, const int *d2, const int *d3, const int *sel, T *a, \
                            T *table, const int *iflag) {                                      \
    transform_axis<T, int>(d1, d2, d3, sel, a, table, iflag);                                  \
  }                                                                                            \
  void vrenk_i_##name##_60_(const int *d1, const int *d2, const int *d3, const int *sel, T *a, \
                            T *table, const int *iflag) {                                      \
    transform_axis<T, long>(d1, d2, d3, sel, a, table, iflag);                                 \
  }                                                                                            \
  void vrenk_i_##name##_(const int *d1, const int *d2, const int *d3, const int *sel, T *a,    \
                         T *table, const int *iflag) {                                         \
    if (wide_routines())                                                                       \
      vrenk_i_##name##_60_(d1, d2, d3, sel, a, table, iflag);                                  \
    else                                                                                       \
      vrenk_i_##name##_42_(d1, d2, d3, sel, a, table, iflag);                                  \
  }
VRENK_AXIS_DEFINE(cfft, KOV_cmpx8)
VRENK_AXIS_DEFINE(dcfft, KOV_cmpx16)
#undef VRENK_AXIS_DEFINE
