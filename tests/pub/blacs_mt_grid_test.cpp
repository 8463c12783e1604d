// Grids and system handles used by several threads at once: the handle
// table read while another thread grows and shrinks it, and grids that
// threads with private communicators build from the system context 0,
// which must never become collectives on the program's MPI_COMM_WORLD.
#include <gtest/gtest.h>
#include <mpi.h>

#include <atomic>
#include <thread>
#include <vector>

#include "mpi_counters.h"
#include "test_support.h"
#include "vrenk_blacs.h"
#include "vrenk_global.h"
#include "vrenk_pub_threads.h"
#include "vrenk_thread_comm.h"

extern "C" int kovtest_thread_level(void) { return MPI_THREAD_MULTIPLE; }

using kovtest::mpi_counts;

namespace {

int me() { return kovtest::world_rank(); }
int np() { return kovtest::world_size(); }

std::vector<int> gridinfo(int ctxt) {
  std::vector<int> v(4, -7);
  Cblacs_gridinfo(ctxt, &v[0], &v[1], &v[2], &v[3]);
  return v;
}

// World ranks of the processes of comm, in its rank order.
std::vector<int> world_ranks(MPI_Comm comm) {
  MPI_Group g, w;
  MPI_Comm_group(comm, &g);
  MPI_Comm_group(MPI_COMM_WORLD, &w);
  int n = 0;
  MPI_Group_size(g, &n);
  std::vector<int> in(n), out(n);
  for (int i = 0; i < n; ++i) in[i] = i;
  MPI_Group_translate_ranks(g, n, in.data(), w, out.data());
  MPI_Group_free(&g);
  MPI_Group_free(&w);
  return out;
}

}  // namespace

// The program's first handles: MPI_COMM_WORLD is 0 and its first own
// communicator 1. One thread registers 50 more communicators and frees
// them again, twice, so the table grows and shrinks, while another reads
// handles 0 and 1 throughout.
TEST(BlacsMtHandles, ReadsWhileAnotherThreadGrowsTheTable) {
  ASSERT_EQ(KOV_init(), 0);
  ASSERT_EQ(VRENK_i_mt_is_enabled(), 1);
  std::vector<MPI_Comm> comms(51);
  for (MPI_Comm &c : comms) MPI_Comm_dup(MPI_COMM_WORLD, &c);
  ASSERT_EQ(Csys2blacs_handle(comms[0]), 1);

  std::atomic<bool> done{false};
  std::atomic<int> wrong_reads{0}, wrong_handles{0};
  long reads = 0;
  std::thread reader([&] {
    while (!done.load()) {
      wrong_reads += Cblacs2sys_handle(0) != MPI_COMM_WORLD;
      wrong_reads += Cblacs2sys_handle(1) != comms[0];
      ++reads;
    }
  });
  std::thread writer([&] {
    for (int round = 0; round < 2; ++round) {
      for (int i = 1; i <= 50; ++i) wrong_handles += Csys2blacs_handle(comms[i]) != i + 1;
      for (int i = 50; i >= 1; --i) Cfree_blacs_system_handle(i + 1);
    }
    done = true;
  });
  writer.join();
  reader.join();
  EXPECT_EQ(wrong_handles.load(), 0);
  EXPECT_EQ(wrong_reads.load(), 0) << "of " << 2 * reads;
  Cfree_blacs_system_handle(1);
  for (MPI_Comm &c : comms) MPI_Comm_free(&c);
}

// Two threads, each on a private communicator of its own, build and leave
// a grid from the system context 0 a thousand times. Their grids come from
// their own communicators, never from MPI_COMM_WORLD, which both share.
TEST(BlacsMtGrids, SystemContextZeroMeansTheThreadsOwnCommunicator) {
  constexpr int kThreads = 2, kRounds = 1000;
  std::vector<MPI_Comm> privates(kThreads);
  for (MPI_Comm &c : privates) MPI_Comm_dup(MPI_COMM_WORLD, &c);
  const long from_world = mpi_counts.from_world;
  std::atomic<int> bad_setups{0}, bad_grids{0};
  auto worker = [&](int t) {
    if (KOV_thread_comm_setup(privates[t]) != 0) {
      ++bad_setups;
      return;
    }
    for (int round = 0; round < kRounds; ++round) {
      int ctxt = 0;
      Cblacs_gridinit(&ctxt, "R", 1, np());
      bad_grids += gridinfo(ctxt) != std::vector<int>{1, np(), 0, me()};
      Cblacs_gridexit(ctxt);
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back(worker, t);
  for (std::thread &th : threads) th.join();
  EXPECT_EQ(bad_setups.load(), 0);
  EXPECT_EQ(bad_grids.load(), 0);
  EXPECT_EQ(mpi_counts.from_world, from_world);

  // The main thread's context 0 is the library's world, not the program's.
  int ctxt = 0;
  Cblacs_gridinit(&ctxt, "R", 1, np());
  EXPECT_EQ(gridinfo(ctxt), (std::vector<int>{1, np(), 0, me()}));
  Cblacs_gridexit(ctxt);
  EXPECT_EQ(mpi_counts.from_world, from_world);
  for (MPI_Comm &c : privates) MPI_Comm_free(&c);
}

// A system context with processes outside the library BLACS communicator
// is not honoured: the grid comes from the library communicator, its map
// read in that communicator's ranks. One that lies inside is honoured.
TEST(BlacsMtGrids, SystemContextOutsideTheLibraryCommunicatorIsIgnored) {
  if (np() < 2) GTEST_SKIP() << "needs two processes";
  MPI_Comm half, reversed;
  MPI_Comm_split(MPI_COMM_WORLD, me() % 2, me(), &half);
  MPI_Comm_split(MPI_COMM_WORLD, 0, np() - me(), &reversed);
  int h = 0, j = 0;
  MPI_Comm_size(half, &h);
  MPI_Comm_rank(half, &j);
  KOV_i_MPI_set_blacs_comm(half);
  const int outside = Csys2blacs_handle(reversed);
  int ctxt = outside;
  Cblacs_gridinit(&ctxt, "R", 1, h);
  EXPECT_EQ(gridinfo(ctxt), (std::vector<int>{1, h, 0, j}));
  int sys = -1;
  Cblacs_get(ctxt, 10, &sys);
  EXPECT_EQ(world_ranks(Cblacs2sys_handle(sys)), world_ranks(half));

  // The grid's own communicator lies inside: a grid mapped from it reads
  // the map in its ranks.
  std::vector<int> map(h);
  for (int c = 0; c < h; ++c) map[c] = h - 1 - c;
  int sub = sys;
  Cblacs_gridmap(&sub, map.data(), 1, 1, h);
  EXPECT_EQ(gridinfo(sub), (std::vector<int>{1, h, 0, h - 1 - j}));
  Cblacs_gridexit(sub);
  Cfree_blacs_system_handle(sys);
  Cblacs_gridexit(ctxt);
  KOV_i_MPI_reset_blacs_comm();
  Cfree_blacs_system_handle(outside);
  MPI_Comm_free(&reversed);
  MPI_Comm_free(&half);
}
