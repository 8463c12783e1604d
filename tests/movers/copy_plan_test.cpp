// The redistribution plan: one plan run twice on different data leaves
// exactly what two fresh copies leave, with the same messages between the
// same processes; a plan refuses arrays of any other layout or type and
// then sends nothing; its tables grow with the local runs, not the data.
#include <string>
#include <vector>

#include "movers_support.h"
#include "mpi_traffic.h"
#include "vrenk_copy_plan.hpp"
#include "vrenk_movers.h"

namespace {

using namespace movers;
using kov::movers::CopyPlan;

struct Case {
  const char *name;
  std::vector<int> extents;  // of the source
  Side src, dst;
  std::vector<int> perm;  // source axis i goes to destination axis perm[i]
  std::vector<int> types;
  int needs = 1;  // processes the case needs
};

// Odd extents, blocks that do not divide them, non-zero block starts,
// reordered, partial and single-process grids.
const std::vector<Case> &cases() {
  static const std::vector<Case> table = {
      {"Px1_to_1xP_reversed_starts",
       {31, 17},
       {{0, 1}, {}, VRENK_MAJOR_COLUMN, {3, 4}, {-1, 0}},
       {{1, 0}, {-1}, VRENK_MAJOR_COLUMN, {5, 2}, {0, -1}},
       {},
       {KOV_TYPE_INT4, KOV_TYPE_REAL8, KOV_TYPE_CMPX16}},
      {"row_major_Px1_to_1xP",
       {23, 19},
       {{0, 1}, {}, VRENK_MAJOR_ROW, {4, 3}, {-1, 0}},
       {{1, 0}, {-1}, VRENK_MAJOR_ROW, {2, 7}, {0, -1}},
       {},
       {KOV_TYPE_REAL4, KOV_TYPE_INT8}},
      {"2x3_to_3x2_blocks_7_13",
       {101, 70},
       {{2, 3}, {}, VRENK_MAJOR_COLUMN, {16, 9}},
       {{3, 2}, {5, 4, 3, 2, 1, 0}, VRENK_MAJOR_COLUMN, {7, 13}, {2, 1}},
       {},
       {KOV_TYPE_REAL8, KOV_TYPE_CMPX8},
       6},
      {"permuted_3d_partial_grids",
       {13, 9, 5},
       {{2, 1, 1}, {0, 1}, VRENK_MAJOR_COLUMN, {3, 2, 4}, {1, 0, 0}},
       {{1, 2, 1}, {2, 0}, VRENK_MAJOR_COLUMN, {2, 5, 1}, {0, 1, 0}},
       {2, 0, 1},
       {KOV_TYPE_INT4, KOV_TYPE_CMPX16},
       3},
      {"rank1_block_7_to_cyclic",
       {1000},
       {{0}, {}, VRENK_MAJOR_COLUMN, {7}},
       {{0}, {-1}, VRENK_MAJOR_COLUMN, {1}, {-1}},
       {},
       {KOV_TYPE_REAL8}},
      {"one_process_to_reordered_2x2",
       {37, 29},
       {{}, {}, VRENK_MAJOR_COLUMN, {}, {}, -2},
       {{2, 2}, {3, 1, 0, 2}, VRENK_MAJOR_COLUMN, {4, 3}},
       {},
       {KOV_TYPE_INT8},
       4},
      {"distributed_to_one_process",
       {19, 13},
       {{0, 1}, {}, VRENK_MAJOR_COLUMN, {2, 13}, {-1, 0}},
       {{}, {}, VRENK_MAJOR_COLUMN, {}, {}, 0},
       {},
       {KOV_TYPE_CMPX8}},
  };
  return table;
}

// Messages by peer on every process, gathered so that every rank fails
// alike when any differs.
long traffic_differs(const Traffic &x, const Traffic &y) {
  return all_mismatches(x.sent_to != y.sent_to || x.recv_from != y.recv_from);
}

void free_all(std::vector<KOV_array_t> arrays, std::vector<KOV_pgrid_t> grids) {
  for (KOV_array_t &a : arrays) EXPECT_EQ(KOV_free(&a), 0);
  for (KOV_pgrid_t &g : grids) {
    if (g) {
      EXPECT_EQ(KOV_free_process_grid(&g), 0);
    }
  }
}

class CopyPlanTest : public Session {};

// For each data set: the plan's run into b, a fresh copy into c; b and c
// must agree byte for byte, b must hold the element of a its layout names,
// and both runs must send the same messages to the same peers.
TEST_F(CopyPlanTest, RunTwiceEqualsTwoFreshCopies) {
  for (const Case &c : cases()) {
    if (c.needs > world_size()) continue;
    for (int type : c.types) {
      SCOPED_TRACE(std::string(c.name) + " " + type_name(type));
      const std::vector<int> dext = dest_extents(c.extents, c.perm);
      const int *perm = c.perm.empty() ? nullptr : c.perm.data();
      KOV_pgrid_t ga, gb, gc;
      KOV_array_t a = make_side(c.src, c.extents, type, &ga);
      KOV_array_t b = make_side(c.dst, dext, type, &gb);
      KOV_array_t fresh = make_side(c.dst, dext, type, &gc);
      ASSERT_TRUE(a && b && fresh);
      const CopyPlan plan(desc(a), desc(b), perm);
      for (long shift : {0L, 7919L}) {
        SCOPED_TRACE("shift " + std::to_string(shift));
        fill_index(a, shift);
        fill_sentinel(b);
        fill_sentinel(fresh);
        traffic.start();
        ASSERT_EQ(plan.run(desc(a), desc(b)), 0);
        const Traffic planned = traffic;
        traffic.start();
        ASSERT_EQ(VRENK_i_new_send(desc(a), desc(fresh), perm), 0);
        traffic.stop();
        EXPECT_EQ(traffic_differs(planned, traffic), 0);
        EXPECT_EQ(all_mismatches(local_bytes(b) != local_bytes(fresh)), 0);
        EXPECT_EQ(all_mismatches(mismatches(b, c.extents.data(), perm, shift)), 0);
      }
      // Other storage of the same layouts: a copy of the source's share.
      std::vector<unsigned char> copy = local_bytes(a);
      fill_sentinel(b);
      ASSERT_EQ(plan.run(desc(a), copy.data(), desc(b), desc(b)->local_data_address), 0);
      EXPECT_EQ(all_mismatches(local_bytes(b) != local_bytes(fresh)), 0);
      free_all({a, b, fresh}, {ga, gb, gc});
    }
  }
}

// A plan made for (a, b) answers KOV_ERR_ARG_SETUP on every process for
// any other pair, makes no MPI call and leaves the destination alone.
TEST_F(CopyPlanTest, RefusesOtherArrays) {
  const int P = world_size();
  KOV_pgrid_t g = make_grid({P, 1}), r = make_grid({1, P});
  KOV_pgrid_t rev = make_grid({P, 1}, resolve_procs(Side({P, 1}, {-1})));
  const std::vector<int> ext = {29, 11};
  KOV_array_t a = make_array(g, ext, KOV_TYPE_REAL8, {3, 5});
  KOV_array_t b = make_array(r, ext, KOV_TYPE_REAL8, {4, 2}, {0, P - 1});
  // needs: processes for the layouts to differ (on one process every
  // grid is 1 x 1 and a block start has nothing to shift).
  struct Other {
    const char *name;
    KOV_array_t src, dst;
    int needs;
  } others[] = {
      {"source blocks", make_array(g, ext, KOV_TYPE_REAL8, {2, 5}), b, 1},
      {"source block start", make_array(g, ext, KOV_TYPE_REAL8, {3, 5}, {P - 1, 0}), b, 2},
      {"source grid order", make_array(rev, ext, KOV_TYPE_REAL8, {3, 5}), b, 2},
      {"source type", make_array(g, ext, KOV_TYPE_INT8, {3, 5}), b, 1},
      {"destination type", a, make_array(r, ext, KOV_TYPE_INT8, {4, 2}, {0, P - 1}), 1},
      {"destination extents", a, make_array(r, {29, 12}, KOV_TYPE_REAL8, {4, 2}, {0, P - 1}), 1},
      {"destination grid", a, make_array(g, ext, KOV_TYPE_REAL8, {4, 2}), 2},
      {"swapped", b, a, 1},
  };
  const CopyPlan plan(desc(a), desc(b));
  for (const Other &o : others) {
    SCOPED_TRACE(o.name);
    ASSERT_TRUE(o.src && o.dst);
    if (o.needs > P) continue;
    fill_index(o.src);
    fill_sentinel(o.dst);
    const std::vector<unsigned char> before = local_bytes(o.dst);
    EXPECT_FALSE(plan.fits(desc(o.src), desc(o.dst)));
    traffic.start();
    const int rc = plan.run(desc(o.src), desc(o.dst));
    traffic.stop();
    EXPECT_EQ(rc, KOV_ERR_ARG_SETUP);
    EXPECT_EQ(all_mismatches(traffic.calls), 0);
    EXPECT_EQ(all_mismatches(local_bytes(o.dst) != before), 0);
  }
  // The arrays it was made for still run.
  fill_index(a);
  fill_sentinel(b);
  EXPECT_TRUE(plan.fits(desc(a), desc(b)));
  ASSERT_EQ(plan.run(desc(a), desc(b)), 0);
  EXPECT_EQ(all_mismatches(mismatches(b, ext.data())), 0);
  std::vector<KOV_array_t> arrays = {a, b};
  for (size_t i = 0; i + 1 < std::size(others); ++i)
    arrays.push_back(i < 4 ? others[i].src : others[i].dst);
  free_all(arrays, {g, r, rev});
}

// Doubling both extents of a two-dimensional copy quadruples the data but
// at most doubles the tables (plus the fixed part: records, messages).
TEST_F(CopyPlanTest, TablesGrowWithRunsNotData) {
  const int P = world_size();
  KOV_pgrid_t g = make_grid({P, 1}), r = make_grid({1, P}, resolve_procs(Side({1, P}, {-1})));
  auto tables = [&](int m, int n) {
    KOV_array_t a = make_array(g, {m, n}, KOV_TYPE_REAL8, {3, 5});
    KOV_array_t b = make_array(r, {m, n}, KOV_TYPE_REAL8, {4, 1}, {0, P - 1});
    const long bytes = CopyPlan(desc(a), desc(b)).table_bytes();
    free_all({a, b}, {});
    return bytes;
  };
  const long small = tables(300, 200), large = tables(600, 400);
  EXPECT_GT(small, 0);
  EXPECT_LE(large, 2 * small) << small << " -> " << large;
  // Far below the local data: 8 bytes x 600 x 400 / P.
  EXPECT_LT(large, 8L * 600 * 400 / P / 4);
  free_all({}, {g, r});
}

}  // namespace
