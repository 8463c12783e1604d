// QR factorisation and the extraction of Q and R: the factored R against
// LAPACK ?geqrf on the gathered matrix, Q and R from the extraction
// checked by their residual ||Q R - A|| / ||A||, the orthonormality of Q
// and the zeros below R's diagonal, on the distributed path (a rank-2
// matrix spread over the processes) and the per-instance path (stacks, a
// matrix held by one process); the setup ids and the argument checks.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <complex>
#include <string>
#include <vector>

#include "cholesky_support.h"
#include "vrenk_desc.h"

extern "C" {
// The arguments go by pointer, as Fortran expects, and in the order m, n, a, lda, tau, work,
// lwork, info. Matrix, tau and work are void pointers, so the geqrf template below can pass its T
// pointers without a cast.
void sgeqrf_(const int *, const int *, void *, const int *, void *, void *, const int *, int *);
void dgeqrf_(const int *, const int *, void *, const int *, void *, void *, const int *, int *);
void cgeqrf_(const int *, const int *, void *, const int *, void *, void *, const int *, int *);
void zgeqrf_(const int *, const int *, void *, const int *, void *, void *, const int *, int *);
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

using cplx = std::complex<double>;

// Adds nothing to Session; it only gives these tests a suite name of their own.
class Qr : public Session {};

int world() { return kovtest::world_size(); }

// Element (i, j) of instance q: pseudo-random in [-1, 1], with a heavier
// diagonal so that every instance has full rank.
template <class T>
T element(long i, long j, long q) {
  // The remainder lies in 0..2000 and is scaled to [-1, 1], provided x is not negative. For x = 3
  // the remainder is 1620, which gives 0.62, so the real part of element (0, 0) of instance 0 is
  // 2.62.
  const auto h = [](long x) { return static_cast<double>((x * 2654435761L) % 2001) / 1000.0 - 1.0; };
  const double d = i == j ? 2.0 : 0.0;
  return value<T>(d + h(i * 131 + j * 17 + q * 7919 + 3), h(i * 29 + j * 113 + q * 31 + 11));
}

// Factors an m x n column-major matrix in place with leading dimension m, so the columns must lie
// without gaps. tau needs room for min(m, n) elements.
template <class T>
void geqrf(int m, int n, T *a, T *tau) {
  // info starts at -1, so a type that matches none of the four branches fails the check at the end
  // instead of passing unfactored. The workspace keeps at least one element, even for n = 0.
  int info = -1, lwork = std::max(1, 64 * n);
  std::vector<T> work(lwork);
  if constexpr (std::is_same_v<T, float>) sgeqrf_(&m, &n, a, &m, tau, work.data(), &lwork, &info);
  if constexpr (std::is_same_v<T, double>) dgeqrf_(&m, &n, a, &m, tau, work.data(), &lwork, &info);
  if constexpr (std::is_same_v<T, std::complex<float>>) cgeqrf_(&m, &n, a, &m, tau, work.data(), &lwork, &info);
  if constexpr (std::is_same_v<T, std::complex<double>>) zgeqrf_(&m, &n, a, &m, tau, work.data(), &lwork, &info);
  EXPECT_EQ(info, 0);
}

// Bound for the residual and for the orthogonality. It is chosen by real_t<T>, so a complex type
// gets the bound of its components.
template <class T>
double tol() {
  return std::is_same_v<real_t<T>, float> ? 2e-5 : 1e-13;
}

// How an operand is declared: on the default grid (no shape), on a grid of
// the given shape and blocks, or (whole >= 0, rank 2) held whole by that
// process of a 1 x P grid.
struct Operand {
  // An empty grid selects the default declaration, and blocks and starts are then ignored. A whole
  // of 0 or more takes precedence over all three.
  std::vector<int> grid, blocks, starts;
  int whole = -1;
};

Operand whole_on(int p) { return Operand{{}, {}, {}, p}; }

// The caller owns the returned array and releases it with KOV_free. The process grid is freed here
// as soon as the array is made, so no caller has to keep track of it.
KOV_array_t declare(const Operand &o, const std::vector<int> &extents, int type) {
  if (o.whole >= 0) {
    KOV_pgrid_t g = make_grid({1, world()});
    // The block size equals the extents, so the matrix is a single block, and the start
    // coordinates {0, whole} put that block on one process. On a 1 x 4 grid whole = 3 leaves
    // processes 0 to 2 without elements.
    KOV_array_t a = make_array(g, extents, type, extents, {0, o.whole});
    KOV_free_process_grid(&g);
    return a;
  }
  if (o.grid.empty()) {
    KOV_array_t a = nullptr;
    // KOV_declare takes a pointer to non-const extents, hence the copy of the const argument.
    std::vector<int> e = extents;
    EXPECT_EQ(KOV_declare(&a, static_cast<int>(e.size()), e.data(), static_cast<KOV_data_type>(type), nullptr,
                          KOV_USE_MALLOC),
              0);
    return a;
  }
  KOV_pgrid_t g = make_grid(o.grid);
  KOV_array_t a = make_array(g, extents, type, o.blocks, o.starts);
  KOV_free_process_grid(&g);
  return a;
}

// Which factors the extraction is asked for; the one left out is passed as a null array.
enum Parts { kBoth, kOnlyR, kOnlyQ };

// row and col are axis numbers, not sizes: extents {30, 50} with row 1 and col 0 describe a matrix
// with m = 50 and n = 30. The layouts of a, q and r are independent of each other.
struct Case {
  std::string name;
  std::vector<int> extents;
  int row, col;
  Operand a, q, r;
  Parts parts = kBoth;
};

// The matrices of every instance of a gathered array, column-major, the
// instances numbered over the other axes in increasing order.
template <class T>
std::vector<std::vector<T>> instances(const std::vector<T> &full, const std::vector<int> &e, int row, int col) {
  const int rank = static_cast<int>(e.size()), rows = e[row], cols = e[col];
  // The product over no axes is 1, so a rank-2 array yields exactly one instance.
  long count = 1;
  for (int k = 0; k < rank; ++k)
    if (k != row && k != col) count *= e[k];
  std::vector<std::vector<T>> out(count, std::vector<T>(static_cast<size_t>(rows) * cols));
  std::vector<long> g(rank);
  for (size_t x = 0; x < full.size(); ++x) {
    // The position is split into coordinates with the first axis running fastest. With extents
    // {20, 12, 5}, row 0 and col 1, position 544 gives (4, 3, 2), which is instance 2, offset 4 +
    // 3 * 20 = 64.
    long rest = static_cast<long>(x), q = 0, stride = 1;
    for (int k = 0; k < rank; ++k) {
      g[k] = rest % e[k];
      rest /= e[k];
    }
    for (int k = 0; k < rank; ++k) {
      if (k == row || k == col) continue;
      // The lowest remaining axis runs fastest. For extents {8, 5, 2, 3} with row 1 and col 3 the
      // instance is g[0] + 8 * g[2], which numbers 16 matrices.
      q += g[k] * stride;
      stride *= e[k];
    }
    out[q][g[row] + g[col] * rows] = full[x];
  }
  return out;
}

// Global coordinates to (row, column, instance) as instances() numbers them.
template <class T>
T element_at(const long *g, const std::vector<int> &e, int row, int col) {
  // The value depends on global coordinates alone, so each process can fill its own elements
  // without communication and the matrix is the same for every layout. For rank 2 the instance
  // stays 0.
  long q = 0, stride = 1;
  for (int k = 0; k < static_cast<int>(e.size()); ++k) {
    if (k == row || k == col) continue;
    q += g[k] * stride;
    stride *= e[k];
  }
  return element<T>(g[row], g[col], q);
}

// Widening everything to double complex lets one set of checks serve all four element types, and
// keeps single-precision rounding out of the sums that measure the error.
cplx wide(float x) { return x; }
cplx wide(double x) { return x; }
cplx wide(std::complex<float> x) { return cplx(x.real(), x.imag()); }
cplx wide(cplx x) { return x; }

// Runs one case from start to end: fill, keep a copy, factor, compare R with LAPACK, extract twice
// and measure, then free the setup and the arrays. It is collective, because every process takes
// part in the gathers.
template <class T>
void check(const Case &c) {
  SCOPED_TRACE(c.name + " size " + std::to_string(sizeof(T)));
  const int m = c.extents[c.row], n = c.extents[c.col], k = std::min(m, n);
  std::vector<int> qe = c.extents, re = c.extents;
  // These are the reduced factors: Q is m x k and R is k x n, each keeping the axis order of A.
  // The wide 40 x 70 case has k = 40, so Q is 40 x 40 and R is 40 x 70.
  qe[c.col] = k;
  re[c.row] = k;
  KOV_array_t a = declare(c.a, c.extents, type_code<T>());
  KOV_array_t q = c.parts == kOnlyR ? nullptr : declare(c.q, qe, type_code<T>());
  KOV_array_t r = c.parts == kOnlyQ ? nullptr : declare(c.r, re, type_code<T>());
  fill<T>(a, [&](const long *g) { return element_at<T>(g, c.extents, c.row, c.col); });
  // The copy has to be taken before the factorisation, which overwrites A; both the LAPACK
  // reference and the residual start from it.
  const auto original = instances(gather<T>(a), c.extents, c.row, c.col);
  int id = 0;
  ASSERT_EQ(KOV_qr_factor(a, c.row, c.col, &id), 0);
  EXPECT_GT(id, 0);
  // This snapshot is used three times: for the comparison with LAPACK, as the exact source of the
  // extracted R, and to show that the extraction leaves A unchanged.
  const std::vector<T> factored = gather<T>(a);
  const auto fa = instances(factored, c.extents, c.row, c.col);

  // The factored R against LAPACK on each gathered instance.
  double worst_ref = 0;
  for (size_t i = 0; i < original.size(); ++i) {
    std::vector<T> ref = original[i], tau(k);
    geqrf<T>(m, n, ref.data(), tau.data());
    double diff = 0, scale = 0;
    for (int j = 0; j < n; ++j)
      for (int r0 = 0; r0 <= std::min(j, k - 1); ++r0) {
        // Signs are compared as they stand. A row of R with its sign flipped would still give a
        // valid factorisation together with a flipped column of Q, but it fails here, so the
        // reflectors must follow LAPACK's convention.
        diff = std::max(diff, std::abs(wide(fa[i][r0 + j * m]) - wide(ref[r0 + j * m])));
        scale = std::max(scale, std::abs(wide(ref[r0 + j * m])));
      }
    worst_ref = std::max(worst_ref, diff / scale);
  }
  // Looser than tol(), because single entries of R react to the conditioning of the matrix, while
  // the residual and the orthogonality of a Householder QR do not.
  const double ref_tol = std::is_same_v<real_t<T>, float> ? 1e-4 : 1e-12;
  EXPECT_LT(worst_ref, ref_tol);

  // The second round shows that one setup id serves repeated extractions. Zeroing Q and R first
  // means that results left over from the first round cannot pass for new ones.
  for (int round = 0; round < 2; ++round) {
    if (q) KOV_zero_elements(q);
    if (r) KOV_zero_elements(r);
    ASSERT_EQ(KOV_get_qr(a, q, r, id), 0);
    // A is left as the factorisation wrote it.
    EXPECT_TRUE(gather<T>(a) == factored);
    std::vector<std::vector<T>> qs, rs;
    if (q) qs = instances(gather<T>(q), qe, c.row, c.col);
    if (r) rs = instances(gather<T>(r), re, c.row, c.col);
    double residual = 0, orthogonality = 0, below = 0;
    for (size_t i = 0; i < original.size(); ++i) {
      // R: the factored upper trapezoid and exact zeros below it.
      if (r)
        for (int j = 0; j < n; ++j)
          for (int r0 = 0; r0 < k; ++r0) {
            // The extracted R has leading dimension k and the factored A has m, so the same
            // element sits at different offsets. Equality is exact, since the extraction should
            // copy these entries without arithmetic.
            const cplx got = wide(rs[i][r0 + j * k]);
            if (r0 > j)
              below = std::max(below, std::abs(got));
            else
              EXPECT_EQ(got, wide(fa[i][r0 + j * m]));
          }
      // Without Q there is nothing to multiply back, so residual and orthogonality stay 0 and only
      // the checks on R count.
      if (!q) continue;
      double err = 0, norm = 0;
      for (int j = 0; j < n; ++j)
        for (int r0 = 0; r0 < m; ++r0) {
          // (Q R)(r0, j) with R from the extraction or, Q alone, the factor.
          cplx s = 0;
          // The sum stops at the diagonal or at the last row of R. This matters when the factored
          // A stands in for R, because its entries below the diagonal hold reflectors, not zeros.
          // In the 40 x 70 case column 60 sums l = 0..39.
          for (int l = 0; l <= std::min(j, k - 1); ++l)
            s += wide(qs[i][r0 + l * m]) * (r ? wide(rs[i][l + j * k]) : wide(fa[i][l + j * m]));
          const cplx a0 = wide(original[i][r0 + j * m]);
          err += std::norm(s - a0);
          norm += std::norm(a0);
        }
      // Relative error in the Frobenius norm, taken per instance so that one bad instance is not
      // averaged away by the others.
      residual = std::max(residual, std::sqrt(err / norm));
      double off = 0;
      for (int j = 0; j < k; ++j)
        for (int l = 0; l < k; ++l) {
          // Entry (l, j) of Q^H Q; the conjugate belongs to column l and has no effect for real
          // types.
          cplx s = 0;
          for (int r0 = 0; r0 < m; ++r0) s += std::conj(wide(qs[i][r0 + l * m])) * wide(qs[i][r0 + j * m]);
          off += std::norm(s - cplx(l == j ? 1.0 : 0.0));
        }
      orthogonality = std::max(orthogonality, std::sqrt(off));
    }
    EXPECT_EQ(below, 0.0);
    EXPECT_LT(residual, tol<T>());
    EXPECT_LT(orthogonality, tol<T>());
    int me = 0;
    MPI_Comm_rank(MPI_COMM_WORLD, &me);
    // Printed once, by process 0 in the first round, and only for large matrices: of the cases
    // here the 600 x 400 one passes the limit.
    if (me == 0 && round == 0 && m * n > 10000)
      std::printf("%s: ||QR - A||/||A|| = %.3g, ||Q^H Q - I|| = %.3g, R against ?geqrf %.3g\n", c.name.c_str(),
                  residual, orthogonality, worst_ref);
  }
  // A successful free also resets the caller's id to -1.
  EXPECT_EQ(KOV_qr_free(&id), 0);
  EXPECT_EQ(id, -1);
  for (KOV_array_t x : {a, q, r})
    if (x) KOV_free(&x);
}

// The product of the shape is always the number of processes. Counts other than 4 and 6 fall back
// to a single row, so 5 gives 1 x 5.
std::vector<int> two_axes() {
  const int P = world();
  return P == 4 ? std::vector<int>{2, 2} : P == 6 ? std::vector<int>{2, 3} : std::vector<int>{1, P};
}

// The setup ids count from 1 in a process: this test comes first.
TEST_F(Qr, FactorCodesAndSetupIds) {
  const int P = world();
  KOV_set_safety(0);
  // 77 is a marker: the refused factorisations below must leave the caller's id as it was.
  int id = 77;
  int n = 6, ext2[2] = {6, 6};
  KOV_array_t line = nullptr, ints = nullptr, a = nullptr;
  ASSERT_EQ(KOV_declare(&line, 1, &n, KOV_TYPE_REAL8, nullptr, KOV_USE_MALLOC), 0);
  ASSERT_EQ(KOV_declare(&ints, 2, ext2, KOV_TYPE_INT4, nullptr, KOV_USE_MALLOC), 0);
  EXPECT_EQ(KOV_qr_factor(line, 0, 1, &id), KOV_ERR_ARG_RANK);
  EXPECT_EQ(id, 77);
  EXPECT_EQ(KOV_qr_factor(ints, 0, 1, &id), KOV_ERR_ARG_DTYPE);
  a = declare(Operand{{1, P}, {6, 2}, {}}, {6, 6}, KOV_TYPE_REAL8);
  fill<double>(a, [](const long *g) { return element<double>(g[0], g[1], 0); });
  // Equal axes, an axis past the last one and a negative axis each get the same code on this
  // rank-2 array.
  EXPECT_EQ(KOV_qr_factor(a, 1, 1, &id), KOV_ERR_ARG_AXISNUM);
  EXPECT_EQ(KOV_qr_factor(a, 0, 2, &id), KOV_ERR_ARG_AXISNUM);
  EXPECT_EQ(KOV_qr_factor(a, -1, 0, &id), KOV_ERR_ARG_AXISNUM);
  EXPECT_EQ(id, 77);
  int first = 0, second = 0, third = 0;
  EXPECT_EQ(KOV_qr_factor(a, 0, 1, &first), 0);
  // Factoring the already factored array again is fine here, since only the ids are examined and
  // not the numbers.
  EXPECT_EQ(KOV_qr_factor(a, 0, 1, &second), 0);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 2);
  EXPECT_EQ(KOV_qr_free(&first), 0);
  EXPECT_EQ(first, -1);
  EXPECT_EQ(KOV_qr_free(&first), KOV_ERR_ARG_SETUP);
  // Id 1 is free again by now, yet the next setup gets 3: ids are not reused.
  EXPECT_EQ(KOV_qr_factor(a, 0, 1, &third), 0);
  EXPECT_EQ(third, 3);
  int never = 12345;
  EXPECT_EQ(KOV_qr_free(&never), KOV_ERR_ARG_SETUP);
  EXPECT_EQ(never, 12345);
  // A stale copy of the freed id 1 is refused and, unlike after a successful free, keeps its
  // value.
  int one = 1;
  EXPECT_EQ(KOV_qr_free(&one), KOV_ERR_ARG_SETUP);
  EXPECT_EQ(one, 1);
  EXPECT_EQ(KOV_qr_free(&second), 0);
  EXPECT_EQ(KOV_qr_free(&third), 0);
  KOV_set_safety(2);
  for (KOV_array_t x : {line, ints, a}) KOV_free(&x);
}

