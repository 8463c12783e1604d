// Single-element access: set and get of every element on grids with block
// starts and a process table out of world order, the _on_proc forms, and
// the refusals (coordinates, processes outside the grid, integer8).
#include <cstring>
#include <vector>

#include "forall_support.h"
#include "vrenk_desc.h"
#include "vrenk_element_access.h"

namespace {

using namespace foralltest;
using movers::for_each_local;
using movers::make_array;
using movers::make_grid;
using movers::Session;

class ElementAccess : public Session {};

// Neither extent is a multiple of the block size 2, so the last blocks are short: 2, 2, 2, 1 and
// 2, 2, 1. The 7 in the linear index formulas below is the first extent.
const std::vector<int> kExt = {7, 5};

// A start of 1 moves the first block off grid coordinate 0. An axis with a single process has no
// coordinate 1, so it starts at 0.
std::vector<int> starts_for(const std::vector<int> &shape) {
  return {shape[0] > 1 ? 1 : 0, shape[1] > 1 ? 1 : 0};
}

// Every local element holds the value v(linear index); counted over ranks.
long wrong_locals(KOV_array_t a, double shift) {
  // Works only for real8 arrays of extents kExt: it copies a double from each element and uses 7
  // as the column length.
  long bad = 0;
  for_each_local(desc(a), [&](const long *g, unsigned char *p) {
    double v;
    std::memcpy(&v, p, sizeof v);
    if (v != static_cast<double>(g[0] + 7 * g[1]) + shift) ++bad;
  });
  return movers::all_mismatches(bad);
}

// The world rank owning c, from the block-cyclic definition on a
// column-major grid whose positions hold procs (empty: world order).
int owner_of(const std::vector<int> &c, const std::vector<int> &shape, const std::vector<int> &blocks,
             const std::vector<int> &starts, const std::vector<int> &procs) {
  // Runs from the last axis down so that the first varies fastest. With shape {2, 2}, blocks {2,
  // 2}, starts {1, 1} and c = {5, 2}, the second axis gives (1 + 1) % 2 = 0 and the first (2 + 1)
  // % 2 = 1, so the position is 1; a reversed table of four makes that rank 2.
  int pos = 0;
  for (int k = static_cast<int>(c.size()) - 1; k >= 0; --k)
    pos = pos * shape[k] + (c[k] / blocks[k] + starts[k]) % shape[k];
  return procs.empty() ? pos : procs[pos];
}

std::vector<int> world_reversed(int np) {
  std::vector<int> p(np);
  for (int i = 0; i < np; ++i) p[i] = np - 1 - i;
  return p;
}

TEST_F(ElementAccess, SetThenGetEveryElement) {
  const int np = kovtest::world_size();
  const std::vector<int> shape = grid2(np);
  for (bool reversed : {false, true}) {
    SCOPED_TRACE(reversed ? "process table reversed" : "process table in order");
    const std::vector<int> procs = reversed ? world_reversed(np) : std::vector<int>{};
    KOV_pgrid_t g = make_grid(shape, procs);
    KOV_array_t a = make_array(g, kExt, KOV_TYPE_REAL8, {2, 2}, starts_for(shape));
    auto owner = [&](const std::vector<int> &c) { return owner_of(c, shape, {2, 2}, starts_for(shape), procs); };
    // The second pass raises every value by 1, so a set that stored nothing would leave the first
    // pass's value and be seen. The quarter per rank tells whose value was stored: element (3, 2)
    // has index 17, and with owner 2 it holds 17.5, then 18.5. Multiples of 0.25 are exact in a
    // double, so the checks can use equality.
    for (int pass = 0; pass < 2; ++pass) {
      every_index(kExt, [&](const std::vector<int> &c) {
        // Every process passes its own value: the owner's is stored.
        double v = linear_of(c, kExt, true) + pass + 0.25 * kovtest::world_rank();
        std::vector<int> cc = c;
        ASSERT_EQ(KOV_set_array_element(a, cc.data(), &v), 0);
      });
      // The owners' values, written out from the block-cyclic definition.
      long bad = 0;
      for_each_local(desc(a), [&](const long *gi, unsigned char *p) {
        double v;
        std::memcpy(&v, p, sizeof v);
        const std::vector<int> cc = {static_cast<int>(gi[0]), static_cast<int>(gi[1])};
        // The owner is checked as well as the value, so an element held by the wrong process
        // counts as bad whatever it contains.
        if (owner(cc) != kovtest::world_rank() ||
            v != static_cast<double>(gi[0] + 7 * gi[1]) + pass + 0.25 * owner(cc))
          ++bad;
      });
      EXPECT_EQ(movers::all_mismatches(bad), 0);
      // The get must deliver the owner's value to every process, not only to the owner. The memory
      // check before it tells a faulty set from a faulty get.
      every_index(kExt, [&](const std::vector<int> &c) {
        std::vector<int> cc = c;
        double v = -1;
        ASSERT_EQ(KOV_get_array_element(a, cc.data(), &v), 0);
        EXPECT_EQ(v, linear_of(c, kExt, true) + pass + 0.25 * owner(c));
      });
    }
    EXPECT_EQ(KOV_free(&a), 0);
    EXPECT_EQ(KOV_free_process_grid(&g), 0);
  }
}

// The set takes its value from proc alone, and the get writes to proc alone. All processes make
// each call with the same coordinates and proc.
TEST_F(ElementAccess, OnProcTouchesOnlyOwnerAndProc) {
  const int np = kovtest::world_size(), me = kovtest::world_rank();
  const std::vector<int> shape = grid2(np);
  for (bool reversed : {false, true}) {
    SCOPED_TRACE(reversed ? "process table reversed" : "process table in order");
    KOV_pgrid_t g = make_grid(shape, reversed ? world_reversed(np) : std::vector<int>{});
    KOV_array_t a = make_array(g, kExt, KOV_TYPE_REAL8, {2, 1}, starts_for(shape));
    every_index(kExt, [&](const std::vector<int> &c) {
      std::vector<int> cc = c;
      // The source changes with the coordinates, so it is the owner for some elements and another
      // process for others: on four processes, element (1, 2) comes from (1 + 6) % 4 = 3.
      const int proc = (c[0] + 3 * c[1]) % np;
      // Only proc's value counts: the others pass a wrong one.
      double v = me == proc ? linear_of(c, kExt, true) + 0.5 : -99.0;
      ASSERT_EQ(KOV_set_array_element_on_proc(a, cc.data(), &v, proc), 0);
    });
    // Reading local memory finds a stored -99 before any get is involved.
    EXPECT_EQ(wrong_locals(a, 0.5), 0);
    every_index(kExt, [&](const std::vector<int> &c) {
      std::vector<int> cc = c;
      // A different formula from the set's, so that an element is often read to another process
      // than the one that supplied it: (1, 2) goes to (2 + 2) % 4 = 0.
      const int proc = (2 * c[0] + c[1]) % np;
      double v = -7.0;
      ASSERT_EQ(KOV_get_array_element_on_proc(a, cc.data(), &v, proc), 0);
      if (me == proc)
        EXPECT_EQ(v, linear_of(c, kExt, true) + 0.5);
      else
        EXPECT_EQ(v, -7.0);  // untouched, owner included
    });
    EXPECT_EQ(KOV_free(&a), 0);
    EXPECT_EQ(KOV_free_process_grid(&g), 0);
  }
}

TEST_F(ElementAccess, WholeArrayOnAnotherProcess) {
  const int np = kovtest::world_size();
  const std::vector<int> shape = grid2(np);
  KOV_pgrid_t g = make_grid(shape);
  // Every axis local, held by the process at grid coordinates (P0-1, 0).
  KOV_array_t a = make_array(g, kExt, KOV_TYPE_CMPX16, {}, {shape[0] - 1, 0}, {1, 1});
  ASSERT_EQ(desc(a)->distrib, 0);
  // The home is the position on the column-major grid: (P0 - 1) + P0 * 0.
  EXPECT_EQ(desc(a)->home, shape[0] - 1);
  every_index(kExt, [&](const std::vector<int> &c) {
    std::vector<int> cc = c;
    KOV_cmpx16 v{static_cast<double>(linear_of(c, kExt, true)), -1.0};
    ASSERT_EQ(KOV_set_array_element(a, cc.data(), &v), 0);
  });
  every_index(kExt, [&](const std::vector<int> &c) {
    std::vector<int> cc = c;
    KOV_cmpx16 v{0, 0};
    ASSERT_EQ(KOV_get_array_element(a, cc.data(), &v), 0);
    EXPECT_EQ(v.real, linear_of(c, kExt, true));
    EXPECT_EQ(v.imag, -1.0);
  });
  EXPECT_EQ(KOV_free(&a), 0);
  EXPECT_EQ(KOV_free_process_grid(&g), 0);
}

TEST_F(ElementAccess, EveryFamilyTypeRoundTrips) {
  const int np = kovtest::world_size();
  KOV_pgrid_t g = make_grid(grid2(np));
  for (int type : {KOV_TYPE_INT4, KOV_TYPE_REAL4, KOV_TYPE_REAL8, KOV_TYPE_CMPX8, KOV_TYPE_CMPX16}) {
    SCOPED_TRACE(movers::type_name(type));
    // Blocks of 1 and 3 on extents 3 and 4 split the second axis unevenly, 3 and 1.
    KOV_array_t a = make_array(g, {3, 4}, type, {1, 3});
    every_index({3, 4}, [&](const std::vector<int> &c) {
      std::vector<int> cc = c;
      auto v = movers::value_of(type, linear_of(c, {3, 4}, true));
      ASSERT_EQ(KOV_set_array_element_on_proc(a, cc.data(), v.data(), np - 1), 0);
    });
    // The stored elements are compared before they are read back, so a set and a get with matching
    // errors can't hide each other.
    EXPECT_EQ(movers::all_mismatches(movers::mismatches(a, desc(a)->extents)), 0);
    every_index({3, 4}, [&](const std::vector<int> &c) {
      std::vector<int> cc = c;
      auto want = movers::value_of(type, linear_of(c, {3, 4}, true));
      // The buffer has exactly the bytes of one element of this type, and the comparison is byte
      // for byte.
      std::vector<unsigned char> got(want.size(), 0);
      ASSERT_EQ(KOV_get_array_element(a, cc.data(), got.data()), 0);
      EXPECT_EQ(got, want);
    });
    EXPECT_EQ(KOV_free(&a), 0);
  }
  EXPECT_EQ(KOV_free_process_grid(&g), 0);
}

TEST_F(ElementAccess, Refusals) {
  const int np = kovtest::world_size(), me = kovtest::world_rank();
  KOV_pgrid_t g = make_grid(grid2(np));
  KOV_array_t a = make_array(g, kExt, KOV_TYPE_REAL8, {2, 2});
  double v = 3.0;
  // Each row steps just outside one end of one axis: valid indices are 0 to 6 and 0 to 4.
  struct Case {
    std::vector<int> c;
    int code;
  } coords[] = {{{7, 0}, 16}, {{-1, 0}, 16}, {{0, 5}, 16}, {{0, -1}, 16}};
  for (auto &k : coords) {
    EXPECT_EQ(KOV_set_array_element(a, k.c.data(), &v), k.code);
    EXPECT_EQ(KOV_get_array_element(a, k.c.data(), &v), k.code);
    EXPECT_EQ(KOV_set_array_element_on_proc(a, k.c.data(), &v, 0), k.code);
    EXPECT_EQ(KOV_get_array_element_on_proc(a, k.c.data(), &v, 0), k.code);
  }
  // The refused gets must not have written to the buffer.
  EXPECT_EQ(v, 3.0);
  // A process outside the grid: answered on every process, nobody waits.
  std::vector<int> c = {1, 1};
  for (int proc : {-1, np, np + 5}) {
    EXPECT_EQ(KOV_set_array_element_on_proc(a, c.data(), &v, proc), KOV_ERR_ARG_HOME);
    EXPECT_EQ(KOV_get_array_element_on_proc(a, c.data(), &v, proc), KOV_ERR_ARG_HOME);
  }
  EXPECT_EQ(KOV_free(&a), 0);
  // Leaving a process out of the grid needs at least two.
  if (np > 1) {
    // A grid of the last np-1 processes: process 0 is a world process
    // outside it.
    std::vector<int> procs;
    for (int p = 1; p < np; ++p) procs.push_back(p);
    KOV_pgrid_t part = make_grid({np - 1, 1}, procs);
    KOV_array_t b = make_array(part, kExt, KOV_TYPE_REAL8, {2, 2});
    EXPECT_EQ(KOV_get_array_element_on_proc(b, c.data(), &v, 0), KOV_ERR_ARG_HOME);
    EXPECT_EQ(KOV_set_array_element_on_proc(b, c.data(), &v, 0), KOV_ERR_ARG_HOME);
    // The grid's own processes still work, process 0 looking on.
    double w = me == 1 ? 42.0 : 0.0;
    // The value comes from world rank 1, the first process of this grid, and is read back on the
    // last one. With two processes both are rank 1.
    EXPECT_EQ(KOV_set_array_element_on_proc(b, c.data(), &w, 1), 0);
    double r = 0;
    EXPECT_EQ(KOV_get_array_element_on_proc(b, c.data(), &r, np - 1), 0);
    if (me == np - 1) {
      EXPECT_EQ(r, 42.0);
    }
    EXPECT_EQ(KOV_free(&b), 0);
    EXPECT_EQ(KOV_free_process_grid(&part), 0);
  }
  // A null value buffer: no partner waits, the process that passed it (and
  // an owner that received nothing) answers 31, nothing is stored.
  {
    KOV_array_t b = make_array(g, kExt, KOV_TYPE_REAL8, {2, 2});
    double seven = 7.0;
    ASSERT_EQ(KOV_set_array_element(b, c.data(), &seven), 0);
    // Element (1, 1) lies in the first block of both axes and the starts are 0, so the owner is
    // rank 0 for any grid shape. On more than one process it therefore differs from proc, the last
    // rank.
    const int owner = owner_of(c, grid2(np), {2, 2}, {0, 0}, {});
    const int proc = np - 1;
    // Three outcomes are told apart: proc passed the null, the owner got no value to store, and
    // the rest took no part and return 0.
    EXPECT_EQ(KOV_set_array_element_on_proc(b, c.data(), me == proc ? nullptr : &v, proc),
              me == proc || me == owner ? KOV_ERR_ARG_NULL : 0);
    double r = -1;
    // Rank 0 passes the null and is also the owner, yet the others must still receive 7 from it.
    EXPECT_EQ(KOV_get_array_element(b, c.data(), me == 0 ? nullptr : &r), me == 0 ? KOV_ERR_ARG_NULL : 0);
    if (me != 0) {
      EXPECT_EQ(r, 7.0);
    }
    // Every process passes null here, but only proc needs a buffer, so only proc reports it.
    EXPECT_EQ(KOV_get_array_element_on_proc(b, c.data(), nullptr, proc), me == proc ? KOV_ERR_ARG_NULL : 0);
    EXPECT_EQ(KOV_set_array_element(b, c.data(), nullptr), KOV_ERR_ARG_NULL);
    // Reset so that the 7 must come from this last get, which also shows that the null sets before
    // it stored nothing.
    r = -1;
    EXPECT_EQ(KOV_get_array_element(b, c.data(), &r), 0);
    EXPECT_EQ(r, 7.0);
    EXPECT_EQ(KOV_free(&b), 0);
  }
  // integer8: get and set refuse everywhere, the _on_proc forms on the
  // owner and proc.
  KOV_array_t l = make_array(g, kExt, KOV_TYPE_INT8, {2, 2});
  int64_t x = 5;
  EXPECT_EQ(KOV_get_array_element(l, c.data(), &x), KOV_ERR_ARG_DTYPE);
  // The same element and blocks as above, so the owner is rank 0 again and the processes between
  // it and the last return 0.
  const int owner = owner_of(c, grid2(np), {2, 2}, {0, 0}, {});
  EXPECT_EQ(KOV_set_array_element(l, c.data(), &x), KOV_ERR_ARG_DTYPE);
  const int proc = np - 1;
  EXPECT_EQ(KOV_get_array_element_on_proc(l, c.data(), &x, proc),
            me == owner || me == proc ? KOV_ERR_ARG_DTYPE : 0);
  // A refused get leaves the buffer alone, on the owner and on proc too.
  EXPECT_EQ(x, 5);
  EXPECT_EQ(KOV_free(&l), 0);
  EXPECT_EQ(KOV_free_process_grid(&g), 0);
}

// The refusals of the plain set are answered alike on every process, the
// owner's partners included, at safety levels 0 and 2, on a distributed
// array and on one held whole by the last process; the element keeps its
// value, and a collective right after the refusal still meets.
TEST_F(ElementAccess, SetRefusalsOnEveryProcess) {
  const int np = kovtest::world_size();
  KOV_pgrid_t g = make_grid(grid2(np));
  struct Refusal {
    const char *name;
    int type;
    bool null_value;
    std::vector<int> coords;
    int code;
  };
  // The rows with two faults fix which one is reported: the type comes before a null value, and so
  // does a bad coordinate.
  const std::vector<Refusal> refusals = {
      {"integer8", KOV_TYPE_INT8, false, {3, 2}, KOV_ERR_ARG_DTYPE},
      {"integer8, null value", KOV_TYPE_INT8, true, {3, 2}, KOV_ERR_ARG_DTYPE},
      {"null value", KOV_TYPE_REAL8, true, {3, 2}, KOV_ERR_ARG_NULL},
      {"null value, integer", KOV_TYPE_INT4, true, {6, 4}, KOV_ERR_ARG_NULL},
      {"null value, bad coordinate", KOV_TYPE_REAL8, true, {7, 0}, KOV_ERR_ARG_COOR},
  };
  for (const Refusal &r : refusals)
    for (bool whole : {false, true})
      for (int level : {0, 2}) {
        SCOPED_TRACE(std::string(r.name) + (whole ? ", held whole" : ", distributed") + ", safety " +
                     std::to_string(level));
        KOV_array_t a = nullptr;
        // Held whole, the element's owner is the last process; distributed with starts 0, the
        // owner follows from the blocks. The refusal must not depend on which it is.
        if (whole)
          ASSERT_EQ(VRENK_declare_local(&a, 2, const_cast<int *>(kExt.data()), r.type, np - 1), 0);
        else
          a = make_array(g, kExt, r.type, {2, 2});
        // The sentinel goes in before the safety level is raised, so that any element the refused
        // set touches shows up afterwards.
        movers::fill_sentinel(a);
        // Sixteen bytes are more than any type in the table needs, so a set that did read the
        // buffer would stay inside it.
        unsigned char value[16];
        std::memset(value, 0x11, sizeof value);
        std::vector<int> c = r.coords;
        KOV_set_safety(level);
        {
          kovtest::Capture err;
          const int code = KOV_set_array_element(a, c.data(), r.null_value ? nullptr : value);
          // Minimum and maximum both equal to the code mean that every process returned it. These
          // reductions are also the collective that has to meet: a process still waiting inside
          // the set would never reach them.
          int lo = code, hi = code;
          MPI_Allreduce(MPI_IN_PLACE, &lo, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD);
          MPI_Allreduce(MPI_IN_PLACE, &hi, 1, MPI_INT, MPI_MAX, MPI_COMM_WORLD);
          EXPECT_EQ(lo, r.code);
          EXPECT_EQ(hi, r.code);
        }
        // Back to level 0 before the sentinel check, and so that the level does not carry over to
        // the next case or test.
        KOV_set_safety(0);
        EXPECT_EQ(movers::sentinel_changes(a), 0);
        KOV_free(&a);
      }
  EXPECT_EQ(KOV_free_process_grid(&g), 0);
}

// Uses the internal fetch, which takes a descriptor and names its destination by grid coordinates
// instead of a world rank. It serves integer8 too, which the public get refuses.
TEST_F(ElementAccess, FetchToGridCoordinates) {
  const int np = kovtest::world_size();
  const std::vector<int> shape = grid2(np);
  KOV_pgrid_t g = make_grid(shape, world_reversed(np));
  for (int type : {KOV_TYPE_INT8, KOV_TYPE_CMPX16}) {
    KOV_array_t a = make_array(g, kExt, type, {3, 2}, starts_for(shape));
    movers::fill_index(a);
    // The last process of the first grid column, at position P0 - 1. In the reversed table that
    // position holds rank np - 1 - (P0 - 1): on a 2 by 2 grid, position 1 is rank 2.
    const std::vector<int> dest = {shape[0] - 1, 0};
    // The world rank at those grid coordinates (column-major grid).
    const int dest_world = np - 1 - (shape[0] - 1);
    every_index(kExt, [&](const std::vector<int> &c) {
      auto want = movers::value_of(type, linear_of(c, kExt, true));
      // The buffer starts as zeros on every process, so a write anywhere but at the destination
      // can be seen.
      std::vector<unsigned char> got(want.size(), 0);
      VRENK_i_get_elem(desc(a), c.data(), dest.data(), got.data());
      if (kovtest::world_rank() == dest_world)
        EXPECT_EQ(got, want);
      else
        EXPECT_EQ(got, std::vector<unsigned char>(want.size(), 0));
    });
    EXPECT_EQ(KOV_free(&a), 0);
  }
  EXPECT_EQ(KOV_free_process_grid(&g), 0);
}

}  // namespace
