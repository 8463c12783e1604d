// Start-up and shut-down when the caller started MPI.
#include <gtest/gtest.h>

#include <thread>
#include <vector>
#include <xmmintrin.h>

#include "mpi_counters.h"
#include "test_support.h"
#include "vrenk_global.h"

using kovtest::Capture;
using kovtest::mpi_counts;

TEST(Startup, InitTwiceDuplicatesOnceAndExitLeavesMpiRunning) {
  ASSERT_EQ(KOV_init(), 0);
  long dups = mpi_counts.comm_dup;
  EXPECT_EQ(KOV_init(), 0);
  EXPECT_EQ(mpi_counts.comm_dup, dups);
  int flag = 0;
  VRENK_initialized(&flag);
  EXPECT_EQ(flag, 1);
  int result;
  MPI_Comm_compare(VRENK_COMM_WORLD, MPI_COMM_WORLD, &result);
  EXPECT_EQ(result, MPI_CONGRUENT);
  EXPECT_EQ(VRENK_nprocs, kovtest::world_size());
  EXPECT_EQ(VRENK_myrank, kovtest::world_rank());
  EXPECT_EQ(TRELL_kov_initialized, 1);

  EXPECT_EQ(KOV_exit(), 0);
  int down = 1;
  MPI_Finalized(&down);
  EXPECT_EQ(down, 0);
  VRENK_initialized(&flag);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(VRENK_COMM_WORLD, MPI_COMM_NULL);
  Capture err;
  EXPECT_EQ(KOV_exit(), KOV_ERR_NOT_INIT);
  EXPECT_EQ(err.text(), "");
}
