// The public sort and grade entries and their argument checks.
//
// Every entry opens its scope, translates and locks its arrays (A, then G)
// at request level 0, checks, runs the driver and reports a non-zero code.
// Descending order is the ascending sort or grade of A with its order
// reversed in place before and restored after: integers by bitwise NOT,
// which reverses their order exactly (the most negative value included),
// floats by negation, so that every zero comes back with its own sign.
// Equal keys stay equal, so descending grades keep ties in the stable
// order of the ascending grade. A refused call leaves A untouched: the
// checks run before anything is reversed.
#include <climits>

#include "psort_types.hpp"
#include "vrenk_entry.hpp"
#include "vrenk_handles.h"
#include "vrenk_psort.h"
#include "vrenk_safety.h"

namespace {

using namespace kov::sort;

constexpr int kLockLevel = VRENK_PGRID_LOCK_ALL;

// Reverses (and, applied again, restores) the order of A's local keys.
void reverse_order(VRENK_descriptor_p a) {
  if (!a->local_data_address) return;
  int64_t n = 1;
  for (int k = 0; k < a->rank; ++k) n *= a->subgrid_sizes[k];
  dispatch(a->type, [&](auto e) {
    using K = typename decltype(e)::type;
    K *x = static_cast<K *>(a->local_data_address);
    for (int64_t i = 0; i < n; ++i) {
      if constexpr (std::is_integral_v<K>)
        x[i] = ~x[i];
      else
        x[i] = -x[i];
    }
  });
}

// Runs the driver on A, reversed around it when down is set.
template <class Driver>
int ordered(VRENK_descriptor_p a, bool down, Driver &&driver) {
  if (down) reverse_order(a);
  const int rc = driver();
  if (down) reverse_order(a);
  return rc;
}

// An options word other than 0 or 1 (read as unsigned, so any negative
// value too).
bool bad_options(const int *options) {
  return options && (static_cast<unsigned>(options[0]) > 1 || static_cast<unsigned>(options[1]) > 1);
}

// The whole array, or one axis.
constexpr int kWhole = INT_MIN;

// A sort over the whole array (axis kWhole) or along one axis.
int sort_entry(const char *name, KOV_array_t a, int axis, const int *options, bool down) {
  return kov::entry(name, [&](kov::Call &call) {
    VRENK_descriptor_p d = VRENK_i_translate_to_vrenk_desc(a);
    call.lock(kLockLevel, d);
    if (bad_options(options)) return KOV_ERR_ARG_OP;
    if (axis == kWhole) {
      KOV_CALL(kov_i_sort_args_check(d));
      return ordered(d, down, [&] { return KOV_i_sort(d, nullptr, options); });
    }
    KOV_CALL(kov_i_sort_detailed_args_check(d, axis));
    return ordered(d, down, [&] { return KOV_i_sort_detailed(d, nullptr, axis, options); });
  });
}

int grade_entry(const char *name, KOV_array_t a, KOV_array_t g, int axis, bool down) {
  return kov::entry(name, [&](kov::Call &call) {
    VRENK_descriptor_p da = VRENK_i_translate_to_vrenk_desc(a);
    VRENK_descriptor_p dg = VRENK_i_translate_to_vrenk_desc(g);
    call.lock(kLockLevel, da, dg);
    if (axis == kWhole) {
      KOV_CALL(kov_i_grade_args_check(da, dg));
      return ordered(da, down, [&] { return KOV_i_grade(da, dg); });
    }
    KOV_CALL(kov_i_grade_detailed_args_check(da, dg, axis));
    return ordered(da, down, [&] { return KOV_i_grade_detailed(da, dg, axis); });
  });
}

int check_type(VRENK_descriptor_p a) { return is_key_type(a->type) ? 0 : KOV_ERR_ARG_DTYPE; }

}  // namespace

extern "C" {

int kov_i_sort_args_check(VRENK_descriptor_p a) {
  KOV_CALL(validate_vrenk_array(a));
  return check_type(a);
}

int kov_i_sort_detailed_args_check(VRENK_descriptor_p a, int axis) {
  KOV_CALL(kov_i_sort_args_check(a));
  return validate_axis(a, axis);
}

int kov_i_grade_args_check(VRENK_descriptor_p a, VRENK_descriptor_p g) {
  KOV_CALL(validate_vrenk_array(a));
  KOV_CALL(validate_vrenk_array(g));
  KOV_CALL(check_type(a));
  if (g->rank != 2) return KOV_ERR_ARG_RANK;
  if (g->type != KOV_TYPE_INT4) return KOV_ERR_ARG_DTYPE;
  if (g->extents[0] != a->rank) return KOV_ERR_ARG_EXTENTS;
  int64_t n = 1;
  for (int k = 0; k < a->rank; ++k) n *= a->extents[k];
  return g->extents[1] == n ? 0 : KOV_ERR_ARG_EXTENTS;
}

int kov_i_grade_detailed_args_check(VRENK_descriptor_p a, VRENK_descriptor_p g, int axis) {
  KOV_CALL(validate_vrenk_array(a));
  KOV_CALL(validate_vrenk_array(g));
  KOV_CALL(validate_axis(a, axis));
  KOV_CALL(check_type(a));
  if (g->rank != a->rank) return KOV_ERR_ARG_RANK;
  if (g->type != KOV_TYPE_INT4) return KOV_ERR_ARG_DTYPE;
  for (int k = 0; k < a->rank; ++k)
    if (g->extents[k] != a->extents[k]) return KOV_ERR_ARG_EXTENTS;
  return 0;
}

int KOV_sort(KOV_array_t a) { return sort_entry("KOV_sort", a, kWhole, nullptr, false); }
int KOV_sort_up(KOV_array_t a) { return sort_entry("KOV_sort_up", a, kWhole, nullptr, false); }
int KOV_sort_down(KOV_array_t a) { return sort_entry("KOV_sort_down", a, kWhole, nullptr, true); }

int KOV_sort_detailed_up(KOV_array_t a, int axis) {
  return sort_entry("KOV_sort_detailed_up", a, axis, nullptr, false);
}
int KOV_sort_detailed_down(KOV_array_t a, int axis) {
  return sort_entry("KOV_sort_detailed_down", a, axis, nullptr, true);
}
int KOV_sort_detailed(KOV_array_t a, int axis, int *options) {
  const bool down = options && options[1] == 1;
  return sort_entry("KOV_sort_detailed", a, axis, options, down);
}

int KOV_grade_up(KOV_array_t a, KOV_array_t g) { return grade_entry("KOV_grade_up", a, g, kWhole, false); }
int KOV_grade_down(KOV_array_t a, KOV_array_t g) { return grade_entry("KOV_grade_down", a, g, kWhole, true); }
int KOV_grade_detailed_up(KOV_array_t a, KOV_array_t g, int axis) {
  return grade_entry("KOV_grade_up", a, g, axis, false);
}
int KOV_grade_detailed_down(KOV_array_t a, KOV_array_t g, int axis) {
  return grade_entry("KOV_grade_down", a, g, axis, true);
}

}  // extern "C"
