// The re-layout functions on index-valued data: copies with other block
// sizes, transposing copies between blocked layouts and between arrays
// held whole by one process (on the same and on different processes),
// copies onto another array's grid with and without an axis map, and
// padded views of the same storage. Every result is checked element by
// element against the global index it must hold.
#include <string>
#include <vector>

#include <kov/kov_errno-c.h>
#include "../movers/movers_support.h"
#include "vrenk_desc.h"
#include "vrenk_relayout.h"

namespace {

using namespace movers;

const int kTypes[] = {KOV_TYPE_INT4, KOV_TYPE_INT8,  KOV_TYPE_REAL4,
                      KOV_TYPE_REAL8, KOV_TYPE_CMPX8, KOV_TYPE_CMPX16};

// Sizing the last argument from ext keeps one zero per axis, so the same helper serves the rank 1
// vector and the rank 2 arrays.
KOV_array_t distributed(KOV_pgrid_t grid, std::vector<int> ext, int type, std::vector<int> blocks) {
  return make_array(grid, ext, type, blocks, {}, std::vector<int>(ext.size(), 0));
}

// Puts all processes on one grid axis and leaves the other at 1: with 4 processes, along(1) is {1,
// 4} and along(0) is {4, 1}. The axis must be 0 or 1, as the vector has two entries.
std::vector<int> along(int axis) {
  std::vector<int> g(2, 1);
  g[axis] = world_size();
  return g;
}

class Relayout : public Session {};

TEST_F(Relayout, DiffblockArrayAndVector) {
  KOV_array_t a = distributed(nullptr, {9, 7}, KOV_TYPE_REAL8, {2, 3});
  VRENK_descriptor_p da = desc(a), b = nullptr;
  // The requested blocks 2 and 3 are those da already has and nothing is transposed, so the call
  // returns 0 and hands back da itself. Such a b must not be freed on its own, or a would go with
  // it.
  EXPECT_EQ(VRENK_i_create_diffblock_array(da, &b, 0, 1, 2, 3, 0, 0), 0);
  EXPECT_EQ(b, da);
  // The same request with the last argument at 1 must build a separate descriptor even though the
  // blocks agree. The return value 1 tells the caller that it owns b.
  EXPECT_EQ(VRENK_i_create_diffblock_array(da, &b, 0, 1, 2, 3, 0, 1), 1);
  ASSERT_NE(b, da);
  EXPECT_EQ(b->block_sizes[0], 2);
  EXPECT_EQ(b->block_sizes[1], 3);
  EXPECT_EQ(b->procgrid_descriptor, da->procgrid_descriptor);
  KOV_array_t bh = b;
  VRENK_free(&bh);
  // With the seventh argument at 1 the extents come out swapped, 9 x 7 becoming 7 x 9, while the
  // block sizes 4 and 1 apply to the new array's axes as given.
  EXPECT_EQ(VRENK_i_create_diffblock_array(da, &b, 0, 1, 4, 1, 1, 0), 1);
  EXPECT_EQ(b->extents[0], 7);
  EXPECT_EQ(b->extents[1], 9);
  EXPECT_EQ(b->block_sizes[0], 4);
  EXPECT_EQ(b->block_sizes[1], 1);
  bh = b;
  VRENK_free(&bh);
  KOV_free(&a);

  KOV_array_t v = distributed(nullptr, {13}, KOV_TYPE_INT4, {3});
  EXPECT_EQ(VRENK_i_create_diffblock_vector(desc(v), &b, 3, 0), 0);
  EXPECT_EQ(b, desc(v));
  // Blocks of 5 cut the 13 elements into 5, 5 and 3, where v has four blocks of 3 and one of 1, so
  // the copy below has to regroup elements.
  EXPECT_EQ(VRENK_i_create_diffblock_vector(desc(v), &b, 5, 0), 1);
  EXPECT_EQ(b->extents[0], 13);
  EXPECT_EQ(b->block_sizes[0], 5);
  fill_index(v);
  EXPECT_EQ(VRENK_i_copy_diffblock_array(desc(v), b, 0, 0, 0), 0);
  bh = b;
  EXPECT_EQ(all_mismatches(mismatches(bh, desc(v)->extents)), 0);
  VRENK_free(&bh);
  KOV_free(&v);
}

TEST_F(Relayout, TransposingCopies) {
  const int P = world_size();
  const int swap[2] = {1, 0};
  // An empty grid vector stands for passing a null grid to the declaration; the other cases name
  // the grid shape explicitly.
  struct Case {
    std::vector<int> grid_a, blocks_a, grid_b, blocks_b;
  };
  const std::vector<Case> cases = {
      {{}, {2, 3}, {}, {3, 2}},              // blocks swapped: through the driver
      {{}, {2, 3}, {}, {4, 1}},              // other blocks: the engine
      {along(1), {11, 2}, along(0), {3, 11}},
      {along(0), {16, 16}, along(1), {16, 16}},  // one block each, both on process 0
  };
  for (const auto &c : cases)
    for (int type : kTypes)
      for (int run = 0; run < 2; ++run) {
        // Both runs of a case declare, fill and free their own arrays, so the second starts from
        // new descriptors after the first has released its own.
        SCOPED_TRACE("case blocks " + std::to_string(c.blocks_a[0]) + "," +
                     std::to_string(c.blocks_a[1]) + " type " + std::to_string(type));
        std::vector<int> ext = {11, 8};
        KOV_pgrid_t ga = c.grid_a.empty() ? nullptr : make_grid(c.grid_a);
        KOV_pgrid_t gb = c.grid_b.empty() ? nullptr : make_grid(c.grid_b);
        KOV_array_t a = distributed(ga, ext, type, c.blocks_a);
        KOV_array_t b = distributed(gb, {8, 11}, type, c.blocks_b);
        fill_index(a);
        // The sentinel goes in before the copy so that an element the copy never writes shows up
        // as a mismatch.
        fill_sentinel(b);
        EXPECT_EQ(VRENK_i_copy_diffblock_array(desc(a), desc(b), 0, 1, 1), 0);
        // Element (i, j) of the 8 x 11 result must hold the source's (j, i). The index runs
        // fastest along axis 0, so with zero-based positions b(2, 3) must hold the index of a(3,
        // 2), which is 3 + 11 * 2 = 25.
        EXPECT_EQ(all_mismatches(mismatches(b, ext.data(), swap)), 0);
        // Without the transpose flag: a copy between layouts of equal shape.
        KOV_array_t c2 = distributed(gb, ext, type, c.blocks_b);
        fill_sentinel(c2);
        EXPECT_EQ(VRENK_i_copy_diffblock_array(desc(a), desc(c2), 0, 1, 0), 0);
        EXPECT_EQ(all_mismatches(mismatches(c2, ext.data())), 0);
        KOV_free(&a);
        KOV_free(&b);
        KOV_free(&c2);
        // Grids are released after the arrays declared on them, and only where this iteration made
        // one.
        if (ga) KOV_free_process_grid(&ga);
        if (gb) KOV_free_process_grid(&gb);
      }
  // Arrays held whole by one process each, on the same process and on two
  // different ones: both copy every element.
  for (int home_b : {P - 1, 0}) {
    // The first pass puts both arrays on the last process, the second moves the destination to
    // process 0. On a single process the two passes coincide.
    SCOPED_TRACE("homes " + std::to_string(P - 1) + " and " + std::to_string(home_b));
    std::vector<int> ext = {5, 6}, text = {6, 5};
    KOV_array_t a = nullptr, b = nullptr;
    ASSERT_EQ(VRENK_declare_local(&a, 2, ext.data(), KOV_TYPE_CMPX16, P - 1), 0);
    ASSERT_EQ(VRENK_declare_local(&b, 2, text.data(), KOV_TYPE_CMPX16, home_b), 0);
    fill_index(a);
    fill_sentinel(b);
    EXPECT_EQ(VRENK_i_copy_diffblock_array(desc(a), desc(b), 0, 1, 1), 0);
    EXPECT_EQ(all_mismatches(mismatches(b, ext.data(), swap)), 0);
    VRENK_free(&a);
    VRENK_free(&b);
  }
  // One block on a distributed grid and one held by the last process.
  {
    std::vector<int> ext = {7, 4}, text = {4, 7};
    KOV_pgrid_t g = make_grid(along(1));
    KOV_array_t a = distributed(g, ext, KOV_TYPE_REAL4, {7, 4});
    KOV_array_t b = nullptr;
    ASSERT_EQ(VRENK_declare_local(&b, 2, text.data(), KOV_TYPE_REAL4, P - 1), 0);
    fill_index(a);
    fill_sentinel(b);
    EXPECT_EQ(VRENK_i_copy_diffblock_array(desc(a), desc(b), 0, 1, 1), 0);
    EXPECT_EQ(all_mismatches(mismatches(b, ext.data(), swap)), 0);
    KOV_free(&a);
    VRENK_free(&b);
    KOV_free_process_grid(&g);
  }
}

TEST_F(Relayout, GridAlignedCopies) {
  const int P = world_size();
  KOV_pgrid_t g = make_grid(along(1));
  for (int block : {8, 2}) {
    SCOPED_TRACE("block " + std::to_string(block));
    KOV_array_t a = distributed(g, {6, 10}, KOV_TYPE_REAL8, {3, block});
    // A grid of the other majorness is another grid on every process count.
    KOV_pgrid_t gb = make_grid(along(0), {}, VRENK_MAJOR_ROW);
    KOV_array_t b = distributed(gb, {6, 10}, KOV_TYPE_REAL8, {2, 2});
    fill_index(b);
    VRENK_descriptor_p c = nullptr;
    // Starting at -1, a value neither outcome uses, shows that the call really sets the flag.
    int copied = -1;
    EXPECT_EQ(VRENK_i_create_pgrid_aligned_array(desc(a), desc(b), &c, &copied, nullptr), 0);
    EXPECT_EQ(copied, 1);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->procgrid_descriptor, desc(a)->procgrid_descriptor);
    // The source's block size along the distributed axis is capped at the ceiling of extent over
    // processes. For 10 columns on 4 processes the cap is 3, so block 8 becomes 3 and block 2
    // stays 2. Axis 0 has one process, so its 3 stays below the cap of 6.
    EXPECT_EQ(c->block_sizes[1], std::min(block, (10 + P - 1) / P));
    EXPECT_EQ(c->block_sizes[0], 3);
    KOV_array_t ch = c;
    EXPECT_EQ(all_mismatches(mismatches(ch, desc(b)->extents)), 0);
    VRENK_free(&ch);
    // An axis map: b's axis i on c's axis map[i].
    const int map[2] = {1, 0};
    // The map exchanges the axes, so the 6 x 10 source gives a 10 x 6 result. The previous c was
    // freed above, since this call overwrites the pointer.
    EXPECT_EQ(VRENK_i_create_pgrid_aligned_array(desc(a), desc(b), &c, &copied, map), 0);
    EXPECT_EQ(copied, 1);
    EXPECT_EQ(c->extents[0], 10);
    EXPECT_EQ(c->extents[1], 6);
    ch = c;
    EXPECT_EQ(all_mismatches(mismatches(ch, desc(b)->extents, map)), 0);
    VRENK_free(&ch);
    // Already on a's grid: b itself.
    KOV_array_t same = distributed(g, {6, 10}, KOV_TYPE_REAL8, {1, 1});
    EXPECT_EQ(VRENK_i_create_pgrid_aligned_array(desc(a), desc(same), &c, &copied, nullptr), 0);
    EXPECT_EQ(copied, 0);
    EXPECT_EQ(c, desc(same));
    KOV_free(&same);
    KOV_free(&a);
    KOV_free(&b);
    KOV_free_process_grid(&gb);
  }
  // Both block sizes use this grid, so it outlives the loop.
  KOV_free_process_grid(&g);
}

