// References and fixtures for the one-process real FFT layer's tests: the
// members of each precision, the tables of a shape made by the set-ups,
// FFTW's transforms in double (row-major, so the extents go in reversed)
// and their values written into the packed layouts, and the error measure.
#pragma once

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <string>
#include <vector>

#include "../fft/fft_reference.h"
#include "vrenk_rcfft_local.hpp"

namespace rcfftest {

// The layer's members of each precision, with the tolerance of its checks.
template <class R>
struct Members : kov::rcfft::Local<R> {
  static constexpr double tol = sizeof(R) == 4 ? 1e-5 : 1e-12;
};

// Extents of rank 1 to 3, axis 0 first (varying fastest).
struct Shape {
  std::vector<int> n;
  Shape(std::initializer_list<int> e) : n(e) {}
  int rank() const { return static_cast<int>(n.size()); }
  long count() const {
    long c = 1;
    for (int e : n) c *= e;
    return c;
  }
  int at(int a) const { return a < rank() ? n[a] : 1; }
  std::string text() const {
    std::string s;
    for (int e : n) s += (s.empty() ? "" : "x") + std::to_string(e);
    return s;
  }
};

// The tables and work vectors of the real transforms of a shape, and the
// transforms through the by-value entries.
template <class R>
struct RealTables {
  using M = Members<R>;
  using C = typename M::C;
  explicit RealTables(const Shape &s) : shape(s) {
    if (s.rank() == 1) M::fft1drh_i(&real_table, s.n[0]);
    if (s.rank() == 2) M::fft2drh_i(&slot[0], &slot[1], &slot[2], &slot[3], s.n[0], s.n[1]);
    if (s.rank() == 3) M::fft3drh_i(&slot[0], &slot[1], &slot[2], &slot[3], &slot[4], s.n[0], s.n[1], s.n[2]);
  }
  ~RealTables() {
    std::free(real_table);
    for (C *p : slot) std::free(p);
  }
  RealTables(const RealTables &) = delete;
  RealTables &operator=(const RealTables &) = delete;
  void run(R *x, bool forward) {
    const auto &n = shape.n;
    if (shape.rank() == 1) (forward ? M::fft1drh : M::fft1dhr)(n[0], x, real_table);
    if (shape.rank() == 2) (forward ? M::fft2drh : M::fft2dhr)(x, n[0], n[1], slot[0], slot[1], slot[2], slot[3]);
    if (shape.rank() == 3)
      (forward ? M::fft3drh : M::fft3dhr)(x, n[0], n[1], n[2], slot[0], slot[1], slot[2], slot[3], slot[4]);
  }
  Shape shape;
  R *real_table = nullptr;
  C *slot[5] = {};
};

// Reproducible values in [-1, 1).
template <class R>
std::vector<R> random_reals(long count, int salt) {
  std::vector<R> x(count);
  for (long i = 0; i < count; ++i) x[i] = static_cast<R>(ffttest::value(i, salt));
  return x;
}

using cd = std::complex<double>;

// The full complex DFT (negative exponent for sign -1) of a column-major
// complex array of the shape, by FFTW in double.
inline std::vector<cd> full_dft(const Shape &s, std::vector<cd> in, int sign) {
  std::vector<cd> out(in.size());
  std::vector<int> rev(s.n.rbegin(), s.n.rend());
  auto *i = reinterpret_cast<fftw_complex *>(in.data());
  auto *o = reinterpret_cast<fftw_complex *>(out.data());
  fftw_plan p = fftw_plan_dft(s.rank(), rev.data(), i, o, sign, FFTW_ESTIMATE);
  fftw_execute(p);
  fftw_destroy_plan(p);
  return out;
}

// X(k0, k1, k2) for k0 <= n0/2 by FFTW's r2c transform in double.
struct HalfSpectrum {
  Shape s;
  std::vector<cd> x;
  cd operator()(long k0, long k1 = 0, long k2 = 0) const {
    return x[k0 + (s.n[0] / 2 + 1) * (k1 + s.at(1) * k2)];
  }
};
template <class R>
HalfSpectrum half_spectrum(const Shape &s, const std::vector<R> &in) {
  std::vector<double> d(in.begin(), in.end());
  HalfSpectrum h{s, std::vector<cd>((s.n[0] / 2 + 1) * s.count() / s.n[0])};
  std::vector<int> rev(s.n.rbegin(), s.n.rend());
  fftw_plan p = fftw_plan_dft_r2c(s.rank(), rev.data(), d.data(), reinterpret_cast<fftw_complex *>(h.x.data()),
                                  FFTW_ESTIMATE);
  fftw_execute(p);
  fftw_destroy_plan(p);
  return h;
}

// The rank-1 packed spectrum of a Hermitian sequence A of length n (given
// for k <= n/2) into put(q, value), q = 0 .. n-1.
template <class A, class Put>
void pack_1d(long n, A a, Put put) {
  put(0, a(0).real());
  put(1, a(n / 2).real());
  for (long k = 1; k < n / 2; ++k) {
    put(2 * k, a(k).real());
    put(2 * k + 1, a(k).imag());
  }
}

// What the packed layout of the shape holds for the input, from FFTW.
template <class R>
std::vector<double> packed_reference(const Shape &s, const std::vector<R> &in) {
  const HalfSpectrum X = half_spectrum(s, in);
  std::vector<double> r(s.count());
  const long n0 = s.n[0], m = n0 / 2;
  if (s.rank() == 1) {
    pack_1d(n0, [&](long k) { return X(k); }, [&](long q, double v) { r[q] = v; });
    return r;
  }
  const long n1 = s.n[1], h1 = n1 / 2, n2 = s.at(2);
  // Slot Z(k, j, p) as two reals.
  auto z = [&](long k, long j, long p, cd v) {
    r[2 * k + n0 * (j + n1 * p)] = v.real();
    r[2 * k + 1 + n0 * (j + n1 * p)] = v.imag();
  };
  for (long p = 0; p < n2; ++p)
    for (long j = 0; j < n1; ++j)
      for (long k = 1; k < m; ++k) z(k, j, p, X(k, j, p));
  for (long p = 0; p < n2; ++p)
    for (long j = 1; j < h1; ++j) {
      z(0, j, p, X(0, j, p));
      z(0, h1 + j, p, X(m, j, p));
    }
  if (s.rank() == 2) {
    z(0, 0, 0, cd(X(0, 0).real(), X(0, h1).real()));
    z(0, h1, 0, cd(X(m, 0).real(), X(m, h1).real()));
    return r;
  }
  // The lines Z(0, 0, .) and Z(0, h1, .) as 2 n2 reals each: two packed
  // spectra along axis 2.
  for (long k : {0L, m})
    for (long half = 0; half < 2; ++half) {
      const long col = (k == 0 ? 0 : h1);
      auto put = [&](long q, double v) {
        const long at = half * n2 + q;  // the real's place on the line
        r[n0 * col + (at / 2) * n0 * n1 + at % 2] = v;
      };
      pack_1d(n2, [&](long p) { return X(k, half * h1, p); }, put);
    }
  return r;
}

// max |got - want| / max |want|.
template <class G, class W>
double relative_error(const std::vector<G> &got, const std::vector<W> &want) {
  double err = 0, scale = 0;
  for (std::size_t i = 0; i < want.size(); ++i) {
    err = std::max(err, std::abs(static_cast<double>(got[i]) - static_cast<double>(want[i])));
    scale = std::max(scale, std::abs(static_cast<double>(want[i])));
  }
  return err / std::max(scale, 1e-300);
}

}  // namespace rcfftest
