// Work blocks of the movers' exchanges. A thread keeps one block between
// calls, at most kExchangeKeptBytes: fresh pages for every transfer would
// cost more than the packing itself. The block goes at thread exit, and the
// library's shut-down releases every thread's block (a thread that outlives
// KOV_exit keeps no storage of an ended run).
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <new>
#include <set>

#include "vrenk_errors.h"
#include "vrenk_exchange.h"
#include "vrenk_global.h"

namespace kov::exchange {
namespace {

std::atomic<long> floor_bytes{kBudgetFloor};

struct Kept {
  unsigned char *data = nullptr;
  long bytes = 0;
  bool busy = false;  // handed out to a call of this thread
  ~Kept();
};

struct Registry {
  std::mutex mutex;
  std::set<Kept *> blocks;
  bool registered = false;  // with the cleanup stack of the current run
};

Registry &registry() {
  static Registry *r = new Registry;  // outlives the threads' exits at process end
  return *r;
}

void drop(Kept &k) {
  std::free(k.data);
  k.data = nullptr;
  k.bytes = 0;
}

// Shut-down: every idle block goes; one in use by a call goes when it ends.
void release_all() {
  Registry &r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  for (Kept *k : r.blocks)
    if (!k->busy) drop(*k);
  r.registered = false;
}

Kept::~Kept() {
  Registry &r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.blocks.erase(this);
  drop(*this);
}

Kept &mine() {
  thread_local Kept k;
  thread_local bool known = false;
  if (!known) {
    Registry &r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.blocks.insert(&k);
    known = true;
  }
  return k;
}

unsigned char *allocate(long bytes) {
  void *p = std::malloc(static_cast<size_t>(std::max(bytes, 1L)));
  if (!p) KOV_i_error_malloc();
  return static_cast<unsigned char *>(p);
}

}  // namespace

WorkBlock::WorkBlock(long bytes) {
  Kept &k = mine();
  if (bytes > kExchangeKeptBytes || k.busy) {
    data_ = own_ = allocate(bytes);
    return;
  }
  Registry &r = registry();
  bool need_registration = false;
  {
    std::lock_guard<std::mutex> lock(r.mutex);
    if (k.bytes < bytes) {
      drop(k);
      k.data = allocate(bytes);
      k.bytes = bytes;
    }
    k.busy = true;
    need_registration = !r.registered;
    r.registered = true;
  }
  if (need_registration) KOV_cleanup_register_func(release_all);
  data_ = k.data;
}

WorkBlock::~WorkBlock() {
  if (own_) {
    std::free(own_);
    return;
  }
  Kept &k = mine();
  Registry &r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  k.busy = false;
  if (!r.registered) drop(k);  // shut-down ran while the block was in use
}

long budget(long local_share) { return std::max(floor_bytes.load(), local_share); }

long set_budget_floor(long bytes) { return floor_bytes.exchange(bytes); }

long all_kept_bytes() {
  Registry &r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  long n = 0;
  for (const Kept *k : r.blocks) n += k->bytes;
  return n;
}

long kept_bytes() {
  Kept &k = mine();
  Registry &r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  return k.bytes;
}

void release_kept() {
  Kept &k = mine();
  Registry &r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  if (!k.busy) drop(k);
}

}  // namespace kov::exchange
