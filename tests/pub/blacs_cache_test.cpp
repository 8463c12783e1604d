// Sharing of grid contexts between identical requests. Contexts are shared
// from the start of the process until the library first shuts down, so
// this program keeps its first shut-down for the last tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "mpi_counters.h"
#include "test_support.h"
#include "vrenk_blacs.h"
#include "vrenk_global.h"

using kovtest::mpi_counts;

namespace {

int me() { return kovtest::world_rank(); }
int np() { return kovtest::world_size(); }

int library_system_context() {
  int sys = -1;
  Cblacs_get(0, 0, &sys);
  return sys;
}

int gridinit(int sys, const char *order, int nprow, int npcol) {
  int ctxt = sys;
  Cblacs_gridinit(&ctxt, order, nprow, npcol);
  return ctxt;
}

// Communicators made and collectives run, on this process.
long made() {
  return mpi_counts.comm_create + mpi_counts.comm_dup + mpi_counts.comm_split +
         mpi_counts.barrier;
}

std::vector<int> gridinfo(int ctxt) {
  std::vector<int> v(4, -7);
  Cblacs_gridinfo(ctxt, &v[0], &v[1], &v[2], &v[3]);
  return v;
}

// Counts the releases of the communicators it is attached to.
int released = 0;
int count_release(MPI_Comm, int, void *, void *) {
  ++released;
  return MPI_SUCCESS;
}

void watch_release(int ctxt) {
  static int keyval = MPI_KEYVAL_INVALID;
  if (keyval == MPI_KEYVAL_INVALID)
    MPI_Comm_create_keyval(MPI_COMM_NULL_COPY_FN, count_release, &keyval, nullptr);
  int h = -1;
  Cblacs_get(ctxt, 10, &h);
  MPI_Comm_set_attr(Cblacs2sys_handle(h), keyval, nullptr);
  Cfree_blacs_system_handle(h);
}

std::vector<int> cached_contexts;  // contexts of this process made while sharing

}  // namespace

TEST(BlacsCache, IdenticalRequestGetsTheSameContextWithoutCollectives) {
  int mypnum, nprocs;
  Cblacs_pinfo(&mypnum, &nprocs);
  const int sys = library_system_context();
  const int a = gridinit(sys, "R", 1, np());
  ASSERT_GE(a, 0);
  cached_contexts.push_back(a);
  const long before = made();
  EXPECT_EQ(gridinit(sys, "R", 1, np()), a);
  // The same grid through an explicit map and through the Fortran entries.
  std::vector<int> map(np());
  for (int i = 0; i < np(); ++i) map[i] = i;
  int ctxt = sys;
  Cblacs_gridmap(&ctxt, map.data(), 1, 1, np());
  EXPECT_EQ(ctxt, a);
  int fsys = -1, zero = 0, one = 1, n = np();
  blacs_get_(&zero, &zero, &fsys);
  ctxt = fsys;
  blacs_gridinit_(&ctxt, "Row", &one, &n, 3);
  EXPECT_EQ(ctxt, a);
  EXPECT_EQ(made(), before);
}

TEST(BlacsCache, ProcessOutsideGetsMinusOneAgainWithoutCollectives) {
  const int sys = library_system_context();
  const int a = gridinit(sys, "R", 1, 1);
  if (me() == 0) {
    ASSERT_GE(a, 0);
    cached_contexts.push_back(a);
  } else {
    EXPECT_EQ(a, -1);
  }
  const long before = made();
  EXPECT_EQ(gridinit(sys, "R", 1, 1), a);
  EXPECT_EQ(gridinit(sys, "C", 1, 1), a);
  EXPECT_EQ(made(), before);
}