TEST_F(Qr, DistributedPath) {
  const int P = world();
  const Operand dflt{};
  // The blocks do not divide the extents evenly: 40 rows in blocks of 7 make five full blocks and
  // one of 5.
  const Operand blocked{two_axes(), {7, 5}, {}};
  const Operand row_blocks{{P, 1}, {4, 9}, {}};
  const std::vector<Case> cases = {
      // The default 2-D grid: the factorisation re-blocks onto one row.
      {"600 x 400 on the default grid", {600, 400}, 0, 1, dflt, dflt, dflt},
      {"wide 40 x 70", {40, 70}, 0, 1, blocked, dflt, blocked},
      {"row axis 1, R only", {30, 50}, 1, 0, blocked, dflt, row_blocks, kOnlyR},
      {"row axis 1", {30, 50}, 1, 0, dflt, row_blocks, blocked},
      {"Q only", {45, 20}, 0, 1, row_blocks, blocked, dflt, kOnlyQ},
      {"Q and R held by process 0", {33, 21}, 0, 1, blocked, whole_on(0), whole_on(0)},
  };
  check<double>(cases[0]);
  for (size_t i = 1; i < cases.size(); ++i) check<double>(cases[i]);
  check<std::complex<float>>({"complex", {50, 36}, 0, 1, blocked, dflt, blocked});
  // The other element types pick cases by position, so inserting a case above changes what they
  // cover: 1 is the wide matrix and 2 is R only with row axis 1.
  check<std::complex<double>>(cases[1]);
  check<float>(cases[2]);
}

