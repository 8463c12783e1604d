// The parallel sort and grade against std::sort and std::stable_sort of
// the whole key vector, which every process builds alike: a table of key
// types, inputs and layouts, descending orders, grades, sorts along an
// axis, the refusals, and the exchange schedule.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <numeric>
#include <set>

#include "psort_support.h"
#include "test_support.h"
#include "vrenk_proc_grid.h"
#include "vrenk_psort.h"

using namespace psort;

namespace {

// Sorts keys in layout l with entry `sort` and compares with `order`.
template <class K, class Sort>
void sort_case(Layout l, Input in, long N, Sort sort, bool down = false) {
  SCOPED_TRACE(std::string(name_of(l)) + " " + name_of(in) + " N=" + std::to_string(N));
  KOV_array_t a = make_array(l, N, code_of<K>());
  Freed f{&a};
  const std::vector<K> k = keys<K>(in, N);
  fill(a, k);
  std::vector<K> want = k;
  if (down)
    std::sort(want.begin(), want.end(), std::greater<K>());
  else
    std::sort(want.begin(), want.end());
  const long zeros_before = negative_zeros<K>(a);
  ASSERT_EQ(sort(a), 0);
  EXPECT_EQ(mismatches(a, want), 0);
  EXPECT_EQ(negative_zeros<K>(a), zeros_before);
}

template <class K>
void table(long N) {
  const int P = world_size();
  for (Layout l : {Layout::block, Layout::cyclic, Layout::grid2x2, Layout::rank3, Layout::on_process}) {
    if (l == Layout::grid2x2 && P % 2 != 0 && P > 1) continue;
    for (Input in : {Input::random, Input::duplicated, Input::equal, Input::sorted, Input::reversed, Input::special}) {
      sort_case<K>(l, in, N, KOV_sort);
      int radix[2] = {1, 0};
      if (l == Layout::block || l == Layout::cyclic)
        sort_case<K>(l, in, N, [&](KOV_array_t a) { return KOV_sort_detailed(a, 0, radix); }, false);
    }
  }
}

TEST(Sort, TableInt4) { table<int32_t>(1000); }
TEST(Sort, TableInt8) { table<int64_t>(4000); }
TEST(Sort, TableReal4) { table<float>(2400); }
TEST(Sort, TableReal8) { table<double>(8000); }

// The one large case: 10^6 keys of each type, random and duplicated.
TEST(Sort, Million) {
  const long N = 1000000;
  sort_case<int32_t>(Layout::block, Input::random, N, KOV_sort);
  sort_case<int64_t>(Layout::rank3, Input::duplicated, N, KOV_sort);
  sort_case<float>(Layout::cyclic, Input::special, N, KOV_sort);
  sort_case<double>(Layout::block, Input::random, N, KOV_sort);
}

// The paths of the driver: 10 elements on 4 processes are gathered; a
// 1000 x 2 array of negative integers leaves processes without elements;
// a 1000 x 1 array has all its elements on process 0 of the layout.
TEST(Sort, Paths) {
  sort_case<int32_t>(Layout::block, Input::random, 10, KOV_sort);
  sort_case<double>(Layout::block, Input::duplicated, 1000, KOV_sort);
  for (int cols : {2, 1}) {
    KOV_array_t a = nullptr;
    int e[2] = {1000, cols};
    ASSERT_EQ(KOV_declare(&a, 2, e, KOV_TYPE_INT4, nullptr, KOV_USE_MALLOC), 0);
    Freed f{&a};
    std::vector<int32_t> k = keys<int32_t>(Input::random, 1000L * cols);
    for (auto &x : k) x = -1 - static_cast<int32_t>(static_cast<uint32_t>(x) % 100000u);
    fill(a, k);
    std::sort(k.begin(), k.end());
    ASSERT_EQ(KOV_sort(a), 0);
    EXPECT_EQ(mismatches(a, k), 0) << cols;
  }
}

// Splitters: 1000 keys on 4 processes sample 15 each and pick positions
// 15, 30, 45; fewer picks than P - 1 fill up from the last pick, or from
// the largest sample when there is none, also from a negative one.
TEST(Splitters, PicksAndFill) {
  std::vector<int32_t> s(60);
  std::iota(s.begin(), s.end(), -100);
  int32_t out[3];
  kov_i_sort_extract_splitters(s.data(), out, KOV_TYPE_INT4, 60, 4, 15);
  EXPECT_EQ(out[0], s[15]);
  EXPECT_EQ(out[1], s[30]);
  EXPECT_EQ(out[2], s[45]);
  // One pick of -90, two added splitters rising towards INT_MAX.
  kov_i_sort_extract_splitters(s.data(), out, KOV_TYPE_INT4, 20, 4, 10);
  EXPECT_EQ(out[0], -90);
  const int64_t step = (int64_t{INT_MAX} + 90) / 2;
  EXPECT_EQ(out[1], -90 + step);
  EXPECT_EQ(out[2], -90 + 2 * step);
  // No pick: from the largest sample (the last of five).
  std::vector<int32_t> few = {-7, -7, -7, -7, -7};
  kov_i_sort_extract_splitters(few.data(), out, KOV_TYPE_INT4, 5, 4, 5);
  EXPECT_EQ(out[0], -7 + (int64_t{INT_MAX} + 7) / 3);
  EXPECT_LE(out[0], out[1]);
  EXPECT_LE(out[1], out[2]);
  // No pick and a step of 0: equal splitters at the maximum.
  std::vector<int32_t> top = {INT_MAX};
  kov_i_sort_extract_splitters(top.data(), out, KOV_TYPE_INT4, 1, 4, 1);
  EXPECT_EQ(out[0], INT_MAX);
  EXPECT_EQ(out[2], INT_MAX);
  double d[3];
  std::vector<double> ds = {-1.0};
  kov_i_sort_extract_splitters(ds.data(), d, KOV_TYPE_REAL8, 1, 4, 1);
  EXPECT_LT(-1.0, d[0]);
  EXPECT_LT(d[0], d[1]);
}

// The bucket search: equal keys share a bucket, a key equal to a splitter
// goes below it, a NaN key goes to the last bucket (to bucket 0 with one
// splitter).
TEST(Splitters, FindIndex) {
  const int32_t s[3] = {10, 20, 20};
  EXPECT_EQ(VRENK_i_find_index_i(3, s, 5), 0);
  EXPECT_EQ(VRENK_i_find_index_i(3, s, 10), 0);
  EXPECT_EQ(VRENK_i_find_index_i(3, s, 11), 1);
  EXPECT_EQ(VRENK_i_find_index_i(3, s, 20), 1);
  EXPECT_EQ(VRENK_i_find_index_i(3, s, 21), 3);
  EXPECT_EQ(VRENK_i_find_index_i(0, s, 21), 0);
  const double ds[2] = {0.0, 1.0};
  EXPECT_EQ(VRENK_i_find_index_d(2, ds, std::nan("")), 2);
  EXPECT_EQ(VRENK_i_find_index_d(1, ds, std::nan("")), 0);
  EXPECT_EQ(VRENK_i_find_index_d(2, ds, -0.0), 0);
}

// Bucket bookkeeping sized by the bucket count: 5000 buckets on one
// process, each key in the bucket of its splitter interval.
TEST(Splitters, FiveThousandBuckets) {
  const int buckets = 5000;
  std::vector<int64_t> sp(buckets - 1), k(3 * buckets);
  for (int j = 0; j < buckets - 1; ++j) sp[j] = 10 * (j + 1);
  for (size_t i = 0; i < k.size(); ++i) k[i] = static_cast<int64_t>((i * 7919) % (10 * buckets));
  spackets_s *p = VRENK_i_split_data(static_cast<int64_t>(k.size()), k.data(), buckets - 1, sp.data(),
                                     KOV_TYPE_INT8, nullptr, 0, 0);
  ASSERT_EQ(p->count, buckets);
  int64_t total = 0;
  for (int j = 0; j < buckets; ++j) {
    total += p->elements[j];
    const auto *d = reinterpret_cast<const int64_t *>(p->data[j]);
    for (int64_t i = 0; i < p->elements[j]; ++i) {
      EXPECT_EQ(VRENK_i_find_index_i8(buckets - 1, sp.data(), d[i]), j);
      if (i > 0) {
        EXPECT_GE(d[i], 0);
      }
    }
  }
  EXPECT_EQ(total, static_cast<int64_t>(k.size()));
  VRENK_i_free_spackets(p);
}

// Descending: the most negative integer comes last, zeros keep their signs.
template <class K>
void descending() {
  const int P = world_size();
  for (long N : {9L, 3000L}) {
    std::vector<K> k = keys<K>(Input::special, N, 11);
    if constexpr (std::is_integral_v<K>) k[N / 2] = std::numeric_limits<K>::min();
    std::vector<K> want = k;
    std::sort(want.begin(), want.end(), std::greater<K>());
    int opts[2][2] = {{0, 1}, {1, 1}};
    std::vector<std::function<int(KOV_array_t)>> calls = {
        KOV_sort_down, [](KOV_array_t a) { return KOV_sort_detailed_down(a, 0); },
        [&](KOV_array_t a) { return KOV_sort_detailed(a, 0, opts[0]); },
        [&](KOV_array_t a) { return KOV_sort_detailed(a, 0, opts[1]); }};
    for (auto &call : calls) {
      KOV_array_t a = make_array(Layout::cyclic, N, code_of<K>());
      Freed f{&a};
      fill(a, k);
      const long zeros = negative_zeros<K>(a);
      ASSERT_EQ(call(a), 0);
      EXPECT_EQ(mismatches(a, want), 0) << N << " on " << P;
      EXPECT_EQ(negative_zeros<K>(a), zeros);
    }
  }
}

TEST(Sort, DescendingInt4) { descending<int32_t>(); }
TEST(Sort, DescendingInt8) { descending<int64_t>(); }
TEST(Sort, DescendingReal4) { descending<float>(); }
TEST(Sort, DescendingReal8) { descending<double>(); }

// The expected whole-array grade: the coordinates (1-based) of the
// positions in stable order of the keys, ascending or descending.
template <class K>
std::vector<int32_t> expected_grade(const std::vector<K> &k, const std::vector<int> &e, bool down) {
  std::vector<long> order(k.size());
  std::iota(order.begin(), order.end(), 0);
  if (down)
    std::stable_sort(order.begin(), order.end(), [&](long x, long y) { return k[x] > k[y]; });
  else
    std::stable_sort(order.begin(), order.end(), [&](long x, long y) { return k[x] < k[y]; });
  const int c = static_cast<int>(e.size());
  std::vector<int32_t> g(k.size() * c);
  for (size_t col = 0; col < order.size(); ++col) {
    long rest = order[col];
    for (int j = 0; j < c; ++j) {
      g[col * c + j] = static_cast<int32_t>(rest % e[j] + 1);
      rest /= e[j];
    }
  }
  return g;
}

template <class K>
void grade_case(Layout l, long N, Input in, bool down) {
  SCOPED_TRACE(std::string(name_of(l)) + " N=" + std::to_string(N) + (down ? " down" : " up"));
  std::vector<int> e;
  KOV_array_t a = make_array(l, N, code_of<K>(), &e), g = nullptr;
  Freed fa{&a}, fg{&g};
  const std::vector<K> k = keys<K>(in, N, 5);
  fill(a, k);
  int ge[2] = {static_cast<int>(e.size()), static_cast<int>(N)};
  ASSERT_EQ(KOV_declare(&g, 2, ge, KOV_TYPE_INT4, nullptr, KOV_USE_MALLOC), 0);
  ASSERT_EQ(down ? KOV_grade_down(a, g) : KOV_grade_up(a, g), 0);
  EXPECT_EQ(gathered_ints(g), expected_grade(k, e, down));
  EXPECT_EQ(bit_changes(a, k), 0);
}

TEST(Grade, Example2x3) {
  KOV_array_t a = nullptr, g = nullptr;
  Freed fa{&a}, fg{&g};
  int e[2] = {2, 3}, ge[2] = {2, 6};
  ASSERT_EQ(KOV_declare(&a, 2, e, KOV_TYPE_INT4, nullptr, KOV_USE_MALLOC), 0);
  ASSERT_EQ(KOV_declare(&g, 2, ge, KOV_TYPE_INT4, nullptr, KOV_USE_MALLOC), 0);
  fill(a, std::vector<int32_t>{5, 2, 1, 6, 4, 3});
  ASSERT_EQ(KOV_grade_up(a, g), 0);
  EXPECT_EQ(gathered_ints(g), (std::vector<int32_t>{1, 2, 2, 1, 2, 3, 1, 3, 1, 1, 2, 2}));
  ASSERT_EQ(KOV_grade_down(a, g), 0);
  EXPECT_EQ(gathered_ints(g), (std::vector<int32_t>{2, 2, 1, 1, 1, 3, 2, 3, 2, 1, 1, 2}));
  EXPECT_EQ(bit_changes(a, std::vector<int32_t>{5, 2, 1, 6, 4, 3}), 0);
}

TEST(Grade, AlongVector) {
  KOV_array_t a = nullptr, g = nullptr;
  Freed fa{&a}, fg{&g};
  int e[1] = {3};
  ASSERT_EQ(KOV_declare(&a, 1, e, KOV_TYPE_INT4, nullptr, KOV_USE_MALLOC), 0);
  ASSERT_EQ(KOV_declare(&g, 1, e, KOV_TYPE_INT4, nullptr, KOV_USE_MALLOC), 0);
  fill(a, std::vector<int32_t>{30, 10, 20});
  ASSERT_EQ(KOV_grade_detailed_up(a, g, 0), 0);
  EXPECT_EQ(gathered_ints(g), (std::vector<int32_t>{2, 3, 1}));
  ASSERT_EQ(KOV_grade_detailed_down(a, g, 0), 0);
  EXPECT_EQ(gathered_ints(g), (std::vector<int32_t>{1, 3, 2}));
}

// Ten distinct values among 10^5 keys: ties in column-major order; the
// layouts and types of the table.
TEST(Grade, Stable) {
  grade_case<int32_t>(Layout::block, 100000, Input::duplicated, false);
  grade_case<int64_t>(Layout::rank3, 100000, Input::duplicated, true);
  grade_case<float>(Layout::cyclic, 4000, Input::special, false);
  grade_case<double>(Layout::grid2x2, 4000, Input::duplicated, true);
  grade_case<double>(Layout::on_process, 800, Input::duplicated, false);
  grade_case<int32_t>(Layout::block, 10, Input::random, false);
}

// A million keys grade in time: the local ranking is not quadratic.
TEST(Grade, Million) { grade_case<int64_t>(Layout::block, 1000000, Input::random, false); }

// Sorts and grades along an axis against the same done per vector.
template <class K>
void axis_case(std::vector<int> e, int axis, KOV_pgrid_t grid, bool grade, bool down) {
  SCOPED_TRACE("axis " + std::to_string(axis) + (grade ? " grade" : " sort"));
  const int r = static_cast<int>(e.size());
  long N = 1;
  for (int x : e) N *= x;
  KOV_array_t a = nullptr, g = nullptr;
  Freed fa{&a}, fg{&g};
  ASSERT_EQ(KOV_declare_detailed(&a, nullptr, r, e.data(), code_of<K>(), nullptr, nullptr, nullptr, grid,
                                 KOV_USE_MALLOC),
            0);
  const std::vector<K> k = keys<K>(Input::duplicated, N, 3);
  fill(a, k);
  // Per vector: the stride of the axis and the start of every vector.
  long stride = 1;
  for (int j = 0; j < axis; ++j) stride *= e[j];
  std::vector<K> sorted = k;
  std::vector<int32_t> ranks(N);
  for (long start = 0; start < N; ++start) {
    if ((start / stride) % e[axis] != 0) continue;
    std::vector<long> pos(e[axis]);
    for (int i = 0; i < e[axis]; ++i) pos[i] = start + i * stride;
    std::vector<int> order(e[axis]);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int x, int y) {
      return down ? k[pos[x]] > k[pos[y]] : k[pos[x]] < k[pos[y]];
    });
    for (int i = 0; i < e[axis]; ++i) {
      sorted[pos[i]] = k[pos[order[i]]];
      ranks[pos[i]] = order[i] + 1;
    }
  }
  if (grade) {
    ASSERT_EQ(KOV_declare_detailed(&g, nullptr, r, e.data(), KOV_TYPE_INT4, nullptr, nullptr, nullptr, grid,
                                   KOV_USE_MALLOC),
              0);
    ASSERT_EQ(down ? KOV_grade_detailed_down(a, g, axis) : KOV_grade_detailed_up(a, g, axis), 0);
    EXPECT_EQ(gathered_ints(g), ranks);
    EXPECT_EQ(bit_changes(a, k), 0);
  } else {
    ASSERT_EQ(down ? KOV_sort_detailed_down(a, axis) : KOV_sort_detailed_up(a, axis), 0);
    EXPECT_EQ(mismatches(a, sorted), 0);
  }
}

