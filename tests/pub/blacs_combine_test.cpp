// Typed combines (?gsum2d, ?gamx2d, ?gamn2d) against serial models and
// against MPI's own reductions.
//
// Every process can generate the matrix of any grid position, so each
// process computes the expected result of its scope by itself: sums,
// absolute maxima and minima (largest or smallest |x|, |re| + |im| for
// complex values), with the tie rules of the layer: with locations the
// process nearest the destination (counted in scope index order from the
// destination, or from index 0 when everyone receives) wins; without
// locations the larger value wins (complex: real part, then imaginary part).
#include <gtest/gtest.h>
#include <mpi.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "vrenk_blacs.h"

namespace {

// Selects the combine under test: sum, element of largest magnitude, or element of smallest
// magnitude.
enum class Fn { sum, amx, amn };

// Calls of one element kind, through the C or the Fortran-callable entry.
template <class T>
struct Api;

// Defines Api<T> for one element kind by pasting its letter into the entry names: API(d, double)
// yields Cdgsum2d and dgsum2d_. The flag f picks the Fortran-callable entry, which takes its
// scalars by address; the two trailing 1s are the lengths of the one-letter scope and topology
// strings, passed by value after the other arguments.
#define API(L, T)                                                                                \
  template <>                                                                                    \
  struct Api<T> {                                                                                \
    static constexpr char kLetter = #L[0];                                                       \
    static void sum(bool f, int ctxt, const char *sc, const char *tp, int m, int n, T *A,        \
                    int lda, int rd, int cd) {                                                   \
      if (f)                                                                                     \
        L##gsum2d_(&ctxt, sc, tp, &m, &n, A, &lda, &rd, &cd, 1, 1);                              \
      else                                                                                       \
        C##L##gsum2d(ctxt, sc, tp, m, n, A, lda, rd, cd);                                        \
    }                                                                                            \
    static void absop(Fn fn, bool f, int ctxt, const char *sc, const char *tp, int m, int n,     \
                      T *A, int lda, int *rA, int *cA, int ldia, int rd, int cd) {               \
      if (fn == Fn::amx) {                                                                       \
        if (f)                                                                                   \
          L##gamx2d_(&ctxt, sc, tp, &m, &n, A, &lda, rA, cA, &ldia, &rd, &cd, 1, 1);             \
        else                                                                                     \
          C##L##gamx2d(ctxt, sc, tp, m, n, A, lda, rA, cA, ldia, rd, cd);                        \
      } else {                                                                                   \
        if (f)                                                                                   \
          L##gamn2d_(&ctxt, sc, tp, &m, &n, A, &lda, rA, cA, &ldia, &rd, &cd, 1, 1);             \
        else                                                                                     \
          C##L##gamn2d(ctxt, sc, tp, m, n, A, lda, rA, cA, ldia, rd, cd);                        \
      }                                                                                          \
    }                                                                                            \
  };
API(i, int)
API(s, float)
API(d, double)
API(c, KOV_cmpx8)
API(z, KOV_cmpx16)
#undef API

// Small integers make ties frequent and every sum exact in any order.
template <class T>
T make(int re, int im) {
  // The decltype casts let one body fill either complex type, whatever the type of its members.
  // For a real T the imaginary part is dropped, so the same generator serves all five element
  // kinds.
  if constexpr (std::is_same_v<T, KOV_cmpx8> || std::is_same_v<T, KOV_cmpx16>) {
    T t;
    t.real = static_cast<decltype(t.real)>(re);
    t.imag = static_cast<decltype(t.imag)>(im);
    return t;
  } else {
    (void)im;
    return static_cast<T>(re);
  }
}

template <class T>
constexpr bool is_complex() {
  return std::is_same_v<T, KOV_cmpx8> || std::is_same_v<T, KOV_cmpx16>;
}

template <class T>
double re(const T &x) {
  if constexpr (is_complex<T>()) return x.real; else return static_cast<double>(x);
}
template <class T>
double im(const T &x) {
  if constexpr (is_complex<T>()) return x.imag; else return 0.0;
}
// Magnitude as |re| + |im|, computed in double for all kinds. Different values can share it: (2,1)
// and (-3,0) both give 3, which is how complex ties arise even between values of different real
// part.
template <class T>
double mag(const T &x) {
  return (re(x) < 0 ? -re(x) : re(x)) + (im(x) < 0 ? -im(x) : im(x));
}
// Compares by value, not by bits, so 0.0 and -0.0 count as the same.
template <class T>
bool same(const T &a, const T &b) {
  return re(a) == re(b) && im(a) == im(b);
}
template <class T>
T add(const T &a, const T &b) {
  if constexpr (is_complex<T>()) {
    T t;
    t.real = a.real + b.real;
    t.imag = a.imag + b.imag;
    return t;
  } else {
    return a + b;
  }
}

// Scrambles 32 bits in unsigned arithmetic, where overflow wraps by definition. The result depends
// on x alone, so all processes derive identical matrices without exchanging data.
uint32_t hash(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352dU;
  x ^= x >> 15;
  x *= 0x846ca68bU;
  x ^= x >> 16;
  return x;
}

// Element (i, j) of the matrix that grid position (pr, pc) supplies.
template <class T>
T element(uint32_t seed, int pr, int pc, int i, int j) {
  // The nested hashes mix indices, grid position and seed, so a change in one of them gives
  // unrelated values. Each part is a remainder 0..6 shifted to -3..3; the imaginary part uses
  // higher bits of h so that it does not simply repeat the real one.
  uint32_t h = hash(seed * 7919u + hash(pr * 131u + pc * 17u + hash(i * 31u + j)));
  return make<T>(static_cast<int>(h % 7) - 3, static_cast<int>((h >> 8) % 7) - 3);
}

// A context with its shape and this process's position in it. The grids built below use all
// processes of the job, so the position is valid everywhere.
struct Grid {
  int ctxt, nprow, npcol, myrow, mycol;
};

// One call to make and check. The processes of a scope must hold equal cases, since they enter the
// same combine together and predict each other's data from the seed.
struct Case {
  Fn fn;
  bool loc;      // locations wanted (absolute operations only)
  char scope;    // letter as passed (case varies)
  char top;      // topology letter as passed
  int m, n, lda;
  // A -1 in either coordinate means that everyone in the scope receives.
  int rdest, cdest;
  bool fortran;
  uint32_t seed;
};

std::string describe(const Case &c, char kind) {
  std::ostringstream o;
  o << kind << (c.fn == Fn::sum ? "gsum2d" : c.fn == Fn::amx ? "gamx2d" : "gamn2d")
    << (c.fortran ? "_" : "") << " scope '" << c.scope << "' top '" << c.top << "' m " << c.m
    << " n " << c.n << " lda " << c.lda << " dest (" << c.rdest << "," << c.cdest << ")"
    << (c.loc ? " with locations" : "");
  return o.str();
}

// Runs one case and returns a description of the first mismatch, or "".
template <class T>
std::string run_case(const Grid &g, const Case &k) {
  // Setting bit 0x20 lower-cases an ASCII letter, so 'C' selects the column branch below. The
  // library still gets the letter as it was given.
  const char sc = static_cast<char>(k.scope | 0x20);
  // Scope members and the destination's scope index.
  int Np, Iam;
  // Grid coordinates of the scope's processes, listed by scope index. The model loop and the
  // expected locations both rely on that order.
  std::vector<std::pair<int, int>> member;
  int dest;
  // Folds the two ways of saying "everyone" into one: destination (0,-1) gives trdest -1. In row
  // scope the destination row matters for nothing else, so with (0,0) the process in column 0 of
  // each row receives. In scope 'a' the index runs along rows: (1,2) on a 2 x 3 grid is 1 * 3 + 2
  // = 5.
  const int trdest = k.cdest == -1 ? -1 : k.rdest;
  if (sc == 'r') {
    Np = g.npcol, Iam = g.mycol;
    for (int q = 0; q < Np; ++q) member.push_back({g.myrow, q});
    dest = trdest == -1 ? -1 : k.cdest;
  } else if (sc == 'c') {
    Np = g.nprow, Iam = g.myrow;
    for (int q = 0; q < Np; ++q) member.push_back({q, g.mycol});
    dest = trdest;
  } else {
    Np = g.nprow * g.npcol, Iam = g.myrow * g.npcol + g.mycol;
    for (int q = 0; q < Np; ++q) member.push_back({q / g.npcol, q % g.npcol});
    dest = trdest == -1 ? -1 : trdest * g.npcol + k.cdest;
  }
  // An lda below m is expected to act as m, so the 3 x 2 case with lda 1 is laid out with stride
  // 3.
  const int ld = k.lda > k.m ? k.lda : k.m;
  const int cols = k.n > 0 ? k.n : 0;
  // Lies outside the -3..3 range of the elements, so a stray input element copied into the padding
  // shows up.
  const T pad = make<T>(77, -55);
  // The one extra element keeps the vector non-empty when n is 0, so there is still storage behind
  // data().
  std::vector<T> A(static_cast<size_t>(ld) * cols + 1, pad);
  for (int j = 0; j < k.n; ++j)
    for (int i = 0; i < k.m; ++i) A[i + j * ld] = element<T>(k.seed, g.myrow, g.mycol, i, j);
  const std::vector<T> before = A;
  // Two spare rows per column of the location arrays. They start at -9, which no grid coordinate
  // can be, and are checked at the end.
  const int ldi = k.m + 2;
  std::vector<int> rA(static_cast<size_t>(ldi) * cols + 1, -9), cA(rA);

  const char scope[2] = {k.scope, 0}, top[2] = {k.top, 0};
  // Without locations the call passes null arrays and a leading dimension of -1.
  if (k.fn == Fn::sum)
    Api<T>::sum(k.fortran, g.ctxt, scope, top, k.m, k.n, A.data(), k.lda, k.rdest, k.cdest);
  else if (k.loc)
    Api<T>::absop(k.fn, k.fortran, g.ctxt, scope, top, k.m, k.n, A.data(), k.lda, rA.data(),
                  cA.data(), ldi, k.rdest, k.cdest);
  else
    Api<T>::absop(k.fn, k.fortran, g.ctxt, scope, top, k.m, k.n, A.data(), k.lda, nullptr,
                  nullptr, -1, k.rdest, k.cdest);

  std::ostringstream err;
  const bool receives = dest == -1 || Iam == dest;
  // Tells when a process that is not the destination must find its matrix unchanged: if locations
  // are wanted, if the columns are not adjacent in memory, or if the topology is blank. Otherwise
  // the data may serve as work space and is not compared. A 3 x 2 matrix with lda 5 is checked
  // under any topology, the same with lda 3 and no locations only under the blank one.
  const bool packed = k.loc || !(k.m == ld || k.n == 1);
  const bool mpi = k.top == ' ';
  if (!receives) {
    if (packed || mpi)
      for (size_t x = 0; x < A.size(); ++x)
        if (!same(A[x], before[x])) {
          err << "non-destination matrix changed at " << x;
          return err.str();
        }
    return "";
  }
  for (int j = 0; j < cols; ++j)
    for (int i = 0; i < ld; ++i) {
      const T got = A[i + j * ld];
      // Rows m to ld - 1 are the gap between columns and must still hold the pad value on a
      // receiving process.
      if (i >= k.m) {
        if (!same(got, pad)) {
          err << "pad (" << i << "," << j << ") overwritten";
          return err.str();
        }
        continue;
      }
      T want{};
      int winner = -1;
      // Serial model: folds the contributions in scope index order, keeping the best value so far
      // in want and its scope index in winner. Sums need no winner, and their order does not
      // matter because the inputs are small integers.
      for (int q = 0; q < Np; ++q) {
        const T x = element<T>(k.seed, member[q].first, member[q].second, i, j);
        if (k.fn == Fn::sum) {
          want = q == 0 ? x : add(want, x);
          continue;
        }
        if (q == 0) {
          want = x, winner = 0;
          continue;
        }
        // Positive when the value held so far has the larger magnitude. A strict difference
        // decides at once; d == 0 goes to the tie rules, which are the same for maximum and
        // minimum.
        const double d = mag(want) - mag(x);
        bool take = k.fn == Fn::amx ? d < 0 : d > 0;
        if (d == 0) {
          if (k.loc) {
            // Steps from the destination to p, wrapping past the end of the scope. With four
            // processes and destination 2, process 3 is at distance 1 and process 1 at distance 3.
            // When everyone receives, the distance is the index itself, so the first process with
            // the winning magnitude keeps its place.
            const auto dist = [&](int p) { return dest == -1 ? p : (Np + p - dest) % Np; };
            take = dist(q) < dist(winner);
          } else {
            // With no locations, -3 against 3 yields 3, and (1,-2) against (1,2) yields (1,2).
            take = re(want) == re(x) ? im(want) < im(x) : re(want) < re(x);
          }
        }
        if (take) want = x, winner = q;
      }
      if (!same(got, want)) {
        err << "element (" << i << "," << j << ") is (" << re(got) << "," << im(got)
            << "), expected (" << re(want) << "," << im(want) << ")";
        return err.str();
      }
      // Locations are grid coordinates, not scope indices, so the winner's index is translated
      // through member.
      if (k.loc && (rA[i + j * ldi] != member[winner].first ||
                    cA[i + j * ldi] != member[winner].second)) {
        err << "location (" << i << "," << j << ") is {" << rA[i + j * ldi] << ","
            << cA[i + j * ldi] << "}, expected {" << member[winner].first << ","
            << member[winner].second << "}";
        return err.str();
      }
    }
  if (k.loc)
    for (int j = 0; j < cols; ++j)
      for (int i = k.m; i < ldi; ++i)
        if (rA[i + j * ldi] != -9 || cA[i + j * ldi] != -9) return "location pad overwritten";
  return "";
}

// Grids of this job: one row, one column, and a two-dimensional one.
std::vector<Grid> make_grids() {
  int me, np;
  Cblacs_pinfo(&me, &np);
  std::vector<std::pair<int, int>> shapes = {{1, np}, {np, 1}};
  // The last divisor found replaces the earlier ones, giving the most nearly square shape: 12
  // processes try 2 x 6 and end with 3 x 4. A prime count leaves just the row and the column.
  for (int r = 2; r * r <= np; ++r)
    if (np % r == 0) shapes = {{1, np}, {np, 1}, {r, np / r}};
  std::vector<Grid> grids;
  for (auto [r, c] : shapes) {
    Grid g;
    // The context variable goes in holding the system context and comes back from Cblacs_gridinit
    // holding the grid. Creation involves all processes, so they must go through the shapes in the
    // same order.
    Cblacs_get(-1, 0, &g.ctxt);
    Cblacs_gridinit(&g.ctxt, "R", r, c);
    Cblacs_gridinfo(g.ctxt, &g.nprow, &g.npcol, &g.myrow, &g.mycol);
    // Three rings for "m", three branches for "t".
    int three = 3, two = 2;
    Cblacs_set(g.ctxt, 13, &three);
    Cblacs_set(g.ctxt, 14, &two);
    grids.push_back(g);
  }
  return grids;
}

// Builds the grids at first use and shares them between the tests of this file. A test that
// changes a grid's settings has to restore them, or the tests after it run under different
// conditions.
const std::vector<Grid> &grids() {
  static std::vector<Grid> g = make_grids();
  return g;
}

struct Shape {
  int m, n, lda;
};
// Contiguous, strided, lda below m, a row of a matrix, one column, empty.
const Shape kShapes[] = {{3, 2, 3}, {3, 2, 5}, {3, 2, 1}, {1, 4, 3}, {4, 1, 6}, {0, 3, 1}, {2, 0, 2}};
// Letters in both cases, here and in the scopes below, check that the library treats them alike.
const char kTops[] = {' ', 'i', 'd', 's', 'm', '1', '2', '9', 'f', 't', 'h', 'I', 'F', 'T', 'H'};
const char kScopes[] = {'r', 'C', 'a'};

// Runs the full cross product for one element type: 5 operation and location pairs, 3 scopes, 15
// topologies, 6 destinations and 7 shapes make 9450 cases per grid. Mismatches are counted and
// reported once at the end; leaving at the first would take one process out of the following
// combines while its partners still wait in them.
template <class T>
void run_table() {
  int failures = 0, cases = 0;
  std::string first;
  uint32_t seed = 1;
  for (const Grid &g : grids()) {
    // Destinations: everyone (three ways), the first and the last process,
    // and one in between.
    const int dests[][2] = {{-1, -1}, {0, -1}, {-1, g.npcol - 1}, {0, 0},
                            {g.nprow - 1, g.npcol - 1}, {g.nprow / 2, (g.npcol - 1) / 2}};
    for (Fn fn : {Fn::sum, Fn::amx, Fn::amn})
      for (bool loc : {false, true}) {
        if (fn == Fn::sum && loc) continue;
        for (char scope : kScopes)
          for (char top : kTops)
            for (const auto &d : dests)
              for (const Shape &s : kShapes) {
                // Grid, loops and seed advance alike on all processes, so they agree on the data
                // and on the entry used. A third of the cases, those whose seed is a multiple of
                // 3, go through the Fortran-callable entry.
                const Case k{fn,   loc,  scope, top, s.m, s.n, s.lda, d[0], d[1],
                             (seed % 3) == 0, seed};
                ++seed;
                ++cases;
                const std::string e = run_case<T>(g, k);
                // The short-circuit leaves the counter alone for a passing case, and just the
                // first failure's description is kept.
                if (!e.empty() && ++failures == 1) first = describe(k, Api<T>::kLetter) + ": " + e;
              }
      }
  }
  EXPECT_EQ(failures, 0) << "of " << cases << " cases; first: " << first;
}

TEST(BlacsCombine, IntegerTable) { run_table<int>(); }
TEST(BlacsCombine, SingleTable) { run_table<float>(); }
TEST(BlacsCombine, DoubleTable) { run_table<double>(); }
TEST(BlacsCombine, ComplexTable) { run_table<KOV_cmpx8>(); }
TEST(BlacsCombine, DoubleComplexTable) { run_table<KOV_cmpx16>(); }

// Integer sums wrap in 32 bits and are exact whatever the order.
TEST(BlacsCombine, IntegerSumsAreExact) {
  for (const Grid &g : grids())
    for (char top : {' ', '1', 'i', 'h', 'f'}) {
      const int N = 50;
      std::vector<int> v(N);
      const int me = g.myrow * g.npcol + g.mycol, np = g.nprow * g.npcol;
      // Large enough for the total to leave the int range on bigger jobs: for ten processes
      // element 0 sums to 2200000000, which wraps to -2094967296.
      for (int k = 0; k < N; ++k) v[k] = (me + 1) * 40000000 + k * 1000003;
      const char t[2] = {top, 0};
      Cigsum2d(g.ctxt, "A", t, N, 1, v.data(), N, -1, -1);
      for (int k = 0; k < N; ++k) {
        // Accumulates in unsigned, where wrapping is defined, and converts to int for the
        // comparison.
        uint32_t want = 0;
        for (int p = 0; p < np; ++p) want += static_cast<uint32_t>((p + 1) * 40000000 + k * 1000003);
        ASSERT_EQ(v[k], static_cast<int>(want)) << "top '" << top << "' element " << k;
      }
    }
}

// The communicator of a scope, built independently: processes of one grid
// row (column), ranked by scope index.
MPI_Comm scope_comm(const Grid &g, char sc) {
  // The row (or column) number is the split colour and the position along it the key, so the rank
  // in the new communicator equals the scope index. The split involves all of MPI_COMM_WORLD, so
  // all processes must call this together with the same letter. The caller frees the result.
  MPI_Comm comm;
  if (sc == 'r')
    MPI_Comm_split(MPI_COMM_WORLD, g.myrow, g.mycol, &comm);
  else if (sc == 'c')
    MPI_Comm_split(MPI_COMM_WORLD, g.mycol, g.myrow, &comm);
  else
    MPI_Comm_split(MPI_COMM_WORLD, 0, g.myrow * g.npcol + g.mycol, &comm);
  return comm;
}

// Scales values from [-1, 1) by powers of two between 2^-20 and 2^20. With such a spread, rounding
// depends on the order of the additions, so a reduction done in another order is likely to show in
// the bits. The same seed gives the same data again.
std::vector<double> random_doubles(int n, unsigned seed) {
  std::mt19937_64 gen(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::uniform_int_distribution<int> e(-20, 20);
  std::vector<double> v(n);
  for (double &x : v) x = std::ldexp(u(gen), e(gen));
  return v;
}

// The blank topology is MPI's own reduction: bit for bit what MPI_Allreduce
// (everyone) or MPI_Reduce (one destination) gives, contiguous or packed.
TEST(BlacsCombine, BlankDoubleSumIsMpiReduction) {
  for (const Grid &g : grids())
    for (char sc : {'r', 'c', 'a'}) {
      MPI_Comm comm = scope_comm(g, sc);
      int rank;
      MPI_Comm_rank(comm, &rank);
      const int me = g.myrow * g.npcol + g.mycol;
      for (int m : {1000, 1}) {
        for (int lda : {m, m + 3}) {
          // The single-row case gets 40 columns: with lda 1 it is contiguous, with lda 4 its
          // elements lie apart.
          const int n = m == 1 ? 40 : 3, ld = lda;
          std::vector<double> local = random_doubles(m * n, 1000 + me);
          // Two references, because MPI_Allreduce and MPI_Reduce may add in different orders and
          // so need not agree in the last bits.
          std::vector<double> want(m * n), want1(m * n);
          MPI_Allreduce(local.data(), want.data(), m * n, MPI_DOUBLE, MPI_SUM, comm);
          MPI_Reduce(local.data(), want1.data(), m * n, MPI_DOUBLE, MPI_SUM, 0, comm);
          for (bool everyone : {true, false}) {
            std::vector<double> A(static_cast<size_t>(ld) * n, 0.5);
            // Spreads the tightly stored columns over the stride ld. The references keep stride m,
            // hence the two index formulas in the comparison below.
            for (int j = 0; j < n; ++j)
              for (int i = 0; i < m; ++i) A[i + j * ld] = local[i + j * m];
            // Destination at scope index 0.
            const char s[2] = {sc, 0};
            if (everyone)
              Cdgsum2d(g.ctxt, s, " ", m, n, A.data(), lda, -1, -1);
            else
              Cdgsum2d(g.ctxt, s, " ", m, n, A.data(), lda, 0, 0);
            // The other processes had to take part in the combine, but the result is defined at
            // the destination alone. Rank 0 of comm is that process, as ranks follow the scope
            // index.
            if (!everyone && rank != 0) continue;
            const std::vector<double> &ref = everyone ? want : want1;
            for (int j = 0; j < n; ++j)
              for (int i = 0; i < m; ++i)
                ASSERT_EQ(std::memcmp(&A[i + j * ld], &ref[i + j * m], sizeof(double)), 0)
                    << "scope " << sc << " m " << m << " lda " << lda << " everyone " << everyone;
          }
        }
      }
      MPI_Comm_free(&comm);
    }
}

// Absolute maxima with locations through MPI's reduction agree with
// MPI_MAXLOC on the magnitudes (distinct magnitudes: no ties).
TEST(BlacsCombine, BlankAbsMaxMatchesMaxloc) {
  for (const Grid &g : grids()) {
    MPI_Comm comm = scope_comm(g, 'a');
    const int me = g.myrow * g.npcol + g.mycol, N = 64;
    std::vector<double> v = random_doubles(N, 77 + me);
    // A double followed by an int is the layout MPI_DOUBLE_INT describes; MPI_MAXLOC reduces val
    // and carries idx along.
    struct {
      double val;
      int idx;
    } in[N], out[N];
    for (int k = 0; k < N; ++k) in[k] = {v[k] < 0 ? -v[k] : v[k], me};
    MPI_Allreduce(in, out, N, MPI_DOUBLE_INT, MPI_MAXLOC, comm);
    std::vector<int> rA(N), cA(N);
    Cdgamx2d(g.ctxt, "A", " ", N, 1, v.data(), N, rA.data(), cA.data(), N, -1, -1);
    for (int k = 0; k < N; ++k) {
      // The combine returns the winning element with its sign, while the reference holds
      // magnitudes, so the sign is removed first.
      ASSERT_EQ(v[k] < 0 ? -v[k] : v[k], out[k].val) << k;
      // Turns the coordinates back into the number stored in idx: (1,2) on a grid with 3 columns
      // is process 5.
      ASSERT_EQ(rA[k] * g.npcol + cA[k], out[k].idx) << k;
    }
    MPI_Comm_free(&comm);
  }
}

// With repeatable (and coherent) topologies set, ten sums of the same data
// are bit-identical, on every process, for every topology.
TEST(BlacsCombine, RepeatableTopologiesGiveIdenticalSums) {
  for (const Grid &g : grids()) {
    int one = 1, zero = 0, v = -1;
    Cblacs_set(g.ctxt, 15, &one);
    // Both settings are read back, so that a set that had no effect is noticed before the sums are
    // compared.
    Cblacs_set(g.ctxt, 16, &one);
    Cblacs_get(g.ctxt, 15, &v);
    EXPECT_EQ(v, 1);
    Cblacs_get(g.ctxt, 16, &v);
    EXPECT_EQ(v, 1);
    const int me = g.myrow * g.npcol + g.mycol, N = 257;
    const std::vector<double> data = random_doubles(N, 4242 + me);
    for (char sc : {'r', 'c', 'a'})
      for (char top : {' ', 'i', 'd', 's', 'm', '1', '3', 'f', 't', 'h'}) {
        std::vector<double> first;
        for (int rep = 0; rep < 10; ++rep) {
          // A fresh copy for each repetition, since the combine overwrites its input with the
          // result.
          std::vector<double> A = data;
          const char s[2] = {sc, 0}, t[2] = {top, 0};
          Cdgsum2d(g.ctxt, s, t, N, 1, A.data(), N, -1, -1);
          if (rep == 0) {
            first = A;
          } else {
            ASSERT_EQ(std::memcmp(A.data(), first.data(), N * sizeof(double)), 0)
                << "scope " << sc << " top '" << top << "' repetition " << rep;
          }
        }
        // Every process holds the bits of process 0.
        std::vector<double> root = first;
        // All processes take part in this broadcast whatever the scope, but the bits are compared
        // for scope 'a' alone: separate rows or columns add up different data and rightly differ.
        MPI_Bcast(root.data(), N, MPI_DOUBLE, 0, MPI_COMM_WORLD);
        if (sc == 'a') {
          ASSERT_EQ(std::memcmp(root.data(), first.data(), N * sizeof(double)), 0)
              << "top '" << top << "'";
        }
      }
    // The grids are shared with the other tests, so both settings go back to zero.
    Cblacs_set(g.ctxt, 15, &zero);
    Cblacs_set(g.ctxt, 16, &zero);
  }
}

// An empty matrix with the blank topology runs the binary tree, which draws
// two message ids; a non-empty one goes to MPI and draws none.
TEST(BlacsCombine, EmptyBlankCombineRunsTheTree) {
  for (const Grid &g : grids()) {
    // A row of one process has nobody to exchange messages with, so the id counts below would not
    // hold.
    if (g.npcol < 2) continue;
    double x = 1;
    // The probe draws an id itself. From one probe to the next the counter therefore moves by one
    // plus the ids the combine drew: 1 + 2 = 3 for the empty matrix and 1 + 0 = 1 for the other.
    const int id0 = Ckbsid(g.ctxt, "R");
    Cdgsum2d(g.ctxt, "R", " ", 0, 1, &x, 1, -1, -1);
    const int id1 = Ckbsid(g.ctxt, "R");
    Cdgsum2d(g.ctxt, "R", " ", 1, 1, &x, 1, -1, -1);
    const int id2 = Ckbsid(g.ctxt, "R");
    EXPECT_EQ(id1 - id0, 3);
    EXPECT_EQ(id2 - id1, 1);
    // The empty combine must leave x at 1; the second then adds one 1 per process of the row,
    // which gives npcol.
    EXPECT_EQ(x, g.npcol);
  }
}

}  // namespace
