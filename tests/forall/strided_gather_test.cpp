// Strided section gathers: the local gather against written-out examples
// and a naive reference at ranks 1 to 8, its Fortran-callable form, and
// the distributed gather onto the grid's first process.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "forall_support.h"
#include "vrenk_strided_gather.h"

namespace {

using namespace foralltest;

// Packs strided sections of arrays into dense storage and compares the result with values written
// out by hand or computed one position at a time. C bounds start at 0 and include the upper one,
// and the packed elements follow each other with the first index fastest. One local form allocates
// its result, which the caller frees, and the others write into the caller's buffer. In the
// distributed tests every process makes the same call and gets a descriptor of the copy, while the
// data arrives on the grid's first process alone.
TEST(LocalGather, WrittenOutExamples) {
  // 4 x 3, element (i, j) = 10 i + j, first index fastest.
  std::vector<int32_t> a(12);
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 4; ++i) a[i + 4 * j] = 10 * i + j;
  // Selects i = 1, 3 and j = 0, 2, which are positions 1, 3, 9 and 11 of the storage.
  int ext[2] = {4, 3}, lb[2] = {1, 0}, ub[2] = {3, 2}, st[2] = {2, 2};
  void *out = nullptr;
  ASSERT_EQ(sg_strided_section(a.data(), &out, 4, 2, ext, lb, ub, st), 0);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(std::vector<int32_t>(static_cast<int32_t *>(out), static_cast<int32_t *>(out) + 4),
            (std::vector<int32_t>{10, 30, 12, 32}));
  // The gather allocated this buffer and handed it over, so it is released here with the C
  // library's free.
  std::free(out);

  std::vector<double> v(10);
  for (int i = 0; i < 10; ++i) v[i] = i;
  // Count (9 - 0) / 3 + 1 = 4; the last element falls exactly on the inclusive upper bound.
  int e1 = 10, l1 = 0, u1 = 9, s1 = 3;
  std::vector<double> got(4, -1);
  ASSERT_EQ(sg_i_strided_section(v.data(), got.data(), 8, 1, &e1, &l1, &u1, &s1), 0);
  EXPECT_EQ(got, (std::vector<double>{0, 3, 6, 9}));

  // The Fortran form: bounds from 1, the caller's arrays unchanged.
  int flb[2] = {1, 1}, fub[2] = {2, 2}, fst[2] = {1, 1}, esize = 4, rank = 2;
  std::vector<int32_t> f(4, -1);
  // All arguments go by address. Bounds 1 to 2 here mean 0 to 1 in C terms, so the section is the
  // top left 2x2 corner.
  sg_i_strided_section_(a.data(), f.data(), &esize, &rank, ext, flb, fub, fst);
  EXPECT_EQ(f, (std::vector<int32_t>{0, 10, 1, 11}));
  // A form that converted the bounds to 0-based in place would leave 0 and 1 here.
  EXPECT_EQ(std::vector<int>(flb, flb + 2), (std::vector<int>{1, 1}));
  EXPECT_EQ(std::vector<int>(fub, fub + 2), (std::vector<int>{2, 2}));

  // Element size 2: nothing copied.
  std::vector<int32_t> none(4, -1);
  // The call still returns 0; only the untouched destination shows that this element size was
  // passed over.
  EXPECT_EQ(sg_i_strided_section(a.data(), none.data(), 2, 2, ext, lb, ub, st), 0);
  EXPECT_EQ(none, std::vector<int32_t>(4, -1));
}

// The naive reference: every destination position from its own formula.
void reference(const unsigned char *src, unsigned char *dst, int esize, const std::vector<int> &ext,
               const std::vector<int> &lb, const std::vector<int> &st, const std::vector<int> &counts) {
  long pos = 0;
  every_index(counts, [&](const std::vector<int> &k) {
    long off = 0, s = 1;
    // `s` grows to the product of the extents before axis i. With extents {5, 4}, lower bounds {0,
    // 1} and strides {1, 2}, position (2, 1) lies at 2 + (1 + 1 * 2) * 5 = 17.
    for (size_t i = 0; i < ext.size(); ++i) {
      off += (lb[i] + static_cast<long>(k[i]) * st[i]) * s;
      s *= ext[i];
    }
    std::memcpy(dst + pos * esize, src + off * esize, esize);
    // The destination has no gaps: each visited position takes the next slot, in the order
    // every_index produces.
    ++pos;
  });
}

