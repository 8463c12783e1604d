// Block-cyclic index arithmetic: per-axis conversions and local counts
// against ScaLAPACK's tool routines, linear positions of N-dimensional
// coordinates, owners and offsets of elements, and grid coordinates of ranks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "vrenk_global.h"
#include "vrenk_index.h"

// ScaLAPACK's tool routines: one-based global and local indices, zero-based
// process coordinates, every argument by address.
extern "C" {
int numroc_(const int *n, const int *nb, const int *iproc, const int *isrcproc, const int *nprocs);
int indxg2l_(const int *indxglob, const int *nb, const int *iproc, const int *isrcproc,
             const int *nprocs);
int indxg2p_(const int *indxglob, const int *nb, const int *iproc, const int *isrcproc,
             const int *nprocs);
int indxl2g_(const int *indxloc, const int *nb, const int *iproc, const int *isrcproc,
             const int *nprocs);
}

namespace {

// An array descriptor over a grid, holding only what the index functions
// read. Axis i has block size nb[i], grid extent P[i], block start s[i] and
// calling-process coordinate c[i].
struct Layout {
  std::vector<int32_t> nb, P, s, c, subgrid;
  VRENK_procgrid_comminfo_t info{};
  VRENK_procgrid_desc_t grid{};
  VRENK_descriptor_t desc{};

  Layout(std::vector<int32_t> nb_, std::vector<int32_t> P_, std::vector<int32_t> s_,
         std::vector<int32_t> c_)
      : nb(nb_), P(P_), s(s_), c(c_), subgrid(nb_.size(), 0) {
    grid.rank = static_cast<int32_t>(P.size());
    grid.major = VRENK_MAJOR_COLUMN;
    grid.grid_extents = P.data();
    grid.grid_coor = c.data();
    desc.rank = static_cast<int32_t>(nb.size());
    desc.major = VRENK_MAJOR_COLUMN;
    desc.block_sizes = nb.data();
    desc.block_start = s.data();
    desc.subgrid_sizes = subgrid.data();
    desc.procgrid_descriptor = &grid;
  }
  Layout(const Layout &) = delete;
  Layout &operator=(const Layout &) = delete;

  void set_proc_table(int32_t *table) {
    info.proc_table = table;
    grid.global_comminfo = table ? &info : nullptr;
  }
};

// One axis dealt out element by element: blocks of nb go to coordinates
// s, s+1, ... (cyclically), each coordinate numbering its elements from 0.
struct Dealt {
  std::vector<int> owner, local, count;
};
Dealt deal(int n, int nb, int P, int s) {
  Dealt d{std::vector<int>(n), std::vector<int>(n), std::vector<int>(P, 0)};
  int coord = s;
  for (int g = 0; g < n; ++g) {
    if (g > 0 && g % nb == 0) coord = (coord + 1) % P;
    d.owner[g] = coord;
    d.local[g] = d.count[coord]++;
  }
  return d;
}

// Pretends the library's world has n processes, for grids larger than this
// run; the real size comes back at the end of the scope.
class WorldSize {
 public:
  explicit WorldSize(int n) : saved_(VRENK_nprocs) { VRENK_nprocs = n; }
  ~WorldSize() { VRENK_nprocs = saved_; }

 private:
  int saved_;
};

}  // namespace

