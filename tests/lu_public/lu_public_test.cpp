// The public LU entries on every rank path: systems solved and matrices
// inverted against independent residuals and LAPACK references, the
// layouts that need a re-laid-out copy, setup ids, and every argument error.
#include "lu_public_support.h"

#include <algorithm>
#include <string>

#include "vrenk_lu_setup.h"

namespace {

using lutest::Z;
using lutest::desc;
using lutest::world_rank;
using lutest::world_size;

// Fixture shared by the tests below: the library is initialised before a test body and shut down
// after it, with the grids freed in between. Arrays are not tracked, so a test frees its own
// before it returns, while the grids they lie on still exist.
class LuPublic : public testing::Test {
 protected:
  // A fatal failure here makes googletest skip the test body, so no test calls the library after a
  // failed start.
  void SetUp() override { ASSERT_EQ(KOV_init(), 0); }
  void TearDown() override {
    // Grids go before KOV_exit, while the library that made them is still running.
    for (KOV_pgrid_t &g : grids_) KOV_free_process_grid(&g);
    EXPECT_EQ(KOV_exit(), 0);
  }
  // Declares a column-major grid and records its handle for TearDown, so callers must not free it
  // themselves. The shape may cover fewer processes than the job has: 2 x 2 on six processes
  // leaves two outside.
  KOV_pgrid_t grid(std::vector<int> shape) {
    KOV_pgrid_t g = nullptr;
    EXPECT_EQ(KOV_set_process_grid(&g, static_cast<int>(shape.size()), VRENK_MAJOR_COLUMN,
                                   shape.data(), 0, nullptr),
              0);
    grids_.push_back(g);
    return g;
  }
  // Declares a malloc-backed array. An empty vector is passed on as a null pointer, meaning the
  // argument is not given; a null g is passed as it is, which the rank-3 cases use to get the
  // default grid. The caller owns the result.
  static KOV_array_t array(KOV_pgrid_t g, std::vector<int> ext, int type, std::vector<int> blocks,
                           std::vector<int> starts = {}, std::vector<int> local = {}) {
    KOV_array_t a = nullptr;
    EXPECT_EQ(KOV_declare_detailed(&a, nullptr, static_cast<int>(ext.size()), ext.data(),
                                   static_cast<KOV_data_type>(type),
                                   blocks.empty() ? nullptr : blocks.data(),
                                   starts.empty() ? nullptr : starts.data(),
                                   local.empty() ? nullptr : local.data(), g, KOV_USE_MALLOC),
              0);
    return a;
  }
  // Handles in order of creation, filled by grid() and emptied of meaning once TearDown has freed
  // them.
  std::vector<KOV_pgrid_t> grids_;
};

// The n_row x n_col matrix of instance inst (linear over the other axes in
// increasing order) of a whole array, column-major.
std::vector<Z> extract(const std::vector<Z> &v, const int *ext, int rank, int row, int col,
                       long inst) {
  // Distance in the whole array between neighbours along each axis, first axis fastest: extents
  // {3, 40, 2, 40} give strides 1, 3, 120 and 240.
  std::vector<long> stride(rank);
  long s = 1;
  for (int k = 0; k < rank; ++k) {
    stride[k] = s;
    s *= ext[k];
  }
  long base = 0;
  // Reads inst as a mixed-radix number whose digits are the indices on the other axes, lowest axis
  // first. With extents {3, 40, 2, 40}, row 3 and col 1, instance 4 has digit 4 % 3 = 1 on axis 0
  // and then 1 % 2 = 1 on axis 2, so base is 1 + 120 = 121.
  for (int k = 0; k < rank; ++k) {
    if (k == row || k == col) continue;
    base += (inst % ext[k]) * stride[k];
    inst /= ext[k];
  }
  // The result has leading dimension ext[row] whatever the order of the axes, so callers can index
  // it as i + n * j even for a matrix stored along (1, 0). The cast keeps the size computation in
  // long.
  std::vector<Z> m(static_cast<long>(ext[row]) * ext[col]);
  for (long j = 0; j < ext[col]; ++j)
    for (long i = 0; i < ext[row]; ++i) m[i + ext[row] * j] = v[base + i * stride[row] + j * stride[col]];
  return m;
}

// Number of matrices in the array: the product of the extents other than row and col. A rank-2
// array has no other axes and gives 1, so the loops over instances also serve the plain case.
long instances(const int *ext, int rank, int row, int col) {
  long c = 1;
  for (int k = 0; k < rank; ++k)
    if (k != row && k != col) c *= ext[k];
  return c;
}

// Random values with a diagonal shift on every instance's matrix.
std::vector<Z> system_values(const int *ext, int rank, int row, int col, int type, int seed,
                             double shift) {
  // The values depend only on the arguments, so each process builds the same vector without
  // communication, although scatter reads just the copy of process 0.
  long count = 1;
  for (int k = 0; k < rank; ++k) count *= ext[k];
  std::vector<Z> v = lutest::random_values(count, type, seed);
  // A zero shift leaves plain random values. The 6 x 4 matrix relies on this return, as the
  // diagonal loop below runs over ext[row] entries and needs at least as many columns as rows.
  if (shift == 0) return v;
  std::vector<long> stride(rank);
  long s = 1;
  for (int k = 0; k < rank; ++k) {
    stride[k] = s;
    s *= ext[k];
  }
  // Decodes inst in the same axis order as extract, so that instance k means the same matrix in
  // both.
  for (long inst = 0, n = instances(ext, rank, row, col); inst < n; ++inst) {
    long base = 0, rest = inst;
    for (int k = 0; k < rank; ++k) {
      if (k == row || k == col) continue;
      base += (rest % ext[k]) * stride[k];
      rest /= ext[k];
    }
    // Stepping by the sum of the two strides moves one row down and one column right at once. In a
    // 40 x 40 matrix the strides are 1 and 40, and the diagonal lies at 0, 41, 82 and so on. The
    // shift is real for the complex types too.
    for (long i = 0; i < ext[row]; ++i) v[base + i * (stride[row] + stride[col])] += shift;
  }
  return v;
}

// Checks the solution of every instance: a scaled residual below 10 for
// the double types, agreement with LAPACK's single-precision solver within
// 1e-4 relative for the others.
void check_solution(int type, const std::vector<Z> &a, const int *aext, const std::vector<Z> &b,
                    const std::vector<Z> &x, const int *bext, int rank, int row, int col,
                    const std::string &what, int brow = -1, int bcol = -1) {
  // The arguments are already whole copies, so one process can check alone. Callers must gather on
  // all processes beforehand, since nothing after this return is collective.
  if (world_rank() != 0) return;
  // Without explicit axes B is read along those of A. A rank-1 right-hand side needs its own pair
  // (0, 1): it is viewed as n x 1 even when A's rows lie along axis 1.
  if (brow < 0) {
    brow = row;
    bcol = col;
  }
  const long n = aext[row], r = bext[bcol];
  // Instances are counted on A and used to index B and X as well, so the extents outside the
  // matrix axes must agree. Here a has to hold the values from before the factorisation, not the
  // factors.
  for (long inst = 0, c = instances(aext, rank, row, col); inst < c; ++inst) {
    std::vector<Z> m = extract(a, aext, rank, row, col, inst);
    std::vector<Z> bb = extract(b, bext, rank, brow, bcol, inst);
    std::vector<Z> xx = extract(x, bext, rank, brow, bcol, inst);
    // The double types are judged by the residual alone, which needs no second solver. It is
    // scaled by the norms, n and eps, so the bound of 10 does not depend on the size of the
    // system.
    if (type == KOV_TYPE_REAL8 || type == KOV_TYPE_CMPX16) {
      lutest::View vm{&m, static_cast<int>(n), false}, vx{&xx, static_cast<int>(n), false},
          vb{&bb, static_cast<int>(n), false};
      EXPECT_LT(lutest::scaled_residual(n, r, vm, vx, vb, lutest::eps_of(type)), 10.0)
          << what << " instance " << inst;
    } else {
      // The reference solves the same system from the same double values rounded to single, and
      // the largest difference is taken relative to the largest entry of the reference.
      std::vector<Z> ref = lutest::single_reference(type, n, r, m, bb);
      double diff = 0;
      for (long i = 0; i < n * r; ++i) diff = std::max(diff, std::abs(ref[i] - xx[i]));
      EXPECT_LT(diff / lutest::max_abs(ref), 1e-4) << what << " instance " << inst;
    }
  }
}

// Every process must agree on a code: the smallest and largest are equal.
void expect_all(int rc, int want, const std::string &what) {
  // Collective: every process of the job has to reach this call, or the reductions hang. If one
  // process returns 0 and another 107, lo is 0 and hi is 107 everywhere, so at least one
  // expectation fails on every process and not only on the one that differs.
  int lo = rc, hi = rc;
  MPI_Allreduce(MPI_IN_PLACE, &lo, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD);
  MPI_Allreduce(MPI_IN_PLACE, &hi, 1, MPI_INT, MPI_MAX, MPI_COMM_WORLD);
  EXPECT_EQ(lo, want) << what;
  EXPECT_EQ(hi, want) << what;
}

// A kernel's code reaches the processes of the matrix's grid; the others
// return 0.
void expect_in_grid(int rc, int want, int grid_size, const std::string &what) {
  // A purely local check, unlike expect_all. It takes the grid to consist of the first grid_size
  // ranks of the world: with a 2 x 2 grid on six processes, ranks 0 to 3 expect the code and ranks
  // 4 and 5 expect 0.
  EXPECT_EQ(rc, world_rank() < grid_size ? want : 0) << what;
}

// The grid is 2 x 2 from four processes on, with any further ranks left outside it, and P x 1
// below that: three processes give 3 x 1.
std::vector<int> square_grid() {
  const int p = world_size();
  return p >= 4 ? std::vector<int>{2, 2} : std::vector<int>{p, 1};
}

// Runs first: the first setups of the process are 1 and 2; a removed id is
// not given again.
TEST_F(LuPublic, SetupIdsCountFromOneAndAreNeverReused) {
  // One array is factored three times without being refilled, because only the return codes and
  // the ids matter here, not the factors.
  KOV_pgrid_t g = grid(square_grid());
  KOV_array_t a = array(g, {40, 40}, KOV_TYPE_REAL8, {8, 8});
  const int ext[2] = {40, 40};
  lutest::scatter(a, system_values(ext, 2, 0, 1, KOV_TYPE_REAL8, 1, 10.0));
  int id1 = 0, id2 = 0, id3 = 0;
  expect_all(KOV_lu_factor(a, 0, 1, &id1), 0, "first factor");
  expect_all(id1, 1, "first id");
  expect_all(KOV_lu_factor(a, 0, 1, &id2), 0, "second factor");
  expect_all(id2, 2, "second id");
  expect_all(KOV_lu_deallocate(&id2), 0, "deallocate 2");
  expect_all(KOV_lu_factor(a, 0, 1, &id3), 0, "third factor");
  // The id is 3 although 2 has just been given up: a number freed by KOV_lu_deallocate leaves a
  // gap, so a stale id cannot reach a newer setup.
  expect_all(id3, 3, "third id");
  expect_all(KOV_lu_deallocate(&id2), KOV_ERR_ARG_SETUP, "2 again");
  // The most recent removed: the older one is still found.
  expect_all(KOV_lu_deallocate(&id3), 0, "deallocate 3");
  EXPECT_NE(VRENK_i_locate_lu_setup(id1), nullptr);
  expect_all(KOV_lu_deallocate(&id1), 0, "deallocate 1");
  int unknown = 999;
  expect_all(KOV_lu_deallocate(&unknown), KOV_ERR_ARG_SETUP, "unknown id");
  // By now the setups 1, 2 and 3 are all gone, so this looks an id up with nothing of this test
  // left registered.
  expect_all(KOV_lu_deallocate(&id1), KOV_ERR_ARG_SETUP, "empty registry");
  KOV_free(&a);
}

// One system to solve. The table expects in_copy 1 where the axes are swapped to (1, 0) or the two
// block sizes differ, and 0 where square blocks lie along (0, 1); block starts and the layout of B
// do not change it.
struct SolveCase {
  const char *name;
  int type;
  int n;
  int nrhs;  // 0: a rank-1 right-hand side
  int row, col;
  std::vector<int> blocks, starts;
  int grid;  // 0: 2 x 2 (or P x 1), 1: 2 x 3 when six processes run
  std::vector<int> b_blocks;  // empty: those of A, on A's grid; else on a P x 1 grid
  int in_copy;                // the setup's flag afterwards
};

// Adds only WithParamInterface, since LuPublic already derives from testing::Test; TestWithParam
// would bring in a second Test base. The other parameterised fixtures are built the same way.
class LuSolve : public LuPublic, public testing::WithParamInterface<SolveCase> {};

// Factors, solves and releases through the public entries, then compares the gathered solution
// with the values kept in av and bv, which the library never sees directly.
TEST_P(LuSolve, SolvesAgainstIndependentReferences) {
  const SolveCase &c = GetParam();
  std::vector<int> shape = square_grid();
  // With fewer than six processes the case still runs, on the square grid, and its expected flag
  // stays the same.
  if (c.grid == 1 && world_size() >= 6) shape = {2, 3};
  KOV_pgrid_t g = grid(shape);
  int aext[2] = {c.n, c.n};
  // Block starts inside the grid.
  std::vector<int> starts = c.starts;
  // A start must name an existing process coordinate. On a 3 x 1 grid {1, 1} becomes {1, 0}, and
  // on one process both starts become 0.
  for (size_t k = 0; k < starts.size(); ++k) starts[k] = std::min(starts[k], shape[k] - 1);
  KOV_array_t a = array(g, {c.n, c.n}, c.type, c.blocks, starts);
  const std::vector<Z> av =
      system_values(aext, 2, c.row, c.col, c.type, 3, 2.0 * std::sqrt(double(c.n)));
  lutest::scatter(a, av);
  KOV_array_t b = nullptr;
  int bext[2] = {c.n, 1};
  // For a rank-1 B, bext keeps {n, 1}, so that the gathered vector can be checked as a one-column
  // matrix. Otherwise B follows A's axes: 300 unknowns and 4 right-hand sides along (1, 0) give
  // extents {4, 300}.
  if (c.nrhs == 0) {
    int e = c.n;
    ASSERT_EQ(KOV_declare(&b, 1, &e, static_cast<KOV_data_type>(c.type), nullptr, KOV_USE_MALLOC), 0);
  } else {
    bext[c.row] = c.n;
    bext[c.col] = c.nrhs;
    // With blocks of its own, B lies on a separate P x 1 grid over all processes, so its layout
    // matches neither A's grid nor A's blocks and the solve has to cope with both differences.
    if (c.b_blocks.empty())
      b = array(g, {bext[0], bext[1]}, c.type, {c.blocks[0], c.blocks[1]}, starts);
    else
      b = array(grid({world_size(), 1}), {bext[0], bext[1]}, c.type, c.b_blocks);
  }
  const std::vector<Z> bv = lutest::random_values(long(bext[0]) * bext[1], c.type, 5);
  lutest::scatter(b, bv);
  // A copy of the block sizes, not a pointer into the descriptor, so that a change made by the
  // solve would show in the comparison below.
  std::vector<int> b_blocks_before(desc(b)->block_sizes, desc(b)->block_sizes + desc(b)->rank);
  // Both arrays are refilled each round because the solution replaces B and an in-place
  // factorisation replaces A. The second round shows that a released setup leaves nothing behind
  // that disturbs the next one.
  for (int round = 0; round < 2; ++round) {
    lutest::scatter(a, av);
    lutest::scatter(b, bv);
    int id = 0;
    expect_all(KOV_lu_factor(a, c.row, c.col, &id), 0, c.name);
    lu_setup_p s = VRENK_i_locate_lu_setup(id);
    // Fatal, as s is dereferenced on the next line.
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->factored_in_copy, c.in_copy) << c.name;
    expect_all(KOV_lu_solve(b, a, &id), 0, c.name);
    // Collective, hence called on every process even though only process 0 examines the result.
    const std::vector<Z> xv = lutest::gather(b);
    if (c.nrhs == 0) {
      // The vector as an n x 1 column.
      check_solution(c.type, av, aext, bv, xv, bext, 2, c.row, c.col, c.name, 0, 1);
    } else {
      check_solution(c.type, av, aext, bv, xv, bext, 2, c.row, c.col, c.name);
    }
    EXPECT_EQ(std::vector<int>(desc(b)->block_sizes, desc(b)->block_sizes + desc(b)->rank),
              b_blocks_before)
        << "B keeps its layout";
    expect_all(KOV_lu_deallocate(&id), 0, c.name);
  }
  KOV_free(&a);
  KOV_free(&b);
}

