// Multithreaded mode: per-thread communicators with agreed cookies, the
// set-up refusals, and the mutex held across processes.
#include <gtest/gtest.h>
#include <mpi.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <kov.h>
#include "test_support.h"
#include "vrenk_global.h"
#include "vrenk_proc_grid.h"
#include "vrenk_thread_comm.h"
#include "vrenk_threads.h"

extern "C" int kovtest_thread_level(void) { return MPI_THREAD_MULTIPLE; }

namespace {

TEST(ThreadCommDown, RefusedBeforeStartUp) { EXPECT_EQ(KOV_thread_comm_setup(MPI_COMM_WORLD), KOV_ERR_NOT_INIT); }

class ThreadComm : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(KOV_init(), 0); }
  void TearDown() override { EXPECT_EQ(KOV_exit(), 0); }
};

TEST_F(ThreadComm, ModeIsOnAndTheRefusalsHaveTheirCodes) {
  EXPECT_EQ(VRENK_i_mt_is_enabled(), 1);
  EXPECT_EQ(KOV_thread_comm_setup(MPI_COMM_NULL), KOV_ERR_ARG_NULL);
  int np = kovtest::world_size();
  if (np > 1) {
    MPI_Comm half;
    MPI_Comm_split(MPI_COMM_WORLD, kovtest::world_rank() % 2, 0, &half);
    EXPECT_EQ(KOV_thread_comm_setup(half), KOV_ERR_COMM_INVAL);
    MPI_Comm_free(&half);
  }
  EXPECT_EQ(VRENK_i_get_thread_cookie(), 1);
}

// Two threads per process, each on a private duplicate of its own copy of
// the world: distinct cookies within a process, the same cookie for one
// thread's communicator on every process.
TEST_F(ThreadComm, ThreadsGetAgreedCookies) {
  constexpr int kThreads = 2;
  MPI_Comm mine[kThreads];
  for (MPI_Comm &c : mine) MPI_Comm_dup(MPI_COMM_WORLD, &c);
  int code[kThreads] = {-1, -1}, cookie[kThreads] = {0, 0}, lo[kThreads], hi[kThreads];
  MPI_Comm world[kThreads];
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      code[t] = KOV_thread_comm_setup(mine[t]);
      cookie[t] = VRENK_i_get_thread_cookie();
      VRENK_i_MPI_get_comm_world(&world[t]);
      MPI_Allreduce(&cookie[t], &lo[t], 1, MPI_INT, MPI_MIN, world[t]);
      MPI_Allreduce(&cookie[t], &hi[t], 1, MPI_INT, MPI_MAX, world[t]);
    });
  for (auto &t : threads) t.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(code[t], 0);
    EXPECT_GE(cookie[t], 2);
    EXPECT_EQ(lo[t], cookie[t]);
    EXPECT_EQ(hi[t], cookie[t]);
    int r = MPI_UNEQUAL;
    MPI_Comm_compare(world[t], mine[t], &r);
    EXPECT_EQ(r, MPI_CONGRUENT);  // a private duplicate, not the caller's
  }
  EXPECT_NE(cookie[0], cookie[1]);
  // The main thread still works on the library's own world.
  EXPECT_EQ(VRENK_i_get_thread_cookie(), 1);
  // Freeing the user's communicator leaves the duplicate usable.
  for (MPI_Comm &c : mine) MPI_Comm_free(&c);
  int one = 1, sum = 0;
  MPI_Allreduce(&one, &sum, 1, MPI_INT, MPI_SUM, world[0]);
  EXPECT_EQ(sum, kovtest::world_size());
}

// A counter in memory shared by the node's processes, read and written
// back with a pause between: two groups (one per thread) entering their
// critical sections through the global mutex never overlap, so no
// increment is lost.
TEST_F(ThreadComm, GlobalMutexSerialisesCriticalSections) {
  const std::string name = "/kov_gmutex_test_" + std::to_string(getppid());
  int fd = -1;
  if (kovtest::world_rank() == 0) {
    fd = shm_open(name.c_str(), O_CREAT | O_RDWR | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, sizeof(long)), 0);
  }
  MPI_Barrier(MPI_COMM_WORLD);
  if (fd < 0) fd = shm_open(name.c_str(), O_RDWR, 0600);
  ASSERT_GE(fd, 0);
  void *map = mmap(nullptr, sizeof(long), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ASSERT_NE(map, MAP_FAILED);
  // Loaded and stored apart (an unguarded pair of writers loses updates);
  // atomic only so that the thread checker, which cannot see the ordering
  // that messages between processes give, does not flag the test itself.
  std::atomic_ref<long> counter(*static_cast<long *>(map));
  MPI_Barrier(MPI_COMM_WORLD);

  constexpr int kThreads = 2, kRounds = 20;
  MPI_Comm mine[kThreads];
  for (MPI_Comm &c : mine) MPI_Comm_dup(MPI_COMM_WORLD, &c);
  static VRENK_mutex_t gate = PTHREAD_MUTEX_INITIALIZER;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      ASSERT_EQ(KOV_thread_comm_setup(mine[t]), 0);
      MPI_Comm w;
      VRENK_i_MPI_get_comm_world(&w);
      int me = 0, n = 1;
      MPI_Comm_rank(w, &me);
      MPI_Comm_size(w, &n);
      for (int k = 0; k < kRounds; ++k) {
        KOV_thread_global_mutex_lock(&gate, w, w, KOV_GMUTEX_PROCGRID);
        if (k % n == me) {
          const long v = counter.load(std::memory_order_relaxed);
          // Widen the window in which an unguarded writer would interfere.
          for (const double t0 = MPI_Wtime(); MPI_Wtime() - t0 < 1e-3;) {
          }
          counter.store(v + 1, std::memory_order_relaxed);
        }
        KOV_thread_global_mutex_unlock(&gate, w, w);
      }
    });
  for (auto &t : threads) t.join();
  MPI_Barrier(MPI_COMM_WORLD);
  EXPECT_EQ(counter.load(), kThreads * kRounds);
  munmap(map, sizeof(long));
  close(fd);
  MPI_Barrier(MPI_COMM_WORLD);
  if (kovtest::world_rank() == 0) shm_unlink(name.c_str());
  for (MPI_Comm &c : mine) MPI_Comm_free(&c);
}

