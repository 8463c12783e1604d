// Two threads of every process, each on its own duplicate of the world,
// making and freeing setups of one family at the same time: run_two
// starts the library, runs work(t, comm, rounds, outcome) in threads 0
// and 1, and checks that neither failed, every id a thread received was
// the same on every process, each thread got one id per round and no
// process handed an id out twice.
#pragma once

#include <gtest/gtest.h>
#include <mpi.h>

#include <algorithm>
#include <functional>
#include <thread>
#include <vector>

#include <kov.h>

namespace kovtest {

struct SetupOutcome {
  int failures = 0;
  int disagreements = 0;
  std::vector<int> ids;
};

inline bool same_everywhere(int v, MPI_Comm comm) {
  int span[2] = {v, -v};
  MPI_Allreduce(MPI_IN_PLACE, span, 2, MPI_INT, MPI_MAX, comm);
  return span[0] == -span[1];
}

template <class Work>
void run_two(Work work, int rounds) {
  ASSERT_EQ(KOV_init(), 0);
  MPI_Comm user[2];
  for (MPI_Comm &c : user) MPI_Comm_dup(MPI_COMM_WORLD, &c);
  SetupOutcome out[2];
  std::thread t0(work, 0, user[0], rounds, std::ref(out[0])), t1(work, 1, user[1], rounds, std::ref(out[1]));
  t0.join();
  t1.join();
  std::vector<int> all;
  for (int t = 0; t < 2; ++t) {
    SCOPED_TRACE(t);
    EXPECT_EQ(out[t].failures, 0);
    EXPECT_EQ(out[t].disagreements, 0);
    EXPECT_EQ(out[t].ids.size(), static_cast<size_t>(rounds));
    all.insert(all.end(), out[t].ids.begin(), out[t].ids.end());
  }
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end()) << "an id handed out twice";
  for (MPI_Comm &c : user) MPI_Comm_free(&c);
  EXPECT_EQ(KOV_exit(), 0);
}

}  // namespace kovtest