const int R8 = KOV_TYPE_REAL8, R4 = KOV_TYPE_REAL4, C8 = KOV_TYPE_CMPX8, C16 = KOV_TYPE_CMPX16;

// The last argument turns the name field into part of the test name, so names must be unique
// within the table and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Rank2, LuSolve,
    testing::Values(
        SolveCase{"d1000_1rhs", R8, 1000, 1, 0, 1, {32, 32}, {}, 0, {}, 0},
        SolveCase{"d1000_5rhs", R8, 1000, 5, 0, 1, {32, 32}, {}, 0, {}, 0},
        SolveCase{"d1000_vector", R8, 1000, 0, 0, 1, {32, 32}, {}, 0, {}, 0},
        SolveCase{"s300_5rhs", R4, 300, 5, 0, 1, {32, 32}, {}, 0, {}, 0},
        SolveCase{"c300_3rhs", C8, 300, 3, 0, 1, {32, 32}, {}, 0, {}, 0},
        SolveCase{"z300_3rhs", C16, 300, 3, 0, 1, {32, 32}, {}, 0, {}, 0},
        SolveCase{"d300_transposed", R8, 300, 4, 1, 0, {32, 32}, {}, 0, {}, 1},
        SolveCase{"z200_transposed_vector", C16, 200, 0, 1, 0, {16, 16}, {}, 0, {}, 1},
        SolveCase{"d500_blocks_32x48", R8, 500, 3, 0, 1, {32, 48}, {}, 0, {}, 1},
        SolveCase{"d500_block_starts", R8, 500, 2, 0, 1, {32, 32}, {1, 1}, 0, {}, 0},
        SolveCase{"d500_b_elsewhere", R8, 500, 3, 0, 1, {32, 32}, {1, 0}, 0, {20, 3}, 0},
        SolveCase{"d500_grid_2x3", R8, 500, 3, 0, 1, {32, 32}, {}, 1, {}, 0},
        SolveCase{"s300_grid_2x3_48", R4, 300, 2, 0, 1, {32, 48}, {}, 1, {}, 1}),
    [](const testing::TestParamInfo<SolveCase> &i) { return std::string(i.param.name); });

