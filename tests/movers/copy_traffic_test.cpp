// Who talks to whom during a copy: only pairs of processes that share
// elements exchange messages, processes outside both grids and copies that
// need no movement make no MPI call at all.
#include <vector>

#include "movers_support.h"
#include "mpi_traffic.h"

namespace {

using namespace movers;

// Position i names process P - 1 - i, so 3 processes give {2, 1, 0}. A grid built on this list
// puts a given coordinate on another process than the default order does, except at the middle of
// an odd count.
std::vector<int> reversed() {
  std::vector<int> p(world_size());
  for (int i = 0; i < world_size(); ++i) p[i] = world_size() - 1 - i;
  return p;
}

// For every process, which global elements (linear index) it holds.
std::vector<std::vector<char>> holders(KOV_array_t a) {
  // Every process must call this together, since it ends in an MPI_Allgather. Each contributes one
  // flag per global element, and process p's flags land at offset p * n of the gathered array.
  // Both arrays of a copy must have the same extents for their flags to be comparable.
  VRENK_descriptor_p d = desc(a);
  long n = 1;
  for (int k = 0; k < d->rank; ++k) n *= d->extents[k];
  std::vector<char> mine(n, 0);
  for_each_local(d, [&](const long *g, unsigned char *) { mine[linear(g, d->extents, d->rank)] = 1; });
  std::vector<char> all(n * world_size());
  MPI_Allgather(mine.data(), static_cast<int>(n), MPI_CHAR, all.data(), static_cast<int>(n),
                MPI_CHAR, MPI_COMM_WORLD);
  std::vector<std::vector<char>> out(world_size());
  for (int p = 0; p < world_size(); ++p) out[p].assign(all.begin() + p * n, all.begin() + (p + 1) * n);
  return out;
}

bool share(const std::vector<char> &x, const std::vector<char> &y) {
  // Indexes y by the length of x, so both must cover the same global elements.
  for (size_t i = 0; i < x.size(); ++i)
    if (x[i] && y[i]) return true;
  return false;
}

class CopyTraffic : public Session {};

TEST_F(CopyTraffic, MessagesOnlyBetweenProcessesThatShareElements) {
  const int P = world_size(), me = world_rank();
  struct Case {
    const char *name;
    std::vector<int> extents, src_shape, src_blocks, src_starts, dst_shape, dst_blocks, dst_starts;
  } cases[] = {
      {"rank1", {101}, {P}, {5}, {0}, {P}, {3}, {P - 1}},
      {"rank2", {37, 23}, {1, P}, {4, 2}, {0, 0}, {P, 1}, {5, 23}, {P - 1, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    KOV_pgrid_t ga = make_grid(c.src_shape), gb = make_grid(c.dst_shape, reversed());
    KOV_array_t a = make_array(ga, c.extents, KOV_TYPE_REAL8, c.src_blocks, c.src_starts);
    // Worked case for "rank1" at P = 2: the first destination block sits at coordinate 1, which
    // the reversed list gives to process 0. Elements 0 to 2 therefore stay on process 0, while 3
    // and 4 go from process 0 to process 1.
    KOV_array_t b = make_array(gb, c.extents, KOV_TYPE_REAL8, c.dst_blocks, c.dst_starts);
    fill_index(a);
    // Gathered before counting starts, because the MPI_Allgather inside would otherwise be
    // recorded as traffic of the copy.
    const auto in_a = holders(a), in_b = holders(b);
    traffic.start();
    ASSERT_EQ(KOV_copy_array(a, b), 0);
    traffic.stop();
    const Traffic seen = traffic;
    EXPECT_EQ(all_mismatches(mismatches(b, c.extents.data())), 0);
    for (int q = 0; q < P; ++q) {
      // Elements a process already holds on both sides need no message, so q == me expects none.
      const bool to = q != me && share(in_a[me], in_b[q]), from = q != me && share(in_a[q], in_b[me]);
      const long sent = seen.sent_to.count(q) ? seen.sent_to.at(q) : 0;
      const long got = seen.recv_from.count(q) ? seen.recv_from.at(q) : 0;
      // Compared as equality, so a needless message fails just as a missing one does. The number
      // of messages per pair is left open.
      EXPECT_EQ(sent > 0, to) << "to " << q;
      EXPECT_EQ(got > 0, from) << "from " << q;
    }
    EXPECT_EQ(KOV_free(&a), 0);
    EXPECT_EQ(KOV_free(&b), 0);
    EXPECT_EQ(KOV_free_process_grid(&ga), 0);
    EXPECT_EQ(KOV_free_process_grid(&gb), 0);
  }
}

TEST_F(CopyTraffic, ProcessOutsideBothGridsMakesNoCall) {
  if (world_size() < 3) GTEST_SKIP() << "needs a process outside two 2-process grids";
  KOV_pgrid_t ga = make_grid({2}, {0, 1}), gb = make_grid({2}, {1, 0});
  KOV_array_t a = make_array(ga, {50}, KOV_TYPE_CMPX16, {3});
  // Both grids use processes 0 and 1, in opposite order. Element 2 lies on process 0 in a and on
  // process 1 in b, and element 4 goes the other way, so the copy really moves data.
  KOV_array_t b = make_array(gb, {50}, KOV_TYPE_CMPX16, {2}, {1});
  fill_index(a);
  traffic.start();
  ASSERT_EQ(KOV_copy_array(a, b), 0);
  traffic.stop();
  const long calls = traffic.calls;
  EXPECT_EQ(all_mismatches(mismatches(b, std::vector<int>{50}.data())), 0);
  // Processes 0 and 1 do exchange elements, so the zero count is required only of the others.
  if (world_rank() >= 2) {
    EXPECT_EQ(calls, 0);
  }
  EXPECT_EQ(KOV_free(&a), 0);
  EXPECT_EQ(KOV_free(&b), 0);
  EXPECT_EQ(KOV_free_process_grid(&ga), 0);
  EXPECT_EQ(KOV_free_process_grid(&gb), 0);
}

// Identical layouts copy locally on every process count; on one process
// no copy of any layout makes a call.
TEST_F(CopyTraffic, CopiesWithoutMovementMakeNoCall) {
  KOV_pgrid_t g = make_grid({world_size(), 1}), h = make_grid({1, world_size()}, reversed());
  KOV_array_t a = make_array(g, {30, 20}, KOV_TYPE_INT4, {4, 20}, {world_size() - 1, 0});
  KOV_array_t same = make_array(g, {30, 20}, KOV_TYPE_INT4, {4, 20}, {world_size() - 1, 0});
  // Columns are split in blocks of 3 here against 20 in a, so even on one process the two layouts
  // differ.
  KOV_array_t other = make_array(h, {30, 20}, KOV_TYPE_INT4, {30, 3});
  fill_index(a);
  const int ext[] = {30, 20};
  traffic.start();
  ASSERT_EQ(KOV_copy_array(a, same), 0);
  traffic.stop();
  EXPECT_EQ(traffic.calls, 0);
  EXPECT_EQ(all_mismatches(mismatches(same, ext)), 0);
  // With more processes this copy has to move elements between them, so silence is expected on one
  // process only.
  if (world_size() == 1) {
    traffic.start();
    ASSERT_EQ(KOV_copy_array(a, other), 0);
    traffic.stop();
    EXPECT_EQ(traffic.calls, 0);
    EXPECT_EQ(mismatches(other, ext), 0);
  }
  for (KOV_array_t *x : {&a, &same, &other}) EXPECT_EQ(KOV_free(x), 0);
  EXPECT_EQ(KOV_free_process_grid(&g), 0);
  EXPECT_EQ(KOV_free_process_grid(&h), 0);
}

}  // namespace