TEST(LocalGather, AgainstNaiveReference) {
  struct Case {
    std::vector<int> ext, lb, ub, st;
  } cases[] = {
      {{9}, {2}, {8}, {3}},
      {{5, 4}, {0, 1}, {4, 3}, {1, 2}},
      {{6, 3, 4}, {1, 0, 1}, {5, 2, 3}, {2, 1, 2}},
      {{5, 3, 4, 3, 2}, {1, 0, 1, 0, 1}, {4, 2, 3, 2, 1}, {3, 2, 1, 2, 1}},
      {{3, 2, 3, 2, 3, 2, 3, 2}, {0, 1, 1, 0, 0, 0, 2, 1}, {2, 1, 2, 1, 2, 1, 2, 1}, {2, 1, 1, 1, 2, 1, 1, 1}},
      {{7, 2, 2, 2, 2, 2, 2, 3}, {0, 0, 1, 0, 0, 1, 0, 0}, {6, 1, 1, 1, 1, 1, 1, 2}, {1, 1, 1, 1, 1, 1, 1, 2}},
  };
  for (const Case &c : cases) {
    const int r = static_cast<int>(c.ext.size());
    SCOPED_TRACE(r);
    long n = 1, m = 1;
    std::vector<int> counts;
    for (int i = 0; i < r; ++i) {
      n *= c.ext[i];
      // The same count as (ub - lb) / st + 1: for 2 to 8 by 3 it is (8 - 2 + 3) / 3 = 3, the
      // indices 2, 5 and 8.
      counts.push_back((c.ub[i] - c.lb[i] + c.st[i]) / c.st[i]);
      m *= counts.back();
    }
    for (int esize : {4, 8, 16}) {
      std::vector<unsigned char> src(n * esize);
      // The first term alone repeats every 256 bytes; the second shifts the pattern along, so that
      // an element copied from a wrong place further on is unlikely to match.
      for (size_t b = 0; b < src.size(); ++b) src[b] = static_cast<unsigned char>(b * 7 + b / 251);
      std::vector<unsigned char> want(m * esize), got(m * esize, 0);
      reference(src.data(), want.data(), esize, c.ext, c.lb, c.st, counts);
      ASSERT_EQ(sg_i_strided_section(src.data(), got.data(), esize, r, c.ext.data(), c.lb.data(),
                                     c.ub.data(), c.st.data()),
                0);
      EXPECT_EQ(got, want) << "element size " << esize;
    }
  }
}

class DistributedGather : public movers::Session {};

TEST_F(DistributedGather, ToTheGridsFirstProcess) {
  const int np = kovtest::world_size(), me = kovtest::world_rank();
  std::vector<int> reversed(np);
  for (int i = 0; i < np; ++i) reversed[i] = np - 1 - i;
  for (bool rev : {false, true}) {
    SCOPED_TRACE(rev ? "process table reversed" : "process table in order");
    const std::vector<int> procs = rev ? reversed : std::vector<int>{};
    // With the table reversed, the grid's first process is the last one of the world, which tells
    // it apart from process 0.
    const int first = rev ? np - 1 : 0;
    // A 4-vector over the processes, section 1..3 by 2: elements 1 and 3.
    KOV_pgrid_t g1 = movers::make_grid({np}, procs);
    KOV_array_t v = movers::make_array(g1, {4}, KOV_TYPE_REAL8, {2});
    movers::fill_index(v);
    int lb = 1, ub = 3, st = 2;
    // Reused for each copy in this round, and freed before the next gather stores into it.
    KOV_array_t c = nullptr;
    // Called on every process, also on those that hold none of the selected elements.
    ASSERT_EQ(sg_strided_section_par(v, &c, &lb, &ub, &st), 0);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(desc(c)->rank, 1);
    EXPECT_EQ(desc(c)->extents[0], 2);
    EXPECT_EQ(desc(c)->home, first);
    if (me == first) {
      const double *x = static_cast<double *>(desc(c)->local_data_address);
      EXPECT_EQ(x[0], 1.25);  // the index-valued data: n + 0.25
      EXPECT_EQ(x[1], 3.25);
    } else {
      // The other processes see the same rank, extents and home as the first, but have no storage
      // for the copy.
      EXPECT_EQ(desc(c)->local_data_address, nullptr);
    }
    EXPECT_EQ(KOV_free(&c), 0);
    EXPECT_EQ(KOV_free(&v), 0);
    EXPECT_EQ(KOV_free_process_grid(&g1), 0);

    // Two axes with block starts, every type, against the index values.
    const std::vector<int> shape = grid2(np);
    KOV_pgrid_t g2 = movers::make_grid(shape, procs);
    // The 8-byte real type is left to the vector above.
    for (int type : {KOV_TYPE_INT4, KOV_TYPE_INT8, KOV_TYPE_REAL4, KOV_TYPE_CMPX8, KOV_TYPE_CMPX16}) {
      SCOPED_TRACE(movers::type_name(type));
      KOV_array_t a = movers::make_array(g2, {7, 6}, type, {2, 2}, {shape[0] > 1 ? 1 : 0, shape[1] > 1 ? 1 : 0});
      movers::fill_index(a);
      // Counts are (6 - 1) / 2 + 1 = 3 and (5 - 0) / 3 + 1 = 2, so the copy has 6 elements.
      int l2[2] = {1, 0}, u2[2] = {6, 5}, s2[2] = {2, 3};
      ASSERT_EQ(sg_strided_section_par(a, &c, l2, u2, s2), 0);
      if (me == first) {
        const auto *x = static_cast<unsigned char *>(desc(c)->local_data_address);
        long pos = 0;
        for (int j = 0; j <= 5; j += 3)
          for (int i = 1; i <= 6; i += 2, ++pos) {
            // The value comes from the element's column-major index in the source, not from its
            // place in the copy: (3, 3) has index 3 + 7 * 3 = 24 and is packed at position 4.
            auto want = movers::value_of(type, i + 7 * j);
            EXPECT_EQ(std::memcmp(x + pos * want.size(), want.data(), want.size()), 0) << i << "," << j;
          }
        EXPECT_EQ(pos, 6);
      }
      EXPECT_EQ(KOV_free(&c), 0);
      EXPECT_EQ(KOV_free(&a), 0);
    }
    EXPECT_EQ(KOV_free_process_grid(&g2), 0);
  }
}

