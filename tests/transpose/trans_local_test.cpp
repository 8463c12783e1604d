// The single-process axis permutation against a naive index-map model:
// random permutations and extents of ranks 1 to 8, rank 31 with extents of
// 1 and 2, every element type, random bytes compared bit for bit; the
// row-major refusal; the same storage on both sides; the slice kernels.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include <kov/kov-c.h>
#include <kov/kov_errno-c.h>
#include "vrenk_trans.h"

namespace {

// Between them these types cover the three element widths the tests handle, 4, 8 and 16 bytes. A
// type of another size added here also needs a branch in width(), which otherwise gives 8.
const int kTypes[] = {KOV_TYPE_INT4, KOV_TYPE_INT8,  KOV_TYPE_REAL4,
                      KOV_TYPE_REAL8, KOV_TYPE_CMPX8, KOV_TYPE_CMPX16};

int width(int type) {
  return type == KOV_TYPE_CMPX16                                  ? 16
         : type == KOV_TYPE_INT4 || type == KOV_TYPE_REAL4 ? 4
                                                                  : 8;
}

// The destination as the definition gives it: the source element at
// (x_0, ..., x_{r-1}) lands at destination index y with y_i = x_{perm[i]},
// column-major over the destination extents.
std::vector<unsigned char> model(const std::vector<unsigned char> &src, const std::vector<int> &ext,
                                 const std::vector<int> &perm, int w) {
  const int r = static_cast<int>(ext.size());
  std::vector<unsigned char> out(src.size());
  const long n = static_cast<long>(src.size()) / w;
  std::vector<long> x(r);
  for (long e = 0; e < n; ++e) {
    // Peels the offset into source indices, axis 0 fastest. With extents (2, 3), e = 3 gives x =
    // (1, 1).
    long rest = e;
    for (int k = 0; k < r; ++k) {
      x[k] = rest % ext[k];
      rest /= ext[k];
    }
    long y = 0;
    // Builds the destination offset from the slowest axis inwards. Continuing that example with
    // perm (1, 0), y goes 0, 1, then 1 * 3 + 1 = 4, which is index (1, 1) in extents (3, 2).
    for (int i = r - 1; i >= 0; --i) y = y * ext[perm[i]] + x[perm[i]];
    std::memcpy(&out[y * w], &src[e * w], w);
  }
  return out;
}

std::vector<unsigned char> random_bytes(std::mt19937 &gen, size_t n) {
  std::vector<unsigned char> v(n);
  for (auto &b : v) b = static_cast<unsigned char>(gen());
  return v;
}

// ext holds the source extents and perm[i] names the source axis that becomes destination axis i,
// so (40, 3, 5) with (0, 2, 1) yields (40, 5, 3). Both need the same length, and perm must hold
// each axis once.
struct Case {
  std::vector<int> ext, perm;
};

std::string describe(const Case &c, int type) {
  std::string s = "type " + std::to_string(type) + " extents";
  for (int e : c.ext) s += " " + std::to_string(e);
  s += " perm";
  for (int p : c.perm) s += " " + std::to_string(p);
  return s;
}

// Runs one case for every element type with fresh bytes drawn from the caller's generator. A
// failed ASSERT leaves only this function, so the calling loop still goes on to its next case.
void check(const Case &c, std::mt19937 &gen) {
  const int r = static_cast<int>(c.ext.size());
  long n = 1;
  for (int e : c.ext) n *= e;
  for (int type : kTypes) {
    SCOPED_TRACE(describe(c, type));
    const int w = width(type);
    auto src = random_bytes(gen, n * w);
    // The fill makes a skipped element show up, since random source bytes are very unlikely to
    // equal a whole element of 0x5A.
    std::vector<unsigned char> dst(n * w, 0x5A);
    ASSERT_EQ(VRENK_i_trans_local_2(src.data(), dst.data(), r, c.ext.data(), c.perm.data(),
                                    VRENK_MAJOR_COLUMN, type),
              0);
    EXPECT_TRUE(dst == model(src, c.ext, c.perm, w));
  }
}

std::vector<int> random_perm(std::mt19937 &gen, int r) {
  std::vector<int> p(r);
  std::iota(p.begin(), p.end(), 0);
  // The order std::shuffle produces for a given seed depends on the standard library, so a failing
  // permutation should be taken from the trace rather than from the seed.
  std::shuffle(p.begin(), p.end(), gen);
  return p;
}

TEST(TransLocal, FixedCases) {
  std::mt19937 gen(7);
  const std::vector<Case> cases = {
      {{17}, {0}},
      {{2, 3}, {1, 0}},
      {{3, 2}, {0, 1}},
      {{2, 3, 4, 5, 6}, {4, 3, 2, 1, 0}},
      {{2, 3, 2, 3, 2, 3, 2}, {6, 5, 4, 3, 2, 1, 0}},
      {{2, 3, 2, 3, 2, 3, 2}, {0, 1, 2, 3, 4, 5, 6}},
      // Larger than a tile along both transposed axes, edges not multiples.
      {{131, 97}, {1, 0}},
      {{70, 3, 67}, {2, 1, 0}},
      {{5, 66, 7, 65}, {1, 0, 3, 2}},
      // Runs that collapse: (0 1) and (2 3) stay together.
      {{9, 4, 5, 6}, {2, 3, 0, 1}},
      {{9, 1, 5, 1, 6}, {4, 3, 0, 1, 2}},
      // The destination's innermost axis is the source's: whole runs.
      {{40, 3, 5}, {0, 2, 1}},
  };
  for (const auto &c : cases) check(c, gen);
}

TEST(TransLocal, RandomRanksOneToEight) {
  std::mt19937 gen(2024);
  for (int trial = 0; trial < 200; ++trial) {
    const int r = 1 + trial % 8;
    Case c;
    // Caps the product of the extents at 20000 elements. Four extents of 12 would give 20736: the
    // budget falls 20000, 1666, 138, 11, and the last extent becomes 1 because 11 / 12 is 0.
    long budget = 20000;
    for (int k = 0; k < r; ++k) {
      const int e = 1 + static_cast<int>(gen() % (r <= 2 ? 90 : r <= 4 ? 12 : 5));
      c.ext.push_back(budget / e >= 1 ? e : 1);
      budget /= c.ext.back();
    }
    c.perm = random_perm(gen, r);
    check(c, gen);
  }
}

TEST(TransLocal, RankThirtyOneOfOnesAndTwos) {
  std::mt19937 gen(31);
  for (int trial = 0; trial < 6; ++trial) {
    Case c;
    for (int k = 0; k < 31; ++k) c.ext.push_back(gen() % 3 == 0 ? 2 : 1);
    // At most 2^12 elements: keep 12 twos.
    int twos = 0;
    for (auto &e : c.ext)
      if (e == 2 && ++twos > 12) e = 1;
    if (trial == 0) std::fill(c.ext.begin(), c.ext.begin() + 12, 2);
    c.perm = random_perm(gen, 31);
    check(c, gen);
  }
}

TEST(TransLocal, RowMajorRefusedDestinationUntouched) {
  std::vector<int> ext = {4, 5}, perm = {1, 0};
  std::vector<double> src(20, 1.0), dst(20, -3.0);
  EXPECT_EQ(VRENK_i_trans_local_2(src.data(), dst.data(), 2, ext.data(), perm.data(),
                                  VRENK_MAJOR_ROW, KOV_TYPE_REAL8),
            KOV_ERR_ARG_MAJOR);
  // The source holds 1.0 throughout, so even one element moved before the refusal would be seen.
  for (double v : dst) EXPECT_EQ(v, -3.0);
}

TEST(TransLocal, SameStorageGoesThroughACopy) {
  std::mt19937 gen(5);
  // Each shape keeps its extents under its permutation. The expected bytes are computed before the
  // call, because the call overwrites its own source.
  for (Case c : {Case{{6, 6}, {1, 0}}, Case{{3, 4, 3}, {2, 1, 0}}, Case{{7, 8}, {0, 1}}}) {
    SCOPED_TRACE(describe(c, KOV_TYPE_CMPX16));
    long n = 1;
    for (int e : c.ext) n *= e;
    auto data = random_bytes(gen, n * 16);
    const auto want = model(data, c.ext, c.perm, 16);
    ASSERT_EQ(VRENK_i_trans_local_2(data.data(), data.data(), static_cast<int>(c.ext.size()),
                                    c.ext.data(), c.perm.data(), VRENK_MAJOR_COLUMN,
                                    KOV_TYPE_CMPX16),
              0);
    EXPECT_TRUE(data == want);
  }
}

TEST(TransLocal, SliceKernelsCopyTheirBlock) {
  // Source (2, 3, 4) into a destination of extents (4, 3, 2): the slice of
  // top axis 2 is the whole permutation (2, 1, 0).
  std::mt19937 gen(9);
  std::vector<int> ext = {2, 3, 4}, perm = {2, 1, 0}, dext = {4, 3, 2};
  // Strides count elements and both arrays are indexed by source axis: d[0] = 12 because source
  // axis 0 becomes the slowest destination axis. Element (1, 0, 2) goes from 1 + 12 = 13 to 12 + 2
  // = 14.
  const int64_t s[3] = {1, 2, 6}, d[3] = {12, 4, 1};
  for (int w : {4, 8, 16}) {
    auto src = random_bytes(gen, 24 * w);
    std::vector<unsigned char> dst(24 * w, 0);
    if (w == 4)
      VRENK_i_trans_elements_in_slice_float(2, ext.data(), dext.data(), s, d, src.data(), dst.data());
    else if (w == 8)
      VRENK_i_trans_elements_in_slice_complex(2, ext.data(), dext.data(), s, d, src.data(),
                                              dst.data());
    else
      VRENK_i_trans_elements_in_slice_double_complex(2, ext.data(), dext.data(), s, d, src.data(),
                                                     dst.data());
    EXPECT_TRUE(dst == model(src, ext, perm, w)) << "width " << w;
  }
}

}  // namespace
