// Grid requests that differ from process to process, as the array slicer
// makes them (one slice grid per process): a grid cached on some processes
// only must not let those skip the creation the others take part in.
#include <gtest/gtest.h>

#include <vector>

#include "test_support.h"
#include "vrenk_blacs.h"

namespace {

int system_context() {
  int sys = -1;
  Cblacs_get(0, 0, &sys);
  return sys;
}

// A 1 x 1 grid over the given process of the system context.
int grid_of(int process) {
  int ctxt = system_context();
  Cblacs_gridmap(&ctxt, &process, 1, 1, 1);
  return ctxt;
}

TEST(BlacsSliceGrids, GridCachedOnOneProcessOnlyIsMadeAgainByAll) {
  const int me = kovtest::world_rank(), np = kovtest::world_size();
  int mypnum, nprocs;
  Cblacs_pinfo(&mypnum, &nprocs);
  // Process 0's grid, made by all: process 0 holds it, the others are
  // outside it.
  const int first = grid_of(0);
  EXPECT_EQ(first >= 0, me == 0);
  // Each process asks for a grid over itself: process 0 finds its request
  // cached, the others do not.
  for (int round = 0; round < 2; ++round) {
    const int mine = grid_of(me);
    ASSERT_GE(mine, 0);
    int nprow = -1, npcol = -1, myrow = -1, mycol = -1;
    Cblacs_gridinfo(mine, &nprow, &npcol, &myrow, &mycol);
    EXPECT_EQ(nprow, 1);
    EXPECT_EQ(npcol, 1);
    EXPECT_EQ(myrow, 0);
    EXPECT_EQ(mycol, 0);
    // A message within the grid reaches its only process.
    double x = me + 0.5, y = -1;
    Cdgesd2d(mine, 1, 1, &x, 1, 0, 0);
    Cdgerv2d(mine, 1, 1, &y, 1, 0, 0);
    EXPECT_EQ(y, x);
  }
  (void)np;
  Cblacs_exit(1);
}

}  // namespace
