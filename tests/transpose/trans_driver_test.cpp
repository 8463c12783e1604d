// The axis permutation driver on every process count: index-valued data
// permuted between distributed layouts (the two-axis path and the general
// one, random permutations of ranks 1 to 6, rank 31 of extents 1 and 2),
// identity copies between layouts, arrays held whole by one process, the
// destinations it declares, the same array on both sides, the argument
// errors on every process and the Fortran-callable twin. Each case runs
// twice, to catch state a first call leaves behind.
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include <kov/kov_errno-c.h>
#include "../movers/movers_support.h"
#include "vrenk_desc.h"
#include "vrenk_trans.h"

extern "C" void kov_trans_(KOV_array_t *a, KOV_array_t *b, int *perm, int *ier);

namespace {

using namespace movers;

const int kTypes[] = {KOV_TYPE_INT4, KOV_TYPE_INT8,  KOV_TYPE_REAL4,
                      KOV_TYPE_REAL8, KOV_TYPE_CMPX8, KOV_TYPE_CMPX16};

std::vector<int> inverse(const std::vector<int> &perm) {
  std::vector<int> inv(perm.size());
  for (size_t k = 0; k < perm.size(); ++k) inv[perm[k]] = static_cast<int>(k);
  return inv;
}

std::vector<int> permuted(const std::vector<int> &ext, const std::vector<int> &perm) {
  std::vector<int> out(perm.size());
  for (size_t i = 0; i < perm.size(); ++i) out[i] = ext[perm[i]];
  return out;
}

std::string text(const std::vector<int> &v) {
  std::string s;
  for (int x : v) s += " " + std::to_string(x);
  return s;
}

// The same code on every process.
void expect_everywhere(int code, int want) {
  int lo = code, hi = code;
  MPI_Allreduce(MPI_IN_PLACE, &lo, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD);
  MPI_Allreduce(MPI_IN_PLACE, &hi, 1, MPI_INT, MPI_MAX, MPI_COMM_WORLD);
  EXPECT_EQ(lo, want);
  EXPECT_EQ(hi, want);
}

// Grids by shape; an empty shape is the default grid of the rank.
struct Layout {
  std::vector<int> grid, blocks, starts;
};

struct Case {
  std::vector<int> ext, perm;
  Layout from, to;
};

KOV_pgrid_t grid_of(const std::vector<int> &shape) {
  return shape.empty() ? nullptr : make_grid(shape);
}

class TransDriver : public Session {};

// An array on the layout's grid, every axis distributed (the default grid
// of its rank when the layout names none).
KOV_array_t array_on(KOV_pgrid_t grid, const std::vector<int> &ext, int type,
                     const std::vector<int> &blocks, const std::vector<int> &starts = {}) {
  return make_array(grid, ext, type, blocks, starts, std::vector<int>(ext.size(), 0));
}

// Fits a grid shape to the process count: the named entry takes them all.
std::vector<int> grid_along(int rank, int axis) {
  std::vector<int> g(rank, 1);
  g[axis] = world_size();
  return g;
}

TEST_F(TransDriver, PermutesBetweenLayouts) {
  const int P = world_size();
  const std::vector<Case> cases = {
      // Matrices on 1 x P: the two-axis path, blocks cut evenly.
      {{12, 8 * P}, {1, 0}, {grid_along(2, 1), {12, 8}, {}}, {grid_along(2, 1), {8 * P, 12 / P + (12 % P != 0)}, {}}},
      // Swapped block sizes on the default grid.
      {{13, 11}, {1, 0}, {{}, {3, 2}, {}}, {{}, {2, 3}, {}}},
      // Unlike layouts and non-zero block starts: the general path.
      {{9, 14}, {1, 0}, {{}, {2, 5}, {}}, {grid_along(2, 0), {4, 3}, {P > 1 ? 1 : 0, 0}}},
      // Rank 3 with an exchange of the first two axes, and a rotation.
      {{5, 7, 3}, {1, 0, 2}, {{}, {2, 3, 2}, {}}, {{}, {3, 2, 1}, {}}},
      {{4, 6, 5}, {1, 2, 0}, {{}, {3, 2, 2}, {}}, {{}, {2, 2, 3}, {}}},
      // Rank 1 and identities: copies between layouts.
      {{23}, {0}, {{}, {4}, {}}, {{}, {3}, {}}},
      {{10, 9}, {0, 1}, {{}, {3, 4}, {}}, {grid_along(2, 1), {10, 2}, {}}},
      {{3, 4, 5}, {0, 1, 2}, {{}, {1, 3, 2}, {}}, {{}, {2, 2, 2}, {}}},
      // One process holds a whole axis and the others none (block at
      // least the extent on a grid of more than one process).
      {{5, 9}, {1, 0}, {grid_along(2, 0), {8, 2}, {}}, {grid_along(2, 0), {3, 5}, {}}},
      {{6, 7}, {1, 0}, {grid_along(2, 1), {2, 9}, {}}, {grid_along(2, 1), {7, 3}, {}}},
  };
  for (const auto &c : cases)
    for (int type : kTypes)
      for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE("extents" + text(c.ext) + " perm" + text(c.perm) + " type " +
                     std::to_string(type) + " run " + std::to_string(run));
        KOV_pgrid_t ga = grid_of(c.from.grid), gb = grid_of(c.to.grid);
        KOV_array_t a = array_on(ga, c.ext, type, c.from.blocks, c.from.starts);
        KOV_array_t b = array_on(gb, permuted(c.ext, c.perm), type, c.to.blocks, c.to.starts);
        fill_index(a);
        fill_sentinel(b);
        std::vector<int> perm = c.perm;
        expect_everywhere(KOV_trans(a, b, perm.data()), 0);
        EXPECT_EQ(all_mismatches(mismatches(b, c.ext.data(), inverse(c.perm).data())), 0);
        EXPECT_EQ(all_mismatches(mismatches(a, c.ext.data())), 0);
        KOV_free(&a);
        KOV_free(&b);
        if (ga) KOV_free_process_grid(&ga);
        if (gb) KOV_free_process_grid(&gb);
      }
}

