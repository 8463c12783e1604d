// The road of the products (matrix multiply, matrix-vector multiply, outer
// product), written once over the entry helper: the output and the two
// factors (and the addend of the _addto forms) translated and locked before
// the scope opens; the output set to a copy of the addend, or to zeros for
// the _noadd forms, right after, so that a call refused by a check has
// already set it; then the scope opens and the body checks and works. The
// locks go before the report, the report before the scope closes.
#pragma once

#include <utility>

#include "vrenk_desc.h"
#include "vrenk_entry.hpp"
#include "vrenk_handles.h"
#include "vrenk_movers.h"
#include "vrenk_types.h"

namespace kov::dense {

inline constexpr kov::Road kProductRoad{.open = kov::Open::by_body};

// prepare(Call &, out, x, y, addend or null) runs once the operands are
// locked, before the output is set: a non-zero code from it leaves the
// output as it was and is the call's answer. The body then takes the same
// arguments with the scope open and returns the code; the entry reports it.
template <class Prepare, class Body>
int product_entry(const char *name, int level, void *out, void *x, void *y, void *addend, bool zero,
                  Prepare &&prepare, Body &&body) {
  // A handle that is no array is reported in the routine's name.
  kov::NameScope named(name);
  return kov::entry<kProductRoad>(name, [&](kov::Call &call) -> int {
    VRENK_descriptor_p o = VRENK_i_translate_to_vrenk_desc(out);
    VRENK_descriptor_p p = VRENK_i_translate_to_vrenk_desc(x);
    VRENK_descriptor_p q = VRENK_i_translate_to_vrenk_desc(y);
    VRENK_descriptor_p d = addend ? VRENK_i_translate_to_vrenk_desc(addend) : nullptr;
    call.lock(level, o, p, q, d);
    if (int rc = prepare(call, o, p, q, d)) return rc;
    // An addend that does not fit the output leaves it as it was; the
    // checks report that, not the copy.
    if (d) (void)VRENK_i_copy_array(d, o);
    if (zero) VRENK_i_zero_elements(o);
    call.open();
    return body(call, o, p, q, d);
  });
}

// The same with nothing to prepare.
template <class Body>
int product_entry(const char *name, int level, void *out, void *x, void *y, void *addend, bool zero,
                  Body &&body) {
  return product_entry(
      name, level, out, x, y, addend, zero,
      [](kov::Call &, VRENK_descriptor_p, VRENK_descriptor_p, VRENK_descriptor_p, VRENK_descriptor_p) { return 0; },
      std::forward<Body>(body));
}

// A refusal's code, with the argument positions its report names.
inline int refused(kov::Call &call, int code, int count, const int *positions) {
  for (int i = 0; i < count; ++i) call.arg(code, positions[i]);
  return code;
}

}  // namespace kov::dense
