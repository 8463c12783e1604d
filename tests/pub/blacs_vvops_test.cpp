// The element-wise operators of the combines, and who sends to whom in the
// combine patterns.
#include <gtest/gtest.h>
#include <mpi.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "bi_internal.h"
#include "vrenk_blacs.h"

// Destinations of the blocking sends of this process, while recording.
static bool recording = false;
static std::vector<int> sends;
extern "C" int MPI_Send(const void *buf, int count, MPI_Datatype type, int dest, int tag,
                        MPI_Comm comm) {
  if (recording) sends.push_back(dest);
  return PMPI_Send(buf, count, type, dest, tag, comm);
}

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Vector 1 merged with vector 2, one element, values only.
template <class T>
T merge2(void (*op)(int, char *, char *), T a, T b) {
  op(1, reinterpret_cast<char *>(&a), reinterpret_cast<char *>(&b));
  return a;
}

// One element with its distance.
struct DLoc {
  double v;
  unsigned short d;
};
DLoc merge_loc(void (*op)(int, char *, char *), DLoc a, DLoc b) {
  char v1[10], v2[10];
  std::memcpy(v1, &a.v, 8), std::memcpy(v1 + 8, &a.d, 2);
  std::memcpy(v2, &b.v, 8), std::memcpy(v2 + 8, &b.d, 2);
  op(1, v1, v2);
  DLoc r;
  std::memcpy(&r.v, v1, 8), std::memcpy(&r.d, v1 + 8, 2);
  return r;
}

TEST(BlacsOperators, RealValuesOnly) {
  struct Row {
    void (*op)(int, char *, char *);
    double a, b, want;
  } rows[] = {
      {BI_dvvamx2, -3, 3, 3},   {BI_dvvamx2, 3, -3, 3},  {BI_dvvamn2, 2, -2, 2},
      {BI_dvvamn2, -2, 2, 2},   {BI_dvvamx2, -5, 4, -5}, {BI_dvvamn2, -5, 4, 4},
      {BI_dvvamx2, 1, -7, -7},  {BI_dvvamn2, 0, -0.5, 0},
  };
  for (const Row &r : rows) EXPECT_EQ(merge2(r.op, r.a, r.b), r.want) << r.a << " " << r.b;
}

TEST(BlacsOperators, NaNAndInfinity) {
  // A NaN being accumulated survives; a received NaN never replaces.
  EXPECT_TRUE(std::isnan(merge2(BI_dvvamx2, kNaN, 5.0)));
  EXPECT_TRUE(std::isnan(merge2(BI_dvvamn2, kNaN, 5.0)));
  EXPECT_EQ(merge2(BI_dvvamx2, 5.0, kNaN), 5.0);
  EXPECT_TRUE(std::isnan(merge_loc(BI_dvvamx, {kNaN, 3}, {1, 0}).v));
  // Two infinite magnitudes compare as not-a-number: vector 1 stays.
  EXPECT_EQ(merge2(BI_dvvamx2, -kInf, kInf), -kInf);
  EXPECT_EQ(merge2(BI_dvvamx2, 1.0, -kInf), -kInf);
  EXPECT_EQ(merge2(BI_svvamn2, 1.0f, std::numeric_limits<float>::quiet_NaN()), 1.0f);
}

TEST(BlacsOperators, LocationsBreakTiesByDistance) {
  DLoc r = merge_loc(BI_dvvamx, {-3, 4}, {3, 1});
  EXPECT_EQ(r.v, 3);
  EXPECT_EQ(r.d, 1);
  r = merge_loc(BI_dvvamx, {-3, 1}, {3, 4});
  EXPECT_EQ(r.v, -3);
  EXPECT_EQ(r.d, 1);
  r = merge_loc(BI_dvvamn, {2, 2}, {-1, 5});
  EXPECT_EQ(r.v, -1);
  EXPECT_EQ(r.d, 5);
  r = merge_loc(BI_dvvamx, {2, 2}, {-1, 0});
  EXPECT_EQ(r.v, 2);
  EXPECT_EQ(r.d, 2);
}