// One matrix to invert. There is no expected copy flag here: these cases judge the inverse alone,
// whichever way the matrix was factored.
struct InvertCase {
  const char *name;
  int type, n, row, col;
  std::vector<int> blocks;
  int grid;
};

class LuInvert : public LuPublic, public testing::WithParamInterface<InvertCase> {};

// KOV_lu_invert works from the setup of the preceding factor call and leaves the inverse in A, so
// the product is formed with av, the matrix as it was before both calls.
TEST_P(LuInvert, InverseTimesMatrixIsTheIdentity) {
  const InvertCase &c = GetParam();
  std::vector<int> shape = square_grid();
  if (c.grid == 1 && world_size() >= 6) shape = {2, 3};
  KOV_pgrid_t g = grid(shape);
  int ext[2] = {c.n, c.n};
  KOV_array_t a = array(g, {c.n, c.n}, c.type, c.blocks);
  // No shift: a random matrix whose condition is about 1e3.
  const std::vector<Z> av = system_values(ext, 2, c.row, c.col, c.type, 7, 0.0);
  lutest::scatter(a, av);
  int id = 0;
  expect_all(KOV_lu_factor(a, c.row, c.col, &id), 0, c.name);
  expect_all(KOV_lu_invert(a, &id), 0, c.name);
  const std::vector<Z> iv = lutest::gather(a);
  if (world_rank() == 0) {
    // Both matrices are read along the same axes. For (1, 0) that transposes the two of them
    // alike, and the product of M and its inverse remains the identity.
    std::vector<Z> m = extract(av, ext, 2, c.row, c.col, 0), inv = extract(iv, ext, 2, c.row, c.col, 0);
    double worst = 0;
    for (long j = 0; j < c.n; ++j)
      for (long i = 0; i < c.n; ++i) {
        Z s = 0;
        for (long k = 0; k < c.n; ++k) s += m[i + c.n * k] * inv[k + c.n * j];
        worst = std::max(worst, std::abs(s - Z(i == j ? 1.0 : 0.0)));
      }
    // With eps at 1.11e-16 and a condition of about 1e3, errors start near 1e-13; the bound leaves
    // about a factor of a thousand for growth with n.
    EXPECT_LT(worst, 1e-10) << c.name;
  }
  expect_all(KOV_lu_deallocate(&id), 0, c.name);
  KOV_free(&a);
}