TEST_F(TransDriver, RandomPermutationsOnDefaultGrids) {
  std::mt19937 gen(11);
  for (int trial = 0; trial < 24; ++trial) {
    const int r = 1 + trial % 6;
    std::vector<int> ext(r), ba(r), bb(r), perm(r);
    for (int k = 0; k < r; ++k) {
      ext[k] = 1 + static_cast<int>(gen() % (r <= 2 ? 17 : r <= 4 ? 6 : 3));
      ba[k] = 1 + static_cast<int>(gen() % 3);
      bb[k] = 1 + static_cast<int>(gen() % 3);
    }
    std::iota(perm.begin(), perm.end(), 0);
    std::shuffle(perm.begin(), perm.end(), gen);
    const int type = kTypes[trial % 6];
    SCOPED_TRACE("extents" + text(ext) + " perm" + text(perm));
    KOV_array_t a = array_on(nullptr, ext, type, ba);
    KOV_array_t b = array_on(nullptr, permuted(ext, perm), type, bb);
    fill_index(a);
    fill_sentinel(b);
    expect_everywhere(KOV_trans(a, b, perm.data()), 0);
    EXPECT_EQ(all_mismatches(mismatches(b, ext.data(), inverse(perm).data())), 0);
    KOV_free(&a);
    KOV_free(&b);
  }
}

TEST_F(TransDriver, RankThirtyOne) {
  std::mt19937 gen(3);
  std::vector<int> ext(31, 1), perm(31), ones(31, 1);
  for (int k = 0; k < 31; k += 3) ext[k] = 2;
  std::iota(perm.begin(), perm.end(), 0);
  std::shuffle(perm.begin(), perm.end(), gen);
  for (int type : {KOV_TYPE_REAL4, KOV_TYPE_REAL8, KOV_TYPE_CMPX16}) {
    SCOPED_TRACE("type " + std::to_string(type));
    KOV_array_t a = array_on(nullptr, ext, type, ones);
    KOV_array_t b = array_on(nullptr, permuted(ext, perm), type, ones);
    fill_index(a);
    fill_sentinel(b);
    expect_everywhere(KOV_trans(a, b, perm.data()), 0);
    EXPECT_EQ(all_mismatches(mismatches(b, ext.data(), inverse(perm).data())), 0);
    KOV_free(&a);
    KOV_free(&b);
  }
}

