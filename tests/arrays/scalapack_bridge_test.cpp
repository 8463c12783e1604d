// Conversion between rank-2 arrays and ScaLAPACK descriptors: descriptors
// made by descinit_ on BLACS grids of every shape that fits, with processes
// outside the grid, converted and back; the refusals, agreed on every
// process.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "arrays_support.h"
#include "sparse_desc.h"
#include "registered.h"
#include "test_support.h"
#include "vrenk_blacs.h"

using namespace arrays;

namespace {

using Bridge = Session;

int P() { return world_size(); }

// Every process holds the same code.
void expect_same_everywhere(int code, int want, const std::string &what) {
  // MPI_Allgather is collective, so every process must reach this call. Each then compares the
  // complete list, which makes a disagreement fail on all of them and not just on the odd one out.
  std::vector<int> all(P());
  MPI_Allgather(&code, 1, MPI_INT, all.data(), 1, MPI_INT, MPI_COMM_WORLD);
  EXPECT_EQ(all, std::vector<int>(P(), want)) << what;
}

// One BLACS grid as seen by the calling process. make() must run before inside() or the
// coordinates mean anything, and release() ends the grid once nothing uses it.
struct BlacsGrid {
  int nprow, npcol;
  const char *order;
  int ctxt = -1, myrow = -1, mycol = -1;
  bool inside() const { return myrow >= 0; }
  void make() {
    // ctxt is input and output: Cblacs_get puts the default system context in it, and
    // Cblacs_gridinit replaces that with the context of the new grid. A process left out of the
    // grid gets coordinates -1, which is what inside() tests.
    Cblacs_get(0, 0, &ctxt);
    Cblacs_gridinit(&ctxt, order, nprow, npcol);
    int r, c;
    Cblacs_gridinfo(ctxt, &r, &c, &myrow, &mycol);
    if (myrow >= 0) {
      EXPECT_EQ(r, nprow);
      EXPECT_EQ(c, npcol);
    }
  }
  void release() const {
    // Processes outside the grid have no context to give back.
    if (ctxt >= 0) Cblacs_gridexit(ctxt);
  }
  std::string name() const {
    return std::to_string(nprow) + "x" + std::to_string(npcol) + " " + order;
  }
};

std::vector<BlacsGrid> grids_that_fit() {
  const std::vector<std::pair<int, int>> shapes = {{1, 1}, {1, P()}, {P(), 1}, {2, 1},
                                                   {2, 2}, {2, 3}, {3, 2}, {1, 3}};
  std::vector<BlacsGrid> out;
  // Each shape that fits is taken in row and column order. On 4 processes 2x3 and 3x2 drop out,
  // leaving six shapes and twelve grids; on few processes some shapes coincide and are simply
  // repeated.
  for (auto [r, c] : shapes)
    if (r * c <= P())
      for (const char *order : {"R", "C"}) out.push_back({r, c, order});
  return out;
}

struct Layout {
  int m, n, mb, nb;
  bool last_source;  // first block on the last grid row and column
};

// The descriptor a ScaLAPACK program holds: descinit_'s inside the grid,
// context -1 and leading dimension 1 outside it.
std::vector<int> program_desc(const BlacsGrid &g, const Layout &l, int extra_lld = 0) {
  const int rsrc = l.last_source ? g.nprow - 1 : 0, csrc = l.last_source ? g.npcol - 1 : 0;
  if (!g.inside()) return {1, -1, l.m, l.n, l.mb, l.nb, rsrc, csrc, 1};
  // A process row may own no rows, yet the leading dimension must be at least 1. For m = 9, mb = 2
  // and two process rows with the source on row 1, row 1 holds blocks of 2, 2 and 1, so 5, and row
  // 0 holds 4. extra_lld widens this for the refusal cases.
  const int lld = std::max(1, numroc(l.m, l.mb, g.myrow, rsrc, g.nprow)) + extra_lld;
  return scalapack_desc(l.m, l.n, l.mb, l.nb, rsrc, csrc, g.ctxt, lld);
}

}  // namespace