INSTANTIATE_TEST_SUITE_P(
    Rank2, LuInvert,
    testing::Values(InvertCase{"d200", R8, 200, 0, 1, {32, 32}, 0},
                    InvertCase{"d200_transposed", R8, 200, 1, 0, {32, 32}, 0},
                    InvertCase{"d150_blocks_24x40", R8, 150, 0, 1, {24, 40}, 0},
                    InvertCase{"z120_grid_2x3", C16, 120, 0, 1, {16, 16}, 1},
                    InvertCase{"d130_grid_2x3", R8, 130, 0, 1, {8, 8}, 1}),
    [](const testing::TestParamInfo<InvertCase> &i) { return std::string(i.param.name); });

TEST_F(LuPublic, NonSquareAndSingularMatrices) {
  KOV_pgrid_t g = grid(square_grid());
  // A 6 x 4 matrix factors; solve and invert refuse it.
  KOV_array_t r = array(g, {6, 4}, R8, {2, 2});
  const int rext[2] = {6, 4};
  lutest::scatter(r, system_values(rext, 2, 0, 1, R8, 2, 0.0));
  KOV_array_t rb = array(g, {6, 2}, R8, {2, 2});
  int id = 0;
  expect_all(KOV_lu_factor(r, 0, 1, &id), 0, "6 x 4 factor");
  // The refusals must leave the setup registered: the deallocation after them still expects 0.
  expect_all(KOV_lu_solve(rb, r, &id), KOV_ERR_ARRNOTSQ, "6 x 4 solve");
  expect_all(KOV_lu_invert(r, &id), KOV_ERR_ARRNOTSQ, "6 x 4 invert");
  expect_all(KOV_lu_deallocate(&id), 0, "6 x 4 deallocate");

  // An exactly zero column: 107, and the setup stays registered.
  const int n = 40, ext[2] = {n, n};
  KOV_array_t a = array(g, {n, n}, R8, {8, 8});
  std::vector<Z> v = system_values(ext, 2, 0, 1, R8, 4, 10.0);
  // Clears entries 680 to 719, including the shifted diagonal entry at 697. Elimination only
  // subtracts multiples of a column's own entries, so a zero column stays exactly zero and its
  // pivot is 0, not merely small.
  for (int i = 0; i < n; ++i) v[i + n * 17] = 0;
  lutest::scatter(a, v);
  int sid = 0;
  // Processes in the grid: 4 from four processes on, else all of them. The singular code is
  // expected only there, which is why the next checks use expect_in_grid and not expect_all.
  const int in_grid = square_grid()[0] * square_grid()[1];
  expect_in_grid(KOV_lu_factor(a, 0, 1, &sid), KOV_ERR_FACTOR_SING, in_grid, "singular factor");
  EXPECT_NE(VRENK_i_locate_lu_setup(sid), nullptr);
  // Inverting through a singular setup reports the same code as the factorisation did, and the
  // setup can still be deallocated afterwards.
  expect_in_grid(KOV_lu_invert(a, &sid), KOV_ERR_FACTOR_SING, in_grid, "singular invert");
  expect_all(KOV_lu_deallocate(&sid), 0, "singular setup deallocated");
  // An integer array: 12, with a setup left to deallocate.
  KOV_array_t ia = array(g, {8, 8}, KOV_TYPE_INT4, {4, 4});
  int iid = 0;
  expect_all(KOV_lu_factor(ia, 0, 1, &iid), KOV_ERR_ARG_DTYPE, "integer factor");
  expect_all(KOV_lu_deallocate(&iid), 0, "integer setup deallocated");
  for (KOV_array_t *x : {&r, &rb, &a, &ia}) KOV_free(x);
}

