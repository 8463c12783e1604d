// The per-thread entry store and the I/O process kept in it under key 1.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "test_support.h"
#include "vrenk_entry_store.h"
#include "vrenk_global.h"

namespace {

// Looks an entry up while holding mutex 0, as every user of the store must.
glist_entry_t *locate(int key, int mode) {
  lock_global_info(0);
  glist_entry_t *e = VRENK_i_locate_entry(key, mode);
  unlock_global_info(0);
  return e;
}

// Frees an entry taken out of the store, and its data.
void release(glist_entry_t *e) {
  std::free(e->data);
  std::free(e);
}

class EntryStore : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(KOV_init(), 0); }
  void TearDown() override { EXPECT_EQ(KOV_exit(), 0); }
};

TEST_F(EntryStore, FirstSpokesnodeReadAnswersZeroAndCreatesEntry) {
  EXPECT_EQ(locate(VRENK_SPOKESNODE_KEY, 0), nullptr);
  int p = -1;
  EXPECT_EQ(VRENK_get_spokesnode(&p), 0);
  EXPECT_EQ(p, 0);
  glist_entry_t *e = locate(VRENK_SPOKESNODE_KEY, 0);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->key, VRENK_SPOKESNODE_KEY);
  EXPECT_EQ(e->cookie, VRENK_i_get_thread_cookie());
  ASSERT_NE(e->data, nullptr);
  EXPECT_EQ(*static_cast<int *>(e->data), 0);
  // A second read finds the same entry.
  EXPECT_EQ(VRENK_get_spokesnode(&p), 0);
  EXPECT_EQ(locate(VRENK_SPOKESNODE_KEY, 0), e);
}

TEST_F(EntryStore, SpokesnodeRoundTrip) {
  const int last = kovtest::world_size() - 1;
  for (int value : {last, 3, 0, 12345, last}) {
    EXPECT_EQ(VRENK_set_spokesnode(value), 0);
    int p = -1;
    EXPECT_EQ(VRENK_get_spokesnode(&p), 0);
    EXPECT_EQ(p, value);
    glist_entry_t *e = locate(VRENK_SPOKESNODE_KEY, 0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(*static_cast<int *>(e->data), value);
  }
}

TEST_F(EntryStore, RestartEmptiesTheStore) {
  ASSERT_EQ(VRENK_set_spokesnode(5), 0);
  ASSERT_NE(locate(42, 1), nullptr);
  ASSERT_EQ(KOV_exit(), 0);
  ASSERT_EQ(KOV_init(), 0);
  EXPECT_EQ(locate(42, 0), nullptr);
  EXPECT_EQ(locate(VRENK_SPOKESNODE_KEY, 0), nullptr);
  int p = -1;
  EXPECT_EQ(VRENK_get_spokesnode(&p), 0);
  EXPECT_EQ(p, 0);
}

TEST_F(EntryStore, LocateModes) {
  const int key = 7;
  // Looking, or taking out, finds nothing in an empty slot.
  for (int mode : {0, 2, 3, -1}) EXPECT_EQ(locate(key, mode), nullptr) << mode;

  glist_entry_t *e = locate(key, 1);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->key, key);
  EXPECT_EQ(e->cookie, VRENK_i_get_thread_cookie());
  EXPECT_EQ(e->data, nullptr);
  EXPECT_EQ(e->next, nullptr);
  for (int mode : {1, 0, 3}) EXPECT_EQ(locate(key, mode), e) << mode;
  EXPECT_EQ(locate(key + 1, 0), nullptr);

  e->data = std::malloc(sizeof(int));
  *static_cast<int *>(e->data) = 99;
  EXPECT_EQ(locate(key, 2), e);
  EXPECT_EQ(locate(key, 0), nullptr);
  EXPECT_EQ(*static_cast<int *>(e->data), 99);
  release(e);
}

TEST_F(EntryStore, TakingEntriesOutKeepsTheRestLinked) {
  // Which of three entries is taken out: first (the head), middle, last.
  for (int victim = 0; victim < 3; ++victim) {
    SCOPED_TRACE(victim);
    lock_global_info(0);
    VRENK_i_delete_glist();
    glist_entry_t *e[3];
    for (int i = 0; i < 3; ++i) {
      e[i] = VRENK_i_locate_entry(100 + i, 1);
      e[i]->data = std::malloc(sizeof(int));
      *static_cast<int *>(e[i]->data) = i;
    }
    unlock_global_info(0);
    // New entries go to the tail.
    EXPECT_EQ(e[0]->next, e[1]);
    EXPECT_EQ(e[1]->next, e[2]);
    EXPECT_EQ(e[2]->next, nullptr);

    glist_entry_t *out = locate(100 + victim, 2);
    ASSERT_EQ(out, e[victim]);
    EXPECT_EQ(*static_cast<int *>(out->data), victim);
    release(out);
    EXPECT_EQ(locate(100 + victim, 0), nullptr);
    for (int i = 0; i < 3; ++i) {
      if (i == victim) continue;
      EXPECT_EQ(locate(100 + i, 0), e[i]) << i;
    }

    // The list still ends where a new entry is appended.
    glist_entry_t *added = locate(200, 1);
    ASSERT_NE(added, nullptr);
    glist_entry_t *tail = e[victim == 2 ? 1 : 2];
    EXPECT_EQ(tail->next, added);
  }
  // What is left (data included) is freed by the shut-down.
}

TEST_F(EntryStore, DeleteEmptiesTheStore) {
  lock_global_info(0);
  for (int key = 1; key <= 4; ++key) {
    glist_entry_t *e = VRENK_i_locate_entry(key, 1);
    if (key % 2) e->data = std::calloc(1, sizeof(int));
  }
  EXPECT_EQ(VRENK_i_delete_glist(), 0);
  for (int key = 1; key <= 4; ++key) EXPECT_EQ(VRENK_i_locate_entry(key, 0), nullptr) << key;
  EXPECT_EQ(VRENK_i_delete_glist(), 0);
  unlock_global_info(0);
}

TEST_F(EntryStore, SpokesnodeWaitsForGlobalMutexZero) {
  ASSERT_EQ(VRENK_set_spokesnode(1), 0);
  EXPECT_EQ(lock_global_info(0), 0);
  std::atomic<bool> done{false};
  int p = -1;
  std::thread reader([&] {
    VRENK_get_spokesnode(&p);
    done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(done.load());  // it cannot get past the held mutex
  EXPECT_EQ(unlock_global_info(0), 0);
  reader.join();
  EXPECT_TRUE(done.load());
  EXPECT_EQ(p, 1);
  // Mutex 1 is another mutex: holding it does not hold the store up.
  EXPECT_EQ(lock_global_info(1), 0);
  EXPECT_EQ(VRENK_get_spokesnode(&p), 0);
  EXPECT_EQ(unlock_global_info(1), 0);
}

}  // namespace
