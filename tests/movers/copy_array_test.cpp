// KOV_copy_array and the redistribution engine: every element of the
// destination must hold the element of the source the layouts say it came
// from, for any pair of grids, block sizes, block starts and element types.
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "movers_support.h"
#include "test_support.h"
#include "vrenk_desc.h"
#include "vrenk_movers.h"

extern "C" {
// Prototypes written out by hand. C linkage carries no argument types, so one that disagrees with
// the library would still link and fail only at run time.
void Cblacs_get(int ctxt, int what, int *val);
void Cblacs_gridinit(int *ctxt, const char *order, int nprow, int npcol);
void Cblacs_gridexit(int ctxt);
void Cpdgemr2d(int m, int n, double *a, int ia, int ja, int *desca, double *b, int ib, int jb,
               int *descb, int ictxt);
// The twin of KOV_copy_array for callers that pass everything by address: it takes pointers to the
// handles and stores the code in ierr.
void kov_copy_array_(KOV_array_t *a, KOV_array_t *b, int *ierr);
}

namespace {

using namespace movers;

const int kTypes[] = {KOV_TYPE_INT4, KOV_TYPE_INT8,  KOV_TYPE_REAL4,
                      KOV_TYPE_REAL8, KOV_TYPE_CMPX8, KOV_TYPE_CMPX16};

// One row of the table. Rows may leave out the trailing members, which then take their defaults:
// KOV_TYPE_REAL8 alone, and one process.
struct Case {
  const char *name;
  std::vector<int> extents;  // of the source
  Side src, dst;
  // Empty keeps the axes in order. With {2, 0, 1}, a 50 x 40 x 30 source becomes a 40 x 30 x 50
  // destination: axis 0 goes to 2, axis 1 to 0 and axis 2 to 1.
  std::vector<int> perm;  // source axis i goes to destination axis perm[i]
  std::vector<int> types = {KOV_TYPE_REAL8};
  int needs = 1;  // processes the case needs
};

const std::vector<Case> &cases() {
  // Built on the first call and shared by the tests that walk it. Extents are mostly no multiple
  // of the block sizes, so short last blocks are exercised too.
  static const std::vector<Case> table = {
      {"2x3_to_3x2_blocks_7_13_starts_2_1", {1000, 700},
       {{2, 3}, {}, VRENK_MAJOR_COLUMN, {64, 64}},
       {{3, 2}, {}, VRENK_MAJOR_COLUMN, {7, 13}, {2, 1}}, {},
       {KOV_TYPE_REAL8, KOV_TYPE_INT8}, 6},
      {"complex_1x2x3_to_3x1x2_permuted", {50, 40, 30},
       {{1, 2, 3}, {}, VRENK_MAJOR_COLUMN, {8, 5, 4}},
       {{3, 1, 2}, {}, VRENK_MAJOR_COLUMN, {3, 7, 9}, {2, 0, 1}}, {2, 0, 1},
       {KOV_TYPE_CMPX8, KOV_TYPE_CMPX16}, 6},
      {"one_process_to_2x2_reordered", {37, 29},
       {{}, {}, VRENK_MAJOR_COLUMN, {}, {}, -2},
       {{2, 2}, {3, 1, 0, 2}, VRENK_MAJOR_COLUMN, {4, 3}}, {},
       {KOV_TYPE_INT4, KOV_TYPE_CMPX16}, 4},
      {"1x1_to_6x1", {101, 7},
       {{1, 1}, {}, VRENK_MAJOR_COLUMN, {5, 5}},
       {{6, 1}, {}, VRENK_MAJOR_COLUMN, {4, 7}, {3, 0}}, {},
       {KOV_TYPE_REAL4}, 6},
      {"1x1_to_Px1", {53, 11},
       {{1, 1}, {-1}, VRENK_MAJOR_COLUMN, {53, 11}},
       {{0, 1}, {}, VRENK_MAJOR_COLUMN, {4, 7}, {-1, 0}}, {}},
      {"Px1_to_1xP_row_major_reversed_odd", {31, 17},
       {{0, 1}, {}, VRENK_MAJOR_COLUMN, {3, 4}, {-1, 0}},
       {{1, 0}, {-1}, VRENK_MAJOR_ROW, {5, 2}, {0, -1}}, {}},
      {"odd_3d_every_type", {17, 9, 5},
       {{0, 1, 1}, {}, VRENK_MAJOR_COLUMN, {3, 2, 4}, {-1, 0, 0}},
       {{1, 0, 1}, {-1}, VRENK_MAJOR_COLUMN, {5, 1, 2}}, {},
       {kTypes[0], kTypes[1], kTypes[2], kTypes[3], kTypes[4], kTypes[5]}},
      {"permuted_1xPx1_to_Px1x1", {7, 12, 5},
       {{1, 0, 1}, {}, VRENK_MAJOR_COLUMN, {2, 1, 3}},
       {{0, 1, 1}, {-1}, VRENK_MAJOR_COLUMN, {2, 3, 1}}, {1, 2, 0},
       {KOV_TYPE_INT8, KOV_TYPE_CMPX8}},
      {"rank1_block_7_to_cyclic_start_1", {1000},
       {{0}, {}, VRENK_MAJOR_COLUMN, {7}},
       {{0}, {-1}, VRENK_MAJOR_COLUMN, {1}, {-1}}, {},
       {KOV_TYPE_INT4, KOV_TYPE_REAL8}},
      {"partly_overlapping_grids", {23, 14},
       {{2, 1}, {0, 1}, VRENK_MAJOR_COLUMN, {3, 14}},
       {{1, 2}, {2, 1}, VRENK_MAJOR_COLUMN, {23, 4}, {0, 1}}, {},
       {KOV_TYPE_REAL8}, 3},
      {"distributed_to_one_process", {19, 13},
       {{0, 1}, {}, VRENK_MAJOR_COLUMN, {2, 13}},
       {{}, {}, VRENK_MAJOR_COLUMN, {}, {}, 0}, {},
       {KOV_TYPE_CMPX16}},
      {"one_process_to_another", {9, 8, 3},
       {{}, {}, VRENK_MAJOR_COLUMN, {}, {}, 0},
       {{}, {}, VRENK_MAJOR_COLUMN, {}, {}, -2}, {},
       {KOV_TYPE_INT8}},
  };
  return table;
}

class CopyArray : public Session {};

// Every case, every listed type, twice in a row (the second run reuses
// whatever the first left behind).
TEST_F(CopyArray, TableOfLayouts) {
  for (const Case &c : cases()) {
    // Rows too large for this run are passed over silently, so a run with few processes covers
    // only part of the table.
    if (c.needs > world_size()) continue;
    for (int type : c.types) {
      SCOPED_TRACE(std::string(c.name) + " " + type_name(type));
      KOV_pgrid_t ga, gb;
      KOV_array_t a = make_side(c.src, c.extents, type, &ga);
      KOV_array_t b = make_side(c.dst, dest_extents(c.extents, c.perm), type, &gb);
      ASSERT_TRUE(a && b);
      fill_index(a);
      for (int round = 0; round < 2; ++round) {
        // Filled again before each round; otherwise the second round could pass on the data the
        // first one left.
        fill_sentinel(b);
        if (c.perm.empty()) {
          ASSERT_EQ(KOV_copy_array(a, b), 0);
        } else {
          // KOV_copy_array takes no permutation, so permuted rows call the engine directly on the
          // descriptors.
          ASSERT_EQ(VRENK_i_new_send(desc(a), desc(b), c.perm.data()), 0);
        }
        // The source extents and the permutation tell mismatches which source element each
        // destination element should hold. all_mismatches joins the results of all processes, so
        // they agree on whether the check failed.
        EXPECT_EQ(all_mismatches(mismatches(b, c.extents.data(), c.perm.empty() ? nullptr : c.perm.data())), 0)
            << "round " << round;
      }
      // Checked after both rounds, since a copy must only read its source.
      EXPECT_EQ(all_mismatches(mismatches(a, c.extents.data())), 0) << "source changed";
      EXPECT_EQ(KOV_free(&a), 0);
      EXPECT_EQ(KOV_free(&b), 0);
      // The grid handle can be null, so it is tested before it is freed.
      if (ga) {
        EXPECT_EQ(KOV_free_process_grid(&ga), 0);
      }
      if (gb) {
        EXPECT_EQ(KOV_free_process_grid(&gb), 0);
      }
    }
  }
}

// Two-dimensional distributed cases against ScaLAPACK's own redistribution
// on the same descriptors.
TEST_F(CopyArray, AgreesWithPdgemr2d) {
  // First the default system context, which Cblacs_gridinit then replaces with a 1 x P grid of all
  // processes. Cpdgemr2d needs such a context, covering the processes of both the source and the
  // destination grid.
  int all = 0;
  Cblacs_get(0, 0, &all);
  Cblacs_gridinit(&all, "R", 1, world_size());
  for (const Case &c : cases()) {
    // Keeps the rows ScaLAPACK can express here: two axes, no permutation, and no side held by a
    // single owner. Their type lists are ignored, because Cpdgemr2d moves doubles.
    if (c.needs > world_size() || c.extents.size() != 2 || !c.perm.empty() || c.src.owner != -1 ||
        c.dst.owner != -1)
      continue;
    SCOPED_TRACE(c.name);
    KOV_pgrid_t ga, gb;
    KOV_array_t a = make_side(c.src, c.extents, KOV_TYPE_REAL8, &ga);
    KOV_array_t b = make_side(c.dst, c.extents, KOV_TYPE_REAL8, &gb);
    KOV_array_t ref = make_side(c.dst, c.extents, KOV_TYPE_REAL8, &gb);
    fill_index(a);
    fill_sentinel(b);
    // Both destinations start with the same sentinel, so bytes that neither copy writes compare
    // equal and a byte that only one of them writes shows up.
    fill_sentinel(ref);
    ASSERT_EQ(KOV_copy_array(a, b), 0);
    int da[9], db[9], type;
    void *pa = nullptr, *pb = nullptr;
    ASSERT_EQ(KOV_to_ScaLAPACK_desc(a, da, &type, &pa), 0);
    // db and pb describe ref, not b: ScaLAPACK writes its own result beside the library's. type is
    // overwritten here and not read afterwards.
    ASSERT_EQ(KOV_to_ScaLAPACK_desc(ref, db, &type, &pb), 0);
    // ScaLAPACK counts from 1, so 1, 1 on each side means the whole matrix from its first element.
    Cpdgemr2d(c.extents[0], c.extents[1], static_cast<double *>(pa), 1, 1, da,
              static_cast<double *>(pb), 1, 1, db, all);
    // Becomes 0 or 1 on each process, depending on whether its local share differs anywhere.
    long differ = local_bytes(b) != local_bytes(ref);
    EXPECT_EQ(all_mismatches(differ), 0);
    EXPECT_EQ(KOV_free(&a), 0);
    EXPECT_EQ(KOV_free(&b), 0);
    EXPECT_EQ(KOV_free(&ref), 0);
    if (ga) {
      EXPECT_EQ(KOV_free_process_grid(&ga), 0);
    }
    if (gb) {
      EXPECT_EQ(KOV_free_process_grid(&gb), 0);
    }
  }
  Cblacs_gridexit(all);
}

// A row-major array attached on one process lands, element (i, j) where
// the layouts say, in a column-major array held by another.
TEST_F(CopyArray, RowMajorAttachedToColumnMajorElsewhere) {
  std::vector<int> ext = {6, 4};
  // In a run of one process both are 0, and the test then changes only the storage order.
  const int from = 0, to = world_size() - 1;
  std::vector<double> row(24);
  // Row-major storage: element (2, 3) sits at 2 * 4 + 3 = 11 and holds 23. Each value spells its
  // own indices, so a transposed copy cannot pass.
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 4; ++j) row[i * 4 + j] = 10 * i + j;
  KOV_array_t a = nullptr, b = nullptr;
  ASSERT_EQ(VRENK_i_attach_desc_to_local(&a, 2, ext.data(), KOV_TYPE_REAL8, from, row.data(), 1), 0);
  ASSERT_EQ(VRENK_declare_local(&b, 2, ext.data(), KOV_TYPE_REAL8, to), 0);
  ASSERT_EQ(KOV_copy_array(a, b), 0);
  long bad = 0;
  // Only the owner looks at the local data; the other processes contribute a count of 0.
  if (world_rank() == to) {
    auto *col = static_cast<double *>(desc(b)->local_data_address);
    // Column-major storage with 6 rows: element (2, 3) is now at 2 + 6 * 3 = 20 and must still be
    // 23.
    for (int i = 0; i < 6; ++i)
      for (int j = 0; j < 4; ++j) bad += col[i + 6 * j] != 10 * i + j;
  }
  EXPECT_EQ(all_mismatches(bad), 0);
  // And back into a distributed column-major array.
  KOV_pgrid_t g = make_grid({world_size(), 1});
  KOV_array_t c = make_array(g, ext, KOV_TYPE_REAL8, {1, 4});
  ASSERT_EQ(KOV_copy_array(a, c), 0);
  long wrong = 0;
  // x holds the global indices of the element at p, so the same 10 * i + j rule applies on
  // whichever process the element landed.
  for_each_local(desc(c), [&](const long *x, unsigned char *p) {
    double v;
    // p points to raw bytes; copying them into a double avoids reading through a cast pointer.
    std::memcpy(&v, p, sizeof v);
    wrong += v != 10.0 * x[0] + x[1];
  });
  EXPECT_EQ(all_mismatches(wrong), 0);
  // Detached rather than freed, because the data belongs to the vector row in this test.
  EXPECT_EQ(VRENK_detach_desc_from_local(&a), 0);
  EXPECT_EQ(KOV_free(&b), 0);
  EXPECT_EQ(KOV_free(&c), 0);
  EXPECT_EQ(KOV_free_process_grid(&g), 0);
}

