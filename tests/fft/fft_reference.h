// References for the FFTPACK-layer tests: the direct DFT in long double,
// the largest error relative to the reference's largest magnitude, and
// areas with guard elements around what a routine may touch.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstring>
#include <vector>

namespace ffttest {

using cld = std::complex<long double>;

// X(j) = sum over k of x(k) exp(sign 2 pi i jk / n), from the n roots of
// unity, indexed by jk mod n so that no large angle loses accuracy.
inline std::vector<cld> direct_dft(const std::vector<cld> &x, int sign) {
  const long n = static_cast<long>(x.size());
  const long double pi = 3.141592653589793238462643383279502884L;
  std::vector<cld> w(n), out(n);
  for (long m = 0; m < n; ++m) {
    const long double t = 2 * pi * static_cast<long double>(m) / static_cast<long double>(n);
    w[m] = cld(std::cos(t), sign * std::sin(t));
  }
  for (long j = 0; j < n; ++j) {
    cld s = 0;
    for (long k = 0; k < n; ++k) s += x[k] * w[(j * k) % n];
    out[j] = s;
  }
  return out;
}

// max |got - want| / max |want|.
template <class G>
double worst(const G *got, const std::vector<cld> &want) {
  long double err = 0, scale = 0;
  for (std::size_t i = 0; i < want.size(); ++i) {
    const cld g(got[i].real, got[i].imag);
    err = std::max(err, std::abs(g - want[i]));
    scale = std::max(scale, std::abs(want[i]));
  }
  return static_cast<double>(err / std::max(scale, 1e-300L));
}

// Reproducible values in [-1, 1).
inline double value(long i, int salt) {
  unsigned long h = static_cast<unsigned long>(i) * 2654435761ul + static_cast<unsigned long>(salt) * 40503ul;
  h ^= h >> 13;
  h *= 0x5bd1e995ul;
  h ^= h >> 15;
  return static_cast<double>(h % 200001ul) / 100000.0 - 1.0;
}

// An area of `inner` elements of T between guard elements, all filled
// with a byte pattern at first; intact() says whether the guards and any
// range of the inner part still hold it.
template <class T>
class Guarded {
 public:
  static constexpr unsigned char kFill = 0xa5;
  Guarded(std::size_t inner, std::size_t guard) : guard_(guard), all_(inner + 2 * guard) {
    std::memset(static_cast<void *>(all_.data()), kFill, all_.size() * sizeof(T));
  }
  T *data() { return all_.data() + guard_; }
  // Whether elements [from, to) of the inner part, and the guards, are untouched.
  bool intact(std::size_t from, std::size_t to) const {
    return untouched(0, guard_) && untouched(guard_ + from, guard_ + to) &&
           untouched(all_.size() - guard_, all_.size());
  }
  bool guards_intact() const { return intact(0, 0); }

 private:
  bool untouched(std::size_t from, std::size_t to) const {
    const auto *b = reinterpret_cast<const unsigned char *>(all_.data());
    for (std::size_t i = from * sizeof(T); i < to * sizeof(T); ++i)
      if (b[i] != kFill) return false;
    return true;
  }
  std::size_t guard_;
  std::vector<T> all_;
};

}  // namespace ffttest