// The context-specific table grows by 32 rows until the cookie's row
// exists, gives a row its 32 entries on first use, and hands out the first
// entry from the row's used count on that is not in use.
TEST(CtsMap, GrowsByWholeStepsAndHandsOutFreeEntries) {
  VRENK_cts_row_t *table = nullptr;
  int nrows = 0;
  VRENK_cts_entry_t *e = VRENK_i_thread_ctsmap_get_free(33, &table, &nrows);
  ASSERT_EQ(nrows, 64);
  for (int r = 0; r < nrows; ++r)
    if (r != 33) {
      EXPECT_EQ(table[r].entries, nullptr) << r;
    }
  ASSERT_NE(table[33].entries, nullptr);
  EXPECT_EQ(table[33].capacity, 32);
  EXPECT_EQ(table[33].used, 0);
  EXPECT_EQ(e, &table[33].entries[0]);
  for (int k = 0; k < 32; ++k) {
    EXPECT_EQ(table[33].entries[k].key, -2);
    EXPECT_EQ(table[33].entries[k].in_use, 0);
    EXPECT_EQ(table[33].entries[k].value, nullptr);
  }
  e->key = 7;
  e->in_use = 1;
  table[33].used = 1;
  e = VRENK_i_thread_ctsmap_get_free(33, &table, &nrows);
  EXPECT_EQ(e, &table[33].entries[1]);
  e = VRENK_i_thread_ctsmap_get_free(2, &table, &nrows);
  EXPECT_EQ(e, &table[2].entries[0]);
  EXPECT_EQ(nrows, 64);
  VRENK_i_thread_ctsmap_get_free(64, &table, &nrows);
  EXPECT_EQ(nrows, 96);
  for (int r = 0; r < nrows; ++r) std::free(table[r].entries);
  std::free(table);
}

// A thread whose world communicator holds the processes of a grid's parent
// in another order gets a process table of its own, naming each grid
// position's process by its rank in that world; back on the parent world
// the thread finds the parent's record again.
TEST(ThreadCommSimilar, SimilarWorldGetsTranslatedProcessTable) {
  ASSERT_EQ(KOV_init(), 0);
  const int np = kovtest::world_size(), me = kovtest::world_rank();
  KOV_pgrid_t handle = nullptr;
  int extents[3] = {np, 1, 1};
  ASSERT_EQ(KOV_set_process_grid(&handle, 3, VRENK_MAJOR_COLUMN, extents, 0, nullptr), 0);
  auto *g = static_cast<VRENK_procgrid_desc_p>(handle);
  MPI_Comm reversed;
  MPI_Comm_split(MPI_COMM_WORLD, 0, np - 1 - me, &reversed);
  VRENK_i_MPI_set_comm_world(reversed);
  EXPECT_EQ(VRENK_i_validate_comminfo(g), 1);
  for (int pos = 0; pos < np; ++pos) EXPECT_EQ(VRENK_procgrid_proc_table(g, pos), np - 1 - pos);
  int cmp = MPI_UNEQUAL;
  MPI_Comm_compare(VRENK_procgrid_parent_comm(g), reversed, &cmp);
  EXPECT_EQ(cmp, MPI_IDENT);
  // The grid's own communicators still rank processes by grid position.
  MPI_Comm_compare(VRENK_procgrid_all_comm(g), MPI_COMM_WORLD, &cmp);
  EXPECT_EQ(cmp, MPI_CONGRUENT);
  VRENK_i_MPI_set_comm_world(VRENK_COMM_WORLD);
  for (int pos = 0; pos < np; ++pos) EXPECT_EQ(VRENK_procgrid_proc_table(g, pos), pos);
  MPI_Comm_compare(VRENK_procgrid_parent_comm(g), VRENK_COMM_WORLD, &cmp);
  EXPECT_EQ(cmp, MPI_IDENT);
  EXPECT_EQ(KOV_free_process_grid(&handle), 0);
  // Shut-down frees the records; the world communicator is the test's.
  EXPECT_EQ(KOV_exit(), 0);
  MPI_Comm_free(&reversed);
}

}  // namespace
