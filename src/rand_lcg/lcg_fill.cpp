// The typed fills: one walk over the local elements of a slice, the value
// of a state a policy of the element type.
//
// The walk recurses from the outer axis to the innermost one. Along an
// axis the state moves by the axis's within-block map from one local
// element to the next inside a block and by its block-jump map from the
// last element of a local block to the first of the next. The innermost
// axis is contiguous in local storage; along it a block is one run of
// values (two per complex element, real part first), and a run is
// generated in eight interleaved lanes, lane k starting at the state k
// steps on and every lane stepping eight at a time, so that the chain of
// multiplications does not bound the rate. Every state is the one plain
// stepping gives (all arithmetic mod 2^64), so the values do not depend on
// the lanes.
//
// A value reads the low m bits of a state: integer the top 31 of them,
// integer8 all of them, float and double the top 23 or 52 as the mantissa
// of a number in [1, 2), minus 1.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "vrenk_rand_lcg.h"

namespace {

constexpr int kLanes = 8;

template <class R>
struct Value {
  int m;
  uint64_t mask;
  R operator()(uint64_t x) const {
    const uint64_t s = x & mask;
    if constexpr (sizeof(R) == 4 && !std::is_floating_point_v<R>) {
      return static_cast<R>((s >> (m - 31)) & 0x7fffffffu);
    } else if constexpr (std::is_same_v<R, int64_t>) {
      return static_cast<R>(s);
    } else if constexpr (std::is_same_v<R, float>) {
      const uint32_t bits = 0x3f800000u | static_cast<uint32_t>((s >> (m - 23)) & 0x7fffffu);
      float f;
      std::memcpy(&f, &bits, sizeof f);
      return f - 1.0f;
    } else {
      const uint64_t bits = 0x3ff0000000000000ull | ((s >> (m - 52)) & 0xfffffffffffffull);
      double d;
      std::memcpy(&d, &bits, sizeof d);
      return d - 1.0;
    }
  }
};

// One fill's walk over data of component type R, Parts values per element.
template <class R, int Parts>
struct Walk {
  int inner, direction;
  const int *extents;
  const int64_t *strides;
  const int *blocks;
  const uint64_t *wm, *wa, *jm, *ja;
  Value<R> value;
  // The innermost axis's within-block map taken k times, k = 0 .. kLanes.
  uint64_t lane_mul[kLanes + 1], lane_add[kLanes + 1];

  void init_lanes() {
    lane_mul[0] = 1;
    lane_add[0] = 0;
    for (int k = 1; k <= kLanes; ++k) {
      lane_mul[k] = wm[inner] * lane_mul[k - 1];
      lane_add[k] = wm[inner] * lane_add[k - 1] + wa[inner];
    }
  }

  // Stores the values of count consecutive states from x; answers the
  // state of the last one.
  uint64_t run(uint64_t x, R *p, int64_t count) const {
    int64_t t = 0;
    if (count > kLanes) {
      uint64_t v[kLanes], last = x;
      for (int k = 0; k < kLanes; ++k) v[k] = lane_mul[k] * x + lane_add[k];
      for (; t + kLanes <= count; t += kLanes) {
        for (int k = 0; k < kLanes; ++k) p[t + k] = value(v[k]);
        last = v[kLanes - 1];
        for (int k = 0; k < kLanes; ++k) v[k] = lane_mul[kLanes] * v[k] + lane_add[kLanes];
      }
      if (t == count) return last;
      x = v[0];
    }
    for (;; ++t) {
      p[t] = value(x);
      if (t + 1 == count) return x;
      x = lane_mul[1] * x + lane_add[1];
    }
  }

  void axis(int h, uint64_t x, R *p) const {
    const int n = extents[h];
    if (n <= 0) return;
    const int b = std::max(blocks[h], 1);
    const bool jumps = b < n;
    const int span = jumps ? b : n;  // elements between two jumps
    if (h == inner) {
      for (int i = 0; i < n; i += span) {
        const int count = std::min(span, n - i);
        x = run(x, p + static_cast<int64_t>(i) * Parts, static_cast<int64_t>(count) * Parts);
        x = jumps && count == span ? jm[h] * x + ja[h] : wm[h] * x + wa[h];
      }
      return;
    }
    const int64_t step = strides[h] * Parts;
    for (int i = 0; i < n; ++i) {
      axis(h + direction, x, p + i * step);
      x = jumps && (i + 1) % b == 0 ? jm[h] * x + ja[h] : wm[h] * x + wa[h];
    }
  }
};

template <class R, int Parts>
void fill(int outer, int inner, int direction, uint64_t x, void *data, const int *extents,
          const int64_t *strides, const int *blocks, const uint64_t *wm, const uint64_t *wa,
          const uint64_t *jm, const uint64_t *ja, int m, uint64_t mask) {
  Walk<R, Parts> w{inner, direction, extents, strides,           blocks, wm,
                   wa,    jm,        ja,      Value<R>{m, mask}, {},     {}};
  w.init_lanes();
  w.axis(outer, x, static_cast<R *>(data));
}

uint64_t mask_of(int m) {
  return m >= 64 ? ~0ull : (1ull << m) - 1;
}

}  // namespace

extern "C" {

// The named members; the _nv3 twins are the same code under the names the
// tuned build of one processor kind carries.
#define KOV_LCG_FILL(suffix, R, parts)                                                     \
  void VRENK_i_lcg_fill_slice_##suffix(KOV_LCG_FILL_ARGS) {                                \
    fill<R, parts>(outer, inner, direction, x, data, extents, strides, blocks, within_mul, \
                   within_add, jump_mul, jump_add, m, mask_of(m));                         \
  }                                                                                        \
  void VRENK_i_lcg_fill_slice_##suffix##_nv3(KOV_LCG_FILL_ARGS)                            \
      __attribute__((alias("VRENK_i_lcg_fill_slice_" #suffix)));

KOV_LCG_FILL(int, int32_t, 1)
KOV_LCG_FILL(float, float, 1)
KOV_LCG_FILL(double, double, 1)
KOV_LCG_FILL(complex, float, 2)
KOV_LCG_FILL(double_complex, double, 2)
#undef KOV_LCG_FILL

void VRENK_i_lcg_fill_slice_long_int(KOV_LCG_FILL_ARGS, uint64_t mask) {
  fill<int64_t, 1>(outer, inner, direction, x, data, extents, strides, blocks, within_mul,
                   within_add, jump_mul, jump_add, m, mask);
}
void VRENK_i_lcg_fill_slice_long_int_nv3(KOV_LCG_FILL_ARGS, uint64_t mask)
    __attribute__((alias("VRENK_i_lcg_fill_slice_long_int")));

}  // extern "C"