TEST(BlacsCache, ExitOnlyDropsAReference) {
  const int sys = library_system_context();
  const int a = gridinit(sys, "R", 1, np());
  const long freed = mpi_counts.comm_free;
  for (int i = 0; i < 4; ++i) Cblacs_gridexit(a);
  Cblacs_gridexit(100000);  // not a context: only the cache is searched
  EXPECT_EQ(mpi_counts.comm_free, freed);
  EXPECT_EQ(gridinfo(a), (std::vector<int>{1, np(), 0, me()}));
  const long barriers = mpi_counts.barrier;
  Cblacs_barrier(a, "a");
  EXPECT_EQ(mpi_counts.barrier, barriers + 1);
  // Even with no reference left the entry is found again.
  const long before = made();
  EXPECT_EQ(gridinit(sys, "R", 1, np()), a);
  EXPECT_EQ(made(), before);
}

TEST(BlacsCache, DifferentRequestsMakeNewContexts) {
  const int sys = library_system_context();
  const int a = gridinit(sys, "R", 1, np());
  MPI_Comm other;
  MPI_Comm_dup(MPI_COMM_WORLD, &other);
  const int other_sys = Csys2blacs_handle(other);

  std::vector<int> reversed(np());
  for (int i = 0; i < np(); ++i) reversed[i] = np() - 1 - i;
  std::vector<int> seen{a};
  auto expect_new = [&](int ctxt) {
    ASSERT_GE(ctxt, 0);
    for (int s : seen) EXPECT_NE(ctxt, s);
    seen.push_back(ctxt);
    cached_contexts.push_back(ctxt);
  };
  long creates = mpi_counts.comm_create;
  expect_new(gridinit(other_sys, "R", 1, np()));  // another communicator
  if (np() > 1) {
    expect_new(gridinit(sys, "C", np(), 1));  // another shape
    int ctxt = sys;
    Cblacs_gridmap(&ctxt, reversed.data(), 1, 1, np());  // another map
    expect_new(ctxt);
  }
  EXPECT_EQ(mpi_counts.comm_create - creates, static_cast<long>(seen.size()) - 1);
  // Each of them is shared in turn.
  creates = mpi_counts.comm_create;
  EXPECT_EQ(gridinit(other_sys, "R", 1, np()), seen[1]);
  if (np() > 1) {
    EXPECT_EQ(gridinit(sys, "C", np(), 1), seen[2]);
  }
  EXPECT_EQ(mpi_counts.comm_create, creates);
  Cfree_blacs_system_handle(other_sys);
  MPI_Comm_free(&other);
}

// A released communicator is never the communicator of a later request,
// even when MPI hands out the same handle again.
TEST(BlacsCache, ReleasedCommunicatorMatchesNoLaterRequest) {
  for (int round = 0; round < 3; ++round) {
    MPI_Comm comm;
    MPI_Comm_split(MPI_COMM_WORLD, 0, np() - me(), &comm);
    const int sys = Csys2blacs_handle(comm);
    const long creates = mpi_counts.comm_create;
    const int ctxt = gridinit(sys, "R", 1, np());
    EXPECT_EQ(mpi_counts.comm_create, creates + 1) << "round " << round;
    ASSERT_GE(ctxt, 0);
    cached_contexts.push_back(ctxt);
    EXPECT_EQ(gridinfo(ctxt), (std::vector<int>{1, np(), 0, np() - 1 - me()}));
    Cfree_blacs_system_handle(sys);
    MPI_Comm_free(&comm);
  }
}

