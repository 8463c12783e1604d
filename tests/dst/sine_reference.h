// The reference for the sine transform's tests: FFTW's RODFT00 (the
// type-I sine transform, R[k] = 2 sum x[j] sin(pi (j+1)(k+1) / (n+1))) in
// double on elements 1 .. N-1 of every line along every axis, halved per
// axis; every element with an index 0 on some axis is 0. Plus the data
// the tests fill arrays with and the error measure.
#pragma once

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace dsttest {

// A value for global linear index g, away from 0 and of both signs.
inline double value_at(long long g) { return std::sin(0.7 * static_cast<double>(g) + 0.3) + 0.25; }

// The multi-axis sine transform of the column-major array x of extents n
// (rank 1 to 3, every extent at least 2).
inline std::vector<double> sine_reference(const std::vector<double> &x, const std::vector<int> &n) {
  const int rank = static_cast<int>(n.size());
  int inner[3] = {1, 1, 1};
  long long count = 1;
  for (int a = 0; a < rank; ++a) {
    inner[a] = n[a] - 1;
    count *= n[a];
  }
  const long long interior = static_cast<long long>(inner[0]) * inner[1] * inner[2];
  std::vector<double> in(static_cast<size_t>(interior)), out(in.size());
  auto at = [&](int i0, int i1, int i2) {
    return static_cast<long long>(i0) + static_cast<long long>(n[0]) * (i1 + (rank > 1 ? n[1] : 1) * i2);
  };
  // FFTW is row-major: axis 0 varies fastest, so it is FFTW's last.
  for (int i2 = 0; i2 < inner[2]; ++i2)
    for (int i1 = 0; i1 < inner[1]; ++i1)
      for (int i0 = 0; i0 < inner[0]; ++i0)
        in[i0 + inner[0] * (i1 + inner[1] * static_cast<long long>(i2))] =
            x[at(i0 + 1, rank > 1 ? i1 + 1 : 0, rank > 2 ? i2 + 1 : 0)];
  int dims[3];
  fftw_r2r_kind kinds[3];
  for (int a = 0; a < rank; ++a) {
    dims[a] = inner[rank - 1 - a];
    kinds[a] = FFTW_RODFT00;
  }
  fftw_plan p = fftw_plan_r2r(rank, dims, in.data(), out.data(), kinds, FFTW_ESTIMATE);
  fftw_execute(p);
  fftw_destroy_plan(p);
  const double scale = std::pow(0.5, rank);
  std::vector<double> y(static_cast<size_t>(count), 0.0);
  for (int i2 = 0; i2 < inner[2]; ++i2)
    for (int i1 = 0; i1 < inner[1]; ++i1)
      for (int i0 = 0; i0 < inner[0]; ++i0)
        y[at(i0 + 1, rank > 1 ? i1 + 1 : 0, rank > 2 ? i2 + 1 : 0)] =
            scale * out[i0 + inner[0] * (i1 + inner[1] * static_cast<long long>(i2))];
  return y;
}

// The largest |got - want| over the largest |want| (over `top` when it is
// given, for a part of a larger result).
template <class R>
double relative_error(const R *got, const std::vector<double> &want, double top = 0) {
  double err = 0, largest = 0;
  for (size_t i = 0; i < want.size(); ++i) {
    err = std::max(err, std::abs(static_cast<double>(got[i]) - want[i]));
    largest = std::max(largest, std::abs(want[i]));
  }
  if (top <= 0) top = largest;
  return top > 0 ? err / top : err;
}

inline double largest(const std::vector<double> &v) {
  double top = 0;
  for (double x : v) top = std::max(top, std::abs(x));
  return top;
}

template <class R>
constexpr double tolerance() {
  return sizeof(R) == 4 ? 1e-5 : 1e-13;
}

}  // namespace dsttest
