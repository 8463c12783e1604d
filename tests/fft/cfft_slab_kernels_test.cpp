// The by-address members of the slab family that the library's own paths
// do not call, each against a simple reference on index-valued data
// (compared bit for bit): the local transposes, the block reorders, the
// in-place block transpose, the pairwise in-place exchange, and the
// double-complex in-place two-axis slab transform against the out-of-place
// kernel's result.
#include <gtest/gtest.h>
#include <mpi.h>

#include <complex>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cfft_support.h"
#include "vrenk_cfft_slabs.h"
#include "vrenk_fftpack.h"

namespace {

using cffttest::indexed;
using cffttest::same;
using cffttest::world_rank;
using cffttest::world_size;

class SlabKernels : public cffttest::Library {};

template <class T>
std::vector<T> counting(int64_t n) {
  std::vector<T> v(n);
  for (int64_t i = 0; i < n; ++i) {
    if constexpr (std::is_same_v<T, float>)
      v[i] = static_cast<float>(i);
    else
      v[i] = indexed<T>(i);
  }
  return v;
}

template <class T>
bool equal(const std::vector<T> &x, const std::vector<T> &y) {
  if (x.size() != y.size()) return false;
  for (size_t i = 0; i < x.size(); ++i)
    if (std::memcmp(&x[i], &y[i], sizeof(T)) != 0) return false;
  return true;
}

// b (n x m) = transpose of the m x n a, by the definition.
template <class T>
std::vector<T> transposed(const std::vector<T> &a, int m, int n) {
  std::vector<T> b(a.size());
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < n; ++j) b[j + static_cast<int64_t>(i) * n] = a[i + static_cast<int64_t>(j) * m];
  return b;
}

// b (m x k x n) from a (m x n x k), by the definition.
template <class T>
std::vector<T> reordered(const std::vector<T> &a, int m, int n, int k) {
  std::vector<T> b(a.size());
  for (int j = 0; j < k; ++j)
    for (int i = 0; i < n; ++i)
      for (int t = 0; t < m; ++t) b[t + m * (j + static_cast<int64_t>(k) * i)] = a[t + m * (i + static_cast<int64_t>(n) * j)];
  return b;
}

struct Row {
  std::string what;
  std::function<bool()> check;
};

template <class T, class F>
bool transposes(F f) {
  const int m = 5, n = 7;
  const auto a = counting<T>(m * n);
  std::vector<T> b(a.size());
  f(a.data(), b.data(), &m, &n);
  return equal(b, transposed(a, m, n));
}

template <class T, class F>
bool reorders(F f) {
  const int m = 3, n = 4, k = 5;
  const auto a = counting<T>(m * n * k);
  std::vector<T> b(a.size());
  f(a.data(), b.data(), &m, &n, &k);
  return equal(b, reordered(a, m, n, k));
}

// The P x P block matrix of m-element blocks transposed in place.
template <class T, class F>
bool block_transposes(F f) {
  const int m = 3, P = 4;
  auto x = counting<T>(m * P * P);
  const auto a = x;
  std::vector<T> scratch(m);
  f(x.data(), scratch.data(), &m, &P);
  std::vector<T> want(a.size());
  for (int i = 0; i < P; ++i)
    for (int j = 0; j < P; ++j)
      for (int t = 0; t < m; ++t) want[t + m * (j + P * i)] = a[t + m * (i + P * j)];
  return equal(x, want);
}

TEST_F(SlabKernels, LocalMembersAgainstTheirDefinitions) {
  const Row rows[] = {
      {"clocal12_", [] { return transposes<KOV_cmpx8>(clocal12_); }},
      {"zlocal12_", [] { return transposes<KOV_cmpx16>(zlocal12_); }},
      {"slocal12_", [] { return transposes<float>(slocal12_); }},
      {"ctran_", [] { return transposes<KOV_cmpx8>(ctran_); }},
      {"ztran_", [] { return transposes<KOV_cmpx16>(ztran_); }},
      {"clocal23_", [] { return reorders<KOV_cmpx8>(clocal23_); }},
      {"zlocal23_", [] { return reorders<KOV_cmpx16>(zlocal23_); }},
      {"slocal23_", [] { return reorders<float>(slocal23_); }},
      {"clocal23_ip_", [] { return reorders<KOV_cmpx8>(clocal23_ip_); }},
      {"fcglobal23_", [] { return block_transposes<KOV_cmpx8>(fcglobal23_); }},
      {"fzglobal23_", [] { return block_transposes<KOV_cmpx16>(fzglobal23_); }},
      {"local23_ip 8", [] {
         auto x = counting<KOV_cmpx8>(3 * 4 * 6);
         const auto want = reordered(x, 3, 4, 6);
         return local23_ip(x.data(), 3, 4, 6, 8) == 0 && equal(x, want);
       }},
      {"local23_ip 16", [] {
         auto x = counting<KOV_cmpx16>(2 * 8 * 2);
         const auto want = reordered(x, 2, 8, 2);
         return local23_ip(x.data(), 2, 8, 2, 16) == 0 && equal(x, want);
       }},
      {"local23_ip no piece count", [] {
         auto x = counting<KOV_cmpx16>(2 * 3 * 5);
         const auto before = x;
         return local23_ip(x.data(), 2, 3, 5, 16) == -1 && equal(x, before);
       }},
  };
  for (const Row &r : rows) EXPECT_TRUE(r.check()) << r.what;
}