// The last exit of a shared context gives its number back at once; the
// communicators stay with the cache, and an identical request takes them
// back, as a fresh grid, under the lowest free number.
TEST(BlacsCache, LastExitGivesTheNumberBackAndKeepsTheCommunicators) {
  MPI_Comm mine;
  MPI_Comm_dup(MPI_COMM_WORLD, &mine);
  const int sys = Csys2blacs_handle(mine);
  const int x = gridinit(sys, "R", 1, np());
  ASSERT_GE(x, 0);
  const int x2 = gridinit(sys, "R", 1, np());
  EXPECT_EQ(x2, x);
  int three = 3;
  Cblacs_set(x, 12, &three);
  const long freed = mpi_counts.comm_free;
  Cblacs_gridexit(x);
  EXPECT_EQ(gridinfo(x), (std::vector<int>{1, np(), 0, me()}));  // one holder left
  Cblacs_gridexit(x);
  EXPECT_EQ(gridinfo(x), (std::vector<int>{-1, -1, -1, -1}));
  EXPECT_EQ(mpi_counts.comm_free, freed);

  // Another grid now takes the number (one process: the same 1 x 1 grid).
  const int y = gridinit(sys, "C", np(), 1);
  EXPECT_EQ(y, x);
  Cblacs_gridexit(y);

  const long before = made();
  const int z = gridinit(sys, "R", 1, np());
  EXPECT_EQ(made(), before);
  EXPECT_EQ(z, x);
  EXPECT_EQ(gridinfo(z), (std::vector<int>{1, np(), 0, me()}));
  int nbranches = -1;
  Cblacs_get(z, 12, &nbranches);
  EXPECT_EQ(nbranches, 1);  // the settings of a new grid
  // It still carries messages.
  int v = me() == 0 ? 41 : -1;
  if (me() == 0)
    Cigebs2d(z, "All", " ", 1, 1, &v, 1);
  else
    Cigebr2d(z, "All", " ", 1, 1, &v, 1, 0, 0);
  EXPECT_EQ(v, 41);
  Cblacs_gridexit(z);
  Cfree_blacs_system_handle(sys);
  MPI_Comm_free(&mine);
}

// Grids carved in turn from communicators the program then releases: each
// exit gives its number back and each release frees the parked
// communicators, so the context table never fills. Each process works on
// its own, on one-process communicators, so the rounds cost no messages.
TEST(BlacsCache, ManyGridsInTurnNeverFillTheTable) {
  const int rounds = np() + 1100;  // more than the table holds
  int first = -2;
  long freed = 0;
  for (int round = 0; round < rounds; ++round) {
    MPI_Comm comm;
    MPI_Comm_dup(MPI_COMM_SELF, &comm);
    const int sys = Csys2blacs_handle(comm);
    const int ctxt = gridinit(sys, "R", 1, 1);
    if (round == 0) first = ctxt;
    ASSERT_EQ(ctxt, first) << "round " << round;
    Cblacs_gridexit(ctxt);
    Cfree_blacs_system_handle(sys);
    MPI_Comm_free(&comm);
    if (round == 0) freed = mpi_counts.comm_free;
  }
  // The last round's communicators go with the next mapping. Counted from
  // the end of the first round: the program's own releases after it and
  // the four grid communicators of every round.
  const int ctxt = gridinit(library_system_context(), "R", 1, np());
  cached_contexts.push_back(ctxt);
  EXPECT_EQ(mpi_counts.comm_free - freed, (rounds - 1) + 4L * rounds);
}

// Distinct requests over one communicator, the same list on every process:
// 1 x m grids of the first m processes of each m-permutation in turn.
std::vector<std::vector<int>> distinct_maps(size_t count) {
  std::vector<std::vector<int>> maps;
  for (int m = 1; m <= np() && maps.size() < count; ++m) {
    std::vector<int> all(np());
    for (int i = 0; i < np(); ++i) all[i] = i;
    do {
      std::vector<int> map(all.begin(), all.begin() + m);
      if (std::find(maps.begin(), maps.end(), map) == maps.end()) maps.push_back(map);
    } while (maps.size() < count && std::next_permutation(all.begin(), all.end()));
  }
  return maps;
}

int gridmap(int sys, std::vector<int> map) {
  int ctxt = sys;
  Cblacs_gridmap(&ctxt, map.data(), 1, 1, static_cast<int>(map.size()));
  return ctxt;
}

