// The four operations against direct cyclic sums in long double, for every
// element type, rank 1 and 2, with operands in three layouts (block-cyclic,
// held whole by the last process, the engine layout), each case run twice
// on one setup; the worked cases on one process, exactly; the round trip
// of a deconvolution of a convolution; operands that have the engine layout
// and the transform size used in place, the others left unchanged.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <kov/kov-c.h>
#include <kov/kov_errno-c.h>

#include "conv_support.h"

namespace {

using namespace convtest;

class Conv : public movers::Session {};

using Setup = int (*)(KOV_array_t, KOV_array_t, KOV_array_t, int *);
using Run = int (*)(KOV_array_t, KOV_array_t, KOV_array_t, int);

int acorr_setup(KOV_array_t a, KOV_array_t, KOV_array_t c, int *id) { return KOV_acorr_setup(a, c, id); }
int acorr(KOV_array_t a, KOV_array_t, KOV_array_t c, int id) { return KOV_acorr(a, c, id); }

Setup setup_of(int op) {
  const Setup s[] = {KOV_conv_setup, KOV_deconv_setup, KOV_corr_setup, acorr_setup};
  return s[op - 1];
}
Run run_of(int op) {
  const Run r[] = {KOV_conv, KOV_deconv, KOV_corr, acorr};
  return r[op - 1];
}

const int kTypes[] = {KOV_TYPE_REAL4, KOV_TYPE_REAL8, KOV_TYPE_CMPX8, KOV_TYPE_CMPX16};

struct Shape {
  std::vector<int> a, b, c;
};

// The operands of each rank; a deconvolution divides an A of C's extents.
Shape shape_of(int rank, int op) {
  if (rank == 1) return {{op == 2 ? 576 : 280}, {200}, {576}};
  return {op == 2 ? std::vector<int>{48, 48} : std::vector<int>{20, 24}, {18, 20}, {48, 48}};
}

// A divisor whose spectrum stays away from zero: 3 at the origin, small
// values elsewhere.
std::vector<cd> divisor(long count, bool real) {
  auto b = random_values(count, 5, real);
  for (auto &z : b) z *= 0.01;
  b[0] += 3.0;
  return b;
}

TEST_F(Conv, FourOperationsAgainstDirectSums) {
  for (int rank : {1, 2})
    for (int type : kTypes)
      for (int op = 1; op <= 4; ++op) {
        SCOPED_TRACE("rank " + std::to_string(rank) + " type " + movers::type_name(type) + " op " +
                     std::to_string(op));
        const Shape s = shape_of(rank, op);
        const bool real = is_real(type);
        Array a(s.a, type, 1), b(s.b, type, 2), c(s.c, type, 0);
        const auto av = random_values(count_of(s.a), 1, real);
        const auto bv = op == 2 ? divisor(count_of(s.b), real) : random_values(count_of(s.b), 2, real);
        int id = -1;
        ASSERT_EQ(setup_of(op)(a.a, b.a, c.a, &id), 0);
        for (int pass = 0; pass < 2; ++pass) {
          put(a, av);
          put(b, bv);
          ASSERT_EQ(run_of(op)(a.a, b.a, c.a, id), 0);
          const auto got = get(c);
          const auto pa = pad(av, s.a, s.c), pb = pad(bv, s.b, s.c);
          double err = 0;
          if (op == 1) err = relative_error(got, s.c, direct(1, pa, pb, s.c), s.c);
          if (op == 3) err = relative_error(got, s.c, direct(3, pa, pb, s.c), s.c);
          if (op == 4) err = relative_error(got, s.c, direct(3, pa, pa, s.c), s.c);
          if (op == 2) {
            // The quotient convolved with B gives A back.
            std::vector<cl> q(got.begin(), got.end());
            err = relative_error(std::vector<cd>(av.begin(), av.end()), s.a, direct(1, q, pb, s.c), s.c);
          }
          EXPECT_LT(err, tolerance(type)) << "pass " << pass;
          // B is read, never written: it was copied into the engine layout.
          EXPECT_EQ(get(b), [&] {
            Array t(s.b, type, 2);
            put(t, bv);
            return get(t);
          }());
        }
        EXPECT_EQ(KOV_conv_free_setup(id), 0);
      }
}

TEST_F(Conv, DeconvolutionUndoesConvolution) {
  for (int rank : {1, 2})
    for (int type : {KOV_TYPE_REAL8, KOV_TYPE_CMPX16}) {
      SCOPED_TRACE("rank " + std::to_string(rank) + " type " + movers::type_name(type));
      const Shape s = shape_of(rank, 1);
      const bool real = is_real(type);
      Array a(s.a, type, 1), b(s.b, type, 2), c(s.c, type, 1), d(s.c, type, 0);
      const auto av = random_values(count_of(s.a), 3, real);
      put(a, av);
      put(b, divisor(count_of(s.b), real));
      int conv = -1, deconv = -1;
      ASSERT_EQ(KOV_conv_setup(a.a, b.a, c.a, &conv), 0);
      ASSERT_EQ(KOV_conv(a.a, b.a, c.a, conv), 0);
      ASSERT_EQ(KOV_deconv_setup(c.a, b.a, d.a, &deconv), 0);
      ASSERT_EQ(KOV_deconv(c.a, b.a, d.a, deconv), 0);
      const auto got = get(d);
      const auto want = pad(av, s.a, s.c);
      long double diff = 0;
      for (size_t i = 0; i < got.size(); ++i) diff = std::max(diff, std::abs(cl(got[i]) - want[i]));
      EXPECT_LT(static_cast<double>(diff), 1e-10);
      EXPECT_EQ(KOV_deconv_free_setup(conv), 0);
      EXPECT_EQ(KOV_corr_free_setup(deconv), 0);
    }
}

// The worked cases, on a grid of process 0 alone, exact.
struct Worked {
  const char *name;
  int type, op;
  std::vector<int> na, nb, nc;
  std::vector<cd> a, b, want;
};

TEST_F(Conv, WorkedCasesOnOneProcess) {
  const std::vector<Worked> cases = {
      {"linear convolution", KOV_TYPE_REAL4, 1, {3}, {2}, {4}, {1, 2, 3}, {1, 1}, {1, 3, 5, 3}},
      {"cyclic convolution", KOV_TYPE_CMPX8, 1, {3}, {2}, {3}, {1, 2, 3}, {1, 1}, {4, 3, 5}},
      {"correlation lags", KOV_TYPE_REAL8, 3, {3}, {3}, {6}, {1, 2, 3}, {1, 1, 0}, {3, 5, 3, 0, 0, 1}},
      {"complex correlation", KOV_TYPE_CMPX16, 3, {3}, {3}, {6}, {1, 2, 3}, {1, 1, 0}, {3, 5, 3, 0, 0, 1}},
      {"2x2 impulse", KOV_TYPE_REAL4, 1, {2, 2}, {2, 2}, {2, 2}, {1, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}},
      {"impulse autocorrelation", KOV_TYPE_REAL8, 4, {2, 2}, {2, 2}, {4, 4}, {1, 0, 0, 0}, {},
       {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Worked &w : cases) {
    SCOPED_TRACE(w.name);
    Array a(w.na, w.type, 3), b(w.nb, w.type, 3), c(w.nc, w.type, 3);
    put(a, w.a);
    if (!w.b.empty()) put(b, w.b);
    int id = -1;
    ASSERT_EQ(setup_of(w.op)(a.a, b.a, c.a, &id), 0);
    ASSERT_EQ(run_of(w.op)(a.a, b.a, c.a, id), 0);
    const auto got = get(c);
    for (size_t i = 0; i < w.want.size(); ++i) EXPECT_NEAR(std::abs(got[i] - w.want[i]), 0.0, 1e-6) << i;
    EXPECT_EQ(KOV_acorr_free_setup(id), 0);
  }
}

// Three floats into length 3 on one process: the real FFT needs an even
// extent, so the setup answers 37 and leaves the id at -1.
TEST_F(Conv, OddRealLengthOnOneProcess) {
  Array a({3}, KOV_TYPE_REAL4, 3), b({2}, KOV_TYPE_REAL4, 3), c({3}, KOV_TYPE_REAL4, 3);
  KOV_set_safety(0);
  int id = 7;
  EXPECT_EQ(KOV_conv_setup(a.a, b.a, c.a, &id), 37);
  EXPECT_EQ(id, -1);
}

// An A that already has the engine layout and C's extents is transformed
// in place; a padded B and a copied C keep their values; C gets the result
// in its own layout.
TEST_F(Conv, EngineLayoutOperandsInPlace) {
  for (int type : kTypes) {
    SCOPED_TRACE(movers::type_name(type));
    const bool real = is_real(type);
    Array a({576}, type, 0), b({200}, type, 0), c({576}, type, 1);
    const auto av = random_values(576, 8, real), bv = random_values(200, 9, real);
    put(a, av);
    put(b, bv);
    int id = -1;
    ASSERT_EQ(KOV_conv_setup(a.a, b.a, c.a, &id), 0);
    ASSERT_EQ(KOV_conv(a.a, b.a, c.a, id), 0);
    EXPECT_NE(get(a), [&] {
      Array t({576}, type, 0);
      put(t, av);
      return get(t);
    }());
    Array t({200}, type, 0);
    put(t, bv);
    EXPECT_EQ(get(b), get(t));
    const auto want = direct(1, pad(av, {576}, {576}), pad(bv, {200}, {576}), {576});
    EXPECT_LT(relative_error(get(c), {576}, want, {576}), tolerance(type));
    EXPECT_EQ(KOV_conv_free_setup(id), 0);
  }
}

}  // namespace
