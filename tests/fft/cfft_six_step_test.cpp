// The six-step transform of a vector in contiguous blocks, both widths,
// on groups of the first p processes, against FFTW's transform of the
// gathered vector: natural block order with back = 1, the transposed order
// otherwise, the inverse after the forward giving N x. Then the rank-1
// array driver on arrays in other layouts (blocks of 3, a grid of two
// processes inside the world, node segments), against the same reference.
#include <gtest/gtest.h>
#include <mpi.h>

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

#include "cfft_support.h"
#include "fft_reference.h"
#include "mpi_counters.h"
#include "vrenk_cfft_parallel.h"
#include "vrenk_fftpack.h"
#include "vrenk_types.h"

namespace {

using cffttest::Group;
using cffttest::world_rank;
using cffttest::world_size;
using cd = std::complex<double>;

class SixStep : public cffttest::Library {};

template <class C>
using real_of = decltype(C{}.real);

template <class C>
C sample(int64_t g) {
  return C{static_cast<real_of<C>>(ffttest::value(long(g), 3)),
           static_cast<real_of<C>>(ffttest::value(long(g), 4))};
}

// FFTW's forward transform (exponent -2 pi i) of the whole sample vector.
std::vector<cd> reference(int N, int sign) {
  std::vector<cd> x(N), y(N);
  for (int g = 0; g < N; ++g) x[g] = cd(ffttest::value(g, 3), ffttest::value(g, 4));
  fftw_plan p = fftw_plan_dft_1d(N, reinterpret_cast<fftw_complex *>(x.data()),
                                 reinterpret_cast<fftw_complex *>(y.data()), sign, FFTW_ESTIMATE);
  fftw_execute(p);
  fftw_destroy_plan(p);
  return y;
}

// max |got(i) - want(at(i))| / max |want| over the local elements.
template <class C, class At>
double error(const C *got, int64_t count, const std::vector<cd> &want, At at) {
  double err = 0, scale = 0;
  for (const cd &w : want) scale = std::max(scale, std::abs(w));
  for (int64_t i = 0; i < count; ++i)
    err = std::max(err, std::abs(cd(got[i].real, got[i].imag) - want[at(i)]));
  return err / scale;
}

template <class C>
double tolerance() {
  return sizeof(C) == 8 ? 1e-5 : 1e-12;
}

template <class C>
void six_step(C *a, C *b, int N, int dir, kov::fft::SixStepTables<C> &k, int back, MPI_Fint comm) {
  const int shm = 0;
  if constexpr (sizeof(C) == 8)
    fft1d_(a, b, nullptr, nullptr, &shm, &N, &dir, k.twiddles.data(), k.table_f.data(),
           k.table_e.data(), &back, &comm);
  else
    zfft1d_(a, b, nullptr, nullptr, &shm, &N, &dir, k.twiddles.data(), k.table_f.data(),
            k.table_e.data(), &back, &comm);
}

template <class C>
void run_vector(int N, int P) {
  SCOPED_TRACE(testing::Message() << "N " << N << " on " << P << ", " << sizeof(C) << " bytes");
  Group g(P);
  if (!g.member()) return;
  const int r = g.rank();
  const int64_t block = N / P, first = r * block;
  kov::fft::SixStepTables<C> k(N, P, r);
  std::vector<C> x(block), a(block), b(block);
  for (int64_t i = 0; i < block; ++i) x[i] = sample<C>(first + i);
  const std::vector<cd> want = reference(N, FFTW_FORWARD);

  a = x;
  six_step(a.data(), b.data(), N, -1, k, 1, g.handle());
  EXPECT_LT(error(a.data(), block, want, [&](int64_t i) { return first + i; }), tolerance<C>());

  // The inverse of the forward result: N x.
  six_step(a.data(), b.data(), N, 1, k, 1, g.handle());
  double err = 0;
  for (int64_t i = 0; i < block; ++i)
    err = std::max(err, std::abs(cd(a[i].real, a[i].imag) / double(N) - cd(x[i].real, x[i].imag)));
  EXPECT_LT(err, 10 * tolerance<C>());

  // back = 0: y(k2 + f k1) at k1 + e (k2 - r f/P).
  a = x;
  six_step(a.data(), b.data(), N, -1, k, 0, g.handle());
  const int e = k.split.e, f = k.split.f;
  EXPECT_LT(error(a.data(), block, want,
                  [&](int64_t i) {
                    const int64_t k1 = i % e, k2 = i / e + int64_t{r} * (f / P);
                    return k2 + int64_t{f} * k1;
                  }),
            tolerance<C>());
}

TEST_F(SixStep, MatchesFftw) {
  for (int P : {1, 2, 3, 4, 6, 8})
    if (P <= world_size()) {
      run_vector<KOV_cmpx8>(2304, P);
      run_vector<KOV_cmpx16>(2304, P);
    }
  for (int P : {2, 4, 8})
    if (P <= world_size()) {
      run_vector<KOV_cmpx8>(1 << 20, P);
      run_vector<KOV_cmpx16>(1 << 20, P);
    }
}

// The array driver. Layouts: the block layout over all processes (with
// the work vector, both in node segments when shared is set), blocks of 3
// over all processes, and blocks over a grid of the first two processes.
enum class Layout { block, block_shared, cyclic3, two_of_world };

template <class C>
void run_array(Layout layout, int N, int type) {
  SCOPED_TRACE(testing::Message() << "layout " << int(layout) << ", " << sizeof(C) << " bytes");
  const int world = world_size();
  const int P = layout == Layout::two_of_world ? std::min(2, world) : world;
  const int r = world_rank();
  const bool member = r < P;
  KOV_pgrid_t grid = nullptr;
  std::vector<int> procs(P);
  for (int q = 0; q < P; ++q) procs[q] = q;
  int shape[] = {P};
  ASSERT_EQ(KOV_set_process_grid(&grid, 1, VRENK_MAJOR_COLUMN, shape, P, procs.data()), 0);
  const KOV_alloc_type kind = layout == Layout::block_shared ? KOV_USE_SHMGET : KOV_USE_MALLOC;
  int extents[] = {N}, blocks[] = {layout == Layout::cyclic3 ? 3 : N / P}, starts[] = {0};
  KOV_array_t ha = nullptr, hw = nullptr;
  ASSERT_EQ(KOV_declare_detailed(&ha, nullptr, 1, extents, static_cast<KOV_data_type>(type), blocks,
                                 starts, nullptr, grid, kind),
            0);
  KOV_boolean_t flags[] = {0};
  ASSERT_EQ(KOV_declare(&hw, 1, extents, static_cast<KOV_data_type>(type), flags, kind), 0);
  auto *a = static_cast<VRENK_descriptor_p>(ha);
  if (layout == Layout::block_shared) {
    ASSERT_NE(a->shm_descriptor, nullptr);
  }
  // Global index of local element l.
  const int nb = blocks[0];
  auto global = [&](int64_t l) { return (l / nb) * nb * P + int64_t{r} * nb + l % nb; };
  const int64_t local = member ? a->subgrid_sizes[0] : 0;
  C *data = static_cast<C *>(a->local_data_address);
  for (int64_t l = 0; l < local; ++l) data[l] = sample<C>(global(l));
  kov::fft::SixStepTables<C> k(N, P, member ? r : 0);
  for (int round = 0; round < 2; ++round) {
    for (int64_t l = 0; l < local; ++l) data[l] = sample<C>(global(l));
    const long exchanges = kovtest::mpi_counts.alltoallv + kovtest::mpi_counts.alltoall;
    kov::fft::transform_1d(a, static_cast<VRENK_descriptor_p>(hw), k.twiddles.data(),
                           k.table_f.data(), k.table_e.data(), 1);
    // In node segments the three transposes send nothing; otherwise each
    // is one exchange (none on one process).
    const long made = kovtest::mpi_counts.alltoallv + kovtest::mpi_counts.alltoall - exchanges;
    if (layout == Layout::block_shared || P == 1) {
      EXPECT_EQ(made, 0);
    } else if (layout == Layout::block && member) {
      EXPECT_EQ(made, 3);
    }
    if (member) {
      EXPECT_LT(error(data, local, reference(N, FFTW_FORWARD), global), tolerance<C>());
    }
  }
  // Backward: exponent +2 pi i.
  for (int64_t l = 0; l < local; ++l) data[l] = sample<C>(global(l));
  kov::fft::transform_1d(a, static_cast<VRENK_descriptor_p>(hw), k.twiddles.data(),
                         k.table_f.data(), k.table_e.data(), -1);
  if (member) {
    EXPECT_LT(error(data, local, reference(N, FFTW_BACKWARD), global), tolerance<C>());
  }
  EXPECT_EQ(KOV_free(&ha), 0);
  EXPECT_EQ(KOV_free(&hw), 0);
  EXPECT_EQ(KOV_free_process_grid(&grid), 0);
}

TEST_F(SixStep, ArrayLayouts) {
  const int P = world_size();
  const int N = 144 * P * P;
  for (Layout l : {Layout::block, Layout::block_shared, Layout::cyclic3, Layout::two_of_world}) {
    run_array<KOV_cmpx8>(l, N, KOV_TYPE_CMPX8);
    run_array<KOV_cmpx16>(l, N, KOV_TYPE_CMPX16);
  }
}

}  // namespace