TEST(Axis, SortAndGrade) {
  axis_case<int32_t>({4, 3}, 1, nullptr, false, false);
  axis_case<int32_t>({4, 3}, 0, nullptr, true, true);
  KOV_pgrid_t grid = nullptr;
  if (world_size() == 4) {
    int ge[3] = {2, 2, 1};
    ASSERT_EQ(KOV_set_process_grid(&grid, 3, VRENK_MAJOR_COLUMN, ge, 0, nullptr), 0);
  }
  for (int axis = 0; axis < 3; ++axis) {
    axis_case<double>({100, 50, 7}, axis, grid, false, axis == 2);
    axis_case<float>({10, 6, 7}, axis, grid, true, axis == 1);
  }
  axis_case<int64_t>({777}, 0, nullptr, false, false);
}

// Refusals: the code on every process, A untouched.
TEST(Codes, Refusals) {
  KOV_array_t a = nullptr, z = nullptr, g = nullptr, g8 = nullptr, g3 = nullptr, gw = nullptr;
  Freed f1{&a}, f2{&z}, f3{&g}, f4{&g8}, f5{&g3}, f6{&gw};
  int e[2] = {4, 5}, ge[2] = {2, 20}, g3e[3] = {2, 20, 1}, gwe[2] = {2, 21};
  ASSERT_EQ(KOV_declare(&a, 2, e, KOV_TYPE_INT4, nullptr, KOV_USE_MALLOC), 0);
  ASSERT_EQ(KOV_declare(&z, 2, e, KOV_TYPE_CMPX16, nullptr, KOV_USE_MALLOC), 0);
  ASSERT_EQ(KOV_declare(&g, 2, ge, KOV_TYPE_INT4, nullptr, KOV_USE_MALLOC), 0);
  ASSERT_EQ(KOV_declare(&g8, 2, ge, KOV_TYPE_INT8, nullptr, KOV_USE_MALLOC), 0);
  ASSERT_EQ(KOV_declare(&g3, 3, g3e, KOV_TYPE_INT4, nullptr, KOV_USE_MALLOC), 0);
  ASSERT_EQ(KOV_declare(&gw, 2, gwe, KOV_TYPE_INT4, nullptr, KOV_USE_MALLOC), 0);
  const std::vector<int32_t> k = keys<int32_t>(Input::random, 20);
  fill(a, k);
  int bad1[2] = {2, 0}, bad2[2] = {-1, 0}, bad3[2] = {0, 2};
  struct Case {
    std::function<int()> call;
    int code;
  } cases[] = {
      {[&] { return KOV_sort(z); }, KOV_ERR_ARG_DTYPE},
      {[&] { return KOV_sort_down(z); }, KOV_ERR_ARG_DTYPE},
      {[&] { return KOV_sort_detailed_up(a, 2); }, KOV_ERR_ARG_AXISNUM},
      {[&] { return KOV_sort_detailed_down(a, -1); }, KOV_ERR_ARG_AXISNUM},
      {[&] { return KOV_sort_detailed(z, 7, bad1); }, KOV_ERR_ARG_OP},
      {[&] { return KOV_sort_detailed(a, 0, bad2); }, KOV_ERR_ARG_OP},
      {[&] { return KOV_sort_detailed(a, 0, bad3); }, KOV_ERR_ARG_OP},
      {[&] { return KOV_grade_up(z, g); }, KOV_ERR_ARG_DTYPE},
      {[&] { return KOV_grade_down(a, g8); }, KOV_ERR_ARG_DTYPE},
      {[&] { return KOV_grade_up(a, g3); }, KOV_ERR_ARG_RANK},
      {[&] { return KOV_grade_down(a, gw); }, KOV_ERR_ARG_EXTENTS},
      {[&] { return KOV_grade_detailed_up(a, g, 2); }, KOV_ERR_ARG_AXISNUM},
      {[&] { return KOV_grade_detailed_down(a, g3, 0); }, KOV_ERR_ARG_RANK},
      {[&] { return KOV_grade_detailed_up(a, g, 0); }, KOV_ERR_ARG_EXTENTS},
  };
  for (auto &c : cases) {
    const int rc = c.call();
    EXPECT_EQ(rc, c.code);
    int lo = rc, hi = rc;
    MPI_Allreduce(MPI_IN_PLACE, &lo, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD);
    MPI_Allreduce(MPI_IN_PLACE, &hi, 1, MPI_INT, MPI_MAX, MPI_COMM_WORLD);
    EXPECT_EQ(lo, hi);
    EXPECT_EQ(bit_changes(a, k), 0);
  }
}

