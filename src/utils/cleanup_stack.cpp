// The cleanup stack: facilities that hold process-wide state push a tidying
// callback; shut-down runs them last-first.
#include <cstdlib>
#include <mutex>
#include <vector>

#include "vrenk_errors.h"
#include "vrenk_global.h"

namespace {

struct Entry {
  KOV_cleanup_fn callback;
  int active;
};

struct Stack {
  std::recursive_mutex mutex;
  Entry **entries = nullptr;
  int capacity = 0;
  int count = 0;
  bool running = false;
};

Stack &stack() {
  static Stack s;
  return s;
}

void push(Stack &s, KOV_cleanup_fn fn) {
  if (s.count == s.capacity) {
    int grown = s.capacity + 10;
    auto **entries = static_cast<Entry **>(std::realloc(s.entries, sizeof(Entry *) * grown));
    if (!entries) KOV_i_error_realloc();
    for (int i = s.capacity; i < grown; ++i) {
      entries[i] = static_cast<Entry *>(std::malloc(sizeof(Entry)));
      if (!entries[i]) KOV_i_error_malloc();
      entries[i]->callback = nullptr;
      entries[i]->active = 0;
    }
    s.entries = entries;
    s.capacity = grown;
  }
  s.entries[s.count]->callback = fn;
  s.entries[s.count]->active = 1;
  ++s.count;
}

// The callbacks run outside the stack's mutex: they take locks of their
// own, under which other code registers callbacks, and holding the stack's
// mutex around them would order the two locks both ways.
void run(Stack &s, std::unique_lock<std::recursive_mutex> &lock) {
  s.running = true;
  std::vector<KOV_cleanup_fn> todo;
  for (int i = s.count - 1; i >= 0; --i)
    if (s.entries[i]->active) todo.push_back(s.entries[i]->callback);
  lock.unlock();
  for (KOV_cleanup_fn fn : todo) fn();
  lock.lock();
  for (int i = 0; i < s.capacity; ++i) std::free(s.entries[i]);
  std::free(s.entries);
  s.entries = nullptr;
  s.capacity = s.count = 0;
  s.running = false;
}

}  // namespace

extern "C" {

// A callback that registers while the stack runs (a report opening the
// catalogue during shut-down, say) is not kept: the stack it would join is
// being emptied.
void KOV_cleanup_mgr(KOV_cleanup_fn fn, int do_push) {
  Stack &s = stack();
  std::unique_lock<std::recursive_mutex> lock(s.mutex);
  if (s.running) return;
  if (do_push)
    push(s, fn);
  else
    run(s, lock);
}

void KOV_cleanup_register_func(KOV_cleanup_fn fn) { KOV_cleanup_mgr(fn, 1); }
void KOV_cleanup_run(void) { KOV_cleanup_mgr(nullptr, 0); }

}  // extern "C"
