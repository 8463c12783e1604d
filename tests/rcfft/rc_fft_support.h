// The real FFT tests' reference: FFTW's r2c transform of the whole array
// (extents reversed, as FFTW reads row-major data), its half spectrum
// remapped to the packed layout, and element-wise checks of distributed
// arrays by global position.
#pragma once

#include <fftw3.h>
#include <mpi.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <vector>

#include <kov/kov-c.h>

#include "movers_support.h"

namespace rctest {

using movers::desc;
using cd = std::complex<double>;

inline long count_of(const std::vector<int> &n) {
  long c = 1;
  for (int e : n) c *= e;
  return c;
}

// Reproducible values in [-1, 1).
inline std::vector<double> input(long count, int salt) {
  std::vector<double> v(count);
  for (long i = 0; i < count; ++i) {
    unsigned long h = static_cast<unsigned long>(i) * 2654435761ul + static_cast<unsigned long>(salt) * 40503ul + 7;
    h ^= h >> 13;
    h *= 0x5bd1e995ul;
    h ^= h >> 15;
    v[i] = static_cast<double>(h % 20001) / 10000.0 - 1.0;
  }
  return v;
}

// The full spectrum X of the column-major real array x of extents n
// (rank 1 to 3), at any index.
class Spectrum {
 public:
  Spectrum(const std::vector<double> &x, const std::vector<int> &n) : n_(n) {
    while (n_.size() < 3) n_.push_back(1);
    const int r = static_cast<int>(n.size());
    h_ = n_[0] / 2 + 1;
    half_.resize(static_cast<size_t>(h_) * n_[1] * n_[2]);
    std::vector<double> in(x);
    std::vector<int> dims(n.rbegin(), n.rend());
    fftw_plan p = fftw_plan_dft_r2c(r, dims.data(), in.data(), reinterpret_cast<fftw_complex *>(half_.data()),
                                    FFTW_ESTIMATE);
    fftw_execute(p);
    fftw_destroy_plan(p);
  }
  cd at(long k0, long k1 = 0, long k2 = 0) const {
    k0 = mod(k0, n_[0]);
    k1 = mod(k1, n_[1]);
    k2 = mod(k2, n_[2]);
    if (k0 < h_) return half_[k0 + h_ * (k1 + n_[1] * k2)];
    return std::conj(half_[(n_[0] - k0) + h_ * (mod(-k1, n_[1]) + n_[1] * mod(-k2, n_[2]))]);
  }

 private:
  static long mod(long k, long n) { return ((k % n) + n) % n; }
  std::vector<int> n_;
  long h_ = 0;
  std::vector<cd> half_;
};

// The packed spectrum of a Hermitian line of even length L, L reals.
template <class F>
std::vector<double> packed_line(int L, F &&X) {
  std::vector<double> p(L);
  p[0] = X(0).real();
  p[1] = X(L / 2).real();
  for (int k = 1; k < L / 2; ++k) {
    p[2 * k] = X(k).real();
    p[2 * k + 1] = X(k).imag();
  }
  return p;
}

// The packed spectrum of x (extents n, all even), as reals in x's order.
inline std::vector<double> packed(const std::vector<double> &x, const std::vector<int> &n) {
  const Spectrum X(x, n);
  const int r = static_cast<int>(n.size());
  std::vector<double> p(x.size());
  if (r == 1) return packed_line(n[0], [&](long k) { return X.at(k); });
  const long h = n[0] / 2, N1 = n[1], N2 = r == 3 ? n[2] : 1;
  auto put = [&](long slot, cd v) {
    p[2 * slot] = v.real();
    p[2 * slot + 1] = v.imag();
  };
  // Slots Z(k, j, q) = X(k, j, q) for k >= 1.
  for (long q = 0; q < N2; ++q)
    for (long j = 0; j < N1; ++j)
      for (long k = 1; k < h; ++k) put(k + h * (j + N1 * q), X.at(k, j, q));
  // Two packed lines side by side in the reals of the slots at `first`,
  // `first + stride`, ... (count slots).
  auto pair_of_lines = [&](long first, long stride, long count, const std::vector<double> &a,
                           const std::vector<double> &b) {
    for (long t = 0; t < 2 * count; ++t) {
      const double v = t < count ? a[t] : b[t - count];
      p[2 * (first + stride * (t / 2)) + t % 2] = v;
    }
  };
  if (r == 2) {
    auto a = packed_line(n[1], [&](long j) { return X.at(0, j); });
    auto b = packed_line(n[1], [&](long j) { return X.at(h, j); });
    pair_of_lines(0, h, N1, a, b);
    return p;
  }
  for (long q = 0; q < N2; ++q)
    for (long j = 1; j < N1 / 2; ++j) {
      put(h * (j + N1 * q), X.at(0, j, q));
      put(h * (N1 / 2 + j + N1 * q), X.at(h, j, q));
    }
  const long plane = h * N1;
  auto line = [&](long k0, long k1) { return packed_line(n[2], [&](long q) { return X.at(k0, k1, q); }); };
  pair_of_lines(0, plane, N2, line(0, 0), line(0, N1 / 2));
  pair_of_lines(h * (N1 / 2), plane, N2, line(h, 0), line(h, N1 / 2));
  return p;
}

// Every local element of a (float or double) from v by global position.
inline void fill(KOV_array_t a, const std::vector<double> &v) {
  VRENK_descriptor_p d = desc(a);
  movers::for_each_local(d, [&](const long *g, unsigned char *p) {
    const double x = v[movers::linear(g, d->extents, d->rank)];
    if (d->type == KOV_TYPE_REAL4) {
      const float f = static_cast<float>(x);
      std::memcpy(p, &f, 4);
    } else {
      std::memcpy(p, &x, 8);
    }
  });
}

inline double element(VRENK_descriptor_p d, const unsigned char *p) {
  if (d->type == KOV_TYPE_REAL4) {
    float f;
    std::memcpy(&f, p, 4);
    return f;
  }
  double x;
  std::memcpy(&x, p, 8);
  return x;
}

// Elements of a, over every process, farther from scale * want than tol
// times the largest |scale * want|.
inline long differences(KOV_array_t a, const std::vector<double> &want, double tol, double scale = 1.0) {
  double biggest = 0;
  for (double w : want) biggest = std::max(biggest, std::abs(scale * w));
  VRENK_descriptor_p d = desc(a);
  long bad = 0;
  movers::for_each_local(d, [&](const long *g, unsigned char *p) {
    const double w = scale * want[movers::linear(g, d->extents, d->rank)];
    if (!(std::abs(element(d, p) - w) <= tol * biggest)) ++bad;
  });
  return movers::all_mismatches(bad);
}

inline double tolerance(int type) { return type == KOV_TYPE_REAL4 ? 1e-5 : 1e-12; }

}  // namespace rctest
