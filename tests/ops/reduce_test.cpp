// Reductions over a whole array and along one axis, against references
// computed from the values' global formula: exact integer sums with
// wrap-around, a compensated double sum, std::max_element and
// std::min_element, and the complex tie rules.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "movers_support.h"
#include "ops_support.h"
#include "test_support.h"
#include "vrenk_desc.h"

extern "C" {
// Checks distributed reductions without gathering any array: values are a formula of the global
// linear index, so a process can fill its own part and also compute the expected result serially
// from the same formula. A typical test declares arrays over some grid, fills them, reduces,
// compares with reference or a fixed expectation, and frees them. Processes must run the same
// sequence of calls, since comparisons and reductions involve all of them. The tests of error
// codes raise the library's safety level, which is shared state, and set it back to 0 before they
// end.
void kov_reduce_(KOV_array_t *a, int *op, void *result, int *ierr);
// The axis is one-based here, unlike in KOV_reduce_axis: the test below passes axis + 1 for the
// same reduction.
void kov_reduce_axis_(KOV_array_t *a, int *op, int *axis, KOV_array_t *b, int *ierr);
}

namespace {

using ops::V;
using ops::desc;
using kovtest::world_rank;
using kovtest::world_size;

// Element values from a global linear index.
using Formula = std::function<V(long)>;

// The value depends on the global position alone, so the array's contents are the same for every
// distribution. The first axis runs fastest: in a 7 x 9 array element (2, 1) gets f(9).
void fill_by(KOV_array_t a, const Formula &f) {
  VRENK_descriptor_p d = desc(a);
  movers::for_each_local(d, [&](const long *g, unsigned char *p) {
    const auto b = ops::bytes(d->type, f(movers::linear(g, d->extents, d->rank)));
    std::memcpy(p, b.data(), b.size());
  });
}

// Uses EXPECT rather than ASSERT because gtest's ASSERT macros return without a value and so need
// a void function. The caller frees the returned array.
KOV_array_t declare(int type, std::vector<int> ext, std::vector<int> grid = {},
                    std::vector<int> blocks = {}, std::vector<int> starts = {}) {
  KOV_array_t a = nullptr;
  const int r = static_cast<int>(ext.size());
  // Without a grid the library chooses the layout, and blocks and starts are ignored.
  if (grid.empty()) {
    EXPECT_EQ(KOV_declare(&a, r, ext.data(), static_cast<KOV_data_type>(type), nullptr, KOV_USE_MALLOC), 0);
    return a;
  }
  KOV_pgrid_t g = nullptr;
  EXPECT_EQ(KOV_set_process_grid(&g, r, VRENK_MAJOR_COLUMN, grid.data(), 0, nullptr), 0);
  EXPECT_EQ(KOV_declare_detailed(&a, nullptr, r, ext.data(), static_cast<KOV_data_type>(type),
                                 blocks.empty() ? nullptr : blocks.data(),
                                 starts.empty() ? nullptr : starts.data(), nullptr, g, KOV_USE_MALLOC),
            0);
  // The grid handle is needed just for the declaration; the array is used and freed after this.
  KOV_free_process_grid(&g);
  return a;
}

// The serial reference of a reduction of n values in index order.
V reference(int type, int op, long n, const Formula &f) {
  // Needs n >= 1: f(0) is evaluated first, and the extremum below dereferences an iterator into n
  // values.
  V r = f(0);
  if (op == KOV_OP_SUM) {
    // Unsigned addition wraps where signed overflow would be undefined. The low 32 bits of the
    // 64-bit sum are also the wrapped INT4 sum: INT32_MAX + 1 ends as INT32_MIN after the cast.
    uint64_t wrap = 0;
    double s = 0, c = 0, si = 0;  // Neumaier-compensated sums
    for (long i = 0; i < n; ++i) {
      const V v = f(i);
      wrap += static_cast<uint64_t>(v.i);
      const double t = s + v.re;
      // Recovers what rounding dropped from the smaller operand. With s = 1e16 and v.re = 1, t
      // stays 1e16 and c gains (1e16 - 1e16) + 1 = 1, which s + c returns at the end.
      c += std::fabs(s) >= std::fabs(v.re) ? (s - t) + v.re : (v.re - t) + s;
      s = t;
      // A plain sum is enough for the imaginary parts: hashed gives complex values an imaginary
      // part of 1, so the total is exactly n.
      si += v.im;
    }
    r.i = type == KOV_TYPE_INT4 ? static_cast<int32_t>(static_cast<uint32_t>(wrap)) : static_cast<int64_t>(wrap);
    r.re = s + c;
    r.im = si;
    return r;
  }
  std::vector<V> all(n);
  for (long i = 0; i < n; ++i) all[i] = f(i);
  const bool max = op == KOV_OP_MAX;
  // Compares in the element's own precision, so that two doubles which round to the same float tie
  // here as they do in the array. NaN would break the ordering the standard algorithms require,
  // which is why the NaN tests bring their own expected results.
  auto less = [&](const V &x, const V &y) {
    switch (type) {
      case KOV_TYPE_INT4:
      case KOV_TYPE_INT8: return x.i < y.i;
      case KOV_TYPE_REAL4: return float(x.re) < float(y.re);
      case KOV_TYPE_REAL8: return x.re < y.re;
      case KOV_TYPE_CMPX8: {
        const float a = float(x.re) * float(x.re) + float(x.im) * float(x.im);
        const float b = float(y.re) * float(y.re) + float(y.im) * float(y.im);
        return a < b;
      }
      default: return x.re * x.re + x.im * x.im < y.re * y.re + y.im * y.im;
    }
  };
  // Both algorithms return the first of equal elements, so a tie goes to the lowest index whatever
  // the distribution. Tests that compare with this reference need values without ties across
  // processes.
  return max ? *std::max_element(all.begin(), all.end(), less) : *std::min_element(all.begin(), all.end(), less);
}

// Distinct moduli, values of either sign, small enough that float sums of
// a few hundred stay exact.
V hashed(int type, long g) {
  // 1009 is prime, so indices below 1009 give distinct h: 0 gives 11, 1 gives 48. Without ties an
  // extremum is one definite element, however the array is distributed.
  const long h = (g * 37 + 11) % 1009;
  if (type == KOV_TYPE_CMPX8 || type == KOV_TYPE_CMPX16) return ops::C(double(h), 1);
  // The offset of 2^40 does not fit in 32 bits, so a reduction that narrowed to int32_t would
  // show.
  if (type == KOV_TYPE_INT8) return ops::I((int64_t{1} << 40) + h - 500);
  // Fills both members, so INT4 reads i and the real types read re: h = 11 gives -489 and -488.75.
  // Multiples of 0.25 add exactly in float while the sum stays below 2^22 in magnitude.
  return V{double(h - 500) + 0.25, 0, h - 500};
}

TEST(Reduce, EveryTypeAndOperationAgainstTheReference) {
  const std::vector<std::vector<int>> shapes = {{23}, {7, 9}, {3, 4, 5}};
  for (int type : ops::kTypes) {
    for (const auto &ext : shapes) {
      KOV_array_t a = declare(type, ext);
      long n = 1;
      for (int e : ext) n *= e;
      const Formula f = [type](long g) { return hashed(type, g); };
      fill_by(a, f);
      for (int op : {KOV_OP_MAX, KOV_OP_MIN, KOV_OP_SUM}) {
        SCOPED_TRACE("type " + std::to_string(type) + " op " + std::to_string(op) + " rank " + std::to_string(ext.size()));
        const V want = reference(type, op, n, f);
        // 16 bytes hold the largest element, a CMPX16; smaller types use the front of the buffer.
        unsigned char got[16] = {};
        ASSERT_EQ(KOV_reduce(a, static_cast<KOV_op_type>(op), got), 0);
        // The floating sums are exact for these values; a compensated
        // reference bounds them in general by n eps sum |x|.
        EXPECT_TRUE(ops::near(type, ops::value(type, got), want, 0))
            << ops::show(type, ops::value(type, got)) << " want " << ops::show(type, want);
        // Starting ierr at -1 makes a binding that never sets it fail the check.
        int fop = op, ierr = -1;
        unsigned char twin[16] = {};
        kov_reduce_(&a, &fop, twin, &ierr);
        EXPECT_EQ(ierr, 0);
        // Both entry points must agree bit for bit, which is stricter than comparing values.
        EXPECT_EQ(std::memcmp(twin, got, ops::size_of(type)), 0);
      }
      KOV_free(&a);
    }
  }
}

TEST(Reduce, DoubleSumWithinBoundOfCompensatedReference) {
  const int n = 100003;
  KOV_array_t a = declare(KOV_TYPE_REAL8, {n});
  // Magnitudes range from 1e-6 to 1e6 as g % 13 runs from 0 to 12, with signs from the sine.
  // Rounding then depends on the order of additions, and so on the process count, hence a bound
  // instead of equality.
  const Formula f = [](long g) { return ops::R(std::sin(0.37 * g) * std::pow(10.0, (g % 13) - 6)); };
  fill_by(a, f);
  double got = 0, abs_sum = 0;
  ASSERT_EQ(KOV_reduce(a, KOV_OP_SUM, &got), 0);
  for (long g = 0; g < n; ++g) abs_sum += std::fabs(f(g).re);
  const double want = reference(KOV_TYPE_REAL8, KOV_OP_SUM, n, f).re;
  EXPECT_LE(std::fabs(got - want), n * std::numeric_limits<double>::epsilon() * abs_sum);
  KOV_free(&a);
}

// The result is always an element of the array, whatever its values.
TEST(Reduce, ResultsAreElements) {
  const double inf = std::numeric_limits<double>::infinity();
  // Each fill is a value that a badly chosen starting value would beat: a minimum started at the
  // largest finite float would return that instead of inf. For the complex cases the squared
  // modulus leaves the range: 2e19 squared is 4e38, above the float maximum of about 3.4e38, and
  // 1e-30 squared underflows to 0, so the comparison alone cannot pick the element.
  struct Case {
    const char *name;
    int type, op;
    V fill, want;
  } cases[] = {
      {"int max of INT_MIN", KOV_TYPE_INT4, KOV_OP_MAX, ops::I(INT32_MIN), ops::I(INT32_MIN)},
      {"int8 max of INT64_MIN", KOV_TYPE_INT8, KOV_OP_MAX, ops::I(INT64_MIN), ops::I(INT64_MIN)},
      {"int min of INT_MAX", KOV_TYPE_INT4, KOV_OP_MIN, ops::I(INT32_MAX), ops::I(INT32_MAX)},
      {"float min of inf", KOV_TYPE_REAL4, KOV_OP_MIN, ops::R(inf), ops::R(inf)},
      {"float max of -inf", KOV_TYPE_REAL4, KOV_OP_MAX, ops::R(-inf), ops::R(-inf)},
      {"double min of inf", KOV_TYPE_REAL8, KOV_OP_MIN, ops::R(inf), ops::R(inf)},
      {"complex max of zeros", KOV_TYPE_CMPX8, KOV_OP_MAX, ops::C(0, 0), ops::C(0, 0)},
      {"complex min of huge", KOV_TYPE_CMPX8, KOV_OP_MIN, ops::C(2e19, 0), ops::C(2e19, 0)},
      {"complex max of tiny", KOV_TYPE_CMPX8, KOV_OP_MAX, ops::C(1e-30, 0), ops::C(1e-30, 0)},
      {"double complex min of huge", KOV_TYPE_CMPX16, KOV_OP_MIN, ops::C(1e300, 1e300), ops::C(1e300, 1e300)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // With more than one process 2P + 1 is not a multiple of P, so the first extent cannot be
    // split evenly.
    KOV_array_t a = declare(c.type, {2 * world_size() + 1, 3});
    ops::fill(a, c.fill);
    unsigned char got[16] = {};
    ASSERT_EQ(KOV_reduce(a, static_cast<KOV_op_type>(c.op), got), 0);
    EXPECT_EQ(std::memcmp(got, ops::bytes(c.type, c.want).data(), ops::size_of(c.type)), 0)
        << ops::show(c.type, ops::value(c.type, got));
    KOV_free(&a);
  }
}

// Real MAX and MIN skip NaNs wherever the elements lie, and give NaN only
// when no element is a number: the same results on every process count,
// with the NaNs and the numbers on one process or spread one per process
// (processes beyond the extent holding none), in KOV_reduce and along
// either axis in KOV_reduce_axis.
struct NanCase {
  // Four values in each case, the extent the tests declare.
  std::vector<double> values;
  double max, min;  // NaN: the result must be NaN
};

// NaN stands first, in the middle and last, since a loop that keeps the first element unless x >
// best would hold on to a leading NaN. The row whose only number is -inf tells "no number seen"
// from a true maximum of -inf: the result must be -inf, not NaN.
const std::vector<NanCase> &nan_cases() {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  static const std::vector<NanCase> all = {
      {{nan, 1, 3, 2}, 3, 1},
      {{1, nan, nan, 2}, 2, 1},
      {{2, 1, 3, nan}, 3, 1},
      {{nan, nan, nan, nan}, nan, nan},
      {{nan, -inf, nan, nan}, -inf, -inf},
      {{inf, nan, 5, -2}, inf, -2},
  };
  return all;
}

// NaN never equals itself, so it needs its own test. Otherwise == suffices, as the expected
// numbers are exact in float too.
bool same_result(double got, double want) { return std::isnan(want) ? std::isnan(got) : got == want; }

TEST(Reduce, NaNsAreSkippedOnEveryProcessCount) {
  const int P = world_size();
  for (int type : {KOV_TYPE_REAL4, KOV_TYPE_REAL8})
    for (int start : {0, P - 1})
      for (int block : {1, 4})
        for (const NanCase &c : nan_cases()) {
          SCOPED_TRACE("type " + std::to_string(type) + " block " + std::to_string(block) + " start " +
                       std::to_string(start) + " first value " + std::to_string(c.values[0]));
          KOV_array_t a = declare(type, {4}, {P}, {block}, {start});
          fill_by(a, [&](long g) { return ops::R(c.values[g]); });
          for (int op : {KOV_OP_MAX, KOV_OP_MIN}) {
            unsigned char got[16] = {};
            ASSERT_EQ(KOV_reduce(a, static_cast<KOV_op_type>(op), got), 0);
            const double v = ops::value(type, got).re;
            EXPECT_TRUE(same_result(v, op == KOV_OP_MAX ? c.max : c.min)) << "op " << op << " gives " << v;
          }
          KOV_free(&a);
        }
}

TEST(ReduceAxis, NaNsAreSkippedOnEveryProcessCount) {
  const int P = world_size();
  const std::vector<NanCase> &cases = nan_cases();
  const int n = static_cast<int>(cases.size());
  for (int type : {KOV_TYPE_REAL4, KOV_TYPE_REAL8})
    for (int axis : {0, 1})
      for (int block : {1, 4}) {
        SCOPED_TRACE("type " + std::to_string(type) + " axis " + std::to_string(axis) + " block " +
                     std::to_string(block));
        // Case c along the reduced axis at position c of the kept one.
        std::vector<int> ext = {4, n}, grid = {P, 1}, blocks = {block, 2};
        // Only the reduced axis is spread over the processes; the kept one has a grid extent of 1.
        if (axis == 1) ext = {n, 4}, grid = {1, P}, blocks = {2, block};
        KOV_array_t a = declare(type, ext, grid, blocks, {0, 0});
        fill_by(a, [&](long g) {
          // Undoes the linear index with the first axis fastest: for extents 4 x 6, g = 9 is i =
          // 1, j = 2, the second value of the third case.
          const long i = g % ext[0], j = g / ext[0];
          return ops::R(axis == 0 ? cases[j].values[i] : cases[i].values[j]);
        });
        KOV_array_t b = declare(type, {n});
        for (int op : {KOV_OP_MAX, KOV_OP_MIN}) {
          // No case expects -7, so an element the reduction leaves unwritten counts as a mismatch.
          ops::fill(b, ops::R(-7));
          ASSERT_EQ(KOV_reduce_axis(a, static_cast<KOV_op_type>(op), axis, b), 0);
          long bad = 0;
          movers::for_each_local(desc(b), [&](const long *y, unsigned char *p) {
            const NanCase &c = cases[y[0]];
            if (!same_result(ops::value(type, p).re, op == KOV_OP_MAX ? c.max : c.min)) ++bad;
          });
          EXPECT_EQ(movers::all_mismatches(bad), 0) << "op " << op;
        }
        KOV_free(&b);
        KOV_free(&a);
      }
}

// Equal squared moduli: the first in storage order on one process, the
// highest rank of the grid among processes.
TEST(Reduce, ComplexTies) {
  // Each squared modulus is exactly 25 in double, so MAX and MIN both see nothing but ties and
  // must return the same element.
  const std::vector<V> ring = {ops::C(3, 4), ops::C(4, 3), ops::C(5, 0), ops::C(0, -5), ops::C(-3, 4)};
  KOV_array_t a = declare(KOV_TYPE_CMPX16, {4 * world_size() + 3});
  fill_by(a, [&](long g) { return ring[g % ring.size()]; });
  const int64_t n = ops::local_count(a);
  // Each process contributes a flag for having elements and the two parts of its first one. The
  // flag keeps a process without elements from supplying a candidate.
  std::vector<double> firsts(3 * world_size()), mine = {double(n > 0), 0, 0};
  if (n) mine[1] = ops::first_local(a).re, mine[2] = ops::first_local(a).im;
  MPI_Allgather(mine.data(), 3, MPI_DOUBLE, firsts.data(), 3, MPI_DOUBLE, MPI_COMM_WORLD);
  V want;
  // Later ranks overwrite earlier ones, so the highest rank that holds elements decides.
  for (int p = 0; p < world_size(); ++p)
    if (firsts[3 * p]) want = ops::C(firsts[3 * p + 1], firsts[3 * p + 2]);
  for (int op : {KOV_OP_MAX, KOV_OP_MIN}) {
    KOV_cmpx16 got{};
    ASSERT_EQ(KOV_reduce(a, static_cast<KOV_op_type>(op), &got), 0);
    EXPECT_EQ(got.real, want.re);
    EXPECT_EQ(got.imag, want.im);
  }
  KOV_free(&a);
}

TEST(Reduce, HeldWholeCountsOnceAndCodes) {
  int e = 11;
  KOV_array_t h = nullptr;
  // One process holds all 11 elements. Counting the array once per process would give 11 times the
  // process count.
  ASSERT_EQ(VRENK_declare_local(&h, 1, &e, KOV_TYPE_INT4, world_size() - 1), 0);
  ops::fill(h, ops::I(1));
  int sum = -1;
  ASSERT_EQ(KOV_reduce(h, KOV_OP_SUM, &sum), 0);
  EXPECT_EQ(sum, 11);
  {
    // At the default safety level a rejected operation returns its code but prints nothing.
    kovtest::Capture err;
    EXPECT_EQ(KOV_reduce(h, KOV_OP_CMUL, &sum), KOV_ERR_ARG_OP);
    EXPECT_EQ(err.text(), "");
  }
  KOV_set_safety(2);
  {
    kovtest::Capture err;
    EXPECT_EQ(KOV_reduce(h, KOV_OP_PLUS, &sum), KOV_ERR_ARG_OP);
    // Puts a type code that the reduction must reject straight into the descriptor, and restores
    // the real one before the array is used or freed again.
    desc(h)->type = static_cast<KOV_data_type>(4096);
    EXPECT_EQ(KOV_reduce(h, KOV_OP_SUM, &sum), KOV_ERR_ARG_DTYPE);
    desc(h)->type = KOV_TYPE_INT4;
    // The message carries the rank of the calling process, so each process checks its own text.
    const std::string p = "(process " + std::to_string(world_rank()) + ")";
    EXPECT_EQ(err.text(), "KOV error: KOV_reduce " + p + ", error = KOV_ERR_ARG_OP\nKOV error: KOV_reduce " + p +
                              ", error = KOV_ERR_ARG_DTYPE\n");
  }
  KOV_set_safety(0);
  // Rejected calls must leave the result as the earlier valid one set it.
  EXPECT_EQ(sum, 11);
  KOV_free(&h);
}

// Axis reductions against the per-instance reference from the formula.
struct AxisCase {
  // An empty grid selects the default layout; empty blocks or starts with a grid are passed as
  // null.
  std::vector<int> ext, grid, blocks, starts;
};

long mismatches_of(KOV_array_t b, int type, int op, int axis, const std::vector<int> &ext, const Formula &f) {
  long bad = 0;
  const int r = static_cast<int>(ext.size());
  movers::for_each_local(desc(b), [&](const long *y, unsigned char *p) {
    std::vector<long> x(r);
    // Rebuilds a's index from b's, which lacks the reduced axis. For extents 3 x 4 x 5 and axis 1,
    // y = (2, 3) becomes x = (2, 0, 3), and along then visits (2, i, 3). Here j advances only on
    // kept axes.
    for (int k = 0, j = 0; k < r; ++k) x[k] = k == axis ? 0 : y[j++];
    const Formula along = [&](long i) {
      std::vector<long> g = x;
      g[axis] = i;
      return f(movers::linear(g.data(), ext.data(), r));
    };
    const V want = reference(type, op, ext[axis], along);
    // Zero ulps is fair even for sums, because the values of hashed add exactly.
    if (!ops::near(type, ops::value(type, p), want, 0)) ++bad;
  });
  return movers::all_mismatches(bad);
}

TEST(ReduceAxis, GridsAndBlocksAgainstTheReference) {
  const int P = world_size();
  std::vector<AxisCase> cases;
  std::vector<std::vector<int>> grids = {{P, 1}, {1, P}};
  if (P == 4) grids.push_back({2, 2});
  for (const auto &g : grids)
    for (int b0 : {1, 3})
      for (int b1 : {1, 3})
        cases.push_back({{7, 5}, g, {b0, b1}, {g[0] > 1 ? 1 : 0, g[1] > 1 ? g[1] - 1 : 0}});
  cases.push_back({{3, 4, 5}, {}, {}, {}});
  // Processes without a local index along a kept axis.
  if (P % 2 == 0) cases.push_back({{3, 1, 5}, {1, 2, P / 2}, {}, {}});
  cases.push_back({{4, 3, 2, 3}, {}, {}, {}});
  for (const AxisCase &c : cases) {
    const int r = static_cast<int>(c.ext.size());
    // KOV_TYPE_INT8 is left out because KOV_reduce_axis answers it with KOV_ERR_ARG_DTYPE, as the
    // last test checks.
    for (int type : {KOV_TYPE_INT4, KOV_TYPE_REAL4, KOV_TYPE_REAL8, KOV_TYPE_CMPX8, KOV_TYPE_CMPX16}) {
      KOV_array_t a = declare(type, c.ext, c.grid, c.blocks, c.starts);
      const Formula f = [type](long g) { return hashed(type, g); };
      fill_by(a, f);
      for (int axis = 0; axis < r; ++axis) {
        std::vector<int> bext;
        for (int k = 0; k < r; ++k)
          if (k != axis) bext.push_back(c.ext[k]);
        KOV_array_t b = declare(type, bext);
        for (int op : {KOV_OP_MAX, KOV_OP_MIN, KOV_OP_SUM}) {
          SCOPED_TRACE("rank " + std::to_string(r) + " grid " + (c.grid.empty() ? "default" : std::to_string(c.grid[0]) + "x" + std::to_string(c.grid[1])) +
                       " blocks " + (c.blocks.empty() ? "default" : std::to_string(c.blocks[0]) + "," + std::to_string(c.blocks[1])) +
                       " type " + std::to_string(type) + " axis " + std::to_string(axis) + " op " + std::to_string(op));
          // Wipes the previous operation's results, so a call that writes nothing cannot pass on
          // them. For the floating types I(-1) stores zeros, since its re and im are 0.
          ops::fill(b, ops::I(-1));
          ASSERT_EQ(KOV_reduce_axis(a, static_cast<KOV_op_type>(op), axis, b), 0);
          EXPECT_EQ(mismatches_of(b, type, op, axis, c.ext, f), 0);
        }
        int op = KOV_OP_SUM, faxis = axis + 1, ierr = -1;
        ops::fill(b, ops::I(-1));
        kov_reduce_axis_(&a, &op, &faxis, &b, &ierr);
        EXPECT_EQ(ierr, 0);
        EXPECT_EQ(mismatches_of(b, type, KOV_OP_SUM, axis, c.ext, f), 0);
        KOV_free(&b);
      }
      KOV_free(&a);
    }
  }
}

// b on a's grid without the reduced grid axis, with a's layout: the
// results go straight into b.
TEST(ReduceAxis, ResultOnTheReducedGrid) {
  const int P = world_size();
  KOV_array_t a = declare(KOV_TYPE_REAL8, {6, 2 * P + 1}, {1, P}, {2, 2}, {0, P - 1});
  // Extent, block and start repeat those of a's second axis. Changing one side alone would make
  // the layouts differ, and the test would no longer cover its case.
  KOV_array_t b = declare(KOV_TYPE_REAL8, {2 * P + 1}, {P}, {2}, {P - 1});
  const Formula f = [](long g) { return hashed(KOV_TYPE_REAL8, g); };
  fill_by(a, f);
  for (int op : {KOV_OP_MAX, KOV_OP_SUM}) {
    ASSERT_EQ(KOV_reduce_axis(a, static_cast<KOV_op_type>(op), 0, b), 0);
    EXPECT_EQ(mismatches_of(b, KOV_TYPE_REAL8, op, 0, {6, 2 * P + 1}, f), 0);
  }
  KOV_free(&a);
  KOV_free(&b);
}

// Arrays held whole by one process, as the reduced array and as the result.
TEST(ReduceAxis, HeldWholeOperands) {
  const int P = world_size();
  std::vector<int> ext = {7, 5};
  const Formula f = [](long g) { return hashed(KOV_TYPE_REAL8, g); };
  KOV_array_t a = declare(KOV_TYPE_REAL8, ext), w = nullptr, bw = nullptr;
  ASSERT_EQ(VRENK_declare_local(&w, 2, ext.data(), KOV_TYPE_REAL8, P - 1), 0);
  // The result keeps axis 0, so its single extent is ext[0] = 7. Holders P - 1 and P / 2 are
  // different processes from P = 3 on: ranks 3 and 2 for P = 4.
  ASSERT_EQ(VRENK_declare_local(&bw, 1, &ext[0], KOV_TYPE_REAL8, P / 2), 0);
  KOV_array_t b = declare(KOV_TYPE_REAL8, {7});
  fill_by(a, f);
  fill_by(w, f);
  for (int op : {KOV_OP_MIN, KOV_OP_SUM}) {
    ops::fill(b, ops::R(-1));
    ops::fill(bw, ops::R(-1));
    // The three calls cover a held source with a distributed result, the reverse, and both held.
    ASSERT_EQ(KOV_reduce_axis(w, static_cast<KOV_op_type>(op), 1, b), 0);
    EXPECT_EQ(mismatches_of(b, KOV_TYPE_REAL8, op, 1, ext, f), 0);
    ASSERT_EQ(KOV_reduce_axis(a, static_cast<KOV_op_type>(op), 1, bw), 0);
    EXPECT_EQ(mismatches_of(bw, KOV_TYPE_REAL8, op, 1, ext, f), 0);
    // The next call expects the same numbers that bw already holds, so without this refill it
    // would pass even if it wrote nothing.
    ops::fill(bw, ops::R(-1));
    ASSERT_EQ(KOV_reduce_axis(w, static_cast<KOV_op_type>(op), 1, bw), 0);
    EXPECT_EQ(mismatches_of(bw, KOV_TYPE_REAL8, op, 1, ext, f), 0);
  }
  for (KOV_array_t *x : {&a, &w, &bw, &b}) KOV_free(x);
}

// 3+4i before 5+0i along the axis: on one process the first stays; on two
// processes of the line the higher coordinate's wins.
TEST(ReduceAxis, ComplexTieAlongTheAxis) {
  const int P = world_size();
  // Block 1 on the second axis puts its two columns on different processes when P > 1, while with
  // P = 1 both are local. Linear indices 0 to 2 are the first column.
  KOV_array_t a = declare(KOV_TYPE_CMPX8, {3, 2}, {1, P}, {3, 1}, {0, 0});
  KOV_array_t b = declare(KOV_TYPE_CMPX8, {3});
  fill_by(a, [](long g) { return g < 3 ? ops::C(3, 4) : ops::C(5, 0); });
  ASSERT_EQ(KOV_reduce_axis(a, KOV_OP_MAX, 1, b), 0);
  const V want = P > 1 ? ops::C(5, 0) : ops::C(3, 4);
  EXPECT_EQ(ops::all_off(b, want, 0), 0);
  KOV_free(&a);
  KOV_free(&b);
}

TEST(ReduceAxis, CodesWithArgumentPositions) {
  // The partners of a each fail in one respect: b2 in rank, bf in type, b6 and b4 in extent for
  // one of the axes. For l and l4 the types match, so their call tests an unsupported type and not
  // a mismatch.
  KOV_array_t a = declare(KOV_TYPE_REAL8, {4, 6});
  KOV_array_t b4 = declare(KOV_TYPE_REAL8, {4}), b6 = declare(KOV_TYPE_REAL8, {6});
  KOV_array_t b2 = declare(KOV_TYPE_REAL8, {4, 6}), bf = declare(KOV_TYPE_REAL4, {4});
  KOV_array_t l = declare(KOV_TYPE_INT8, {4, 6}), l4 = declare(KOV_TYPE_INT8, {4});
  ops::fill(b4, ops::R(-1));
  {
    kovtest::Capture err;
    EXPECT_EQ(KOV_reduce_axis(a, KOV_OP_SUM, 1, b2), KOV_ERR_MATCH_RANK);
    EXPECT_EQ(err.text(), "");
  }
  KOV_set_safety(2);
  kovtest::Capture err;
  EXPECT_EQ(KOV_reduce_axis(a, KOV_OP_SUM, 1, b2), KOV_ERR_MATCH_RANK);
  // a has rank 2, so the valid zero-based axes are 0 and 1.
  EXPECT_EQ(KOV_reduce_axis(a, KOV_OP_SUM, 2, b4), KOV_ERR_ARG_AXISNUM);
  // Reducing axis 0 of 4 x 6 leaves 6 elements, but b4 has 4.
  EXPECT_EQ(KOV_reduce_axis(a, KOV_OP_SUM, 0, b4), KOV_ERR_MATCH_EXTENTS);
  EXPECT_EQ(KOV_reduce_axis(a, KOV_OP_MUL, 0, b6), KOV_ERR_ARG_OP);
  EXPECT_EQ(KOV_reduce_axis(a, KOV_OP_SUM, 1, bf), KOV_ERR_MATCH_DTYPE);
  EXPECT_EQ(KOV_reduce_axis(l, KOV_OP_SUM, 1, l4), KOV_ERR_ARG_DTYPE);
  const std::string p = "KOV error: KOV_reduce_axis (process " + std::to_string(world_rank()) + "), error = ";
  // The expected text lists the messages in the order of the calls above, so the two must change
  // together. Positions count from 1: the array, the operation, the axis, the result.
  EXPECT_EQ(err.text(), p + "KOV_ERR_MATCH_RANK for arguments 1, 4\n" + p + "KOV_ERR_ARG_AXISNUM for arguments 3\n" + p +
                            "KOV_ERR_MATCH_EXTENTS for arguments 1, 4\n" + p + "KOV_ERR_ARG_OP for arguments 2\n" + p +
                            "KOV_ERR_MATCH_DTYPE for arguments 1, 4\n" + p + "KOV_ERR_ARG_DTYPE\n");
  KOV_set_safety(0);
  // b4 was passed to two rejected calls and must still hold its fill.
  EXPECT_EQ(ops::all_off(b4, ops::R(-1), 0), 0);
  for (KOV_array_t *x : {&a, &b4, &b6, &b2, &bf, &l, &l4}) KOV_free(x);
}

}  // namespace
