// Strided lines transformed a few at a time. The lines of one axis of a
// column-major array that is not the first lie `stride` elements apart
// within a line, and neighbouring lines are neighbours in memory. Taking
// one line at a time would read a whole cache line for every element used;
// gathering a group of neighbouring lines together reads each cache line
// once for the whole group. Each line of the group is gathered into a
// scratch line of its own, transformed there with unit stride and
// scattered back.
//
// Scratch lines come from storage the kernel may write: its work vectors
// and the unused front of each axis table (the first n complex elements of
// a table for length n, which the platform never touches). Nothing is
// allocated.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>

#include "local_platform.hpp"

namespace kov::rcfft {

// Scratch storage: an area and how many complex elements it holds.
template <class C>
struct Area {
  C *p;
  int64_t size;
};

// Up to kGroup scratch lines of n elements carved from the areas, in their
// order; a null area gives none.
template <class C>
struct Scratch {
  static constexpr int kGroup = 8;
  C *line[kGroup];
  int count = 0;
  Scratch(int64_t n, std::initializer_list<Area<C>> areas) {
    for (const Area<C> &a : areas)
      for (int64_t s = 0; a.p && (s + 1) * n <= a.size && count < kGroup; ++s) line[count++] = a.p + s * n;
  }
};

// Lines l = 0 .. count-1 of n elements, line l starting at z + l and its
// elements `stride` apart, transformed in place along their length with
// the axis table t (the platform's table at its element n).
template <class C>
void transform_strided(bool forward, C *z, int64_t n, int64_t stride, int64_t count, const Scratch<C> &s,
                       C *t) {
  using R = real_t<C>;
  for (int64_t first = 0; first < count; first += s.count) {
    const int g = static_cast<int>(std::min<int64_t>(s.count, count - first));
    C *base = z + first;
    for (int64_t j = 0; j < n; ++j) {
      const C *from = base + j * stride;
      for (int b = 0; b < g; ++b) s.line[b][j] = from[b];
    }
    for (int b = 0; b < g; ++b) Platform<R>::cfft(forward, static_cast<int>(n), s.line[b], t);
    for (int64_t j = 0; j < n; ++j) {
      C *to = base + j * stride;
      for (int b = 0; b < g; ++b) to[b] = s.line[b][j];
    }
  }
}

}  // namespace kov::rcfft
