// The dense products' axis and block helpers: the axis permutation, the
// block size of an axis-exchanging copy, and the local conjugation of
// complex arrays (every process conjugates its own elements only).
#include <cmath>
#include <complex>
#include <vector>

#include "movers_support.h"
#include "vrenk_dense_helpers.h"

namespace {

using movers::desc;
using movers::make_array;
using movers::make_grid;
using movers::Session;

class DenseHelpers : public Session {};

TEST_F(DenseHelpers, AxisPermutationHoldsTheAxisAtItsSlot) {
  struct Case {
    int rank, axis, position;
    std::vector<int> want;
  };
  const Case cases[] = {{3, 0, 2, {1, 2, 0}}, {3, 2, 0, {2, 0, 1}}, {4, 1, 1, {0, 1, 2, 3}},
                        {1, 0, 0, {0}},       {5, 4, 1, {0, 4, 1, 2, 3}}};
  for (const Case &c : cases) {
    std::vector<int> perm(c.rank, -7);
    VRENK_i_construct_axis_perm(c.rank, c.axis, c.position, perm.data());
    EXPECT_EQ(perm, c.want) << c.rank << " " << c.axis << " " << c.position;
  }
}

TEST_F(DenseHelpers, ExchangedBlockSizeIsBoundByBlockAndShare) {
  const int p = kovtest::world_size();
  KOV_pgrid_t grid = make_grid({1, p});
  struct Case {
    int extent0, block1, want;
  };
  // Axis 0's extent spread over grid axis 1 (p processes), capped by axis
  // 1's block.
  for (const Case &c : {Case{10, 5, std::min(5, (10 + p - 1) / p)}, Case{10, 2, std::min(2, (10 + p - 1) / p)},
                        Case{3, 40, (3 + p - 1) / p}}) {
    KOV_array_t a = make_array(grid, {c.extent0, 40}, KOV_TYPE_REAL8, {c.extent0, c.block1});
    EXPECT_EQ(VRENK_i_get_max_block_blocksize(desc(a), 0, 1), c.want);
    KOV_free(&a);
  }
  if (p == 4) {
    KOV_array_t a = make_array(grid, {10, 40}, KOV_TYPE_REAL8, {10, 5});
    EXPECT_EQ(VRENK_i_get_max_block_blocksize(desc(a), 0, 1), 3);
    KOV_free(&a);
  }
  // One process on grid axis 0: the smaller of the extent and the block.
  KOV_array_t b = make_array(grid, {7, 9}, KOV_TYPE_REAL8, {4, 9});
  EXPECT_EQ(VRENK_i_get_max_block_blocksize(desc(b), 1, 0), 4);
  KOV_free(&b);
  KOV_free_process_grid(&grid);
}

template <typename T>
void check_conjugation(int type) {
  const int p = kovtest::world_size();
  KOV_pgrid_t grid = make_grid({p});
  // Fewer elements than processes beyond two: some processes hold none.
  for (int n : {2, 2 * p + 1}) {
    KOV_array_t a = make_array(grid, {n}, type, {1});
    VRENK_descriptor_p d = desc(a);
    auto *x = static_cast<std::complex<T> *>(d->local_data_address);
    const int local = d->subgrid_sizes[0];
    for (int e = 0; e < local; ++e) x[e] = e % 2 == 0 ? std::complex<T>(1, 2) : std::complex<T>(3, 0);
    EXPECT_EQ(VRENK_i_do_complex_conjugation(d), d);
    for (int e = 0; e < local; ++e) {
      const std::complex<T> want = e % 2 == 0 ? std::complex<T>(1, -2) : std::complex<T>(3, -0.0);
      EXPECT_EQ(x[e], want);
      EXPECT_EQ(std::signbit(x[e].imag()), true);
      EXPECT_EQ(std::signbit(x[e].real()), false);
    }
    KOV_free(&a);
  }
  KOV_free_process_grid(&grid);
}

TEST_F(DenseHelpers, ConjugationNegatesOnlyImaginaryParts) {
  check_conjugation<float>(KOV_TYPE_CMPX8);
  check_conjugation<double>(KOV_TYPE_CMPX16);
}

}  // namespace
