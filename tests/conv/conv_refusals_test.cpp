// Refused calls of the convolution family: the codes in the order of the
// check, the same on every process, returned silently by the transforms
// and reported by the setups; a failing FFT setup's own code with the id
// at -1 and no record; nothing changed by a refused call. Setups and
// frees: any free releases any setup, a second free answers 33 silently,
// the owned FFT setup goes with it; a setup used on operands it was not
// made for answers 33. Complex operands on one process of many finish at
// the safety levels whose scopes hold barriers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <kov/kov-c.h>
#include <kov/kov_errno-c.h>

#include "conv_support.h"
#include "test_support.h"

namespace {

using namespace convtest;
using movers::world_size;

class ConvRefusals : public movers::Session {};

std::string report(const char *entry, const char *code) {
  return std::string("KOV error: ") + entry + " (process " + std::to_string(movers::world_rank()) +
         "), error = " + code + "\n";
}

struct Refusal {
  const char *name;
  int op;
  std::vector<int> na, nb, nc;
  int ta, tb, tc;
  int want;
  const char *token;
};

const int R4 = KOV_TYPE_REAL4, R8 = KOV_TYPE_REAL8, C8 = KOV_TYPE_CMPX8, I4 = KOV_TYPE_INT4;

const Refusal kChecks[] = {
    {"types differ", 1, {3}, {2}, {4}, R4, R8, R4, KOV_ERR_MATCH_DTYPE, "KOV_ERR_MATCH_DTYPE"},
    {"ranks differ", 1, {3}, {2}, {4, 4}, R4, R4, R4, KOV_ERR_MATCH_RANK, "KOV_ERR_MATCH_RANK"},
    {"rank 3", 1, {2, 2, 2}, {2, 2, 2}, {4, 4, 4}, C8, C8, C8, KOV_ERR_ARG_RANK, "KOV_ERR_ARG_RANK"},
    {"integers", 1, {3}, {2}, {4}, I4, I4, I4, KOV_ERR_ARG_DTYPE, "KOV_ERR_ARG_DTYPE"},
    {"integers of rank 3", 1, {2, 2, 2}, {2, 2, 2}, {4, 4, 4}, I4, I4, I4, KOV_ERR_ARG_RANK, "KOV_ERR_ARG_RANK"},
    {"correlation too short", 3, {3}, {3}, {4}, R8, R8, R8, KOV_ERR_ARG_EXTENTS, "KOV_ERR_ARG_EXTENTS"},
    {"deconvolution longer than A", 2, {4}, {2}, {8}, C8, C8, C8, KOV_ERR_ARG_EXTENTS, "KOV_ERR_ARG_EXTENTS"},
    {"convolution shorter than B", 1, {3}, {9}, {8}, C8, C8, C8, KOV_ERR_ARG_EXTENTS, "KOV_ERR_ARG_EXTENTS"},
    {"autocorrelation too short", 4, {5, 2}, {1}, {9, 2}, R4, R4, R4, KOV_ERR_ARG_EXTENTS, "KOV_ERR_ARG_EXTENTS"},
};

int setup(int op, KOV_array_t a, KOV_array_t b, KOV_array_t c, int *id) {
  switch (op) {
    case 1: return KOV_conv_setup(a, b, c, id);
    case 2: return KOV_deconv_setup(a, b, c, id);
    case 3: return KOV_corr_setup(a, b, c, id);
    default: return KOV_acorr_setup(a, c, id);
  }
}

int run(int op, KOV_array_t a, KOV_array_t b, KOV_array_t c, int id) {
  switch (op) {
    case 1: return KOV_conv(a, b, c, id);
    case 2: return KOV_deconv(a, b, c, id);
    case 3: return KOV_corr(a, b, c, id);
    default: return KOV_acorr(a, c, id);
  }
}

const char *setup_name(int op) {
  const char *n[] = {"KOV_conv_setup", "KOV_deconv_setup", "KOV_corr_setup", "KOV_acorr_setup"};
  return n[op - 1];
}

TEST_F(ConvRefusals, CodesInTheOrderOfTheCheck) {
  // A setup that exists: the operands are checked after its id is found.
  Array sa({3}, C8, 0), sb({2}, C8, 0), sc({4 * world_size() * world_size()}, C8, 0);
  int made = -1;
  ASSERT_EQ(KOV_conv_setup(sa.a, sb.a, sc.a, &made), 0);
  for (const Refusal &r : kChecks) {
    SCOPED_TRACE(r.name);
    Array a(r.na, r.ta, 1), b(r.nb, r.tb, 2), c(r.nc, r.tc, 0);
    put(c, std::vector<cd>(count_of(r.nc), cd(7, 7)));
    const auto before = get(c);
    for (int level : {0, 2}) {
      KOV_set_safety(level);
      int id = 5;
      kovtest::Capture err;
      const int rs = setup(r.op, a.a, b.a, c.a, &id);
      const std::string setup_text = err.text();
      kovtest::Capture err2;
      // The operands are checked before the setup's fit; a negative id
      // (-2 included) is refused before the operands are looked at.
      const int rt = run(r.op, a.a, b.a, c.a, made);
      const int minus2 = run(r.op, a.a, b.a, c.a, -2);
      const int neg = run(r.op, a.a, b.a, c.a, -5);
      const std::string run_text = err2.text();
      KOV_set_safety(0);
      EXPECT_EQ(rs, r.want);
      EXPECT_TRUE(same_everywhere(rs));
      EXPECT_EQ(id, -1);
      EXPECT_EQ(rt, r.want);
      EXPECT_EQ(neg, KOV_ERR_ARG_SETUP);
      EXPECT_EQ(minus2, KOV_ERR_ARG_SETUP);
      EXPECT_EQ(setup_text, level == 0 ? "" : report(setup_name(r.op), r.token));
      EXPECT_EQ(run_text, "");
    }
    EXPECT_EQ(get(c), before);
  }
  EXPECT_EQ(KOV_conv_free_setup(made), 0);
}

// Ids that name no convolution setup: never made, negative, freed, and one
// of the complex FFT list.
TEST_F(ConvRefusals, UnknownIds) {
  const int n = 4 * world_size() * world_size();
  Array a({4}, C8, 1), b({2}, C8, 2), c({n}, C8, 0), x({n}, C8, 0);
  int fft = -1;
  ASSERT_EQ(KOV_fft_setup(x.a, &fft), 0);
  int made = -1;
  ASSERT_EQ(KOV_conv_setup(a.a, b.a, c.a, &made), 0);
  ASSERT_EQ(KOV_conv_free_setup(made), 0);
  put(c, std::vector<cd>(count_of(c.n), cd(7, 7)));
  const auto before = get(c);
  for (int id : {made, made + 1000, -5, fft}) {
    SCOPED_TRACE(id);
    KOV_set_safety(2);
    kovtest::Capture err;
    const int rc = KOV_conv(a.a, b.a, c.a, id);
    const std::string text = err.text();
    KOV_set_safety(0);
    EXPECT_EQ(rc, KOV_ERR_ARG_SETUP);
    EXPECT_TRUE(same_everywhere(rc));
    EXPECT_EQ(text, "");
  }
  EXPECT_EQ(get(c), before);
  EXPECT_EQ(KOV_fft_free_setup(fft), 0);
}

// A setup refuses operands other than those it was made for.
TEST_F(ConvRefusals, SetupMadeForOtherOperands) {
  for (int type : {R8, C8}) {
    SCOPED_TRACE(movers::type_name(type));
    Array a({280}, type, 1), b({200}, type, 2), c({576}, type, 0), longer({1152}, type, 0),
        elsewhere({280}, type, 3);
    int id = -1;
    ASSERT_EQ(KOV_conv_setup(a.a, b.a, c.a, &id), 0);
    put(longer, std::vector<cd>(1152, cd(7, 0)));
    const auto before = get(longer);
    EXPECT_EQ(KOV_conv(a.a, b.a, longer.a, id), KOV_ERR_ARG_SETUP);
    EXPECT_EQ(get(longer), before);
    // A on another grid: the engine layout over A's grid differs.
    if (world_size() > 1) {
      EXPECT_EQ(KOV_conv(elsewhere.a, b.a, c.a, id), KOV_ERR_ARG_SETUP);
    }
    // Another element type.
    Array af({280}, R4, 1), bf({200}, R4, 2), cf({576}, R4, 0);
    EXPECT_EQ(KOV_conv(af.a, bf.a, cf.a, id), KOV_ERR_ARG_SETUP);
    EXPECT_EQ(KOV_conv(a.a, b.a, c.a, id), 0);
    EXPECT_EQ(KOV_conv_free_setup(id), 0);
  }
}

// A failing FFT setup answers its own code, already reported by the FFT
// setup, leaves the id at -1 and adds no record: the next id follows the
// last one made.
TEST_F(ConvRefusals, FailingFftSetup) {
  const int P = world_size();
  struct Case {
    const char *name;
    int type;
    int n;
    int kind;
    int want;
  };
  std::vector<Case> cases = {{"odd real on one process", R4, 3, 3, KOV_ERR_ARG_NEVEN}};
  if (P > 1) {
    cases.push_back({"real not divisible by 4 P^2", R8, 4 * P * P + 2 * P, 0, KOV_ERR_ARG_EXTENTS});
    cases.push_back({"complex not divisible by P^2", C8, P * P + P, 0, KOV_ERR_FFT_EXTSQPROCS});
  }
  Array a0({2}, R8, 0), b0({2}, R8, 0), c0({4 * P * P}, R8, 0);
  int last = -1;
  ASSERT_EQ(KOV_conv_setup(a0.a, b0.a, c0.a, &last), 0);
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    Array a({2}, k.type, k.kind), b({2}, k.type, k.kind), c({k.n}, k.type, k.kind);
    int id = 9;
    EXPECT_EQ(KOV_conv_setup(a.a, b.a, c.a, &id), k.want);
    EXPECT_EQ(id, -1);
  }
  int next = -1;
  ASSERT_EQ(KOV_acorr_setup(a0.a, c0.a, &next), 0);
  EXPECT_EQ(next, last + 1);
  EXPECT_EQ(KOV_corr_free_setup(last), 0);
  EXPECT_EQ(KOV_deconv_free_setup(next), 0);
}

