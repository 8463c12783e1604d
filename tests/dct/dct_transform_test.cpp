// The cosine transform against independent references, one table of
// cases (extents, type, layout) run at every process count: direction -1
// against FFTW's REDFT10 scaled to the orthonormal type II transform,
// direction +1 against a direct sum of the type III formula, along every
// axis; -1 then +1 gives the input back. Arrays held by one process, in
// the block layout along the last axis (transformed in place), in a
// block-cyclic copy of it and with the first axis spread (both brought
// into the block layout and back). Each case runs twice on one setup, so
// that state a transform leaves in its setup would show. Then the closed
// forms: (1, 0), (1, 0, 0, 0), a constant.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <kov/kov-c.h>
#include <kov/kov_errno-c.h>

#include "r2r_test_support.h"

namespace {

using r2rtest::Array;
using r2rtest::Layout;
using r2rtest::world_size;

class CosineTransform : public movers::Session {};

struct Case {
  const char *name;
  std::vector<int> n;
  Layout how;
};

// Whether the size rules let P processes take a case.
bool fits(const Case &c, int P) {
  // A line is refused on any odd process count but 1, even on one process.
  if (c.n.size() == 1 && P % 2 == 1 && P != 1) return false;
  if (c.how == Layout::one || P == 1) return true;
  const std::vector<int> &n = c.n;
  switch (n.size()) {
    case 1: return P % 2 == 0 && n[0] % (4 * P * P) == 0;
    case 2: return n[0] % (2 * P) == 0 && n[1] % (2 * P) == 0;
    default: return n[1] % (2 * P) == 0 && n[2] % (2 * P) == 0 && n[0] % 2 == 0;
  }
}

const Case kCases[] = {
    {"line 2", {2}, Layout::one},
    {"line 4", {4}, Layout::one},
    {"line 16", {16}, Layout::one},
    {"line 1024", {1024}, Layout::one},
    {"16 x 8 x 12", {16, 8, 12}, Layout::one},
    {"48 x 72 on one", {48, 72}, Layout::one},
    {"line 2304", {2304}, Layout::last},
    {"line 2304, blocks of 2", {2304}, Layout::cyclic},
    {"48 x 72", {48, 72}, Layout::last},
    {"48 x 72, first axis spread", {48, 72}, Layout::first},
    {"10 x 24 x 48", {10, 24, 48}, Layout::last},
    {"10 x 24 x 48, blocks of 2", {10, 24, 48}, Layout::cyclic},
};

TEST_F(CosineTransform, AgainstFftwAndDirectSums) {
  const int P = world_size();
  for (const Case &c : kCases) {
    if (!fits(c, P)) continue;
    const std::vector<double> v = rctest::input(rctest::count_of(c.n), 11);
    const std::vector<double> forward = r2rtest::along_every_axis(v, c.n, r2rtest::dct2_fftw);
    const std::vector<double> inverse = r2rtest::along_every_axis(v, c.n, r2rtest::dct3_direct);
    for (int type : {KOV_TYPE_REAL8, KOV_TYPE_REAL4}) {
      SCOPED_TRACE(std::string(c.name) + (type == KOV_TYPE_REAL4 ? ", float" : ", double"));
      const double tol = type == KOV_TYPE_REAL4 ? 1e-5 : 1e-13;
      Array x(c.n, type, c.how);
      int id = 0;
      ASSERT_EQ(KOV_dct_iv_setup(x.a, &id), 0);
      for (int round = 0; round < 2; ++round) {
        rctest::fill(x.a, v);
        EXPECT_EQ(KOV_dct_iv(x.a, id, -1), 0);
        EXPECT_EQ(rctest::differences(x.a, forward, tol), 0) << "type II";
        EXPECT_EQ(KOV_dct_iv(x.a, id, 1), 0);
        EXPECT_EQ(rctest::differences(x.a, v, tol), 0) << "type III after type II";
        rctest::fill(x.a, v);
        EXPECT_EQ(KOV_dct_iv(x.a, id, 1), 0);
        EXPECT_EQ(rctest::differences(x.a, inverse, tol), 0) << "type III";
      }
      EXPECT_EQ(KOV_dct_iv_free_setup(&id), 0);
    }
  }
}

// An array whose grid leaves processes out: every process makes the
// setup, transform and free calls, the processes outside the grid take
// part in the collective steps and transform nothing, ids stay in step,
// and the grid's processes hold the right result.
TEST_F(CosineTransform, GridWithoutSomeProcesses) {
  const int P = world_size();
  if (P < 3) GTEST_SKIP() << "needs processes outside the grid";
  auto first = [](int q) {
    std::vector<int> procs(q);
    for (int i = 0; i < q; ++i) procs[i] = i;
    return procs;
  };
  struct Sub {
    std::vector<int> n;
    int q;  // processes of the grid
  };
  std::vector<Sub> subs{{{4 * (P - 1), 2 * (P - 1)}, P - 1}, {{6, 2 * (P - 1), 4 * (P - 1)}, P - 1}};
  if (P % 2 == 0) subs.push_back({{16 * (P - 2) * (P - 2)}, P - 2});
  int last = 0;
  for (const Sub &c : subs) {
    SCOPED_TRACE("rank " + std::to_string(c.n.size()) + " on " + std::to_string(c.q) + " processes");
    const std::vector<double> v = rctest::input(rctest::count_of(c.n), 9);
    const std::vector<double> want = r2rtest::along_every_axis(v, c.n, r2rtest::dct2_fftw);
    Array x(c.n, KOV_TYPE_REAL8, Layout::last, first(c.q));
    int id = 0;
    ASSERT_EQ(KOV_dct_iv_setup(x.a, &id), 0);
    EXPECT_TRUE(r2rtest::same_everywhere(id));
    if (last > 0) {
      EXPECT_EQ(id, last + 1);
    }
    last = id;
    rctest::fill(x.a, v);
    EXPECT_EQ(KOV_dct_iv(x.a, id, -1), 0);
    EXPECT_EQ(rctest::differences(x.a, want, 1e-13), 0);
    EXPECT_EQ(KOV_dct_iv(x.a, id, 1), 0);
    EXPECT_EQ(rctest::differences(x.a, v, 1e-13), 0);
    EXPECT_EQ(KOV_dct_iv_free_setup(&id), 0);
  }
}

// Closed forms on one process: (1, 0) gives (1/sqrt 2, 1/sqrt 2) and back;
// (1, 0, 0, 0) gives sqrt(2/4) cos(pi k / 8) after 1/2; a constant c gives
// c sqrt(N) and zeros.
TEST_F(CosineTransform, ClosedForms) {
  if (world_size() % 2 == 1 && world_size() != 1) GTEST_SKIP() << "lines need an even process count or one";
  const double pi = std::acos(-1.0);
  struct Form {
    std::vector<double> in, out;
  };
  const double s = 1.0 / std::sqrt(2.0);
  std::vector<double> constant(16, 3.0), spike(16, 0.0);
  spike[0] = 3.0 * 4.0;
  const Form kForms[] = {
      {{1, 0}, {s, s}},
      {{1, 0, 0, 0}, {0.5, std::sqrt(0.5) * std::cos(pi / 8), 0.5, std::sqrt(0.5) * std::cos(3 * pi / 8)}},
      {constant, spike},
  };
  for (const Form &f : kForms) {
    const std::vector<int> n{static_cast<int>(f.in.size())};
    for (int type : {KOV_TYPE_REAL8, KOV_TYPE_REAL4}) {
      SCOPED_TRACE(std::to_string(n[0]) + (type == KOV_TYPE_REAL4 ? ", float" : ", double"));
      const double tol = type == KOV_TYPE_REAL4 ? 1e-6 : 1e-14;
      Array x(n, type, Layout::one);
      int id = 0;
      ASSERT_EQ(KOV_dct_iv_setup(x.a, &id), 0);
      rctest::fill(x.a, f.in);
      EXPECT_EQ(KOV_dct_iv(x.a, id, -1), 0);
      EXPECT_EQ(rctest::differences(x.a, f.out, tol), 0);
      EXPECT_EQ(KOV_dct_iv(x.a, id, 1), 0);
      EXPECT_EQ(rctest::differences(x.a, f.in, tol), 0);
      EXPECT_EQ(KOV_dct_iv_free_setup(&id), 0);
    }
  }
}

}  // namespace
