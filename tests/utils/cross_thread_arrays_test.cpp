// Arrays declared by one thread on its private communicator and used by
// another thread on a private communicator of its own: the second thread's
// records of the grids are made inside the descriptor lock, by every
// process together, so that a routine in which one process alone looks at
// the grid (a description) does not wait for the others.
#include <gtest/gtest.h>
#include <mpi.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <kov.h>
#include "../movers/movers_support.h"
#include "test_support.h"
#include "vrenk_global.h"

extern "C" int kovtest_thread_level(void) { return MPI_THREAD_MULTIPLE; }

namespace {

using movers::desc;

constexpr auto kLimit = std::chrono::seconds(10);

// Runs f on a thread of its own and waits at most kLimit for it: a call
// that never returns ends the job instead of hanging it.
template <class F>
void within_limit(const char *what, F &&f) {
  auto done = std::async(std::launch::async, std::forward<F>(f));
  if (done.wait_for(kLimit) != std::future_status::ready) {
    std::fprintf(stderr, "[rank %d] %s did not return within 10 s\n", kovtest::world_rank(), what);
    std::fflush(stderr);
    MPI_Abort(MPI_COMM_WORLD, 2);
  }
  done.get();
}

// The lines of a description that do not depend on the process.
const char *const kDescribed[] = {
    "dense array information on node ",
    "  element type        :  double\n",
    "  rank                :  3\n",
    "  number of elements  :  64\n",
    "  extents             :  [ 4  4  4 ]\n",
    "  process grid:\n",
    "    rank              :  3\n",
};

TEST(CrossThreadArrays, AnotherThreadDescribesCopiesAndQueries) {
  ASSERT_EQ(KOV_init(), 0);
  ASSERT_EQ(VRENK_i_mt_is_enabled(), 1);
  const int np = kovtest::world_size(), me = kovtest::world_rank();
  MPI_Comm comm_a, comm_b;
  MPI_Comm_dup(MPI_COMM_WORLD, &comm_a);
  MPI_Comm_dup(MPI_COMM_WORLD, &comm_b);

  std::promise<std::pair<KOV_array_t, KOV_array_t>> declared;
  std::promise<void> used;
  int cube_ext[3] = {4, 4, 4}, mat_ext[2] = {6, 5};
  int rc_a = -1, rc_free = -1;
  std::thread a([&] {
    rc_a = KOV_thread_comm_setup(comm_a);
    KOV_array_t cube = nullptr, mat = nullptr;
    if (KOV_declare(&cube, 3, cube_ext, KOV_TYPE_REAL8, nullptr, KOV_USE_MALLOC) != 0 ||
        KOV_declare(&mat, 2, mat_ext, KOV_TYPE_REAL8, nullptr, KOV_USE_MALLOC) != 0)
      rc_a = -2;
    movers::fill_index(mat);
    declared.set_value({cube, mat});
    used.get_future().wait();
    rc_free = KOV_free(&cube) | KOV_free(&mat);
  });

  int rc_setup = -1, rc_describe = -1, rc_copy = -1, rc_attr = -1, rc_decl = -1;
  int rank_attr = 0, extent_attr = 0;
  long bad = -1;
  std::string text;
  std::thread b([&] {
    rc_setup = KOV_thread_comm_setup(comm_b);
    auto [cube, mat] = declared.get_future().get();
    // Described on the last process: the others only take part in the lock.
    within_limit("KOV_describe", [&] {
      kovtest::Capture out(1);
      rc_describe = KOV_describe(cube, np - 1);
      text = out.text();
    });
    KOV_array_t copy = nullptr;
    int blocks[2] = {2, 1}, flags[2] = {0, 0};
    rc_decl = KOV_declare_detailed(&copy, nullptr, 2, mat_ext, KOV_TYPE_REAL8, blocks, nullptr,
                                   flags, nullptr, KOV_USE_MALLOC);
    within_limit("KOV_copy_array", [&] { rc_copy = KOV_copy_array(mat, copy); });
    bad = movers::mismatches(copy, mat_ext);
    within_limit("KOV_get_attribute", [&] {
      rc_attr = KOV_get_attribute(cube, KOV_RANK, 0, &rank_attr) |
                KOV_get_attribute(mat, KOV_EXTENT, 1, &extent_attr);
    });
    KOV_free(&copy);
    used.set_value();
  });
  a.join();
  b.join();

  EXPECT_EQ(rc_a, 0);
  EXPECT_EQ(rc_setup, 0);
  EXPECT_EQ(rc_describe, 0);
  EXPECT_EQ(rc_decl, 0);
  EXPECT_EQ(rc_copy, 0);
  EXPECT_EQ(rc_attr, 0);
  EXPECT_EQ(rc_free, 0);
  EXPECT_EQ(rank_attr, 3);
  EXPECT_EQ(extent_attr, 5);
  EXPECT_EQ(movers::all_mismatches(bad), 0);
  if (me == np - 1) {
    for (const char *line : kDescribed) EXPECT_NE(text.find(line), std::string::npos) << line << text;
    EXPECT_NE(text.find("dense array information on node " + std::to_string(np - 1) + "\n"),
              std::string::npos);
  } else {
    EXPECT_EQ(text, "");
  }
  MPI_Comm_free(&comm_a);
  MPI_Comm_free(&comm_b);
  EXPECT_EQ(KOV_exit(), 0);
}

}  // namespace
