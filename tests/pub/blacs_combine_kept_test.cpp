// The combines keep their MPI operators and location datatypes between
// calls: a second pass over a table of combines creates none, and every
// result still matches its closed form. The MPI calls are counted through
// the profiling interface.
#include <gtest/gtest.h>
#include <mpi.h>

#include <complex>
#include <vector>

#include "vrenk_blacs.h"

namespace {
long ops_made = 0, structs_made = 0;
}

extern "C" {
int MPI_Op_create(MPI_User_function *f, int commute, MPI_Op *op) {
  __atomic_fetch_add(&ops_made, 1, __ATOMIC_RELAXED);
  return PMPI_Op_create(f, commute, op);
}
int MPI_Type_create_struct(int n, const int blocks[], const MPI_Aint displs[],
                           const MPI_Datatype types[], MPI_Datatype *out) {
  __atomic_fetch_add(&structs_made, 1, __ATOMIC_RELAXED);
  return PMPI_Type_create_struct(n, blocks, displs, types, out);
}
}

namespace {

using zcomplex = std::complex<double>;

struct Grid {
  int ctxt, nprow, npcol, myrow, mycol, np, me;
};

// Element k of process p: magnitudes 1 + p + np k, unique over the
// processes, with signs alternating by element.
double held(int p, int k, int np) { return (k % 2 ? -1.0 : 1.0) * (1 + p + np * k); }

struct Case {
  char fn;  // 'x': maximum, 'n': minimum, 's': sum
  char kind;  // 'i', 'd', 'z'
  int m, n, lda;
  bool loc;
};

const Case kCases[] = {
    {'x', 'd', 1, 1, 1, true},  {'x', 'd', 3, 2, 5, true},  {'n', 'd', 7, 1, 7, true},
    {'x', 'i', 2, 3, 2, true},  {'n', 'i', 1, 1, 1, true},  {'x', 'd', 4, 1, 4, false},
    {'n', 'i', 3, 3, 4, false}, {'s', 'z', 3, 2, 4, false}, {'s', 'z', 1, 1, 1, false},
};

// Runs one case and checks every element (and location) on this process.
void run(const Grid &g, const Case &c) {
  const int ld = c.lda, N = c.m * c.n;
  std::vector<int> ra(ld * c.n, -1), ca(ld * c.n, -1);
  const int ldia = c.loc ? ld : -1;
  auto idx = [&](int k) { return k % c.m + (k / c.m) * ld; };
  // The winning process: the largest magnitude is the last's, the
  // smallest the first's.
  const int win = c.fn == 'x' ? g.np - 1 : 0;
  if (c.kind == 'z') {
    std::vector<zcomplex> a(ld * c.n);
    for (int k = 0; k < N; ++k) a[idx(k)] = zcomplex(held(g.me, k, g.np), -g.me);
    Czgsum2d(g.ctxt, "A", " ", c.m, c.n, reinterpret_cast<KOV_cmpx16 *>(a.data()), ld, -1, -1);
    for (int k = 0; k < N; ++k) {
      zcomplex expect = 0;
      for (int p = 0; p < g.np; ++p) expect += zcomplex(held(p, k, g.np), -p);
      EXPECT_EQ(a[idx(k)], expect) << "element " << k;
    }
    return;
  }
  auto check_loc = [&](int k) {
    if (!c.loc) return;
    EXPECT_EQ(ra[idx(k)], win / g.npcol) << "element " << k;
    EXPECT_EQ(ca[idx(k)], win % g.npcol) << "element " << k;
  };
  if (c.kind == 'd') {
    std::vector<double> a(ld * c.n);
    for (int k = 0; k < N; ++k) a[idx(k)] = held(g.me, k, g.np);
    if (c.fn == 'x')
      Cdgamx2d(g.ctxt, "A", " ", c.m, c.n, a.data(), ld, ra.data(), ca.data(), ldia, -1, -1);
    else
      Cdgamn2d(g.ctxt, "A", " ", c.m, c.n, a.data(), ld, ra.data(), ca.data(), ldia, -1, -1);
    for (int k = 0; k < N; ++k) {
      EXPECT_EQ(a[idx(k)], held(win, k, g.np)) << "element " << k;
      check_loc(k);
    }
  } else {
    std::vector<int> a(ld * c.n);
    for (int k = 0; k < N; ++k) a[idx(k)] = static_cast<int>(held(g.me, k, g.np));
    if (c.fn == 'x')
      Cigamx2d(g.ctxt, "A", " ", c.m, c.n, a.data(), ld, ra.data(), ca.data(), ldia, -1, -1);
    else
      Cigamn2d(g.ctxt, "A", " ", c.m, c.n, a.data(), ld, ra.data(), ca.data(), ldia, -1, -1);
    for (int k = 0; k < N; ++k) {
      EXPECT_EQ(a[idx(k)], static_cast<int>(held(win, k, g.np))) << "element " << k;
      check_loc(k);
    }
  }
}

TEST(CombineKept, SecondPassMakesNoOperatorsOrDatatypes) {
  Grid g;
  Cblacs_pinfo(&g.me, &g.np);
  g.nprow = 1;
  for (int r = 1; r * r <= g.np; ++r)
    if (g.np % r == 0) g.nprow = r;
  g.npcol = g.np / g.nprow;
  Cblacs_get(-1, 0, &g.ctxt);
  Cblacs_gridinit(&g.ctxt, "R", g.nprow, g.npcol);
  Cblacs_gridinfo(g.ctxt, &g.nprow, &g.npcol, &g.myrow, &g.mycol);

  for (const Case &c : kCases) run(g, c);
  const long ops = ops_made, structs = structs_made;
  // Operators: one per element kind, function and location flag at most.
  EXPECT_LE(ops, 8);
  EXPECT_LE(structs, 5);
  for (const Case &c : kCases) run(g, c);
  EXPECT_EQ(ops_made, ops) << "a second pass made operators";
  EXPECT_EQ(structs_made, structs) << "a second pass made location datatypes";
  Cblacs_gridexit(g.ctxt);
}

}  // namespace