TEST_F(Qr, PerInstancePath) {
  const int P = world();
  const Operand dflt{};
  // Splits axis 2 alone. For the wide stack that is the instance axis, and with more than three
  // processes some hold no instance; for Q of the case with axes at other positions it is the row
  // axis.
  const Operand spread{{1, 1, P}, {}, {}};
  const std::vector<Case> cases = {
      {"stack of 5", {20, 12, 5}, 0, 1, dflt, dflt, dflt},
      // The fault this guards against: the source instances are m x n
      // apart, Q's m x k.
      {"wide stack of 3", {4, 6, 3}, 0, 1, spread, dflt, spread},
      {"axes at other positions", {7, 6, 9}, 2, 0, dflt, spread, dflt},
      {"held by the last process", {17, 11}, 0, 1, whole_on(P - 1), dflt, dflt},
      {"held by the last process, row axis 1", {11, 17}, 1, 0, whole_on(P - 1), whole_on(0), dflt},
      {"wide, held by the last process", {5, 9}, 0, 1, whole_on(P - 1), whole_on(P - 1), whole_on(0)},
  };
  for (const Case &c : cases) check<double>(c);
  check<float>({"float stack", {9, 7, 6}, 0, 1, dflt, dflt, dflt});
  check<float>(cases[2]);
  check<std::complex<double>>(cases[3]);
  // Instances run over axes 0 and 2, so these are 16 matrices of 5 x 3 whose elements are not
  // contiguous in the array.
  check<std::complex<double>>({"double_complex stack", {8, 5, 2, 3}, 1, 3, dflt, dflt, dflt});
  check<std::complex<float>>(cases[1]);
}

