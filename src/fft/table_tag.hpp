// What an FFTPACK-layer table holds: a tag of 16 bytes at its start that
// says which routine family made it (c, z, r, d), for which length, and
// which slot of the plan cache serves it. Everything else in the caller's
// area is left alone (a complex table) or is the transforms' scratch (a
// real table). A transform given a table whose tag is not that of its own
// family and length stops with an internal error instead of running.
#pragma once

#include <cstdint>
#include <cstring>

#include "vrenk_fft_plans.hpp"
#include "vrenk_errors.h"

namespace kov::fft {

struct Tag {
  std::uint32_t magic;
  std::uint32_t family;  // the routines' letter
  std::int32_t n;
  std::uint32_t slot;
};
static_assert(sizeof(Tag) == 16);

inline constexpr std::uint32_t kTagMagic = 0x4b465054u;

// Internal-error site: a table of another family or length.
inline constexpr int kForeignTable = 201;

// Plans the cache slot of (kind, n) in precision R and tags table with it.
template <class R>
void make_table(void *table, char family, Kind kind, int n) {
  const Tag t{kTagMagic, static_cast<std::uint32_t>(family), n, plan_slot<R>(kind, n)};
  std::memcpy(table, &t, sizeof t);
}

// The plans a table made by make_table<R>(table, family, kind, n) names.
template <class R>
const Plans<R> &table_plans(const void *table, char family, Kind kind, int n) {
  Tag t;
  std::memcpy(&t, table, sizeof t);
  const Plans<R> *p = nullptr;
  if (t.magic == kTagMagic && t.family == static_cast<std::uint32_t>(family) && t.n == n)
    p = plans_at<R>(t.slot, kind, n);
  if (!p) KOV_i_error_internal("fftpack_table", kForeignTable);
  return *p;
}

}  // namespace kov::fft