TEST_F(LuPublic, ArgumentErrors) {
  KOV_pgrid_t g = grid(square_grid());
  KOV_array_t a = array(g, {12, 12}, R8, {4, 4});
  const int ext[2] = {12, 12};
  const std::vector<Z> av = system_values(ext, 2, 0, 1, R8, 6, 10.0);
  lutest::scatter(a, av);
  // A value no setup can have, so that a refused call writing to the id would be noticed.
  int id = -5;
  // The pairs cover equal axes, a negative axis in either place and an axis just past the last
  // one. Spelling out the first std::pair lets the type of the whole list be deduced.
  for (auto [row, col] : {std::pair{0, 0}, {-1, 1}, {0, -1}, {2, 0}, {0, 2}}) {
    expect_all(KOV_lu_factor(a, row, col, &id), KOV_ERR_ARG_AXISNUM, "factor axes");
  }
  EXPECT_EQ(id, -5) << "no setup for refused axes";
  int e = 12;
  KOV_array_t v = nullptr, vf = nullptr, bf = nullptr;
  ASSERT_EQ(KOV_declare(&v, 1, &e, KOV_TYPE_REAL8, nullptr, KOV_USE_MALLOC), 0);
  // A rank-1 array has no valid pair of axes: (0, 1) names an axis it lacks and (0, 0) names the
  // same one twice.
  expect_all(KOV_lu_factor(v, 0, 1, &id), KOV_ERR_ARG_AXISNUM, "rank-1 factor");
  expect_all(KOV_lu_factor(v, 0, 0, &id), KOV_ERR_ARG_AXISNUM, "rank-1 factor");

  // Unknown ids leave the arrays untouched.
  int unknown = 4711;
  KOV_array_t b = array(g, {12, 3}, R8, {4, 4});
  const std::vector<Z> bv = lutest::random_values(36, R8, 9);
  lutest::scatter(b, bv);
  expect_all(KOV_lu_solve(b, a, &unknown), KOV_ERR_ARG_SETUP, "solve unknown id");
  expect_all(KOV_lu_invert(a, &unknown), KOV_ERR_ARG_SETUP, "invert unknown id");
  // Exact comparison is right here: the values are doubles, and scatter and gather move them
  // without rounding, so any difference means that a refused call wrote to the array.
  EXPECT_EQ(lutest::gather(a), av);
  EXPECT_EQ(lutest::gather(b), bv);

  // From here on the id is valid, so the errors below come from the arrays and not from the
  // lookup. The setup has to outlive them all, as the deallocation that follows expects 0.
  expect_all(KOV_lu_factor(a, 0, 1, &id), 0, "factor");
  bf = array(g, {12, 3}, R4, {4, 4});
  expect_all(KOV_lu_solve(bf, a, &id), KOV_ERR_MATCH_DTYPE, "float B, double A");
  int e11 = 11;
  ASSERT_EQ(KOV_declare(&vf, 1, &e11, KOV_TYPE_REAL8, nullptr, KOV_USE_MALLOC), 0);
  expect_all(KOV_lu_solve(vf, a, &id), KOV_ERR_MATCH_EXTENTS, "rank-1 B too short");
  KOV_array_t b13 = array(g, {13, 3}, R8, {4, 4});
  expect_all(KOV_lu_solve(b13, a, &id), KOV_ERR_MATCH_EXTENTS, "B rows differ");
  expect_all(KOV_lu_invert(v, &id), KOV_ERR_ARG_RANK, "invert a rank-1 array");
  expect_all(KOV_lu_deallocate(&id), 0, "deallocate");
  expect_all(KOV_lu_deallocate(&id), KOV_ERR_ARG_SETUP, "deallocate twice");

  // Rank-3 A with a rank-4 B.
  KOV_array_t a3 = array(nullptr, {6, 6, 2}, R8, {});
  const int e3[3] = {6, 6, 2};
  lutest::scatter(a3, system_values(e3, 3, 0, 1, R8, 8, 10.0));
  KOV_array_t b4 = array(nullptr, {6, 1, 2, 1}, R8, {});
  int id3 = 0;
  expect_all(KOV_lu_factor(a3, 0, 1, &id3), 0, "rank-3 factor");
  expect_all(KOV_lu_solve(b4, a3, &id3), KOV_ERR_MATCH_RANK, "rank-3 A, rank-4 B");
  // The 6 rows match A and only the instance axis differs, 3 against 2, so the error can come from
  // nothing but the extents outside the matrix axes.
  KOV_array_t b3 = array(nullptr, {6, 1, 3}, R8, {});
  expect_all(KOV_lu_solve(b3, a3, &id3), KOV_ERR_MATCH_EXTENTS, "instance extents differ");
  expect_all(KOV_lu_deallocate(&id3), 0, "rank-3 deallocate");
  for (KOV_array_t *x : {&a, &v, &vf, &bf, &b, &b13, &a3, &b4, &b3}) KOV_free(x);
}

