// The 5-point operators of an N x N grid for the iterative solver
// benchmarks, whole in compressed rows: rows by grid points, columns
// ascending, `diag` on the diagonal, `lower` to the neighbours before a
// point (left and below) and `upper` to those after it.
#pragma once

#include <cstdint>
#include <vector>

namespace bench {

struct GridCsr {
  std::vector<int32_t> ptr{0}, cols;
  std::vector<double> vals;
};

inline GridCsr grid_operator(long N, double diag, double lower, double upper) {
  GridCsr g;
  const long n = N * N;
  g.ptr.reserve(n + 1);
  g.cols.reserve(5 * n);
  g.vals.reserve(5 * n);
  for (long i = 0; i < n; ++i) {
    const long r = i / N, c = i % N;
    auto put = [&](long j, double v) {
      g.cols.push_back(static_cast<int32_t>(j));
      g.vals.push_back(v);
    };
    if (r > 0) put(i - N, lower);
    if (c > 0) put(i - 1, lower);
    put(i, diag);
    if (c + 1 < N) put(i + 1, upper);
    if (r + 1 < N) put(i + N, upper);
    g.ptr.push_back(static_cast<int32_t>(g.cols.size()));
  }
  return g;
}

}  // namespace bench
