// The lagged Fibonacci generators: their records on the setup registry,
// the seeding from the process-wide Park-Miller state, the fill and the
// free.
//
// Setups are serialised by pm_mutex, which guards pm_val: each seeding
// reads and advances it, and a setup whose seed gives v <= 0 continues the
// sequence where the previous one left it. A start of 0 is the
// Park-Miller step's fixed point (every later value, pm_val included,
// would be 0 and the table all zeros but one word); it is replaced by
// kZeroStart. The id is taken under the same mutex, so ids follow the
// order of seeding. Nothing here communicates: ids are agreed over
// MPI_COMM_SELF.
//
// A fill registers itself in the record's running count, draws under the
// record's fill mutex (fills of one generator in several threads take
// turns on its table) and deregisters, waking a free that waits; a free
// marks the record, waits until no fill runs, then unlinks it. A fill
// that finds its record marked answers 33.
#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "vrenk_elem_types.hpp"
#include "vrenk_errors.h"
#include "vrenk_rand_fib.h"
#include "vrenk_setups.hpp"

namespace {

constexpr int32_t kModulus = 2147483647;  // 2^31 - 1
constexpr int32_t kZeroStart = 1073741823;
constexpr int32_t kOffset = 268435455;
constexpr int32_t kLow30 = 1073741823;
constexpr int kChunk = 2048;  // words drawn per round of a fill

// One Park-Miller step, by Schrage's method: no product leaves 32 bits.
int32_t pm(int32_t x) {
  const int32_t hi = x / 127773, lo = x % 127773;
  int32_t t = 16807 * lo - 2836 * hi;
  if (t < 0) t += kModulus;
  return t;
}

std::mutex pm_mutex;
int32_t pm_val = 7;

struct FibGen {
  int n, l, b;
  uint32_t mask, half;
  // What fills change, through the registry's shared (const) leases.
  mutable std::vector<uint32_t> table;
  mutable std::mutex state_mutex;  // running and free_pending
  mutable std::condition_variable idle;
  mutable int running = 0;
  mutable bool free_pending = false;
  mutable std::mutex fill_mutex;

  FibGen(int n_, int l_, int b_)
      : n(n_), l(l_), b(b_), mask(b_ >= 32 ? ~0u : (1u << b_) - 1), half(mask / 2), table(n_, 0) {}
};

using Registry = kov::Setups<FibGen>;

// The start of the seeding from seed and rank r.
int32_t start_of(int seed, int r) {
  int32_t v =
      static_cast<int32_t>(static_cast<uint32_t>(seed) * 128u + static_cast<uint32_t>(r) + 1u);
  if (v != INT32_MIN) v = v < 0 ? -v : v;
  if (v <= 0) return pm_val;
  if (v < kOffset) v += kOffset;
  const int32_t x = v & kLow30;
  return x == 0 ? kZeroStart : x;
}

// Draws count words of g into out (the fill mutex is held): word k is
// x_{k-n} + x_{k-n+l}, the table holding the n words before the first.
template <class Out>
void draw(const FibGen &g, long count, Out out) {
  const int n = g.n, lag = g.n - g.l;
  std::vector<uint32_t> w(static_cast<size_t>(n) + kChunk);
  std::copy(g.table.begin(), g.table.end(), w.begin());
  for (long done = 0; done < count;) {
    const long k = std::min<long>(kChunk, count - done);
    for (long j = 0; j < k; ++j) w[n + j] = (w[j] + w[lag + j]) & g.mask;
    out(w.data() + n, k, done);
    done += k;
    // The last n words drawn (with the older ones before a short round)
    // are the next round's history.
    std::copy(w.begin() + k, w.begin() + k + n, w.begin());
  }
  // Word j of the fill went to slot j mod n of the table.
  const long first = std::max<long>(0, count - n);
  for (long j = first; j < count; ++j) g.table[j % n] = w[n - (count - j)];
}

template <class R>
R value(uint32_t w, uint32_t half) {
  if constexpr (std::is_same_v<R, int>) {
    return static_cast<int>(w & half);
  } else if constexpr (std::is_same_v<R, double>) {
    return static_cast<double>(w & half) * (1.0 / (static_cast<double>(half) - 1.0));
  } else {
    return static_cast<float>(1.0 / (static_cast<double>(half) - 1.0)) *
           static_cast<float>(w & half);
  }
}

// Fills count elements of type T: one word per value (two per complex
// element, real part first); an integer8 element takes two words.
template <class T>
void fill(const FibGen &g, long count, T *data) {
  using R = kov::real_t<T>;
  if constexpr (std::is_same_v<T, int64_t>) {
    // Rounds hold an even number of words, so an element's two words come
    // in one round: the element is (w1 >> 1) 2^32 + w2.
    static_assert(kChunk % 2 == 0);
    draw(g, 2 * count, [&](const uint32_t *w, long k, long at) {
      for (long j = 0; j + 1 < k; j += 2)
        data[(at + j) / 2] =
            static_cast<int64_t>(static_cast<uint64_t>(w[j] >> 1) << 32 | w[j + 1]);
    });
  } else {
    R *out = reinterpret_cast<R *>(data);
    draw(g, count * kov::elem_of<T>::factor, [&](const uint32_t *w, long k, long at) {
      for (long j = 0; j < k; ++j) out[at + j] = value<R>(w[j], g.half);
    });
  }
}

}  // namespace

