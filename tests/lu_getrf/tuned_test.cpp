// The tuned double path: its decision on a setup's matrix, the buffers it
// keeps with the setup, and its factorisation against the generic kernel's
// on the same matrix (the same pivots, factors within 1e-12).
#include <gtest/gtest.h>
#include <mpi.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "getrf_support.h"
#include "vrenk_lu_getrf.h"
#include "vrenk_lu_setup.h"
#include "vrenk_lu_update.h"
#include "vrenk_sysinfo.h"

extern "C" void pdgetrf_(int *, int *, double *, int *, int *, int *, int *, int *);

namespace {

using gtest_lu::Dist;
using gtest_lu::Grid;

// Grows the row count of the grid as far as the process count allows.
std::pair<int, int> shape() {
  // Finds the largest divisor p with p * p <= np, so p <= q: 6 processes give 2 x 3, 4 give 2 x 2
  // and 5 give 1 x 5.
  int np = 1;
  MPI_Comm_size(MPI_COMM_WORLD, &np);
  int p = 1;
  for (int r = 1; r * r <= np; ++r)
    if (np % r == 0) p = r;
  return {p, np / p};
}

int cache_bytes() {
  int iam = 0, np = 0;
  blacs_pinfo_(&iam, &np);  // starts the library
  int c = 0;
  KOV_i_get_ecache_size(&c);
  return c;
}

// A setup over a descriptor that names only what the path reads.
struct TestSetup {
  // The descriptor d points at pd in the same object, so a TestSetup has to stay where it was
  // built. The id is the key by which the library finds the setup, and the destructor removes it
  // by that key.
  VRENK_PBLAS_descriptor_t pd{};
  VRENK_descriptor_t d{};
  int id = 0;
  lu_setup_p s = nullptr;
  TestSetup(int type, int size, void *data, int mb, const int *desc9 = nullptr) {
    d.type = KOV_data_type(type);
    d.size = size;
    d.rank = 2;
    d.local_data_address = data;
    if (desc9) {
      pd = {desc9[0], desc9[1], desc9[2], desc9[3], desc9[4], desc9[5], desc9[6], desc9[7], desc9[8]};
      d.pblas_descriptor = &pd;
    }
    VRENK_i_lu_setup(&d, 0, 1, &id);
    s = VRENK_i_locate_lu_setup(id);
    // allocate_large_buffer takes no block size as an argument, so the test puts it into the setup
    // before any call that decides on the path.
    s->block_sizes[0] = mb;
    s->block_sizes[1] = mb;
  }
  ~TestSetup() { VRENK_i_remove_lu_setup(id); }
};

TEST(TunedLu, Decision) {
  const int cache = cache_bytes();
  // The alignment makes data + 1 a known bad case: it lies 8 bytes past a 64-byte boundary.
  alignas(64) static double data[16];
  // Each refused row changes one thing in the accepted first row: 1023 rows is one short of the
  // bound, and 32 is a block size the path does not take. Refusal for rows or block size still
  // expects mem_kind 2, while another element type or a misaligned address expects 1.
  struct Row {
    int type, size;
    void *data;
    int rows, mb;
    int answer, mem_kind;
  } table[] = {
      {KOV_TYPE_REAL8, 8, data, 1024, 24, 1, 2},
      {KOV_TYPE_REAL8, 8, data, 4096, 48, 1, 2},
      {KOV_TYPE_REAL8, 8, data, 1023, 24, 0, 2},
      {KOV_TYPE_REAL8, 8, data, 1024, 32, 0, 2},
      {KOV_TYPE_REAL8, 8, data + 1, 1024, 24, 0, 1},
      {KOV_TYPE_REAL4, 4, data, 1024, 24, 0, 1},
      {KOV_TYPE_CMPX8, 8, data, 1024, 24, 0, 1},
      {KOV_TYPE_CMPX16, 16, data, 1024, 24, 0, 1},
  };
  for (const Row &r : table) {
    TestSetup s(r.type, r.size, r.data, r.mb);
    // The value -5 is a marker: a refusal must leave bytes untouched, and an acceptance must
    // replace it with the cache size.
    int bytes = -5;
    EXPECT_EQ(allocate_large_buffer(s.s, r.rows, &bytes), r.answer)
        << "type " << r.type << " rows " << r.rows << " mb " << r.mb;
    EXPECT_EQ(s.s->mem_kind, r.mem_kind);
    if (r.answer) {
      EXPECT_EQ(bytes, cache);
    } else {
      EXPECT_EQ(bytes, -5);
    }
  }
}

TEST(TunedLu, WorkSpaceSizes) {
  // R and C bound the local rows of any process row and column.
  EXPECT_EQ(kov::lu::tuned_ws2_elements(1024, 1024, 24, 2, 2), (21 * 24 + 16) * 2 * 24);
  // The 1000 rows are 41 full blocks and 16 rows, so over 3 process rows the largest share is 14
  // blocks. The 2000 columns are 83 full blocks and 8 columns, so over 2 process columns it is 42
  // blocks. The sum of both shares is multiplied by the block size.
  EXPECT_EQ(kov::lu::tuned_ws2_elements(1000, 2000, 24, 3, 2), (14 * 24 + 42 * 24) * 24);
  // A process without local rows still gets room for one row of a panel, so the size is never zero
  // here.
  EXPECT_EQ(kov::lu::tuned_ws1_elements(0, 24), 24);
  EXPECT_EQ(kov::lu::tuned_ws1_elements(100, 48), 4800);
  for (int m_a : {1024, 1031, 2000})
    for (int p : {1, 2, 3, 4}) {
      // Takes the largest real share over the process rows. With a square matrix on a p x p grid
      // the column share is the same, which gives the factor 2 below.
      long most = 0;
      for (int r = 0; r < p; ++r) {
        int mb = 24, zero = 0, rr = r, pp = p, mm = m_a;
        most = std::max<long>(most, numroc_(&mm, &mb, &rr, &zero, &pp));
      }
      EXPECT_GE(kov::lu::tuned_ws2_elements(m_a, m_a, 24, p, p), 2 * most * 24);
    }
}

// The setup's packing buffer and work spaces, as the factor driver makes
// them for a matrix of n global rows; false where the path refuses it.
bool make_buffers(TestSetup &s, int n, int *bytes) {
  // The decision comes first because it also yields the byte count that the work space allocation
  // needs.
  if (allocate_large_buffer(s.s, n, bytes) != 1) return false;
  KOV_i_lu_allocate_work_space(&s.d, s.s, *bytes);
  return true;
}

// An n x n matrix of values in [-1, 1], the same on every process.
std::vector<double> random_square(int n, unsigned seed) {
  std::mt19937 rng(seed + unsigned(n));
  std::vector<double> out(size_t(n) * n);
  for (double &x : out) x = gtest_lu::random_value<double>(rng);
  return out;
}

// Returns memory on a 64-byte boundary, as the tuned path refuses a matrix that is off it, or null
// on failure. At least 8 doubles are requested, so an empty local part still gets a real block.
// The caller releases it with std::free.
double *aligned(size_t n) {
  void *p = nullptr;
  if (posix_memalign(&p, 64, std::max<size_t>(n, 8) * sizeof(double))) return nullptr;
  return static_cast<double *>(p);
}

TEST(TunedLu, SameFactorsAsTheGenericKernel) {
  auto [p, q] = shape();
  Grid g(p, q);
  ASSERT_TRUE(g.in());
  for (auto [n, mb] : std::vector<std::pair<int, int>>{{1024, 24}, {1100, 48}, {1031, 24}}) {
    SCOPED_TRACE("n " + std::to_string(n) + " mb " + std::to_string(mb));
    Dist<double> generic(g, n, n, mb);
    const std::vector<double> global = random_square(n, 77u);
    generic.scatter(g, global);
    const size_t local = generic.v.size();
    // Has the same local layout as generic.v, so generic.desc describes both arrays.
    double *tuned = aligned(local);
    ASSERT_NE(tuned, nullptr);
    std::copy(generic.v.begin(), generic.v.end(), tuned);

    TestSetup s(KOV_TYPE_REAL8, 8, tuned, mb, generic.desc);
    int bytes = 0;
    ASSERT_TRUE(make_buffers(s, n, &bytes));
    ASSERT_EQ(s.s->align_buffer_allocated, 1);
    ASSERT_EQ(s.s->work_spaces_allocated, 1);
    EXPECT_EQ(s.s->align_buffer->bytes, bytes);
    EXPECT_EQ(s.s->align_buffer->elements, bytes / 8);
    // The first work space follows this process's own row count, the second the global sizes and
    // the grid, so the latter is equal on all processes.
    EXPECT_EQ(s.s->work_spaces[0].elements, kov::lu::tuned_ws1_elements(generic.lr, mb));
    EXPECT_EQ(s.s->work_spaces[1].elements, kov::lu::tuned_ws2_elements(n, n, mb, p, q));
    for (int i = 0; i < 2; ++i)
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(s.s->work_spaces[i].data) % 64, 0u);
    // The kernel receives only the setup's id, so the lookups by id must return the very buffers
    // stored in the setup.
    double *buf = nullptr;
    get_align_mem_ptr(s.id, &buf);
    EXPECT_EQ(buf, s.s->align_buffer->data);
    double *ws1 = nullptr, *ws2 = nullptr;
    kov_i_lu_get_work_spaces_(&ws1, &ws2, &s.id);
    EXPECT_EQ(ws1, s.s->work_spaces[0].data);
    EXPECT_EQ(ws2, s.s->work_spaces[1].data);

    std::vector<int> piv_g(size_t(generic.lr + mb)), piv_t(piv_g);
    std::vector<double> work(size_t(std::max(1, generic.lr)) * mb);
    int one = 1, info_g = -1, info_t = -1;
    vrenk_pdgetrf_(&n, &n, generic.v.data(), &one, &one, generic.desc, piv_g.data(), &info_g,
                   work.data());
    // Twice under the same setup: nothing is allocated again.
    for (int round = 0; round < 2; ++round) {
      // Both arrays now hold factors, so they are loaded again from the global matrix. The
      // repeated allocation call must then keep the pointers seen in the first round.
      if (round == 1) {
        generic.scatter(g, global);
        std::copy(generic.v.begin(), generic.v.end(), tuned);
        vrenk_pdgetrf_(&n, &n, generic.v.data(), &one, &one, generic.desc, piv_g.data(),
                       &info_g, work.data());
        KOV_i_lu_allocate_work_space(&s.d, s.s, bytes);
        EXPECT_EQ(s.s->work_spaces[0].data, ws1);
        EXPECT_EQ(s.s->work_spaces[1].data, ws2);
        EXPECT_EQ(s.s->align_buffer->data, buf);
      }
      kov_new_pdgetrf_(&n, &n, tuned, &one, &one, generic.desc, piv_t.data(), &info_t, &s.id);
      EXPECT_EQ(info_t, 0);
      EXPECT_EQ(info_g, 0);
      int differ = 0;
      // Each process compares the pivots of its own local rows, so a mismatch shows on the process
      // that holds it.
      for (int i = 0; i < generic.lr; ++i) differ += piv_g[i] != piv_t[i];
      EXPECT_EQ(differ, 0);
      double d2 = 0, f2 = 0;
      for (size_t i = 0; i < local; ++i) {
        d2 += (tuned[i] - generic.v[i]) * (tuned[i] - generic.v[i]);
        f2 += generic.v[i] * generic.v[i];
      }
      // The squares are summed over all processes before dividing, so each one tests the same
      // global ratio ||tuned - generic||_F / ||generic||_F.
      double sums[2] = {d2, f2};
      MPI_Allreduce(MPI_IN_PLACE, sums, 2, MPI_DOUBLE, MPI_SUM, MPI_COMM_WORLD);
      EXPECT_LT(std::sqrt(sums[0] / sums[1]), 1e-12);
    }
    std::free(tuned);
  }
}