TEST_F(Bridge, ToScalapackRefusals) {
  std::vector<int> line = {10}, square = {6, 6}, cube = {2, 3, 4};
  KOV_array_t a1 = nullptr, a2 = nullptr, a3 = nullptr;
  ASSERT_EQ(KOV_declare(&a1, 1, line.data(), KOV_TYPE_REAL8, nullptr, KOV_USE_MALLOC), 0);
  ASSERT_EQ(KOV_declare(&a2, 2, square.data(), KOV_TYPE_REAL8, nullptr, KOV_USE_MALLOC), 0);
  ASSERT_EQ(KOV_declare(&a3, 3, cube.data(), KOV_TYPE_REAL8, nullptr, KOV_USE_MALLOC), 0);
  KOV_pgrid_t grid = attr_ptr(a2, KOV_PGRID_DESC);
  // A handle of another kind: the sparse magic number marks it as a descriptor, but not as an
  // array.
  Sparse_desc_t sparse{};
  kovtest::Registered live(&sparse);
  sparse.magic_number = VRENK_MAGIC_SPARSE;
  sparse.stype = KOV_SPARSE_COO;

  int desc[9], type;
  void *address;
  EXPECT_EQ(KOV_to_ScaLAPACK_desc(a1, desc, &type, &address), KOV_ERR_ARG_RANK);
  EXPECT_EQ(KOV_to_ScaLAPACK_desc(a3, desc, &type, &address), KOV_ERR_ARG_RANK);
  // The missing output descriptor is reported ahead of a wrong rank or kind: a1 and grid give
  // other codes below and above when desc is present.
  for (void *h : {a1, a2, a3, grid, static_cast<void *>(&sparse)})
    EXPECT_EQ(KOV_to_ScaLAPACK_desc(h, nullptr, &type, &address), KOV_ERR_ARG_NULL);
  EXPECT_EQ(KOV_to_ScaLAPACK_desc(grid, desc, &type, &address), KOV_ERR_ARG_ARRAY);
  EXPECT_EQ(KOV_to_ScaLAPACK_desc(&sparse, desc, &type, &address), KOV_ERR_ARG_ARRAY);
  // The address of the handle variable is read as the handle.
  int by_address[9];
  void *address2;
  ASSERT_EQ(KOV_to_ScaLAPACK_desc(a2, desc, &type, &address), 0);
  ASSERT_EQ(KOV_to_ScaLAPACK_desc(&a2, by_address, &type, &address2), 0);
  EXPECT_EQ(std::vector<int>(desc, desc + 9), std::vector<int>(by_address, by_address + 9));
  EXPECT_EQ(address, address2);
  for (KOV_array_t *a : {&a1, &a2, &a3}) EXPECT_EQ(KOV_free(a), 0);
}

// Converted and back: the same nine integers but the context, which names
// the library's own BLACS grid over the same processes in the same places.
TEST_F(Bridge, RoundTripOnEveryGridThatFits) {
  // The layouts cover uneven last blocks, a shifted source, a single element that leaves most
  // processes of a larger grid empty, and 5 rows inside one block of 64, which all land on the
  // last process row.
  const std::vector<Layout> layouts = {
      {100, 37, 8, 5, false}, {9, 13, 2, 3, true}, {1, 1, 1, 1, false}, {5, 40, 64, 3, true}};
  for (BlacsGrid g : grids_that_fit()) {
    g.make();
    for (const Layout &l : layouts) {
      const std::string what = g.name() + " " + std::to_string(l.m) + "x" + std::to_string(l.n);
      SCOPED_TRACE(what);
      std::vector<int> desc = program_desc(g, l);
      // Far smaller than many of the local parts; only its address is compared and no element is
      // touched here.
      std::vector<double> storage(8);
      KOV_array_t a = nullptr;
      const int rc = KOV_from_ScaLAPACK_desc(&a, desc.data(), KOV_TYPE_REAL8, storage.data());
      // The codes are compared before the skip below, so a process whose conversion failed still
      // joins the collective call.
      expect_same_everywhere(rc, 0, what);
      if (rc) continue;
      int out[9], type = 0;
      void *address = nullptr;
      ASSERT_EQ(KOV_to_ScaLAPACK_desc(a, out, &type, &address), 0);
      EXPECT_EQ(type, KOV_TYPE_REAL8);
      EXPECT_EQ(address, storage.data());
      std::vector<int> back(out, out + 9), given = desc;
      back[1] = given[1] = 0;
      EXPECT_EQ(back, given);
      int nprow, npcol, myrow, mycol;
      Cblacs_gridinfo(out[1], &nprow, &npcol, &myrow, &mycol);
      if (g.inside())
        EXPECT_EQ(std::vector<int>({nprow, npcol, myrow, mycol}),
                  std::vector<int>({g.nprow, g.npcol, g.myrow, g.mycol}));
      else
        EXPECT_EQ(out[1], -1);
      // The array's own view of the layout.
      KOV_pgrid_t grid = attr_ptr(a, KOV_PGRID_DESC);
      // Row-major is expected even for a grid made with order "C". In a 2x3 grid of that order
      // process 1 sits at (1, 0), where row-major numbering would put it at (0, 1), so the
      // coordinate checks below show that the places were kept.
      EXPECT_EQ(attr_int(grid, KOV_MAJOR), VRENK_MAJOR_ROW);
      EXPECT_EQ(attr_int(grid, KOV_EXTENT, 0), g.nprow);
      EXPECT_EQ(attr_int(grid, KOV_EXTENT, 1), g.npcol);
      EXPECT_EQ(attr_int(grid, KOV_COORD, 0), g.myrow);
      EXPECT_EQ(attr_int(grid, KOV_COORD, 1), g.mycol);
      // The array only borrows the caller's storage, so it is freed before the vector goes out of
      // scope.
      EXPECT_EQ(attr_int(a, KOV_ALLOC_TYPE), KOV_DONOT_ALLOCATE);
      // Outside the grid the local extents are 0, although the descriptor there still carries
      // leading dimension 1.
      EXPECT_EQ(attr_int(a, KOV_SGRID_SIZE, 0),
                g.inside() ? numroc(l.m, l.mb, g.myrow, desc[6], g.nprow) : 0);
      EXPECT_EQ(attr_int(a, KOV_SGRID_SIZE, 1),
                g.inside() ? numroc(l.n, l.nb, g.mycol, desc[7], g.npcol) : 0);
      EXPECT_EQ(KOV_free(&a), 0);
    }
    g.release();
  }
}