namespace kov::fib {

std::vector<uint32_t> table_of(int id) {
  auto g = Registry::get().find(id);
  if (!g) return {};
  std::lock_guard<std::mutex> hold(g->fill_mutex);
  return g->table;
}

int pm_state() {
  std::lock_guard<std::mutex> hold(pm_mutex);
  return pm_val;
}

}  // namespace kov::fib

extern "C" {

int VRENK_i_setup_rand_fib(int seed, int r, int n, int l, int b) {
  auto g = std::make_shared<FibGen>(n, l, b);
  std::lock_guard<std::mutex> hold(pm_mutex);
  int32_t y = pm(start_of(seed, r));
  for (int k = 0; k < l; ++k) y = pm(y);
  for (int i = 0; i < n; ++i) {
    y = pm(y);
    pm_val = y;
    g->table[i] = static_cast<uint32_t>(y);
  }
  for (uint32_t &w : g->table) w &= ~1u;
  if (n > 0) g->table[0] = 0;
  if (n == 17 && l == 5 && b == 32) g->table[7] |= 1u;
  return Registry::get().add(std::move(g), MPI_COMM_SELF);
}

int VRENK_i_rand_fib(int type, long count, void *data, int id) {
  auto g = Registry::get().find(id);
  if (!g) return KOV_ERR_ARG_SETUP;
  if (!kov::is_array_type(type)) return KOV_ERR_ARG_DTYPE;
  if (count < 1) return 0;
  {
    std::lock_guard<std::mutex> hold(g->state_mutex);
    if (g->free_pending) return KOV_ERR_ARG_SETUP;
    ++g->running;
  }
  {
    std::lock_guard<std::mutex> hold(g->fill_mutex);
    kov::dispatch_type(
        type, [&](auto e) { fill(*g, count, static_cast<typename decltype(e)::type *>(data)); });
  }
  std::lock_guard<std::mutex> hold(g->state_mutex);
  if (--g->running == 0 && g->free_pending) g->idle.notify_all();
  return 0;
}

int VRENK_i_free_rand_fib(int id) {
  auto g = Registry::get().find(id);
  if (!g) return KOV_ERR_ARG_SETUP;
  {
    std::unique_lock<std::mutex> hold(g->state_mutex);
    g->free_pending = true;
    g->idle.wait(hold, [&] { return g->running == 0; });
  }
  return Registry::get().remove(&id);
}

int lcg_1_park_miller(int s) {
  std::lock_guard<std::mutex> hold(pm_mutex);
  const int32_t x = s <= 0 ? pm_val : (s <= kOffset - 1 ? s + kOffset : s) & kLow30;
  pm_val = pm(x);
  return pm_val;
}

uint32_t lcg_2_park_miller(int s) {
  std::lock_guard<std::mutex> hold(pm_mutex);
  const int32_t x = s <= 0 ? pm_val : s & kLow30;
  pm_val = pm(x);
  return 2u * static_cast<uint32_t>(pm_val);
}

}  // extern "C"
