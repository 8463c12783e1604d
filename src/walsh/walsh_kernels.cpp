// The in-place Walsh-Hadamard transform of one vector of length n = 2^m,
// in natural order, by passes of radix 8, 4 and 2 over a factor table.
//
// A pass of radix p views the vector as c(ido, p, l1) (column-major) and
// replaces, for every (i, k), the p values x_j = c(i, j, k) by
// y_j = sum over q of (-1)^popcount(j AND q) x_q: the order-p transform of
// one group of index bits. Each pass leaves every value at the position of
// its own index, so the passes together give the natural-order transform
// without a reordering step, with no work array and no twiddle factors:
// only additions and subtractions, in the fixed order written below (which
// fixes the floating-point rounding).
//
// Complex elements are transformed part by part: an element (i, j, k) of a
// complex vector is the two reals 2i and 2i + 1 of row (j, k), so a complex
// pass is the real pass on the components with ido doubled. Integer
// elements are added in their unsigned twins, which wrap around at the
// width as two's complement does.
#include <cstdint>
#include <type_traits>

#include "vrenk_elem_types.hpp"
#include "vrenk_walsh.h"

namespace {

using index_t = std::int64_t;

// The type a component is added in: the unsigned twin of an integer.
template <class R, bool = std::is_integral_v<R>>
struct Adder {
  using type = R;
};
template <class R>
struct Adder<R, true> {
  using type = std::make_unsigned_t<R>;
};

// The component type a kernel adds in, and the components per element.
template <class T>
struct Arith {
  using type = typename Adder<typename kov::Elem<T>::real>::type;
  static constexpr int factor = kov::Elem<T>::factor;
};

template <class U>
void pass2(index_t ido, index_t l1, U *c) {
  for (index_t k = 0; k < l1; ++k) {
    U *x0 = c + 2 * ido * k, *x1 = x0 + ido;
#pragma GCC ivdep
    for (index_t i = 0; i < ido; ++i) {
      const U a = x0[i], b = x1[i];
      x0[i] = a + b;
      x1[i] = a - b;
    }
  }
}

template <class U>
void pass4(index_t ido, index_t l1, U *c) {
  for (index_t k = 0; k < l1; ++k) {
    U *x0 = c + 4 * ido * k, *x1 = x0 + ido, *x2 = x1 + ido, *x3 = x2 + ido;
#pragma GCC ivdep
    for (index_t i = 0; i < ido; ++i) {
      const U s = x0[i] + x1[i], d = x0[i] - x1[i];
      const U t = x2[i] + x3[i], e = x2[i] - x3[i];
      x0[i] = s + t;
      x1[i] = d + e;
      x2[i] = s - t;
      x3[i] = d - e;
    }
  }
}

template <class U>
void pass8(index_t ido, index_t l1, U *c) {
  for (index_t k = 0; k < l1; ++k) {
    U *x[8];
    x[0] = c + 8 * ido * k;
    for (int j = 1; j < 8; ++j) x[j] = x[j - 1] + ido;
    U *x0 = x[0], *x1 = x[1], *x2 = x[2], *x3 = x[3], *x4 = x[4], *x5 = x[5], *x6 = x[6], *x7 = x[7];
#pragma GCC ivdep
    for (index_t i = 0; i < ido; ++i) {
      const U a0 = x0[i] + x1[i], d0 = x0[i] - x1[i];
      const U a1 = x2[i] + x3[i], d1 = x2[i] - x3[i];
      const U a2 = x4[i] + x5[i], d2 = x4[i] - x5[i];
      const U a3 = x6[i] + x7[i], d3 = x6[i] - x7[i];
      const U s0 = a0 + a1, s1 = d0 + d1, s2 = a0 - a1, s3 = d0 - d1;
      const U t0 = a2 + a3, t1 = d2 + d3, t2 = a2 - a3, t3 = d2 - d3;
      x0[i] = s0 + t0;
      x1[i] = s1 + t1;
      x2[i] = s2 + t2;
      x3[i] = s3 + t3;
      x4[i] = s0 - t0;
      x5[i] = s1 - t1;
      x6[i] = s2 - t2;
      x7[i] = s3 - t3;
    }
  }
}

// One pass of radix P on elements of type T, ido and l1 in elements.
template <class T, int P>
void pass(index_t ido, index_t l1, T *c) {
  using A = Arith<T>;
  auto *u = reinterpret_cast<typename A::type *>(c);
  if constexpr (P == 8)
    pass8(ido * A::factor, l1, u);
  else if constexpr (P == 4)
    pass4(ido * A::factor, l1, u);
  else
    pass2(ido * A::factor, l1, u);
}

// The passes of the table, in order. A table made for another length gives
// wrong values but no pass reaches past n: a pass covers ido p l1 <= n
// elements, and none runs once the product of the factors passes n.
template <class T>
void run(index_t n, T *c, const int *table) {
  int nf = table[1];
  if (nf < 0) nf = 0;
  if (nf > VRENK_WALSH_TABLE_WORDS - 2) nf = VRENK_WALSH_TABLE_WORDS - 2;
  index_t l1 = 1;
  for (int f = 0; f < nf; ++f) {
    const index_t p = table[2 + f];
    if (p < 1) return;
    const index_t l2 = p * l1;
    if (l2 > n) return;
    const index_t ido = n / l2;
    if (p == 8)
      pass<T, 8>(ido, l1, c);
    else if (p == 4)
      pass<T, 4>(ido, l1, c);
    else
      pass<T, 2>(ido, l1, c);
    l1 = l2;
  }
}

template <class T>
void transform(index_t n, T *c, const int *table) {
  if (n == 1) return;
  run(n, c, table);
}

}  // namespace

extern "C" {

#define VRENK_WALSH_DEFINE(L, T)                                                                    \
  void L##wfftf_(const int *n, T *c, const int *table) { transform<T>(*n, c, table); }              \
  void L##wfftf1_(const int *n, T *c, const int *table) { run<T>(*n, c, table); }                   \
  void L##wpssf2_(const int *ido, const int *l1, T *c) { pass<T, 2>(*ido, *l1, c); }                \
  void L##wpssf4_(const int *ido, const int *l1, T *c) { pass<T, 4>(*ido, *l1, c); }                \
  void L##wpssf8_(const int *ido, const int *l1, T *c) { pass<T, 8>(*ido, *l1, c); }
VRENK_WALSH_TYPES(VRENK_WALSH_DEFINE)
#undef VRENK_WALSH_DEFINE

int kov_i_biwfftf(int n, int count, void *data, const int *table, int type) {
  return kov::dispatch_type(type, [&](auto e) {
    using T = typename decltype(e)::type;
    T *base = static_cast<T *>(data);
    for (index_t i = 0; i < count; ++i) transform<T>(n, base + i * n, table);
  });
}

void kov_i_biwfftf_(const int *n, const int *count, void *data, const int *table, const int *type,
                    int *code) {
  *code = kov_i_biwfftf(*n, *count, data, table, *type);
}

}  // extern "C"