// Every free releases every setup; the second free answers 33 silently;
// the setup's own FFT setup is gone with it.
TEST_F(ConvRefusals, AnyFreeReleasesAnySetup) {
  using Free = int (*)(int);
  const Free frees[] = {KOV_conv_free_setup, KOV_deconv_free_setup, KOV_corr_free_setup, KOV_acorr_free_setup};
  const int n = 8 * world_size() * world_size();
  Array x({n}, C8, 0);
  for (int op = 1; op <= 4; ++op)
    for (int f = 0; f < 4; ++f) {
      SCOPED_TRACE("op " + std::to_string(op) + " free " + std::to_string(f));
      Array a({op == 2 ? n : 3}, C8, 1), b({2}, C8, 2), c({op == 2 ? 3 : n}, C8, 0);
      // The complex FFT ids run on: the convolution setup's own one is
      // the next after this probe.
      int probe = -1, id = -1;
      ASSERT_EQ(KOV_fft_setup(x.a, &probe), 0);
      ASSERT_EQ(KOV_fft_free_setup(probe), 0);
      ASSERT_EQ(setup(op, a.a, b.a, c.a, &id), 0);
      EXPECT_EQ(frees[f](id), 0);
      KOV_set_safety(2);
      kovtest::Capture err;
      EXPECT_EQ(frees[(f + 1) % 4](id), KOV_ERR_ARG_SETUP);
      const std::string text = err.text();
      KOV_set_safety(0);
      EXPECT_EQ(text, "");
      EXPECT_EQ(run(op, a.a, b.a, c.a, id), KOV_ERR_ARG_SETUP);
      EXPECT_EQ(KOV_fft_free_setup(probe + 1), KOV_ERR_ARG_SETUP);
    }
}

