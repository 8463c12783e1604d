// Started with MPI_Init, the library runs in one-thread mode: private
// thread communicators are refused and the global mutex does nothing.
#include <gtest/gtest.h>
#include <mpi.h>

#include <kov.h>
#include "vrenk_global.h"
#include "vrenk_thread_comm.h"

TEST(ThreadModeOff, SetupRefusedAndMutexInert) {
  ASSERT_EQ(KOV_init(), 0);
  EXPECT_EQ(VRENK_i_mt_is_enabled(), 0);
  EXPECT_EQ(KOV_thread_comm_setup(MPI_COMM_WORLD), KOV_ERR_THREAD_UNSAFE);
  EXPECT_EQ(VRENK_i_get_thread_cookie(), 1);
  VRENK_mutex_t m = PTHREAD_MUTEX_INITIALIZER;
  KOV_thread_global_mutex_lock(&m, MPI_COMM_WORLD, MPI_COMM_WORLD, KOV_GMUTEX_PROCGRID);
  EXPECT_EQ(pthread_mutex_trylock(&m), 0);  // never taken
  pthread_mutex_unlock(&m);
  KOV_thread_global_mutex_unlock(&m, MPI_COMM_WORLD, MPI_COMM_WORLD);
  EXPECT_EQ(KOV_exit(), 0);
}