// Refusals: the same code on every process, inside the descriptor's grid or
// not, no handle, and the next conversion goes through.
TEST_F(Bridge, RefusalsAreAgreed) {
  const Layout l = {12, 10, 3, 2, false};
  std::vector<double> storage(12 * 10);  // the local part, wherever it lies
  kovtest::Capture err;
  for (BlacsGrid g : grids_that_fit()) {
    g.make();
    SCOPED_TRACE(g.name());
    struct Case {
      const char *what;
      std::vector<int> desc;
      int code;
    };
    const std::vector<int> good = program_desc(g, l);
    std::vector<int> wider = program_desc(g, l, 3), one_wider = good, other_dtype = good,
                     nobody = good;
    // Only the process at (0, 0) passes a wrong value; on a 2x2 grid it owns 6 of the 12 rows and
    // claims 7. The others pass a valid descriptor and must still return the same error.
    if (g.inside() && g.myrow == 0 && g.mycol == 0) one_wider[8] += 1;
    other_dtype[0] = 2;
    // Set on every process, so no one is left to define the grid.
    nobody[1] = -1;
    const std::vector<Case> cases = {
        {"leading dimension above the local rows", wider, KOV_ERR_PARAM_INVALID},
        {"one process with a wider leading dimension", one_wider, KOV_ERR_PARAM_INVALID},
        {"no process inside a grid", nobody, KOV_ERR_PGRID_NOPROCS},
        {"dtype 2", other_dtype, KOV_ERR_NOTSUPPORT},
    };
    for (Case c : cases) {
      int sentinel;
      // The handle starts out non-null, so finding nullptr afterwards proves that the refusal
      // cleared it.
      KOV_array_t a = &sentinel;
      const int rc = KOV_from_ScaLAPACK_desc(&a, c.desc.data(), KOV_TYPE_REAL8, storage.data());
      expect_same_everywhere(rc, c.code, c.what);
      EXPECT_EQ(a, nullptr) << c.what;
    }
    KOV_array_t a = nullptr;
    EXPECT_EQ(KOV_from_ScaLAPACK_desc(&a, nullptr, KOV_TYPE_REAL8, nullptr), KOV_ERR_ARG_NULL);
    std::vector<int> desc = good;
    // The unaltered descriptor must succeed right after the refusals on the same BLACS grid, which
    // would not work if one of them had left a collective step half done.
    ASSERT_EQ(KOV_from_ScaLAPACK_desc(&a, desc.data(), KOV_TYPE_REAL8, storage.data()), 0);
    EXPECT_EQ(KOV_free(&a), 0);
    g.release();
  }
  // The captured reports are read but not compared; the cases are judged by their codes.
  err.text();
}
