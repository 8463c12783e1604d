// The one-process sort and rank kernels against std::sort and
// std::stable_sort, on every input order and count of the case table, with
// guard words on both sides of every one-based vector.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <vector>

#include "sort_keys.h"
#include "vrenk_local_sort.h"

using namespace sorttest;

namespace {

// The count comes first, then the one-based key pointer, so a kernel's first key is at index 1
// where the vectors here start at 0. The insertion ranks return int and the heap ranks take const
// keys, so those are passed as plain function pointers instead.
template <class K>
using SortFn = void (*)(int, K *);
template <class K>
using RankFn = void (*)(int, K *, int32_t *);

// Needs n >= 0, because a negative n would turn into a huge size_t. Zero gives an empty vector.
std::vector<int32_t> iota1(int n) {
  std::vector<int32_t> v(static_cast<size_t>(n));
  std::iota(v.begin(), v.end(), 1);
  return v;
}

// The vector's length many entries, each in range and none repeated, must cover every position
// once; {1, 3, 3} fails at the second 3. The range test stands before seen[p] so that a wild value
// is never used as an index. An empty vector passes.
bool is_permutation1(const std::vector<int32_t> &ix) {
  std::vector<char> seen(ix.size() + 1, 0);
  for (int32_t p : ix) {
    if (p < 1 || p > static_cast<int32_t>(ix.size()) || seen[p]) return false;
    seen[p] = 1;
  }
  return true;
}

// An in-place sort: std::sort's result, guards intact, the same output on
// a second run of the same input.
template <class K>
void check_sort(const char *name, SortFn<K> sort) {
  for_each_case<K>(name, kCounts, [&](int n, Order, const std::vector<K> &in) {
    auto want = in;
    std::sort(want.begin(), want.end());
    // Both copies come from the untouched input, so the second run repeats the first instead of
    // sorting sorted keys.
    Guarded<K> a(in), b(in);
    sort(n, a.one_based());
    sort(n, b.one_based());
    EXPECT_TRUE(same_values(a.values(), want));
    EXPECT_TRUE(a.guards_intact());
    // Bits are compared only between two runs of the same kernel. Keys that are equal but differ
    // in bits, such as -0.0 and 0.0, may come out in another order than std::sort leaves them.
    EXPECT_TRUE(same_bits(a.values(), b.values()));
  });
}

// A quickrank member with companion 1..n: the sorted keys, and the
// companion the positions the sorted keys came from; deterministic.
template <class K>
void check_quickrank(const char *name, RankFn<K> rank) {
  for_each_case<K>(name, kCounts, [&](int n, Order, const std::vector<K> &in) {
    auto want = in;
    std::sort(want.begin(), want.end());
    Guarded<K> a(in), b(in);
    Guarded<int32_t> ca(iota1(n)), cb(iota1(n));
    rank(n, a.one_based(), ca.one_based());
    rank(n, b.one_based(), cb.one_based());
    EXPECT_TRUE(same_values(a.values(), want));
    EXPECT_TRUE(a.guards_intact() && ca.guards_intact());
    const auto c = ca.values();
    // Fatal, because the loop below uses these values to index the input. The return leaves only
    // the lambda, not check_quickrank.
    ASSERT_TRUE(is_permutation1(c));
    bool follows = true;
    // The order of ties is left open, so each companion entry only has to name a key equal to the
    // sorted one. For input {3, 1, 2} the companion is {2, 3, 1}, and in[2 - 1] = 1 is the
    // smallest key.
    for (int k = 0; k < n; ++k) follows = follows && in[c[k] - 1] == want[k];
    EXPECT_TRUE(follows);
    // Ties may fall in any order, but in the same one on each run, hence the comparison of the
    // companions too.
    EXPECT_TRUE(same_bits(a.values(), b.values()) && c == cb.values());
  });
}

}  // namespace

TEST(Quicksort, EveryMemberEqualsStdSort) {
  check_sort<int32_t>("quicksort_i", quicksort_i);
  check_sort<float>("quicksort_s", quicksort_s);
  check_sort<double>("quicksort_d", quicksort_d);
  check_sort<int64_t>("quicksort_i8", quicksort_i8);
  check_sort<uint64_t>("quicksort_ui8", quicksort_ui8);
}

TEST(Quicksort, RankMembersGiveTheRanking) {
  check_quickrank<int32_t>("quickrank_i", quickrank_i);
  check_quickrank<float>("quickrank_s", quickrank_s);
  check_quickrank<double>("quickrank_d", quickrank_d);
  check_quickrank<int64_t>("quickrank_i8", quickrank_i8);
}

