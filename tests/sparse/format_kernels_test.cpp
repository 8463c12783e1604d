// The local storage-form kernels: coordinate to compressed rows and back
// against the input multiset and a dense image, the row sort against
// std::sort, compressed columns, the block partition on small patterns
// worked out by hand and the round trip through variable block rows, and
// the refusal of integer values. Every process runs the same cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <tuple>
#include <vector>

#include <kov/kov-c.h>
#include <kov/kov_errno-c.h>

#include "vrenk_sparse_kernels.h"

namespace {

// Values as (re, im) pairs of multiples of 1/8, so that any sum of a few
// thousand of them is exact in float and a dense image does not depend on
// the order of its sums.
template <class T>
T value_of(std::mt19937 &g) {
  // A value is at most 4000 / 8 = 500 in size. Float holds multiples of 1/8 exactly up to 2^24 / 8
  // = 2097152, which 4000 such values, at most 2000000 together, do not reach.
  std::uniform_int_distribution<int> d(-4000, 4000);
  if constexpr (std::is_same_v<T, KOV_cmpx8>)
    return T{d(g) / 8.0f, d(g) / 8.0f};
  else if constexpr (std::is_same_v<T, KOV_cmpx16>)
    return T{d(g) / 8.0, d(g) / 8.0};
  else
    return static_cast<T>(d(g) / 8.0);
}

template <class T>
double re(const T &v) {
  if constexpr (std::is_same_v<T, KOV_cmpx8> || std::is_same_v<T, KOV_cmpx16>)
    return v.real;
  else
    return v;
}
// For a real type the result is a zero, possibly negative; added to the 0.0 in the image it leaves
// 0.0.
template <class T>
double im(const T &v) {
  if constexpr (std::is_same_v<T, KOV_cmpx8> || std::is_same_v<T, KOV_cmpx16>)
    return v.imag;
  else
    return 0 * v;
}

// Bytes give every value type, complex ones included, an exact comparison and an order, which the
// sorted triples need.
template <class T>
std::vector<unsigned char> bits(const T &v) {
  std::vector<unsigned char> b(sizeof(T));
  std::memcpy(b.data(), &v, sizeof(T));
  return b;
}

template <class T>
using Triples = std::vector<std::tuple<int, int, std::vector<unsigned char>>>;

// Sorting removes the order of the entries but keeps duplicates, so two results compare equal when
// they hold the same multiset of entries.
template <class T>
Triples<T> triples(int nnz, const int32_t *r, const int32_t *c, const T *v) {
  Triples<T> t;
  for (int k = 0; k < nnz; ++k) t.emplace_back(r[k], c[k], bits(v[k]));
  std::sort(t.begin(), t.end());
  return t;
}

// The dense image, column-major, as (re, im) sums.
template <class T>
std::vector<double> image(int m, int n, int nnz, const int32_t *r, const int32_t *c, const T *v) {
  std::vector<double> a(2 * static_cast<std::size_t>(m) * n, 0.0);
  for (int k = 0; k < nnz; ++k) {
    // Each element takes two doubles. With m = 1000, row 3 of column 2 is at 2 * (2 * 1000 + 3) =
    // 4006, its imaginary part at 4007. Duplicate positions add up.
    const std::size_t at = 2 * (static_cast<std::size_t>(c[k]) * m + r[k]);
    a[at] += re(v[k]);
    a[at + 1] += im(v[k]);
  }
  return a;
}

// A random m x n coordinate matrix of nnz entries, one in twenty a
// duplicate of an earlier position; rows 0 to 9 arrive with their columns
// strictly increasing and no duplicates.
template <class T>
struct RandomCoo {
  int m, n, nnz;
  std::vector<int32_t> rows, cols;
  std::vector<T> values;
  RandomCoo(int m_, int n_, int nnz_, unsigned seed) : m(m_), n(n_), nnz(nnz_) {
    std::mt19937 g(seed);
    // With 800 columns each of these rows gets 9 entries, row 0 for instance 0, 97, up to 776, so
    // 90 entries are placed before the random ones. nnz has to be at least that many, as the loop
    // below can add entries but not drop them.
    for (int i = 0; i < 10; ++i)
      for (int c = i; c < n; c += 97) {
        rows.push_back(i);
        cols.push_back(c);
      }
    // Random rows start at 10, which keeps rows 0 to 9 in order; m must therefore be larger than
    // 10.
    std::uniform_int_distribution<int> dr(10, m - 1), dc(0, n - 1);
    while (static_cast<int>(rows.size()) < nnz) {
      if (rows.size() > 200 && rows.size() % 20 == 0) {
        // Duplicates are copied from index 120 on, past the 90 ordered entries, so rows 0 to 9 get
        // no repeated column.
        std::uniform_int_distribution<int> earlier(120, static_cast<int>(rows.size()) - 1);
        const int k = earlier(g);
        rows.push_back(rows[k]);
        cols.push_back(cols[k]);
      } else {
        rows.push_back(dr(g));
        cols.push_back(dc(g));
      }
    }
    for (int k = 0; k < nnz; ++k) values.push_back(value_of<T>(g));
  }
  // The record points into this object's vectors, so it is valid as long as the object lives and
  // the vectors do not grow.
  sparse_index_record record() { return {m, n, nnz, rows.data(), cols.data(), values.data()}; }
};

// dtype must be the type code that belongs to T: the kernels learn the element type from the code
// alone.
template <class T>
void coo_csr_round_trip(int dtype) {
  RandomCoo<T> a(1000, 800, 20000, 7);
  sparse_index_record coo = a.record();
  std::vector<int32_t> ptr(a.m + 1), cols(a.nnz), ptr0(a.m + 1), cols0(a.nnz);
  std::vector<T> vals(a.nnz), vals0(a.nnz);
  sparse_index_record unsorted{a.m, a.n, a.nnz, ptr0.data(), cols0.data(), vals0.data()};
  // This conversion leaves the columns in input order, the next one sorts them. Comparing the two
  // shows which rows were already in order; the pointers must agree, because sorting moves entries
  // within a row.
  ASSERT_EQ(coo_to_csr(dtype, &coo, &unsorted), 0);
  sparse_index_record csr{a.m, a.n, a.nnz, ptr.data(), cols.data(), vals.data()};
  ASSERT_EQ(KOV_i_coo_to_csr(dtype, &coo, &csr), 0);
  EXPECT_EQ(ptr, ptr0);
  EXPECT_EQ(ptr[a.m], a.nnz);
  int untouched = 0;
  for (int i = 0; i < a.m; ++i) {
    // is_sorted accepts equal neighbours, so repeated columns pass here, while check_sorted_csr
    // below wants strictly increasing columns.
    EXPECT_TRUE(std::is_sorted(cols.begin() + ptr[i], cols.begin() + ptr[i + 1])) << "row " << i;
    if (check_sorted_csr(ptr0[i], ptr0[i + 1], cols0.data())) {
      ++untouched;
      // A row that was strictly increasing before the sort must have its values unchanged to the
      // last bit.
      EXPECT_EQ(0, std::memcmp(vals.data() + ptr[i], vals0.data() + ptr0[i], sizeof(T) * (ptr[i + 1] - ptr[i])));
    }
  }
  // Rows 0 to 9 guarantee ten such rows, so the comparison above cannot pass merely by finding
  // nothing to compare.
  EXPECT_GE(untouched, 10);

  std::vector<int32_t> r2(a.nnz), c2(a.nnz);
  std::vector<T> v2(a.nnz);
  // The extents and the count start at 0 because the conversion has to fill them in.
  sparse_index_record back{0, 0, 0, r2.data(), c2.data(), v2.data()};
  ASSERT_EQ(KOV_i_csr_to_coo(dtype, &csr, &back), 0);
  EXPECT_EQ(std::tie(back.m, back.n, back.nnz), std::tie(a.m, a.n, a.nnz));
  EXPECT_TRUE(triples(a.nnz, a.rows.data(), a.cols.data(), a.values.data()) ==
              triples(a.nnz, r2.data(), c2.data(), v2.data()));
  EXPECT_TRUE(image(a.m, a.n, a.nnz, a.rows.data(), a.cols.data(), a.values.data()) ==
              image(a.m, a.n, a.nnz, r2.data(), c2.data(), v2.data()));

  // Compressed columns from the unsorted triples: rows ascend in every
  // column, and the entries are the input's.
  std::vector<int32_t> cp(a.n + 1), ri(a.nnz);
  std::vector<T> cv(a.nnz);
  sparse_index_record csc{a.m, a.n, a.nnz, cp.data(), ri.data(), cv.data()};
  ASSERT_EQ(KOV_i_coo_to_csc(dtype, &coo, &csc), 0);
  for (int j = 0; j < a.n; ++j)
    EXPECT_TRUE(std::is_sorted(ri.begin() + cp[j], ri.begin() + cp[j + 1])) << "column " << j;
  ASSERT_EQ(KOV_i_csc_to_coo(dtype, &csc, &back), 0);
  EXPECT_TRUE(triples(a.nnz, a.rows.data(), a.cols.data(), a.values.data()) ==
              triples(a.nnz, r2.data(), c2.data(), v2.data()));
  std::vector<int32_t> p3(a.m + 1), c3(a.nnz);
  std::vector<T> v3(a.nnz);
  sparse_index_record again{0, 0, 0, p3.data(), c3.data(), v3.data()};
  ASSERT_EQ(KOV_i_csc_to_csr(dtype, &csc, &again), 0);
  // Pointers and columns must match the direct conversion exactly. Values are left out of this
  // comparison, since duplicates of one position may come in another order after the detour
  // through columns.
  EXPECT_EQ(p3, ptr);
  EXPECT_EQ(c3, cols);
}

TEST(FormatKernels, CooToCsrAndBackKeepTheEntries) {
  coo_csr_round_trip<float>(KOV_TYPE_REAL4);
  coo_csr_round_trip<double>(KOV_TYPE_REAL8);
  coo_csr_round_trip<KOV_cmpx8>(KOV_TYPE_CMPX8);
  coo_csr_round_trip<KOV_cmpx16>(KOV_TYPE_CMPX16);
}

// Values that name their key and their place, so that a value parted from
// its key shows.
template <class T>
T tagged(int key, int k) {
  // Key 3 at place 7 gives 3007, and dividing by 1000 gives the key back. The range of keys must
  // suit the type: 99 * 1000 + 59 is exact in float, but keys near 2^20 give about 10^9, which
  // needs double.
  const double v = key * 1000.0 + k % 1000;
  if constexpr (std::is_same_v<T, KOV_cmpx8> || std::is_same_v<T, KOV_cmpx16>)
    return T{static_cast<decltype(T{}.real)>(v), static_cast<decltype(T{}.real)>(-v)};
  else
    return static_cast<T>(v);
}

template <class T, void (*Sort)(int, int32_t *, T *)>
void row_sort(int rows, int key_range) {
  std::mt19937 g(11);
  std::uniform_int_distribution<int> len(1, 60), key(0, key_range - 1);
  for (int r = 0; r < rows; ++r) {
    const int n = len(g);
    std::vector<int32_t> keys(n);
    std::vector<T> vals(n);
    for (int k = 0; k < n; ++k) {
      keys[k] = key(g);
      vals[k] = tagged<T>(keys[k], k);
    }
    // Expected pairs are ordered by key and then by value. The kernel may leave equal keys in any
    // order, so its pairs are sorted the same way before the final comparison.
    std::vector<std::pair<int, double>> expect;
    for (int k = 0; k < n; ++k) expect.emplace_back(keys[k], re(vals[k]));
    std::sort(expect.begin(), expect.end());
    Sort(n, keys.data(), vals.data());
    std::vector<int32_t> sorted_keys;
    for (auto &e : expect) sorted_keys.push_back(e.first);
    ASSERT_EQ(keys, sorted_keys) << "row " << r;
    std::vector<std::pair<int, double>> got;
    for (int k = 0; k < n; ++k) {
      // Checks each value against the key now beside it, which catches a key that was moved
      // without its value.
      ASSERT_EQ(static_cast<int>(re(vals[k]) / 1000), keys[k]) << "row " << r;
      if constexpr (std::is_same_v<T, KOV_cmpx8> || std::is_same_v<T, KOV_cmpx16>) {
        ASSERT_EQ(im(vals[k]), -re(vals[k]));
      }
      got.emplace_back(keys[k], re(vals[k]));
    }
    std::sort(got.begin(), got.end());
    ASSERT_EQ(got, expect) << "row " << r;
  }
}

TEST(FormatKernels, RowSortMatchesStdSort) {
  // The wide range makes equal keys rare, while a range of 4 in the next call makes nearly every
  // row repeat its keys.
  row_sort<double, quicksort_csr_r8>(100000, 1 << 20);
  row_sort<double, quicksort_csr_r8>(2000, 4);  // many equal keys
  row_sort<float, quicksort_csr_r4>(2000, 100);
  row_sort<KOV_cmpx8, quicksort_csr_c8>(2000, 100);
  row_sort<KOV_cmpx16, quicksort_csr_c16>(2000, 1 << 20);
}

// A CSR matrix from its rows' column lists, values 1, 2, 3, ...
struct Pattern {
  int m, n;
  std::vector<int32_t> ptr{0}, cols;
  std::vector<double> vals;
  Pattern(int n_, std::vector<std::vector<int>> rows) : m(static_cast<int>(rows.size())), n(n_) {
    for (auto &r : rows) {
      for (int c : r) {
        cols.push_back(c);
        // Values start at 1, so no entry can be mistaken for a zero that fills up a block.
        vals.push_back(static_cast<double>(vals.size() + 1));
      }
      ptr.push_back(static_cast<int32_t>(cols.size()));
    }
  }
  sparse_index_record record() {
    return {m, n, static_cast<int>(cols.size()), ptr.data(), cols.data(), vals.data()};
  }
};

struct PartitionCase {
  const char *what;
  Pattern pattern;
  // Each array lists the first row or column of every block and ends with the total, so it has one
  // element more than there are blocks.
  std::vector<int32_t> rpntr, cpntr;
  int nnzb;
};

std::vector<std::vector<int>> dense_rows(int m, int n) {
  std::vector<std::vector<int>> rows(m);
  for (auto &r : rows)
    for (int c = 0; c < n; ++c) r.push_back(c);
  return rows;
}

TEST(FormatKernels, BlockPartitionsOfSmallPatterns) {
  // Rows with equal patterns share a block row, and columns split where a pattern starts or stops.
  // For {1, 2, 5} of 6 columns the parts are 0, 1-2, 3-4 and 5, hence 0, 1, 3, 5, 6, and two of
  // them hold entries. Empty rows form a block row without blocks.
  const PartitionCase cases[] = {
      {"runs {0,1,2} and {1,2}", Pattern(3, {{0, 1, 2}, {1, 2}}), {0, 1, 2}, {0, 1, 3}, 3},
      {"dense 5 x 7", Pattern(7, dense_rows(5, 7)), {0, 5}, {0, 7}, 1},
      {"one pattern", Pattern(6, {{1, 2, 5}, {1, 2, 5}, {1, 2, 5}, {1, 2, 5}}), {0, 4}, {0, 1, 3, 5, 6}, 2},
      {"two empty rows", Pattern(2, {{0, 1}, {}, {}, {0, 1}}), {0, 1, 3, 4}, {0, 2}, 2},
  };
  for (const PartitionCase &c : cases) {
    SCOPED_TRACE(c.what);
    Pattern p = c.pattern;
    sparse_index_record csr = p.record();
    // Sized for the worst case: a block per row and per column, no more blocks than entries, and
    // values for the full m x n area. The counts in vbr say how much is used, so the checks below
    // compare the leading part.
    std::vector<int32_t> rpntr(p.m + 1), cpntr(p.n + 1), bpntr(p.m + 1), bindx(csr.nnz + 1),
        indx(csr.nnz + 2);
    std::vector<double> val(static_cast<std::size_t>(p.m) * p.n);
    sparse_vbr_record vbr{0, 0, 0, 0, rpntr.data(), cpntr.data(), bpntr.data(), bindx.data(), indx.data(), val.data()};
    ASSERT_EQ(KOV_i_csr_to_vbr(1, KOV_TYPE_REAL8, &csr, &vbr), 0);
    EXPECT_EQ(std::vector<int32_t>(rpntr.begin(), rpntr.begin() + vbr.mb + 1), c.rpntr);
    EXPECT_EQ(std::vector<int32_t>(cpntr.begin(), cpntr.begin() + vbr.nb + 1), c.cpntr);
    EXPECT_EQ(vbr.nnzb, c.nnzb);
  }
}

TEST(FormatKernels, CsrToVbrToCsrKeepsTheDenseImage) {
  for (unsigned seed : {1u, 2u, 3u}) {
    // Rows in groups that share a pattern, so that blocks have several rows.
    std::mt19937 g(seed);
    const int m = 60, n = 45;
    std::vector<std::vector<int>> rows;
    std::bernoulli_distribution on(0.2);
    std::uniform_int_distribution<int> repeat(1, 4);
    while (static_cast<int>(rows.size()) < m) {
      std::vector<int> r;
      // The last three columns stay empty in every row, so the pattern ends before the matrix
      // does.
      for (int c = 0; c < n - 3; ++c)
        if (on(g)) r.push_back(c);
      for (int k = repeat(g); k > 0 && static_cast<int>(rows.size()) < m; --k) rows.push_back(r);
    }
    Pattern p(n, rows);
    sparse_index_record csr = p.record();
    std::vector<int32_t> rpntr(m + 1), cpntr(n + 1), bpntr(m + 1), bindx(csr.nnz + 1), indx(csr.nnz + 2);
    std::vector<double> val(static_cast<std::size_t>(m) * n);
    sparse_vbr_record vbr{0, 0, 0, 0, rpntr.data(), cpntr.data(), bpntr.data(), bindx.data(), indx.data(), val.data()};
    ASSERT_EQ(KOV_i_csr_to_vbr(1, KOV_TYPE_REAL8, &csr, &vbr), 0);
    long area = 0;
    // Blocks are stored in full, zeros included, so the rows times the columns of each block must
    // add up to vbr.nnz. Four rows of {1, 2, 5} give 4 * 2 + 4 * 1 = 12.
    for (int I = 0; I < vbr.mb; ++I)
      for (int k = bpntr[I]; k < bpntr[I + 1]; ++k)
        area += long(rpntr[I + 1] - rpntr[I]) * (cpntr[bindx[k] + 1] - cpntr[bindx[k]]);
    EXPECT_EQ(area, vbr.nnz);
    // Going back keeps the zeros that fill the blocks as entries, so these arrays need vbr.nnz
    // elements, which can be more than csr.nnz.
    std::vector<int32_t> ptr2(m + 1), cols2(vbr.nnz);
    std::vector<double> vals2(vbr.nnz);
    sparse_index_record back{0, 0, 0, ptr2.data(), cols2.data(), vals2.data()};
    ASSERT_EQ(KOV_i_vbr_to_csr(KOV_TYPE_REAL8, &vbr, &back), 0);
    EXPECT_EQ(back.nnz, vbr.nnz);
    EXPECT_EQ(back.m, m);
    // The width read back is where the column partition ends, and is compared with that instead of
    // n.
    EXPECT_EQ(back.n, cpntr[vbr.nb]);
    std::vector<int32_t> r1(csr.nnz), r2(back.nnz);
    // The image takes a row number per entry, so both pointer arrays are expanded first. Stored
    // zeros add nothing to it, which is why the two images agree although the entry counts may
    // differ.
    for (int i = 0; i < m; ++i) {
      for (int k = p.ptr[i]; k < p.ptr[i + 1]; ++k) r1[k] = i;
      for (int k = ptr2[i]; k < ptr2[i + 1]; ++k) r2[k] = i;
    }
    EXPECT_EQ(image(m, n, csr.nnz, r1.data(), p.cols.data(), p.vals.data()),
              image(m, n, back.nnz, r2.data(), cols2.data(), vals2.data()));
    // The same partition given (mode 2) builds the same arrays.
    std::vector<double> val2(val.size());
    std::vector<int32_t> b2(m + 1), x2(csr.nnz + 1), i2(csr.nnz + 2);
    // In this mode mb, nb and the two partition arrays are input; the block arrays and values go
    // to fresh memory, so a match cannot come from what the first call left.
    sparse_vbr_record given{vbr.mb, vbr.nb, 0, 0, rpntr.data(), cpntr.data(), b2.data(), x2.data(), i2.data(), val2.data()};
    ASSERT_EQ(KOV_i_csr_to_vbr(2, KOV_TYPE_REAL8, &csr, &given), 0);
    EXPECT_EQ(b2, bpntr);
    EXPECT_EQ(val2, val);
  }
}

TEST(FormatKernels, IntegerValuesAreRefusedAndNothingIsWritten) {
  std::vector<int32_t> rows{1, 0}, cols{0, 1}, values{5, 6};
  sparse_index_record coo{2, 2, 2, rows.data(), cols.data(), values.data()};
  // -7 occurs neither in the input nor in a valid result, so any write to the output shows.
  std::vector<int32_t> a(3, -7), b(2, -7), v(2, -7);
  sparse_index_record out{2, 2, 2, a.data(), b.data(), v.data()};
  for (int type : {KOV_TYPE_INT4, KOV_TYPE_INT8}) {
    EXPECT_EQ(KOV_i_coo_to_csr(type, &coo, &out), KOV_ERR_ARG_DTYPE);
    EXPECT_EQ(coo_to_csr(type, &coo, &out), KOV_ERR_ARG_DTYPE);
    EXPECT_EQ(KOV_i_coo_to_csc(type, &coo, &out), KOV_ERR_ARG_DTYPE);
    // The record holds coordinate data, not valid pointers (1, 0), so this call and the next
    // depend on the type being refused before the arrays are used.
    EXPECT_EQ(KOV_i_csr_to_coo(type, &coo, &out), KOV_ERR_ARG_DTYPE);
    EXPECT_EQ(KOV_i_csc_to_csr(type, &coo, &out), KOV_ERR_ARG_DTYPE);
    // This sort works in place on out, so the unchanged -7 below covers it as well.
    EXPECT_EQ(quicksort_csr(type, &out), KOV_ERR_ARG_DTYPE);
  }
  EXPECT_EQ(a, std::vector<int32_t>(3, -7));
  EXPECT_EQ(b, std::vector<int32_t>(2, -7));
  EXPECT_EQ(v, std::vector<int32_t>(2, -7));
}

TEST(FormatKernels, SortednessTest) {
  const int32_t keys[] = {1, 3, 3, 5, 4};
  EXPECT_EQ(check_sorted_csr(0, 2, keys), 1);
  // The range is half open and the order strict: entries 0 to 2 are 1, 3, 3, and the repeated 3
  // makes the answer 0.
  EXPECT_EQ(check_sorted_csr(0, 3, keys), 0);
  EXPECT_EQ(check_sorted_csr(2, 4, keys), 1);
  EXPECT_EQ(check_sorted_csr(3, 5, keys), 0);
  // A single entry counts as sorted, even though 4 is smaller than the 5 before it, which lies
  // outside the range.
  EXPECT_EQ(check_sorted_csr(4, 5, keys), 1);
}

}  // namespace