TEST_F(Relayout, PaddedAliasSharesStorage) {
  // The positions name the axes of extent 1 in the new rank n, which is 2 plus their count. For
  // the 7 x 5 array, {4, {0, 3}} gives 1 x 7 x 5 x 1 and {3, {1}} gives 7 x 1 x 5.
  struct Case {
    int n;
    std::vector<int> positions;
  };
  for (const Case &c : {Case{4, {0, 3}}, Case{3, {1}}, Case{5, {0, 1, 2}}})
    for (int local : {0, 1}) {
      SCOPED_TRACE("new rank " + std::to_string(c.n) + (local ? " held whole" : ""));
      std::vector<int> ext = {7, 5};
      KOV_array_t a = nullptr;
      if (local)
        ASSERT_EQ(VRENK_declare_local(&a, 2, ext.data(), KOV_TYPE_CMPX8, world_size() - 1), 0);
      else
        a = distributed(nullptr, ext, KOV_TYPE_CMPX8, {2, 3});
      fill_index(a);
      VRENK_descriptor_p alias = nullptr;
      VRENK_i_create_padded_array_alias(desc(a), &alias, c.n, c.positions.data());
      ASSERT_NE(alias, nullptr);
      ASSERT_EQ(alias->rank, c.n);
      EXPECT_EQ(alias->local_data_address, desc(a)->local_data_address);
      std::vector<int> want(c.n, 1);
      // Index p walks the padded positions and k the original extents. The walk needs positions in
      // ascending order, as p moves on only when the current one is met.
      for (int j = 0, p = 0, k = 0; j < c.n; ++j)
        if (p < static_cast<int>(c.positions.size()) && c.positions[p] == j)
          ++p;
        else
          want[j] = ext[k++];
      // Equal products of the local subgrid sizes show that the view spans as many local elements
      // as the array whose storage it uses.
      long sub_a = 1, sub_alias = 1;
      for (int j = 0; j < c.n; ++j) {
        EXPECT_EQ(alias->extents[j], want[j]);
        sub_alias *= alias->subgrid_sizes[j];
      }
      for (int k = 0; k < 2; ++k) sub_a *= desc(a)->subgrid_sizes[k];
      EXPECT_EQ(sub_alias, sub_a);
      // Axes of extent 1 add nothing to a global index, so the values filled through a must also
      // be right when read with the padded extents.
      EXPECT_EQ(all_mismatches(mismatches(alias, want.data())), 0);
      // The alias goes first, while its storage still belongs to a. Checking a afterwards shows
      // that freeing the view left the data in place.
      EXPECT_EQ(VRENK_i_free_padded_array_alias(&alias), 0);
      EXPECT_EQ(alias, nullptr);
      EXPECT_EQ(all_mismatches(mismatches(a, ext.data())), 0);
      VRENK_free(&a);
    }
}

}  // namespace
