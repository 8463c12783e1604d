// The dense solvers' re-layouts: the axis maps (named axes at their
// positions, the others in increasing order), the reuse cases that hand
// back the input, the layouts made, and out-and-back copies that restore
// the data bit for bit.
#include <vector>

#include "movers_support.h"
#include "vrenk_relayout.h"
#include "vrenk_desc.h"
#include "vrenk_movers.h"

namespace {

using movers::all_mismatches;
using movers::desc;
using movers::fill_index;
using movers::fill_sentinel;
using movers::make_array;
using movers::make_grid;
using movers::mismatches;
using movers::Session;

class Relayout : public Session {};

int nprocs() { return kovtest::world_size(); }

VRENK_procgrid_desc_p grid_of(KOV_array_t a) { return desc(a)->procgrid_descriptor; }

std::vector<int> inverse_of(const std::vector<int> &map) {
  std::vector<int> inv(map.size());
  perm_invert(static_cast<int>(map.size()), map.data(), inv.data());
  return inv;
}

// b holds a's data placed by the map, and copying b back into a (after a
// was overwritten) restores a bit for bit. Frees b when it is a copy.
void expect_round_trip(KOV_array_t a, VRENK_descriptor_p b, const std::vector<int> &map) {
  VRENK_descriptor_p d = desc(a);
  const std::vector<int> inv = inverse_of(map);
  EXPECT_EQ(all_mismatches(mismatches(b, d->extents, inv.data())), 0);
  if (b == d) return;
  fill_sentinel(a);
  EXPECT_EQ(VRENK_i_new_send(b, d, map.data()), 0);
  EXPECT_EQ(all_mismatches(mismatches(a, d->extents)), 0);
  VRENK_descriptor_p doomed = b;
  KOV_array_t h = doomed;
  EXPECT_EQ(VRENK_free(&h), 0);
}

TEST_F(Relayout, AxisMapsPlaceNamedAxesAndKeepTheOthersInOrder) {
  const int p = nprocs();
  KOV_pgrid_t g3 = make_grid({1, 1, p});
  KOV_array_t a3 = make_array(g3, {4, 5, 6}, KOV_TYPE_REAL8, {2, 5, 2});
  fill_index(a3);
  std::vector<int> map(3, -1);
  VRENK_descriptor_p b = nullptr;

  EXPECT_EQ(MAKE_LL2_ON_PG(desc(a3), &b, 1, 0, 0, 1, map.data(), grid_of(a3), 1), 0);
  EXPECT_EQ(map, (std::vector<int>{1, 0, 2}));
  expect_round_trip(a3, b, map);

  EXPECT_EQ(make_llg2(desc(a3), &b, 2, 0, map.data(), p), 0);
  EXPECT_EQ(map, (std::vector<int>{2, 0, 1}));
  expect_round_trip(a3, b, map);

  EXPECT_EQ(make_llg1(desc(a3), &b, 2, map.data(), p), 0);
  EXPECT_EQ(map, (std::vector<int>{2, 0, 1}));
  expect_round_trip(a3, b, map);

  EXPECT_EQ(MAKE_G1_ON_PG(desc(a3), &b, 2, 0, map.data(), grid_of(a3), 1, nullptr), 0);
  EXPECT_EQ(map, (std::vector<int>{2, 0, 1}));
  expect_round_trip(a3, b, map);

  EXPECT_EQ(MAKE_L1_GALL(desc(a3), &b, 2, 0, map.data(), 1), 0);
  EXPECT_EQ(map, (std::vector<int>{2, 0, 1}));
  expect_round_trip(a3, b, map);
  KOV_free(&a3);

  // Rank 4 with the matrix axes at (3, 0) and at (1, 3): the instance axes
  // keep their order either way, so the instances pair up.
  KOV_pgrid_t g4 = make_grid({1, 1, 1, p});
  KOV_array_t a4 = make_array(g4, {3, 4, 2, 5}, KOV_TYPE_CMPX16, {3, 4, 2, 1});
  fill_index(a4);
  std::vector<int> map4(4, -1);
  EXPECT_EQ(make_llg2(desc(a4), &b, 3, 0, map4.data(), p), 0);
  EXPECT_EQ(map4, (std::vector<int>{3, 0, 1, 2}));
  expect_round_trip(a4, b, map4);
  EXPECT_EQ(MAKE_LL2_ON_PG(desc(a4), &b, 1, 3, 0, 1, map4.data(), grid_of(a4), 1), 0);
  EXPECT_EQ(map4, (std::vector<int>{1, 3, 0, 2}));
  expect_round_trip(a4, b, map4);
  // The instances are spread along the last axis in blocks over the grid.
  KOV_array_t h = nullptr;
  EXPECT_EQ(MAKE_LL2_ON_PG(desc(a4), &b, 1, 3, 0, 1, map4.data(), grid_of(a4), 0), 0);
  EXPECT_EQ(IS_G1_ON_PG(b, grid_of(a4), 3, nullptr), 1);
  h = b;
  VRENK_free(&h);
  KOV_free(&a4);
  KOV_free_process_grid(&g3);
  KOV_free_process_grid(&g4);
}

TEST_F(Relayout, ArraysAlreadyInLayoutAreHandedBack) {
  const int p = nprocs();
  VRENK_descriptor_p b = nullptr;
  std::vector<int> map(3, -1);

  // A rank-1 array in blocks of ceil(n / p) over p processes.
  KOV_pgrid_t g1 = make_grid({p});
  const int n = 10;
  KOV_array_t v = make_array(g1, {n}, KOV_TYPE_REAL4, {(n + p - 1) / p});
  fill_index(v);
  EXPECT_EQ(make_llg1(desc(v), &b, 0, map.data(), p), 0);
  EXPECT_EQ(b, desc(v));
  KOV_array_t w = make_array(g1, {n}, KOV_TYPE_REAL4, {1});
  fill_index(w);
  EXPECT_EQ(make_llg1(desc(w), &b, 0, map.data(), p), 0);
  EXPECT_EQ(p == 1 || b != desc(w), true);
  EXPECT_EQ(b->block_sizes[0], (n + p - 1) / p);
  expect_round_trip(w, b, {0});
  KOV_free(&w);

  // One-axis block layout along axis 1 of pg: reused with pg's process
  // order, copied with another order.
  KOV_pgrid_t flat = make_grid({1, p});
  KOV_array_t f = make_array(flat, {3, 9}, KOV_TYPE_REAL8, {3, (9 + p - 1) / p});
  fill_index(f);
  EXPECT_EQ(MAKE_G1_ON_PG(desc(f), &b, 1, 1, map.data(), grid_of(f), 1, nullptr), 0);
  EXPECT_EQ(b, desc(f));
  if (p > 1) {
    std::vector<int> reversed;
    for (int q = p - 1; q >= 0; --q) reversed.push_back(q);
    KOV_pgrid_t other = make_grid({1, p}, reversed);
    VRENK_procgrid_desc_p pg = static_cast<VRENK_procgrid_desc_p>(other);
    EXPECT_EQ(MAKE_G1_ON_PG(desc(f), &b, 1, 1, map.data(), pg, 1, nullptr), 0);
    EXPECT_NE(b, desc(f));
    EXPECT_EQ(IS_G1_ON_PG(b, pg, 1, nullptr), 1);
    expect_round_trip(f, b, {0, 1});
    KOV_free_process_grid(&other);
  }
  // A requested block size other than the array's is a copy.
  const int two = 2;
  EXPECT_EQ(MAKE_G1_ON_PG(desc(f), &b, 1, 1, map.data(), grid_of(f), 1, &two), 0);
  EXPECT_EQ(b->block_sizes[1], 2);
  expect_round_trip(f, b, {0, 1});
  KOV_free(&f);

  // A rank-2 matrix held whole by the last process, axes in order.
  const int last = p - 1;
  KOV_pgrid_t g2 = make_grid({1, p});
  KOV_array_t m = make_array(g2, {4, 3}, KOV_TYPE_REAL8, {4, 3}, {0, last}, {1, 1});
  fill_index(m);
  int pos = -2;
  EXPECT_EQ(is_local(desc(m), &pos), 1);
  EXPECT_EQ(pos, last);
  EXPECT_EQ(MAKE_LL2_ON_PG(desc(m), &b, 0, 1, 0, 1, map.data(), grid_of(m), 1), 0);
  EXPECT_EQ(b, desc(m));
  // ... which is copied to process 0 by MAKE_LOCAL_ARRAY unless it is there.
  EXPECT_EQ(MAKE_LOCAL_ARRAY(desc(m), &b, 1), 0);
  EXPECT_EQ(b == desc(m), last == 0);
  EXPECT_EQ(is_local(b, &pos), 1);
  EXPECT_EQ(pos, 0);
  expect_round_trip(m, b, {0, 1});
  EXPECT_EQ(MAKE_LOCAL_ARRAY_ON_PROC(desc(m), &b, 1, last), 0);
  EXPECT_EQ(b, desc(m));
  EXPECT_EQ(MAKE_LOCAL_ARRAY_ON_PROC(desc(m), &b, 1, 0), 0);
  EXPECT_EQ(b == desc(m), last == 0);
  expect_round_trip(m, b, {0, 1});

  // Two arrays held whole by different processes are not local together.
  KOV_array_t m0 = make_array(g2, {4, 3}, KOV_TYPE_REAL8, {4, 3}, {0, 0}, {1, 1});
  VRENK_descriptor_p both[2] = {desc(m), desc(m0)};
  EXPECT_EQ(are_local(2, both, &pos), last == 0 ? 1 : 0);
  EXPECT_EQ(are_local(0, both, &pos), -1);

  // A distributed matrix goes to the first process of pg.
  KOV_array_t dm = make_array(g2, {6, 7}, KOV_TYPE_CMPX8, {6, 2});
  fill_index(dm);
  EXPECT_EQ(MAKE_LL2_ON_PG(desc(dm), &b, 0, 1, 0, 1, map.data(), grid_of(dm), 1), 0);
  EXPECT_EQ(p == 1 || b != desc(dm), true);
  EXPECT_EQ(is_local(b, &pos), 1);
  EXPECT_EQ(pos, 0);
  expect_round_trip(dm, b, {0, 1});

  // The transpose's layout: rank 2 only, the output untouched otherwise.
  EXPECT_EQ(get_trans_array_on_pg(desc(dm), &b, map.data(), 1), 0);
  EXPECT_EQ(b->extents[0], 7);
  EXPECT_EQ(b->block_sizes[1], 6);
  expect_round_trip(dm, b, {1, 0});
  KOV_pgrid_t g3 = make_grid({1, 1, p});
  KOV_array_t c3 = make_array(g3, {2, 2, 2}, KOV_TYPE_REAL8, {2, 2, 1});
  VRENK_descriptor_p untouched = desc(c3);
  EXPECT_EQ(get_trans_array_on_pg(desc(c3), &untouched, map.data(), 1), -1);
  EXPECT_EQ(untouched, desc(c3));

  // make_block: reused when every axis already has ceil(extent / grid).
  KOV_array_t blk = make_array(g3, {2, 2, 5}, KOV_TYPE_INT8, {2, 2, (5 + p - 1) / p});
  fill_index(blk);
  EXPECT_EQ(make_block(desc(blk), &b), 0);
  EXPECT_EQ(b, desc(blk));
  KOV_array_t cyc = make_array(g3, {2, 2, 5}, KOV_TYPE_INT8, {1, 1, 1});
  fill_index(cyc);
  EXPECT_EQ(make_block(desc(cyc), &b), 0);
  EXPECT_EQ(b == desc(cyc), false);
  expect_round_trip(cyc, b, {0, 1, 2});

  for (KOV_array_t *x : {&v, &m, &m0, &dm, &c3, &blk, &cyc}) KOV_free(x);
  for (KOV_pgrid_t *x : {&g1, &flat, &g2, &g3}) KOV_free_process_grid(x);
}

// LAPACK reads column-major storage: an array whose local storage is
// row-major is never handed back, whatever its distribution, and its copy
// holds the same matrix.
TEST_F(Relayout, RowMajorStorageIsAlwaysCopied) {
  int extents[2] = {4, 3};
  std::vector<double> storage(12);
  KOV_array_t a = nullptr;
  ASSERT_EQ(VRENK_attach_desc_to_local(&a, 2, extents, KOV_TYPE_REAL8, 0, storage.data()), 0);
  ASSERT_EQ(desc(a)->major, VRENK_MAJOR_ROW);
  fill_index(a);
  std::vector<int> map(2, -1);
  VRENK_descriptor_p b = nullptr;
  int extent = 1, procs[1] = {0};
  VRENK_procgrid_desc_p one = VRENK_i_set_procgrid_desc_detailed(1, VRENK_MAJOR_COLUMN, &extent, procs);
  EXPECT_EQ(MAKE_LL2_ON_PG(desc(a), &b, 0, 1, 0, 1, map.data(), one, 1), 0);
  EXPECT_NE(b, desc(a));
  EXPECT_EQ(b->major, VRENK_MAJOR_COLUMN);
  expect_round_trip(a, b, map);
  EXPECT_EQ(MAKE_LL2_ON_PROC(desc(a), &b, 0, 1, map.data(), 0, 1), 0);
  EXPECT_NE(b, desc(a));
  expect_round_trip(a, b, map);
  EXPECT_EQ(MAKE_LOCAL_ARRAY_ON_PROC(desc(a), &b, 1, 0), 0);
  EXPECT_NE(b, desc(a));
  expect_round_trip(a, b, {0, 1});
  EXPECT_EQ(MAKE_G1_ON_PG(desc(a), &b, 1, 1, map.data(), one, 1, nullptr), 0);
  EXPECT_NE(b, desc(a));
  expect_round_trip(a, b, map);
  VRENK_i_delete_procgrid_desc(one);
  VRENK_detach_desc_from_local(&a);
}

TEST_F(Relayout, Predicates) {
  EXPECT_EQ(type_id(KOV_TYPE_CMPX16), 5);
  EXPECT_EQ(type_id(77), -1);
  EXPECT_EQ(type_size(KOV_TYPE_CMPX8), 8);
  EXPECT_EQ(type_size(KOV_TYPE_INT4), 4);
  EXPECT_EQ(type_size(3), -1);
  const int p = nprocs();
  KOV_pgrid_t g = make_grid({1, p});
  KOV_array_t a = make_array(g, {5, 8}, KOV_TYPE_REAL8, {5, 2});
  KOV_array_t b = make_array(g, {5, 8}, KOV_TYPE_REAL8, {5, 2});
  KOV_array_t c = make_array(g, {5, 8}, KOV_TYPE_CMPX8, {5, 3});
  VRENK_descriptor_p ab[2] = {desc(a), desc(b)}, ac[2] = {desc(a), desc(c)};
  EXPECT_EQ(have_same_type(2, ab), 1);
  EXPECT_EQ(have_same_type(2, ac), 0);
  EXPECT_EQ(have_same_extents(2, ac), 1);
  EXPECT_EQ(max_np(2, ab), p);
  EXPECT_EQ(max_np(0, ab), -1);
  EXPECT_EQ(are_aligned(desc(a), desc(b)), 1);
  EXPECT_EQ(are_aligned(desc(a), desc(c)), 0);  // block sizes differ
  EXPECT_EQ(type_is_scalapack(desc(c)) && type_is_complex(desc(c)) && !type_is_real(desc(c)), true);
  EXPECT_EQ(array_is_nice(desc(a), p), (8 + p - 1) / p == 2 ? 1 : 0);
  for (KOV_array_t *x : {&a, &b, &c}) KOV_free(x);
  KOV_free_process_grid(&g);
}

}  // namespace
