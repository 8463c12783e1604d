// The QR solve against LAPACK ?gels on the gathered matrix: rank-2 matrices
// spread over the processes (ScaLAPACK) or held by one process, stacks
// with the matrix axes at other positions, every floating type, and the
// argument checks and setup errors.
#include <algorithm>
#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "cholesky_support.h"

extern "C" {
#define QR_TEST_GELS(name)                                                                                     \
  void name(const char *, const int *, const int *, const int *, void *, const int *, void *, const int *,   \
            void *, const int *, int *, size_t)
QR_TEST_GELS(sgels_);
QR_TEST_GELS(dgels_);
QR_TEST_GELS(cgels_);
QR_TEST_GELS(zgels_);
#undef QR_TEST_GELS
}

namespace {

using densetest::value;
using densetest::fill;
using densetest::gather;
using densetest::real_t;
using densetest::type_code;
using movers::make_array;
using movers::make_grid;
using movers::Session;

class QrSolve : public Session {};

int world() { return kovtest::world_size(); }

template <class T>
void gels(int m, int n, int nrhs, T *a, T *b) {
  int info = -1, lwork = std::max(1, (m + nrhs) * 64);
  std::vector<T> work(lwork);
  if constexpr (std::is_same_v<T, float>) sgels_("N", &m, &n, &nrhs, a, &m, b, &m, work.data(), &lwork, &info, 1);
  if constexpr (std::is_same_v<T, double>) dgels_("N", &m, &n, &nrhs, a, &m, b, &m, work.data(), &lwork, &info, 1);
  if constexpr (std::is_same_v<T, std::complex<float>>)
    cgels_("N", &m, &n, &nrhs, a, &m, b, &m, work.data(), &lwork, &info, 1);
  if constexpr (std::is_same_v<T, std::complex<double>>)
    zgels_("N", &m, &n, &nrhs, a, &m, b, &m, work.data(), &lwork, &info, 1);
  EXPECT_EQ(info, 0);
}

// Matrix element (i, j) of instance q: entries in [-1, 1] with a heavier
// diagonal, well conditioned for every m >= n used here.
template <class T>
T element(long i, long j, long q) {
  const double x = static_cast<double>((7 * i + 13 * j + 5 * q + i * j) % 23) / 11.0 - 1.0;
  const double y = static_cast<double>((3 * i + 11 * j + q) % 17) / 8.0 - 1.0;
  return value<T>(x + (i == j ? 6.0 : 0.0), 0.5 * y);
}

template <class T>
T rhs(long i, long k, long q) {
  return value<T>(1.0 + static_cast<double>((i * 5 + 3 * k + q) % 13) - 6.0, 0.25 * static_cast<double>(k + 1));
}

template <class T>
double tol() {
  return std::is_same_v<real_t<T>, float> ? 2e-3 : 1e-10;
}

// Where the axes stand: the matrix axes (the same in A and B), the
// instance extents in order; the grids, blocks and block starts of the two
// operands.
struct Layout {
  const char *what;
  int rank;
  int row, col;
  std::vector<int> instances;
  std::vector<int> a_grid, b_grid;
  std::vector<int> a_blocks, b_blocks, a_starts, b_starts;
  std::vector<int> a_procs = {};  // A's grid over these processes (empty: all)
};

std::vector<int> place(const Layout &l, int row_extent, int col_extent) {
  return densetest::place_axes(l.rank, l.row, l.col, l.instances, row_extent, col_extent);
}

// Matrix coordinates and the instance number of a global index.
void split(const Layout &l, const long *g, long *r, long *c, long *q) {
  densetest::split_index(l.rank, l.row, l.col, l.instances, g, r, c, q);
}

// The first n rows of ?gels' answer, and the norm of the rest of each
// column (the residual |A x - b|, which does not depend on how Q was made).
template <class T>
struct Reference {
  std::vector<T> x;
  std::vector<double> residual;
};

template <class T>
Reference<T> reference(int m, int n, int nrhs, long q) {
  std::vector<T> a(static_cast<size_t>(m) * n), b(static_cast<size_t>(m) * nrhs);
  for (long j = 0; j < n; ++j)
    for (long i = 0; i < m; ++i) a[i + j * m] = element<T>(i, j, q);
  for (long k = 0; k < nrhs; ++k)
    for (long i = 0; i < m; ++i) b[i + k * m] = rhs<T>(i, k, q);
  gels<T>(m, n, nrhs, a.data(), b.data());
  Reference<T> ref{std::vector<T>(static_cast<size_t>(n) * nrhs), std::vector<double>(nrhs, 0.0)};
  for (long k = 0; k < nrhs; ++k) {
    for (long i = 0; i < n; ++i) ref.x[i + k * n] = b[i + k * m];
    double s = 0;
    for (long i = n; i < m; ++i) s += std::norm(b[i + k * m]);
    ref.residual[k] = std::sqrt(s);
  }
  return ref;
}

template <class T>
void check(const Layout &l, int m, int n, int nrhs) {
  SCOPED_TRACE(std::string(l.what) + ": m " + std::to_string(m) + " n " + std::to_string(n) + " nrhs " +
               std::to_string(nrhs) + " size " + std::to_string(sizeof(T)));
  long count = 1;
  for (int e : l.instances) count *= e;
  KOV_pgrid_t ga = make_grid(l.a_grid, l.a_procs), gb = make_grid(l.b_grid);
  KOV_array_t a = make_array(ga, place(l, m, n), type_code<T>(), l.a_blocks, l.a_starts);
  KOV_array_t b = make_array(gb, place(l, m, nrhs), type_code<T>(), l.b_blocks, l.b_starts);
  auto a_of = [&](const long *g) {
    long r = 0, c = 0, q = 0;
    split(l, g, &r, &c, &q);
    return element<T>(r, c, q);
  };
  auto b_of = [&](const long *g) {
    long r = 0, c = 0, q = 0;
    split(l, g, &r, &c, &q);
    return rhs<T>(r, c, q);
  };
  fill<T>(a, a_of);
  int id = 0;
  ASSERT_EQ(KOV_qr_factor(a, l.row, l.col, &id), 0);
  EXPECT_GT(id, 0);
  std::vector<Reference<T>> ref;
  for (long q = 0; q < count; ++q) ref.push_back(reference<T>(m, n, nrhs, q));
  const std::vector<int> be = place(l, m, nrhs);
  // Twice from the same right-hand sides: the setup and A survive a solve.
  for (int round = 0; round < 2; ++round) {
    fill<T>(b, b_of);
    ASSERT_EQ(KOV_qr_solve(a, b, id), 0);
    const std::vector<T> got = gather<T>(b);
    std::vector<double> rest(count * nrhs, 0.0);
    double worst = 0;
    std::vector<long> g(l.rank, 0);
    for (size_t e = 0; e < got.size(); ++e) {
      long left = static_cast<long>(e);
      for (int k = 0; k < l.rank; ++k) {
        g[k] = left % be[k];
        left /= be[k];
      }
      long r = 0, c = 0, q = 0;
      split(l, g.data(), &r, &c, &q);
      if (r < n)
        worst = std::max(worst, static_cast<double>(std::abs(got[e] - ref[q].x[r + c * n])));
      else
        rest[q * nrhs + c] += std::norm(got[e]);
    }
    EXPECT_LT(worst, tol<T>());
    double residual = 0;
    for (long q = 0; q < count; ++q)
      for (int c = 0; c < nrhs; ++c)
        residual = std::max(residual, std::abs(std::sqrt(rest[q * nrhs + c]) - ref[q].residual[c]));
    EXPECT_LT(residual, tol<T>());
  }
  EXPECT_EQ(KOV_qr_free(&id), 0);
  EXPECT_EQ(id, -1);
  KOV_free(&a);
  KOV_free(&b);
  KOV_free_process_grid(&ga);
  KOV_free_process_grid(&gb);
}

std::vector<int> two_axes() { return densetest::two_axis_shape(); }

TEST_F(QrSolve, DistributedAgainstGels) {
  const int P = world();
  // Already on a one-row grid (no copy of A), and re-blocked from two axes.
  const Layout row{"one-row A", 2, 0, 1, {}, {1, P}, two_axes(), {61, 7}, {11, 2}, {}, {}};
  check<double>(row, 61, 25, 3);
  check<double>(row, 30, 30, 4);
  const Layout spread{"two-axis A", 2, 0, 1, {}, two_axes(), {P, 1}, {9, 5}, {8, 3}, {}, {}};
  check<double>(spread, 57, 40, 1);
  check<double>(spread, 33, 33, 35);
  // The row axis second: axes exchanged on the way in.
  const Layout swapped{"swapped axes", 2, 1, 0, {}, two_axes(), {1, P}, {4, 6}, {3, 5}, {}, {}};
  check<double>(swapped, 45, 20, 2);
  check<float>(spread, 40, 17, 3);
  check<std::complex<float>>(row, 29, 13, 2);
  check<std::complex<double>>(swapped, 37, 37, 3);
  // A on two of the processes, the last one first: the others hold no part
  // of it and skip the ScaLAPACK calls.
  if (P >= 3) {
    const Layout part{"A on processes P-1 and 0", 2, 0, 1, {}, {1, 2}, two_axes(), {35, 4}, {6, 2}, {}, {},
                      {P - 1, 0}};
    check<double>(part, 35, 19, 3);
  }
}

TEST_F(QrSolve, HeldByOneProcessAgainstGels) {
  const int P = world();
  // A whole on the last process, B spread: B comes to A's process.
  const Layout last{"A on the last process", 2, 0, 1, {}, {1, P}, two_axes(), {50, 30}, {7, 4}, {0, P - 1}, {}};
  check<double>(last, 50, 30, 4);
  check<double>(last, 30, 30, 1);
  // The row axis second: A re-laid onto the first process, B with it.
  const Layout swapped{"A on the last process, axes exchanged", 2, 1, 0, {}, {1, P}, {P, 1}, {30, 50}, {3, 4},
                       {0, P - 1}, {}};
  check<double>(swapped, 50, 30, 2);
  // Both whole on process 0 already.
  const Layout both{"both on process 0", 2, 0, 1, {}, {1, P}, {P, 1}, {40, 21}, {40, 2}, {}, {}};
  check<std::complex<double>>(both, 40, 21, 2);
}

TEST_F(QrSolve, StacksAgainstGels) {
  const int P = world();
  const Layout stack{"stack", 3, 0, 1, {5}, {1, 1, P}, {P, 1, 1}, {}, {}, {}, {}};
  check<double>(stack, 30, 12, 3);
  check<double>(stack, 12, 12, 20);
  check<float>(stack, 24, 10, 2);
  check<std::complex<float>>(stack, 20, 9, 1);
  check<std::complex<double>>(stack, 18, 18, 4);
  // Row axis 2, column axis 0, the instances on axis 1; nrhs below n.
  const Layout moved{"row axis 2, column axis 0", 3, 2, 0, {7}, {1, P, 1}, {P, 1, 1}, {}, {}, {}, {}};
  check<double>(moved, 26, 11, 3);
  check<std::complex<double>>(moved, 15, 15, 2);
  // Matrix axes (3, 1) of a rank-4 array: instances on axes 0 and 2.
  const Layout four{"rank 4, axes (3, 1)", 4, 3, 1, {3, 2}, {1, 1, P, 1}, {P, 1, 1, 1}, {}, {}, {}, {}};
  check<double>(four, 21, 9, 2);
  // A stack on two of the processes, the last one first.
  if (P >= 3) {
    const Layout part{"stack on processes P-1 and 0", 3, 0, 1, {5}, {1, 1, 2}, {P, 1, 1}, {}, {}, {}, {}, {P - 1, 0}};
    check<double>(part, 16, 7, 2);
  }
}

TEST_F(QrSolve, SetupsAndArgumentChecks) {
  const int P = world();
  KOV_pgrid_t g = make_grid({1, P});
  KOV_pgrid_t g3 = make_grid({1, 1, P});
  KOV_array_t a = make_array(g, {20, 8}, KOV_TYPE_REAL8, {20, 3});
  KOV_array_t wide = make_array(g, {8, 20}, KOV_TYPE_REAL8, {8, 5});
  KOV_array_t b = make_array(g, {20, 2}, KOV_TYPE_REAL8, {20, 1});
  KOV_array_t b_rows = make_array(g, {21, 2}, KOV_TYPE_REAL8, {21, 1});
  KOV_array_t b_single = make_array(g, {20, 2}, KOV_TYPE_REAL4, {20, 1});
  KOV_array_t b_cube = make_array(g3, {20, 2, 3}, KOV_TYPE_REAL8, {});
  KOV_array_t cube = make_array(g3, {20, 8, 3}, KOV_TYPE_REAL8, {});
  KOV_array_t b_four = make_array(g3, {20, 2, 4}, KOV_TYPE_REAL8, {});
  fill<double>(a, [](const long *c) { return element<double>(c[0], c[1], 0); });
  fill<double>(wide, [](const long *c) { return element<double>(c[1], c[0], 0); });
  fill<double>(cube, [](const long *c) { return element<double>(c[0], c[1], c[2]); });
  KOV_set_safety(0);
  int id = 0, wide_id = 0, cube_id = 0;
  ASSERT_EQ(KOV_qr_factor(a, 0, 1, &id), 0);
  // A wide matrix factors, but its solve answers 14.
  ASSERT_EQ(KOV_qr_factor(wide, 0, 1, &wide_id), 0);
  EXPECT_EQ(KOV_qr_solve(wide, b, wide_id), KOV_ERR_ARG_EXTENTS);
  ASSERT_EQ(KOV_qr_factor(cube, 0, 1, &cube_id), 0);
  EXPECT_EQ(KOV_qr_solve(a, b_rows, id), KOV_ERR_ARG_EXTENTS);
  EXPECT_EQ(KOV_qr_solve(a, b_single, id), KOV_ERR_ARG_DTYPE);
  EXPECT_EQ(KOV_qr_solve(a, b_cube, id), KOV_ERR_ARG_RANK);
  // The instances of B must be A's.
  EXPECT_EQ(KOV_qr_solve(cube, b_four, cube_id), KOV_ERR_MATCH_EXTENTS);
  // A setup is not used on an array of another column extent or type than
  // the one it factored: its scalars would not fit.
  KOV_array_t narrow = make_array(g, {20, 7}, KOV_TYPE_REAL8, {20, 3});
  KOV_array_t single = make_array(g, {20, 8}, KOV_TYPE_REAL4, {20, 3});
  EXPECT_EQ(KOV_qr_solve(narrow, b, id), KOV_ERR_MATCH_EXTENTS);
  EXPECT_EQ(KOV_qr_solve(single, b_single, id), KOV_ERR_MATCH_DTYPE);
  KOV_free(&narrow);
  KOV_free(&single);
  // An id never issued: 33 before any check of the arrays.
  EXPECT_EQ(KOV_qr_solve(a, b, cube_id + 100), KOV_ERR_ARG_SETUP);
  EXPECT_EQ(KOV_qr_solve(a, b_cube, 0), KOV_ERR_ARG_SETUP);
  EXPECT_EQ(KOV_qr_solve(a, b_cube, -1), KOV_ERR_ARG_SETUP);
  KOV_set_safety(2);
  fill<double>(b, [](const long *c) { return rhs<double>(c[0], c[1], 0); });
  EXPECT_EQ(KOV_qr_solve(a, b, id), 0);
  // After the free the id is -1 and a second free, or a solve with the old
  // id, answers 33.
  const int old = id;
  EXPECT_EQ(KOV_qr_free(&id), 0);
  EXPECT_EQ(id, -1);
  KOV_set_safety(0);
  EXPECT_EQ(KOV_qr_free(&id), KOV_ERR_ARG_SETUP);
  EXPECT_EQ(id, -1);
  int again = old;
  EXPECT_EQ(KOV_qr_free(&again), KOV_ERR_ARG_SETUP);
  EXPECT_EQ(again, old);
  EXPECT_EQ(KOV_qr_solve(a, b, old), KOV_ERR_ARG_SETUP);
  KOV_set_safety(2);
  EXPECT_EQ(KOV_qr_free(&wide_id), 0);
  EXPECT_EQ(KOV_qr_free(&cube_id), 0);
  for (auto x : {a, wide, b, b_rows, b_single, b_cube, cube, b_four}) KOV_free(&x);
  KOV_free_process_grid(&g);
  KOV_free_process_grid(&g3);
}

}  // namespace
