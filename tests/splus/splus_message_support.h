// The package's messages in its tests: the tag-101 sends of a stretch of
// code over all processes, and the check that none is left unreceived.
#pragma once

#include <gtest/gtest.h>
#include <mpi.h>

#include "mpi_counters.h"
#include "vrenk_splus.h"

namespace splustest {

// Package sends of tag 101 over all processes while f runs.
template <class F>
long sends_during(F f) {
  kovtest::watched = 0;
  kovtest::watch_tag = SP_MSG_TAG;
  f();
  kovtest::watch_tag = -1;
  long sent = kovtest::watched;
  MPI_Allreduce(MPI_IN_PLACE, &sent, 1, MPI_LONG, MPI_SUM, MPI_COMM_WORLD);
  return sent;
}

// No package message is left unreceived on any process.
inline void expect_nothing_pending() {
  MPI_Barrier(MPI_COMM_WORLD);
  int flag = 0;
  for (int t = 0; t < 50 && !flag; ++t)
    MPI_Iprobe(MPI_ANY_SOURCE, SP_MSG_TAG, SPLUS_COMM_WORLD, &flag, MPI_STATUS_IGNORE);
  EXPECT_EQ(flag, 0);
  MPI_Barrier(MPI_COMM_WORLD);
}

}  // namespace splustest
