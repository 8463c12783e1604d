// The element-type conversion kernels: one template over the element
// registry's six types, and the 36 named members kov_i_sg_<from>_2_<to>_
// (every argument by address) produced from one list.
//
// The rule, by kind of the two types:
// - the same type: the bits are copied;
// - an integer from an integer: the value, sign-extended into int8 or
//   reduced modulo 2^32 into int4 (two's complement, no saturation);
// - an integer from a floating value: its real part rounded toward zero;
// - a real from any value: its real part in the IEEE conversion of the
//   current rounding mode (exact where the destination is wider);
// - a complex from any value: both parts so converted, an imaginary part
//   of 0 for a real or integer source.
// NaNs, infinities and reals outside an integer's range give the
// platform's invalid-conversion result.
#include <cstdint>
#include <cstring>

#include <kov/kov-c.h>

#include "vrenk_elem_types.hpp"
#include "vrenk_sparse_convert.h"

namespace {

// The real and imaginary parts of an element (0 for a real or integer).
template <class T>
auto parts(const T &x) {
  if constexpr (kov::is_complex_v<T>)
    return std::pair{x.real, x.imag};
  else
    return std::pair{x, T{}};
}

template <class From, class To>
To convert_one(const From &x) {
  const auto [re, im] = parts(x);
  if constexpr (std::is_same_v<To, int32_t> && std::is_same_v<From, int64_t>) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(x)));
  } else if constexpr (kov::is_complex_v<To>) {
    using R = kov::real_t<To>;
    return To{static_cast<R>(re), static_cast<R>(im)};
  } else {
    return static_cast<To>(re);  // toward zero for an integer destination
  }
}

template <class From, class To>
void convert(const void *src, void *dst, int count) {
  if (count <= 0) return;
  if constexpr (std::is_same_v<From, To>) {
    std::memcpy(dst, src, sizeof(To) * static_cast<std::size_t>(count));
  } else {
    const auto *s = static_cast<const From *>(src);
    auto *d = static_cast<To *>(dst);
    for (int k = 0; k < count; ++k) d[k] = convert_one<From, To>(s[k]);
  }
}

}  // namespace

extern "C" {

int kov_i_sg_convert(const void *src, void *dst, int from, int to, int count) {
  kov::dispatch_type(from, [&](auto f) {
    kov::dispatch_type(to, [&](auto t) {
      convert<typename decltype(f)::type, typename decltype(t)::type>(src, dst, count);
    });
  });
  return 0;
}

// The named members, one per ordered pair of the six types.
#define KOV_SG_KERNEL(from, From, to, To)                                          \
  void kov_i_sg_##from##_2_##to##_(const From *src, To *dst, const int *count) { \
    convert<From, To>(src, dst, *count);                                           \
  }
#define KOV_SG_TO_EACH(from, From)                                                  \
  KOV_SG_KERNEL(from, From, int4, int32_t) KOV_SG_KERNEL(from, From, int8, int64_t) \
  KOV_SG_KERNEL(from, From, real4, float) KOV_SG_KERNEL(from, From, real8, double)  \
  KOV_SG_KERNEL(from, From, cmpx8, KOV_cmpx8) KOV_SG_KERNEL(from, From, cmpx16, KOV_cmpx16)
KOV_SG_TO_EACH(int4, int32_t)
KOV_SG_TO_EACH(int8, int64_t)
KOV_SG_TO_EACH(real4, float)
KOV_SG_TO_EACH(real8, double)
KOV_SG_TO_EACH(cmpx8, KOV_cmpx8)
KOV_SG_TO_EACH(cmpx16, KOV_cmpx16)
#undef KOV_SG_TO_EACH
#undef KOV_SG_KERNEL

}  // extern "C"
