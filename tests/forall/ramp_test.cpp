// Ramps: every element holds its linear global index in the array's
// majorness, whatever the grid, blocking, block starts and element type;
// floats above 2^24 round to the nearest float; a corrupted type writes
// nothing.
#include <cstdint>
#include <cstring>
#include <vector>

#include "forall_support.h"
#include "vrenk_forall.h"

// Fills arrays with values that follow from the global index and compares every local element byte
// for byte with a value rebuilt from that index. Ramps run through the C entry and through the
// Fortran-callable one declared here, which takes the array by address and reports its status in
// `ier`. The sentinel is written again before each fill under test, so an element that was
// skipped, or kept from an earlier fill, counts as wrong. The last two tests need no distributed
// array and check index fills and strided copies on plain vectors.
extern "C" void kov_ramp_(KOV_array_t *a, int *ier);

namespace {

using namespace foralltest;
using movers::make_array;
using movers::make_grid;

class Ramp : public movers::Session {};

// The bits a ramp stores for linear index n.
std::vector<unsigned char> ramp_value(int type, long n) {
  std::vector<unsigned char> v;
  // Sizes the result to the C++ type it is given, so callers can take the number of bytes to
  // compare from the vector.
  auto put = [&](auto x) {
    v.resize(sizeof x);
    std::memcpy(v.data(), &x, sizeof x);
  };
  // The narrowing happens here, in one conversion from the full index, which gives the nearest
  // value of the type. Complex types carry the index in the real part and zero in the imaginary
  // part.
  switch (type) {
    case KOV_TYPE_INT4: put(static_cast<int32_t>(n)); break;
    case KOV_TYPE_INT8: put(static_cast<int64_t>(n)); break;
    case KOV_TYPE_REAL4: put(static_cast<float>(n)); break;
    case KOV_TYPE_REAL8: put(static_cast<double>(n)); break;
    case KOV_TYPE_CMPX8: put(KOV_cmpx8{static_cast<float>(n), 0.0f}); break;
    default: put(KOV_cmpx16{static_cast<double>(n), 0.0}); break;
  }
  return v;
}

// The expected value depends on the descriptor's majorness: element (2, 3) of a 13x7 array holds 2
// + 3 * 13 = 41 column-major and 2 * 7 + 3 = 17 row-major. Comparing bytes also covers the
// imaginary part, and would tell a negative zero from a positive one.
long wrong(VRENK_descriptor_p d) {
  long bad = 0;
  std::vector<int> ext(d->extents, d->extents + d->rank);
  movers::for_each_local(d, [&](const long *g, unsigned char *p) {
    std::vector<int> gi(g, g + d->rank);
    auto v = ramp_value(d->type, linear_of(gi, ext, d->major == VRENK_MAJOR_COLUMN));
    if (std::memcmp(p, v.data(), v.size()) != 0) ++bad;
  });
  return movers::all_mismatches(bad);
}

// A start of -1 means the last grid coordinate of its axis, and `row` switches the finished array
// to row-major.
struct Case {
  const char *name;
  std::vector<int> ext, blocks, starts, local;
  bool row;
};

// The extents are mostly not multiples of the blocks, which gives short last blocks: 13 in blocks
// of 3 leaves a block of 1.
const Case kCases[] = {
    {"2x3", {2, 3}, {1, 1}, {}, {}, false},
    {"2x3 row-major", {2, 3}, {1, 1}, {}, {}, true},
    {"2x3 blocks 2x2", {2, 3}, {2, 2}, {1, 0}, {}, false},
    {"2x3 row-major, blocks 1x2, start 1", {2, 3}, {1, 2}, {1, 1}, {}, true},
    {"5 in blocks of 2", {5, 1}, {2, 1}, {}, {}, false},
    {"13x7 blocks 3x2", {13, 7}, {3, 2}, {1, 1}, {}, false},
    {"13x7 row-major, blocks 4x3", {13, 7}, {4, 3}, {0, 1}, {}, true},
    {"whole on another process", {4, 3}, {}, {-1, 0}, {1, 1}, false},
    {"whole, row-major", {4, 3}, {}, {-1, 0}, {1, 1}, true},
};

TEST_F(Ramp, EveryElementHoldsItsLinearIndex) {
  const std::vector<int> shape = grid2(kovtest::world_size());
  KOV_pgrid_t g = make_grid(shape);
  for (const Case &c : kCases) {
    for (int type : {KOV_TYPE_INT4, KOV_TYPE_INT8, KOV_TYPE_REAL4, KOV_TYPE_REAL8, KOV_TYPE_CMPX8, KOV_TYPE_CMPX16}) {
      SCOPED_TRACE(std::string(c.name) + " " + movers::type_name(type));
      std::vector<int> starts = c.starts;
      for (size_t k = 0; k < starts.size(); ++k) {
        // Fits the starts to the grid: on 2x1, -1 becomes 1 on the first axis, and a start of 1 on
        // the second axis becomes 0.
        if (starts[k] < 0) starts[k] = shape[k] - 1;
        if (starts[k] >= shape[k]) starts[k] = 0;
      }
      KOV_array_t a = make_array(g, c.ext, type, c.blocks, starts, c.local);
      // Changed before the fill, because both the ramp and the expected values follow the
      // descriptor's majorness.
      if (c.row) desc(a)->major = VRENK_MAJOR_ROW;
      for (int pass = 0; pass < 2; ++pass) {
        // Without this the second pass could succeed on the values that the first one left.
        movers::fill_sentinel(a);
        if (pass == 0) {
          ASSERT_EQ(KOV_ramp(a), 0);
        } else {
          // Starts at a value other than success, so an entry that never sets its status fails the
          // test.
          int ier = -1;
          kov_ramp_(&a, &ier);
          ASSERT_EQ(ier, 0);
        }
        EXPECT_EQ(wrong(desc(a)), 0);
      }
      EXPECT_EQ(KOV_free(&a), 0);
    }
  }
  EXPECT_EQ(KOV_free_process_grid(&g), 0);
}

TEST_F(Ramp, TwoByThreeWrittenOut) {
  // Read back through element access: 0..5 column-major; 3i + j row-major.
  const std::vector<int> shape = grid2(kovtest::world_size());
  KOV_pgrid_t g = make_grid(shape);
  for (bool row : {false, true}) {
    // Block sizes 1 and 2 spread the six elements over the grid when it has more than one process.
    KOV_array_t a = make_array(g, {2, 3}, KOV_TYPE_INT4, {1, 2});
    if (row) desc(a)->major = VRENK_MAJOR_ROW;
    ASSERT_EQ(KOV_ramp(a), 0);
    const int col_want[2][3] = {{0, 2, 4}, {1, 3, 5}}, row_want[2][3] = {{0, 1, 2}, {3, 4, 5}};
    for (int i = 0; i < 2; ++i) {
      for (int j = 0; j < 3; ++j) {
        // Set back to -1 for each element, a value no ramp holds, so a read that stores nothing is
        // caught.
        int c[2] = {i, j}, v = -1;
        // Each process asks for every element and expects the value, whether or not it holds it.
        ASSERT_EQ(KOV_get_array_element(a, c, &v), 0);
        EXPECT_EQ(v, row ? row_want[i][j] : col_want[i][j]);
      }
    }
    EXPECT_EQ(KOV_free(&a), 0);
  }
  EXPECT_EQ(KOV_free_process_grid(&g), 0);
}

// A float has 24 significant bits, so above 2^24 only every second integer can be stored. Ties go
// to the even neighbour: 2^24 + 1 becomes 2^24, and 2^24 + 3 becomes 2^24 + 4. A fill that kept
// adding 1.0f would stall at 2^24, so each element has to be converted from its integer index.
TEST_F(Ramp, FloatsAboveTwoToThe24) {
  const int n = (1 << 24) + 4;
  int ext[1] = {n}, local[1] = {0};
  KOV_array_t a = nullptr;
  ASSERT_EQ(KOV_declare(&a, 1, ext, KOV_TYPE_REAL4, local, KOV_USE_MALLOC), 0);
  ASSERT_EQ(KOV_ramp(a), 0);
  // Every local element: the nearest float of its index.
  long bad = 0;
  const float *x = static_cast<const float *>(desc(a)->local_data_address);
  // The local position is turned into a global index before the conversion, so the check holds for
  // any distribution of the axis.
  for (long l = 0; l < desc(a)->subgrid_sizes[0]; ++l)
    bad += x[l] != static_cast<float>(movers::global_of(desc(a), 0, l));
  EXPECT_EQ(movers::all_mismatches(bad), 0);
  // The written-out values begin just below the limit, where floats are still exact, and cross it.
  struct {
    int index;
    float value;
  } want[] = {{(1 << 24) - 1, 16777215.0f}, {1 << 24, 16777216.0f}, {(1 << 24) + 1, 16777216.0f},
              {(1 << 24) + 2, 16777218.0f}, {(1 << 24) + 3, 16777220.0f}};
  for (auto &w : want) {
    float v = 0;
    ASSERT_EQ(KOV_get_array_element(a, &w.index, &v), 0);
    EXPECT_EQ(v, w.value) << w.index;
  }
  EXPECT_EQ(KOV_free(&a), 0);
}

TEST_F(Ramp, CorruptedTypeWritesNothing) {
  KOV_pgrid_t g = make_grid(grid2(kovtest::world_size()));
  KOV_array_t a = make_array(g, {5, 4}, KOV_TYPE_REAL8, {2, 2});
  movers::fill_sentinel(a);
  const KOV_data_type type = desc(a)->type;
  desc(a)->type = static_cast<KOV_data_type>(999);
  EXPECT_EQ(KOV_ramp(a), KOV_ERR_ARG_DTYPE);
  // Put back before the array is walked and freed, since both work from this descriptor.
  desc(a)->type = type;
  long changed = 0;
  movers::for_each_local(desc(a), [&](const long *, unsigned char *p) {
    // An element of this type has 8 bytes, and each must still be the sentinel byte; a partly
    // written element counts once per changed byte.
    for (int b = 0; b < 8; ++b) changed += p[b] != 0xA5;
  });
  EXPECT_EQ(movers::all_mismatches(changed), 0);
  EXPECT_EQ(KOV_free(&a), 0);
  EXPECT_EQ(KOV_free_process_grid(&g), 0);
}

}  // namespace