TEST(Quicksort, TopBitKeysLastUnsignedFirstSigned) {
  const std::vector<uint64_t> u = {1ull << 63, 5, ~0ull, 0, (1ull << 63) + 1, 3, 2, 9, 4};
  Guarded<uint64_t> gu(u);
  quicksort_ui8(static_cast<int>(u.size()), gu.one_based());
  EXPECT_EQ(gu.values(),
            (std::vector<uint64_t>{0, 2, 3, 4, 5, 9, 1ull << 63, (1ull << 63) + 1, ~0ull}));
  std::vector<int64_t> s(u.size());
  // The cast keeps the 64 bits: 2^63 becomes INT64_MIN, 2^63 + 1 becomes INT64_MIN + 1 and ~0
  // becomes -1. The three largest unsigned keys thus become the three smallest signed ones.
  for (size_t k = 0; k < u.size(); ++k) s[k] = static_cast<int64_t>(u[k]);
  Guarded<int64_t> gs(s);
  quicksort_i8(static_cast<int>(s.size()), gs.one_based());
  EXPECT_EQ(gs.values(), (std::vector<int64_t>{INT64_MIN, INT64_MIN + 1, -1, 0, 2, 3, 4, 5, 9}));
}

TEST(HeapSort, EveryMemberEqualsStdSort) {
  check_sort<int32_t>("heap_sort_i4", heap_sort_i4);
  check_sort<int64_t>("heap_sort_i8", heap_sort_i8);
  check_sort<float>("heap_sort_r4", heap_sort_r4);
  check_sort<double>("heap_sort_r8", heap_sort_r8);
}

