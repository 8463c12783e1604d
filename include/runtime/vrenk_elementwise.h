// The element arithmetic the element-wise operations and the reductions
// share: per element type its real component and the integer arithmetic
// that never traps, and one loop per operand shape that the compiler
// vectorises once the operation is inlined into it.
#pragma once

#include <cstdint>
#include <limits>
#include <type_traits>

#include <kov/kov-c.h>

namespace kov::ew {

template <class T>
constexpr bool is_complex = std::is_same_v<T, KOV_cmpx8> || std::is_same_v<T, KOV_cmpx16>;

// The real component type of T (T itself for the real types).
template <class T>
struct Component {
  using type = T;
};
template <>
struct Component<KOV_cmpx8> {
  using type = float;
};
template <>
struct Component<KOV_cmpx16> {
  using type = double;
};
template <class T>
using component_t = typename Component<T>::type;

// Two's-complement wrap-around arithmetic on signed integers, done in the
// unsigned type so that an overflow is defined.
template <class T>
T wrap_add(T a, T b) {
  using U = std::make_unsigned_t<T>;
  return static_cast<T>(static_cast<U>(a) + static_cast<U>(b));
}
template <class T>
T wrap_sub(T a, T b) {
  using U = std::make_unsigned_t<T>;
  return static_cast<T>(static_cast<U>(a) - static_cast<U>(b));
}
template <class T>
T wrap_mul(T a, T b) {
  using U = std::make_unsigned_t<T>;
  return static_cast<T>(static_cast<U>(a) * static_cast<U>(b));
}
template <class T>
T wrap_neg(T a) {
  using U = std::make_unsigned_t<T>;
  return static_cast<T>(U(0) - static_cast<U>(a));
}

// Integer quotient truncated toward zero that never raises the divide
// fault: the most negative value over -1 gives itself (the wrapped
// negation) and a zero divisor gives 0.
template <class T>
T safe_div(T a, T b) {
  if (b == 0) return 0;
  if (b == -1) return wrap_neg(a);
  return a / b;
}

template <class T>
auto sq(T z) {
  return z.real * z.real + z.imag * z.imag;
}

// a = f(a, b) over n elements in storage order. a and b may be one array
// (the element is then combined with itself), so they are not restrict:
// the compiler checks for overlap once before its vector loop.
template <class T, class F>
void apply2(T *a, const T *b, int64_t n, F f) {
  for (int64_t i = 0; i < n; ++i) a[i] = f(a[i], b[i]);
}

// v = f(v) over n elements in storage order.
template <class T, class F>
void apply1(T *__restrict v, int64_t n, F f) {
  for (int64_t i = 0; i < n; ++i) v[i] = f(v[i]);
}

}  // namespace kov::ew