// A matrix held by the last process in the caller's storage, given on
// every process: only the holder's storage is factored and written, the
// others' buffers keep what they held.
TEST_F(Qr, CallerStorageOfOtherProcessesIsLeftAlone) {
  const int P = world(), m = 12, n = 7;
  KOV_pgrid_t g = make_grid({1, P});
  const bool holder = [] {
    int me = 0;
    MPI_Comm_rank(MPI_COMM_WORLD, &me);
    return me == world() - 1;
  }();
  // Every process allocates all three buffers in full and fills them with 5.0, the marker looked
  // for at the end. They are declared before the arrays that use them and outlive them.
  std::vector<double> sa(m * n, 5.0), sq(m * n, 5.0), sr(n * n, 5.0);
  // The extents also serve as block size, so the matrix is one block on process column P - 1.
  // KOV_DONOT_ALLOCATE makes the array work in the given buffer.
  auto on_last = [&](std::vector<int> e, std::vector<double> &buffer) {
    KOV_array_t x = nullptr;
    int starts[2] = {0, P - 1};
    EXPECT_EQ(KOV_declare_detailed(&x, buffer.data(), 2, e.data(), KOV_TYPE_REAL8, e.data(), starts, nullptr, g,
                                   KOV_DONOT_ALLOCATE),
              0);
    return x;
  };
  KOV_array_t a = on_last({m, n}, sa), q = on_last({m, n}, sq), r = on_last({n, n}, sr);
  fill<double>(a, [](const long *c) { return element<double>(c[0], c[1], 0); });
  std::vector<double> ref = gather<double>(a), tau(n);
  geqrf<double>(m, n, ref.data(), tau.data());
  int id = 0;
  ASSERT_EQ(KOV_qr_factor(a, 0, 1, &id), 0);
  ASSERT_EQ(KOV_get_qr(a, q, r, id), 0);
  const std::vector<double> got_a = gather<double>(a), got_r = gather<double>(r), got_q = gather<double>(q);
  double diff = 0;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < m; ++i) {
      if (i <= j) diff = std::max(diff, std::abs(got_a[i + j * m] - ref[i + j * m]));
      // R is only n x n, hence the limit on i. Its lower part is compared with 0, because there
      // the reference holds reflectors.
      if (i < n) diff = std::max(diff, std::abs(got_r[i + j * n] - (i <= j ? ref[i + j * m] : 0.0)));
    }
  EXPECT_LT(diff, 1e-12);
  double qtq = 0;
  for (int j = 0; j < n; ++j)
    for (int l = 0; l < n; ++l) {
      double s = 0;
      for (int i = 0; i < m; ++i) s += got_q[i + l * m] * got_q[i + j * m];
      qtq = std::max(qtq, std::abs(s - (l == j ? 1.0 : 0.0)));
    }
  EXPECT_LT(qtq, 1e-13);
  // With a single process that process is the holder, and this check does not apply.
  if (!holder) {
    for (const auto *b : {&sa, &sq, &sr})
      EXPECT_TRUE(std::all_of(b->begin(), b->end(), [](double x) { return x == 5.0; }));
  }
  EXPECT_EQ(KOV_qr_free(&id), 0);
  for (KOV_array_t x : {a, q, r}) KOV_free(&x);
  KOV_free_process_grid(&g);
}

