// The setup registry on records of its own: ids counted up and never
// reused, the freed value written back, 33 for an unknown id, a lease that
// outlives the removal, the list cleared at shut-down, ids agreed across
// processes whose counters differ (also by two threads at once on
// communicators of their own), and what a setup was made for.
#include <gtest/gtest.h>
#include <mpi.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include <kov.h>
#include "../movers/movers_support.h"
#include "vrenk_setups.hpp"

extern "C" int kovtest_thread_level(void) { return MPI_THREAD_MULTIPLE; }

namespace {

std::atomic<int> alive{0};

struct Probe {
  static constexpr int freed_id = -7;
  int value;
  explicit Probe(int v) : value(v) { ++alive; }
  ~Probe() { --alive; }
};

// A facility that writes nothing back on removal.
struct Quiet {
  int value = 0;
};

using Probes = kov::Setups<Probe>;
using Quiets = kov::Setups<Quiet>;

MPI_Comm world() {
  MPI_Comm w;
  VRENK_i_MPI_get_comm_world(&w);
  return w;
}

// Whether every process of comm holds the same value.
bool same_everywhere(int v, MPI_Comm comm) {
  int span[2] = {v, -v};
  MPI_Allreduce(MPI_IN_PLACE, span, 2, MPI_INT, MPI_MAX, comm);
  return span[0] == -span[1];
}

class SetupRegistry : public movers::Session {};

TEST_F(SetupRegistry, IdsCountUpAndAreNeverReused) {
  Probes &r = Probes::get();
  const int a = r.add(std::make_shared<Probe>(1));
  const int b = r.add(std::make_shared<Probe>(2));
  EXPECT_GT(a, 0);
  EXPECT_EQ(b, a + 1);
  int gone = b;
  EXPECT_EQ(r.remove(&gone), 0);
  EXPECT_EQ(gone, Probe::freed_id);
  const int c = r.add(std::make_shared<Probe>(3));
  EXPECT_EQ(c, b + 1);
  EXPECT_EQ(r.find(b), nullptr);
  ASSERT_NE(r.find(a), nullptr);
  EXPECT_EQ(r.find(a)->value, 1);
  EXPECT_EQ(r.find(c)->value, 3);
  // Unknown ids, the freed one among them: 33 and the id left alone.
  for (int unknown : {b, 0, -1, c + 100}) {
    int id = unknown;
    EXPECT_EQ(r.remove(&id), KOV_ERR_ARG_SETUP);
    EXPECT_EQ(id, unknown);
  }
  int x = a, y = c;
  EXPECT_EQ(r.remove(&x), 0);
  EXPECT_EQ(r.remove(&y), 0);
  EXPECT_EQ(r.size(), 0u);
  EXPECT_EQ(alive.load(), 0);
}

TEST_F(SetupRegistry, WithoutAFreedValueTheIdStays) {
  int id = Quiets::get().add(std::make_shared<Quiet>());
  const int kept = id;
  EXPECT_EQ(Quiets::get().remove(&id), 0);
  EXPECT_EQ(id, kept);
  EXPECT_EQ(Quiets::get().remove(&id), KOV_ERR_ARG_SETUP);
}

TEST_F(SetupRegistry, LeaseOutlivesRemoval) {
  Probes &r = Probes::get();
  const int made = r.add(std::make_shared<Probe>(42));
  Probes::Lease lease = r.find(made);
  ASSERT_NE(lease, nullptr);
  int id = made;
  EXPECT_EQ(r.remove(&id), 0);
  EXPECT_EQ(r.find(made), nullptr);
  // Removed from the list, still alive for the call holding it.
  EXPECT_EQ(alive.load(), 1);
  EXPECT_EQ(lease->value, 42);
  lease.reset();
  EXPECT_EQ(alive.load(), 0);
}

TEST_F(SetupRegistry, ClearedAtShutDown) {
  Probes &r = Probes::get();
  const int a = r.add(std::make_shared<Probe>(1));
  r.add(std::make_shared<Probe>(2));
  EXPECT_EQ(alive.load(), 2);
  ASSERT_EQ(KOV_exit(), 0);
  EXPECT_EQ(alive.load(), 0);
  EXPECT_EQ(r.size(), 0u);
  ASSERT_EQ(KOV_init(), 0);
  // A new run neither finds the old setups nor hands their ids out again.
  EXPECT_EQ(r.find(a), nullptr);
  const int next = r.add(std::make_shared<Probe>(3));
  EXPECT_GT(next, a + 1);
  // And its list is cleared at its own shut-down (TearDown) again.
}

TEST_F(SetupRegistry, IdsAgreeWhereCountersDiffer) {
  Probes &r = Probes::get();
  MPI_Comm w = world();
  int me = 0;
  MPI_Comm_rank(w, &me);
  // Process 0 registers some setups of its own first.
  std::vector<int> own;
  if (me == 0)
    for (int i = 0; i < 3; ++i) own.push_back(r.add(std::make_shared<Probe>(i), MPI_COMM_SELF));
  const int shared = r.add(std::make_shared<Probe>(9));
  EXPECT_TRUE(same_everywhere(shared, w));
  for (int id : own) EXPECT_NE(id, shared);
  const int after = r.add(std::make_shared<Probe>(10));
  EXPECT_TRUE(same_everywhere(after, w));
  EXPECT_GT(after, shared);
}

TEST_F(SetupRegistry, TwoThreadsOnTheirOwnCommunicators) {
  Probes &r = Probes::get();
  MPI_Comm user[2];
  for (MPI_Comm &c : user) MPI_Comm_dup(MPI_COMM_WORLD, &c);
  constexpr int kRounds = 200;
  std::vector<int> ids[2];
  int disagreements[2] = {0, 0};
  auto work = [&](int t) {
    if (KOV_thread_comm_setup(user[t]) != 0) {
      ++disagreements[t];
      return;
    }
    MPI_Comm w = world();
    for (int i = 0; i < kRounds; ++i) {
      const int id = r.add(std::make_shared<Probe>(i));
      if (!same_everywhere(id, w)) ++disagreements[t];
      ids[t].push_back(id);
      if (i % 3 == 0) {
        int gone = id;
        r.remove(&gone);
      }
    }
  };
  std::thread t0(work, 0), t1(work, 1);
  t0.join();
  t1.join();
  EXPECT_EQ(disagreements[0], 0);
  EXPECT_EQ(disagreements[1], 0);
  // No id handed out twice on a process.
  std::vector<int> all(ids[0]);
  all.insert(all.end(), ids[1].begin(), ids[1].end());
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
  for (MPI_Comm &c : user) MPI_Comm_free(&c);
}

TEST_F(SetupRegistry, ShapeSaysWhatASetupWasMadeFor) {
  using movers::make_array;
  KOV_array_t a = make_array(nullptr, {6, 5}, KOV_TYPE_REAL8, {2, 2});
  const kov::SetupShape made = kov::SetupShape::of(movers::desc(a));
  struct Row {
    std::vector<int> ext;
    int type;
    std::vector<int> blocks;
    int code;
  } table[] = {
      {{6, 5}, KOV_TYPE_REAL8, {2, 2}, 0},
      {{6, 5}, KOV_TYPE_REAL4, {2, 2}, KOV_ERR_MATCH_DTYPE},
      {{6, 5, 1}, KOV_TYPE_REAL8, {2, 2, 1}, KOV_ERR_MATCH_RANK},
      {{5, 6}, KOV_TYPE_REAL8, {2, 2}, KOV_ERR_MATCH_EXTENTS},
      {{6, 5}, KOV_TYPE_REAL8, {3, 2}, KOV_ERR_ARG_SETUP},
  };
  for (const Row &row : table) {
    KOV_array_t b = make_array(nullptr, row.ext, row.type, row.blocks);
    EXPECT_EQ(made.differs(movers::desc(b)), row.code);
    // Blocks aside, shape and grid are still compared.
    EXPECT_EQ(made.differs(movers::desc(b), false), row.code == KOV_ERR_ARG_SETUP ? 0 : row.code);
    KOV_free(&b);
  }
  KOV_free(&a);
}

}  // namespace
