// KOV_cshift: after a shift by s along axis k every element at global index
// y holds the element that was at y with y[k] replaced by (y[k] - s) mod n.
// Arrays hold index-valued data, so each element tells where it came from;
// every check is against that closed form.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "movers_support.h"
#include "mpi_traffic.h"
#include "test_support.h"
#include "vrenk_cshift.h"
#include "vrenk_desc.h"

extern "C" void kov_cshift_(KOV_array_t *a, int *axis, int *shift, int *ier);

namespace {

using namespace movers;

const int kKernelTypes[] = {KOV_TYPE_INT4, KOV_TYPE_REAL4, KOV_TYPE_REAL8, KOV_TYPE_CMPX8,
                            KOV_TYPE_CMPX16};

// Local elements that do not hold the element the closed form names.
long shift_mismatches(KOV_array_t a, int axis, long shift) {
  VRENK_descriptor_p d = desc(a);
  const long n = d->extents[axis];
  std::vector<long> x(d->rank);
  long bad = 0;
  for_each_local(d, [&](const long *y, unsigned char *p) {
    for (int i = 0; i < d->rank; ++i) x[i] = y[i];
    x[axis] = ((y[axis] - shift) % n + n) % n;
    auto v = value_of(d->type, linear(x.data(), d->extents, d->rank));
    if (std::memcmp(p, v.data(), v.size()) != 0) ++bad;
  });
  return bad;
}

std::vector<int> first_processes(int p) {
  std::vector<int> procs(p);
  for (int i = 0; i < p; ++i) procs[i] = i;
  return procs;
}

// The shifts of the table that lie strictly between -n and n.
std::vector<int> shifts_for(int n) {
  std::vector<int> out;
  for (int s : {-n + 1, -1, 1, 7, n - 1})
    if (s > -n && s < n) out.push_back(s);
  return out;
}

class Cshift : public Session {};

// Known answers of the ring schedule.
TEST_F(Cshift, ScheduleKnownAnswers) {
  int work[8];
  for (int p = 0; p < 4; ++p) EXPECT_EQ(KOV_i_get_cshift_schedule(p, 4, 2, work), p < 2 ? 1 : 2) << p;
  const int three[] = {1, 2, 1};
  for (int p = 0; p < 3; ++p) EXPECT_EQ(KOV_i_get_cshift_schedule(p, 3, 1, work), three[p]) << p;
  for (int p = 0; p < 3; ++p) EXPECT_EQ(KOV_i_get_cshift_schedule(p, 3, 0, work), 0);
  EXPECT_EQ(KOV_i_get_cshift_schedule(0, 2, 1, work), 1);
  EXPECT_EQ(KOV_i_get_cshift_schedule(1, 2, 1, work), 2);
}

// Every ring and distance completes under rendezvous semantics: each
// position sends to p + d and receives from p - d in its phase's order, and
// a send and its receive happen only when both stand first in line.
TEST_F(Cshift, ScheduleNeverDeadlocksWithBlockingSends) {
  for (int Q = 2; Q <= 16; ++Q) {
    std::vector<int> work(Q);
    for (int d = -(Q - 1); d <= Q - 1; ++d) {
      const int dd = ((d % Q) + Q) % Q;
      if (dd == 0) continue;
      // Per position: 0 = next is its send, 1 = next is its receive, 2 = done.
      std::vector<int> phase(Q), step(Q, 0);
      for (int p = 0; p < Q; ++p) {
        phase[p] = KOV_i_get_cshift_schedule(p, Q, d, work.data());
        ASSERT_TRUE(phase[p] == 1 || phase[p] == 2) << Q << " " << d;
      }
      auto next_op = [&](int p) -> char {  // 's', 'r' or 0
        if (step[p] >= 2) return 0;
        const bool send_first = phase[p] == 1;
        return (step[p] == 0) == send_first ? 's' : 'r';
      };
      bool progress = true;
      while (progress) {
        progress = false;
        for (int p = 0; p < Q; ++p) {
          const int q = (p + dd) % Q;  // p sends to q, q receives from p
          if (next_op(p) == 's' && next_op(q) == 'r') {
            ++step[p];
            ++step[q];
            progress = true;
          }
        }
      }
      for (int p = 0; p < Q; ++p) EXPECT_EQ(step[p], 2) << "Q " << Q << " d " << d << " p " << p;
    }
  }
}

// The table: ranks 1 to 3, every axis, 1 to 6 processes along it (the rest
// of the job on another grid axis when they divide evenly, else outside
// the grid), extents up to 37, blocks 1 to 5, block starts 0 and the last
// coordinate, and the shifts -n+1, -1, 1, 7 and n-1.
TEST_F(Cshift, ClosedFormOverLayouts) {
  const int world = world_size();
  const std::vector<int> all_extents = [] {
    std::vector<int> e;
    for (int i = 1; i <= 37; ++i) e.push_back(i);
    return e;
  }();
  const std::vector<int> some_extents = {1, 2, 3, 5, 6, 9, 12, 17, 24, 31, 37};
  long calls = 0, layouts = 0;
  int type_turn = 0;
  for (int r = 1; r <= 3; ++r) {
    for (int k = 0; k < r; ++k) {
      for (int P = 1; P <= std::min(6, world); ++P) {
        std::vector<int> shape(r, 1), procs;
        const int rest = world / P;
        if (r > 1 && rest > 1 && rest * P == world) {
          shape[(k + 1) % r] = rest;
        } else if (P < world) {
          procs = first_processes(P);
        }
        shape[k] = P;
        KOV_pgrid_t grid = make_grid(shape, procs);
        ASSERT_TRUE(grid);
        for (int n : r == 1 ? all_extents : some_extents) {
          for (int b = 1; b <= 5; ++b) {
            std::vector<int> extents(r), blocks(r, 2), starts(r, 0);
            for (int i = 0; i < r; ++i) extents[i] = i == 0 ? 3 : 2 + i;
            extents[k] = n;
            blocks[k] = b;
            if (b == 2 || b == 5) starts[k] = P - 1;
            const int type = kKernelTypes[type_turn++ % 5];
            KOV_array_t a = make_array(grid, extents, type, blocks, starts);
            ASSERT_TRUE(a);
            ++layouts;
            for (int s : shifts_for(n)) {
              SCOPED_TRACE("rank " + std::to_string(r) + " axis " + std::to_string(k) + " P " +
                           std::to_string(P) + " n " + std::to_string(n) + " block " +
                           std::to_string(b) + " start " + std::to_string(starts[k]) + " shift " +
                           std::to_string(s) + " " + type_name(type));
              fill_index(a);
              ASSERT_EQ(KOV_cshift(a, k, s), 0);
              ASSERT_EQ(all_mismatches(shift_mismatches(a, k, s)), 0);
              ++calls;
            }
            EXPECT_EQ(KOV_free(&a), 0);
          }
        }
        EXPECT_EQ(KOV_free_process_grid(&grid), 0);
      }
    }
  }
  if (world_rank() == 0) std::printf("%ld shifts over %ld layouts\n", calls, layouts);
  EXPECT_GT(calls, 1000);
  EXPECT_GT(layouts, 400);
}

// Arrays held whole by one process: declared (column-major) on the last
// process, and a row-major array attached to storage on process 0.
TEST_F(Cshift, ArraysHeldByOneProcess) {
  const std::vector<std::vector<int>> shapes = {{11}, {7, 5}, {4, 3, 5}};
  for (const auto &ext : shapes) {
    const int r = static_cast<int>(ext.size());
    for (int type : {KOV_TYPE_REAL8, KOV_TYPE_CMPX8}) {
      KOV_array_t a = nullptr;
      std::vector<int> e = ext;
      ASSERT_EQ(VRENK_declare_local(&a, r, e.data(), type, world_size() - 1), 0);
      for (int k = 0; k < r; ++k)
        for (int s : shifts_for(ext[k])) {
          SCOPED_TRACE("rank " + std::to_string(r) + " axis " + std::to_string(k) + " shift " +
                       std::to_string(s));
          fill_index(a);
          ASSERT_EQ(KOV_cshift(a, k, s), 0);
          EXPECT_EQ(all_mismatches(shift_mismatches(a, k, s)), 0);
        }
      EXPECT_EQ(KOV_free(&a), 0);
    }
  }
  std::vector<int> ext = {6, 9};
  std::vector<double> row(54);
  KOV_array_t a = nullptr;
  ASSERT_EQ(VRENK_i_attach_desc_to_local(&a, 2, ext.data(), KOV_TYPE_REAL8, 0, row.data(), 1), 0);
  for (int k = 0; k < 2; ++k)
    for (int s : shifts_for(ext[k])) {
      SCOPED_TRACE("row-major axis " + std::to_string(k) + " shift " + std::to_string(s));
      fill_index(a);
      ASSERT_EQ(KOV_cshift(a, k, s), 0);
      EXPECT_EQ(all_mismatches(shift_mismatches(a, k, s)), 0);
      // Row-major storage: element (i, j) at i * 9 + j.
      long bad = 0;
      if (world_rank() == 0)
        for (int i = 0; i < 6; ++i)
          for (int j = 0; j < 9; ++j) {
            const int si = k == 0 ? ((i - s) % 6 + 6) % 6 : i;
            const int sj = k == 1 ? ((j - s) % 9 + 9) % 9 : j;
            bad += row[i * 9 + j] != si + 6.0 * sj + 0.25;
          }
      EXPECT_EQ(all_mismatches(bad), 0);
    }
  EXPECT_EQ(VRENK_detach_desc_from_local(&a), 0);
}

// Refusals: the code, one report line per call at a non-zero safety level
// and none at level 0, and the array left as it was.
TEST_F(Cshift, RefusalsAndTheirReports) {
  KOV_pgrid_t g = make_grid({world_size(), 1});
  KOV_array_t a = make_array(g, {5, 4}, KOV_TYPE_REAL8, {2, 4});
  KOV_array_t i8 = make_array(g, {5, 4}, KOV_TYPE_INT8, {2, 4});
  ASSERT_TRUE(a && i8);
  const std::string who = "KOV error: KOV_cshift (process " + std::to_string(world_rank()) + "), error = ";
  struct Refusal {
    const char *name;
    KOV_array_t *array;
    int axis, shift, code;
    const char *tail;  // how the report line ends
  } refusals[] = {
      {"axis -1", &a, -1, 1, KOV_ERR_ARG_AXISNUM, " for arguments 2\n"},
      {"axis = rank", &a, 2, 1, KOV_ERR_ARG_AXISNUM, " for arguments 2\n"},
      {"shift n", &a, 0, 5, KOV_ERR_INDX_INVALID, " for arguments 3\n"},
      {"shift -n", &a, 0, -5, KOV_ERR_INDX_INVALID, " for arguments 3\n"},
      {"shift n on axis 1", &a, 1, 4, KOV_ERR_INDX_INVALID, " for arguments 3\n"},
      {"integer8", &i8, 0, 1, KOV_ERR_ARG_DTYPE, nullptr},
      {"shift 0", &a, 1, 0, 0, nullptr},
  };
  const int ext[] = {5, 4};
  for (const Refusal &r : refusals) {
    SCOPED_TRACE(r.name);
    for (int level : {0, 2}) {
      ASSERT_EQ(KOV_set_safety(level), 0);
      fill_index(*r.array);
      kovtest::Capture err;
      EXPECT_EQ(KOV_cshift(*r.array, r.axis, r.shift), r.code);
      int axis = r.axis + 1, shift = r.shift, twin = -1;
      kov_cshift_(r.array, &axis, &shift, &twin);
      EXPECT_EQ(twin, r.code);
      const std::string text = err.text();
      const int lines = level && r.code ? 2 : 0;
      EXPECT_EQ(kovtest::count(text, who), lines) << text;
      EXPECT_EQ(kovtest::count(text, "\n"), lines) << text;
      if (r.tail) {
        EXPECT_EQ(kovtest::count(text, r.tail), lines) << text;
      } else {
        EXPECT_EQ(kovtest::count(text, "for arguments"), 0) << text;
      }
      EXPECT_EQ(all_mismatches(mismatches(*r.array, ext)), 0) << "array changed";
    }
  }
  ASSERT_EQ(KOV_set_safety(0), 0);
  EXPECT_EQ(KOV_i_cshift(desc(i8), 0, 1), KOV_ERR_ARG_DTYPE);
  EXPECT_EQ(all_mismatches(mismatches(i8, ext)), 0);
  EXPECT_EQ(KOV_free(&a), 0);
  EXPECT_EQ(KOV_free(&i8), 0);
  EXPECT_EQ(KOV_free_process_grid(&g), 0);
}

// The twin takes the axis from 1 and moves data exactly as the C entry.
TEST_F(Cshift, FortranTwinAgrees) {
  const int P = world_size();
  struct Layout {
    std::vector<int> shape, extents, blocks;
  } layouts[] = {
      {{P, 1}, {13, 7}, {2, 3}},
      {{1, P}, {13, 7}, {2, 1}},
      {{1, P, 1}, {5, 6, 4}, {2, 1, 3}},
  };
  for (const Layout &l : layouts) {
    KOV_pgrid_t g = make_grid(l.shape);
    const int r = static_cast<int>(l.extents.size());
    for (int k = 0; k < r; ++k)
      for (int s : {-5, 3, 6}) {
        if (s <= -l.extents[k] || s >= l.extents[k]) continue;
        SCOPED_TRACE("rank " + std::to_string(r) + " axis " + std::to_string(k) + " shift " +
                     std::to_string(s));
        KOV_array_t c = make_array(g, l.extents, KOV_TYPE_CMPX16, l.blocks);
        KOV_array_t f = make_array(g, l.extents, KOV_TYPE_CMPX16, l.blocks);
        fill_index(c);
        fill_index(f);
        ASSERT_EQ(KOV_cshift(c, k, s), 0);
        int axis = k + 1, shift = s, ier = -1;
        kov_cshift_(&f, &axis, &shift, &ier);
        ASSERT_EQ(ier, 0);
        EXPECT_EQ(all_mismatches(shift_mismatches(c, k, s)), 0);
        EXPECT_EQ(all_mismatches(shift_mismatches(f, k, s)), 0);
        long count = desc(c)->size;
        for (int i = 0; i < r; ++i) count *= desc(c)->subgrid_sizes[i];
        const long differ = count && std::memcmp(desc(c)->local_data_address,
                                                 desc(f)->local_data_address, count) != 0;
        EXPECT_EQ(all_mismatches(differ), 0);
        EXPECT_EQ(KOV_free(&c), 0);
        EXPECT_EQ(KOV_free(&f), 0);
      }
    EXPECT_EQ(KOV_free_process_grid(&g), 0);
  }
}

// Messages of one shift, counted by peer.
struct Seen {
  std::map<int, long> sent, received;
};
Seen watch(KOV_array_t a, int axis, int shift) {
  traffic.start();
  EXPECT_EQ(KOV_cshift(a, axis, shift), 0);
  traffic.stop();
  return {traffic.sent_to, traffic.recv_from};
}

// Cyclic blocks of 1 shifted by 1 on 4 processes: one send to the
// successor and one receive from the predecessor, nothing else.
TEST_F(Cshift, CyclicShiftByOneIsOneMessageEachWay) {
  if (world_size() < 4) GTEST_SKIP() << "needs 4 processes";
  const int me = world_rank();
  for (int r : {1, 2}) {
    KOV_pgrid_t g = r == 1 ? make_grid({4}, first_processes(4)) : make_grid({4, 1}, first_processes(4));
    KOV_array_t a = r == 1 ? make_array(g, {24}, KOV_TYPE_REAL8, {1})
                           : make_array(g, {24, 3}, KOV_TYPE_REAL8, {1, 2});
    // First contact may set up communicators; watch the second call.
    ASSERT_EQ(KOV_cshift(a, 0, 2), 0);
    fill_index(a);
    Seen seen = watch(a, 0, 1);
    EXPECT_EQ(all_mismatches(shift_mismatches(a, 0, 1)), 0);
    if (me < 4) {
      EXPECT_EQ(seen.sent, (std::map<int, long>{{(me + 1) % 4, 1}})) << "rank " << r;
      EXPECT_EQ(seen.received, (std::map<int, long>{{(me + 3) % 4, 1}})) << "rank " << r;
    } else {
      EXPECT_TRUE(seen.sent.empty() && seen.received.empty());
    }
    EXPECT_EQ(KOV_free(&a), 0);
    EXPECT_EQ(KOV_free_process_grid(&g), 0);
  }
}

// Elements that stay on their process make no message: a shift by a
// multiple of block x processes, and any shift along an axis of grid
// extent 1.
TEST_F(Cshift, StayingElementsMakeNoMessage) {
  const int P = world_size();
  KOV_pgrid_t g = make_grid({P, 1});
  KOV_array_t a = make_array(g, {3 * 2 * P, 5}, KOV_TYPE_REAL4, {3, 5});
  ASSERT_EQ(KOV_cshift(a, 0, 3 * P), 0);
  for (auto [axis, shift] : {std::pair{0, 3 * P}, std::pair{0, -3 * P}, std::pair{1, 2}, std::pair{1, -4}}) {
    fill_index(a);
    Seen seen = watch(a, axis, shift);
    EXPECT_TRUE(seen.sent.empty() && seen.received.empty()) << axis << " " << shift;
    EXPECT_EQ(all_mismatches(shift_mismatches(a, axis, shift)), 0);
  }
  EXPECT_EQ(KOV_free(&a), 0);
  EXPECT_EQ(KOV_free_process_grid(&g), 0);
}

// 16 MiB per message, well above any eager limit, at every distance of the
// ring and in both directions; split shifts send two 8 MiB messages. The
// rank-2 array moves a piece of every column, so its messages are
// received into a buffer rather than straight into place.
TEST_F(Cshift, LargeMessagesAtEveryDistance) {
  const int P = world_size();
  if (P < 2) GTEST_SKIP() << "needs 2 processes";
  struct Big {
    std::vector<int> extents, blocks;
  } bigs[] = {
      {{P << 21}, {1 << 21}},            // doubles: 16 MiB a block
      {{P << 10, 2048}, {1 << 10, 2048}},  // 1024 x 2048 doubles a block
  };
  for (const Big &big : bigs) {
    const int r = static_cast<int>(big.extents.size()), B = big.blocks[0];
    std::vector<int> shape(r, 1);
    shape[0] = P;
    KOV_pgrid_t g = make_grid(shape);
    KOV_array_t a = make_array(g, big.extents, KOV_TYPE_REAL8, big.blocks);
    ASSERT_TRUE(a);
    VRENK_descriptor_p d = desc(a);
    auto *x = static_cast<double *>(d->local_data_address);
    const long rows = d->subgrid_sizes[0], cols = r > 1 ? d->subgrid_sizes[1] : 1;
    const long n = big.extents[0];
    std::vector<int> shifts;
    for (int dist = 1; dist < P; ++dist) {
      shifts.push_back(dist * B);
      shifts.push_back(-dist * B);
      shifts.push_back(dist * B - B / 2);
    }
    // Element (i, j) holds i + n j.
    for (int s : shifts) {
      SCOPED_TRACE("rank " + std::to_string(r) + " shift " + std::to_string(s));
      for (long j = 0; j < cols; ++j)
        for (long l = 0; l < rows; ++l) x[l + rows * j] = static_cast<double>(global_of(d, 0, l) + n * j);
      ASSERT_EQ(KOV_cshift(a, 0, s), 0);
      long bad = 0;
      for (long j = 0; j < cols; ++j)
        for (long l = 0; l < rows; ++l)
          bad += x[l + rows * j] != static_cast<double>(((global_of(d, 0, l) - s) % n + n) % n + n * j);
      EXPECT_EQ(all_mismatches(bad), 0);
    }
    EXPECT_EQ(KOV_free(&a), 0);
    EXPECT_EQ(KOV_free_process_grid(&g), 0);
  }
}

// Resident size of this process in bytes.
long resident_bytes() {
  std::ifstream status("/proc/self/status");
  std::string key;
  long kb = -1;
  while (status >> key) {
    if (key == "VmRSS:") {
      status >> kb;
      break;
    }
    status.ignore(1 << 20, '\n');
  }
  return kb * 1024;
}

// The shift keeps at most 64 MiB of work buffers: after a shift that moves
// half of a 256 MiB piece per process each way (KOVTEST_CSHIFT_MIB sets the
// size), through buffers for what leaves and what arrives, the resident
// size is back within that of the array alone, plus the cap and a margin
// for the heap.
TEST_F(Cshift, WorkBuffersKeptWithinTheCap) {
  if (world_size() != 2) GTEST_SKIP() << "runs at 2 processes";
  const char *mib = std::getenv("KOVTEST_CSHIFT_MIB");
  const long rows = 4096, cols = ((mib ? std::atol(mib) : 256) << 17) / rows;
  ASSERT_GT(cols, 0);
  ASSERT_LE(cols, 1L << 30);
  KOV_pgrid_t g = make_grid({2, 1});
  KOV_array_t a = make_array(g, {static_cast<int>(2 * rows), static_cast<int>(cols)}, KOV_TYPE_REAL8,
                             {static_cast<int>(rows), static_cast<int>(cols)});
  ASSERT_TRUE(a);
  auto *x = static_cast<double *>(desc(a)->local_data_address);
  // Element (i, j) holds i + n j.
  const long first = world_rank() * rows, n = 2 * rows, s = rows / 2 + 1;
  for (long j = 0; j < cols; ++j)
    for (long l = 0; l < rows; ++l) x[l + rows * j] = static_cast<double>(first + l + n * j);
  const long before = resident_bytes();
  ASSERT_EQ(KOV_cshift(a, 0, static_cast<int>(s)), 0);
  const long after = resident_bytes();
  long bad = 0;
  for (long j = 0; j < cols; ++j)
    for (long l = 0; l < rows; ++l)
      bad += x[l + rows * j] != static_cast<double>(((first + l - s) % n + n) % n + n * j);
  EXPECT_EQ(all_mismatches(bad), 0);
  EXPECT_LE(after - before, (64L << 20) + (16L << 20)) << "before " << before << " after " << after;
  EXPECT_EQ(KOV_free(&a), 0);
  EXPECT_EQ(KOV_free_process_grid(&g), 0);
}

// A buffer kept by a thread that ends goes with it; one kept by a thread
// that goes on stays for its next shift.
TEST_F(Cshift, KeptBuffersGoWhenTheirThreadEnds) {
  const long bytes = 32L << 20;
  auto keep_one = [bytes] {
    long capacity = 0;
    void *p = KOV_i_cshift_buffer_take(bytes, &capacity);
    std::memset(p, 1, static_cast<size_t>(bytes));
    KOV_i_cshift_buffer_give(p, capacity);
  };
  const long before = resident_bytes();
  std::thread worker(keep_one);
  worker.join();
  const long after_thread = resident_bytes();
  EXPECT_LE(after_thread - before, 8L << 20) << "before " << before << " after " << after_thread;
  keep_one();
  EXPECT_GE(resident_bytes() - after_thread, bytes / 2);
}

}  // namespace
