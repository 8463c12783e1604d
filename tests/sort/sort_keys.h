// Key vectors for the sort tests: the input orders every kernel is run on,
// one-based buffers with guard words on both sides, and the bit-exact
// comparisons the checks use.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

namespace sorttest {

enum class Order { random, sorted, reversed, equal, organ_pipe, few };
inline const char *name_of(Order o) {
  switch (o) {
    case Order::random:
      return "random";
    case Order::sorted:
      return "sorted";
    case Order::reversed:
      return "reversed";
    case Order::equal:
      return "equal";
    case Order::organ_pipe:
      return "organ_pipe";
    default:
      return "few";
  }
}
inline const Order kOrders[] = {Order::random, Order::sorted,     Order::reversed,
                                Order::equal,  Order::organ_pipe, Order::few};
inline const int kCounts[] = {0, 1, 2, 7, 8, 1000, 1000000};

// Random keys over the whole range of K (floats: finite values of every
// magnitude and sign, -0.0 and +0.0 among them).
template <class K>
K random_key(std::mt19937_64 &g) {
  if constexpr (std::is_floating_point_v<K>) {
    std::uniform_real_distribution<double> mant(-1.0, 1.0);
    std::uniform_int_distribution<int> ex(-60, 60), pick(0, 99);
    const int p = pick(g);
    if (p == 0) return K(-0.0);
    if (p == 1) return K(0.0);
    return static_cast<K>(std::ldexp(mant(g), ex(g)));
  } else {
    return static_cast<K>(g());
  }
}

// A few distinct keys, the smallest and largest of K among them.
template <class K>
K few_key(std::mt19937_64 &g) {
  std::uniform_int_distribution<int> pick(0, 4);
  const int p = pick(g);
  if constexpr (std::is_floating_point_v<K>) {
    const K v[] = {K(-1.5), K(-0.0), K(0.0), K(2.0), std::numeric_limits<K>::max()};
    return v[p];
  } else {
    const K v[] = {std::numeric_limits<K>::min(), K(0), K(1), K(7), std::numeric_limits<K>::max()};
    return v[p];
  }
}

template <class K>
std::vector<K> make_keys(Order o, int n, uint64_t seed = 12345) {
  std::mt19937_64 g(seed + static_cast<uint64_t>(n));
  std::vector<K> v(static_cast<size_t>(n));
  for (auto &x : v) x = o == Order::few ? few_key<K>(g) : random_key<K>(g);
  switch (o) {
    case Order::sorted:
      std::sort(v.begin(), v.end());
      break;
    case Order::reversed:
      std::sort(v.begin(), v.end(), [](K a, K b) { return b < a; });
      break;
    case Order::equal:
      std::fill(v.begin(), v.end(), n ? v[0] : K());
      break;
    case Order::organ_pipe:
      std::sort(v.begin(), v.end());
      std::reverse(v.begin() + n / 2, v.end());
      break;
    default:
      break;
  }
  return v;
}

// Runs f(n, order, keys) for every count of counts and every order, under
// a trace that names the case.
template <class K, class Counts, class F>
void for_each_case(const char *name, const Counts &counts, F &&f) {
  for (int n : counts)
    for (Order o : kOrders) {
      SCOPED_TRACE(std::string(name) + " " + name_of(o) + " n=" + std::to_string(n));
      f(n, o, make_keys<K>(o, n));
    }
}

// Keys 1..n with kGuard guard words of a fixed pattern before and after.
template <class T>
class Guarded {
 public:
  static constexpr int kGuard = 4;
  explicit Guarded(const std::vector<T> &v) : buf_(v.size() + 2 * kGuard) {
    std::memset(buf_.data(), 0xA5, sizeof(T) * buf_.size());
    std::copy(v.begin(), v.end(), buf_.begin() + kGuard);
  }
  T *one_based() { return buf_.data() + kGuard - 1; }
  T *zero_based() { return buf_.data() + kGuard; }
  std::vector<T> values() const { return {buf_.begin() + kGuard, buf_.end() - kGuard}; }
  bool guards_intact() const {
    std::vector<unsigned char> pat(sizeof(T) * kGuard, 0xA5);
    const auto *b = reinterpret_cast<const unsigned char *>(buf_.data());
    const size_t tail = sizeof(T) * (buf_.size() - kGuard);
    return std::memcmp(b, pat.data(), pat.size()) == 0 &&
           std::memcmp(b + tail, pat.data(), pat.size()) == 0;
  }

 private:
  std::vector<T> buf_;
};

// Equal element by element by value (-0.0 == +0.0; the vectors hold no NaN).
template <class K>
bool same_values(const std::vector<K> &a, const std::vector<K> &b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

// The same bit patterns, in order.
template <class K>
bool same_bits(const std::vector<K> &a, const std::vector<K> &b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), sizeof(K) * a.size()) == 0);
}

// The same multiset of bit patterns.
template <class K>
bool same_patterns(std::vector<K> a, std::vector<K> b) {
  using U = std::conditional_t<sizeof(K) == 4, uint32_t, uint64_t>;
  auto bits = [](const std::vector<K> &v) {
    std::vector<U> u(v.size());
    if (!v.empty()) std::memcpy(u.data(), v.data(), sizeof(K) * v.size());
    std::sort(u.begin(), u.end());
    return u;
  };
  return bits(a) == bits(b);
}

// The stable ranking of v, one-based positions.
template <class K>
std::vector<int32_t> stable_ranking(const std::vector<K> &v) {
  std::vector<int32_t> ix(v.size());
  for (size_t k = 0; k < v.size(); ++k) ix[k] = static_cast<int32_t>(k + 1);
  std::stable_sort(ix.begin(), ix.end(), [&](int32_t a, int32_t b) { return v[a - 1] < v[b - 1]; });
  return ix;
}

}  // namespace sorttest
