// Unary operations in place: ABS and MINUS on every element type, EXP on
// the floating ones, over a dense array's local subgrid or the stored
// values of a sparse matrix. Nothing is exchanged.
#include <cmath>
#include <complex>
#include <cstdint>

#include "vrenk_elementwise.h"
#include "sparse_values.h"
#include "vrenk_array_ops.h"
#include "vrenk_elem_types.hpp"
#include "vrenk_entry.hpp"
#include "vrenk_errors.h"
#include "vrenk_handles.h"
#include "vrenk_safety.h"

namespace {

using namespace kov::ew;

// Integer ABS and MINUS wrap (the most negative value maps to itself);
// the real ones touch only the sign bit, so MINUS twice gives back every
// bit, NaN payloads included.
template <class T>
void abs_kernel(T *v, int64_t n) {
  if constexpr (is_complex<T>) {
    using C = std::complex<component_t<T>>;
    apply1(v, n, [](T z) { return T{std::abs(C(z.real, z.imag)), 0}; });
  } else if constexpr (std::is_integral_v<T>) {
    apply1(v, n, [](T x) { return x < 0 ? wrap_neg(x) : x; });
  } else {
    apply1(v, n, [](T x) { return std::fabs(x); });
  }
}

template <class T>
void minus_kernel(T *v, int64_t n) {
  if constexpr (is_complex<T>)
    apply1(v, n, [](T z) { return T{-z.real, -z.imag}; });
  else if constexpr (std::is_integral_v<T>)
    apply1(v, n, [](T x) { return wrap_neg(x); });
  else
    apply1(v, n, [](T x) { return -x; });
}

template <class T>
void exp_kernel(T *v, int64_t n) {
  if constexpr (is_complex<T>) {
    using C = std::complex<component_t<T>>;
    apply1(v, n, [](T z) {
      const C e = std::exp(C(z.real, z.imag));
      return T{e.real(), e.imag()};
    });
  } else {
    apply1(v, n, [](T x) { return std::exp(x); });
  }
}

}  // namespace

extern "C" {

#define VRENK_OP1_DEFINE(op, t, T) \
  void vrenk_i_##op##_##t##_(void *values, int32_t *n) { op##_kernel(static_cast<T *>(values), *n); }
VRENK_OP1_DEFINE(abs, i4, int32_t)
VRENK_OP1_DEFINE(abs, i8, int64_t)
VRENK_OP1_DEFINE(abs, r4, float)
VRENK_OP1_DEFINE(abs, r8, double)
VRENK_OP1_DEFINE(abs, c8, KOV_cmpx8)
VRENK_OP1_DEFINE(abs, c16, KOV_cmpx16)
VRENK_OP1_DEFINE(minus, i4, int32_t)
VRENK_OP1_DEFINE(minus, i8, int64_t)
VRENK_OP1_DEFINE(minus, r4, float)
VRENK_OP1_DEFINE(minus, r8, double)
VRENK_OP1_DEFINE(minus, c8, KOV_cmpx8)
VRENK_OP1_DEFINE(minus, c16, KOV_cmpx16)
VRENK_OP1_DEFINE(exp, r4, float)
VRENK_OP1_DEFINE(exp, r8, double)
VRENK_OP1_DEFINE(exp, c8, KOV_cmpx8)
VRENK_OP1_DEFINE(exp, c16, KOV_cmpx16)
#undef VRENK_OP1_DEFINE

int VRENK_i_array_op1_abs(int type, void *values, int32_t *n) {
  if (!kov::is_array_type(type)) return KOV_i_perror(KOV_ERR_ARG_DTYPE);
  if (*n < 1) return 0;
  return kov::dispatch_type(type, [&](auto e) { abs_kernel(static_cast<typename decltype(e)::type *>(values), *n); });
}

int VRENK_i_array_op1_minus(int type, void *values, int32_t *n) {
  if (!kov::is_array_type(type)) return KOV_i_perror(KOV_ERR_ARG_DTYPE);
  if (*n < 1) return 0;
  return kov::dispatch_type(type, [&](auto e) { minus_kernel(static_cast<typename decltype(e)::type *>(values), *n); });
}

// Its own scope, so that the report of a type EXP does not take names it.
int VRENK_i_array_op1_exp(int type, void *values, int32_t *n) {
  kov::SafetyScope scope("VRENK_i_array_op1_exp");
  const int rc = kov::dispatch_type<kov::FloatingTypes>(type, [&](auto e) {
    if (*n >= 1) exp_kernel(static_cast<typename decltype(e)::type *>(values), *n);
  });
  return rc ? KOV_i_perror(rc) : 0;
}

}  // extern "C"

namespace {

int select(int op, int type, void *values, int64_t count) {
  int32_t n = static_cast<int32_t>(count);
  switch (op) {
    case KOV_OP_ABS: return VRENK_i_array_op1_abs(type, values, &n);
    case KOV_OP_MINUS: return VRENK_i_array_op1_minus(type, values, &n);
    case KOV_OP_EXP: return VRENK_i_array_op1_exp(type, values, &n);
    default: return KOV_ERR_ARG_OP;
  }
}

}  // namespace

extern "C" {

int kov_i_array_op1_dense(VRENK_descriptor_p d, int op) {
  KOV_CALL(validate_vrenk_array(d));
  const Values v = dense_values(d);
  return select(op, d->type, v.data, v.n);
}

int kov_i_array_op1_sparse(void *s, int op) {
  int type = 0;
  KOV_CALL(KOV_get_attribute(s, KOV_ELEM_TYPE, 0, &type));
  Values v;
  KOV_CALL(sparse_values(s, &v));
  return select(op, type, v.data, v.n);
}

// Translated and locked before the scope opens, unlocked before it closes;
// only a type the operation does not take is reported.
int KOV_array_op1(KOV_array_t a, KOV_op_type op) {
  constexpr kov::Road road{.open = kov::Open::after_lock, .report = kov::Report::none};
  return kov::entry<road>("KOV_array_op1", [&](kov::Call &call) -> int {
    void *record = nullptr;
    const int kind = KOV_i_translate_desc(a, &record);
    call.lock_mixed(VRENK_PGRID_LOCK_ALL, record);
    if (kind == KOV_DESC_KIND_DENSE) return kov_i_array_op1_dense(static_cast<VRENK_descriptor_p>(record), op);
    if (kind == KOV_DESC_KIND_SPARSE) return kov_i_array_op1_sparse(record, op);
    KOV_i_error_invalid_desc();
    return 0;
  });
}

}  // extern "C"
