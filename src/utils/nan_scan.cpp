// NaN scans of an array's local part at the high safety levels, and the NaN
// patterns that fill new storage there.
#include <cstdint>
#include <cstring>

#include "vrenk_errors.h"
#include "vrenk_safety.h"

namespace {

// Floating-point words of an element type: bit width and NaN test.
template <class Word, Word kMagnitude, Word kInfinity>
struct NanWord {
  using word = Word;
  static bool is_nan(Word w) { return (w & kMagnitude) > kInfinity; }
  static constexpr Word fill = kMagnitude;  // a quiet NaN pattern
};
using Nan32 = NanWord<uint32_t, 0x7fffffffu, 0x7f800000u>;
using Nan64 = NanWord<uint64_t, 0x7fffffffffffffffull, 0x7ff0000000000000ull>;

size_t local_elements(VRENK_descriptor_p d) {
  size_t n = 1;
  for (int i = 0; i < d->rank; ++i) n *= d->subgrid_sizes[i] > 0 ? d->subgrid_sizes[i] : 0;
  return n;
}

// Calls f with the word kind and the number of words of d's local part;
// integer types have no NaN words and answer false.
template <class F>
bool with_words(VRENK_descriptor_p d, int site_line, F &&f) {
  size_t n = local_elements(d);
  switch (d->type) {
    case KOV_TYPE_INT4:
    case KOV_TYPE_INT8: return false;
    case KOV_TYPE_REAL4: f(Nan32{}, n); return true;
    case KOV_TYPE_CMPX8: f(Nan32{}, 2 * n); return true;
    case KOV_TYPE_REAL8: f(Nan64{}, n); return true;
    case KOV_TYPE_CMPX16: f(Nan64{}, 2 * n); return true;
    default: KOV_i_error_internal("array_checking", site_line);
  }
}

template <class W>
bool any_nan(const void *data, size_t n) {
  const auto *p = static_cast<const typename W::word *>(data);
  for (size_t i = 0; i < n; ++i)
    if (W::is_nan(p[i])) return true;
  return false;
}

}  // namespace

extern "C" {

int VRENK_i_nans_are_present(VRENK_descriptor_p d) {
  if (!d->local_data_address) return 0;
  bool found = false;
  with_words(d, 154, [&](auto w, size_t n) {
    found = any_nan<decltype(w)>(d->local_data_address, n);
  });
  return found;
}

void VRENK_i_nans_to_zero(VRENK_descriptor_p d) {
  if (!d->local_data_address) return;
  with_words(d, 250, [&](auto w, size_t n) {
    using W = decltype(w);
    auto *p = static_cast<typename W::word *>(d->local_data_address);
    for (size_t i = 0; i < n; ++i)
      if (W::is_nan(p[i])) p[i] = 0;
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
  bool floating = with_words(d, 154, [&](auto w, size_t n) {
    using W = decltype(w);
    auto *p = static_cast<typename W::word *>(d->local_data_address);
    for (size_t i = 0; i < n; ++i) p[i] = W::fill;
  });
  if (!floating) std::memset(d->local_data_address, 0, local_elements(d) * d->size);
}

}  // extern "C"
