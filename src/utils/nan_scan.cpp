// NaN scans of an array's local part at the high safety levels, and the NaN
// patterns that fill new storage there.
#include <cstdint>
#include <cstring>

#include "vrenk_elem_types.hpp"
#include "vrenk_errors.h"
#include "vrenk_safety.h"

namespace {

size_t local_elements(VRENK_descriptor_p d) {
  size_t n = 1;
  for (int i = 0; i < d->rank; ++i) n *= d->subgrid_sizes[i] > 0 ? d->subgrid_sizes[i] : 0;
  return n;
}

// Calls f with the element traits and the number of floating-point words
// of d's local part; integer types have no NaN words and answer false.
template <class F>
bool with_words(VRENK_descriptor_p d, int site_line, F &&f) {
  const size_t n = local_elements(d);
  if (!kov::dispatch_type<kov::FloatingTypes>(d->type,
                                              [&](auto e) { f(e, decltype(e)::factor * n); }))
    return true;
  if (kov::is_array_type(d->type)) return false;
  KOV_i_error_internal("array_checking", site_line);
}

template <class E>
bool any_nan(const void *data, size_t n) {
  const auto *p = static_cast<const typename E::word *>(data);
  for (size_t i = 0; i < n; ++i)
    if (E::is_nan(p[i])) return true;
  return false;
}

}  // namespace

extern "C" {

int VRENK_i_nans_are_present(VRENK_descriptor_p d) {
  if (!d->local_data_address) return 0;
  bool found = false;
  with_words(d, 154,
             [&](auto e, size_t n) { found = any_nan<decltype(e)>(d->local_data_address, n); });
  return found;
}

void VRENK_i_nans_to_zero(VRENK_descriptor_p d) {
  if (!d->local_data_address) return;
  with_words(d, 250, [&](auto e, size_t n) {
    using E = decltype(e);
    auto *p = static_cast<typename E::word *>(d->local_data_address);
    for (size_t i = 0; i < n; ++i)
      if (E::is_nan(p[i])) p[i] = 0;
  });
}

void VRENK_i_safety_check(VRENK_descriptor_p d, int argument) {
  int level = KOV_get_safety();
  if (level < 5 || !d || !VRENK_i_nans_are_present(d)) return;
  if (level == 9) {
    KOV_i_error_nans_found_zeroed(argument);
    VRENK_i_nans_to_zero(d);
  } else {
    KOV_i_error_nans_found(argument);
  }
}

void VRENK_i_fill_with_nans(VRENK_descriptor_p d) {
  if (!d->local_data_address) return;
  bool floating = with_words(d, 154, [&](auto e, size_t n) {
    using E = decltype(e);
    auto *p = static_cast<typename E::word *>(d->local_data_address);
    for (size_t i = 0; i < n; ++i) p[i] = E::nan_fill;
  });
  if (!floating) std::memset(d->local_data_address, 0, local_elements(d) * d->size);
}

}  // extern "C"
