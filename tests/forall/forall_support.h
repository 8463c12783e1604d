// Shared pieces of the element access, forall, ramp and gather tests.
#pragma once

#include <gtest/gtest.h>
#include <mpi.h>

#include <vector>

#include <kov/kov-c.h>
#include "movers_support.h"

namespace foralltest {

using movers::desc;

// A two-axis grid shape for the process count: 1x1, 2x1, 3x1, 2x2, 5x1, 3x2.
inline std::vector<int> grid2(int np) {
  if (np % 2 == 0 && np >= 4) return {np / 2, 2};
  return {np, 1};
}

// 0-based linear index of g over extents, axis 0 fastest or last axis
// fastest, written out from the definition.
inline long linear_of(const std::vector<int> &g, const std::vector<int> &ext, bool column) {
  long n = 0;
  const int r = static_cast<int>(ext.size());
  if (column)
    for (int k = r - 1; k >= 0; --k) n = n * ext[k] + g[k];
  else
    for (int k = 0; k < r; ++k) n = n * ext[k] + g[k];
  return n;
}

// Calls f(g) for every global coordinate vector of the extents, axis 0
// fastest.
template <class F>
void every_index(const std::vector<int> &ext, F f) {
  long n = 1;
  for (int e : ext) n *= e;
  std::vector<int> g(ext.size(), 0);
  for (long t = 0; t < n; ++t) {
    long rest = t;
    for (size_t k = 0; k < ext.size(); ++k) {
      g[k] = static_cast<int>(rest % ext[k]);
      rest /= ext[k];
    }
    f(g);
  }
}

// True on every rank when it is true on all of them.
inline bool everywhere(bool ok) {
  int v = ok ? 1 : 0, all = 0;
  MPI_Allreduce(&v, &all, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD);
  return all == 1;
}

}  // namespace foralltest
