// The distributed transpose of column-split complex matrices, both widths,
// on groups of the first p processes: every element of the result is the
// element of the gathered matrix it must come from (index-valued data,
// compared bit for bit), through one all-to-all per call (counted); twice
// with the dimensions swapped gives the matrix back; one process leaves the
// source as it was; node segments give the message path's result without
// a message. The in-place form of square matrices, for powers of two and
// for other process counts, and the local pieces on their own.
#include <gtest/gtest.h>
#include <mpi.h>

#include <cstdint>
#include <vector>

#include "cfft_support.h"
#include "mpi_counters.h"
#include "vrenk_cfft_parallel.h"
#include "vrenk_types.h"

namespace {

using cffttest::Group;
using cffttest::indexed;
using cffttest::same;
using cffttest::world_size;
using kovtest::mpi_counts;

class Transpose : public cffttest::Library {};

template <class C>
void out_of_place(C *a, C *b, void *sa, void *sb, int shm, int R, int Cn, MPI_Fint comm) {
  if constexpr (sizeof(C) == 8)
    gtran_(a, b, sa, sb, &shm, &R, &Cn, &comm);
  else
    zgtran_(a, b, sa, sb, &shm, &R, &Cn, &comm);
}

template <class C>
void in_place(C *a, C *w1, C *w2, int n, int P, MPI_Fint comm) {
  if constexpr (sizeof(C) == 8)
    gtran_ip_(a, w1, w2, &n, &P, &comm);
  else
    zgtran_ip_(a, w1, w2, &n, &P, &comm);
}

// Process r's block of the column-split R x C matrix of index values.
template <class C>
std::vector<C> block_of(int R, int Cn, int P, int r) {
  const int cols = Cn / P;
  std::vector<C> a(static_cast<std::size_t>(R) * cols);
  for (int c = 0; c < cols; ++c)
    for (int i = 0; i < R; ++i)
      a[i + std::size_t(R) * c] = indexed<C>(i + int64_t{R} * (r * cols + c));
  return a;
}

// Whether b is process r's block of the transpose of that matrix: b(j, t)
// = M(r R/P + t, j).
template <class C>
bool is_transpose_block(const std::vector<C> &b, int R, int Cn, int P, int r) {
  const int rows = R / P;
  for (int t = 0; t < rows; ++t)
    for (int j = 0; j < Cn; ++j)
      if (!same(b[j + std::size_t(Cn) * t], indexed<C>(r * rows + t + int64_t{R} * j)))
        return false;
  return true;
}

struct Case {
  int R, C, P;
};

std::vector<Case> cases() {
  std::vector<Case> list;
  for (int p = 1; p <= world_size(); ++p) list.push_back({p, p, p});
  for (Case c : {Case{8, 12, 4}, Case{64, 32, 2}, Case{6, 9, 3}, Case{12, 18, 6}})
    if (c.P <= world_size()) list.push_back(c);
  return list;
}

template <class C>
void run_cases() {
  for (const Case &k : cases()) {
    SCOPED_TRACE(testing::Message() << k.R << " x " << k.C << " on " << k.P);
    Group g(k.P);
    if (!g.member()) continue;
    const std::vector<C> start = block_of<C>(k.R, k.C, k.P, g.rank());
    std::vector<C> a = start, b(static_cast<std::size_t>(k.C) * (k.R / k.P));
    // Twice, to catch state a call leaves behind.
    for (int round = 0; round < 2; ++round) {
      a = start;
      const long before = mpi_counts.alltoallv + mpi_counts.alltoall, sends = mpi_counts.sends;
      out_of_place(a.data(), b.data(), nullptr, nullptr, 0, k.R, k.C, g.handle());
      EXPECT_EQ(mpi_counts.alltoallv + mpi_counts.alltoall - before, k.P > 1 ? 1 : 0);
      EXPECT_EQ(mpi_counts.alltoall, 0);
      EXPECT_EQ(mpi_counts.sends, sends);
      EXPECT_TRUE(is_transpose_block(b, k.R, k.C, k.P, g.rank()));
      if (k.P == 1) {
        EXPECT_EQ(a.size(), start.size());
        for (std::size_t i = 0; i < a.size(); ++i) ASSERT_TRUE(same(a[i], start[i]));
      }
      // Transposed back with the dimensions swapped: the matrix again.
      out_of_place(b.data(), a.data(), nullptr, nullptr, 0, k.C, k.R, g.handle());
      for (std::size_t i = 0; i < a.size(); ++i) ASSERT_TRUE(same(a[i], start[i])) << i;
    }
  }
}

TEST_F(Transpose, MatchesGatheredTranspose) {
  run_cases<KOV_cmpx8>();
  run_cases<KOV_cmpx16>();
}

// shm = 1 with segments that hold the whole matrices: no message, two
// barriers, the message path's values bit for bit. The arrays are R x C
// and C x R on a 1 x P grid of all processes, one run of columns each.
template <class C>
void run_segments(int type) {
  const int P = world_size(), rank = cffttest::world_rank();
  const int R = 4 * P, Cn = 6 * P;
  KOV_pgrid_t grid = nullptr;
  int shape[] = {1, P};
  ASSERT_EQ(KOV_set_process_grid(&grid, 2, VRENK_MAJOR_COLUMN, shape, 0, nullptr), 0);
  KOV_array_t ha = nullptr, hb = nullptr;
  int ea[] = {R, Cn}, eb[] = {Cn, R}, ba[] = {R, Cn / P}, bb[] = {Cn, R / P}, starts[] = {0, 0};
  ASSERT_EQ(KOV_declare_detailed(&ha, nullptr, 2, ea, static_cast<KOV_data_type>(type), ba, starts,
                                 nullptr, grid, KOV_USE_SHMGET),
            0);
  ASSERT_EQ(KOV_declare_detailed(&hb, nullptr, 2, eb, static_cast<KOV_data_type>(type), bb, starts,
                                 nullptr, grid, KOV_USE_SHMGET),
            0);
  auto *da = static_cast<VRENK_descriptor_p>(ha), *db = static_cast<VRENK_descriptor_p>(hb);
  ASSERT_NE(da->shm_descriptor, nullptr);
  ASSERT_NE(db->shm_descriptor, nullptr);
  C *la = static_cast<C *>(da->local_data_address), *lb = static_cast<C *>(db->local_data_address);
  const std::vector<C> start = block_of<C>(R, Cn, P, rank);
  std::copy(start.begin(), start.end(), la);
  // The message path on copies, for the reference.
  std::vector<C> ma = start, mb(static_cast<std::size_t>(Cn) * (R / P));
  const MPI_Fint world = MPI_Comm_c2f(MPI_COMM_WORLD);
  out_of_place(ma.data(), mb.data(), nullptr, nullptr, 0, R, Cn, world);
  const long exchanges = mpi_counts.alltoallv + mpi_counts.alltoall, sends = mpi_counts.sends;
  const long barriers = mpi_counts.barrier;
  MPI_Barrier(MPI_COMM_WORLD);
  out_of_place(la, lb, da->shm_descriptor->base_address, db->shm_descriptor->base_address, 1, R, Cn,
               world);
  MPI_Barrier(MPI_COMM_WORLD);
  if (P > 1) {
    EXPECT_EQ(mpi_counts.alltoallv + mpi_counts.alltoall, exchanges);
    EXPECT_EQ(mpi_counts.sends, sends);
    EXPECT_EQ(mpi_counts.barrier - barriers, 4);
  }
  for (std::size_t i = 0; i < mb.size(); ++i) ASSERT_TRUE(same(lb[i], mb[i])) << i;
  EXPECT_TRUE(is_transpose_block(mb, R, Cn, P, rank));
  // The source segment is read only.
  for (std::size_t i = 0; i < start.size(); ++i) ASSERT_TRUE(same(la[i], start[i]));
  EXPECT_EQ(KOV_free(&ha), 0);
  EXPECT_EQ(KOV_free(&hb), 0);
  EXPECT_EQ(KOV_free_process_grid(&grid), 0);
}

TEST_F(Transpose, NodeSegmentsSendNothing) {
  run_segments<KOV_cmpx8>(KOV_TYPE_CMPX8);
  run_segments<KOV_cmpx16>(KOV_TYPE_CMPX16);
}

// In place: n = 16 on 2, 4 and 8 processes; other counts pair by
// (i - r) mod P.
template <class C>
void run_in_place() {
  const Case list[] = {{16, 16, 2}, {16, 16, 4}, {16, 16, 8}, {18, 18, 3},
                       {12, 12, 6}, {5, 5, 5},   {7, 7, 1}};
  for (const Case &k : list) {
    if (k.P > world_size()) continue;
    SCOPED_TRACE(testing::Message() << "n " << k.R << " on " << k.P);
    Group g(k.P);
    if (!g.member()) continue;
    const int m = k.R / k.P;
    std::vector<C> a = block_of<C>(k.R, k.R, k.P, g.rank()), w1(std::size_t(m) * m),
                   w2(std::size_t(m) * m);
    const long exchanges = mpi_counts.alltoallv + mpi_counts.alltoall;
    in_place(a.data(), w1.data(), w2.data(), k.R, k.P, g.handle());
    EXPECT_EQ(mpi_counts.alltoallv + mpi_counts.alltoall, exchanges);
    EXPECT_TRUE(is_transpose_block(a, k.R, k.R, k.P, g.rank()));
  }
}

TEST_F(Transpose, InPlaceSquare) {
  run_in_place<KOV_cmpx8>();
  run_in_place<KOV_cmpx16>();
}

// The local pieces: the transpose (leading dimensions not read), the
// block reorder (the fifth argument not read) and the equal-block
// exchange.
template <class C>
void run_pieces() {
  const int m = 3, n = 5, junk = -7;
  std::vector<C> a = block_of<C>(m, n, 1, 0), b(m * n);
  if constexpr (sizeof(C) == 8)
    dtran_(&m, &n, a.data(), &junk, b.data(), &junk);
  else
    rc_ztran_(&m, &n, a.data(), &junk, b.data(), &junk);
  EXPECT_TRUE(is_transpose_block(b, m, n, 1, 0));

  // a as 2 x 3 x 4, b as 2 x 4 x 3: b(:, j, i) = a(:, i, j).
  const int mm = 2, p = 3, k = 4;
  std::vector<C> x = block_of<C>(mm * p * k, 1, 1, 0), y(x.size());
  if constexpr (sizeof(C) == 8)
    dtran3_(&mm, &p, &k, x.data(), nullptr, y.data());
  else
    ztran3_(&mm, &p, &k, x.data(), nullptr, y.data());
  for (int i = 0; i < p; ++i)
    for (int j = 0; j < k; ++j)
      for (int t = 0; t < mm; ++t)
        ASSERT_TRUE(same(y[t + mm * (j + k * i)], x[t + mm * (i + p * j)]));

  // Block q of process r holds (r, q) repeated; what arrives at block q
  // must be (q, r).
  const int P = world_size(), r = cffttest::world_rank(), count = 3;
  std::vector<C> s(std::size_t(count) * P), out(s.size());
  for (int q = 0; q < P; ++q)
    for (int i = 0; i < count; ++i) s[q * count + i] = indexed<C>(1000 * r + 10 * q + i);
  const MPI_Fint world = MPI_Comm_c2f(MPI_COMM_WORLD);
  const long before = mpi_counts.alltoallv;
  if constexpr (sizeof(C) == 8)
    sp_cglobal23_(s.data(), out.data(), &count, &world);
  else
    sp_zglobal23_(s.data(), out.data(), &count, &world);
  EXPECT_EQ(mpi_counts.alltoallv - before, 1);
  for (int q = 0; q < P; ++q)
    for (int i = 0; i < count; ++i)
      ASSERT_TRUE(same(out[q * count + i], indexed<C>(1000 * q + 10 * r + i)));
}

TEST_F(Transpose, LocalPieces) {
  run_pieces<KOV_cmpx8>();
  run_pieces<KOV_cmpx16>();
}

}  // namespace
