// Interval lists on one process: the run builder's cases, sizes and
// reversals, the dump format, another process's subgrid size, and the
// walk's run order.
#include <cstring>
#include <string>
#include <vector>

#include "movers_support.h"
#include "test_support.h"
#include "vrenk_intervals.h"

namespace {

using namespace movers;

// Each list is flat, start then end for one run after another, and an end is one past the last
// index: {0, 2, 4, 6} means 0-1 and 4-5.
struct Runs {
  std::vector<int> g, l;  // global and local (start, end) pairs
};

// dist picks the process by its distance from the one holding the first block: with blocks of 2 on
// 2 processes, 0 owns 0-1, 4-5, 8-9 and 1 owns 2-3, 6-7. The room of 200 is more than any case
// fills, so status must be 0.
Runs build(int lower, int upper, int stride, int extent, int block, int nproc, int dist) {
  std::vector<int32_t> ls(200), le(200), lss(200), lse(200);
  int count = 0, status = 0;
  gi_to_li(lower, upper, stride, &count, ls.data(), le.data(), lss.data(), lse.data(), extent, block, nproc,
           dist, 200, &status);
  EXPECT_EQ(status, 0);
  Runs r;
  for (int k = 0; k < count; ++k) {
    r.g.insert(r.g.end(), {ls[k], le[k]});
    r.l.insert(r.l.end(), {lss[k], lse[k]});
  }
  return r;
}

// A run starts on an element of the stride but ends at the block's end or at upper, whichever is
// lower. In "stride 3, second" the elements are 3 and 6, yet the second run is 6 to 8, local 2 to
// 4. Runs without elements may stay in the list, as 2 to 2 or even 6 to 4, so a reader must not
// take end minus start for a count.
TEST(Intervals, RunBuilderCases) {
  struct Case {
    const char *name;
    int lower, upper, stride, extent, block, nproc, dist;
    std::vector<int> g, l;
  } cases[] = {
      {"whole axis, first", 0, 10, 1, 10, 2, 2, 0, {0, 2, 4, 6, 8, 10}, {0, 2, 2, 4, 4, 6}},
      {"whole axis, second", 0, 10, 1, 10, 2, 2, 1, {2, 4, 6, 8}, {0, 2, 2, 4}},
      {"stride 3, first", 3, 9, 3, 10, 2, 2, 0, {}, {}},
      {"stride 3, second", 3, 9, 3, 10, 2, 2, 1, {3, 4, 6, 8}, {1, 2, 2, 4}},
      {"stride 5, first", 0, 20, 5, 20, 2, 2, 0, {0, 2, 5, 6}, {0, 2, 3, 4}},
      {"stride 5, second", 0, 20, 5, 20, 2, 2, 1, {10, 12, 15, 16}, {4, 6, 7, 8}},
      {"block ends at lower", 2, 10, 1, 10, 2, 2, 0, {2, 2, 4, 6, 8, 10}, {2, 2, 2, 4, 4, 6}},
      {"between blocks", 3, 4, 1, 10, 2, 3, 0, {6, 4}, {2, 0}},
      {"first block above upper", 0, 3, 1, 10, 2, 2, 1, {2, 3}, {0, 1}},
      {"first block starts at upper", 0, 2, 2, 10, 2, 2, 1, {}, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Runs r = build(c.lower, c.upper, c.stride, c.extent, c.block, c.nproc, c.dist);
    EXPECT_EQ(r.g, c.g);
    EXPECT_EQ(r.l, c.l);
  }
}

TEST(Intervals, RunBuilderRoomAndSizes) {
  // Exactly 100 runs: the first build answers -1, the list is built again.
  std::vector<int32_t> a(100), b(100), c(100), d(100);
  int count = 0, status = 0;
  // Blocks of 1 on 2 processes give this one 0, 2, ... 198. Filling the room to the last slot
  // already counts as full, so -1 does not mean that a run was lost.
  gi_to_li(0, 200, 1, &count, a.data(), b.data(), c.data(), d.data(), 200, 1, 2, 0, 100, &status);
  EXPECT_EQ(status, -1);
  EXPECT_GE(count, 100);

  intervals_t empty{};
  EXPECT_EQ(interval_size(&empty), 0);
  int32_t s[] = {4}, e[] = {10};
  intervals_t one{1, s, e, 3, s, e, 0};
  EXPECT_EQ(interval_size(&one), 2);  // 4 and 7
  // The same shape of run as the builder's "between blocks" case; its size must be 0, not -2.
  int32_t s2[] = {6}, e2[] = {4};
  intervals_t backwards{1, s2, e2, 1, s2, e2, 0};
  EXPECT_EQ(interval_size(&backwards), 0);  // a stride-1 run without elements

  int lb, ub, st;
  // The elements are 1, 3, ... 17. Reversed, they start at 17 and the open end lies one stride
  // past 1, at -1.
  interval_reverse(1, 19, 2, &lb, &ub, &st);
  EXPECT_EQ(std::vector<int>({lb, ub, st}), std::vector<int>({17, -1, -2}));
  interval_reverse(lb, ub, st, &lb, &ub, &st);
  EXPECT_EQ(std::vector<int>({lb, ub, st}), std::vector<int>({1, 19, 2}));
  interval_reverse(5, 6, 1, &lb, &ub, &st);
  EXPECT_EQ(std::vector<int>({lb, ub, st}), std::vector<int>({5, 4, -1}));
  interval_reverse(9, -1, -1, &lb, &ub, &st);
  EXPECT_EQ(std::vector<int>({lb, ub, st}), std::vector<int>({0, 10, 1}));

  // Axis 0 already ascends and stays as it is with flag 0. Axis 1 visits 7, 5, 3, 1, so it becomes
  // 1 to 9 by 2, and flag 1 records the reversal.
  int l0[] = {2, 7}, u0[] = {11, 0}, s0[] = {3, -2};
  int *la, *ua, *sa, *ra, *lb2, *ub2, *sb2, *rb;
  ast_get_increasing_intervals(2, l0, u0, s0, l0, u0, s0, &la, &ua, &sa, &ra, &lb2, &ub2, &sb2, &rb);
  EXPECT_EQ(std::vector<int>({la[0], ua[0], sa[0], ra[0]}), std::vector<int>({2, 11, 3, 0}));
  EXPECT_EQ(std::vector<int>({la[1], ua[1], sa[1], ra[1]}), std::vector<int>({1, 9, 2, 1}));
  ast_free_increasing_intervals(&la, &ua, &sa, &ra, &lb2, &ub2, &sb2, &rb);
  EXPECT_EQ(la, nullptr);
}

TEST(Intervals, DumpFormat) {
  intervals_t empty{};
  {
    // The inner scope ends this capture before the next one starts.
    kovtest::Capture err;
    dump_interval(&empty);
    EXPECT_EQ(err.text(), "empty interval\n");
  }
  int32_t s[] = {3, 6}, e[] = {4, 8}, ls[] = {1, 2}, le[] = {2, 4};
  intervals_t two{2, s, e, 1, ls, le, 0};
  kovtest::Capture err;
  dump_interval(&two);
  EXPECT_EQ(err.text(),
            "  ni     = 2\n  stride = 1\n  lstart    lend  \n   3       4  \n   6       8  \n"
            "  lsstart    lsend \n   1        2   \n   2        4   \n");
}

class IntervalArrays : public Session {};

TEST_F(IntervalArrays, OtherProcessesSubgridsAndLists) {
  KOV_pgrid_t g = make_grid({world_size()});
  KOV_array_t a = make_array(g, {10}, KOV_TYPE_REAL8, {3}, {world_size() > 1 ? 1 : 0});
  VRENK_descriptor_p d = desc(a);
  // With two processes, coordinate 1 holds elements 0-2 and 6-8, six in all, and coordinate 0
  // holds 3-5 and the lone 9, four in all.
  if (world_size() == 2) {
    int n = -1;
    GET_RM_SG_SIZE(d, 0, 1, &n);
    EXPECT_EQ(n, 6);  // blocks 0 and 2 plus the short block 3
    GET_RM_SG_SIZE(d, 0, 0, &n);
    EXPECT_EQ(n, 4);
    intervals_p l;
    get_intervals_on_proc(d, 0, 0, 10, 1, &l, 1);  // coordinate 1 holds the first block
    ASSERT_EQ(l->ni, 2);
    EXPECT_EQ(l->lstart[0], 0);
    EXPECT_EQ(l->lstart[1], 6);
    free_interval(l);
  }
  // The numbers above fit two processes only; this check against vrenk_numroc_ holds for any
  // process count.
  for (int c = 0; c < world_size(); ++c) {
    int n = -1;
    GET_RM_SG_SIZE(d, 0, c, &n);
    int want = vrenk_numroc_(&d->extents[0], &d->block_sizes[0], &c, &d->block_start[0],
                             &d->procgrid_descriptor->grid_extents[0]);
    EXPECT_EQ(n, want) << c;
  }
  // The 7 shows that pos is overwritten even when the process is not found.
  int pos = 7;
  EXPECT_EQ(part_of(d, world_size() + 3, &pos), 0);
  EXPECT_EQ(pos, -1);
  intervals_p none;
  // Coordinate -1 yields a list object with no runs and null arrays, which the caller still has to
  // free.
  get_intervals_on_proc(d, 0, 0, 10, 1, &none, -1);
  EXPECT_EQ(none->ni, 0);
  EXPECT_EQ(none->lstart, nullptr);
  EXPECT_EQ(free_interval(none), 0);
  EXPECT_EQ(free_interval(nullptr), 1);
  EXPECT_EQ(KOV_free(&a), 0);
  EXPECT_EQ(KOV_free_process_grid(&g), 0);
}

// Runs of an inner axis taken in reverse come in the same order for every
// element of the outer axis.
TEST(Intervals, WalkWithReversedRunsOnAnInnerAxis) {
  int32_t s0[] = {0, 4}, e0[] = {2, 6};
  int32_t s1[] = {0}, e1[] = {3};
  intervals_t ax0{2, s0, e0, 1, s0, e0, 0}, ax1{1, s1, e1, 1, s1, e1, 0};
  intervals_p lists[] = {&ax0, &ax1};
  std::vector<double> store(6 * 3);
  // Each element holds its own storage offset, so buf shows which places were read and in what
  // order.
  for (int k = 0; k < 18; ++k) store[k] = k;
  const int lstrides[] = {1, 6}, rv[] = {0, 0}, rva[] = {1, 0};
  std::vector<double> buf(12);
  long off = 0;
  // The 1 in rva takes axis 0's runs last to first, while elements inside a run still ascend: 4,
  // 5, 0, 1. The next column, 6 further on, must begin at the last run again: 10, 11, 6, 7.
  do_intervals_copy_r8(1, 2, lists, lstrides, 8, store.data(), buf.data(), &off, 1, rv, rva);
  EXPECT_EQ(off, 12);
  EXPECT_EQ(buf, std::vector<double>({4, 5, 0, 1, 10, 11, 6, 7, 16, 17, 12, 13}));
}

}  // namespace
