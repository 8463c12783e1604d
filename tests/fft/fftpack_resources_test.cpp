// What the FFTPACK-form layer keeps: plans per distinct length and
// precision only, whatever the number of tables made and freed; and
// tables used by many threads at once give the serial results bit for bit
// (run under ThreadSanitizer too). The plan cache starts empty in this
// program, so its size is known exactly.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "vrenk_fft_plans.hpp"
#include "fft_reference.h"
#include "vrenk_fftpack.h"

namespace {

constexpr int kMaxLength = 2000;

std::size_t heap_in_use() {
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

// One cycle: a table in a fresh area, one transform, the area freed.
void cycle(long i) {
  int n = static_cast<int>((i / 2) % kMaxLength) + 1;
  if (i % 2 == 0) {
    auto *area = static_cast<KOV_cmpx16 *>(std::malloc((4 * static_cast<std::size_t>(n) + 128) * sizeof(KOV_cmpx16)));
    zffti_(&n, area + n);
    for (int k = 0; k < n; ++k) area[k] = {1.0, -1.0};
    zfftf_(&n, area, area + n);
    std::free(area);
  } else {
    auto *table = static_cast<double *>(std::malloc((2 * static_cast<std::size_t>(n) + 15) * sizeof(double)));
    std::vector<double> x(n, 0.5);
    dffti_(&n, table);
    dfftf_(&n, x.data(), table);
    std::free(table);
  }
}

TEST(FftpackResources, MemoryGrowsOnlyWithDistinctLengths) {
  const std::size_t plans_before = kov::fft::cached_plan_count<double>();
  const long sweep = 2L * kMaxLength;
  for (long i = 0; i < sweep; ++i) cycle(i);
  // Every length of both kinds is planned once.
  EXPECT_EQ(kov::fft::cached_plan_count<double>() - plans_before, static_cast<std::size_t>(sweep));
  const std::size_t heap = heap_in_use();
  for (long i = sweep; i < 100000; ++i) cycle(i);
  EXPECT_EQ(kov::fft::cached_plan_count<double>() - plans_before, static_cast<std::size_t>(sweep));
  // A little slack for the allocator's own bookkeeping; a table's worth
  // kept per cycle would be gigabytes.
  EXPECT_LT(heap_in_use(), heap + (64u << 10));
}

// Complex float and real double transforms of thread t's own data with its
// own tables, forward then backward, repeated.
struct Work {
  int n;
  std::vector<KOV_cmpx8> area, c;
  std::vector<double> table, r;
  explicit Work(int n) : n(n), area(4 * n + 128), c(n), table(2 * n + 15), r(n) {
    for (int i = 0; i < n; ++i) {
      c[i] = {static_cast<float>(ffttest::value(2 * i, n)), static_cast<float>(ffttest::value(2 * i + 1, n))};
      r[i] = ffttest::value(i, 3 * n);
    }
  }
  void run() {
    cffti_(&n, area.data() + n);
    dffti_(&n, table.data());
    for (int rep = 0; rep < 20; ++rep) {
      cfftf_(&n, c.data(), area.data() + n);
      dfftf_(&n, r.data(), table.data());
      cfftb_(&n, c.data(), area.data() + n);
      dfftb_(&n, r.data(), table.data());
      for (KOV_cmpx8 &v : c) v = {v.real / static_cast<float>(n), v.imag / static_cast<float>(n)};
      for (double &v : r) v /= n;
    }
    cfftf_(&n, c.data(), area.data() + n);
    dfftf_(&n, r.data(), table.data());
  }
};

void threads_match_serial(const std::vector<int> &lengths) {
  std::vector<Work> threaded, serial;
  for (int n : lengths) threaded.emplace_back(n), serial.emplace_back(n);
  {
    std::vector<std::thread> pool;
    for (Work &w : threaded) pool.emplace_back([&w] { w.run(); });
    for (std::thread &t : pool) t.join();
  }
  for (Work &w : serial) w.run();
  for (std::size_t t = 0; t < lengths.size(); ++t) {
    const int n = lengths[t];
    EXPECT_EQ(std::memcmp(threaded[t].c.data(), serial[t].c.data(), n * sizeof(KOV_cmpx8)), 0) << "thread " << t;
    EXPECT_EQ(std::memcmp(threaded[t].r.data(), serial[t].r.data(), n * sizeof(double)), 0) << "thread " << t;
  }
}

TEST(FftpackResources, EightThreadsOfOneLength) {
  threads_match_serial(std::vector<int>(8, 2401));
}

// Lengths no table had yet: the threads plan while the others transform.
TEST(FftpackResources, EightThreadsOfDifferentLengths) {
  threads_match_serial({2003, 2048, 2100, 2187, 2250, 2310, 2401, 2500});
}

}  // namespace
