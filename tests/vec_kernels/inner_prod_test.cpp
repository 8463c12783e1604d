// The global and per-axis inner products in their six forms, against BLAS
// and long-double sums over whole vectors made from the same formulas, and
// their refusals.
#include <cmath>
#include <complex>
#include <vector>

#include "vec_support.h"

// The Fortran BLAS routine, hence the trailing underscore and every argument, even the length and
// strides, passed by address.
extern "C" double ddot_(const int *n, const double *x, const int *incx, const double *y,
                        const int *incy);

namespace {

using namespace vec;
using movers::make_array;
using movers::make_grid;
using movers::Session;
using movers::world_size;

class InnerProd : public Session {};

// The order carries meaning: conjugates() tests f >= c1, so the three conjugating forms must stay
// together at the end. A new form also needs a place in kForms and in both dispatchers below.
enum Form { plain, noadd, addto, c1, c1_noadd, c1_addto };
const Form kForms[] = {plain, noadd, addto, c1, c1_noadd, c1_addto};
bool conjugates(Form f) { return f >= c1; }

// Lets one loop run over all forms with the same arguments. The addend reaches the library only in
// the two addto forms; the others drop it.
int gbl(Form f, void *r, KOV_array_t a, KOV_array_t b, void *addend) {
  switch (f) {
    case plain: return KOV_gbl_inner_prod(r, a, b);
    case noadd: return KOV_gbl_inner_prod_noadd(r, a, b);
    case addto: return KOV_gbl_inner_prod_addto(r, a, b, addend);
    case c1: return KOV_gbl_inner_prod_c1(r, a, b);
    case c1_noadd: return KOV_gbl_inner_prod_c1_noadd(r, a, b);
    default: return KOV_gbl_inner_prod_c1_addto(r, a, b, addend);
  }
}

// The per-axis counterpart of gbl: c receives the result, d is the addend and is passed on only by
// the addto forms, and aa and ba are the axes of a and b that are summed over.
int axis(Form f, KOV_array_t c, KOV_array_t a, KOV_array_t b, KOV_array_t d, int aa, int ba) {
  switch (f) {
    case plain: return KOV_inner_prod(c, a, b, aa, ba);
    case noadd: return KOV_inner_prod_noadd(c, a, b, aa, ba);
    case addto: return KOV_inner_prod_addto(c, a, b, d, aa, ba);
    case c1: return KOV_inner_prod_c1(c, a, b, aa, ba);
    case c1_noadd: return KOV_inner_prod_c1_noadd(c, a, b, aa, ba);
    default: return KOV_inner_prod_c1_addto(c, a, b, d, aa, ba);
  }
}

template <class E>
E conj_if(E v, bool c) {
  // Decided at compile time because std::conj of a real number returns a complex one, which would
  // not convert back to E.
  if constexpr (is_complex<E>)
    return c ? std::conj(v) : v;
  else
    return v;
}

template <class E>
double tolerance() {
  // Relative bounds, some way above the rounding unit of each precision because a sum over many
  // terms gathers error.
  if constexpr (std::is_same_v<E, float> || std::is_same_v<E, std::complex<float>>)
    return 2e-5;
  else
    return 1e-13;
}

// The start value of each form from the value held on entry and the addend.
template <class E>
E start(Form f, E held, E addend) {
  // The plain forms accumulate onto what the result already holds, the addto forms start from the
  // addend and the noadd forms from zero. With 4.5 held and an addend of 1.5, plain starts at 4.5,
  // addto at 1.5 and noadd at 0.
  return f == plain || f == c1 ? held : f == addto || f == c1_addto ? addend : E(0);
}

// Runs every form on each layout for one element type. The expected value is computed by every
// process from the element formulas alone, so it does not depend on how the library distributes
// the vectors.
template <class E>
void global_cases() {
  const int p = world_size();
  struct Case {
    int n, block_a, block_b, start;
    bool other_grid;
  };
  // The lengths and blocks cover a single element, unequal block sizes in a and b, a vector that
  // is one single block (1000 in blocks of 1000) and b on a grid with another process order.
  const Case cases[] = {{1, 1, 1, 0, false},      {17, 3, 3, 1, false},     {17, 5, 2, 0, false},
                        {1000, 7, 64, 1, false},  {1000, 1000, 1000, 1, false},
                        {23, 4, 4, 0, true},      {301, 16, 5, 0, true},    {29, 3, 3, 1, true}};
  KOV_pgrid_t grid = make_grid({p});
  std::vector<int> reversed(p);
  // The same processes in opposite order, on four processes {3, 2, 1, 0}, so equal grid positions
  // of a and b mostly belong to different processes.
  for (int i = 0; i < p; ++i) reversed[i] = p - 1 - i;
  KOV_pgrid_t other = make_grid({p}, reversed);
  for (const Case &c : cases) {
    // Start position 1 exists only on a grid of two or more processes; a single process falls back
    // to 0.
    const int s = p > 1 ? c.start : 0;
    KOV_array_t a = make_array(grid, {c.n}, Code<E>::value, {c.block_a}, {s});
    KOV_array_t b = make_array(c.other_grid ? other : grid, {c.n}, Code<E>::value, {c.block_b}, {s});
    fill_value<E>(a, 1);
    fill_value<E>(b, 2);
    for (Form f : kForms) {
      // Real types are refused by the conjugating forms, which
      // GlobalRefusalsLeaveTheResultUntouched covers.
      if (conjugates(f) && !is_complex<E>) continue;
      SCOPED_TRACE(testing::Message() << "n " << c.n << " blocks " << c.block_a << "/" << c.block_b
                                      << " start " << s << " form " << f);
      // Each product is formed in E but summed in long double, so the reference gathers little
      // rounding of its own next to the tolerance.
      long double re = 0, im = 0;
      for (long i = 0; i < c.n; ++i) {
        const auto t = conj_if(value<E>(i, 1), conjugates(f)) * value<E>(i, 2);
        if constexpr (is_complex<E>)
          re += t.real(), im += t.imag();
        else
          re += t;
      }
      E dot;
      if constexpr (is_complex<E>)
        dot = E(static_cast<typename E::value_type>(re), static_cast<typename E::value_type>(im));
      else
        dot = static_cast<E>(re);
      // Held value and addend come from different formulas than each other and the vectors, so a
      // form that starts from the wrong one gives a visibly wrong result.
      const E held = value<E>(999, 5), addend = value<E>(123, 4);
      // Fresh copies for every form: the call overwrites result, and add is compared with addend
      // afterwards to show that it was not written.
      E result = held, add = addend;
      ASSERT_TRUE(everywhere(gbl(f, &result, a, b, &add) == 0));
      const E want = start(f, held, addend) + dot;
      EXPECT_TRUE(everywhere(std::abs(result - want) <= tolerance<E>() * std::abs(want)))
          << result << " vs " << want;
      EXPECT_TRUE(add == addend) << "the addend is read only";
    }
    KOV_free(&a);
    KOV_free(&b);
  }
  KOV_free_process_grid(&grid);
  KOV_free_process_grid(&other);
}

TEST_F(InnerProd, GlobalFormsOfEveryTypeAndLayout) {
  global_cases<float>();
  global_cases<double>();
  global_cases<std::complex<float>>();
  global_cases<std::complex<double>>();
}

TEST_F(InnerProd, MillionDoublesAgainstDdot) {
  int n = 1000000;
  KOV_array_t a = nullptr, b = nullptr;
  ASSERT_EQ(KOV_declare(&a, 1, &n, KOV_TYPE_REAL8, nullptr, KOV_USE_MALLOC), 0);
  ASSERT_EQ(KOV_declare(&b, 1, &n, KOV_TYPE_REAL8, nullptr, KOV_USE_MALLOC), 0);
  fill_value<double>(a, 1);
  fill_value<double>(b, 2);
  // Each process builds both vectors in full from the formulas, so ddot needs no communication and
  // gives the same reference everywhere.
  std::vector<double> x(n), y(n);
  for (long i = 0; i < n; ++i) x[i] = value<double>(i, 1), y[i] = value<double>(i, 2);
  const int one = 1;
  const double want = ddot_(&n, x.data(), &one, y.data(), &one);
  // The noadd form must ignore this value; if it were added in, the result would be off by 1,
  // which may exceed the relative bound.
  double got = -1;
  ASSERT_EQ(KOV_gbl_inner_prod_noadd(&got, a, b), 0);
  EXPECT_TRUE(everywhere(std::fabs(got - want) <= 1e-13 * std::fabs(want))) << got << " vs " << want;
  KOV_free(&a);
  KOV_free(&b);
}

TEST_F(InnerProd, ConjugatedSelfProductIsTheSumOfSquaredModuliPlusTheHeldValue) {
  const int p = world_size();
  KOV_pgrid_t grid = make_grid({p});
  KOV_array_t a = make_array(grid, {29}, KOV_TYPE_CMPX16, {4});
  fill_value<std::complex<double>>(a, 3);
  double sum = 0;
  for (long i = 0; i < 29; ++i) sum += std::norm(value<std::complex<double>>(i, 3));
  // Each term conj(v) * v is the squared modulus and has no imaginary part. The real part must
  // therefore grow from 2 to 2 + sum while the imaginary part stays at -1, within rounding
  // proportional to the sum.
  std::complex<double> r(2, -1);
  ASSERT_EQ(KOV_gbl_inner_prod_c1(&r, a, a), 0);
  EXPECT_NEAR(r.real(), 2 + sum, 1e-12 * sum);
  EXPECT_NEAR(r.imag(), -1, 1e-12 * sum);
  KOV_free(&a);
  KOV_free_process_grid(&grid);
}

TEST_F(InnerProd, AProcessOutsideTheGridKeepsItsResult) {
  const int p = world_size();
  if (p < 2) GTEST_SKIP() << "needs a process outside the grid";
  // All processes but the last: on four, the grid holds ranks 0, 1 and 2, and rank 3 stays
  // outside.
  std::vector<int> procs(p - 1);
  for (int i = 0; i < p - 1; ++i) procs[i] = i;
  KOV_pgrid_t grid = make_grid({p - 1}, procs);
  KOV_array_t a = make_array(grid, {19}, KOV_TYPE_REAL8, {2});
  KOV_array_t b = make_array(grid, {19}, KOV_TYPE_REAL8, {5});
  fill_value<double>(a, 1);
  fill_value<double>(b, 2);
  double dot = 0;
  for (long i = 0; i < 19; ++i) dot += value<double>(i, 1) * value<double>(i, 2);
  const bool outside = movers::world_rank() == p - 1;
  for (Form f : {plain, noadd, addto}) {
    double r = 4.5, addend = 1.5;
    // The outside process makes the call too and must also get 0, not an error.
    ASSERT_TRUE(everywhere(gbl(f, &r, a, b, &addend) == 0));
    const double held = start(f, 4.5, 1.5);
    // Outside the grid the start step still happens but no product is added: the result is 4.5 for
    // plain, 0 for noadd and 1.5 for addto.
    EXPECT_NEAR(r, outside ? held : held + dot, 1e-13 * dot) << "form " << f;
  }
  KOV_free(&a);
  KOV_free(&b);
  KOV_free_process_grid(&grid);
}

TEST_F(InnerProd, VectorsOnARowMajorGrid) {
  const int p = world_size();
  KOV_pgrid_t grid = make_grid({p}, {}, VRENK_MAJOR_ROW);
  // With lengths 1 and 2 there are fewer elements than some grids have processes, so processes
  // without any element must still take part and get the full result.
  for (int n : {1, 2, 41}) {
    KOV_array_t a = make_array(grid, {n}, KOV_TYPE_REAL8, {3}, {p > 1 ? 1 : 0});
    KOV_array_t b = make_array(grid, {n}, KOV_TYPE_REAL8, {2}, {p > 1 ? 1 : 0});
    fill_value<double>(a, 1);
    fill_value<double>(b, 2);
    double dot = 0, sq = 0;
    for (long i = 0; i < n; ++i) dot += value<double>(i, 1) * value<double>(i, 2), sq += std::pow(value<double>(i, 1), 2);
    double r = 0, norm = 0;
    ASSERT_TRUE(everywhere(KOV_gbl_inner_prod_noadd(&r, a, b) == 0));
    // The norm over the same distribution is checked against the root of the summed squares, which
    // all processes must receive as well.
    ASSERT_TRUE(everywhere(KOV_gbl_2_norm(&norm, a) == 0));
    EXPECT_TRUE(everywhere(std::fabs(r - dot) <= 1e-13 * dot)) << n << ": " << r << " vs " << dot;
    EXPECT_TRUE(everywhere(std::fabs(norm - std::sqrt(sq)) <= 1e-14 * std::sqrt(sq))) << n;
    KOV_free(&a);
    KOV_free(&b);
  }
  KOV_free_process_grid(&grid);
}

TEST_F(InnerProd, GlobalRefusalsLeaveTheResultUntouched) {
  const int p = world_size();
  KOV_pgrid_t grid = make_grid({p});
  KOV_array_t a = make_array(grid, {10}, KOV_TYPE_REAL8, {3});
  KOV_array_t shorter = make_array(grid, {9}, KOV_TYPE_REAL8, {3});
  KOV_array_t single = make_array(grid, {10}, KOV_TYPE_REAL4, {3});
  KOV_array_t ints = make_array(grid, {10}, KOV_TYPE_INT4, {3});
  // A matrix needs a two-axis grid. One process on the first axis matches the single block of 10
  // rows, and the two columns are dealt out along the second.
  KOV_pgrid_t g2 = make_grid({1, p});
  KOV_array_t matrix = make_array(g2, {10, 2}, KOV_TYPE_REAL8, {10, 1});
  fill_value<double>(a, 1);
  struct Case {
    KOV_array_t x, y;
    Form form;
    int code;
  };
  // Each pair breaks one rule: rank, length, element type, then conjugation of real data in both
  // precisions, and last an integer type that matches itself but is not supported.
  std::vector<Case> cases = {{a, matrix, plain, KOV_ERR_MATCH_RANK},
                             {a, shorter, noadd, KOV_ERR_MATCH_EXTENTS},
                             {a, single, addto, KOV_ERR_MATCH_DTYPE},
                             {a, a, c1, KOV_ERR_CONJG_INVAL},
                             {single, single, c1_noadd, KOV_ERR_CONJG_INVAL},
                             {ints, ints, noadd, KOV_ERR_ARG_DTYPE}};
  KOV_array_t moved = nullptr;
  if (p > 1) {
    // Equal to a in length, type and block size; only the process holding the first block differs.
    // That needs a second process, so the case is added only when there is one.
    moved = make_array(grid, {10}, KOV_TYPE_REAL8, {3}, {1});
    cases.push_back({a, moved, plain, KOV_ERR_MATCH_BLKSTART});
  }
  for (const Case &c : cases) {
    double r[2] = {7.5, 7.5}, addend = 1;
    EXPECT_TRUE(everywhere(gbl(c.form, r, c.x, c.y, &addend) == c.code)) << c.code;
    // The unsupported type is left out here and checked below with an integer result of its own.
    if (c.code != KOV_ERR_ARG_DTYPE) {
      EXPECT_EQ(r[0], 7.5);
    }
  }
  // An integer vector: 12, and nothing is written.
  int ir = 42;
  EXPECT_EQ(KOV_gbl_inner_prod_noadd(&ir, ints, ints), KOV_ERR_ARG_DTYPE);
  EXPECT_EQ(ir, 42);
  for (KOV_array_t *x : {&a, &shorter, &single, &ints, &matrix}) KOV_free(x);
  if (moved) KOV_free(&moved);
  KOV_free_process_grid(&grid);
  KOV_free_process_grid(&g2);
}

// A grid of the given rank over all processes, with several processes on
// more than one axis where the count allows it.
std::vector<int> grid_shape(int rank, int p) {
  // The extents must multiply to p, as all processes belong to the grid: 6 gives {2, 3} for rank 2
  // and {1, 2, 3} for rank 3. Other counts put everything on the first axis, and any rank but 2 is
  // treated as 3.
  if (rank == 2) {
    if (p == 4) return {2, 2};
    if (p == 6) return {2, 3};
    if (p == 3) return {1, 3};
    return {p, 1};
  }
  if (p == 4) return {2, 1, 2};
  if (p == 6) return {1, 2, 3};
  return {p, 1, 1};
}

// C's coordinates with j inserted at `at`.
std::vector<long> insert(const std::vector<long> &c, int at, long j) {
  // Works on a copy so that the caller can insert again into the same coordinates. For c = {4, 2},
  // at = 1 and j = 7 the result is {4, 7, 2}; with at = 2 it is {4, 2, 7}.
  std::vector<long> v(c);
  v.insert(v.begin() + at, j);
  return v;
}

// Builds A and B on one grid for each case, contracts one axis of each and compares every element
// of C with a direct sum over the formulas.
template <class E>
void axis_cases() {
  const int p = world_size();
  struct Case {
    std::vector<int> a_ext, a_blocks, b_ext, b_blocks, starts;
    int a_axis, b_axis;
  };
  // Removing the summed axis must leave the same extents in A and B. In the third case {4, 5, 3}
  // without axis 1 and {4, 3, 5} without axis 2 both give {4, 3}, the shape of C.
  const Case cases[] = {
      {{6, 5}, {2, 2}, {5, 6}, {3, 2}, {0, 0}, 1, 0},
      {{7, 9}, {3, 2}, {7, 9}, {2, 4}, {1, 1}, 0, 0},
      {{4, 5, 3}, {2, 5, 1}, {4, 3, 5}, {1, 2, 2}, {0, 0, 0}, 1, 2},
      {{4, 5, 3}, {3, 2, 2}, {4, 5, 3}, {3, 2, 2}, {1, 0, 1}, 2, 2},
  };
  for (const Case &c : cases) {
    const int r = static_cast<int>(c.a_ext.size());
    const std::vector<int> shape = grid_shape(r, p);
    KOV_pgrid_t grid = make_grid(shape);
    std::vector<int> st(r);
    // An axis with one process can only start at 0. On two processes the rank 2 shape is {2, 1},
    // so the starts {1, 1} become {1, 0}.
    for (int k = 0; k < r; ++k) st[k] = shape[k] > 1 ? c.starts[k] : 0;
    KOV_array_t a = make_array(grid, c.a_ext, Code<E>::value, c.a_blocks, st);
    KOV_array_t b = make_array(grid, c.b_ext, Code<E>::value, c.b_blocks, st);
    std::vector<int> c_ext(c.a_ext);
    // C and D take A's extents without the summed axis, in A's order.
    c_ext.erase(c_ext.begin() + c.a_axis);
    const int cr = r - 1;
    KOV_array_t cc = nullptr, d = nullptr;
    ASSERT_EQ(KOV_declare(&cc, cr, c_ext.data(), static_cast<KOV_data_type>(Code<E>::value), nullptr,
                          KOV_USE_MALLOC),
              0);
    ASSERT_EQ(KOV_declare(&d, cr, c_ext.data(), static_cast<KOV_data_type>(Code<E>::value), nullptr,
                          KOV_USE_MALLOC),
              0);
    fill_value<E>(a, 1);
    fill_value<E>(b, 2);
    fill_value<E>(d, 8);
    const int n = c.a_ext[c.a_axis];
    for (Form f : kForms) {
      if (conjugates(f) && !is_complex<E>) continue;
      SCOPED_TRACE(testing::Message() << "rank " << r << " axes " << c.a_axis << "/" << c.b_axis << " form " << f);
      // Refilled before each form because the previous one overwrote C, and the plain and c1 forms
      // add to what it holds.
      fill_value<E>(cc, 7);
      ASSERT_TRUE(everywhere(axis(f, cc, a, b, d, c.a_axis, c.b_axis) == 0));
      // The expected element of C at global coordinates g: the form's start value, taken from C's
      // fill (7) or D's fill (8), plus the sum over j of A times B.
      auto want = [&](const long *g) {
        std::vector<long> ci(g, g + cr);
        const long lin = movers::linear(g, c_ext.data(), cr);
        E s = start(f, value<E>(lin, 7), value<E>(lin, 8));
        for (long j = 0; j < n; ++j) {
          // The same j goes in at a different place for A and B. In the first case element g of C
          // sums A(g, j) * B(j, g) for j from 0 to 4.
          const std::vector<long> ia = insert(ci, c.a_axis, j), ib = insert(ci, c.b_axis, j);
          // Only the factor from A is conjugated. Each position is turned into a linear index with
          // that array's own extents, matching the index its fill formula used.
          s += conj_if(value<E>(movers::linear(ia.data(), c.a_ext.data(), r), 1), conjugates(f)) *
               value<E>(movers::linear(ib.data(), c.b_ext.data(), r), 2);
        }
        return s;
      };
      EXPECT_LE(worst_relative<E>(cc, want), tolerance<E>());
    }
    for (KOV_array_t *x : {&a, &b, &cc, &d}) KOV_free(x);
    KOV_free_process_grid(&grid);
  }
}

TEST_F(InnerProd, PerAxisFormsOfEveryType) {
  axis_cases<float>();
  axis_cases<double>();
  axis_cases<std::complex<float>>();
  axis_cases<std::complex<double>>();
}

TEST_F(InnerProd, PerAxisRefusalsLeaveCAsTheFormSetIt) {
  const int p = world_size();
  const std::vector<int> shape = grid_shape(2, p);
  KOV_pgrid_t grid = make_grid(shape);
  KOV_array_t a = make_array(grid, {6, 5}, KOV_TYPE_REAL4, {2, 2});
  KOV_array_t b = make_array(grid, {6, 5}, KOV_TYPE_REAL4, {2, 2});
  KOV_pgrid_t g3 = make_grid(grid_shape(3, p));
  KOV_array_t cube = make_array(g3, {6, 5, 2}, KOV_TYPE_REAL4, {2, 2, 1});
  // A is 6 by 5 and summed over axis 1, so a fitting C has extent 6; an extent of 4 provokes the
  // mismatch.
  int ce = 6, bad_ext = 4;
  KOV_array_t c = nullptr, d = nullptr, small = nullptr;
  ASSERT_EQ(KOV_declare(&c, 1, &ce, KOV_TYPE_REAL4, nullptr, KOV_USE_MALLOC), 0);
  ASSERT_EQ(KOV_declare(&d, 1, &ce, KOV_TYPE_REAL4, nullptr, KOV_USE_MALLOC), 0);
  ASSERT_EQ(KOV_declare(&small, 1, &bad_ext, KOV_TYPE_REAL4, nullptr, KOV_USE_MALLOC), 0);
  fill_value<float>(a, 1);
  fill_value<float>(b, 2);
  fill_value<float>(d, 8);
  struct Case {
    Form form;
    KOV_array_t c, b;
    int a_axis, b_axis, code;
  };
  // Valid axes for rank 2 are 0 and 1, so 2 and -1 are refused. Axes 1 and 0 are both valid but
  // pair an extent of 5 with one of 6.
  const Case cases[] = {
      {c1_noadd, c, b, 1, 1, KOV_ERR_CONJG_INVAL},   {c1_addto, c, b, 1, 1, KOV_ERR_CONJG_INVAL},
      {plain, c, cube, 1, 1, KOV_ERR_ARG_RANK},      {noadd, c, b, 2, 1, KOV_ERR_ARG_AXISNUM},
      {addto, c, b, 1, -1, KOV_ERR_ARG_AXISNUM},     {noadd, c, b, 1, 0, KOV_ERR_MATCH_EXTENTS},
      {noadd, cube, b, 1, 1, KOV_ERR_MATCH_RANK},    {noadd, small, b, 1, 1, KOV_ERR_MATCH_EXTENTS},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(testing::Message() << "code " << k.code);
    fill_value<float>(c, 7);
    EXPECT_TRUE(everywhere(axis(k.form, k.c, a, k.b, d, k.a_axis, k.b_axis) == k.code));
    // In the cases where C itself is the unsuitable argument, c was not passed, so there is
    // nothing to compare.
    if (k.c != c) continue;
    // A refused call has still done its start step: C is zero after the noadd forms, a copy of D
    // after the addto forms and its old content after plain. The comparison expects exact
    // equality, as no arithmetic is involved.
    const bool zeroed = k.form == noadd || k.form == c1_noadd;
    const bool added = k.form == addto || k.form == c1_addto;
    EXPECT_EQ(worst_relative<float>(c, [&](const long *g) {
                return zeroed ? 0.0f : value<float>(g[0], added ? 8 : 7);
              }),
              0.0);
  }
  if (p > 1) {
    // The comparisons yield 0 or 1, so the start moves to 1 just on axes that have a second
    // process. With p above 1 at least one axis does, so the start differs from that of a.
    KOV_array_t moved = make_array(grid, {6, 5}, KOV_TYPE_REAL4, {2, 2}, {shape[0] > 1, shape[1] > 1});
    EXPECT_TRUE(everywhere(KOV_inner_prod(c, a, moved, 1, 1) == KOV_ERR_MATCH_BLKSTART));
    KOV_free(&moved);
  }
  // The argument numbers of a bad axis: 4, and 5 in the forms with D.
  KOV_set_safety(2);
  {
    kovtest::Capture err(2);
    KOV_inner_prod(c, a, b, 5, 1);
    // Counted in the call's own order: C, A, B, then the axis of A as the fourth. In the addto
    // form D comes before the axes and moves it to fifth.
    EXPECT_NE(err.text().find("for arguments 4"), std::string::npos);
  }
  {
    kovtest::Capture err(2);
    KOV_inner_prod_addto(c, a, b, d, 5, 1);
    EXPECT_NE(err.text().find("for arguments 5"), std::string::npos);
  }
  // Back to level 0 so that the raised level does not stay in force for the calls that follow.
  KOV_set_safety(0);
  for (KOV_array_t *x : {&a, &b, &cube, &c, &d, &small}) KOV_free(x);
  KOV_free_process_grid(&grid);
  KOV_free_process_grid(&g3);
}

}  // namespace
