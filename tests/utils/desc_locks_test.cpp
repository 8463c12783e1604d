// Descriptor locks in multithreaded mode: taking operands in opposite
// orders from two threads never deadlocks, and a descriptor named twice is
// taken once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <kov.h>
#include "vrenk_global.h"
#include "vrenk_handles.h"
#include "vrenk_locks.h"
#include "test_support.h"

extern "C" int kovtest_thread_level(void) { return MPI_THREAD_MULTIPLE; }

namespace {
// Threads waiting for the lock of d.
int waiters(VRENK_descriptor_p d) {
  pthread_mutex_lock(d->lock->data_lock_mutex);
  const int n = d->lock->waiters;
  pthread_mutex_unlock(d->lock->data_lock_mutex);
  return n;
}
}  // namespace

TEST(DescLocks, OppositeOrdersFromTwoThreadsFinish) {
  ASSERT_EQ(KOV_init(), 0);
  ASSERT_EQ(VRENK_i_mt_is_enabled(), 1);
  int ext[1] = {16};
  KOV_array_t ha, hb;
  ASSERT_EQ(KOV_declare(&ha, 1, ext, KOV_TYPE_REAL8, nullptr, KOV_USE_MALLOC), 0);
  ASSERT_EQ(KOV_declare(&hb, 1, ext, KOV_TYPE_REAL8, nullptr, KOV_USE_MALLOC), 0);
  VRENK_descriptor_p a = VRENK_i_translate_to_vrenk_desc(ha), b = VRENK_i_translate_to_vrenk_desc(hb);
  long inside = 0;  // changed only while both locks are held
  auto work = [&](VRENK_descriptor_p first, VRENK_descriptor_p second) {
    for (int i = 0; i < 10000; ++i) {
      VRENK_descriptor_p both[2] = {first, second};
      VRENK_thread_desc_lock(both, 2, 2);
      ++inside;
      VRENK_thread_desc_unlock(both, 2);
    }
  };
  std::thread t1(work, a, b), t2(work, b, a);
  t1.join();
  t2.join();
  EXPECT_EQ(inside, 20000);
  // Named twice: one lock, released by one unlock.
  VRENK_descriptor_p twice[2] = {a, a};
  VRENK_thread_desc_lock(twice, 2, 2);
  EXPECT_EQ(a->lock->level, 2);
  VRENK_thread_desc_unlock(twice, 2);
  EXPECT_EQ(a->lock->level, 0);
  KOV_free(&ha);
  KOV_free(&hb);
  ASSERT_EQ(KOV_exit(), 0);
}

// At safety level 2 a call that meets a lock held by another thread warns
// once, then waits for it.
TEST(DescLocks, ContentionWarnsOnceAtLevelTwo) {
  ASSERT_EQ(KOV_init(), 0);
  int ext[1] = {8};
  KOV_array_t ha, hb;
  ASSERT_EQ(KOV_declare(&ha, 1, ext, KOV_TYPE_REAL8, nullptr, KOV_USE_MALLOC), 0);
  ASSERT_EQ(KOV_declare(&hb, 1, ext, KOV_TYPE_REAL8, nullptr, KOV_USE_MALLOC), 0);
  VRENK_descriptor_p a = VRENK_i_translate_to_vrenk_desc(ha), b = VRENK_i_translate_to_vrenk_desc(hb);
  ASSERT_EQ(KOV_set_safety(2), 0);
  std::atomic<bool> held{false}, waited{false};
  std::thread holder([&] {
    VRENK_descriptor_p one[1] = {a};
    VRENK_thread_desc_lock(one, 1, 2);
    held = true;
    // Held until the other call, refused once, waits for it (a bound only
    // against a call that never does).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!(waited = waiters(a) > 0) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::yield();
    VRENK_thread_desc_unlock(one, 1);
  });
  while (!held) std::this_thread::yield();
  std::string text;
  {
    kovtest::Capture err;
    VRENK_descriptor_p both[2] = {b, a};
    VRENK_thread_desc_lock(both, 2, 2);
    EXPECT_EQ(a->lock->level, 1);
    EXPECT_EQ(b->lock->level, 1);
    VRENK_thread_desc_unlock(both, 2);
    text = err.text();
  }
  holder.join();
  EXPECT_TRUE(waited);
  EXPECT_EQ(kovtest::count(text, "KOV warning: data already locked by another thread\n"), 1) << text;
  ASSERT_EQ(KOV_set_safety(0), 0);
  KOV_free(&ha);
  KOV_free(&hb);
  ASSERT_EQ(KOV_exit(), 0);
}
