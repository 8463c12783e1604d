// Memory of the print and array-file movers: while a large array is
// written, read and printed, what the library allocates at its peak stays
// under a bound far below the array's size, on every process and above
// all on the I/O process, which once held the whole section. The counts
// come from this program's own global operator new and delete.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <string>

#include "forall_support.h"
#include "io_support.h"

namespace {

std::atomic<long> live{0}, peak{0};

void note(long n) {
  const long now = live += n;
  long p = peak.load();
  while (now > p && !peak.compare_exchange_weak(p, now)) {
  }
}

constexpr size_t kHeader = 16;  // keeps the payload 16-byte aligned

}  // namespace

void *operator new(size_t n) {
  void *p = std::malloc(n + kHeader);
  if (!p) throw std::bad_alloc();
  *static_cast<size_t *>(p) = n;
  note(static_cast<long>(n));
  return static_cast<char *>(p) + kHeader;
}

void operator delete(void *p) noexcept {
  if (!p) return;
  char *b = static_cast<char *>(p) - kHeader;
  note(-static_cast<long>(*reinterpret_cast<size_t *>(b)));
  std::free(b);
}

void operator delete(void *p, size_t) noexcept { operator delete(p); }

namespace {

using foralltest::everywhere;
using foralltest::grid2;
using movers::make_array;
using movers::make_grid;

class IoMemory : public movers::Session {};

// Bytes allocated at the peak of f over what was live before it.
long peak_of(const std::function<void()> &f) {
  MPI_Barrier(MPI_COMM_WORLD);
  const long base = live.load();
  peak = base;
  f();
  return peak.load() - base;
}

// Runs f with the I/O process's standard output sent to /dev/null.
void quietly(const std::function<void()> &f) {
  std::fflush(stdout);
  const int saved = dup(1);
  const int null = open("/dev/null", O_WRONLY);
  dup2(null, 1);
  close(null);
  f();
  std::fflush(stdout);
  dup2(saved, 1);
  close(saved);
}

constexpr long kBound = 4L << 20;  // a few 1 MiB chunks
constexpr long kChunk = 1L << 20;

TEST(IoMemoryCounter, CountsWhatIsAllocated) {
  const long got = peak_of([] { std::string s(3 << 20, 'x'); });
  EXPECT_GE(got, 3L << 20);
}

// 2^20 doubles (8 MiB) in two layouts: a 1-D array in blocks of 1000 and
// a 2-D array in small blocks with a non-zero block start.
TEST_F(IoMemory, PeakStaysBoundedForALargeArray) {
  const int np = kovtest::world_size();
  const bool io = kovtest::world_rank() == 0;
  const std::string dir = iotest::scratch_dir(), bin = dir + "/big.bin", txt = dir + "/big.txt";
  struct Shape {
    std::vector<int> grid, ext, blocks, starts;
  } shapes[] = {{{np}, {1 << 20}, {1000}, {0}},
                {grid2(np), {1024, 1024}, {7, 5}, {np > 1 ? 1 : 0, 0}}};
  for (const Shape &s : shapes) {
    SCOPED_TRACE(s.ext.size() == 1 ? "1-D" : "2-D");
    KOV_pgrid_t g = make_grid(s.grid);
    KOV_array_t a = make_array(g, s.ext, KOV_TYPE_REAL8, s.blocks, s.starts);
    KOV_array_t b = make_array(g, s.ext, KOV_TYPE_REAL8, s.blocks, s.starts);
    ASSERT_EQ(KOV_ramp(a), 0);  // element = its linear index, no allocation per element
    movers::fill_sentinel(b);
    const int r = static_cast<int>(s.ext.size());
    std::vector<int> lb(r, 0), ub(r), st(r, 1);
    for (int k = 0; k < r; ++k) ub[k] = s.ext[k] - 1;
    st[r - 1] = 8;  // an eighth of the array in text
    int rc[5] = {-1, -1, -1, -1, -1};
    const long w = peak_of([&] { rc[0] = KOV_write_array(a, bin.c_str(), "binary"); });
    const long rd = peak_of([&] { rc[1] = KOV_read_array(b, bin.c_str(), "binary"); });
    const long p = peak_of([&] { quietly([&] { rc[2] = KOV_print_array(a); }); });
    const long tw = peak_of([&] {
      rc[3] = KOV_write_sub_array(a, lb.data(), ub.data(), st.data(), txt.c_str(), "ascii");
    });
    const long tr = peak_of([&] {
      rc[4] = KOV_read_sub_array(b, lb.data(), ub.data(), st.data(), txt.c_str(), "ascii");
    });
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(everywhere(rc[i] == 0)) << i << ": " << rc[i];
    long bad = 0;
    movers::for_each_local(movers::desc(b), [&](const long *gi, unsigned char *e) {
      double v;
      std::memcpy(&v, e, sizeof v);
      bad += v != static_cast<double>(movers::linear(gi, s.ext.data(), r));
    });
    EXPECT_EQ(movers::all_mismatches(bad), 0);
    for (long peak_bytes : {w, rd, p, tw, tr}) EXPECT_TRUE(everywhere(peak_bytes < kBound)) << peak_bytes;
    // The counter sees the movers' buffers: the I/O process holds a chunk.
    EXPECT_TRUE(everywhere(!io || (w >= kChunk && rd >= kChunk))) << w << " " << rd;
    EXPECT_EQ(KOV_free(&a), 0);
    EXPECT_EQ(KOV_free(&b), 0);
  }
  if (io) {
    std::remove(bin.c_str());
    std::remove(txt.c_str());
    rmdir(dir.c_str());
  }
}

}  // namespace