// A matrix stored by rows (attached on process 0) is factored as the
// matrix it holds, not as its transpose: R matches ?geqrf of the gathered
// matrix, in both A and the extracted R.
TEST_F(Qr, RowMajorStorageIsFactoredAsItsMatrix) {
  const int m = 9, n = 5;
  int ea[2] = {m, n}, er[2] = {n, n};
  std::vector<double> sa(m * n), sr(n * n);
  KOV_array_t a = nullptr, r = nullptr;
  ASSERT_EQ(VRENK_attach_desc_to_local(&a, 2, ea, KOV_TYPE_REAL8, 0, sa.data()), 0);
  ASSERT_EQ(VRENK_attach_desc_to_local(&r, 2, er, KOV_TYPE_REAL8, 0, sr.data()), 0);
  fill<double>(a, [](const long *c) { return element<double>(c[0], c[1], 0); });
  // gather delivers the matrix column by column whatever its storage, so ref can go straight to
  // ?geqrf with leading dimension m.
  std::vector<double> ref = gather<double>(a), tau(n);
  geqrf<double>(m, n, ref.data(), tau.data());
  int id = 0;
  ASSERT_EQ(KOV_qr_factor(a, 0, 1, &id), 0);
  ASSERT_EQ(KOV_get_qr(a, nullptr, r, id), 0);
  const std::vector<double> got_a = gather<double>(a), got_r = gather<double>(r);
  double diff = 0;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i <= j; ++i) {
      // Only the upper triangle is compared, since the rest of A holds the reflectors. Factoring
      // the transpose would work on a 5 x 9 matrix and give other values.
      diff = std::max(diff, std::abs(got_a[i + j * m] - ref[i + j * m]));
      diff = std::max(diff, std::abs(got_r[i + j * n] - ref[i + j * m]));
    }
  EXPECT_LT(diff, 1e-12);
  EXPECT_EQ(KOV_qr_free(&id), 0);
  VRENK_detach_desc_from_local(&a);
  VRENK_detach_desc_from_local(&r);
}

