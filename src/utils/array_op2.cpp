// Element-wise operations of two dense arrays: a = a op b over this
// process's local subgrid, the operands paired by position in local
// storage; a b stored in the other order (one attached by rows) is read
// through a copy in a's order, so that elements pair by index. Nothing is
// exchanged; every process decides its code alone.
#include <cstdint>
#include <cstdlib>

#include "vrenk_elementwise.h"
#include "vrenk_array_ops.h"
#include "vrenk_elem_types.hpp"
#include "vrenk_entry.hpp"
#include "vrenk_handles.h"
#include "vrenk_locks.h"
#include "vrenk_storage_order.h"

namespace {

using namespace kov::ew;

// One kernel per element type and operation: the operation is a lambda
// inlined into the loop.
template <class T>
int run(int op, T *a, const T *b, int64_t n) {
  if constexpr (is_complex<T>) {
    using R = component_t<T>;
    switch (op) {
      case KOV_OP_MUL:
        apply2(a, b, n, [](T x, T y) {
          return T{x.real * y.real - x.imag * y.imag, x.real * y.imag + x.imag * y.real};
        });
        return 0;
      case KOV_OP_DIV:
        // Unscaled: the reciprocal of the squared modulus multiplies both
        // parts of a times conj(b).
        apply2(a, b, n, [](T x, T y) {
          const R d = R(1) / (y.real * y.real + y.imag * y.imag);
          return T{(x.real * y.real + x.imag * y.imag) * d, (x.imag * y.real - x.real * y.imag) * d};
        });
        return 0;
      case KOV_OP_PLUS:
        apply2(a, b, n, [](T x, T y) { return T{x.real + y.real, x.imag + y.imag}; });
        return 0;
      case KOV_OP_MINUS:
        apply2(a, b, n, [](T x, T y) { return T{x.real - y.real, x.imag - y.imag}; });
        return 0;
      case KOV_OP_MAX:
        // b replaces a unless a's squared modulus is at least b's; an
        // unordered comparison (a NaN) takes b.
        apply2(a, b, n, [](T x, T y) { return sq(x) >= sq(y) ? x : y; });
        return 0;
      case KOV_OP_MIN:
        apply2(a, b, n, [](T x, T y) { return sq(x) <= sq(y) ? x : y; });
        return 0;
      case KOV_OP_CMUL:
        apply2(a, b, n, [](T x, T y) {
          return T{x.real * y.real + x.imag * y.imag, x.imag * y.real - x.real * y.imag};
        });
        return 0;
      default: return KOV_ERR_ARG_OP;
    }
  } else if constexpr (std::is_integral_v<T>) {
    switch (op) {
      case KOV_OP_MUL:
      case KOV_OP_CMUL: apply2(a, b, n, [](T x, T y) { return wrap_mul(x, y); }); return 0;
      case KOV_OP_DIV: apply2(a, b, n, [](T x, T y) { return safe_div(x, y); }); return 0;
      case KOV_OP_PLUS: apply2(a, b, n, [](T x, T y) { return wrap_add(x, y); }); return 0;
      case KOV_OP_MINUS: apply2(a, b, n, [](T x, T y) { return wrap_sub(x, y); }); return 0;
      case KOV_OP_MAX: apply2(a, b, n, [](T x, T y) { return x > y ? x : y; }); return 0;
      case KOV_OP_MIN: apply2(a, b, n, [](T x, T y) { return x < y ? x : y; }); return 0;
      default: return KOV_ERR_ARG_OP;
    }
  } else {
    switch (op) {
      case KOV_OP_MUL:
      case KOV_OP_CMUL: apply2(a, b, n, [](T x, T y) { return x * y; }); return 0;
      case KOV_OP_DIV: apply2(a, b, n, [](T x, T y) { return x / y; }); return 0;
      case KOV_OP_PLUS: apply2(a, b, n, [](T x, T y) { return x + y; }); return 0;
      case KOV_OP_MINUS: apply2(a, b, n, [](T x, T y) { return x - y; }); return 0;
      // A failed strict comparison (a NaN in either) takes b.
      case KOV_OP_MAX: apply2(a, b, n, [](T x, T y) { return x > y ? x : y; }); return 0;
      case KOV_OP_MIN: apply2(a, b, n, [](T x, T y) { return x < y ? x : y; }); return 0;
      default: return KOV_ERR_ARG_OP;
    }
  }
}

int core(VRENK_descriptor_p a, VRENK_descriptor_p b, int op) {
  int me = 0;
  VRENK_get_myrank(&me);
  kov::DescLock lock(VRENK_PGRID_LOCK_NONE, a, b);
  if (a->distrib == 0 && b->distrib == 0) {
    if (a->home != b->home) return KOV_ERR_MATCH_HOME;
    if (me != a->home) return 0;
  }
  // b is read over a's axes and in a's type: one of another rank or type
  // is refused rather than read past its end.
  if (b->rank != a->rank) return KOV_ERR_MATCH_RANK;
  int64_t n = 1;
  for (int i = 0; i < a->rank; ++i) {
    if (a->subgrid_sizes[i] != b->subgrid_sizes[i]) return KOV_ERR_MATCH_ALIGN;
    n *= a->subgrid_sizes[i];
  }
  if (!kov::is_array_type(a->type)) return KOV_ERR_ARG_DTYPE;
  if (b->type != a->type) return KOV_ERR_MATCH_DTYPE;
  if (op < KOV_OP_MUL || op > KOV_OP_CMUL || op == KOV_OP_SUM) return KOV_ERR_ARG_OP;
  if (n == 0) return 0;
  const void *bdata = b->local_data_address;
  void *reordered = nullptr;
  if (a->rank >= 2 && a->major != b->major && bdata) {
    reordered = std::malloc(static_cast<size_t>(n) * static_cast<size_t>(a->size));
    if (!reordered) KOV_i_error_malloc();
    VRENK_i_pack_local_elements(b, a->major, reordered);
    bdata = reordered;
  }
  const int rc = kov::dispatch_type(a->type, [&](auto e) {
    using T = typename decltype(e)::type;
    return run(op, static_cast<T *>(a->local_data_address), static_cast<const T *>(bdata), n);
  });
  std::free(reordered);
  return rc;
}

}  // namespace

extern "C" {

int VRENK_array_op2(void *a, void *b, int op) {
  return kov::guarded([&] {
    return core(static_cast<VRENK_descriptor_p>(a), static_cast<VRENK_descriptor_p>(b), op);
  });
}

// Codes are returned without a report, at every safety level.
int KOV_array_op2(KOV_array_t a, KOV_array_t b, KOV_op_type op) {
  return kov::entry<kov::Road{.report = kov::Report::none}>("KOV_array_op2", [&] {
    VRENK_descriptor_p da = VRENK_i_translate_to_vrenk_desc(a);
    VRENK_descriptor_p db = VRENK_i_translate_to_vrenk_desc(b);
    return VRENK_array_op2(da, db, op);
  });
}

}  // extern "C"
