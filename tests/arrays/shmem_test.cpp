// Node-shared storage (kinds KOV_USE_MMAP and KOV_USE_SHMGET): one System V
// segment per node holds the subgrids of the node's processes back to back
// in ascending world-rank order; the processes reach each other's parts;
// a node without elements gets no segment; nothing outlives KOV_free; an
// allocation that fails on one process fails on all of them.
//
// Every process of these jobs runs on one node. Segments are told apart from
// those of other jobs by their creator's process id (/proc/sysvipc/shm).
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"
#include "vrenk_desc.h"
#include "vrenk_global.h"

namespace {

class Library : public testing::Environment {
  void SetUp() override { ASSERT_EQ(KOV_init(), 0); }
  void TearDown() override { KOV_exit(); }
};
testing::Environment *const library = testing::AddGlobalTestEnvironment(new Library);

struct Segment {
  long id, size, cpid, nattch;
  unsigned mode;
};

// The segments of the IPC namespace made by one of the given processes.
std::vector<Segment> segments_of(const std::vector<int> &pids) {
  std::vector<Segment> out;
  std::ifstream in("/proc/sysvipc/shm");
  std::string line;
  std::getline(in, line);  // the heading
  while (std::getline(in, line)) {
    std::istringstream f(line);
    long key, lpid;
    Segment s{};
    std::string mode;
    if (!(f >> key >> s.id >> mode >> s.size >> s.cpid >> lpid >> s.nattch)) continue;
    s.mode = static_cast<unsigned>(std::stoul(mode, nullptr, 8));
    for (int p : pids)
      if (p == s.cpid) out.push_back(s);
  }
  return out;
}

std::vector<int> job_pids() {
  std::vector<int> pids(kovtest::world_size());
  int me = static_cast<int>(getpid());
  MPI_Allgather(&me, 1, MPI_INT, pids.data(), 1, MPI_INT, MPI_COMM_WORLD);
  return pids;
}

constexpr unsigned kMarkedForRemoval = 01000;  // SHM_DEST

// Elements of a block-cyclic axis held at grid coordinate c, block by block.
long held(long n, long nb, int c, int start, int P) {
  long count = 0;
  for (long b = 0; b * nb < n; ++b)
    if ((b + start) % P == c) count += std::min(nb, n - b * nb);
  return count;
}

void *attribute_ptr(KOV_array_t a, KOV_attr_type kind) {
  void *p = reinterpret_cast<void *>(uintptr_t{1});
  EXPECT_EQ(KOV_get_attribute(a, kind, 0, &p), 0);
  return p;
}

struct Layout {
  std::vector<long> bytes;     // by world rank
  std::vector<int> position;   // grid position of each world rank
};

// Checks the placement of every subgrid of a double array, reaches every
// part through another process's address, and frees the array.
void check_shared(KOV_array_t a, const Layout &L) {
  const int np = kovtest::world_size(), me = kovtest::world_rank();
  std::vector<long> offset(np);
  long total = 0;
  for (int w = 0; w < np; ++w) offset[w] = total, total += L.bytes[w];
  auto *d = static_cast<VRENK_descriptor_p>(a);
  ASSERT_NE(d->shm_descriptor, nullptr);
  auto *base = static_cast<char *>(attribute_ptr(a, KOV_SHARED_ADDR));
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(d->shm_descriptor->base_address, base);
  EXPECT_EQ(attribute_ptr(a, KOV_SGRID_ADDR), base + offset[me]);
  for (int w = 0; w < np; ++w)
    EXPECT_EQ(d->shm_descriptor->sgrid_addr[L.position[w]], base + offset[w]) << "rank " << w;

  // One segment, made by grid position 0, of the total size, attached by
  // all and already marked to go when the last one detaches.
  const std::vector<int> pids = job_pids();
  int creator = 0;
  for (int w = 0; w < np; ++w)
    if (L.position[w] == 0) creator = w;
  MPI_Barrier(MPI_COMM_WORLD);
  const std::vector<Segment> live = segments_of(pids);
  ASSERT_EQ(live.size(), 1u);
  EXPECT_EQ(live[0].cpid, pids[creator]);
  EXPECT_EQ(live[0].size, total);
  EXPECT_EQ(live[0].nattch, np);
  EXPECT_TRUE(live[0].mode & kMarkedForRemoval);

  // Each part is filled by the next process through its own mapping.
  const int owner = (me + np - 1) % np;
  auto *theirs = static_cast<double *>(d->shm_descriptor->sgrid_addr[L.position[owner]]);
  for (long i = 0; i < L.bytes[owner] / 8; ++i) theirs[i] = 1000.0 * owner + i;
  MPI_Barrier(MPI_COMM_WORLD);
  auto *mine = static_cast<double *>(attribute_ptr(a, KOV_SGRID_ADDR));
  long wrong = 0;
  for (long i = 0; i < L.bytes[me] / 8; ++i) wrong += mine[i] != 1000.0 * me + i;
  EXPECT_EQ(wrong, 0);
  MPI_Barrier(MPI_COMM_WORLD);

  EXPECT_EQ(KOV_free(&a), 0);
  MPI_Barrier(MPI_COMM_WORLD);
  EXPECT_TRUE(segments_of(pids).empty());
}

const KOV_alloc_type kSharedKinds[] = {KOV_USE_MMAP, KOV_USE_SHMGET};

TEST(SharedStorage, DefaultArrayIsOneSegmentInRankOrder) {
  const int np = kovtest::world_size();
  for (KOV_alloc_type kind : kSharedKinds) {
    SCOPED_TRACE(kind);
    // Axis 0 local, axis 1 split over a 1 x np grid in rank order.
    int extents[] = {5, 7};
    KOV_array_t a = nullptr;
    ASSERT_EQ(KOV_declare(&a, 2, extents, KOV_TYPE_REAL8, nullptr, kind), 0);
    Layout L;
    const long nb = (7 + np - 1) / np;
    for (int w = 0; w < np; ++w) {
      L.bytes.push_back(8 * 5 * held(7, nb, w, 0, np));
      L.position.push_back(w);
    }
    check_shared(a, L);
  }
}

// Grid positions that are not in rank order, and processes holding nothing
// between processes holding something: on three processes the parts are
// 24, 0 and 16 bytes at offsets 0, 24 and 24.
TEST(SharedStorage, PartsFollowRankOrderNotGridOrder) {
  int np = kovtest::world_size();
  std::vector<int> procs(np);
  for (int i = 0; i < np; ++i) procs[i] = i;
  if (np > 1) std::swap(procs[0], procs[1]);
  KOV_pgrid_t g = nullptr;
  ASSERT_EQ(KOV_set_process_grid(&g, 1, VRENK_MAJOR_COLUMN, &np, np, procs.data()), 0);
  for (KOV_alloc_type kind : kSharedKinds) {
    SCOPED_TRACE(kind);
    int extent = 5, block = 3, start = 1 % np;
    KOV_array_t a = nullptr;
    ASSERT_EQ(KOV_declare_detailed(&a, nullptr, 1, &extent, KOV_TYPE_REAL8, &block, &start,
                                   nullptr, g, kind),
              0);
    Layout L;
    L.bytes.resize(np);
    L.position.resize(np);
    for (int pos = 0; pos < np; ++pos) {
      L.position[procs[pos]] = pos;
      L.bytes[procs[pos]] = 8 * held(extent, block, pos, start, np);
    }
    if (np == 3) {
      EXPECT_EQ(L.bytes, (std::vector<long>{24, 0, 16}));
    }
    check_shared(a, L);
  }
  EXPECT_EQ(KOV_free_process_grid(&g), 0);
}

// Arrays alive at the same time never share a segment.
TEST(SharedStorage, EveryArrayHasItsOwnSegment) {
  int extents[] = {4, 2 * kovtest::world_size()};
  KOV_array_t a = nullptr, b = nullptr;
  ASSERT_EQ(KOV_declare(&a, 2, extents, KOV_TYPE_REAL8, nullptr, KOV_USE_SHMGET), 0);
  ASSERT_EQ(KOV_declare(&b, 2, extents, KOV_TYPE_REAL8, nullptr, KOV_USE_SHMGET), 0);
  auto *x = static_cast<double *>(attribute_ptr(a, KOV_SGRID_ADDR));
  auto *y = static_cast<double *>(attribute_ptr(b, KOV_SGRID_ADDR));
  ASSERT_NE(x, y);
  const std::vector<int> pids = job_pids();
  MPI_Barrier(MPI_COMM_WORLD);
  EXPECT_EQ(segments_of(pids).size(), 2u);
  x[0] = 1.0;
  y[0] = 2.0;
  MPI_Barrier(MPI_COMM_WORLD);
  EXPECT_EQ(x[0], 1.0);
  EXPECT_EQ(KOV_free(&a), 0);
  EXPECT_EQ(KOV_free(&b), 0);
}

// A process outside the array's grid agrees on the outcome and has no
// shared record.
TEST(SharedStorage, ProcessOutsideTheGridHasNoRecord) {
  const int np = kovtest::world_size(), me = kovtest::world_rank();
  int one = 1, first = 0;
  KOV_pgrid_t g = nullptr;
  ASSERT_EQ(KOV_set_process_grid(&g, 1, VRENK_MAJOR_COLUMN, &one, 1, &first), 0);
  int extent = 6;
  KOV_array_t a = nullptr;
  ASSERT_EQ(KOV_declare_detailed(&a, nullptr, 1, &extent, KOV_TYPE_INT4, nullptr, nullptr,
                                 nullptr, g, KOV_USE_SHMGET),
            0);
  auto *d = static_cast<VRENK_descriptor_p>(a);
  if (me == 0) {
    ASSERT_NE(d->shm_descriptor, nullptr);
    EXPECT_EQ(attribute_ptr(a, KOV_SGRID_ADDR), d->shm_descriptor->base_address);
    EXPECT_NE(d->shm_descriptor->base_address, nullptr);
  } else {
    EXPECT_EQ(d->shm_descriptor, nullptr);
    EXPECT_EQ(attribute_ptr(a, KOV_SGRID_ADDR), nullptr);
  }
  const std::vector<int> pids = job_pids();
  MPI_Barrier(MPI_COMM_WORLD);
  EXPECT_EQ(segments_of(pids).size(), 1u);
  // The grid's process frees its storage without waiting for the others:
  // they must have looked before it does.
  MPI_Barrier(MPI_COMM_WORLD);
  EXPECT_EQ(KOV_free(&a), 0);
  MPI_Barrier(MPI_COMM_WORLD);
  EXPECT_TRUE(segments_of(pids).empty());
  EXPECT_EQ(KOV_free_process_grid(&g), 0);
  (void)np;
}

// A node whose processes hold nothing: no segment, no addresses, code 0. A
// declared array always has its elements on some process of a single node,
// so the record of one is emptied by hand before the storage is made.
TEST(SharedStorage, NodeWithoutElementsGetsNoSegment) {
  const int np = kovtest::world_size();
  int extent = np;
  KOV_array_t a = nullptr;
  ASSERT_EQ(KOV_declare(&a, 1, &extent, KOV_TYPE_REAL8, nullptr, KOV_USE_MALLOC), 0);
  auto *d = static_cast<VRENK_descriptor_p>(a);
  void *own = d->local_data_address;
  d->extents[0] = 0;
  const std::vector<int> pids = job_pids();
  for (KOV_alloc_type kind : kSharedKinds) {
    SCOPED_TRACE(kind);
    ASSERT_EQ(kov_shmem_desc_init(d, kind), 0);
    EXPECT_EQ(d->local_data_address, nullptr);
    ASSERT_NE(d->shm_descriptor, nullptr);
    EXPECT_EQ(d->shm_descriptor->base_address, nullptr);
    EXPECT_EQ(d->shm_descriptor->A, nullptr);
    for (int pos = 0; pos < np; ++pos) EXPECT_EQ(d->shm_descriptor->sgrid_addr[pos], nullptr);
    MPI_Barrier(MPI_COMM_WORLD);
    EXPECT_TRUE(segments_of(pids).empty());
    EXPECT_EQ(KOV_i_shmem_desc_free(d), 0);
    EXPECT_EQ(d->shm_descriptor, nullptr);
  }
  d->extents[0] = extent;
  d->local_data_address = own;
  EXPECT_EQ(KOV_free(&a), 0);
}

// The last process cannot map the segment (its address space is limited):
// every process answers 91, and the segment made for it is gone.
TEST(SharedStorage, FailureOnOneProcessFailsEveryProcess) {
  const int np = kovtest::world_size(), me = kovtest::world_rank();
  const long segment = 1L << 30;
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_AS, &saved), 0);
  if (me == np - 1) {
    long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    const rlim_t used = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
    rlimit tight = saved;
    tight.rlim_cur = used + (64u << 20);
    ASSERT_LT(tight.rlim_cur, saved.rlim_max);
    ASSERT_EQ(setrlimit(RLIMIT_AS, &tight), 0);
  }
  const std::vector<int> pids = job_pids();
  ASSERT_EQ(KOV_set_safety(2), 0);  // reports are printed
  for (KOV_alloc_type kind : kSharedKinds) {
    SCOPED_TRACE(kind);
    int extents[] = {1, static_cast<int>(segment / 8)};
    KOV_array_t a = nullptr;
    std::string err;
    {
      kovtest::Capture c;
      EXPECT_EQ(KOV_declare(&a, 2, extents, KOV_TYPE_REAL8, nullptr, kind), KOV_ERR_MEMALLOC);
      err = c.text();
    }
    EXPECT_NE(err.find("KOV_ERR_MEMALLOC"), std::string::npos) << err;
    ASSERT_NE(a, nullptr);
    auto *d = static_cast<VRENK_descriptor_p>(a);
    EXPECT_EQ(d->shm_descriptor, nullptr);
    EXPECT_EQ(d->local_data_address, nullptr);
    MPI_Barrier(MPI_COMM_WORLD);
    EXPECT_TRUE(segments_of(pids).empty());
    EXPECT_EQ(KOV_free(&a), 0);
  }
  KOV_set_safety(0);
  if (me == np - 1) {
    ASSERT_EQ(setrlimit(RLIMIT_AS, &saved), 0);
  }
  // The same request succeeds once the limit is lifted.
  int extents[] = {1, static_cast<int>(segment / 8)};
  KOV_array_t a = nullptr;
  ASSERT_EQ(KOV_declare(&a, 2, extents, KOV_TYPE_REAL8, nullptr, KOV_USE_MMAP), 0);
  EXPECT_EQ(KOV_free(&a), 0);
}

}  // namespace