TEST_F(TransDriver, ArraysHeldByOneProcess) {
  const int P = world_size(), me = world_rank();
  std::vector<int> ext = {4, 3, 5}, perm = {2, 0, 1};
  const auto dext = permuted(ext, perm);
  for (int type : kTypes) {
    KOV_array_t a = nullptr, b = nullptr;
    ASSERT_EQ(VRENK_declare_local(&a, 3, ext.data(), type, 0), 0);
    ASSERT_EQ(VRENK_declare_local(&b, 3, const_cast<int *>(dext.data()), type, 0), 0);
    fill_index(a);
    fill_sentinel(b);
    EXPECT_EQ(KOV_trans(a, b, perm.data()), 0);
    EXPECT_EQ(all_mismatches(mismatches(b, ext.data(), inverse(perm).data())), 0);
    VRENK_free(&b);
    if (P > 1) {
      // Homes on different processes: -6 everywhere, nothing moved.
      ASSERT_EQ(VRENK_declare_local(&b, 3, const_cast<int *>(dext.data()), type, 1), 0);
      fill_sentinel(b);
      VRENK_descriptor_p db = desc(b);
      expect_everywhere(VRENK_i_trans(desc(a), &db, perm.data()), VRENK_TRANS_ERR_HOMES);
      expect_everywhere(KOV_trans(a, b, perm.data()), VRENK_TRANS_ERR_HOMES);
      EXPECT_EQ(sentinel_changes(b), 0);
      VRENK_free(&b);
    }
    VRENK_free(&a);
  }
  // A row-major source: 15 on its home, 0 elsewhere, the destination
  // untouched; with a missing destination nothing is declared.
  std::vector<double> data(60, 1.5);
  KOV_array_t a = nullptr, b = nullptr;
  const int home = P - 1;
  ASSERT_EQ(VRENK_i_attach_desc_to_local(&a, 3, ext.data(), KOV_TYPE_REAL8, home, data.data(), 1), 0);
  ASSERT_EQ(VRENK_declare_local(&b, 3, const_cast<int *>(dext.data()), KOV_TYPE_REAL8, home), 0);
  fill_sentinel(b);
  EXPECT_EQ(KOV_trans(a, b, perm.data()), me == home ? KOV_ERR_ARG_MAJOR : 0);
  long changed = 0;
  for_each_local(desc(b), [&](const long *, unsigned char *p) { changed += p[0] != 0xA5; });
  EXPECT_EQ(changed, 0);
  VRENK_descriptor_p none = nullptr;
  EXPECT_EQ(VRENK_i_trans(desc(a), &none, perm.data()), me == home ? KOV_ERR_ARG_MAJOR : 0);
  EXPECT_EQ(none, nullptr);
  VRENK_free(&b);
  VRENK_detach_desc_from_local(&a);
}

// The destination the driver declares for a missing one.
TEST_F(TransDriver, DeclaresAMissingDestination) {
  const int P = world_size(), me = world_rank();
  struct Declared {
    std::vector<int> ext, perm;
    Layout from;
    bool local;
  };
  const std::vector<Declared> cases = {
      {{10, 7 * P}, {1, 0}, {grid_along(2, 1), {10, 3}, {}}, false},
      {{6, 4, 5}, {1, 2, 0}, {{}, {2, 2, 2}, {}}, false},
      {{7, 5}, {1, 0}, {{}, {2, 2}, {}}, false},
      {{7, 5}, {1, 0}, {grid_along(2, 0), {7, 2}, {}}, false},
      {{3, 8}, {1, 0}, {}, true},
  };
  for (const auto &c : cases)
    for (int run = 0; run < 2; ++run) {
      SCOPED_TRACE("extents" + text(c.ext) + " perm" + text(c.perm));
      KOV_pgrid_t g = grid_of(c.from.grid);
      KOV_array_t a = nullptr;
      if (c.local)
        ASSERT_EQ(VRENK_declare_local(&a, 2, const_cast<int *>(c.ext.data()), KOV_TYPE_REAL8, P - 1), 0);
      else
        a = array_on(g, c.ext, KOV_TYPE_CMPX8, c.from.blocks);
      fill_index(a);
      VRENK_descriptor_p b = nullptr;
      expect_everywhere(VRENK_i_trans(desc(a), &b, c.perm.data()), 0);
      ASSERT_NE(b, nullptr);
      const int r = static_cast<int>(c.ext.size());
      ASSERT_EQ(b->rank, r);
      for (int i = 0; i < r; ++i) EXPECT_EQ(b->extents[i], c.ext[c.perm[i]]);
      if (c.local) {
        EXPECT_EQ(b->distrib, 0);
        EXPECT_EQ(b->home, P - 1);
      }
      if (!c.local && c.from.grid == grid_along(2, 1) && P > 1) {
        // Held along axis 0 on 1 x P: flags (1, 0), blocks cut evenly.
        EXPECT_EQ(b->axis_is_local[0], 1);
        EXPECT_EQ(b->axis_is_local[1], 0);
        EXPECT_EQ(b->block_sizes[0], (c.ext[1] + P - 1) / P);
        EXPECT_EQ(b->block_sizes[1], (c.ext[0] + P - 1) / P);
      }
      KOV_array_t bh = b;
      EXPECT_EQ(all_mismatches(mismatches(bh, c.ext.data(), inverse(c.perm).data())), 0);
      VRENK_free(&bh);
      VRENK_free(&a);
      if (g) KOV_free_process_grid(&g);
    }
  (void)me;
}