TEST(BlockCyclic, AgreesWithScalapackOverEveryLayout) {
  int mismatches = 0;
  long compared = 0;
  auto check = [&](const char *what, int got, int want, int n, int nb, int P, int s, int c,
                   int index) {
    ++compared;
    if (got == want) return;
    if (++mismatches <= 20)
      ADD_FAILURE() << what << " n=" << n << " nb=" << nb << " P=" << P << " s=" << s << " c=" << c
                    << " index=" << index << ": got " << got << ", ScaLAPACK " << want;
  };
  for (int n = 0; n <= 300; ++n) {
    // Every index of small extents; beyond that a stride of 7 (prime to
    // most block sizes and grid extents) plus the last index.
    const int step = n <= 64 ? 1 : 7;
    for (int nb = 1; nb <= 20; ++nb) {
      for (int P = 1; P <= 9; ++P) {
        for (int s = 0; s < P; ++s) {
          for (int c = 0; c < P; ++c) {
            Layout L({nb}, {P}, {s}, {c});
            int cn = n, cnb = nb, cP = P, cs = s, cc = c;
            const int count = numroc_(&cn, &cnb, &cc, &cs, &cP);
            check("numroc", vrenk_numroc_(&cn, &cnb, &cc, &cs, &cP), count, n, nb, P, s, c, -1);
            for (int l = 0; l < count;
                 l = (l + step < count || l == count - 1) ? l + step : count - 1) {
              int l1 = l + 1, got = -7;
              check("indxl2g status", VRENK_indxl2g(&L.desc, l, 0, &got), 0, n, nb, P, s, c, l);
              check("indxl2g", got, indxl2g_(&l1, &cnb, &cc, &cs, &cP) - 1, n, nb, P, s, c, l);
            }
            // The global-to-local conversions do not depend on the coordinate.
            if (c != 0) continue;
            for (int g = 0; g < n; g = (g + step < n || g == n - 1) ? g + step : n - 1) {
              int g1 = g + 1, local = -7, coord = -7;
              check("indxg2l status", VRENK_indxg2l(&L.desc, g, 0, &local), 0, n, nb, P, s, c, g);
              check("indxg2p status", VRENK_indxg2p(&L.desc, g, 0, &coord), 0, n, nb, P, s, c, g);
              check("indxg2l", local, indxg2l_(&g1, &cnb, &cc, &cs, &cP) - 1, n, nb, P, s, c, g);
              check("indxg2p", coord, indxg2p_(&g1, &cnb, &cc, &cs, &cP), n, nb, P, s, c, g);
            }
          }
        }
      }
    }
  }
  EXPECT_EQ(mismatches, 0) << "of " << compared << " comparisons";
}

TEST(BlockCyclic, ConversionEdgeCases) {
  // Axis 1 carries the layout under test; axis 0 differs, so reading the
  // wrong axis shows.
  Layout L({5, 3}, {3, 2}, {2, 1}, {0, 1});
  int v = -7;
  EXPECT_EQ(VRENK_indxg2l(&L.desc, 7, 1, &v), 0);
  EXPECT_EQ(v, 4);  // block 2
  EXPECT_EQ(VRENK_indxg2l(&L.desc, 9, 1, &v), 0);
  EXPECT_EQ(v, 3);  // block 3
  EXPECT_EQ(VRENK_indxg2p(&L.desc, 0, 1, &v), 0);
  EXPECT_EQ(v, 1);
  EXPECT_EQ(VRENK_indxg2p(&L.desc, 3, 1, &v), 0);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(VRENK_indxl2g(&L.desc, 0, 1, &v), 0);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(VRENK_indxl2g(&L.desc, 3, 1, &v), 0);
  EXPECT_EQ(v, 6);
  L.c[1] = 0;
  EXPECT_EQ(VRENK_indxl2g(&L.desc, 0, 1, &v), 0);
  EXPECT_EQ(v, 3);

  // A negative result is stored and reported with -1 (truncating division).
  EXPECT_EQ(VRENK_indxg2l(&L.desc, -1, 1, &v), -1);
  EXPECT_EQ(v, -1);
  L.s[1] = 0;
  EXPECT_EQ(VRENK_indxg2p(&L.desc, -4, 1, &v), -1);
  EXPECT_EQ(v, -1);
  EXPECT_EQ(VRENK_indxl2g(&L.desc, -1, 1, &v), -1);
  EXPECT_EQ(v, -1);

  struct Case {
    int n, nb, P, s, c, want;
  };
  const Case cases[] = {
      {10, 3, 2, 1, 1, 6},  {10, 3, 2, 1, 0, 4},  // the source holds the extra block
      {10, 3, 2, 1, -1, 0}, {7, 1, 1, 0, -1, 0},  // a negative coordinate holds nothing
      {2, 5, 3, 2, 2, 2},   {2, 5, 3, 2, 0, 0},  {2, 5, 3, 2, 1, 0},  // n < nb: only the source
  };
  for (const Case &k : cases) {
    Case a = k;
    EXPECT_EQ(vrenk_numroc_(&a.n, &a.nb, &a.c, &a.s, &a.P), k.want)
        << "n=" << k.n << " nb=" << k.nb << " P=" << k.P << " s=" << k.s << " c=" << k.c;
  }
}

