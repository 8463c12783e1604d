// The duplicate removal across processes and the duplicate-removing sort
// against std::set of the whole key vector, on each of the sort's paths.
#include <gtest/gtest.h>

#include <set>

#include "psort_support.h"
#include "vrenk_psort.h"

using namespace psort;

namespace {

// Each process's run; what it keeps.
TEST(RemoveDup, Boundaries) {
  const int P = world_size(), r = world_rank();
  if (P != 2) GTEST_SKIP() << "needs 2 processes";
  const std::vector<std::vector<int32_t>> runs[] = {{{1, 1, 2}, {2, 2, 3}}, {{1, 1, 2}, {2, 2, 2}},
                                                    {{}, {4, 4}}, {{5}, {}}};
  const std::vector<std::vector<int32_t>> kept[] = {{{1, 2}, {3}}, {{1, 2}, {}}, {{}, {4}}, {{5}, {}}};
  for (size_t c = 0; c < std::size(runs); ++c) {
    const std::vector<int32_t> &mine = runs[c][r];
    std::vector<int32_t> out(mine.size() + 1, -99);
    int count = -1;
    EXPECT_EQ(kov_i_remove_dup(static_cast<int>(mine.size()), &count, mine.data(), out.data(), MPI_COMM_WORLD,
                               KOV_TYPE_INT4),
              0);
    out.resize(count > 0 ? count : 0);
    EXPECT_EQ(out, kept[c][r]) << "case " << c;
  }
  int count = 7;
  EXPECT_EQ(kov_i_remove_dup(0, &count, nullptr, nullptr, MPI_COMM_WORLD, KOV_TYPE_CMPX8), KOV_ERR_ARG_DTYPE);
  EXPECT_EQ(count, 7);
}

// Floats: every NaN stays, the later of -0.0 and +0.0 goes.
TEST(RemoveDup, Floats) {
  const double nan = std::nan("");
  const double keys[] = {-0.0, 0.0, 1.0, nan, nan};
  double out[5];
  int count = 0;
  EXPECT_EQ(kov_i_remove_dup_r8(5, &count, keys, out, MPI_COMM_SELF), 0);
  ASSERT_EQ(count, 4);
  EXPECT_TRUE(std::signbit(out[0]));
  EXPECT_EQ(out[1], 1.0);
  EXPECT_TRUE(std::isnan(out[2]) && std::isnan(out[3]));
}

// The result: its extent and every element against the set.
template <class K>
void unique_case(Layout l, long N, std::vector<K> k) {
  SCOPED_TRACE(std::string(name_of(l)) + " N=" + std::to_string(N));
  KOV_array_t a = make_array(l, N, code_of<K>()), u = nullptr;
  Freed fa{&a}, fu{&u};
  fill(a, k);
  ASSERT_EQ(KOV_i_unique_sort(desc(a), &u), 0);
  const std::set<K> s(k.begin(), k.end());
  const std::vector<K> want(s.begin(), s.end());
  VRENK_descriptor_p d = desc(u);
  ASSERT_EQ(d->rank, 1);
  EXPECT_EQ(d->extents[0], static_cast<int>(want.size()));
  EXPECT_EQ(mismatches(u, want), 0);
  if (l == Layout::on_process) {
    // The source is left sorted with its duplicates.
    std::sort(k.begin(), k.end());
    EXPECT_EQ(mismatches(a, k), 0);
  }
}

TEST(Unique, Paths) {
  for (Layout l : {Layout::block, Layout::cyclic, Layout::rank3, Layout::on_process}) {
    const long small = l == Layout::rank3 ? 8 : 4;
    unique_case<int64_t>(l, small, keys<int64_t>(Input::duplicated, small));
    unique_case<int32_t>(l, 800, keys<int32_t>(Input::equal, 800));
    unique_case<double>(l, 4000, keys<double>(Input::special, 4000));
    unique_case<float>(l, 2400, keys<float>(Input::duplicated, 2400));
  }
}

// NaNs are all kept, wherever the exchange puts them; the numbers stay in
// ascending order and -0.0 and +0.0 count as one.
TEST(Unique, Nans) {
  std::vector<double> k = keys<double>(Input::duplicated, 3000);
  for (int i = 0; i < 3000; i += 500) k[i] = std::nan("");
  k[1] = -0.0;
  k[2] = 0.0;
  KOV_array_t a = make_array(Layout::block, 3000, KOV_TYPE_REAL8), u = nullptr;
  Freed fa{&a}, fu{&u};
  fill(a, k);
  ASSERT_EQ(KOV_i_unique_sort(desc(a), &u), 0);
  std::set<double> s;
  for (double x : k)
    if (x == x) s.insert(x);
  VRENK_descriptor_p d = desc(u);
  ASSERT_EQ(d->extents[0], static_cast<int>(s.size()) + 6);
  // The result's bits by index, from whichever process holds each.
  std::vector<uint64_t> bits(d->extents[0], 0);
  for_each_local(d, [&](const long *g, unsigned char *p) { std::memcpy(&bits[g[0]], p, 8); });
  MPI_Allreduce(MPI_IN_PLACE, bits.data(), static_cast<int>(bits.size()), MPI_UINT64_T, MPI_BOR, MPI_COMM_WORLD);
  std::vector<double> numbers;
  int nans = 0;
  for (uint64_t b : bits) {
    double x;
    std::memcpy(&x, &b, 8);
    if (x == x)
      numbers.push_back(x);
    else
      ++nans;
  }
  EXPECT_EQ(nans, 6);
  EXPECT_EQ(numbers, std::vector<double>(s.begin(), s.end()));
}

// A million int64 keys, heavily duplicated.
TEST(Unique, Million) {
  std::vector<int64_t> k = keys<int64_t>(Input::random, 1000000);
  for (auto &x : k) x = static_cast<int64_t>(static_cast<uint64_t>(x) % 50000u) * 1000003 - (int64_t{1} << 40);
  unique_case<int64_t>(Layout::block, 1000000, k);
}

}  // namespace
