// The library's distributed Cholesky kernel against LAPACK's ?potrf_ on the
// whole matrix and ScaLAPACK's p?potrf_ on the same layout: both
// triangles, every floating type, every grid shape the process count
// allows, blocks that do not divide the order and non-zero first process
// rows and columns; the other triangle untouched; and matrices whose first
// non-positive leading minor lies in various blocks and process columns,
// refused at the same column as LAPACK and ScaLAPACK with what ScaLAPACK
// leaves in the array.
#include <gtest/gtest.h>
#include <mpi.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <string>
#include <utility>
#include <vector>

#include "lu_support.h"
#include "vrenk_la.hpp"
#include "vrenk_ppotrf.hpp"

namespace {

using lutest::Grid;

// Every shape p x q with p q = the process count.
std::vector<std::pair<int, int>> all_shapes() {
  int np = 1;
  MPI_Comm_size(MPI_COMM_WORLD, &np);
  std::vector<std::pair<int, int>> s;
  for (int p = 1; p <= np; ++p)
    if (np % p == 0) s.emplace_back(p, np / p);
  return s;
}

template <class T>
using real_of = kov::real_t<T>;

// A Hermitian matrix with the diagonal n + 1 and off-diagonal entries in
// the unit disc: diagonally dominant, so positive definite.
template <class T>
T entry(long i, long j, long n) {
  if (i == j) return T(static_cast<real_of<T>>(n + 1 + 0.1 * (i % 5)));
  const long r = std::min(i, j), c = std::max(i, j);
  const double x = 0.7 * std::sin(0.37 * r + 1.3 * c + 0.2), y = 0.7 * std::cos(0.91 * r - 0.4 * c);
  T v;
  if constexpr (kov::is_math_complex_v<T>)
    v = T(static_cast<real_of<T>>(x), static_cast<real_of<T>>(y));
  else
    v = static_cast<T>(x);
  if (i > j) {
    if constexpr (kov::is_math_complex_v<T>) v = std::conj(v);
  }
  return v;
}

template <class T>
double tolerance() {
  return std::is_same_v<real_of<T>, float> ? 2e-6 : 1e-13;
}

// A layout of an n x n matrix on one grid and its local part.
template <class T>
struct Local {
  const Grid &g;
  int n, nb, rsrc, csrc, lr = 0, lc = 0, desc[9] = {};
  std::vector<T> a;
  Local(const Grid &grid, int n_, int nb_, int rsrc_, int csrc_)
      : g(grid), n(n_), nb(nb_), rsrc(rsrc_), csrc(csrc_) {
    lr = lutest::local_count(n, nb, rsrc, g.myrow, g.nprow);
    lc = lutest::local_count(n, nb, csrc, g.mycol, g.npcol);
    lutest::descriptor(desc, g, n, n, nb, nb, rsrc, csrc);
    a.assign(static_cast<size_t>(std::max(1, lr)) * std::max(lc, 1), T(0));
  }
  int grow(int l) const { return ((l / nb) * g.nprow + (g.myrow - rsrc + g.nprow) % g.nprow) * nb + l % nb; }
  int gcol(int l) const { return ((l / nb) * g.npcol + (g.mycol - csrc + g.npcol) % g.npcol) * nb + l % nb; }
  T &at(int r, int c) { return a[r + static_cast<size_t>(c) * std::max(1, lr)]; }
  // Local elements from the global column-major matrix w.
  void fill(const std::vector<T> &w) {
    for (int c = 0; c < lc; ++c)
      for (int r = 0; r < lr; ++r) at(r, c) = w[grow(r) + static_cast<size_t>(gcol(c)) * n];
  }
};

template <class T>
std::vector<T> global_matrix(int n, int bad_column) {
  std::vector<T> w(static_cast<size_t>(n) * n);
  for (int c = 0; c < n; ++c)
    for (int r = 0; r < n; ++r) w[r + static_cast<size_t>(c) * n] = entry<T>(r, c, n);
  // The leading minor of order bad_column is the first that is not
  // positive: its last pivot is below -1.
  if (bad_column > 0) w[(bad_column - 1) * (static_cast<size_t>(n) + 1)] = T(-1);
  return w;
}

bool in_triangle(char uplo, int r, int c) { return uplo == 'U' ? r <= c : r >= c; }

struct Case {
  int n, nb, rsrc, csrc;
};

// The factor of every case, both triangles, against LAPACK; the other
// triangle keeps its input.
template <class T>
void check_factor(const Grid &g, char uplo, Case cs) {
  const int rsrc = cs.rsrc % g.nprow, csrc = cs.csrc % g.npcol;
  SCOPED_TRACE(std::string("uplo ") + uplo + " n " + std::to_string(cs.n) + " nb " + std::to_string(cs.nb) +
               " src " + std::to_string(rsrc) + "," + std::to_string(csrc) + " grid " + std::to_string(g.nprow) +
               "x" + std::to_string(g.npcol) + " element bytes " + std::to_string(sizeof(T)));
  const int n = cs.n;
  std::vector<T> w = global_matrix<T>(n, 0), ref = w;
  int info = -1;
  const char ul[2] = {uplo, 0};
  kov::la::potrf(ul, &n, ref.data(), &n, &info);
  ASSERT_EQ(info, 0);
  Local<T> loc(g, n, cs.nb, rsrc, csrc);
  loc.fill(w);
  int got = -1;
  kov::cholesky::ppotrf(uplo, n, loc.a.data(), loc.desc, &got);
  EXPECT_EQ(got, 0);
  double worst = 0, scale = 0;
  long changed = 0;
  for (int c = 0; c < loc.lc; ++c)
    for (int r = 0; r < loc.lr; ++r) {
      const int gr = loc.grow(r), gc = loc.gcol(c);
      const size_t p = gr + static_cast<size_t>(gc) * n;
      if (in_triangle(uplo, gr, gc)) {
        worst = std::max(worst, static_cast<double>(std::abs(loc.at(r, c) - ref[p])));
        scale = std::max(scale, static_cast<double>(std::abs(ref[p])));
      } else {
        changed += loc.at(r, c) != w[p];
      }
    }
  double all[2] = {worst, scale};
  MPI_Allreduce(MPI_IN_PLACE, all, 2, MPI_DOUBLE, MPI_MAX, MPI_COMM_WORLD);
  EXPECT_LE(all[0], tolerance<T>() * all[1]);
  EXPECT_EQ(changed, 0);
}

template <class T>
void factor_cases() {
  // Small blocks over many block columns as well, so that the kernel's
  // updates deferred over several block columns meet each other.
  const Case cases[] = {{1, 1, 0, 0},    {5, 2, 1, 0},     {37, 4, 0, 1},  {64, 64, 0, 0},
                        {97, 8, 1, 1},   {130, 16, 2, 1},  {150, 64, 1, 2}, {203, 4, 1, 0},
                        {300, 8, 0, 2}};
  for (auto shape : all_shapes()) {
    Grid g(shape);
    for (char uplo : {'U', 'L'})
      for (const Case &c : cases) check_factor<T>(g, uplo, c);
  }
}

TEST(CholeskyKernel, FactorsAsLapackFloat) { factor_cases<float>(); }
TEST(CholeskyKernel, FactorsAsLapackDouble) { factor_cases<double>(); }
TEST(CholeskyKernel, FactorsAsLapackComplex) { factor_cases<std::complex<float>>(); }
TEST(CholeskyKernel, FactorsAsLapackDoubleComplex) { factor_cases<std::complex<double>>(); }

// A refusal: the same column as LAPACK and as ScaLAPACK on the same
// layout, and the array as ScaLAPACK leaves it.
template <class T>
void check_refusal(const Grid &g, char uplo, int n, int nb, int bad) {
  SCOPED_TRACE(std::string("uplo ") + uplo + " n " + std::to_string(n) + " nb " + std::to_string(nb) + " column " +
               std::to_string(bad) + " grid " + std::to_string(g.nprow) + "x" + std::to_string(g.npcol) +
               " element bytes " + std::to_string(sizeof(T)));
  std::vector<T> w = global_matrix<T>(n, bad), ref = w;
  int info = -1;
  const char ul[2] = {uplo, 0};
  kov::la::potrf(ul, &n, ref.data(), &n, &info);
  ASSERT_EQ(info, bad);
  Local<T> mine(g, n, nb, 0, 0), peer(g, n, nb, 0, 0);
  mine.fill(w);
  peer.fill(w);
  int got = -1, peer_info = -1;
  kov::cholesky::ppotrf(uplo, n, mine.a.data(), mine.desc, &got);
  const int one = 1;
  kov::la::ppotrf(ul, &n, peer.a.data(), &one, &one, peer.desc, &peer_info);
  EXPECT_EQ(got, bad);
  EXPECT_EQ(peer_info, bad);
  double worst = 0, scale = 0;
  for (size_t i = 0; i < mine.a.size(); ++i) {
    worst = std::max(worst, static_cast<double>(std::abs(mine.a[i] - peer.a[i])));
    scale = std::max(scale, static_cast<double>(std::abs(peer.a[i])));
  }
  double all[2] = {worst, scale};
  MPI_Allreduce(MPI_IN_PLACE, all, 2, MPI_DOUBLE, MPI_MAX, MPI_COMM_WORLD);
  EXPECT_LE(all[0], 10 * tolerance<T>() * all[1]);
}

template <class T>
void refusal_cases() {
  // Columns in the first and the last block, at a block's first and last
  // column, in every process column of grids up to three columns wide.
  // Blocks of 64 as well, where LAPACK's blocked factor of a diagonal
  // block leaves other values than the column-by-column form, and many
  // small blocks, refused well after the first block columns.
  for (auto shape : all_shapes()) {
    Grid g(shape);
    for (char uplo : {'U', 'L'}) {
      for (int bad : {1, 2, 8, 9, 16, 20, 27, 33, 64, 70}) check_refusal<T>(g, uplo, 70, 8, bad);
      for (int bad : {40, 100, 150}) check_refusal<T>(g, uplo, 150, 64, bad);
      for (int bad : {70, 131, 166, 203}) check_refusal<T>(g, uplo, 203, 4, bad);
    }
  }
}

TEST(CholeskyKernel, RefusesAsScalapackFloat) { refusal_cases<float>(); }
TEST(CholeskyKernel, RefusesAsScalapackDouble) { refusal_cases<double>(); }
TEST(CholeskyKernel, RefusesAsScalapackComplex) { refusal_cases<std::complex<float>>(); }
TEST(CholeskyKernel, RefusesAsScalapackDoubleComplex) { refusal_cases<std::complex<double>>(); }

}  // namespace
