// Default process-grid shapes: the near-square factorisation and the extents
// chosen for the free axes of a grid request.
#include <gtest/gtest.h>

#include <vector>

#include "vrenk_proc_grid.h"

namespace {

// Largest factor of p not above its square root, by trial division.
long largest_factor_below_root(long p) {
  long r = 0;
  while ((r + 1) * (r + 1) <= p) ++r;
  for (long b = r; b > 1; --b)
    if (p % b == 0) return b;
  return 1;
}

}  // namespace

TEST(ProcgridShape, Int2squareIsTheNearestSquareFactorisation) {
  // Up to 211 * 211 - 1 every number has at most one prime factor above the
  // factoring table's last prime, so the answer is exact.
  int mismatches = 0;
  for (int p = 1; p < 211 * 211; ++p) {
    const long b = largest_factor_below_root(p);
    int ga = -1, gb = -1;
    VRENK_i_int2square(p, &ga, &gb);
    if ((ga != p / b || gb != b) && ++mismatches <= 20)
      ADD_FAILURE() << "P=" << p << ": got (" << ga << ", " << gb << "), want (" << p / b << ", "
                    << b << ")";
  }
  EXPECT_EQ(mismatches, 0);

  // Larger numbers made of small primes, a large prime and a large square.
  for (int p : {536870912 /* 2^29 */, 223092870 /* 2*3*...*23 */, 2147483647, 1073741824,
                199 * 199 * 197, 2 * 3 * 5 * 7 * 199 * 197}) {
    const long b = largest_factor_below_root(p);
    int ga = -1, gb = -1;
    VRENK_i_int2square(p, &ga, &gb);
    EXPECT_EQ(ga, p / b) << "P=" << p;
    EXPECT_EQ(gb, b) << "P=" << p;
  }

  struct Case {
    int p, a, b;
  };
  const Case cases[] = {
      {6, 3, 2},
      {12, 4, 3},
      {16, 4, 4},
      {13, 13, 1},
      {30, 6, 5},
      {1, 1, 1},
      {2, 2, 1},
      // A cofactor that is the product of two primes above 199 counts as
      // one prime: it never splits.
      {211 * 223, 211 * 223, 1},
      {223 * 227, 223 * 227, 1},
      {4 * 211 * 223, 211 * 223, 4},
  };
  for (const Case &k : cases) {
    int a = -1, b = -1;
    VRENK_i_int2square(k.p, &a, &b);
    EXPECT_EQ(a, k.a) << "P=" << k.p;
    EXPECT_EQ(b, k.b) << "P=" << k.p;
  }
}

TEST(ProcgridShape, ExtentsOfFreeAxes) {
  constexpr int kRow = VRENK_MAJOR_ROW, kCol = VRENK_MAJOR_COLUMN;
  struct Case {
    int rank, major, nprocs;
    std::vector<int> hint;  // empty: no hint
    std::vector<int> want;
  };
  const Case cases[] = {
      {1, kCol, 5, {}, {5}},
      {1, kRow, 5, {}, {5}},
      {3, kCol, 8, {}, {2, 2, 2}},
      {3, kCol, 6, {}, {3, 2, 1}},
      {3, kCol, 7, {}, {3, 2, 1}},  // one process left out
      {3, kRow, 6, {}, {1, 2, 3}},  // grows from the last axis down
      {3, 0, 6, {}, {1, 2, 3}},
      {4, kCol, 16, {}, {2, 2, 2, 2}},
      {1, kCol, 1, {}, {1}},
      {2, kRow, 1, {}, {1, 1}},
      {5, kCol, 1, {}, {1, 1, 1, 1, 1}},
      {3, kRow, 1, {0, 0, 0}, {1, 1, 1}},
      {2, kCol, 6, {}, {3, 2}},
      {2, kRow, 6, {}, {2, 3}},
      {2, 0, 6, {}, {3, 2}},  // other majorness: larger factor first
      {2, kCol, 12, {0, 0}, {4, 3}},
      {2, kRow, 12, {-1, 0}, {3, 4}},
      {2, kCol, 7, {}, {7, 1}},
      {2, kRow, 7, {}, {1, 7}},
      {2, kCol, 6, {1, 0}, {1, 6}},  // one local axis: never near-square
      {2, kRow, 6, {1, 0}, {1, 6}},
      {2, kCol, 6, {0, 1}, {6, 1}},
      {2, kRow, 6, {0, 1}, {6, 1}},
      {3, kCol, 12, {0, 2, 0}, {3, 2, 2}},
      {3, kRow, 12, {0, 2, 0}, {2, 2, 3}},
      {3, kCol, 4, {0, 4, 0}, {1, 4, 1}},   // fixed axes use every process
      {2, kCol, 8, {2, 3}, {2, 3}},         // every axis fixed: 6 of 8 used
      {3, kCol, 10, {0, 3, 0}, {3, 3, 1}},  // 9 of 10 used
  };
  for (const Case &k : cases) {
    std::vector<int> got(k.rank, -1);
    VRENK_i_calc_procgrid_extents(k.rank, k.major, k.nprocs,
                                  k.hint.empty() ? nullptr : k.hint.data(), got.data());
    EXPECT_EQ(got, k.want) << "rank " << k.rank << " major " << k.major << " P=" << k.nprocs
                           << " hint size " << k.hint.size();
  }
}