TEST_F(Qr, ExtractionChecks) {
  const int P = world();
  // A is 8 x 5, so k = 5: Q has to be 8 x 5 and R 5 x 5. Each of the other arrays below departs
  // from that in one respect: columns, rank, type or rows.
  KOV_array_t a = declare(Operand{{1, P}, {8, 3}, {}}, {8, 5}, KOV_TYPE_REAL8);
  KOV_array_t q = declare(Operand{}, {8, 5}, KOV_TYPE_REAL8);
  KOV_array_t q_wide = declare(Operand{}, {8, 6}, KOV_TYPE_REAL8);
  KOV_array_t q_rank3 = declare(Operand{}, {8, 5, 1}, KOV_TYPE_REAL8);
  KOV_array_t r_float = declare(Operand{}, {5, 5}, KOV_TYPE_REAL4);
  KOV_array_t r_tall = declare(Operand{}, {8, 5}, KOV_TYPE_REAL8);
  fill<double>(a, [](const long *g) { return element<double>(g[0], g[1], 0); });
  int id = 0;
  ASSERT_EQ(KOV_qr_factor(a, 0, 1, &id), 0);
  const std::vector<double> factored = gather<double>(a);
  // The value 7 is a marker that shows whether the call refused for its type wrote anything.
  fill<float>(r_float, [](const long *) { return 7.0f; });
  KOV_set_safety(0);
  EXPECT_EQ(KOV_get_qr(a, nullptr, nullptr, id), 0);
  EXPECT_EQ(KOV_get_qr(a, nullptr, r_float, id), KOV_ERR_ARG_DTYPE);
  const std::vector<float> untouched = gather<float>(r_float);
  EXPECT_TRUE(std::all_of(untouched.begin(), untouched.end(), [](float x) { return x == 7.0f; }));
  EXPECT_EQ(KOV_get_qr(a, q_wide, nullptr, id), KOV_ERR_ARG_EXTENTS);
  EXPECT_EQ(KOV_get_qr(a, q, r_tall, id), KOV_ERR_ARG_EXTENTS);
  EXPECT_EQ(KOV_get_qr(a, q_rank3, nullptr, id), KOV_ERR_ARG_RANK);
  EXPECT_EQ(KOV_get_qr(a, q, nullptr, id + 1000), KOV_ERR_ARG_SETUP);
  // With both outputs null a valid id succeeds, as above, but an invalid one is still refused: the
  // id is checked even when there is nothing to extract.
  EXPECT_EQ(KOV_get_qr(a, nullptr, nullptr, -1), KOV_ERR_ARG_SETUP);
  KOV_set_safety(2);
  EXPECT_TRUE(gather<double>(a) == factored);
  EXPECT_EQ(KOV_qr_free(&id), 0);
  KOV_set_safety(0);
  // -1 is the value KOV_qr_free leaves behind, so extracting with a released id ends in this
  // error.
  EXPECT_EQ(KOV_get_qr(a, q, nullptr, -1), KOV_ERR_ARG_SETUP);
  KOV_set_safety(2);
  for (KOV_array_t x : {a, q, q_wide, q_rank3, r_float, r_tall}) KOV_free(&x);
}

}  // namespace
