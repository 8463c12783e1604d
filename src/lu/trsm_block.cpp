// The block-level triangular solve under the LU's solve of the block row
// of U: op(T) X = alpha B for a block row B on one process row (SIDE "L"),
// or X op(T) = alpha B for a block column on one process column (SIDE
// "R"), T a triangle that is one block. One template over the four element
// types.
//
// The owner of T is a process column of the block row's process row (a
// process row of the block column's process column for SIDE "R"), or -1:
// every process of that line already holds T. Then nothing is sent: T is
// read from A when ABWORK is "Y" and from WORK (leading dimension the
// order of T) otherwise, which is how the LU hands in the triangle it
// copied out of its panel buffer while A still points into the matrix.
// With a named owner T is first broadcast along the line from the owner
// with the topology ACOMM (a blank selects the "1" tree), into A when
// ABWORK is "Y" and into WORK otherwise.
//
// The mode in which T spreads over several blocks ("M") is not provided:
// no caller of the library requests it, and it is reported as an illegal
// parameter 2 once the other checks pass.
//
// Schedule. Only the processes of the owning line take part; each of them
// either solves alone (owner -1) or takes part in the one broadcast of T
// along that line, whose sender every member names the same way, then
// solves its own columns (rows) of B.
#include <algorithm>
#include <complex>

#include "pb_gemm_impl.hpp"
#include "vrenk_lu_trsm.h"

namespace kov::lu {
namespace {

// The name in reports: eight characters, the last a blank.
template <class T>
constexpr const char *block_name = la::routine_name<T, "PB", "TRSM ">;

bool in(int x, int lo, int hi) {
  return x >= lo && x <= hi;
}

template <class T>
void block_solve(int *ictxt, const char *matblk, const char *side, const char *uplo,
                 const char *transa, const char *diag, int *m, int *n, int *nb, T *alpha, T *a,
                 int *lda, T *b, int *ldb, int *iarow, int *iacol, int *ibpos, const char *acomm,
                 const char *abwork, T *work) {
  // Nothing to solve: no argument is looked at.
  if (*m == 0 || *n == 0) return;
  int nprow = -1, npcol = -1, myrow = -1, mycol = -1;
  blacs_gridinfo_(ictxt, &nprow, &npcol, &myrow, &mycol);
  const char mat = upper(matblk), sd = upper(side), ul = upper(uplo), ta = upper(transa),
             dg = upper(diag);
  const bool aw = upper(abwork) == 'Y';
  int info = 0;
  if (mat != 'M' && mat != 'B')
    info = 2;
  else if (sd != 'L' && sd != 'R')
    info = 3;
  else if (ul != 'U' && ul != 'L')
    info = 4;
  else if (ta != 'N' && ta != 'T' && ta != 'C')
    info = 5;
  else if (dg != 'U' && dg != 'N')
    info = 6;
  else if (*m < 0)
    info = 7;
  else if (*n < 0)
    info = 8;
  else if (*nb < 1)
    info = 9;
  else if (mat == 'M')
    info = 2;
  if (info) {
    pxerbla_(ictxt, block_name<T>, &info, 8);
    return;
  }

  // The line that holds T and B: a process row for SIDE "L", a process
  // column for "R". Everything below is the mirror image between the two.
  const bool left = sd == 'L';
  if ((left ? myrow : mycol) != (left ? *iarow : *iacol)) return;
  const int order = left ? *m : *n;
  const int mine = left ? nr(*n, *nb, mycol, *ibpos, npcol) : nr(*m, *nb, myrow, *ibpos, nprow);
  const int owner = left ? *iacol : *iarow;  // -1: every process of the line holds T
  const int me = left ? mycol : myrow, peers = left ? npcol : nprow;
  if (*lda < std::max(1, order) && (aw || owner == -1 || owner == me))
    info = 12;
  else if (*ldb < std::max(1, left ? *m : mine))
    info = 14;
  else if (!in(*iarow, left ? 0 : -1, nprow - 1))
    info = 15;
  else if (!in(*iacol, left ? -1 : 0, npcol - 1))
    info = 16;
  else if (!in(*ibpos, 0, (left ? npcol : nprow) - 1))
    info = 17;
  if (info) {
    pxerbla_(ictxt, block_name<T>, &info, 8);
    return;
  }

  const T *t = aw ? a : work;
  int ldt = aw ? *lda : order;
  if (owner != -1) {
    // T travels along the line from its owner.
    const char top[2] = {(acomm && *acomm != ' ') ? *acomm : '1', 0};
    const char *scope = left ? "Row" : "Col";
    if (me == owner) {
      t = a;
      ldt = *lda;
      if (peers > 1) Pb<T>::bs(*ictxt, scope, top, order, order, a, *lda);
    } else {
      T *into = aw ? a : work;
      Pb<T>::br(*ictxt, scope, top, order, order, into, ldt, left ? myrow : owner,
                left ? owner : mycol);
    }
  }
  // The local solve on this process's columns (rows) of B; none is nothing.
  int rows = left ? *m : mine, cols = left ? mine : *n;
  la::trsm(&sd, &ul, &ta, &dg, &rows, &cols, alpha, t, &ldt, b, ldb);
}

}  // namespace
}  // namespace kov::lu

#define KOV_PBTRSM_ENTRY(NAME, CT, T)                                                          \
  extern "C" void NAME(VRENK_PBTRSM_ARGS(CT)) {                                                \
    (void)matblk_len, (void)side_len, (void)uplo_len, (void)transa_len, (void)diag_len;        \
    (void)acomm_len, (void)abwork_len;                                                         \
    kov::lu::block_solve<T>(icontxt, matblk, side, uplo, transa, diag, m, n, nb,               \
                            kov::as_math(alpha), kov::as_math(a), lda,       \
                            kov::as_math(b), ldb, iarow, iacol, ibpos, acomm, abwork, \
                            kov::as_math(work));                                      \
  }
KOV_PBTRSM_ENTRY(vrenk_pbstrsm_, float, float)
KOV_PBTRSM_ENTRY(vrenk_pbdtrsm_, double, double)
KOV_PBTRSM_ENTRY(vrenk_pbctrsm_, KOV_cmpx8, std::complex<float>)
KOV_PBTRSM_ENTRY(vrenk_pbztrsm_, KOV_cmpx16, std::complex<double>)
