// The singular value decomposition against LAPACK ?gesvd on the gathered
// matrices: square, tall and wide matrices spread over the processes
// (ScaLAPACK) or held by one process, stacks of instances with the matrix
// and singular-value axes at different positions, the job characters, and
// the argument checks.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "cholesky_support.h"

extern "C" {
// The two trailing sizes are the hidden lengths of the character arguments, which Fortran
// compilers append to the list; the call below passes 1 for both.
void dgesvd_(const char *, const char *, const int *, const int *, double *, const int *, double *, double *,
             const int *, double *, const int *, double *, const int *, int *, std::size_t, std::size_t);
}

namespace {

using densetest::fill;
using densetest::gather;
using densetest::type_code;
using movers::make_array;
using movers::make_grid;
using movers::Session;

class Svd : public Session {};

int world() { return kovtest::world_size(); }

// Where an operand lies: a grid shape over processes 0, 1, ... (or the
// listed ones) and block sizes; an empty shape takes the default layout.
struct Place {
  // An empty grid decides the layout alone: declare then ignores blocks and procs.
  std::vector<int> grid = {};
  std::vector<int> blocks = {};
  std::vector<int> procs = {};
};

// One decomposition to run. The rank is not stored: check takes it as the number of instance axes
// plus 2, and S has one axis less.
struct Case {
  const char *name;
  int m, n;
  std::vector<int> instances;  // extents of A's instance axes, in order
  int row, col;                // A's matrix axes
  int sv;                      // S's singular-value axis
  char jobu, jobv;
  Place a, u, s, v;
  long nan_instance = -1;  // an instance holding a NaN: the call answers 261
};

// The extents of an operand of rank r whose two named axes take the given
// extents, the instance extents filling the other axes in order.
std::vector<int> place_axes(int r, int p0, int e0, int p1, int e1, const std::vector<int> &inst) {
  // For r = 4, row axis 1 of extent 7, column axis 3 of extent 4 and inst {3, 2} the result is {3,
  // 7, 2, 4}. With p1 = -1 no axis matches it and e1 is not used, which is how the shape of S is
  // made.
  std::vector<int> e(r);
  for (int k = 0, next = 0; k < r; ++k) e[k] = k == p0 ? e0 : k == p1 ? e1 : inst[next++];
  return e;
}

// Matrix coordinates and instance number of a global index of an operand
// whose matrix axes are p0 and p1 (p1 < 0: a vector of values on p0).
void split(int r, int p0, int p1, const std::vector<int> &extents, const long *g, long *i, long *j, long *q) {
  *q = 0;
  *j = 0;
  // The first instance axis runs fastest. With extents {3, 7, 2, 4} and matrix axes 1 and 3, index
  // {2, 5, 1, 0} gives i = 5, j = 0 and q = 2 + 1 * 3 = 5. A, U, S and V keep their instance axes
  // in the same order, so equal q means the same instance in all four.
  long stride = 1;
  for (int k = 0; k < r; ++k) {
    if (k == p0) {
      *i = g[k];
    } else if (k == p1) {
      *j = g[k];
    } else {
      *q += g[k] * stride;
      stride *= extents[k];
    }
  }
}

// A fixed function of the indices, so every process fills its part, and later builds the
// reference, without communication. For i = j = 1, q = 0 the sum is 37 + 101 + 1 = 139, which is
// 26 modulo 113, so x is about -0.27 and the diagonal shift makes it about -0.02.
double element(long i, long j, long q) {
  const double x = static_cast<double>((i * 37 + j * 101 + q * 17 + (i * j) % 7) % 113) / 113.0 - 0.5;
  return x + (i == j ? 0.25 : 0.0);
}

// Leaves *grid null for the default layout; check relies on that to know which grids it has to
// free.
KOV_array_t declare(const Place &p, const std::vector<int> &extents, int type, KOV_pgrid_t *grid) {
  *grid = nullptr;
  if (p.grid.empty()) {
    KOV_array_t a = nullptr;
    std::vector<int> e = extents;
    EXPECT_EQ(KOV_declare(&a, static_cast<int>(e.size()), e.data(), static_cast<KOV_data_type>(type), nullptr,
                          KOV_USE_MALLOC),
              0);
    return a;
  }
  *grid = make_grid(p.grid, p.procs);
  return make_array(*grid, extents, type, p.blocks);
}

// Element (i, j) of instance q, column-major, of a gathered operand.
template <class T>
std::vector<std::vector<double>> instances_of(const std::vector<T> &full, int r, int p0, int p1,
                                              const std::vector<int> &extents, long count, long rows) {
  // A vector of values counts as one column, so the singular values of instance q come out as
  // out[q][i].
  long cols = p1 >= 0 ? extents[p1] : 1;
  std::vector<std::vector<double>> out(count, std::vector<double>(rows * cols));
  std::vector<long> g(r);
  for (std::size_t e = 0; e < full.size(); ++e) {
    // Turns the position in the gathered array back into a global index, first axis fastest: with
    // extents {3, 7}, position 10 gives 10 % 3 = 1 and 10 / 3 = 3, so the index {1, 3}.
    long rest = static_cast<long>(e);
    for (int k = 0; k < r; ++k) {
      g[k] = rest % extents[k];
      rest /= extents[k];
    }
    long i = 0, j = 0, q = 0;
    split(r, p0, p1, extents, g.data(), &i, &j, &q);
    out[q][i + j * rows] = static_cast<double>(full[e]);
  }
  return out;
}

// Takes the matrix by value because dgesvd overwrites it, while the caller still needs it for the
// residuals.
std::vector<double> reference_values(std::vector<double> a, int m, int n) {
  const int k = std::min(m, n), one = 1;
  // Well above the least workspace dgesvd accepts, the larger of 3 min(m, n) + max(m, n) and 5
  // min(m, n): for 300 x 200 that is 1000, and this gives 10000.
  std::vector<double> s(k), work(std::max(1, 5 * (m + n)) * 4);
  const int lwork = static_cast<int>(work.size());
  // Stands in for U and V^T, which dgesvd does not reference when the job is "N"; their leading
  // dimensions must still be at least 1.
  double dummy = 0;
  int info = -1;
  dgesvd_("N", "N", &m, &n, a.data(), &m, s.data(), &dummy, &one, &dummy, &one, work.data(), &lwork, &info, 1, 1);
  EXPECT_EQ(info, 0);
  return s;
}

double frobenius(const std::vector<double> &x) {
  double t = 0;
  for (double v : x) t += v * v;
  return std::sqrt(t);
}

// The largest relative residual met on the distributed path, reported at
// the end.
double worst_residual = 0;

// Declares the four operands of one case, then fills them, calls KOV_gen_svd, gathers the results
// and compares instance by instance. T is the element type of the operands; the comparisons
// themselves are done in double.
template <class T>
void check(const Case &c) {
  SCOPED_TRACE(std::string(c.name) + " size " + std::to_string(sizeof(T)));
  const int r = static_cast<int>(c.instances.size()) + 2, k = std::min(c.m, c.n);
  const bool want_u = c.jobu == 'V' || c.jobu == 'v', want_v = c.jobv == 'V' || c.jobv == 'v';
  // Stays 1 when there are no instance axes, so a plain matrix is handled as a stack of one.
  long count = 1;
  for (int e : c.instances) count *= e;
  const std::vector<int> ae = place_axes(r, c.row, c.m, c.col, c.n, c.instances);
  const std::vector<int> ue = place_axes(r, c.row, c.m, c.col, k, c.instances);
  // V is held transposed, k x n: the row axis numbers the singular vectors and the column axis
  // runs along them.
  const std::vector<int> ve = place_axes(r, c.row, k, c.col, c.n, c.instances);
  const std::vector<int> se = place_axes(r - 1, c.sv, k, -1, 0, c.instances);
  KOV_pgrid_t ga, gu, gv, gs;
  KOV_array_t a = declare(c.a, ae, type_code<T>(), &ga);
  KOV_array_t s = declare(c.s, se, type_code<T>(), &gs);
  // An operand that is not wanted is a sentinel that must stay untouched.
  KOV_array_t u = declare(c.u, ue, type_code<T>(), &gu);
  KOV_array_t v = declare(c.v, ve, type_code<T>(), &gv);
  auto a_of = [&](const long *g) {
    long i = 0, j = 0, q = 0;
    split(r, c.row, c.col, ae, g, &i, &j, &q);
    // q is not negative, so the default nan_instance of -1 never matches. The element at (1, 1)
    // needs a matrix of at least 2 x 2.
    if (q == c.nan_instance && i == 1 && j == 1) return std::numeric_limits<T>::quiet_NaN();
    return static_cast<T>(element(i, j, q));
  };
  // 7 is exact in float and double, so an untouched operand can be tested with plain equality
  // after gathering.
  const auto seven = [](const long *) { return T(7); };
  // tol bounds the error of the singular values and res_tol that of the vectors and the product;
  // both are relative and depend on the precision of T.
  const double tol = std::is_same_v<T, float> ? 2e-5 : 1e-13;
  const double res_tol = std::is_same_v<T, float> ? 2e-5 : 1e-12;
  // The second round repeats the call on the same arrays. All four are refilled first, as the call
  // uses A as workspace and the sentinel must be back in place.
  for (int round = 0; round < 2; ++round) {
    fill<T>(a, a_of);
    fill<T>(u, seven);
    fill<T>(v, seven);
    fill<T>(s, seven);
    ASSERT_EQ(KOV_gen_svd(a, u, s, v, c.jobu, c.jobv, c.row, c.col, c.sv),
              c.nan_instance >= 0 ? KOV_ERR_SVD_FAIL : 0);
    // The reference from A's values as declared (A is workspace now).
    std::vector<std::vector<double>> am(count, std::vector<double>(static_cast<std::size_t>(c.m) * c.n));
    // The value is rounded to T before it is widened, so the float cases are judged against the
    // matrix the library was really given. The instance with the NaN gets finite values here, but
    // it is skipped below.
    for (long q = 0; q < count; ++q)
      for (long j = 0; j < c.n; ++j)
        for (long i = 0; i < c.m; ++i) am[q][i + j * c.m] = static_cast<double>(static_cast<T>(element(i, j, q)));
    const auto sv = instances_of(gather<T>(s), r - 1, c.sv, -1, se, count, k);
    const auto um = instances_of(gather<T>(u), r, c.row, c.col, ue, count, c.m);
    // The leading dimension is k, not m, so component j of right vector x is vm[q][x + j * k].
    const auto vm = instances_of(gather<T>(v), r, c.row, c.col, ve, count, k);
    for (long q = 0; q < count; ++q) {
      // The other instances are computed all the same.
      if (q == c.nan_instance) continue;
      const std::vector<double> ref = reference_values(am[q], c.m, c.n);
      for (int i = 0; i < k; ++i) {
        // Measured against the largest value, not each value's own size, since the rounding error
        // of a small singular value scales with the norm of the matrix.
        EXPECT_LE(std::abs(sv[q][i] - ref[i]), tol * ref[0]) << "instance " << q << " value " << i;
        if (i > 0) {
          // The values must come in non-increasing order; equal neighbours are allowed.
          EXPECT_GE(sv[q][i - 1], sv[q][i]) << "instance " << q << " value " << i;
        }
      }
      if (want_u) {
        double orth = 0;
        for (int x = 0; x < k; ++x)
          for (int y = 0; y < k; ++y) {
            double d = 0;
            for (int i = 0; i < c.m; ++i) d += um[q][i + x * c.m] * um[q][i + y * c.m];
            // Keeps the largest deviation of U^T U from the identity over all pairs of the k
            // columns.
            orth = std::max(orth, std::abs(d - (x == y ? 1.0 : 0.0)));
          }
        // The allowance grows with the length of the sums: for a 300 x 200 double matrix it is
        // 1e-12 * 300 = 3e-10.
        EXPECT_LT(orth, res_tol * std::max(c.m, c.n)) << "U^T U, instance " << q;
      } else {
        for (double x : um[q]) ASSERT_EQ(x, 7.0) << "U was touched";
      }
      if (want_v) {
        double orth = 0;
        for (int x = 0; x < k; ++x)
          for (int y = 0; y < k; ++y) {
            double d = 0;
            // Sums along a row, because the right vectors are the rows of the stored matrix.
            for (int j = 0; j < c.n; ++j) d += vm[q][x + j * k] * vm[q][y + j * k];
            orth = std::max(orth, std::abs(d - (x == y ? 1.0 : 0.0)));
          }
        EXPECT_LT(orth, res_tol * std::max(c.m, c.n)) << "V^T V, instance " << q;
      } else {
        for (double x : vm[q]) ASSERT_EQ(x, 7.0) << "V was touched";
      }
      if (want_u && want_v) {
        // Takes the rank-one terms s_l u_l v_l^T away from A one by one, so what stays is the
        // error of the product. This needs both sets of vectors; a flipped sign in a matching pair
        // cancels out.
        std::vector<double> diff = am[q];
        for (int j = 0; j < c.n; ++j)
          for (int l = 0; l < k; ++l) {
            const double w = sv[q][l] * vm[q][l + j * k];
            for (int i = 0; i < c.m; ++i) diff[i + j * c.m] -= um[q][i + l * c.m] * w;
          }
        const double rel = frobenius(diff) / frobenius(am[q]);
        if (std::is_same_v<T, double>) worst_residual = std::max(worst_residual, rel);
        EXPECT_LT(rel, res_tol) << "||U S V^T - A|| / ||A||, instance " << q;
      } else if (want_u) {
        // ||A^T u_l|| is the l-th value.
        for (int l = 0; l < k; ++l) {
          // Without V the product cannot be formed. But A^T u_l = s_l v_l with v_l of length 1, so
          // the norm still ties each left vector to its value.
          double t = 0;
          for (int j = 0; j < c.n; ++j) {
            double d = 0;
            for (int i = 0; i < c.m; ++i) d += am[q][i + j * c.m] * um[q][i + l * c.m];
            t += d * d;
          }
          EXPECT_LE(std::abs(std::sqrt(t) - ref[l]), res_tol * 10 * ref[0]) << "||A^T u_" << l << "||";
        }
      }
    }
  }
  // Arrays are released before the grids they were laid out on; a null grid belongs to an operand
  // in the default layout.
  for (KOV_array_t *x : {&a, &u, &s, &v}) KOV_free(x);
  for (KOV_pgrid_t *g : {&ga, &gu, &gv, &gs}) {
    if (*g) KOV_free_process_grid(g);
  }
}

std::vector<int> two_axes() { return densetest::two_axis_shape(); }
// A single process row, so the first axis is not divided among processes.
std::vector<int> row_of(int p) { return {1, p}; }

TEST_F(Svd, MatricesAgainstGesvd) {
  const int P = world();
  // After the name each entry gives m, n, the instance extents, the axes row, col and sv, the two
  // job characters, and the places of A, U, S and V in that order. Empty braces for a place mean
  // the default layout.
  const std::vector<Case> cases = {
      {"10 x 10 on a two-axis grid", 10, 10, {}, 0, 1, 0, 'V', 'V', {two_axes(), {3, 4}}, {two_axes(), {4, 3}},
       {}, {row_of(P), {2, 2}}},
      {"100 x 100 on a one-row grid", 100, 100, {}, 0, 1, 0, 'V', 'V', {row_of(P), {100, 16}},
       {row_of(P), {100, 16}}, {}, {row_of(P), {100, 16}}},
      {"300 x 200", 300, 200, {}, 0, 1, 0, 'V', 'V', {two_axes(), {32, 32}}, {{P, 1}, {17, 200}}, {{1}, {50}, {}},
       {}},
      {"200 x 300, the row axis second", 200, 300, {}, 1, 0, 0, 'V', 'V', {two_axes(), {24, 40}}, {}, {}, {}},
      {"float 60 x 40", 60, 40, {}, 0, 1, 0, 'v', 'v', {row_of(P), {60, 7}}, {}, {}, {}},
      {"values only", 50, 70, {}, 0, 1, 0, 'N', 'n', {two_axes(), {8, 8}}, {}, {}, {}},
      {"left vectors only", 70, 50, {}, 0, 1, 0, 'v', 'n', {two_axes(), {8, 8}}, {}, {}, {}},
      {"2 x 1000, rows no more than processes", 2, 1000, {}, 0, 1, 0, 'V', 'V', {row_of(P), {2, 250}}, {}, {}, {}},
      {"all on the last process, the row axis second", 30, 20, {}, 1, 0, 0, 'V', 'V', {{1, 1}, {}, {P - 1}},
       {{1, 1}, {}, {P - 1}}, {{1}, {}, {P - 1}}, {{1, 1}, {}, {P - 1}}},
      {"all on the last process", 20, 30, {}, 0, 1, 0, 'V', 'V', {{1, 1}, {}, {P - 1}}, {{1, 1}, {}, {P - 1}},
       {{1}, {}, {P - 1}}, {{1, 1}, {}, {P - 1}}},
      {"held by the last process, operands spread", 30, 20, {}, 0, 1, 0, 'V', 'V', {{1, 1}, {}, {P - 1}},
       {two_axes(), {5, 5}}, {}, {}},
  };
  for (const Case &c : cases) {
    // rfind from position 0 tests for a prefix, so the name of a case picks its element type: a
    // float case must have a name that begins with "float".
    if (std::string(c.name).rfind("float", 0) == 0)
      check<float>(c);
    else
      check<double>(c);
  }
  if (kovtest::world_rank() == 0)
    std::printf("largest ||U S V^T - A|| / ||A|| of the double matrices: %.3g\n", worst_residual);
}

TEST_F(Svd, StacksAgainstGesvd) {
  // The division rounds (2P + 1) / P up, which comes to 3 for every P since 2P + 1 + P - 1 = 3P.
  // Blocks of 3 on P processes thus take in all 2P + 1 instances with one block each at most.
  const int P = world(), per = (2 * P + 1 + P - 1) / P;
  std::vector<int> reversed(P), fewer(std::max(P - 1, 1));
  for (int p = 0; p < P; ++p) reversed[p] = P - 1 - p;
  // Processes 1 to P - 1, or process 0 when it is the only one, so the list is not empty: P = 4
  // gives {1, 2, 3} and P = 1 gives {0}.
  for (int p = 0; p < static_cast<int>(fewer.size()); ++p) fewer[p] = p + (P > 1 ? 1 : 0);
  const int nf = static_cast<int>(fewer.size());
  const std::vector<Case> cases = {
      {"stack on processes in reverse order, in place", 6, 5, {2 * P + 1}, 0, 1, 1, 'V', 'V',
       {{1, 1, P}, {6, 5, per}, reversed}, {}, {}, {{1, 1, P}, {5, 5, per}, reversed}},
      {"stack on processes in reverse order, re-blocked", 6, 5, {2 * P + 1}, 0, 1, 1, 'V', 'V',
       {{1, 1, P}, {6, 5, 1}, reversed}, {{P, 1, 1}, {2, 5, 3}}, {}, {}},
      {"stack on all processes but the first", 7, 4, {3, 2}, 1, 3, 0, 'V', 'V', {{1, nf, 1, 1}, {}, fewer}, {}, {},
       {}},
      {"stack of P instances", 12, 9, {P}, 0, 1, 0, 'V', 'V', {}, {}, {}, {}},
      {"stack, instance axis first, values last", 8, 11, {2 * P + 1}, 1, 2, 1, 'V', 'V', {}, {}, {}, {}},
      {"stack, matrix axes swapped", 9, 6, {5}, 2, 0, 0, 'V', 'n', {}, {}, {}, {}},
      {"rank 4", 5, 4, {3, 2}, 0, 2, 1, 'V', 'V', {}, {}, {}, {}},
      {"float stack, values only", 7, 7, {P + 2}, 0, 1, 0, 'N', 'N', {}, {}, {}, {}},
      {"stack with an instance that does not converge", 6, 6, {P + 1}, 0, 1, 0, 'V', 'V', {}, {}, {}, {}, 1},
  };
  for (const Case &c : cases) {
    if (std::string(c.name).rfind("float", 0) == 0)
      check<float>(c);
    else
      check<double>(c);
  }
}

// Starts from operands that fit a 6 x 4 matrix, so k = 4, and makes calls that each break a rule
// on type, rank, extents, axes or job characters. Each must return its own error code.
TEST_F(Svd, ArgumentChecks) {
  int e2[2] = {6, 4}, u2[2] = {6, 4}, v2[2] = {4, 4}, s1[1] = {4}, s5[1] = {5}, e3[3] = {6, 4, 2};
  auto make = [](int r, int *e, int type) {
    KOV_array_t x = nullptr;
    EXPECT_EQ(KOV_declare(&x, r, e, static_cast<KOV_data_type>(type), nullptr, KOV_USE_MALLOC), 0);
    return x;
  };
  KOV_array_t a = make(2, e2, KOV_TYPE_REAL8), u = make(2, u2, KOV_TYPE_REAL8), v = make(2, v2, KOV_TYPE_REAL8);
  KOV_array_t s = make(1, s1, KOV_TYPE_REAL8), s_long = make(1, s5, KOV_TYPE_REAL8);
  KOV_array_t z = make(2, e2, KOV_TYPE_CMPX16), zu = make(2, u2, KOV_TYPE_CMPX16);
  KOV_array_t zv = make(2, v2, KOV_TYPE_CMPX16), zs = make(1, s1, KOV_TYPE_CMPX16);
  KOV_array_t uf = make(2, u2, KOV_TYPE_REAL4), cube = make(3, e3, KOV_TYPE_REAL8);
  const int level = KOV_get_safety();
  // The codes are expected even at safety level 0. The level found on entry is put back after the
  // loop, so other tests in the program are not affected.
  KOV_set_safety(0);
  struct Bad {
    const char *what;
    int code;
    // Holds the call unevaluated, so that it runs in the loop below and a failure is reported with
    // its own description.
    std::function<int()> call;
  };
  // The lambdas refer to the handles by reference, so the arrays must not be freed before the loop
  // has run. The job character 'S', which LAPACK accepts, is refused here.
  const std::vector<Bad> bad = {
      {"S one element long", KOV_ERR_MATCH_EXTENTS, [&] { return KOV_gen_svd(a, u, s_long, v, 'V', 'V', 0, 1, 0); }},
      {"complex", KOV_ERR_ARG_DTYPE, [&] { return KOV_gen_svd(z, zu, zs, zv, 'V', 'V', 0, 1, 0); }},
      {"complex, values only", KOV_ERR_ARG_DTYPE, [&] { return KOV_gen_svd(z, nullptr, zs, nullptr, 'N', 'N', 0, 1, 0); }},
      {"row axis equal to column axis", KOV_ERR_ARG_AXISNUM, [&] { return KOV_gen_svd(a, u, s, v, 'V', 'V', 1, 1, 0); }},
      {"axis out of range", KOV_ERR_ARG_AXISNUM, [&] { return KOV_gen_svd(a, u, s, v, 'V', 'V', 0, 2, 0); }},
      {"U of another type", KOV_ERR_MATCH_DTYPE, [&] { return KOV_gen_svd(a, uf, s, v, 'V', 'V', 0, 1, 0); }},
      {"U of another rank", KOV_ERR_MATCH_RANK, [&] { return KOV_gen_svd(a, cube, s, v, 'V', 'V', 0, 1, 0); }},
      {"S of A's rank", KOV_ERR_MATCH_RANK, [&] { return KOV_gen_svd(a, u, v, v, 'V', 'V', 0, 1, 0); }},
      {"U the wrong shape", KOV_ERR_MATCH_EXTENTS, [&] { return KOV_gen_svd(a, v, s, v, 'V', 'V', 0, 1, 0); }},
      {"a job character", KOV_ERR_ARG_OP, [&] { return KOV_gen_svd(a, u, s, v, 'V', 'X', 0, 1, 0); }},
      {"a job character for U", KOV_ERR_ARG_OP, [&] { return KOV_gen_svd(a, u, s, v, 'S', 'N', 0, 1, 0); }},
  };
  for (const Bad &b : bad) EXPECT_EQ(b.call(), b.code) << b.what;
  KOV_set_safety(level);
  for (KOV_array_t *x : {&a, &u, &v, &s, &s_long, &z, &zu, &zv, &zs, &uf, &cube}) KOV_free(x);
}

}  // namespace