namespace {

TEST_F(Ramp, IdentityAndOnes) {
  std::vector<int> shape = grid2(kovtest::world_size());
  // The array has three axes, so the grid gets a third one of extent 1.
  shape.push_back(1);
  KOV_pgrid_t g = make_grid(shape);
  for (int type : {KOV_TYPE_INT4, KOV_TYPE_INT8, KOV_TYPE_REAL4, KOV_TYPE_REAL8, KOV_TYPE_CMPX8, KOV_TYPE_CMPX16}) {
    SCOPED_TRACE(movers::type_name(type));
    KOV_array_t a = make_array(g, {5, 4, 2}, type, {2, 3, 1}, {shape[0] - 1, 0, 0});
    VRENK_descriptor_p d = desc(a);
    // Takes the rule for the value as a function of the global index and encodes it through
    // ramp_value, so one check serves both fills and all six types.
    auto expect = [&](auto rule) {
      long bad = 0;
      movers::for_each_local(d, [&](const long *gi, unsigned char *p) {
        auto v = ramp_value(type, rule(gi));  // 0 and 1 as the ramp stores them
        if (std::memcmp(p, v.data(), v.size()) != 0) ++bad;
      });
      EXPECT_EQ(movers::all_mismatches(bad), 0);
    };
    movers::fill_sentinel(a);
    VRENK_ident_12(d);
    // The third index plays no part, so each of the two 5x4 planes has its own diagonal of 4 ones,
    // 8 in all.
    expect([](const long *gi) { return gi[0] == gi[1] ? 1L : 0L; });
    // Clears the ones of the identity, which would otherwise pass for elements written by the next
    // fill.
    movers::fill_sentinel(a);
    VRENK_one(d);
    expect([](const long *) { return 1L; });
    EXPECT_EQ(KOV_free(&a), 0);
  }
  EXPECT_EQ(KOV_free_process_grid(&g), 0);
}

TEST(IndexFills, SelfIndicesBox) {
  // Boxes of 1 to 7 axes, the value following the axis-0 position only.
  for (int n = 1; n <= 7; ++n) {
    std::vector<int> counts(n), strides(n), starts(n, 0), steps(n, 0);
    long size = 1;
    for (int k = 0; k < n; ++k) {
      // Alternates 2 and 3, so neighbouring axes differ in length and the largest box still has
      // only 432 elements.
      counts[k] = 2 + k % 2;
      strides[k] = static_cast<int>(size) * (k == 0 ? 1 : 1);
      size *= counts[k];
    }
    // Only axis 0 has a start and a step, so the values are 7 and 10 whatever the other indices
    // are.
    starts[0] = 7;
    steps[0] = 3;
    // Filled with a value the rule cannot give, so a position left out is noticed.
    std::vector<int> out(size, -1);
    kov_i_self_indices_1p(n, out.data(), counts.data(), strides.data(), starts.data(), steps.data());
    every_index(counts, [&](const std::vector<int> &i) {
      long off = 0;
      for (int k = 0; k < n; ++k) off += static_cast<long>(i[k]) * strides[k];
      EXPECT_EQ(out[off], 7 + 3 * i[0]) << "rank " << n;
    });
  }
}

TEST(IndexFills, StridedCopies) {
  for (int type : {KOV_TYPE_INT4, KOV_TYPE_INT8, KOV_TYPE_REAL4, KOV_TYPE_REAL8, KOV_TYPE_CMPX8, KOV_TYPE_CMPX16}) {
    SCOPED_TRACE(movers::type_name(type));
    const int n = 5;
    std::vector<std::vector<unsigned char>> x;
    std::vector<unsigned char> src, dst;
    // The element size in bytes, taken from a sample value; strides count elements, so byte
    // positions are multiplied by it.
    const size_t e = movers::value_of(type, 0).size();
    src.assign(e * n * 2, 0);
    dst.assign(e * n * 3, 0);
    for (int i = 0; i < n; ++i) {
      auto v = movers::value_of(type, i);
      std::memcpy(&src[e * 2 * i], v.data(), e);
    }
    // Source stride 2 and destination stride 3: element 2 is read from position 4 and written to
    // position 6.
    VRENK_i_copy(n, src.data(), 2, dst.data(), 3, type);
    for (int i = 0; i < n; ++i) {
      auto v = movers::value_of(type, i);
      EXPECT_EQ(std::memcmp(&dst[e * 3 * i], v.data(), e), 0) << i;
    }
  }
  int32_t x4[6] = {1, 2, 3, 4, 5, 6}, y4[3] = {};
  // Here the destination comes first, and its stride comes before the source's, the reverse of
  // VRENK_i_copy. Source stride 2 picks 1, 3 and 5.
  icopy(3, y4, x4, 1, 2);
  EXPECT_EQ(std::vector<int32_t>(y4, y4 + 3), (std::vector<int32_t>{1, 3, 5}));
  // 2^40 does not fit in 32 bits, so a copy of narrower elements would lose it. The zeros expected
  // in between show that the gaps of the destination are left alone.
  int64_t x8[3] = {int64_t{1} << 40, 2, 3}, y8[6] = {};
  i8copy(3, y8, x8, 2, 1);
  EXPECT_EQ(std::vector<int64_t>(y8, y8 + 6), (std::vector<int64_t>{int64_t{1} << 40, 0, 2, 0, 3, 0}));
  // A count of 0 is a permitted call; it has only to return.
  icopy(0, y4, x4, 1, 1);
}

}  // namespace