TEST_F(TransDriver, SameArrayOnBothSides) {
  const int P = world_size();
  const std::vector<Layout> layouts = {{{}, {3, 2}, {}}, {grid_along(2, 1), {9, 3}, {}},
                                       {grid_along(2, 1), {9, 9 / P + (9 % P != 0)}, {}}};
  for (const auto &l : layouts) {
    KOV_pgrid_t g = grid_of(l.grid);
    for (std::vector<int> perm : {std::vector<int>{1, 0}, std::vector<int>{0, 1}}) {
      std::vector<int> ext = {9, 9};
      KOV_array_t a = array_on(g, ext, KOV_TYPE_REAL8, l.blocks);
      fill_index(a);
      expect_everywhere(KOV_trans(a, a, perm.data()), 0);
      EXPECT_EQ(all_mismatches(mismatches(a, ext.data(), inverse(perm).data())), 0);
      KOV_free(&a);
    }
    if (g) KOV_free_process_grid(&g);
  }
}

TEST_F(TransDriver, ArgumentErrorsOnEveryProcess) {
  KOV_set_safety(0);
  KOV_array_t a = make_array(nullptr, {6, 4}, KOV_TYPE_REAL8, {2, 2});
  KOV_array_t b = make_array(nullptr, {4, 6}, KOV_TYPE_REAL8, {2, 2});
  KOV_array_t c = make_array(nullptr, {6, 4}, KOV_TYPE_REAL8, {2, 2});
  KOV_array_t d3 = make_array(nullptr, {4, 6, 1}, KOV_TYPE_REAL8, {2, 2, 1});
  fill_sentinel(b);
  fill_sentinel(c);
  struct Bad {
    KOV_array_t to;
    std::vector<int> perm;
    int code;
  };
  const std::vector<Bad> cases = {{d3, {1, 0}, KOV_ERR_MATCH_RANK},
                                  {c, {1, 0}, KOV_ERR_MATCH_EXTENTS},
                                  {b, {0, 1}, KOV_ERR_MATCH_EXTENTS},
                                  {b, {0, 0}, KOV_ERR_TRANS_PERMAX},
                                  {b, {1, 2}, KOV_ERR_ARG_AXISNUM},
                                  {b, {-1, 0}, KOV_ERR_ARG_AXISNUM}};
  for (const auto &bad : cases) {
    std::vector<int> perm = bad.perm;
    expect_everywhere(KOV_trans(a, bad.to, perm.data()), bad.code);
  }
  expect_everywhere(KOV_trans(a, b, nullptr), KOV_ERR_ARG_AXISNUM);
  // No destination is declared for a failing call.
  VRENK_descriptor_p none = nullptr;
  int repeated[2] = {1, 1};
  expect_everywhere(VRENK_i_trans(desc(a), &none, repeated), KOV_ERR_TRANS_PERMAX);
  EXPECT_EQ(none, nullptr);
  long changed = 0;
  for (KOV_array_t x : {b, c})
    for_each_local(desc(x), [&](const long *, unsigned char *p) { changed += p[0] != 0xA5; });
  EXPECT_EQ(all_mismatches(changed), 0);
  // At a non-zero safety level the code is reported and still returned.
  KOV_set_safety(2);
  {
    kovtest::Capture err;
    int perm[2] = {0, 0};
    expect_everywhere(KOV_trans(a, b, perm), KOV_ERR_TRANS_PERMAX);
    const std::string t = err.text();
    EXPECT_NE(t.find("KOV_trans"), std::string::npos) << t;
  }
  KOV_set_safety(0);
  KOV_free(&a);
  KOV_free(&b);
  KOV_free(&c);
  KOV_free(&d3);
}

