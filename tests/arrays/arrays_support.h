// Shared by the tests of arrays, grids, attributes and the ScaLAPACK
// bridge: ScaLAPACK's tool routines as references, one library run per
// test, attribute readers and the default grid shapes written out by hand.
#pragma once

#include <gtest/gtest.h>
#include <mpi.h>

#include <vector>

#include <kov/kov-c.h>
#include "vrenk_proc_grid.h"
#include "vrenk_types.h"

// ScaLAPACK's tool routines, every argument by address.
extern "C" {
int numroc_(const int *n, const int *nb, const int *iproc, const int *isrcproc, const int *nprocs);
void descinit_(int *desc, const int *m, const int *n, const int *mb, const int *nb,
               const int *irsrc, const int *icsrc, const int *ictxt, const int *lld, int *info);
}

namespace arrays {

inline int world_rank() {
  int r = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &r);
  return r;
}

inline int world_size() {
  int n = 1;
  MPI_Comm_size(MPI_COMM_WORLD, &n);
  return n;
}

inline int numroc(int n, int nb, int iproc, int src, int nprocs) {
  return numroc_(&n, &nb, &iproc, &src, &nprocs);
}

inline int ceil_div(int a, int b) { return (a + b - 1) / b; }

// The nine integers descinit_ makes for a layout; info must be 0.
inline std::vector<int> scalapack_desc(int m, int n, int mb, int nb, int rsrc, int csrc, int ctxt,
                                       int lld) {
  std::vector<int> d(9, -7);
  int info = -99;
  descinit_(d.data(), &m, &n, &mb, &nb, &rsrc, &csrc, &ctxt, &lld, &info);
  EXPECT_EQ(info, 0) << m << "x" << n << " blocks " << mb << "x" << nb << " lld " << lld;
  return d;
}

// One library run per test, so that every test starts without grids.
class Session : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(KOV_init(), 0); }
  void TearDown() override { EXPECT_EQ(KOV_exit(), 0); }
};

inline int attr_int(void *handle, KOV_attr_type kind, int axis = 0) {
  int v = -12345;
  EXPECT_EQ(KOV_get_attribute(handle, kind, axis, &v), 0) << "kind " << kind << " axis " << axis;
  return v;
}

inline void *attr_ptr(void *handle, KOV_attr_type kind) {
  void *p = reinterpret_cast<void *>(0x5a5a);
  EXPECT_EQ(KOV_get_attribute(handle, kind, 0, &p), 0) << "kind " << kind;
  return p;
}

inline int links(KOV_pgrid_t grid) {
  return static_cast<VRENK_procgrid_desc_p>(grid)->number_of_links;
}

// Grid extents the library picks for P processes (1 to 7) when every axis
// is free, column-major: the near-square split for rank 2, the cyclic
// growth from axis 0 for rank 3.
inline std::vector<int> free_shape(int rank, int P) {
  static const int two[8][2] = {{0, 0}, {1, 1}, {2, 1}, {3, 1}, {2, 2}, {5, 1}, {3, 2}, {7, 1}};
  static const int three[8][3] = {{0, 0, 0}, {1, 1, 1}, {2, 1, 1}, {3, 1, 1},
                                  {2, 2, 1}, {2, 2, 1}, {3, 2, 1}, {3, 2, 1}};
  EXPECT_TRUE(P >= 1 && P <= 7);
  if (rank == 1) return {P};
  if (rank == 2) return {two[P][0], two[P][1]};
  return {three[P][0], three[P][1], three[P][2]};
}

inline int product(const std::vector<int> &v) {
  int p = 1;
  for (int x : v) p *= x;
  return p;
}

// Coordinates of a linear grid position: axis 0 fastest on a column-major
// grid, the last axis fastest on a row-major one.
inline std::vector<int> coords_of(int pos, const std::vector<int> &extents, bool column) {
  const int n = static_cast<int>(extents.size());
  std::vector<int> c(n);
  for (int k = 0; k < n; ++k) {
    const int axis = column ? k : n - 1 - k;
    c[axis] = pos % extents[axis];
    pos /= extents[axis];
  }
  return c;
}

inline int position_of(const std::vector<int> &c, const std::vector<int> &extents, bool column) {
  const int n = static_cast<int>(extents.size());
  int pos = 0;
  for (int k = 0; k < n; ++k) {
    const int axis = column ? n - 1 - k : k;
    pos = pos * extents[axis] + c[axis];
  }
  return pos;
}

inline int *ptr(std::vector<int> &v) { return v.empty() ? nullptr : v.data(); }

}  // namespace arrays
