// The public Walsh transform against the +-1 matrix at every process
// count, all six types: where the result lands for back 1 and 2, which
// arrays are written back, the node-shared path (no message, the message
// path's values bit for bit), and the codes of refused calls, alike on
// every process.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <kov/kov-c.h>
#include <kov/kov_errno-c.h>

#include "mpi_counters.h"
#include "vrenk_sysinfo.h"
#include "walsh_support.h"

namespace {

using movers::desc;
using movers::world_size;
using walshtest::Data;

const int kTypes[] = {KOV_TYPE_INT4, KOV_TYPE_INT8, KOV_TYPE_REAL4, KOV_TYPE_REAL8, KOV_TYPE_CMPX8, KOV_TYPE_CMPX16};

struct Case {
  const char *name;
  int rank;
  int n0, n1;     // extents (n1 unused for rank 1)
  int a, b;       // rank 1: the pair
  int layout;     // A's layout, below
};

// A on the default grid; rank 2 on a 2 x P/2 grid (even process counts);
// every axis local (whole on one process); on a grid of the processes in
// reverse order.
enum Layout { kDefault, kGrid2d, kLocal, kReversed };

const Case kCases[] = {
    {"vector 4096 (64, 64)", 1, 4096, 1, 64, 64, kDefault},
    {"vector 4096 (2, 2048)", 1, 4096, 1, 2, 2048, kDefault},
    {"vector 4096 (4096, 1)", 1, 4096, 1, 4096, 1, kDefault},
    // More processes than columns on 3, 4 and 6 processes: the general copy.
    {"vector 16 (2, 8)", 1, 16, 1, 2, 8, kDefault},
    {"vector 64 (8, 8), local", 1, 64, 1, 8, 8, kLocal},
    {"vector 64 (4, 16), reversed", 1, 64, 1, 4, 16, kReversed},
    {"matrix 64 x 32", 2, 64, 32, 64, 32, kDefault},
    {"matrix 64 x 32 on 2 x P/2", 2, 64, 32, 64, 32, kGrid2d},
    {"matrix 16 x 8, local", 2, 16, 8, 16, 8, kLocal},
    {"matrix 8 x 16, reversed", 2, 8, 16, 8, 16, kReversed},
};

class Walsh : public movers::Session {};

KOV_array_t declare(int rank, std::vector<int> extents, int type, KOV_pgrid_t grid = nullptr,
                    std::vector<int> blocks = {}, int kind = KOV_USE_MALLOC, std::vector<int> local = {}) {
  KOV_array_t x = nullptr;
  EXPECT_EQ(KOV_declare_detailed(&x, nullptr, rank, extents.data(), static_cast<KOV_data_type>(type),
                                 blocks.empty() ? nullptr : blocks.data(), nullptr,
                                 local.empty() ? nullptr : local.data(), grid,
                                 static_cast<KOV_alloc_type>(kind)),
            0);
  return x;
}

// Whether the driver works on b itself: b already in the column layout
// (axis 0 whole, the last axis in blocks of ceil(extent / P) over P
// processes, for rank 1 in blocks of la * ceil(lb / P) over its own grid,
// for rank 2 over the processes of a's grid in their order).
bool in_column_layout(KOV_array_t x, KOV_array_t a, int la, int lb) {
  VRENK_descriptor_p d = desc(x);
  const int P = world_size();
  const int32_t *g = d->procgrid_descriptor->grid_extents;
  if (d->rank == 1) return g[0] == P && d->block_start[0] == 0 && d->block_sizes[0] == la * ((lb + P - 1) / P);
  const int32_t *mine = VRENK_procgrid_proc_table_ptr(d->procgrid_descriptor);
  const int32_t *theirs = VRENK_procgrid_proc_table_ptr(desc(a)->procgrid_descriptor);
  const int pa = desc(a)->procgrid_descriptor->grid_extents[0] * desc(a)->procgrid_descriptor->grid_extents[1];
  if (pa != P || !std::equal(mine, mine + P, theirs)) return false;
  return g[0] == 1 && g[1] == P && d->block_start[1] == 0 && d->block_sizes[1] == (d->extents[1] + P - 1) / P;
}

TEST_F(Walsh, AgainstTheMatrixEveryTypeCaseAndBack) {
  const int P = world_size();
  for (const Case &c : kCases) {
    if (c.layout == kGrid2d && P % 2 != 0) continue;
    KOV_pgrid_t grid = nullptr;
    std::vector<int> reversed;
    for (int q = P - 1; q >= 0; --q) reversed.push_back(q);
    if (c.layout == kGrid2d) grid = movers::make_grid({2, P / 2});
    if (c.layout == kReversed) grid = c.rank == 1 ? movers::make_grid({P}, reversed) : movers::make_grid({1, P}, reversed);
    std::vector<int> local(c.rank, c.layout == kLocal ? 1 : 0);
    for (int type : kTypes) {
      const int n1 = c.rank == 1 ? 1 : c.n1;
      const Data x = walshtest::input(type, c.n0, n1, 1);
      const Data &X = walshtest::transform(type, c.n0, n1, 1);
      // X and x as the a x b matrices of the transform.
      const Data Xm{type, c.a, c.b, X.v}, xm{type, c.a, c.b, x.v};
      const Data XT = walshtest::transposed(Xm), cols = walshtest::columns(xm);
      KOV_array_t a = c.rank == 1 ? declare(1, {c.n0}, type, grid, {}, KOV_USE_MALLOC, local)
                                  : declare(2, {c.n0, c.n1}, type, grid, {}, KOV_USE_MALLOC, local);
      KOV_array_t b = c.rank == 1 ? declare(1, {c.n0}, type) : declare(2, {c.n1, c.n0}, type);
      int id = 0, pair[2] = {c.a, c.b};
      ASSERT_EQ(KOV_walsh_setup(a, &id, pair), 0) << c.name;
      ASSERT_GT(id, 0);
      const bool b_in_place = in_column_layout(b, a, c.b, c.a);
      for (int back : {1, 2, 1}) {
        SCOPED_TRACE(std::string(c.name) + ", " + movers::type_name(type) + ", back " + std::to_string(back));
        walshtest::fill(a, x);
        movers::fill_sentinel(b);
        ASSERT_EQ(KOV_walsh(a, b, id, &back), 0);
        if (back == 1) {
          EXPECT_EQ(walshtest::differences(a, X), 0);
          if (b_in_place)
            EXPECT_EQ(walshtest::differences(b, XT), 0);
          else
            EXPECT_EQ(movers::sentinel_changes(b), 0);
        } else {
          EXPECT_EQ(walshtest::differences(b, XT), 0);
          EXPECT_EQ(walshtest::differences(a, cols), 0);
        }
      }
      EXPECT_EQ(KOV_walsh_free_setup(&id), 0);
      KOV_free(&a);
      KOV_free(&b);
    }
    if (grid) KOV_free_process_grid(&grid);
  }
}

TEST_F(Walsh, ClosedFormsAndTheTransposedResult) {
  // (1, 0, ..., 0) gives all ones, (1, ..., 1) gives (8, 0, ..., 0);
  // with pair (2, 4) and back 2, B = (X0, X2, X4, X6, X1, X3, X5, X7).
  KOV_array_t a = declare(1, {8}, KOV_TYPE_REAL8), b = declare(1, {8}, KOV_TYPE_REAL8);
  int id = 0, pair[2] = {2, 4}, one = 1, two = 2;
  ASSERT_EQ(KOV_walsh_setup(a, &id, pair), 0);
  auto set = [&](KOV_array_t x, std::vector<double> v) {
    for (int i = 0; i < 8; ++i) ASSERT_EQ(KOV_set_array_element(x, &i, &v[i]), 0);
  };
  auto get = [&](KOV_array_t x) {
    std::vector<double> v(8);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(KOV_get_array_element(x, &i, &v[i]), 0);
    return v;
  };
  set(a, {1, 0, 0, 0, 0, 0, 0, 0});
  ASSERT_EQ(KOV_walsh(a, b, id, &one), 0);
  EXPECT_EQ(get(a), std::vector<double>(8, 1.0));
  set(a, std::vector<double>(8, 1.0));
  ASSERT_EQ(KOV_walsh(a, b, id, &one), 0);
  EXPECT_EQ(get(a), (std::vector<double>{8, 0, 0, 0, 0, 0, 0, 0}));
  set(a, {1, 2, 3, 4, 5, 6, 7, 8});
  ASSERT_EQ(KOV_walsh(a, b, id, &two), 0);
  // X = (36, -4, -8, 0, -16, 0, 0, 0).
  EXPECT_EQ(get(b), (std::vector<double>{36, -8, -16, 0, -4, 0, 0, 0}));
  EXPECT_EQ(KOV_walsh_free_setup(&id), 0);
  KOV_free(&a);
  KOV_free(&b);
}

// A and B in node segments, in the column layout: the shared step runs
// (its barriers, no point-to-point message) and its values equal those of
// the message path on the same data in heap storage, bit for bit.
TEST_F(Walsh, NodeSharedStepMatchesTheMessagePath) {
  if (KOV_sys_on_single_smp() != 1) GTEST_SKIP() << "processes on more than one node";
  const int P = world_size();
  // P <= a, b; for 3 processes neither 8 nor 4 is a multiple of P.
  const int la = 8, lb = P <= 4 ? 4 : 8;
  auto cdiv = [](int e, int p) { return (e + p - 1) / p; };
  KOV_pgrid_t line = movers::make_grid({P}), flat = movers::make_grid({1, P});
  for (int rank : {1, 2})
    for (int type : kTypes)
      for (int back : {1, 2}) {
        SCOPED_TRACE("rank " + std::to_string(rank) + ", " + movers::type_name(type) + ", back " + std::to_string(back));
        const Data x = walshtest::input(type, la, lb, 3);
        KOV_array_t as[2], bs[2];
        for (int k = 0; k < 2; ++k) {
          const int kind = k == 0 ? KOV_USE_SHMGET : KOV_USE_MALLOC;
          if (rank == 1) {
            as[k] = declare(1, {la * lb}, type, line, {la * cdiv(lb, P)}, kind);
            bs[k] = declare(1, {la * lb}, type, line, {lb * cdiv(la, P)}, kind);
          } else {
            as[k] = declare(2, {la, lb}, type, flat, {la, cdiv(lb, P)}, kind);
            bs[k] = declare(2, {lb, la}, type, flat, {lb, cdiv(la, P)}, kind);
          }
          walshtest::fill(as[k], x);
          movers::fill_sentinel(bs[k]);
        }
        int id = 0, pair[2] = {la, lb};
        ASSERT_EQ(KOV_walsh_setup(as[0], &id, pair), 0);
        const kovtest::MpiCounts before = kovtest::mpi_counts;
        ASSERT_EQ(KOV_walsh(as[0], bs[0], id, &back), 0);
        EXPECT_EQ(kovtest::mpi_counts.sends, before.sends);
        EXPECT_EQ(kovtest::mpi_counts.barrier - before.barrier, back == 1 ? 4 : 2);
        ASSERT_EQ(KOV_walsh(as[1], bs[1], id, &back), 0);
        const Data &X = walshtest::transform(type, la, lb, 3);
        for (int k = 0; k < 2; ++k) {
          if (back == 1) {
            EXPECT_EQ(walshtest::differences(as[k], X), 0) << k;
          } else {
            const Data XT = walshtest::transposed(X);
            EXPECT_EQ(walshtest::differences(bs[k], rank == 1 ? Data{type, la * lb, 1, XT.v} : XT), 0) << k;
            const Data cols = walshtest::columns(x);
            EXPECT_EQ(walshtest::differences(as[k], rank == 1 ? Data{type, la * lb, 1, cols.v} : cols), 0) << k;
          }
        }
        EXPECT_EQ(KOV_walsh_free_setup(&id), 0);
        for (int k = 0; k < 2; ++k) {
          KOV_free(&as[k]);
          KOV_free(&bs[k]);
        }
      }
  KOV_free_process_grid(&line);
  KOV_free_process_grid(&flat);
}

TEST_F(Walsh, RefusedTransformsTouchNothing) {
  KOV_array_t v16 = declare(1, {16}, KOV_TYPE_REAL8), w16 = declare(1, {16}, KOV_TYPE_REAL8);
  KOV_array_t v32 = declare(1, {32}, KOV_TYPE_REAL8), w32 = declare(1, {32}, KOV_TYPE_REAL8);
  KOV_array_t i16 = declare(1, {16}, KOV_TYPE_INT4), m = declare(2, {8, 4}, KOV_TYPE_REAL8);
  KOV_array_t mt = declare(2, {4, 8}, KOV_TYPE_REAL8), mm = declare(2, {8, 4}, KOV_TYPE_REAL8);
  KOV_array_t c1 = declare(3, {2, 2, 2}, KOV_TYPE_REAL8), c2 = declare(3, {2, 2, 2}, KOV_TYPE_REAL8);
  int vid = 0, mid = 0, pair[2] = {4, 4}, one = 1, bad0 = 0, bad3 = 3;
  ASSERT_EQ(KOV_walsh_setup(v16, &vid, pair), 0);
  ASSERT_EQ(KOV_walsh_setup(m, &mid, nullptr), 0);
  for (KOV_array_t x : {v16, w16, v32, w32, i16, m, mt, mm, c1, c2}) movers::fill_sentinel(x);
  const struct {
    const char *what;
    KOV_array_t a, b;
    int id;
    int *back;
    int code;
  } cases[] = {
      {"null B", v16, nullptr, vid, &one, KOV_ERR_ARG_NULL},
      {"null back", v16, w16, vid, nullptr, KOV_ERR_ARG_NULL},
      {"A as B", v16, v16, vid, &one, KOV_ERR_NOTSUPPORT},
      {"ranks differ", v16, m, vid, &one, KOV_ERR_MATCH_RANK},
      {"types differ", v16, i16, vid, &one, KOV_ERR_MATCH_DTYPE},
      {"lengths differ", v16, w32, vid, &one, KOV_ERR_MATCH_EXTENTS},
      {"B not transposed", m, mm, mid, &one, KOV_ERR_MATCH_EXTENTS},
      {"back 0, unknown id", v16, w16, 999, &bad0, KOV_ERR_PARAM_INVALID},
      {"back 3", v16, w16, vid, &bad3, KOV_ERR_PARAM_INVALID},
      {"rank 3", c1, c2, vid, &one, KOV_ERR_ARG_RANK},
      {"unknown id", v16, w16, 999, &one, KOV_ERR_ARG_SETUP},
      {"length not the setup's", v32, w32, vid, &one, KOV_ERR_ARG_SETUP},
      {"rank-2 setup on a vector", v16, w16, mid, &one, KOV_ERR_ARG_SETUP},
      {"rank-1 setup on a matrix", m, mt, vid, &one, KOV_ERR_ARG_SETUP},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(KOV_walsh(c.a, c.b, c.id, c.back), c.code) << c.what;
    for (KOV_array_t x : {v16, w16, v32, w32, i16, m, mt, mm, c1, c2}) EXPECT_EQ(movers::sentinel_changes(x), 0) << c.what;
  }
  EXPECT_EQ(KOV_walsh_free_setup(&vid), 0);
  EXPECT_EQ(KOV_walsh_free_setup(&mid), 0);
  for (KOV_array_t *x : {&v16, &w16, &v32, &w32, &i16, &m, &mt, &mm, &c1, &c2}) KOV_free(x);
}

TEST_F(Walsh, SetupCodesAndIds) {
  KOV_array_t v12 = declare(1, {12}, KOV_TYPE_REAL8), v16 = declare(1, {16}, KOV_TYPE_REAL4);
  KOV_array_t m86 = declare(2, {8, 6}, KOV_TYPE_INT8), c = declare(3, {2, 2, 2}, KOV_TYPE_REAL8);
  int id = 5, p34[2] = {3, 4}, p24[2] = {2, 4}, p44[2] = {4, 4}, p161[2] = {16, 1}, p016[2] = {0, 16};
  EXPECT_EQ(KOV_walsh_setup(v12, &id, p34), KOV_ERR_ARG_EXTENTS);
  EXPECT_EQ(id, -1);
  id = 5;
  EXPECT_EQ(KOV_walsh_setup(v16, &id, p24), KOV_ERR_ARG_EXTENTS);
  EXPECT_EQ(id, -1);
  EXPECT_EQ(KOV_walsh_setup(v16, &id, p016), KOV_ERR_ARG_EXTENTS);
  EXPECT_EQ(KOV_walsh_setup(v16, &id, nullptr), KOV_ERR_ARG_NULL);
  EXPECT_EQ(KOV_walsh_setup(m86, &id, nullptr), KOV_ERR_ARG_EXTENTS);
  EXPECT_EQ(id, -1);
  EXPECT_EQ(KOV_walsh_setup(c, &id, p44), KOV_ERR_ARG_RANK);
  EXPECT_EQ(id, -1);
  // Ids count up and are never reused; freeing twice answers 0 then 33,
  // and the variable holds 0 after each.
  int first = 0, second = 0, third = 0;
  ASSERT_EQ(KOV_walsh_setup(v16, &first, p44), 0);
  ASSERT_EQ(KOV_walsh_setup(v16, &second, p161), 0);
  EXPECT_EQ(second, first + 1);
  int gone = first;
  EXPECT_EQ(KOV_walsh_free_setup(&gone), 0);
  EXPECT_EQ(gone, 0);
  gone = first;
  EXPECT_EQ(KOV_walsh_free_setup(&gone), KOV_ERR_ARG_SETUP);
  EXPECT_EQ(gone, 0);
  ASSERT_EQ(KOV_walsh_setup(v16, &third, p44), 0);
  EXPECT_EQ(third, second + 1);
  // (16, 1): the second table is never read; the transform is right.
  KOV_array_t w16 = declare(1, {16}, KOV_TYPE_REAL4);
  const Data x = walshtest::input(KOV_TYPE_REAL4, 16, 1, 5);
  walshtest::fill(v16, x);
  int one = 1;
  EXPECT_EQ(KOV_walsh(v16, w16, second, &one), 0);
  EXPECT_EQ(walshtest::differences(v16, walshtest::transform(KOV_TYPE_REAL4, 16, 1, 5)), 0);
  EXPECT_EQ(KOV_walsh_free_setup(&second), 0);
  EXPECT_EQ(KOV_walsh_free_setup(&third), 0);
  for (KOV_array_t *p : {&v12, &v16, &m86, &c, &w16}) KOV_free(p);
}

}  // namespace
