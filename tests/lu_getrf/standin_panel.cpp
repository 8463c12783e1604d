// Test-only stand-ins for the panel factorisation and panel copy of the LU
// loop, over ScaLAPACK's p?getf2_ and the grid layer's broadcasts, so that
// the loop's shape can be checked before the library's own routines exist.
#include <mpi.h>

#include <algorithm>
#include <complex>
#include <cstring>
#include <vector>

#include "vrenk_blacs.h"
#include "vrenk_lu_kernels.h"

extern "C" {
void infog2l_(int *grindx, int *gcindx, int *desc, int *nprow, int *npcol, int *myrow,
              int *mycol, int *lrindx, int *lcindx, int *rsrc, int *csrc);
int numroc_(int *n, int *nb, int *iproc, int *isrcproc, int *nprocs);
#define SI_DEP(L, T)                                                                          \
  void p##L##getf2_(int *, int *, T *, int *, int *, int *, int *, int *);                    \
  void p##L##trsm_(const char *, const char *, const char *, const char *, int *, int *, T *, \
                   T *, int *, int *, int *, T *, int *, int *, int *, size_t, size_t, size_t, \
                   size_t);
SI_DEP(s, float)
SI_DEP(d, double)
SI_DEP(c, KOV_cmpx8)
SI_DEP(z, KOV_cmpx16)
}

namespace {
// Gives each process column a packed copy of the m x n panel at (ia, ja): the owning column copies
// its local rows into work and broadcasts them along its process row, and the other columns
// receive the same bytes. Because the owner is one column, the n columns must lie in a single
// block column.
template <class T>
void comma(int *m, int *n, T *a, int *ia, int *ja, int *desca, T *work, int *ldw) {
  // An empty panel leaves work and ldw as they were.
  if (*m == 0 || *n == 0) return;
  int ctxt = desca[1], nprow, npcol, myrow, mycol, iia, jja, iarow, iacol;
  blacs_gridinfo_(&ctxt, &nprow, &npcol, &myrow, &mycol);
  infog2l_(ia, ja, desca, &nprow, &npcol, &myrow, &mycol, &iia, &jja, &iarow, &iacol);
  // Counting m rows from iarow is right only when ia starts a block.
  int mp = numroc_(m, &desca[5], &myrow, &iarow, &nprow);
  // Processes of one row share mp, so they all leave here together and no broadcast stays
  // unmatched.
  if (mp == 0) {
    *ldw = 0;
    return;
  }
  const size_t bytes = sizeof(T) * size_t(mp) * *n;
  // Rounding up to whole doubles lets one broadcast routine carry the four types: 5 floats are 20
  // bytes, and 27 / 8 gives 3 doubles. The rounded count can exceed the panel, hence the separate
  // buffer.
  int count = int((bytes + 7) / 8), one = 1;
  std::vector<double> buf(size_t(std::max(count, 1)));
  if (mycol == iacol) {
    for (int j = 0; j < *n; ++j)
      for (int i = 0; i < mp; ++i)
        work[i + size_t(j) * mp] = a[(iia - 1 + i) + size_t(jja - 1 + j) * desca[8]];
    std::memcpy(buf.data(), work, bytes);
    if (npcol > 1) dgebs2d_(&ctxt, "Row", " ", &count, &one, buf.data(), &count, 3, 1);
  } else {
    dgebr2d_(&ctxt, "Row", " ", &count, &one, buf.data(), &count, &myrow, &iacol, 3, 1);
    std::memcpy(work, buf.data(), bytes);
  }
  *ldw = mp;
}
}  // namespace

#define SI_ENTRY(L, T)                                                                         \
  extern "C" void new_p##L##getf2_(int *m, int *n, T *a, int *ia, int *ja, int *desca,         \
                                   int *ipiv, int *info) {                                     \
    p##L##getf2_(m, n, a, ia, ja, desca, ipiv, info);                                          \
  }                                                                                            \
  extern "C" void vrenk_p##L##comma_(int *m, int *n, T *a, int *ia, int *ja, int *desca,       \
                                     T *work, int *ldw) {                                      \
    comma(m, n, a, ia, ja, desca, work, ldw);                                                  \
  }
SI_ENTRY(s, float)
SI_ENTRY(d, double)
SI_ENTRY(c, KOV_cmpx8)
SI_ENTRY(z, KOV_cmpx16)