// Complex operands held whole by one process, at the safety levels whose
// scopes hold barriers: held by the last process of a world grid (the
// engine spreads them) and on a grid of process 0 alone (the one-process
// path, where only that process transforms).
TEST_F(ConvRefusals, OperandsOnOneProcessAtHighSafetyLevels) {
  for (int level : {5, 9})
    for (int kind : {2, 3}) {
      SCOPED_TRACE("level " + std::to_string(level) + " layout " + std::to_string(kind));
      const int n = 16 * world_size() * world_size();
      Array a({5}, KOV_TYPE_CMPX16, kind), b({3}, KOV_TYPE_CMPX16, kind), c({n}, KOV_TYPE_CMPX16, kind);
      const auto av = random_values(5, 11, false), bv = random_values(3, 12, false);
      put(a, av);
      put(b, bv);
      KOV_set_safety(level);
      int id = -1;
      ASSERT_EQ(KOV_corr_setup(a.a, b.a, c.a, &id), 0);
      EXPECT_EQ(KOV_corr(a.a, b.a, c.a, id), 0);
      EXPECT_EQ(KOV_corr_free_setup(id), 0);
      KOV_set_safety(0);
      const auto want = direct(3, pad(av, {5}, {n}), pad(bv, {3}, {n}), {n});
      EXPECT_LT(relative_error(get(c), {n}, want, {n}), 1e-12);
    }
}

}  // namespace
