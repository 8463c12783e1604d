// Node membership lists, the facts probed at start-up and their rebuild
// after a restart.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <vector>

#include "test_support.h"
#include "vrenk_global.h"
#include "vrenk_sysinfo.h"

namespace {

// Checks how processes are grouped into nodes and what start-up learns about the machine. The
// grouping is tested on tables of host numbers first, then on live communicators against
// reference_grouping, which gets the same answer from MPI alone. check_started_library compares
// the remaining facts with the operating system and runs after a first start as well as after
// repeated restarts. It expects all processes on one x86 machine, and since its MPI calls are
// collective, every process must run the same tests in the same order.
const std::vector<int> kCacheSizes = {524288, 1048576, 2097152, 4194304, 8388608};

bool in_cache_table(int size) {
  return std::find(kCacheSizes.begin(), kCacheSizes.end(), size) != kCacheSizes.end();
}

struct HostCase {
  // Becomes part of the test's name, so it may hold only letters, digits and underscores.
  const char *name;
  // Entry r is the host number of rank r; equal numbers mean the same node.
  std::vector<long> hosts;
  int me;  // rank whose view is checked
  std::vector<int> smp_index, smp_size, same;
};

class ListsFromHosts : public testing::TestWithParam<HostCase> {};

TEST_P(ListsFromHosts, NumbersNodesByLowestRank) {
  const HostCase &c = GetParam();
  const int n = static_cast<int>(c.hosts.size());
  // Filled with -1, which is no valid rank, size or index, so an entry left unwritten is noticed.
  std::vector<int> same(n, -1), size(n, -1), index(n, -1);
  int nsame = -1;
  KOV_i_smp_lists_from_hosts(n, c.hosts.data(), c.hosts[c.me], same.data(), &nsame, size.data(),
                             index.data());
  EXPECT_EQ(index, c.smp_index);
  EXPECT_EQ(size, c.smp_size);
  ASSERT_EQ(nsame, static_cast<int>(c.same.size()));
  // Only the first nsame entries carry ranks; the list needs room for n in case all share one
  // host.
  same.resize(nsame);
  EXPECT_EQ(same, c.same);
}

// One value is negative and one needs more than 32 bits, so a comparison that narrows or orders
// the numbers would be caught.
constexpr long A = 0x7f0101, B = -42, C = 0x1234567890L;

// Nodes are numbered by first appearance, not by value. In "uneven" the hosts A, A, B, A, C, B
// make A node 0, B node 1 and C node 2, with 3, 2 and 1 members; rank 5 is on B and therefore sees
// ranks 2 and 5.
INSTANTIATE_TEST_SUITE_P(
    Table, ListsFromHosts,
    testing::Values(
        HostCase{"alternating", {A, B, A, B}, 2, {0, 1, 0, 1}, {2, 2, 2, 2}, {0, 2}},
        HostCase{"alternating_seen_from_1", {A, B, A, B}, 1, {0, 1, 0, 1}, {2, 2, 2, 2}, {1, 3}},
        HostCase{"one_host", {C, C, C, C, C}, 3, {0, 0, 0, 0, 0}, {5, 5, 5, 5, 5}, {0, 1, 2, 3, 4}},
        HostCase{"all_distinct", {C, A, B, 7}, 2, {0, 1, 2, 3}, {1, 1, 1, 1}, {2}},
        HostCase{"uneven", {A, A, B, A, C, B}, 5, {0, 0, 1, 0, 2, 1}, {3, 3, 2, 3, 1, 2}, {2, 5}},
        HostCase{"uneven_seen_from_3", {A, A, B, A, C, B}, 3, {0, 0, 1, 0, 2, 1},
                 {3, 3, 2, 3, 1, 2}, {0, 1, 3}},
        HostCase{"single_process", {B}, 0, {0}, {1}, {0}}),
    [](const testing::TestParamInfo<HostCase> &info) { return std::string(info.param.name); });

// The node grouping of comm worked out independently: nodes from
// MPI_Comm_split_type, each named by its lowest rank in comm and numbered in
// the order of those ranks.
struct Grouping {
  std::vector<int> same, smp_size, smp_index;
};

Grouping reference_grouping(MPI_Comm comm) {
  int rank, n;
  MPI_Comm_rank(comm, &rank);
  MPI_Comm_size(comm, &n);
  MPI_Comm node;
  MPI_Comm_split_type(comm, MPI_COMM_TYPE_SHARED, 0, MPI_INFO_NULL, &node);
  // Starts as the process's own rank in comm, not in node, so the minimum names the node in comm's
  // numbering.
  int leader = rank;
  MPI_Allreduce(MPI_IN_PLACE, &leader, 1, MPI_INT, MPI_MIN, node);
  MPI_Comm_free(&node);
  std::vector<int> leaders(n);
  MPI_Allgather(&leader, 1, MPI_INT, leaders.data(), 1, MPI_INT, comm);
  // Sorted and without repeats, the position of a leader is its node number: leaders 0, 0, 2, 0,
  // 4, 2 leave 0, 2, 4 and give the indexes 0, 0, 1, 0, 2, 1.
  std::vector<int> order = leaders;
  std::sort(order.begin(), order.end());
  order.erase(std::unique(order.begin(), order.end()), order.end());
  Grouping g;
  for (int i = 0; i < n; ++i) {
    if (leaders[i] == leader) g.same.push_back(i);
    g.smp_size.push_back(static_cast<int>(std::count(leaders.begin(), leaders.end(), leaders[i])));
    g.smp_index.push_back(
        static_cast<int>(std::lower_bound(order.begin(), order.end(), leaders[i]) - order.begin()));
  }
  return g;
}

TEST(FillSmpLists, MatchesSharedMemorySplitOnSeveralCommunicators) {
  ASSERT_EQ(KOV_init(), 0);
  const int n = kovtest::world_size(), me = kovtest::world_rank();
  MPI_Comm reversed, halves;
  MPI_Comm_split(MPI_COMM_WORLD, 0, n - 1 - me, &reversed);
  // Splits even from odd world ranks, so each process checks its own half while the other half
  // does the same.
  MPI_Comm_split(MPI_COMM_WORLD, me % 2, me, &halves);
  for (MPI_Comm comm : {MPI_COMM_WORLD, reversed, halves}) {
    int size;
    MPI_Comm_size(comm, &size);
    std::vector<int> same(size, -1), smp_size(size, -1), smp_index(size, -1);
    int nsame = -1;
    KOV_i_sys_fill_smp_lists(comm, same.data(), &nsame, smp_size.data(), smp_index.data());
    Grouping want = reference_grouping(comm);
    ASSERT_EQ(nsame, static_cast<int>(want.same.size()));
    same.resize(nsame);
    EXPECT_EQ(same, want.same);
    EXPECT_EQ(smp_size, want.smp_size);
    EXPECT_EQ(smp_index, want.smp_index);
  }
  MPI_Comm_free(&reversed);
  MPI_Comm_free(&halves);
  ASSERT_EQ(KOV_exit(), 0);
}

// Everything start-up learned, checked against the system and MPI.
void check_started_library() {
  // The library must be up. A failed ASSERT leaves only this helper, so the caller still reaches
  // its KOV_exit.
  const int n = kovtest::world_size();
  Grouping want = reference_grouping(MPI_COMM_WORLD);

  // This machine holds every process: one node.
  ASSERT_EQ(static_cast<int>(want.same.size()), n);
  EXPECT_EQ(KOV_sys_on_single_smp(), 1);

  int *list = nullptr, nsame = -1;
  KOV_sys_get_same_smp_list(&list, &nsame);
  ASSERT_EQ(nsame, static_cast<int>(want.same.size()));
  EXPECT_EQ(std::vector<int>(list, list + nsame), want.same);

  int *smp_size = nullptr, *smp_index = nullptr, nprocs = -1;
  KOV_sys_get_node_smp_info(&smp_size, &smp_index, &nprocs);
  ASSERT_EQ(nprocs, n);
  EXPECT_EQ(std::vector<int>(smp_size, smp_size + n), want.smp_size);
  EXPECT_EQ(std::vector<int>(smp_index, smp_index + n), want.smp_index);
  // With a single node the answer is known outright: index 0 and size n for every rank.
  EXPECT_EQ(std::vector<int>(smp_index, smp_index + n), std::vector<int>(n, 0));
  EXPECT_EQ(std::vector<int>(smp_size, smp_size + n), std::vector<int>(n, n));

  // The node communicator duplicates the world and is alive.
  MPI_Comm node = KOV_sys_get_smp_comm();
  int result = MPI_UNEQUAL;
  MPI_Comm_compare(node, MPI_COMM_WORLD, &result);
  EXPECT_EQ(result, MPI_CONGRUENT);
  int one = 1, total = 0;
  // A reduction only works on a live communicator; each process adds 1, so the sum must be n.
  MPI_Allreduce(&one, &total, 1, MPI_INT, MPI_SUM, node);
  EXPECT_EQ(total, n);

  // The entry describes the library's current world communicator.
  smp_info_entry_t *e = KOV_i_sys_get_smp_info_entry();
  ASSERT_NE(e, nullptr);
  MPI_Comm_compare(e->comm, VRENK_COMM_WORLD, &result);
  // Stricter than the test on the node communicator: it must be the very same handle, as a
  // duplicate would only be congruent.
  EXPECT_EQ(result, MPI_IDENT);

  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  EXPECT_EQ(KOV_i_ncpus_online(), online);
  // Divided as floats so that fractions survive: 6 processors for 4 processes are 1.5 each.
  EXPECT_FLOAT_EQ(KOV_sys_cpus_per_proc(), static_cast<float>(online) / static_cast<float>(nsame));

  EXPECT_EQ(KOV_i_page_size(), sysconf(_SC_PAGESIZE));
  EXPECT_EQ(KOV_i_chip(), X86);
  EXPECT_EQ(KOV_i_check_libkalvix_xarch(), 0);

  // The agreed cache size is a table value, the same over the node.
  int cache = -1;
  KOV_i_get_ecache_size(&cache);
  EXPECT_TRUE(in_cache_table(cache)) << cache;
  MPI_Comm shared;
  MPI_Comm_split_type(MPI_COMM_WORLD, MPI_COMM_TYPE_SHARED, 0, MPI_INFO_NULL, &shared);
  int lo = 0, hi = 0;
  MPI_Allreduce(&cache, &lo, 1, MPI_INT, MPI_MIN, shared);
  MPI_Allreduce(&cache, &hi, 1, MPI_INT, MPI_MAX, shared);
  MPI_Comm_free(&shared);
  // The smallest and the largest value coincide only if all processes of the node hold the same
  // size.
  EXPECT_EQ(lo, hi);
}

TEST(SystemInfo, StartUpLearnsTheMachine) {
  ASSERT_EQ(KOV_init(), 0);
  check_started_library();
  ASSERT_EQ(KOV_exit(), 0);
}

TEST(SystemInfo, RestartRebuildsEverything) {
  for (int round = 0; round < 3; ++round) {
    // Adds the round to failure messages, which would otherwise look alike for all three starts.
    SCOPED_TRACE(round);
    ASSERT_EQ(KOV_init(), 0);
    check_started_library();
    ASSERT_EQ(KOV_exit(), 0);
  }
}

TEST(SystemInfo, CacheProbeAnswersTableValueOrFailure) {
  ASSERT_EQ(KOV_init(), 0);
  kovtest::Capture out(1);
  int size = KOV_get_ecachesize();
  EXPECT_EQ(out.text(), "");
  // The bare probe may fail with -1, unlike the agreed size after start-up, which must be a table
  // value.
  EXPECT_TRUE(size == -1 || in_cache_table(size)) << size;
  ASSERT_EQ(KOV_exit(), 0);
}

TEST(SystemInfo, NodeNameIsTheHostName) {
  char want[256] = {0}, got[256] = {0};
  // One byte less than the zeroed buffer, so the name stays terminated even if it is cut.
  gethostname(want, sizeof want - 1);
  VRENK_i_nodename(got);
  EXPECT_STREQ(got, want);
}

}  // namespace