// One stack of matrices over an array of rank 3 to 5. The axes other than row and col number the
// instances, and B has the extents of A with nrhs in place of the column extent.
struct StackCase {
  const char *name;
  int type;
  std::vector<int> ext;  // of A
  int row, col;
  int nrhs;
  std::vector<int> grid;  // empty: default grid of rank 3 with the flags
  std::vector<int> local;
  int in_copy;  // -1: not checked
  std::vector<int> blocks = {};
};

class LuStack : public LuPublic, public testing::WithParamInterface<StackCase> {};

// Factor, solve and invert of every instance, as LAPACK would on each.
TEST_P(LuStack, EveryInstanceSolvedAndInverted) {
  const StackCase &c = GetParam();
  const int rank = static_cast<int>(c.ext.size());
  std::vector<int> shape = c.grid;
  // Grid axes given as -1 take the process count, as 2 x (P / 2) when even.
  for (int &s : shape)
    if (s == -1) s = world_size();
  // A leading -2 splits the processes over axes 0 and 2. It runs after the -1 entries are filled
  // in and overwrites the one on axis 2: {-2, 1, -1, 1} becomes {2, 1, 3, 1} on six processes and
  // {1, 1, 5, 1} on five.
  if (shape.size() == 4 && shape[0] == -2) {
    const int p = world_size();
    shape[0] = p % 2 == 0 ? 2 : 1;
    shape[2] = p % 2 == 0 ? p / 2 : p;
  }
  KOV_pgrid_t g = shape.empty() ? nullptr : grid(shape);
  KOV_array_t a = array(g, c.ext, c.type, c.blocks, {}, c.local);
  const int n = c.ext[c.row];
  const std::vector<Z> av =
      system_values(c.ext.data(), rank, c.row, c.col, c.type, 11, 2.0 * std::sqrt(double(n)));
  lutest::scatter(a, av);
  std::vector<int> bext = c.ext;
  bext[c.col] = c.nrhs;
  std::vector<int> bblocks = c.blocks;
  // Keeps B's block within its few columns: blocks of 32 with 2 right-hand sides become 2 on the
  // column axis, while the other axes keep A's blocks.
  if (!bblocks.empty()) bblocks[c.col] = std::min(bblocks[c.col], c.nrhs);
  KOV_array_t b = array(g, bext, c.type, bblocks, {}, c.local);
  long bcount = 1;
  for (int e : bext) bcount *= e;
  const std::vector<Z> bv = lutest::random_values(bcount, c.type, 12);
  lutest::scatter(b, bv);
  int id = 0;
  expect_all(KOV_lu_factor(a, c.row, c.col, &id), 0, c.name);
  lu_setup_p s = VRENK_i_locate_lu_setup(id);
  ASSERT_NE(s, nullptr);
  // -1: the default grid decides.
  if (c.in_copy >= 0) {
    EXPECT_EQ(s->factored_in_copy, c.in_copy) << c.name;
  }
  EXPECT_EQ(KOV_lu_solve(b, a, &id), 0) << c.name;
  // The gather is evaluated as an argument on every process before check_solution returns early on
  // the others, so the collective call still matches.
  check_solution(c.type, av, c.ext.data(), bv, lutest::gather(b), bext.data(), rank, c.row, c.col,
                 c.name);
  // Uses the same setup after the solve, so it also shows that solving leaves the factors intact.
  // The inverse must end up in A itself, even when the factors were held in a copy.
  EXPECT_EQ(KOV_lu_invert(a, &id), 0) << c.name;
  const std::vector<Z> iv = lutest::gather(a);
  if (world_rank() == 0) {
    for (long inst = 0, k = instances(c.ext.data(), rank, c.row, c.col); inst < k; ++inst) {
      std::vector<Z> m = extract(av, c.ext.data(), rank, c.row, c.col, inst);
      std::vector<Z> inv = extract(iv, c.ext.data(), rank, c.row, c.col, inst);
      double worst = 0;
      for (long j = 0; j < n; ++j)
        for (long i = 0; i < n; ++i) {
          Z t = 0;
          for (long q = 0; q < n; ++q) t += m[i + n * q] * inv[q + n * j];
          worst = std::max(worst, std::abs(t - Z(i == j ? 1.0 : 0.0)));
        }
      // The looser bound is for the single-precision types, whose rounding unit is about 6e-8
      // against 1e-16 for the double ones.
      EXPECT_LT(worst, c.type == R4 || c.type == C8 ? 1e-3 : 1e-10) << c.name << " " << inst;
    }
  }
  expect_all(KOV_lu_deallocate(&id), 0, c.name);
  KOV_free(&a);
  KOV_free(&b);
}