// Sections the distributed gather is given: one inside the array with a
// stride whose count overflows 32 bits in ub - lb + st is gathered; one
// outside the array, a stride below 1 or null bounds are refused alike on
// every process, with no copy made.
TEST_F(DistributedGather, SectionsAreCheckedOnEveryProcess) {
  const int np = kovtest::world_size(), me = kovtest::world_rank();
  KOV_pgrid_t g = movers::make_grid({np});
  KOV_array_t v = movers::make_array(g, {9}, KOV_TYPE_REAL8, {2});
  movers::fill_index(v);
  struct Section {
    const char *what;
    int lb, ub, st, code;
    int count;  // of the copy when gathered
  };
  // The largest int, used both as a stride and as an upper bound outside the array.
  const int big = std::numeric_limits<int>::max();
  // Taken as (ub - lb) / st + 1, the first count is 5 / (2^31 - 1) + 1 = 1, so a huge stride
  // selects just the lower bound.
  const std::vector<Section> sections = {
      {"stride 2^31 - 1", 3, 8, big, 0, 1},
      {"stride 2^31 - 2 from the last element", 8, 8, big - 1, 0, 1},
      {"lower bound -1", -1, 3, 1, KOV_ERR_INDX_INVALID, 0},
      {"upper bound at the extent", 0, 9, 1, KOV_ERR_INDX_INVALID, 0},
      {"lower above upper", 5, 4, 1, KOV_ERR_INDX_INVALID, 0},
      {"stride 0", 0, 4, 0, KOV_ERR_INDX_INVALID, 0},
      {"upper bound 2^31 - 1", 2, big, 3, KOV_ERR_INDX_INVALID, 0},
  };
  for (const Section &s : sections) {
    SCOPED_TRACE(s.what);
    // A pointer that is neither null nor usable, so the null expected after a refusal must have
    // been stored by the call. It is never followed.
    KOV_array_t c = reinterpret_cast<KOV_array_t>(uintptr_t{0x5a5a});
    const int code = sg_strided_section_par(v, &c, &s.lb, &s.ub, &s.st);
    int lo = code, hi = code;
    // When the minimum and the maximum both equal the expected code, every process returned it; a
    // refusal on some processes only would make the two differ.
    MPI_Allreduce(MPI_IN_PLACE, &lo, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD);
    MPI_Allreduce(MPI_IN_PLACE, &hi, 1, MPI_INT, MPI_MAX, MPI_COMM_WORLD);
    EXPECT_EQ(lo, s.code);
    EXPECT_EQ(hi, s.code);
    if (s.code) {
      EXPECT_EQ(c, nullptr);
      // A refused section has no copy to look at or free.
      continue;
    }
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(desc(c)->extents[0], s.count);
    // This grid has no process table of its own, so its first process is process 0. The first
    // packed element is the one at the lower bound.
    if (me == 0) {
      EXPECT_EQ(static_cast<double *>(desc(c)->local_data_address)[0], s.lb + 0.25);
    }
    EXPECT_EQ(KOV_free(&c), 0);
  }
  KOV_array_t c = nullptr;
  int lb = 0, ub = 3;
  // A missing stride gets a code of its own, different from that of a section outside the array.
  EXPECT_EQ(sg_strided_section_par(v, &c, &lb, &ub, nullptr), KOV_ERR_ARG_NULL);
  EXPECT_EQ(c, nullptr);
  EXPECT_EQ(KOV_free(&v), 0);
  EXPECT_EQ(KOV_free_process_grid(&g), 0);
}

}  // namespace
