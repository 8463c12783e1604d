// Work buffers of the distributed circular shift, kept between calls: a
// shift of a large array needs buffers of the size of what changes owner,
// and fresh pages cost more to fault in than the copies into them.
//
// Each thread keeps its own few freed buffers (at most 4), and the buffers
// kept by all threads of the process together hold at most 64 MiB
// (kCapBytes): a buffer given back that would pass the cap pushes out the
// thread's oldest ones, and one larger than the cap is released at once,
// so after a shift of any size the process holds no more than the cap in
// kept buffers. A thread's buffers are released when the thread ends, and
// every thread's at shut-down. Buffers of a megabyte and more are mapped
// on their own, so a released one goes back to the system at once instead
// of staying in the heap.
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "piece_requests.h"
#include "vrenk_cshift.h"
#include "vrenk_errors.h"
#include "vrenk_global.h"

namespace {

constexpr long kCapBytes = 64L << 20;
constexpr size_t kKeep = 4;
struct Kept {
  void *data;
  long bytes;
};

void *allocate(long bytes) {
  return kov::movers::scratch_take(static_cast<size_t>(bytes));
}

void release(const Kept &k) {
  kov::movers::scratch_give(k.data, static_cast<size_t>(k.bytes));
}

std::atomic<long> kept_bytes{0};

// One thread's kept buffers, oldest first. The list of every thread's
// pools lets shut-down release them all; it is never destroyed, so a
// thread that ends during static destruction still finds it.
struct Pool;
std::mutex &pools_mutex() {
  static auto *m = new std::mutex;
  return *m;
}
std::vector<Pool *> &pools() {
  static auto *p = new std::vector<Pool *>;
  return *p;
}
bool cleanup_registered = false;  // guarded by pools_mutex()

struct Pool {
  std::vector<Kept> kept;  // guarded by pools_mutex()
  bool listed = false;

  void drop_all() {
    for (const Kept &k : kept) {
      kept_bytes -= k.bytes;
      release(k);
    }
    kept.clear();
  }

  ~Pool() {
    std::lock_guard<std::mutex> hold(pools_mutex());
    drop_all();
    if (!listed) return;
    auto &all = pools();
    for (size_t i = 0; i < all.size(); ++i)
      if (all[i] == this) {
        all.erase(all.begin() + static_cast<long>(i));
        break;
      }
  }
};

thread_local Pool pool;

void release_all() {
  std::lock_guard<std::mutex> hold(pools_mutex());
  for (Pool *p : pools()) p->drop_all();
  cleanup_registered = false;
}

}  // namespace

extern "C" {

void *KOV_i_cshift_buffer_take(long bytes, long *capacity) {
  if (bytes <= 0) bytes = 1;
  {
    std::lock_guard<std::mutex> hold(pools_mutex());
    auto &kept = pool.kept;
    size_t best = kept.size();
    for (size_t i = 0; i < kept.size(); ++i)
      if (kept[i].bytes >= bytes && (best == kept.size() || kept[i].bytes < kept[best].bytes))
        best = i;
    if (best < kept.size()) {
      const Kept k = kept[best];
      kept.erase(kept.begin() + static_cast<long>(best));
      kept_bytes -= k.bytes;
      *capacity = k.bytes;
      return k.data;
    }
  }
  void *p = allocate(bytes);
  *capacity = bytes;
  return p;
}

void KOV_i_cshift_buffer_give(void *data, long capacity) {
  if (!data) return;
  if (capacity > kCapBytes) {
    release({data, capacity});
    return;
  }
  std::vector<Kept> out;
  bool first_in_run = false;
  {
    std::lock_guard<std::mutex> hold(pools_mutex());
    if (!pool.listed) {
      pools().push_back(&pool);
      pool.listed = true;
    }
    first_in_run = !cleanup_registered;
    cleanup_registered = true;
    auto &kept = pool.kept;
    kept.push_back({data, capacity});
    kept_bytes += capacity;
    // Oldest first out, down to the count and within the cap (the buffer
    // just given back goes too when the other threads' fill the cap).
    while (!kept.empty() && (kept.size() > kKeep || kept_bytes > kCapBytes)) {
      out.push_back(kept.front());
      kept_bytes -= kept.front().bytes;
      kept.erase(kept.begin());
    }
  }
  for (const Kept &k : out) release(k);
  if (first_in_run) KOV_cleanup_register_func(release_all);
}

}  // extern "C"