// The cache keeps 32 grids per communicator: the 33rd distinct request
// drops the least recently requested one, whose communicators go (a held
// one lives on until its last exit), while the others are still shared.
TEST(BlacsCache, ThirtyThirdGridDropsTheLeastRecentlyRequested) {
  const size_t kept = 32;
  const std::vector<std::vector<int>> maps = distinct_maps(kept + 2);
  if (maps.size() < kept + 2) GTEST_SKIP() << "too few processes for distinct grids";
  MPI_Comm mine;
  MPI_Comm_dup(MPI_COMM_WORLD, &mine);
  const int sys = Csys2blacs_handle(mine);
  // maps[0] stays held; the others are exited at once.
  const int held = gridmap(sys, maps[0]);
  for (size_t i = 1; i <= kept; ++i) {
    const int ctxt = gridmap(sys, maps[i]);
    if (ctxt >= 0) Cblacs_gridexit(ctxt);
  }
  // maps[0] was dropped by the 33rd: still usable where held, never shared.
  const bool member = held >= 0;
  if (member) {
    const int m = static_cast<int>(maps[0].size());
    EXPECT_EQ(gridinfo(held)[1], m);
    int v = 1;
    Cigsum2d(held, "All", " ", 1, 1, &v, 1, -1, -1);
    EXPECT_EQ(v, m);
  }
  long before = made();
  const int again1 = gridmap(sys, maps[1]);  // the least recent of those kept
  EXPECT_EQ(made(), before) << "a kept grid is shared";
  if (again1 >= 0) Cblacs_gridexit(again1);
  before = made();
  const int again0 = gridmap(sys, maps[0]);
  EXPECT_GT(made(), before) << "a dropped grid is made afresh";
  if (member) {
    EXPECT_NE(again0, held);
  }
  // The held context's last exit releases it; maps[2] went with the last
  // request, so asking for it makes it afresh.
  const long freed = mpi_counts.comm_free;
  if (member) {
    Cblacs_gridexit(held);
    EXPECT_EQ(mpi_counts.comm_free - freed, 4);
    EXPECT_EQ(gridinfo(held), (std::vector<int>{-1, -1, -1, -1}));
  }
  before = made();
  const int again2 = gridmap(sys, maps[2]);
  EXPECT_GT(made(), before);
  for (int ctxt : {again0, again2})
    if (ctxt >= 0) Cblacs_gridexit(ctxt);
  Cfree_blacs_system_handle(sys);
  MPI_Comm_free(&mine);
}

TEST(BlacsCacheAfterShutdown, ShutdownReleasesSharedContexts) {
  released = 0;
  for (int ctxt : cached_contexts) watch_release(ctxt);
  ASSERT_EQ(KOV_exit(), 0);
  EXPECT_EQ(released, static_cast<int>(cached_contexts.size()));
  ASSERT_EQ(KOV_init(), 0);
}

TEST(BlacsCacheAfterShutdown, EveryRequestMakesAndExitFreesItsContext) {
  const int sys = library_system_context();
  const long creates = mpi_counts.comm_create;
  const int a = gridinit(sys, "R", 1, np());
  const int b = gridinit(sys, "R", 1, np());
  EXPECT_EQ(mpi_counts.comm_create - creates, 2);
  ASSERT_GE(a, 0);
  EXPECT_NE(a, b);
  long freed = mpi_counts.comm_free;
  Cblacs_gridexit(a);
  EXPECT_EQ(mpi_counts.comm_free - freed, 4);
  EXPECT_EQ(gridinfo(a), (std::vector<int>{-1, -1, -1, -1}));
  EXPECT_EQ(gridinfo(b), (std::vector<int>{1, np(), 0, me()}));
  Cblacs_gridexit(b);

  // Outside a grid, each request is collective again.
  for (int round = 0; round < 2; ++round) {
    const long before = mpi_counts.comm_create;
    const int c = gridinit(sys, "R", 1, 1);
    EXPECT_EQ(mpi_counts.comm_create, before + 1);
    if (me() == 0) {
      freed = mpi_counts.comm_free;
      Cblacs_gridexit(c);
      EXPECT_EQ(mpi_counts.comm_free - freed, 4);
    } else {
      EXPECT_EQ(c, -1);
    }
  }
}
