// Small fills and copies beside the ramp: the identity along axes 0 and 1,
// all ones, the axis-0 index box, and strided copies by element type.
#include <cstdint>

#include "vrenk_elem_types.hpp"
#include "vrenk_errors.h"
#include "vrenk_forall.h"
#include "vrenk_la.hpp"

namespace {

// The internal-error site of a copy of an unknown element type.
constexpr int kCopyTypeSite = 54;

template <class T>
void ident_12(void *p, int *index, void *) {
  *static_cast<T *>(p) = index[0] == index[1] ? kov::unit<T>() : T{};
}

template <class T>
void one(void *p, int *, void *) {
  *static_cast<T *>(p) = kov::unit<T>();
}

template <template <class> class K>
void fill(VRENK_descriptor_p a) {
  kov::dispatch_type(a->type, [&](auto e) {
    using T = typename decltype(e)::type;
    VRENK_forall(a, reinterpret_cast<KOV_forall_fn>(&K<T>::call), 3, nullptr, nullptr);
  });
}

template <class T>
struct Ident {
  static void call(void *p, int *i, void *arg) { ident_12<T>(p, i, arg); }
};
template <class T>
struct One {
  static void call(void *p, int *i, void *arg) { one<T>(p, i, arg); }
};

// Axes k, k - 1 and k - 2 in one call, then the axes below.
void self_indices(int k, int *out, const int *counts, const int *strides, int value0,
                  const int *steps) {
  if (k < 0) {
    *out = value0;
    return;
  }
  const int lo = k >= 2 ? k - 2 : 0;
  int i[3] = {0, 0, 0};
  const int axes = k - lo + 1;
  for (i[0] = 0; i[0] < counts[k]; ++i[0])
    for (i[1] = 0; i[1] < (axes > 1 ? counts[k - 1] : 1); ++i[1])
      for (i[2] = 0; i[2] < (axes > 2 ? counts[k - 2] : 1); ++i[2]) {
        long off = static_cast<long>(i[0]) * strides[k];
        if (axes > 1) off += static_cast<long>(i[1]) * strides[k - 1];
        if (axes > 2) off += static_cast<long>(i[2]) * strides[k - 2];
        // The value follows the axis-0 position: the last of these axes.
        int v = value0;
        if (lo == 0) v += i[axes - 1] * steps[0];
        self_indices(lo - 1, out + off, counts, strides, v, steps);
      }
}

}  // namespace

extern "C" {

void VRENK_ident_12(VRENK_descriptor_p a) { fill<Ident>(a); }
void VRENK_one(VRENK_descriptor_p a) { fill<One>(a); }

void kov_i_self_indices_1p(int n, int *out, const int *counts, const int *strides,
                           const int *starts, const int *steps) {
  if (n < 1) return;
  for (int k = 0; k < n; ++k)
    if (counts[k] < 1) return;
  self_indices(n - 1, out, counts, strides, starts[0], steps);
}

// The integers travel as the floating words of their size: BLAS copies
// bits.
void VRENK_i_copy(int n, const void *x, int incx, void *y, int incy, int type) {
  const int rc = kov::dispatch_type(type, [&](auto e) {
    using E = decltype(e);
    using F = std::conditional_t<E::floating, typename E::type,
                                 std::conditional_t<E::size == 4, float, double>>;
    kov::la::copy(&n, static_cast<const F *>(x), &incx, static_cast<F *>(y), &incy);
  });
  if (rc) KOV_i_error_internal("vrenk_gen_utils", kCopyTypeSite);
}

void icopy(int n, int32_t *y, const int32_t *x, int incy, int incx) {
  for (int i = 0; i < n; ++i) y[static_cast<long>(i) * incy] = x[static_cast<long>(i) * incx];
}

void i8copy(int n, int64_t *y, const int64_t *x, int incy, int incx) {
  for (int i = 0; i < n; ++i) y[static_cast<long>(i) * incy] = x[static_cast<long>(i) * incx];
}

}  // extern "C"
