// Array-scalar operations: v = v op s for every value a process holds of a
// dense array or a sparse matrix, in place; the sparsity pattern never
// changes and nothing is exchanged.
#include <cstdint>
#include <cstring>

#include "vrenk_elementwise.h"
#include "sparse_values.h"
#include "vrenk_array_ops.h"
#include "vrenk_elem_types.hpp"
#include "vrenk_entry.hpp"
#include "vrenk_handles.h"
#include "vrenk_safety.h"

namespace {

using namespace kov::ew;

// One kernel per element type and operation; the scalar is read once,
// before the loop, so an element of the array may serve as the scalar.
template <class T>
void run(int op, T *v, int64_t n, T s) {
  if constexpr (is_complex<T>) {
    using R = component_t<T>;
    switch (op) {
      case KOV_OP_MUL:
        apply1(v, n, [s](T x) {
          return T{x.real * s.real - x.imag * s.imag, x.real * s.imag + x.imag * s.real};
        });
        break;
      case KOV_OP_DIV:
        apply1(v, n, [s](T x) {
          const R d = R(1) / (s.real * s.real + s.imag * s.imag);
          return T{(x.real * s.real + x.imag * s.imag) * d, (x.imag * s.real - x.real * s.imag) * d};
        });
        break;
      case KOV_OP_PLUS: apply1(v, n, [s](T x) { return T{x.real + s.real, x.imag + s.imag}; }); break;
      case KOV_OP_MINUS: apply1(v, n, [s](T x) { return T{x.real - s.real, x.imag - s.imag}; }); break;
      default: apply1(v, n, [s](T) { return s; }); break;
    }
  } else if constexpr (std::is_integral_v<T>) {
    switch (op) {
      case KOV_OP_MUL: apply1(v, n, [s](T x) { return wrap_mul(x, s); }); break;
      case KOV_OP_DIV:
        // The divisor is known before the loop: the two cases that would
        // trap are taken apart from the plain quotient.
        if (s == 0)
          apply1(v, n, [](T) { return T(0); });
        else if (s == -1)
          apply1(v, n, [](T x) { return wrap_neg(x); });
        else
          apply1(v, n, [s](T x) { return T(x / s); });
        break;
      case KOV_OP_PLUS: apply1(v, n, [s](T x) { return wrap_add(x, s); }); break;
      case KOV_OP_MINUS: apply1(v, n, [s](T x) { return wrap_sub(x, s); }); break;
      default: apply1(v, n, [s](T) { return s; }); break;
    }
  } else {
    switch (op) {
      case KOV_OP_MUL: apply1(v, n, [s](T x) { return x * s; }); break;
      case KOV_OP_DIV: {
        const T r = T(1) / s;
        apply1(v, n, [r](T x) { return x * r; });
        break;
      }
      case KOV_OP_PLUS: apply1(v, n, [s](T x) { return x + s; }); break;
      case KOV_OP_MINUS: apply1(v, n, [s](T x) { return x - s; }); break;
      default: apply1(v, n, [s](T) { return s; }); break;
    }
  }
}

int core(void *desc, const void *s, int op) {
  void *record = nullptr;
  const int kind = KOV_i_translate_desc(desc, &record);
  if (kind == KOV_DESC_KIND_DENSE) KOV_CALL(validate_vrenk_array(static_cast<VRENK_descriptor_p>(record)));
  if (op != KOV_OP_MUL && op != KOV_OP_DIV && op != KOV_OP_PLUS && op != KOV_OP_MINUS &&
      op != KOV_OP_ASSIGN)
    return KOV_ERR_ARG_OP;
  int type = 0;
  KOV_CALL(KOV_get_attribute(desc, KOV_ELEM_TYPE, 0, &type));
  // The scalar is read before any element is updated: without one nothing
  // changes.
  if (!s) return KOV_ERR_ARG_NULL;
  return kov::dispatch_type(type, [&](auto e) -> int {
    using T = typename decltype(e)::type;
    T scalar;
    std::memcpy(&scalar, s, sizeof scalar);
    Values v;
    if (kind == KOV_DESC_KIND_DENSE)
      v = dense_values(static_cast<VRENK_descriptor_p>(record));
    else
      KOV_CALL(sparse_values(desc, &v));
    if (v.n <= 0) return 0;
    run(op, static_cast<T *>(v.data), v.n, scalar);
    return 0;
  });
}

}  // namespace

extern "C" {

int VRENK_array_scalar_op2(void *desc, void *s, int op) {
  return kov::guarded([&] { return core(desc, s, op); });
}

// Translated and locked before the scope opens, unlocked before it
// closes; nothing is reported.
int KOV_array_scalar_op2(KOV_array_t a, void *s, KOV_op_type op) {
  constexpr kov::Road road{.open = kov::Open::after_lock, .report = kov::Report::none};
  // A handle that is no array is reported in the routine's name.
  kov::NameScope named("KOV_array_scalar_op2");
  return kov::entry<road>("KOV_array_scalar_op2", [&](kov::Call &call) -> int {
    void *record = nullptr;
    KOV_i_translate_desc(a, &record);
    call.lock_mixed(VRENK_PGRID_LOCK_ALL, record);
    return core(record, s, op);
  });
}

}  // extern "C"