TEST(BlacsOperators, Integers) {
  EXPECT_EQ(merge2(BI_ivvamx2, -3, 3), 3);
  EXPECT_EQ(merge2(BI_ivvamn2, 2, -2), 2);
  // The most negative integer has the largest magnitude of all.
  EXPECT_EQ(merge2(BI_ivvamx2, 0, INT_MIN), INT_MIN);
  EXPECT_EQ(merge2(BI_ivvamx2, INT_MIN, INT_MAX), INT_MIN);
  EXPECT_EQ(merge2(BI_ivvamn2, INT_MIN, 0), 0);
  EXPECT_EQ(merge2(BI_ivvamn2, INT_MAX, INT_MIN), INT_MAX);
  // Sums wrap in 32 bits.
  EXPECT_EQ(merge2(BI_ivvsum, INT_MAX, 1), INT_MIN);
}

TEST(BlacsOperators, ComplexMagnitudeIsSumOfParts) {
  // (3, 4) and (-5, 2) rank 7 against 7: a tie, the larger real part wins.
  KOV_cmpx16 a{3, 4}, b{-5, 2};
  KOV_cmpx16 r = merge2(BI_zvvamx2, a, b);
  EXPECT_EQ(r.real, 3);
  EXPECT_EQ(r.imag, 4);
  r = merge2(BI_zvvamx2, b, a);
  EXPECT_EQ(r.real, 3);
  KOV_cmpx8 c{1, -2}, d{1, 2};  // equal real parts: the larger imaginary part
  KOV_cmpx8 s = merge2(BI_cvvamn2, c, d);
  EXPECT_EQ(s.imag, 2);
  KOV_cmpx16 e{0, 6}, f{-4, -1};  // 6 against 5
  r = merge2(BI_zvvamn2, e, f);
  EXPECT_EQ(r.real, -4);
  EXPECT_EQ(r.imag, -1);
  r = merge2(BI_zvvsum, e, f);
  EXPECT_EQ(r.real, -4);
  EXPECT_EQ(r.imag, 5);
}

TEST(BlacsOperators, EmptyAndNegativeLengthsTouchNothing) {
  double a = 1, b = 9;
  for (int n : {0, -3}) {
    BI_dvvamx2(n, reinterpret_cast<char *>(&a), reinterpret_cast<char *>(&b));
    BI_dvvsum(n, reinterpret_cast<char *>(&a), reinterpret_cast<char *>(&b));
    EXPECT_EQ(a, 1);
  }
}

// Send destinations of one sum over a 1 x np grid's row, by topology.
std::vector<int> sends_of(int ctxt, const char *top, int cdest) {
  double x = 1;
  sends.clear();
  recording = true;
  Cdgsum2d(ctxt, "R", top, 1, 1, &x, 1, 0, cdest);
  recording = false;
  return sends;
}

TEST(BlacsPatterns, WhoSendsToWhomOnSixProcesses) {
  int me, np;
  Cblacs_pinfo(&me, &np);
  if (np != 6) GTEST_SKIP() << "needs 6 processes";
  int ctxt;
  Cblacs_get(-1, 0, &ctxt);
  Cblacs_gridinit(&ctxt, "R", 1, np);
  // Branch count 0, destination 2: everyone else sends straight to 2.
  EXPECT_EQ(sends_of(ctxt, "f", 2), me == 2 ? std::vector<int>{} : std::vector<int>{2});
  // Two rings toward 0: 5 and 4 form ring 0, 3, 2 and 1 ring 1; the near
  // edges 5 and 3 send to 0, the others to their next higher index.
  const std::vector<int> ring_next[] = {{}, {2}, {3}, {0}, {5}, {0}};
  EXPECT_EQ(sends_of(ctxt, "s", 0), ring_next[me]);
  // Binary tree toward 0: 1->0, 3->2, 5->4, then 2->0, then 4->0.
  const std::vector<int> tree_next[] = {{}, {0}, {0}, {2}, {0}, {4}};
  EXPECT_EQ(sends_of(ctxt, "1", 0), tree_next[me]);
  // Exchange: 4 and 5 hand their vectors to 0 and 1 (the rest moves by
  // combined send-receives and ready sends).
  const std::vector<int> exch[] = {{}, {}, {}, {}, {0}, {1}};
  EXPECT_EQ(sends_of(ctxt, "h", -1), exch[me]);
  Cblacs_gridexit(ctxt);
}

}  // namespace
