// The plan cache of vrenk_fft_plans.hpp. Slots live in chunks of kChunk that
// are allocated once and never move; a reader checks a slot number against
// the published count (acquire) before it reads the chunk pointer and the
// slot, which the planner wrote before its release store of the count.
#include "vrenk_fft_plans.hpp"

#include <atomic>
#include <map>
#include <mutex>
#include <utility>

#include "vrenk_errors.h"

namespace kov::fft {
namespace {

// Internal-error sites of this file.
constexpr int kPlannerFailed = 101;
constexpr int kCacheFull = 102;

constexpr std::uint32_t kChunk = 256;
constexpr std::uint32_t kChunks = 4096;

template <class R>
struct Cache {
  std::atomic<Plans<R> *> chunks[kChunks] = {};
  std::atomic<std::uint32_t> count{0};
  std::map<std::pair<Kind, int>, std::uint32_t> slots;  // under the planner mutex
};

// One cache per precision, for the life of the process: tables made at any
// time name its slots.
template <class R>
Cache<R> &cache() {
  static Cache<R> *c = new Cache<R>;
  return *c;
}

template <class R>
void require(la::fftw_plan_t<R> p) {
  if (!p) KOV_i_error_internal("fftpack_plans", kPlannerFailed);
}

// In place on n complex elements, both directions, aligned and any.
template <class R>
void plan_complex(Plans<R> &p, int n) {
  using C = typename la::Fftw<R>::element;
  C *buf = la::fftw_alloc<C>(static_cast<std::size_t>(n));
  if (!buf) KOV_i_error_malloc();
  const unsigned flags[2] = {kPlanRigour, kPlanRigour | FFTW_UNALIGNED};
  for (int a = 0; a < 2; ++a) {
    require<R>(p.forward[a] = la::plan_dft_1d(n, buf, buf, FFTW_FORWARD, flags[a]));
    require<R>(p.backward[a] = la::plan_dft_1d(n, buf, buf, FFTW_BACKWARD, flags[a]));
  }
  la::fftw_release(buf);
}

// n reals to their half spectrum (n / 2 + 1 complex elements) out of
// place, and back; the input of either may be overwritten.
template <class R>
void plan_real(Plans<R> &p, int n) {
  const std::size_t half = 2 * (static_cast<std::size_t>(n) / 2 + 1);
  R *x = la::fftw_alloc<R>(static_cast<std::size_t>(n));
  R *y = la::fftw_alloc<R>(half);
  if (!x || !y) KOV_i_error_malloc();
  const unsigned flags[2] = {kPlanRigour | FFTW_DESTROY_INPUT,
                             kPlanRigour | FFTW_DESTROY_INPUT | FFTW_UNALIGNED};
  for (int a = 0; a < 2; ++a) {
    require<R>(p.forward[a] = la::plan_dft_r2c_1d(n, x, y, flags[a]));
    require<R>(p.backward[a] = la::plan_dft_c2r_1d(n, y, x, flags[a]));
  }
  la::fftw_release(y);
  la::fftw_release(x);
}

}  // namespace

template <class R>
std::uint32_t plan_slot(Kind kind, int n) {
  Cache<R> &c = cache<R>();
  std::lock_guard<std::mutex> lock(la::fftw_planner_mutex());
  const auto key = std::make_pair(kind, n);
  if (auto it = c.slots.find(key); it != c.slots.end()) return it->second;
  const std::uint32_t slot = c.count.load(std::memory_order_relaxed);
  if (slot >= kChunk * kChunks) KOV_i_error_internal("fftpack_plans", kCacheFull);
  Plans<R> *chunk = c.chunks[slot / kChunk].load(std::memory_order_relaxed);
  if (!chunk) {
    chunk = new Plans<R>[kChunk];
    c.chunks[slot / kChunk].store(chunk, std::memory_order_release);
  }
  Plans<R> &p = chunk[slot % kChunk];
  p.n = n;
  p.kind = kind;
  if (kind == Kind::complex)
    plan_complex(p, n);
  else
    plan_real(p, n);
  c.slots.emplace(key, slot);
  c.count.store(slot + 1, std::memory_order_release);
  return slot;
}

template <class R>
const Plans<R> *plans_at(std::uint32_t slot, Kind kind, int n) {
  Cache<R> &c = cache<R>();
  if (slot >= c.count.load(std::memory_order_acquire)) return nullptr;
  const Plans<R> &p = c.chunks[slot / kChunk].load(std::memory_order_acquire)[slot % kChunk];
  return p.kind == kind && p.n == n ? &p : nullptr;
}

template <class R>
std::size_t cached_plan_count() {
  return cache<R>().count.load(std::memory_order_acquire);
}

#define KOV_FFT_PLAN_CACHE(L, N, R)                                       \
  template std::uint32_t plan_slot<R>(Kind, int);                         \
  template const Plans<R> *plans_at<R>(std::uint32_t, Kind, int);         \
  template std::size_t cached_plan_count<R>();
KOV_FFT_PLAN_CACHE(s, float, float)
KOV_FFT_PLAN_CACHE(d, double, double)
#undef KOV_FFT_PLAN_CACHE

}  // namespace kov::fft