// Block q of every process's data goes to process q: afterwards block q
// of process r holds what process q had in its block r.
template <class C, class F>
void pairwise(F f) {
  const int P = world_size(), r = world_rank(), count = 3;
  std::vector<C> x(static_cast<size_t>(count) * P);
  auto tag = [&](int from, int block, int t) { return indexed<C>((from * P + block) * count + t); };
  for (int q = 0; q < P; ++q)
    for (int t = 0; t < count; ++t) x[q * count + t] = tag(r, q, t);
  f(x.data(), &count);
  for (int q = 0; q < P; ++q)
    for (int t = 0; t < count; ++t) EXPECT_TRUE(same(x[q * count + t], tag(q, r, t))) << q << " " << t;
}

TEST_F(SlabKernels, PairwiseExchangeInPlace) {
  if ((world_size() & (world_size() - 1)) != 0) GTEST_SKIP() << "needs a power of two";
  pairwise<KOV_cmpx8>(cglobal23_ip_);
  pairwise<KOV_cmpx16>(zglobal23_ip_);
}

// The in-place double-complex slab transform gives the out-of-place
// kernel's result.
TEST_F(SlabKernels, InPlaceDoubleSlabGivesTheOutOfPlaceResult) {
  const int P = world_size();
  if ((P & (P - 1)) != 0) GTEST_SKIP() << "needs a power of two";
  for (int back : {1, 2})
    for (int iflag : {1, -1}) {
      SCOPED_TRACE("back " + std::to_string(back) + " iflag " + std::to_string(iflag));
      int n0 = 4 * P, n1 = 2 * P;
      const int64_t local = static_cast<int64_t>(n0) * (n1 / P);
      std::vector<KOV_cmpx16> x(local), y(local), work(local);
      for (int64_t i = 0; i < local; ++i) x[i] = y[i] = indexed<KOV_cmpx16>(i + local * world_rank());
      VRENK_i_fast_fft2d_z_ip(x.data(), n0, n1, iflag, back);
      std::vector<KOV_cmpx16> t0(4 * n0 + 128), t1(4 * n1 + 128);
      zffti_(&n0, t0.data() + n0);
      zffti_(&n1, t1.data() + n1);
      const int shm = 0, dir = -iflag, out_back = 1;
      const MPI_Fint comm = MPI_Comm_c2f(MPI_COMM_WORLD);
      zfft2d_(y.data(), work.data(), nullptr, nullptr, &shm, &n0, &n1, &dir, t0.data(), t1.data(), &out_back,
              &comm);
      if (back == 1) {
        double err = 0, scale = 0;
        for (int64_t i = 0; i < local; ++i) {
          err = std::max(err, std::abs(std::complex<double>(x[i].real - y[i].real, x[i].imag - y[i].imag)));
          scale = std::max(scale, std::abs(std::complex<double>(y[i].real, y[i].imag)));
        }
        EXPECT_LT(err, 1e-12 * scale);
      } else {
        // The exchanged layout: rows r n0/P .. of every column, an
        // (n0/P) x n1 block; the slab result holds them at its own rows.
        const int m = n0 / P;
        std::vector<KOV_cmpx16> all(static_cast<size_t>(n0) * n1);
        MPI_Allgather(y.data(), static_cast<int>(local * 2), MPI_DOUBLE, all.data(), static_cast<int>(local * 2),
                      MPI_DOUBLE, MPI_COMM_WORLD);
        double err = 0;
        for (int j = 0; j < n1; ++j)
          for (int t = 0; t < m; ++t) {
            const KOV_cmpx16 g = x[t + static_cast<int64_t>(m) * j];
            const KOV_cmpx16 w = all[world_rank() * m + t + static_cast<int64_t>(n0) * j];
            err = std::max(err, std::abs(std::complex<double>(g.real - w.real, g.imag - w.imag)));
          }
        EXPECT_LT(err, 1e-9);
      }
    }
}

}  // namespace
