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
bool wide_routines() { return cffti_64_ != nullptr; }

// The platform's complex transforms of one precision and length width.
template <class T, class Length>
struct Routines;

template <>
struct Routines<KOV_cmpx8, int> {
  static void run(bool forward, int n, KOV_cmpx8 *c, KOV_cmpx8 *w) { forward ? cfftf_(&n, c, w) : cfftb_(&n, c, w); }
};
template <>
struct Routines<KOV_cmpx16, int> {
  static void run(bool forward, int n, KOV_cmpx16 *c, KOV_cmpx16 *w) { forward ? zfftf_(&n, c, w) : zfftb_(&n, c, w); }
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

template <class T, class Length>
void transform_axis(const int *d1p, const int *d2p, const int *d3p, const int *selp, T *a, T *table,
                    const int *iflag) {
  using Platform = Routines<T, Length>;
  if (std::is_same_v<Length, long> && !wide_routines()) KOV_i_error_internal("axis_kernels", kWideRoutinesAbsent);
  const int d1 = *d1p, d2 = *d2p, d3 = *d3p, sel = *selp;
  const bool forward = *iflag == 1;
  if (d1 < 1 || d2 < 1 || d3 < 1) return;
  const int64_t plane = int64_t(d1) * d2;
  T *const scratch = table;
  switch (sel) {
    case 0:
      if (d1 == 1) return;
      for (int64_t k = 0; k < d3; ++k)
        for (int64_t j = 0; j < d2; ++j) Platform::run(forward, d1, a + j * d1 + k * plane, table + d1);
      return;
    case 1:
      if (d2 == 1) return;
      if (d1 == 1) {
        for (int64_t k = 0; k < d3; ++k) Platform::run(forward, d2, a + k * d2, table + d2);
        return;
      }
      for (int64_t k = 0; k < d3; ++k)
        for (int64_t i = 0; i < d1; ++i) {
          T *line = a + i + k * plane;
          copy_line(d2, line, d1, scratch, 1);
          Platform::run(forward, d2, scratch, table + d2);
          copy_line(d2, scratch, 1, line, d1);
        }
      return;
    case 2:
      if (d3 == 1) return;
      for (int64_t j = 0; j < d2; ++j)
        for (int64_t i = 0; i < d1; ++i) {
          T *line = a + i + j * d1;
          copy_line(d3, line, plane, scratch, 1);
          Platform::run(forward, d3, scratch, table + d3);
          copy_line(d3, scratch, 1, line, plane);
        }
      return;
    default:
      return;
  }
}

}  // namespace

#define VRENK_AXIS_DEFINE(name, T)                                                                     \
  void vrenk_i_##name##_42_(const int *d1, const int *d2, const int *d3, const int *sel, T *a, T *table, \
                            const int *iflag) {                                                        \
    transform_axis<T, int>(d1, d2, d3, sel, a, table, iflag);                                          \
  }                                                                                                    \
  void vrenk_i_##name##_60_(const int *d1, const int *d2, const int *d3, const int *sel, T *a, T *table, \
                            const int *iflag) {                                                        \
    transform_axis<T, long>(d1, d2, d3, sel, a, table, iflag);                                      \
  }                                                                                                    \
  void vrenk_i_##name##_(const int *d1, const int *d2, const int *d3, const int *sel, T *a, T *table,    \
                         const int *iflag) {                                                           \
    if (wide_routines())                                                                               \
      vrenk_i_##name##_60_(d1, d2, d3, sel, a, table, iflag);                                          \
    else                                                                                               \
      vrenk_i_##name##_42_(d1, d2, d3, sel, a, table, iflag);                                          \
  }
VRENK_AXIS_DEFINE(cfft, KOV_cmpx8)
VRENK_AXIS_DEFINE(dcfft, KOV_cmpx16)
#undef VRENK_AXIS_DEFINE