TEST(Coordinates, StridesOfABox) {
  const int sizes[] = {2, 3, 4};
  int strides[3] = {};
  EXPECT_EQ(VRENK_i_get_strides(3, sizes, strides, 'c'), strides);
  EXPECT_EQ(std::vector<int>(strides, strides + 3), (std::vector<int>{1, 2, 6}));
  VRENK_i_get_strides(3, sizes, strides, 'C');
  EXPECT_EQ(std::vector<int>(strides, strides + 3), (std::vector<int>{1, 2, 6}));
  VRENK_i_get_strides(3, sizes, strides, 'r');
  EXPECT_EQ(std::vector<int>(strides, strides + 3), (std::vector<int>{12, 4, 1}));
  VRENK_i_get_strides(3, sizes, strides, 'x');  // any other character: row order
  EXPECT_EQ(std::vector<int>(strides, strides + 3), (std::vector<int>{12, 4, 1}));
}

TEST(Coordinates, LinearPositionsRoundTrip) {
  const std::vector<std::vector<int>> boxes = {{5}, {2, 3}, {3, 1, 4}, {2, 3, 4, 5}, {1, 1}};
  for (const auto &box : boxes) {
    const int count = static_cast<int>(box.size());
    int total = 1;
    for (int e : box) total *= e;
    for (char order : {'c', 'C', 'r', 'R'}) {
      const bool column = order == 'c' || order == 'C';
      for (int pos = 0; pos < total; ++pos) {
        // Digits of pos, fastest axis first.
        std::vector<int> want(count);
        int rest = pos;
        for (int k = 0; k < count; ++k) {
          int i = column ? k : count - 1 - k;
          want[i] = rest % box[i];
          rest /= box[i];
        }
        std::vector<int> got(count, -1);
        int linear = pos;
        VRENK_i_1_to_ND_coords(count, box.data(), got.data(), &linear, order);
        EXPECT_EQ(got, want) << "order " << order << " position " << pos;
        int back = -1;
        EXPECT_EQ(VRENK_i_ND_to_1_coords(count, box.data(), want.data(), &back, order), pos);
        EXPECT_EQ(back, pos);
      }
    }
  }
  const int sizes[] = {2, 3};
  int coords[2], pos = 4;
  VRENK_i_1_to_ND_coords(2, sizes, coords, &pos, 'c');
  EXPECT_EQ(std::vector<int>(coords, coords + 2), (std::vector<int>{0, 2}));
  pos = 4;
  VRENK_i_1_to_ND_coords(2, sizes, coords, &pos, 'r');
  EXPECT_EQ(std::vector<int>(coords, coords + 2), (std::vector<int>{1, 1}));
  int linear = -1;
  EXPECT_EQ(VRENK_i_ND_to_1_coords(0, sizes, coords, &linear, 'c'), 0);
  EXPECT_EQ(linear, 0);
}

TEST(Coordinates, GridCoordinatesOfWorldRanks) {
  ASSERT_EQ(KOV_init(), 0);
  int world = 0;
  VRENK_get_nprocs(&world);
  ASSERT_GE(world, 1);

  // A 2 x 3 grid whose positions hold the ranks in a permuted order.
  int32_t table[] = {4, 2, 0, 5, 1, 3};
  for (VRENK_majorness_e major : {VRENK_MAJOR_COLUMN, VRENK_MAJOR_ROW}) {
    Layout L({1, 1}, {2, 3}, {0, 0}, {0, 0});
    L.grid.major = major;
    L.set_proc_table(table);
    // With the real world size every coordinate at or above it is refused;
    // with a world as large as the grid every coordinate is accepted.
    for (int nprocs : {world, 6}) {
      WorldSize pretend(nprocs);
      for (int pos = 0; pos < 6; ++pos) {
        const int w = table[pos];
        const std::vector<int> want = major == VRENK_MAJOR_COLUMN
                                          ? std::vector<int>{pos % 2, pos / 2}
                                          : std::vector<int>{pos / 3, pos % 3};
        const int accepted = want[0] < nprocs && want[1] < nprocs;
        std::vector<int> got(2, -1);
        EXPECT_EQ(VRENK_i_get_proc_coordinates(&L.grid, w, got.data()), accepted)
            << "rank " << w << " major " << major << " world " << nprocs;
        if (accepted) {
          EXPECT_EQ(got, want) << "rank " << w << " major " << major;
        }
      }
      int coords[2];
      EXPECT_EQ(VRENK_i_get_proc_coordinates(&L.grid, 7, coords), 0);
      EXPECT_EQ(VRENK_i_get_proc_coordinates(&L.grid, -1, coords), 0);
    }
  }

  // Without a table, world rank w sits at linear position w.
  {
    Layout L({1, 1}, {3, 2}, {0, 0}, {0, 0});
    WorldSize pretend(6);
    for (VRENK_majorness_e major : {VRENK_MAJOR_COLUMN, VRENK_MAJOR_ROW}) {
      L.grid.major = major;
      for (int w = 0; w < 6; ++w) {
        const std::vector<int> want = major == VRENK_MAJOR_COLUMN ? std::vector<int>{w % 3, w / 3}
                                                                  : std::vector<int>{w / 2, w % 2};
        std::vector<int> got(2, -1);
        EXPECT_EQ(VRENK_i_get_proc_coordinates(&L.grid, w, got.data()), 1) << "rank " << w;
        EXPECT_EQ(got, want) << "rank " << w << " major " << major;
      }
    }
  }
  EXPECT_EQ(KOV_exit(), 0);
}

