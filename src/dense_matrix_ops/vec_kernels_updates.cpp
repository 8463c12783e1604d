// Local vector updates of the iterative solvers: y := y + a x,
// y := x + a y and z := a x + b y on the local parts of vectors laid out
// alike. Each is a single BLAS call on the local parts, with no
// communication; the combined update picks its steps by the values of the
// scalars and by whether z is one of the operands, so that it multiplies by
// neither 0 nor 1 and copies only into a third vector.
#include <type_traits>

#include "vrenk_desc.h"
#include "vrenk_elem_types.hpp"
#include "vrenk_la.hpp"
#include "vrenk_movers.h"
#include "vrenk_vec_kernels.h"

namespace {

template <class T>
void blas_axpy(const int *n, const T *a, const T *x, T *y) {
  const int one = 1;
  kov::la::axpy(n, a, x, &one, y, &one);
}

using kov::unit;

// The scalars' tests, exact, on the values widened to double.
template <class T>
bool is_zero(const T &s) {
  if constexpr (std::is_arithmetic_v<T>)
    return static_cast<double>(s) == 0.0;
  else
    return static_cast<double>(s.real) == 0.0 && static_cast<double>(s.imag) == 0.0;
}
template <class T>
bool is_one(const T &s) {
  if constexpr (std::is_arithmetic_v<T>)
    return static_cast<double>(s) == 1.0;
  else
    return static_cast<double>(s.real) == 1.0 && static_cast<double>(s.imag) == 0.0;
}

template <class T>
int axpy(const T *a, VRENK_descriptor_p x, VRENK_descriptor_p y) {
  const int n = x->subgrid_sizes[0];
  if (y->subgrid_sizes[0] != n) return KOV_ERR_ARG_SGSIZE;
  if (n > 0)
    blas_axpy(&n, a, static_cast<const T *>(x->local_data_address),
              static_cast<T *>(y->local_data_address));
  return 0;
}

template <class T>
int aypx_after_scaling(VRENK_descriptor_p x, VRENK_descriptor_p y) {
  const T one = unit<T>();
  return axpy(&one, x, y);
}

int scale(VRENK_descriptor_p z, void *s) { return VRENK_array_scalar_op2(z, s, KOV_OP_MUL); }

template <class T>
int axpby(VRENK_descriptor_p z, void *pa, VRENK_descriptor_p x, void *pb, VRENK_descriptor_p y) {
  const T &a = *static_cast<const T *>(pa);
  const T &b = *static_cast<const T *>(pb);
  if (is_zero(a) && is_zero(b)) return VRENK_i_zero_elements(z);
  if (is_zero(a)) {
    VRENK_i_copy_array(y, z);
    return scale(z, pb);
  }
  if (is_zero(b)) {
    VRENK_i_copy_array(x, z);
    return scale(z, pa);
  }
  if (is_one(a)) {
    if (z == y) return KOV_i_aypx(pb, x, y);
    if (z == x) return KOV_i_axpy(pb, y, x);
    VRENK_i_copy_array(y, z);
    return KOV_i_aypx(pb, x, z);
  }
  if (is_one(b)) {
    if (z == y) return KOV_i_axpy(pa, x, y);
    if (z == x) return KOV_i_aypx(pa, y, x);
    VRENK_i_copy_array(y, z);
    return KOV_i_axpy(pa, x, z);
  }
  if (z == y) {
    scale(y, pb);
    return KOV_i_axpy(pa, x, y);
  }
  if (z == x) {
    scale(x, pa);
    return KOV_i_axpy(pb, y, x);
  }
  VRENK_i_copy_array(x, z);
  scale(z, pa);
  return KOV_i_axpy(pb, y, z);
}

}  // namespace

extern "C" {

int KOV_i_axpy(void *a, VRENK_descriptor_p x, VRENK_descriptor_p y) {
  return kov::dispatch_type<kov::FloatingTypes>(x->type, [&](auto e) {
    using T = typename decltype(e)::type;
    return axpy(static_cast<const T *>(a), x, y);
  });
}

int KOV_i_aypx(void *a, VRENK_descriptor_p x, VRENK_descriptor_p y) {
  scale(y, a);
  return kov::dispatch_type<kov::FloatingTypes>(x->type, [&](auto e) {
    return aypx_after_scaling<typename decltype(e)::type>(x, y);
  });
}

// Nothing done for a type other than the floating ones.
int KOV_i_axpby(VRENK_descriptor_p z, void *a, VRENK_descriptor_p x, void *b,
                VRENK_descriptor_p y) {
  if (!kov::is_floating_type(x->type)) return 0;
  return kov::dispatch_type<kov::FloatingTypes>(
      x->type, [&](auto e) { return axpby<typename decltype(e)::type>(z, a, x, b, y); });
}

}  // extern "C"