// Each refusal, with the number of report lines it prints at safety level 2.
TEST_F(CopyArray, RefusalsAndTheirReports) {
  KOV_pgrid_t g2 = make_grid({world_size(), 1}), g3 = make_grid({world_size(), 1, 1});
  KOV_array_t d34 = make_array(g2, {3, 4}, KOV_TYPE_REAL8, {});
  KOV_array_t d35 = make_array(g2, {3, 5}, KOV_TYPE_REAL8, {});
  KOV_array_t f34 = make_array(g2, {3, 4}, KOV_TYPE_REAL4, {});
  KOV_array_t d345 = make_array(g3, {3, 4, 5}, KOV_TYPE_REAL8, {});
  KOV_array_t d121 = make_array(g2, {12, 1}, KOV_TYPE_REAL8, {});
  KOV_array_t r121 = make_array(g2, {12, 1}, KOV_TYPE_REAL8, {});
  ASSERT_TRUE(d34 && d35 && f34 && d345 && d121 && r121);
  // Two rank-2 arrays whose grids differ in rank: one of them is shown,
  // for the refusals only, on the rank-3 grid.
  VRENK_procgrid_desc_p own_grid = desc(r121)->procgrid_descriptor;
  // Both arrays are 12 x 1, so only the rank of their grids can cause the refusal. The array's own
  // grid is kept in own_grid and must be put back before the array is freed.
  desc(r121)->procgrid_descriptor = desc(d345)->procgrid_descriptor;
  struct Refusal {
    const char *name;
    KOV_array_t a, b;
    int code;
  } refusals[] = {
      {"rank", d34, d345, KOV_ERR_MATCH_RANK},
      {"extents", d34, d35, KOV_ERR_MATCH_EXTENTS},
      {"type", d34, f34, KOV_ERR_MATCH_DTYPE},
      {"grid rank", d121, r121, KOV_ERR_MATCH_RANK},
  };
  for (Refusal &r : refusals) {
    SCOPED_TRACE(r.name);
    // The code must be the same at both levels; only the report depends on the level.
    for (int level : {0, 2}) {
      ASSERT_EQ(KOV_set_safety(level), 0);
      kovtest::Capture err;
      EXPECT_EQ(KOV_copy_array(r.a, r.b), r.code);
      // Starts at -1, which no refusal in the table returns, so a twin that never writes its
      // result is noticed.
      int twin = -1;
      kov_copy_array_(&r.a, &r.b, &twin);
      EXPECT_EQ(twin, r.code);
      const std::string text = err.text();
      EXPECT_EQ(kovtest::count(text, "KOV error: KOV_copy_array (process " + std::to_string(world_rank()) + ")"),
                level ? 2 : 0)
          << text;  // one line per call: the C entry and its twin
      // Counting all line ends as well shows that nothing else was printed beside the expected
      // reports.
      EXPECT_EQ(kovtest::count(text, "\n"), level ? 2 : 0) << text;
    }
  }
  ASSERT_EQ(KOV_set_safety(0), 0);
  desc(r121)->procgrid_descriptor = own_grid;

  // A type without kernels, on both sides alike.
  const auto saved = desc(d34)->type;
  // Only the label in the descriptor changes; the storage was allocated for KOV_TYPE_REAL8. saved
  // comes from d34 but serves both arrays, as both were made with that type.
  desc(d34)->type = desc(d121)->type = static_cast<KOV_data_type>(1);
  {
    kovtest::Capture err;
    // Here the types differ as well as the extents (3 x 4 against 3 x 5), and the answer is the
    // extents: they are compared before the types.
    EXPECT_EQ(VRENK_i_copy_array(desc(d34), desc(d35)), KOV_ERR_MATCH_EXTENTS);
    KOV_array_t d34b = make_array(g2, {3, 4}, KOV_TYPE_REAL8, {});
    desc(d34b)->type = static_cast<KOV_data_type>(1);
    // Extents and types now agree, so the copy gets past the matching and is refused for the type
    // itself, with KOV_ERR_ARG_DTYPE instead of KOV_ERR_MATCH_DTYPE.
    EXPECT_EQ(VRENK_i_copy_array(desc(d34), desc(d34b)), KOV_ERR_ARG_DTYPE);
    // The true type goes back before the array is freed, as it does for the other two below.
    desc(d34b)->type = saved;
    EXPECT_EQ(KOV_free(&d34b), 0);
    err.text();
  }
  desc(d34)->type = desc(d121)->type = saved;

  // A copy onto itself answers 0 and leaves the data alone.
  fill_index(d34);
  // Source and destination share their storage here, so the data is checked as well as the code.
  EXPECT_EQ(KOV_copy_array(d34, d34), 0);
  const int ext[] = {3, 4};
  EXPECT_EQ(all_mismatches(mismatches(d34, ext)), 0);

  // The twin moves data like the C entry.
  fill_sentinel(d121);
  // The same 12 x 1 shape as d121 with another layout: the rows are cut into blocks of 5, 5 and 2,
  // so the twin has to redistribute and not just copy local memory.
  KOV_array_t c121 = make_array(g2, {12, 1}, KOV_TYPE_REAL8, {5, 1}, {-1 + world_size(), 0});
  fill_index(c121);
  int code = -1;
  kov_copy_array_(&c121, &d121, &code);
  EXPECT_EQ(code, 0);
  const int ext121[] = {12, 1};
  EXPECT_EQ(all_mismatches(mismatches(d121, ext121)), 0);

  // Arrays go before the grids they were made on. r121 can be freed normally because its own grid
  // descriptor was restored above.
  for (KOV_array_t *x : {&d34, &d35, &f34, &d345, &r121, &d121, &c121}) EXPECT_EQ(KOV_free(x), 0);
  for (KOV_pgrid_t *x : {&g2, &g3}) EXPECT_EQ(KOV_free_process_grid(x), 0);
}

}  // namespace