// The axis grade reports under the whole-array grade's name.
TEST(Codes, ReportName) {
  KOV_array_t a = nullptr, g = nullptr;
  Freed f1{&a}, f2{&g};
  int e[1] = {5};
  ASSERT_EQ(KOV_declare(&a, 1, e, KOV_TYPE_REAL8, nullptr, KOV_USE_MALLOC), 0);
  ASSERT_EQ(KOV_declare(&g, 1, e, KOV_TYPE_INT4, nullptr, KOV_USE_MALLOC), 0);
  ASSERT_EQ(KOV_set_safety(2), 0);
  std::string text;
  {
    kovtest::Capture cap;
    EXPECT_EQ(KOV_grade_detailed_up(a, g, 3), KOV_ERR_ARG_AXISNUM);
    EXPECT_EQ(KOV_grade_detailed_down(a, g, 3), KOV_ERR_ARG_AXISNUM);
    text = cap.text();
  }
  ASSERT_EQ(KOV_set_safety(0), 0);
  EXPECT_EQ(kovtest::count(text, "KOV_grade_up"), 1) << text;
  EXPECT_EQ(kovtest::count(text, "KOV_grade_down"), 1) << text;
}

// The schedule: every pair meets in exactly one stage, every process has
// one self stage, and the lists of the small cases are the ones stated.
TEST(Exchange, Schedule) {
  for (int P : {1, 2, 3, 7, 1000}) {
    std::vector<std::set<int>> met(P);
    std::vector<int> selves(P, 0), calls(P, 0);
    for (int r = 0; r < P; ++r) {
      int stage = 0, a[2] = {0, 0}, b[2] = {0, 0}, first = 0;
      std::vector<int> list(P + 1);
      while (split_plist_for_sendrecv(r, P, &stage, a, b, list.data(), &first)) {
        ++calls[r];
        for (int k = 0; list[k] >= 0; ++k) {
          if (list[k] == r) {
            ++selves[r];
            continue;
          }
          EXPECT_TRUE(met[r].insert(list[k]).second) << P << ": " << r << " meets " << list[k] << " twice";
        }
      }
      ++calls[r];
    }
    for (int r = 0; r < P; ++r) {
      EXPECT_EQ(selves[r], 1);
      EXPECT_EQ(static_cast<int>(met[r].size()), P - 1);
      for (int q : met[r]) EXPECT_TRUE(met[q].count(r));
    }
    if (P == 2) {
      EXPECT_EQ(calls[0], 3);
    }
  }
  // P = 3: processes 0 and 1 send first to [2]; 2 receives from [0, 1].
  int list[4], first = 0;
  for (int r = 0; r < 3; ++r) {
    int stage = 0, a[2], b[2];
    ASSERT_EQ(split_plist_for_sendrecv(r, 3, &stage, a, b, list, &first), 1);
    if (r < 2) {
      EXPECT_EQ(list[0], 2);
      EXPECT_EQ(list[1], -1);
      EXPECT_EQ(first, 1);
    } else {
      EXPECT_EQ(list[0], 0);
      EXPECT_EQ(list[1], 1);
      EXPECT_EQ(first, 0);
    }
  }
}