// The cases expected in place keep each matrix whole on one process or use square blocks along (0,
// 1); distributing the rows by default blocks or swapping the axes expects a copy. Instances may
// lie before, between or after the matrix axes: {3, 40, 2, 40} along (3, 1) holds six 40 x 40
// matrices.
INSTANTIATE_TEST_SUITE_P(
    Stacks, LuStack,
    testing::Values(
        // Rank 3: ten 50 x 50 matrices dealt out along the third axis.
        StackCase{"r3_in_place", R8, {50, 50, 10}, 0, 1, 3, {1, 1, -1}, {1, 1, 0}, 0},
        StackCase{"r3_distributed_rows", R8, {50, 50, 10}, 0, 1, 2, {-1, 1, 1}, {0, 1, 1}, 1},
        StackCase{"r3_axes_2_0", R8, {50, 10, 50}, 2, 0, 4, {}, {}, 1},
        StackCase{"r3_complex", C16, {30, 30, 7}, 1, 0, 2, {}, {}, 1},
        StackCase{"r3_float", R4, {40, 40, 5}, 0, 1, 2, {1, 1, -1}, {1, 1, 0}, 0},
        // Ranks 4 and 5 through the slicer, instances over two axes.
        StackCase{"r4_in_place", R8, {64, 64, 3, 2}, 0, 1, 2, {-2, 1, -1, 1}, {}, 0, {32, 32, 1, 1}},
        StackCase{"r4_transposed", R8, {3, 40, 2, 40}, 3, 1, 2, {1, -1, 1, 1}, {}, 1},
        StackCase{"r5_complex", C16, {24, 2, 24, 3, 1}, 0, 2, 2, {}, {}, -1}),
    [](const testing::TestParamInfo<StackCase> &i) { return std::string(i.param.name); });

// The sliced path's square block: 32 factored in place, 96 through copies
// of block 48, 72 in place.
TEST_F(LuPublic, SlicedBlockRules) {
  const int p = world_size();
  // Two process rows share each matrix and the rest of the grid divides the instances. An odd
  // count leaves one process outside: five give 2 x 1 x 2 x 1.
  KOV_pgrid_t g = grid({p >= 2 ? 2 : 1, 1, p >= 2 ? p / 2 : 1, 1});
  for (auto [blk, in_copy, b] : {std::tuple{32, 0, 32}, {96, 1, 48}, {72, 0, 72}}) {
    const std::vector<int> ext = {200, 200, 2, 2};
    KOV_array_t a = array(g, ext, R8, {blk, blk, 1, 1});
    const std::vector<Z> av = system_values(ext.data(), 4, 0, 1, R8, 13, 30.0);
    lutest::scatter(a, av);
    std::vector<int> bext = {200, 3, 2, 2};
    // The block on the second axis stays at blk although B has only 3 columns, so the solve also
    // meets a block larger than the extent it divides.
    KOV_array_t bb = array(g, bext, R8, {blk, blk, 1, 1});
    const std::vector<Z> bv = lutest::random_values(200 * 3 * 4, R8, 14);
    lutest::scatter(bb, bv);
    int id = 0;
    expect_all(KOV_lu_factor(a, 0, 1, &id), 0, "sliced factor");
    lu_setup_p s = VRENK_i_locate_lu_setup(id);
    EXPECT_EQ(s->factored_in_copy, in_copy) << blk << " blocks " << desc(a)->block_sizes[0] << " " << desc(a)->block_sizes[1] << " local " << desc(a)->axis_is_local[0];
    // The setup must record the block the factors really use, which differs from the array's own
    // when a copy was made: 48 for an array in blocks of 96.
    EXPECT_EQ(s->block_sizes[0], b) << blk;
    EXPECT_EQ(s->block_sizes[1], b) << blk;
    EXPECT_EQ(KOV_lu_solve(bb, a, &id), 0);
    check_solution(R8, av, ext.data(), bv, lutest::gather(bb), bext.data(), 4, 0, 1,
                   "block " + std::to_string(blk));
    expect_all(KOV_lu_deallocate(&id), 0, "sliced deallocate");
    KOV_free(&a);
    KOV_free(&bb);
  }
}

}  // namespace