namespace {

using HeapRankFn = void (*)(int, const double *, int32_t *);

// Rows of m int32 that name their position: row k holds k, -k, 3k, ...
std::vector<int32_t> named_rows(int n, int m) {
  // Column 0 is the one-based row number, and further columns grow in size with alternating sign,
  // so both a wrong row and a swapped column show. With m = 3 the second row is 2, -4, 6.
  std::vector<int32_t> r(static_cast<size_t>(n) * m);
  for (int k = 0; k < n; ++k)
    for (int j = 0; j < m; ++j)
      r[static_cast<size_t>(k) * m + j] = (k + 1) * (j % 2 ? -(j + 1) : j + 1);
  return r;
}

// Rows after a ranking ix: row k is the row that was at ix[k].
bool rows_follow(const std::vector<int32_t> &rows, const std::vector<int32_t> &ix, int m) {
  // The original rows are rebuilt rather than passed in, so rows must have started as named_rows
  // of the same n and m. Entries of ix must lie in 1..n, as they are used as indices unchecked.
  const auto orig = named_rows(static_cast<int>(ix.size()), m);
  for (size_t k = 0; k < ix.size(); ++k)
    for (int j = 0; j < m; ++j)
      if (rows[k * m + j] != orig[static_cast<size_t>(ix[k] - 1) * m + j]) return false;
  return true;
}

template <class K>
void check_heap_rank(const char *name, void (*rank)(int, const K *, int32_t *),
                     void (*rank_md)(int, const K *, int32_t *, int32_t *, int32_t *, int)) {
  constexpr int m = 3;
  for_each_case<K>(
      name, std::vector<int>{0, 1, 2, 7, 8, 1000, 100000},
      [&](int n, Order, const std::vector<K> &in) {
        Guarded<K> a(in);
        // The filler -7 is no valid position, so an entry the kernel leaves unwritten fails the
        // permutation test.
        Guarded<int32_t> ix(std::vector<int32_t>(static_cast<size_t>(n), -7));
        rank(n, a.one_based(), ix.one_based());
        EXPECT_TRUE(same_bits(a.values(), in));
        EXPECT_TRUE(a.guards_intact() && ix.guards_intact());
        const auto p = ix.values();
        ASSERT_TRUE(is_permutation1(p));
        bool ascending = true;
        // Only a strictly smaller successor fails, so equal neighbours pass in either order and no
        // stability is asked of the heap ranks.
        for (int k = 1; k < n; ++k) ascending = ascending && !(in[p[k] - 1] < in[p[k - 1] - 1]);
        EXPECT_TRUE(ascending);
        // The rows follow the same index; m = 0 gives the plain ranking.
        Guarded<int32_t> ix2(std::vector<int32_t>(static_cast<size_t>(n), 0)),
            rows(named_rows(n, m)), scratch(std::vector<int32_t>(m, 0)),
            ix0(std::vector<int32_t>(static_cast<size_t>(n), 0));
        // The scratch vector has room for exactly one row of m values, and its guards reveal a
        // write beyond that.
        rank_md(n, a.one_based(), ix2.one_based(), rows.one_based(), scratch.one_based(), m);
        // The whole index is compared, so the row variant must also break ties as the plain
        // ranking does.
        EXPECT_EQ(ix2.values(), p);
        EXPECT_TRUE(rows_follow(rows.values(), p, m));
        EXPECT_TRUE(rows.guards_intact() && scratch.guards_intact() && ix2.guards_intact());
        rank_md(n, a.one_based(), ix0.one_based(), nullptr, nullptr, 0);
        EXPECT_EQ(ix0.values(), p);
      });
}

template <class K>
void check_ins_rank(const char *name, int (*rank)(int, K *, int32_t *),
                    int (*rank_md)(int, K *, int32_t *, int32_t *, int32_t *, int)) {
  constexpr int m = 2;
  for_each_case<K>(name, kCounts, [&](int n, Order o, const std::vector<K> &in) {
    // Straight insertion is quadratic: the largest count only on the
    // orders it takes in linear time.
    if (n > 1000 && o != Order::sorted && o != Order::equal) return;
    Guarded<K> a(in);
    Guarded<int32_t> r(std::vector<int32_t>(static_cast<size_t>(n), -7));
    EXPECT_EQ(rank(n, a.one_based(), r.one_based()), 1);
    EXPECT_TRUE(same_bits(a.values(), in));
    EXPECT_TRUE(a.guards_intact() && r.guards_intact());
    // A stable ranking is unique, so plain equality covers order, ties and the permutation
    // property at once.
    const auto want = stable_ranking(in);
    EXPECT_EQ(r.values(), want);
    Guarded<int32_t> rows(named_rows(n, m)), scratch(std::vector<int32_t>(m, 0));
    // With a null index the ranking can be seen only through the order of the rows.
    EXPECT_EQ(rank_md(n, a.one_based(), nullptr, rows.one_based(), scratch.one_based(), m), 1);
    EXPECT_TRUE(rows_follow(rows.values(), want, m));
    EXPECT_TRUE(same_bits(a.values(), in));
    EXPECT_TRUE(rows.guards_intact() && scratch.guards_intact());
  });
  // Distinct descending keys: rank k is n + 1 - k.
  const int n = 9;
  std::vector<K> down(n);
  // For n = 9 the keys are 9 down to 1, so the smallest sits at position 9 and the first rank must
  // be 9.
  for (int k = 0; k < n; ++k) down[k] = static_cast<K>(n - k);
  Guarded<K> a(down);
  Guarded<int32_t> r(std::vector<int32_t>(n, 0));
  rank(n, a.one_based(), r.one_based());
  for (int k = 1; k <= n; ++k) EXPECT_EQ(r.values()[k - 1], n + 1 - k);
}

}  // namespace

TEST(HeapRank, EveryMemberGivesARankingWithRows) {
  check_heap_rank<int32_t>("heap_rank_i4", heap_rank_i4, heap_rank_i4_md);
  check_heap_rank<int64_t>("heap_rank_i8", heap_rank_i8, heap_rank_i8_md);
  check_heap_rank<float>("heap_rank_r4", heap_rank_r4, heap_rank_r4_md);
  check_heap_rank<double>("heap_rank_r8", heap_rank_r8, heap_rank_r8_md);
}

TEST(InsRank, EveryMemberEqualsStableSortOfIndices) {
  check_ins_rank<int32_t>("ins_rank_i4", ins_rank_i4, ins_rank_md_i4);
  check_ins_rank<int64_t>("ins_rank_i8", ins_rank_i8, ins_rank_md_i8);
  check_ins_rank<float>("ins_rank_r4", ins_rank_r4, ins_rank_md_r4);
  check_ins_rank<double>("ins_rank_r8", ins_rank_r8, ins_rank_md_r8);
}