// Received keys come ordered by source process, whatever the order of the
// exchange; the schedule forced on few processes gives the same sort.
TEST(Exchange, OrderedBySource) {
  const int P = world_size(), r = world_rank();
  for (int forced = 0; forced < 2; ++forced) {
    kov::sort::set_exchange_thresholds(forced ? -1 : 2048, forced ? 0 : 500);
    spackets_s *p = VRENK_i_alloc_spackets(P, 0);
    p->elem_size = 8;
    std::vector<int64_t> store;
    for (int j = 0; j < P; ++j)
      for (int i = 0; i < (r + j) % 3 + 100 * (j == 0); ++i) store.push_back(1000000L * r + 1000L * j + i);
    p->key_store = static_cast<char *>(std::malloc(store.size() * 8 + 8));
    std::memcpy(p->key_store, store.data(), store.size() * 8);
    int64_t at = 0;
    for (int j = 0; j < P; ++j) {
      p->elements[j] = (r + j) % 3 + 100 * (j == 0);
      p->data[j] = p->key_store + at * 8;
      at += p->elements[j];
    }
    int64_t bytes = 0;
    int32_t *coords = nullptr;
    auto *got = static_cast<int64_t *>(VRENK_i_recv_buffers(p, MPI_COMM_WORLD, &bytes, 0, &coords, 0));
    std::vector<int64_t> want;
    for (int q = 0; q < P; ++q)
      for (int i = 0; i < (q + r) % 3 + 100 * (r == 0); ++i) want.push_back(1000000L * q + 1000L * r + i);
    ASSERT_EQ(bytes, static_cast<int64_t>(want.size() * 8));
    EXPECT_TRUE(std::equal(want.begin(), want.end(), got));
    std::free(got);
    VRENK_i_free_spackets(p);
    sort_case<int64_t>(Layout::cyclic, Input::random, 5000, KOV_sort);
    grade_case<int32_t>(Layout::block, 3000, Input::duplicated, false);
  }
  kov::sort::set_exchange_thresholds(2048, 500);
}

// A grid of world ranks (3, 1) inside four processes: the exchanges
// address the grid's processes, not world ranks 0 and 1.
TEST(Exchange, SubsetGrid) {
  if (world_size() != 4) GTEST_SKIP() << "needs 4 processes";
  KOV_pgrid_t grid = nullptr;
  int ge[1] = {2}, procs[2] = {3, 1};
  ASSERT_EQ(KOV_set_process_grid(&grid, 1, VRENK_MAJOR_COLUMN, ge, 2, procs), 0);
  for (long N : {5000L, 3L}) {
    KOV_array_t a = nullptr;
    int e[1] = {static_cast<int>(N)};
    ASSERT_EQ(KOV_declare_detailed(&a, nullptr, 1, e, KOV_TYPE_REAL8, nullptr, nullptr, nullptr, grid, KOV_USE_MALLOC),
              0);
    Freed f{&a};
    std::vector<double> k = keys<double>(Input::random, N);
    fill(a, k);
    std::sort(k.begin(), k.end());
    ASSERT_EQ(KOV_sort(a), 0);
    EXPECT_EQ(mismatches(a, k), 0);
  }
}

}  // namespace
