// What the cosine and sine tests share: arrays of a given layout, the
// report line of a refusal, a code's agreement across processes, and the
// independent references (FFTW's r2r transforms and direct sums) along
// every axis of a column-major array.
#pragma once

#include <fftw3.h>
#include <mpi.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <kov/kov-c.h>

#include "rc_fft_support.h"

namespace r2rtest {

using movers::world_rank;
using movers::world_size;

inline bool same_everywhere(int v) {
  int span[2] = {v, -v};
  MPI_Allreduce(MPI_IN_PLACE, span, 2, MPI_INT, MPI_MAX, MPI_COMM_WORLD);
  return span[0] == -span[1];
}

inline std::string report(const char *entry, const char *code) {
  return std::string("KOV error: ") + entry + " (process " + std::to_string(world_rank()) + "), error = " + code +
         "\n";
}

// How an array is laid out for a case.
enum class Layout {
  one,     // held whole by process 0
  last,    // the last axis in blocks of extent / P over a 1 x .. x P grid
  cyclic,  // the last axis in blocks of 2 over a 1 x .. x P grid
  first,   // the first axis spread (blocks of ceil(extent / P)), others whole
};

// An array of extents n and type in a layout, over the processes listed
// (empty: all), released with its grid.
struct Array {
  KOV_array_t a = nullptr;
  KOV_pgrid_t grid = nullptr;
  Array(std::vector<int> n, int type, Layout how = Layout::last, std::vector<int> procs = {}) {
    const int r = static_cast<int>(n.size());
    const int P = procs.empty() ? world_size() : static_cast<int>(procs.size());
    std::vector<int> shape(r, 1), blocks(n);
    const int axis = how == Layout::first ? 0 : r - 1;
    if (how != Layout::one) {
      shape[axis] = P;
      blocks[axis] = how == Layout::cyclic ? 2 : (n[axis] + P - 1) / P;
    }
    grid = movers::make_grid(shape, how == Layout::one ? std::vector<int>{0} : procs);
    a = movers::make_array(grid, n, type, blocks);
  }
  ~Array() {
    KOV_free(&a);
    KOV_free_process_grid(&grid);
  }
  Array(const Array &) = delete;
  Array &operator=(const Array &) = delete;
};

// A one-axis transform of a line of n doubles, in place.
using Line = std::function<void(int n, double *x)>;

// The column-major array x of extents n transformed along every axis, in
// axis order, by line.
inline std::vector<double> along_every_axis(std::vector<double> x, const std::vector<int> &n, const Line &line) {
  long stride = 1;
  const long total = static_cast<long>(x.size());
  for (size_t k = 0; k < n.size(); ++k) {
    const int len = n[k];
    std::vector<double> buf(len);
    for (long base = 0; base < total; ++base) {
      if ((base / stride) % len != 0) continue;  // the first element of each line
      for (int i = 0; i < len; ++i) buf[i] = x[base + i * stride];
      line(len, buf.data());
      for (int i = 0; i < len; ++i) x[base + i * stride] = buf[i];
    }
    stride *= len;
  }
  return x;
}

// FFTW's r2r transform of kind on n elements; out = scale * R.
inline void fftw_line(fftw_r2r_kind kind, int n, double *x, double scale) {
  if (n <= 0) return;
  std::vector<double> out(n);
  fftw_plan p = fftw_plan_r2r_1d(n, x, out.data(), kind, FFTW_ESTIMATE);
  fftw_execute(p);
  fftw_destroy_plan(p);
  for (int i = 0; i < n; ++i) x[i] = scale * out[i];
}

// The orthonormal type II transform from FFTW's REDFT10 (R = 2 sum x[n]
// cos(pi k (2n + 1) / (2N))): y[k] = sqrt(2/N) e(k) R[k] / 2.
inline void dct2_fftw(int n, double *x) {
  fftw_line(FFTW_REDFT10, n, x, 0.5 * std::sqrt(2.0 / n));
  x[0] /= std::sqrt(2.0);
}

// The orthonormal type III transform as a direct O(N^2) sum.
inline void dct3_direct(int n, double *y) {
  const double pi = std::acos(-1.0);
  std::vector<double> x(n, 0.0);
  for (int j = 0; j < n; ++j) {
    long double s = 0;
    for (int k = 0; k < n; ++k) {
      const double e = k == 0 ? 1.0 / std::sqrt(2.0) : 1.0;
      // The angle's multiple of pi / (2N) reduced exactly, so that the
      // cosine's argument stays below 2 pi.
      const long turn = (static_cast<long>(k) * (2L * j + 1)) % (4L * n);
      s += e * y[k] * std::cos(pi * static_cast<double>(turn) / (2.0 * n));
    }
    x[j] = std::sqrt(2.0 / n) * static_cast<double>(s);
  }
  for (int j = 0; j < n; ++j) y[j] = x[j];
}

// The sine transform from FFTW's RODFT00 of length N - 1 on elements 1 to
// N - 1 (R = 2 sum x[j] sin(pi j k / N)): y[0] = 0, y[k] = R / 2.
inline void dst_fftw(int n, double *x) {
  fftw_line(FFTW_RODFT00, n - 1, x + 1, 0.5);
  x[0] = 0.0;
}

}  // namespace r2rtest