// Counts of 0 and below write nothing, not even the guard words around an
// empty vector.
TEST(LocalSorts, NonPositiveCountsChangeNothing) {
  for (int n : {0, -1, -1000}) {
    // Three unsorted keys lie behind the pointer although the count passed is never positive, so a
    // kernel that sorted them anyway would be noticed.
    const std::vector<double> in = {3.0, 1.0, 2.0};
    Guarded<double> a(in);
    Guarded<int32_t> ix(std::vector<int32_t>{9, 9, 9}), rows(std::vector<int32_t>{5, 6, 7});
    quicksort_d(n, a.one_based());
    quickrank_d(n, a.one_based(), ix.one_based());
    heap_sort_r8(n, a.one_based());
    heap_rank_r8(n, a.one_based(), ix.one_based());
    // One vector serves as both rows and scratch only because nothing may be touched at these
    // counts; the checks with positive counts pass two separate ones.
    heap_rank_r8_md(n, a.one_based(), ix.one_based(), rows.one_based(), rows.one_based(), 1);
    ins_rank_r8(n, a.one_based(), ix.one_based());
    ins_rank_md_r8(n, a.one_based(), nullptr, rows.one_based(), rows.one_based(), 1);
    EXPECT_TRUE(same_bits(a.values(), in));
    EXPECT_EQ(ix.values(), (std::vector<int32_t>{9, 9, 9}));
    EXPECT_EQ(rows.values(), (std::vector<int32_t>{5, 6, 7}));
    EXPECT_TRUE(a.guards_intact() && ix.guards_intact() && rows.guards_intact());
  }
}

namespace {

// Keys with NaNs of both signs spread among random ones.
template <class K>
std::vector<K> with_nans(int n) {
  auto v = make_keys<K>(Order::random, n, 99);
  // Even positions get the negated NaN and odd ones the plain NaN. The smallest count used, 8,
  // already has both, at 0 and 7.
  for (int k = 0; k < n; k += 7)
    v[k] = k % 2 ? std::numeric_limits<K>::quiet_NaN() : -std::numeric_limits<K>::quiet_NaN();
  return v;
}

// NaN keys have no order that std::sort could supply as a reference. The checks are therefore that
// each call returns, that the key patterns survive and that the rankings are permutations.
template <class K>
void check_nans(SortFn<K> qsort, RankFn<K> qrank, SortFn<K> hsort,
                void (*hrank)(int, const K *, int32_t *), int (*irank)(int, K *, int32_t *)) {
  for (int n : {8, 50, 1000, 100000}) {
    SCOPED_TRACE("n=" + std::to_string(n));
    const auto in = with_nans<K>(n);
    for (SortFn<K> s : {qsort, hsort}) {
      Guarded<K> a(in);
      s(n, a.one_based());
      EXPECT_TRUE(same_patterns(a.values(), in));
      EXPECT_TRUE(a.guards_intact());
    }
    Guarded<K> a(in);
    Guarded<int32_t> c(iota1(n));
    qrank(n, a.one_based(), c.one_based());
    EXPECT_TRUE(same_patterns(a.values(), in));
    // A failure here leaves check_nans altogether, so the larger counts are not run for that key
    // type.
    ASSERT_TRUE(is_permutation1(c.values()));
    const auto sorted = a.values();
    const auto from = c.values();
    bool follows = true;
    // Bytes are compared because a NaN is unequal to itself, and == would reject a correct result.
    for (int k = 0; k < n; ++k) follows = follows && !std::memcmp(&sorted[k], &in[from[k] - 1], sizeof(K));
    EXPECT_TRUE(follows);
    // Insertion on 100000 mostly random keys would take billions of steps, so both index-only
    // ranks stop at 1000.
    if (n > 1000) continue;
    // The two ranks differ in return type and in the constness of the keys, so a flag selects the
    // call where the sorts above could share a list.
    for (bool heap : {true, false}) {
      Guarded<K> b(in);
      Guarded<int32_t> ix(std::vector<int32_t>(static_cast<size_t>(n), 0));
      if (heap)
        hrank(n, b.one_based(), ix.one_based());
      else
        irank(n, b.one_based(), ix.one_based());
      EXPECT_TRUE(same_bits(b.values(), in));
      EXPECT_TRUE(is_permutation1(ix.values()));
    }
  }
}

}  // namespace

TEST(LocalSorts, NanKeysAreKeptAndTheCallsFinish) {
  check_nans<float>(quicksort_s, quickrank_s, heap_sort_r4, heap_rank_r4, ins_rank_r4);
  check_nans<double>(quicksort_d, quickrank_d, heap_sort_r8, heap_rank_r8, ins_rank_r8);
}