// The tuned path (with its look-ahead) against ScaLAPACK's pdgetrf_ on
// every grid shape of the process count: the same pivots and INFO, a
// scaled residual below 10. The sizes leave a narrow last panel, so the
// loop's last steps run without look-ahead.
TEST(TunedLu, PivotsAndResidualOfScalapack) {
  int np = 1;
  MPI_Comm_size(MPI_COMM_WORLD, &np);
  // With 6 processes this gives 1 x 6, 2 x 3 and 6 x 1. The 3 x 2 grid is added by hand because
  // shape() returns no more rows than columns.
  std::vector<std::pair<int, int>> grids{{1, np}, shape()};
  if (np > 1) grids.push_back({np, 1});
  if (np == 6) grids.push_back({3, 2});
  for (auto [p, q] : grids)
    for (auto [n, mb] : std::vector<std::pair<int, int>>{{1100, 48}, {1031, 24}}) {
      // The last panels have 1100 - 22 * 48 = 44 and 1031 - 42 * 24 = 23 columns.
      SCOPED_TRACE("grid " + std::to_string(p) + "x" + std::to_string(q) + " n " +
                   std::to_string(n) + " mb " + std::to_string(mb));
      Grid g(p, q);
      ASSERT_TRUE(g.in());
      Dist<double> theirs(g, n, n, mb);
      const std::vector<double> global = random_square(n, 91u);
      theirs.scatter(g, global);
      // Only a holder for the result: the factorisation runs in the aligned array, and its factors
      // are copied here afterwards so that gather can be used.
      Dist<double> ours(g, n, n, mb);
      double *tuned = aligned(theirs.v.size());
      ASSERT_NE(tuned, nullptr);
      std::copy(theirs.v.begin(), theirs.v.end(), tuned);
      TestSetup s(KOV_TYPE_REAL8, 8, tuned, mb, theirs.desc);
      int bytes = 0;
      ASSERT_TRUE(make_buffers(s, n, &bytes));

      std::vector<int> piv_o(size_t(theirs.lr + mb)), piv_t(piv_o);
      int one = 1, info_o = -1, info_t = -1;
      kov_new_pdgetrf_(&n, &n, tuned, &one, &one, theirs.desc, piv_o.data(), &info_o, &s.id);
      pdgetrf_(&n, &n, theirs.v.data(), &one, &one, theirs.desc, piv_t.data(), &info_t);
      EXPECT_EQ(info_o, 0);
      EXPECT_EQ(info_t, 0);
      std::copy(tuned, tuned + theirs.v.size(), ours.v.begin());
      std::free(tuned);
      // The gathered vectors hold the global pivot sequence on every process, so they can be
      // compared whole.
      auto pv_o = gtest_lu::gather_pivots(g, n, mb, piv_o, ours.lr);
      auto pv_t = gtest_lu::gather_pivots(g, n, mb, piv_t, theirs.lr);
      EXPECT_EQ(pv_o, pv_t) << "pivots differ from pdgetrf_'s";
      // The gather is a reduction over all processes, so it must stay outside the test for process
      // 0.
      auto f = ours.gather(g);
      double res = 0;
      int me = 0;
      MPI_Comm_rank(MPI_COMM_WORLD, &me);
      // Only process 0 holds the gathered factors. The broadcast gives the others the residual, so
      // all of them check the same number.
      if (me == 0) res = gtest_lu::residual<double>(global, f, pv_o, n, 0, 0, n, n);
      MPI_Bcast(&res, 1, MPI_DOUBLE, 0, MPI_COMM_WORLD);
      EXPECT_LT(res, 10.0);
    }
}

}  // namespace
