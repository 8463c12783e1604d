// Thread wrappers, thread-specific and context-specific data.
#include <gtest/gtest.h>

#include <atomic>

#include "vrenk_global.h"
#include "vrenk_threads.h"

namespace {
void *set_value(void *arg) {
  auto *key = static_cast<VRENK_thread_key_t *>(arg);
  // The value is static so that the pointer stored under the key still points to a live object
  // after this thread has ended and others read it.
  static int shared = 42;
  VRENK_thread_cts_setspecific(*key, &shared);
  return nullptr;
}
void *get_value(void *arg) {
  return VRENK_thread_cts_getspecific(*static_cast<VRENK_thread_key_t *>(arg));
}
// The comparison is made inside the thread because mine is gone once the function returns. Its
// outcome travels through the join result as a pointer, non-null for true.
void *own_value(void *arg) {
  auto *key = static_cast<VRENK_thread_key_t *>(arg);
  int mine = 7;
  pthread_setspecific(*key, &mine);
  return reinterpret_cast<void *>(VRENK_thread_getspecific(*key) == &mine);
}
}  // namespace

TEST(Threads, ContextDataIsSharedByThreadsOfOneCookie) {
  ASSERT_EQ(KOV_init(), 0);
  VRENK_thread_key_t key;
  ASSERT_EQ(VRENK_thread_cts_keycreate(&key, nullptr), 0);
  EXPECT_EQ(VRENK_thread_cts_getspecific(key), nullptr);
  VRENK_thread_t a, b;
  ASSERT_EQ(VRENK_thread_create(&a, set_value, &key), 0);
  // Joining here, before the second thread is created, guarantees that the value is stored before
  // get_value looks for it.
  ASSERT_EQ(VRENK_thread_join(a, nullptr), 0);
  void *seen = nullptr;
  ASSERT_EQ(VRENK_thread_create_lwp(&b, get_value, &key), 0);
  ASSERT_EQ(VRENK_thread_join(b, &seen), 0);
  ASSERT_NE(seen, nullptr);
  EXPECT_EQ(*static_cast<int *>(seen), 42);
  EXPECT_EQ(VRENK_thread_cts_getspecific(key), seen);  // and the main thread too
  ASSERT_EQ(KOV_exit(), 0);
}

TEST(Threads, ThreadDataIsPerThreadAndNullForUnknownKeys) {
  VRENK_thread_key_t key;
  ASSERT_EQ(VRENK_thread_keycreate(&key, nullptr), 0);
  VRENK_thread_t t;
  void *ok = nullptr;
  ASSERT_EQ(VRENK_thread_create(&t, own_value, &key), 0);
  ASSERT_EQ(VRENK_thread_join(t, &ok), 0);
  EXPECT_NE(ok, nullptr);
  // own_value stored its pointer under this same key, so a value shared between threads would show
  // up here as non-null.
  EXPECT_EQ(VRENK_thread_getspecific(key), nullptr);  // this thread set nothing
  EXPECT_EQ(VRENK_thread_getspecific(key + 200), nullptr);  // never made
  EXPECT_EQ(VRENK_thread_equal(pthread_self(), pthread_self()), 1);
}