TEST(Coordinates, OwnerAndOffsetOfEveryElement) {
  const int extents[2] = {7, 8};
  const std::vector<int32_t> nb = {2, 3}, P = {3, 2}, s = {1, 1};
  int32_t table[] = {4, 2, 0, 5, 1, 3};  // rank at each linear grid position
  const Dealt axis[2] = {deal(extents[0], nb[0], P[0], s[0]), deal(extents[1], nb[1], P[1], s[1])};
  for (VRENK_majorness_e amajor : {VRENK_MAJOR_COLUMN, VRENK_MAJOR_ROW}) {
    for (VRENK_majorness_e gmajor : {VRENK_MAJOR_COLUMN, VRENK_MAJOR_ROW}) {
      Layout L(nb, P, s, {0, 0});
      L.desc.major = amajor;
      L.grid.major = gmajor;
      L.set_proc_table(table);
      // Local storage sized for the largest subgrid of each axis: (3, 5).
      for (int i = 0; i < 2; ++i)
        for (int n : axis[i].count) L.subgrid[i] = std::max(L.subgrid[i], n);
      for (int g0 = 0; g0 < extents[0]; ++g0) {
        for (int g1 = 0; g1 < extents[1]; ++g1) {
          const int o0 = axis[0].owner[g0], o1 = axis[1].owner[g1];
          const int l0 = axis[0].local[g0], l1 = axis[1].local[g1];
          const int gpos = gmajor == VRENK_MAJOR_COLUMN ? o0 + P[0] * o1 : o0 * P[1] + o1;
          const int want_offset =
              amajor == VRENK_MAJOR_COLUMN ? l0 + L.subgrid[0] * l1 : l0 * L.subgrid[1] + l1;
          const int g[2] = {g0, g1};
          int owner = -1, offset = -1;
          VRENK_i_get_dist_coordinates(&L.desc, g, &owner, &offset);
          EXPECT_EQ(owner, table[gpos])
              << "(" << g0 << "," << g1 << ") majors " << amajor << "/" << gmajor;
          EXPECT_EQ(offset, want_offset)
              << "(" << g0 << "," << g1 << ") majors " << amajor << "/" << gmajor;
        }
      }
    }
  }
}

TEST(Coordinates, DataProcMapGivesDistanceFromBlockStart) {
  const int block_sizes[] = {1, 3, 4, 2};
  const int extents[] = {5, 10, 0, 9};
  const int grid_extents[] = {2, 3, 1, 4};
  int *tables[4] = {};
  VRENK_i_setup_data_proc_map(4, block_sizes, extents, grid_extents, tables);
  for (int i = 0; i < 4; ++i) {
    ASSERT_NE(tables[i], nullptr) << "axis " << i;
    const Dealt want = deal(extents[i], block_sizes[i], grid_extents[i], 0);
    EXPECT_EQ(std::vector<int>(tables[i], tables[i] + extents[i]), want.owner) << "axis " << i;
  }
  VRENK_i_deallocate_data_proc_map(4, tables);
  for (int *t : tables) EXPECT_EQ(t, nullptr);
}