// A destination of another element type is refused with 51 on every
// process, at safety levels 0 and 2, before any path runs: held whole by
// one process, on a one-process run, the two-axis exchange and the engine
// (rank 3); the destination keeps its elements.
TEST_F(TransDriver, DestinationOfAnotherTypeOnEveryPath) {
  const int P = world_size();
  struct Path {
    const char *name;
    std::vector<int> ext, perm, grid, from_blocks, to_blocks;
    bool held_whole;
  };
  const std::vector<Path> paths = {
      {"held whole", {4, 3, 5}, {2, 0, 1}, {}, {}, {}, true},
      {"two-axis", {9, 6}, {1, 0}, grid_along(2, 1), {9, 2}, {6, 2}, false},
      {"engine rank 3", {4, 3, 5}, {1, 2, 0}, {}, {2, 2, 2}, {1, 2, 2}, false},
  };
  // (source type, destination type): wider into narrower and the reverse.
  const std::vector<std::pair<int, int>> types = {{KOV_TYPE_REAL8, KOV_TYPE_INT4},
                                                  {KOV_TYPE_CMPX16, KOV_TYPE_REAL4},
                                                  {KOV_TYPE_INT4, KOV_TYPE_REAL8},
                                                  {KOV_TYPE_REAL4, KOV_TYPE_INT4}};
  for (const Path &p : paths)
    for (const auto &[from, to] : types)
      for (int level : {0, 2}) {
        SCOPED_TRACE(std::string(p.name) + " types " + std::to_string(from) + " -> " +
                     std::to_string(to) + " safety " + std::to_string(level));
        const int r = static_cast<int>(p.ext.size());
        std::vector<int> dext = permuted(p.ext, p.perm);
        KOV_pgrid_t g = grid_of(p.grid);
        KOV_array_t a = nullptr, b = nullptr;
        if (p.held_whole) {
          ASSERT_EQ(VRENK_declare_local(&a, r, const_cast<int *>(p.ext.data()), from, P - 1), 0);
          ASSERT_EQ(VRENK_declare_local(&b, r, dext.data(), to, P - 1), 0);
        } else {
          a = array_on(g, p.ext, from, p.from_blocks);
          b = array_on(g, dext, to, p.to_blocks);
        }
        fill_index(a);
        fill_sentinel(b);
        KOV_set_safety(level);
        {
          kovtest::Capture err;
          std::vector<int> perm = p.perm;
          expect_everywhere(KOV_trans(a, b, perm.data()), KOV_ERR_MATCH_DTYPE);
          VRENK_descriptor_p db = desc(b);
          expect_everywhere(VRENK_i_trans(desc(a), &db, perm.data()), KOV_ERR_MATCH_DTYPE);
        }
        KOV_set_safety(0);
        EXPECT_EQ(sentinel_changes(b), 0);
        VRENK_free(&b);
        VRENK_free(&a);
        if (g) KOV_free_process_grid(&g);
      }
}

TEST_F(TransDriver, FortranTwinTakesOneBasedAxes) {
  std::vector<int> ext = {5, 3, 4};
  KOV_array_t a = make_array(nullptr, ext, KOV_TYPE_INT4, {2, 2, 2});
  KOV_array_t b = make_array(nullptr, {4, 5, 3}, KOV_TYPE_INT4, {3, 1, 2});
  fill_index(a);
  fill_sentinel(b);
  int perm[3] = {3, 1, 2}, ier = -1;
  kov_trans_(&a, &b, perm, &ier);
  expect_everywhere(ier, 0);
  EXPECT_EQ(perm[0], 3);
  EXPECT_EQ(perm[1], 1);
  EXPECT_EQ(perm[2], 2);
  const int inv[3] = {1, 2, 0};
  EXPECT_EQ(all_mismatches(mismatches(b, ext.data(), inv)), 0);
  KOV_set_safety(0);
  int bad[3] = {1, 1, 2};
  kov_trans_(&a, &b, bad, &ier);
  expect_everywhere(ier, KOV_ERR_TRANS_PERMAX);
  EXPECT_EQ(bad[0], 1);
  EXPECT_EQ(bad[1], 1);
  EXPECT_EQ(bad[2], 2);
  KOV_free(&a);
  KOV_free(&b);
}

}  // namespace