namespace {

// What the factor call leaves in the setup for each layout rule.
TEST_F(LuPublic, SetupRecordsTheFactoredLayout) {
  const std::vector<int> shape = square_grid();
  KOV_pgrid_t g = grid(shape);
  struct Case {
    int n, row, col, mb, nb, in_copy, block;
  };
  // 24 x 24 in place; 8 x 16 copied with b = min(50, 50, 8) on 2 x 2.
  const int q = (100 + shape[0] - 1) / shape[0], r = (100 + shape[1] - 1) / shape[1];
  for (const Case &c : {Case{100, 0, 1, 24, 24, 0, 24}, Case{100, 0, 1, 8, 16, 1, std::min({q, r, 8})},
                        Case{100, 1, 0, 24, 24, 1, std::min({q, r, 24})}}) {
    const int ext[2] = {c.n, c.n};
    KOV_array_t a = array(g, {c.n, c.n}, R8, {c.mb, c.nb});
    lutest::scatter(a, system_values(ext, 2, c.row, c.col, R8, 21, 20.0));
    int id = 0;
    expect_all(KOV_lu_factor(a, c.row, c.col, &id), 0, "factor");
    lu_setup_p s = VRENK_i_locate_lu_setup(id);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->factored_in_copy, c.in_copy) << c.mb << "x" << c.nb;
    EXPECT_EQ(s->block_sizes[0], c.block) << c.mb << "x" << c.nb;
    ASSERT_NE(s->pivots, nullptr);
    // In place, the setup points at the array's own data, which must therefore outlive it, and the
    // pivots take the local rows plus one block: a process holding 52 of the 100 rows in blocks of
    // 24 expects 76.
    if (!c.in_copy) {
      EXPECT_EQ(s->pivots->extents[0], desc(a)->subgrid_sizes[0] + c.mb);
      EXPECT_EQ(s->data_address, desc(a)->local_data_address);
    }
    expect_all(KOV_lu_deallocate(&id), 0, "deallocate");
    KOV_free(&a);
  }
  // 3 x 3 along axes (1, 0) on a P x 1 grid in blocks of 64: b = 1 once
  // there are three processes or more.
  KOV_pgrid_t gp = grid({world_size(), 1});
  KOV_array_t t = array(gp, {3, 3}, R8, {64, 64});
  const int e3[2] = {3, 3};
  lutest::scatter(t, system_values(e3, 2, 1, 0, R8, 22, 5.0));
  int id = 0;
  expect_all(KOV_lu_factor(t, 1, 0, &id), 0, "3 x 3 factor");
  // The expected block is 3 / P rounded up: 3 on one process, 2 on two and 1 from three on, far
  // below the declared 64.
  EXPECT_EQ(VRENK_i_locate_lu_setup(id)->block_sizes[0], (3 + world_size() - 1) / world_size());
  expect_all(KOV_lu_deallocate(&id), 0, "3 x 3 deallocate");
  KOV_free(&t);

  // Rank 4 in blocks of 32 on the slicer: one pivot segment of
  // max(s0, s1) + 32 per instance this process handles, (1, 1, 1) for none.
  KOV_pgrid_t g4 = grid({1, 1, world_size(), 1});
  const std::vector<int> ext4 = {40, 40, 2, 3};
  KOV_array_t a4 = array(g4, ext4, R8, {32, 32, 1, 3});
  lutest::scatter(a4, system_values(ext4.data(), 4, 0, 1, R8, 23, 20.0));
  expect_all(KOV_lu_factor(a4, 0, 1, &id), 0, "rank-4 factor");
  lu_setup_p s4 = VRENK_i_locate_lu_setup(id);
  // Instances held here. Axis 2 has extent 2 in blocks of 1 and axis 3 lies whole on one process,
  // so one process alone holds 6, while on four processes two hold 3 each and two hold none, which
  // exercises the (1, 1, 1) case.
  const int mine = desc(a4)->subgrid_sizes[2] * desc(a4)->subgrid_sizes[3];
  EXPECT_EQ(s4->factored_in_copy, 0);
  EXPECT_EQ(s4->pivots->extents[2], mine ? mine : 1);
  EXPECT_EQ(s4->pivots->extents[0], mine ? 40 + 32 : 1);
  expect_all(KOV_lu_deallocate(&id), 0, "rank-4 deallocate");
  KOV_free(&a4);
}

}  // namespace
