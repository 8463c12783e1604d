// vrenk_p?comma_ and vrenk_pb?comma_: the factored panel of the parallel
// LU copied into the panel buffer WORK on the panel's process column and
// broadcast along every process row, so that the triangular solve and the
// trailing update read it from WORK instead of broadcasting it again.
//
// On a process row WORK receives, column-major with leading dimension
// LDW, the local rows of the panel in local order. On the process row of
// the panel's diagonal block the first N rows are that block: its owner
// copies the lower part with the diagonal, and the row broadcast carries
// only the strictly lower part, since every reader takes those rows as a
// unit lower triangle (the diagonal and above keep the receivers' earlier
// contents). The other process rows carry their rows of L21 whole.
//
// Schedule. Each process row holding rows of the panel makes one row
// broadcast from the panel's process column, with the topology the caller
// names; a process row holding none returns with LDW 0 and sends nothing.
// The decision rests on global values every process of the row shares.
#include <complex>
#include <cstring>

#include "panel_ops.hpp"
#include "vrenk_errors.h"
#include "vrenk_lu_kernels.h"
#include "vrenk_lu_panel.h"

namespace kov::lu {
namespace {

// Descriptor entries, counted from 0.
constexpr int kCtxt = 1, kNB = 5, kLld = 8;

template <class T>
void copy_block(int *ictxt, int *m, int *n, int *nb, T *a, int *lda, int *iarow, int *iacol,
                const char *top, T *work, int *ldw) {
  using Ops = PanelOps<T>;
  if (*m <= 0 || *n <= 0) return;
  int nprow = -1, npcol = -1, myrow = -1, mycol = -1;
  blacs_gridinfo_(ictxt, &nprow, &npcol, &myrow, &mycol);
  // A process outside the grid holds no row of the panel.
  const int mp = nprow < 1 ? 0 : numroc_(m, nb, &myrow, iarow, &nprow);
  if (mp == 0) {
    *ldw = 0;
    return;
  }
  const char t[2] = {top ? top[0] : ' ', '\0'};
  const int ctxt = *ictxt, N = *n;
  const bool diag_row = myrow == *iarow;
  if (mycol == *iacol) {
    Ops::matadd(ctxt, diag_row ? "L" : "V", mp, N, a, *lda, work, mp);
    if (npcol > 1) {
      if (diag_row)
        Ops::trbs(ctxt, "Row", t, mp, N, work, mp);
      else
        Ops::bs(ctxt, "Row", t, mp, N, work, mp);
    }
  } else if (diag_row) {
    Ops::trbr(ctxt, "Row", t, mp, N, work, mp, myrow, *iacol);
  } else {
    Ops::br(ctxt, "Row", t, mp, N, work, mp, myrow, *iacol);
  }
  *ldw = mp;
}

template <class T>
void copy_panel(int *m, int *n, T *a, int *ia, int *ja, int *desca, T *work, int *ldw) {
  if (*m <= 0 || *n <= 0) return;
  int ictxt = desca[kCtxt];
  int nprow = -1, npcol = -1, myrow = -1, mycol = -1;
  blacs_gridinfo_(&ictxt, &nprow, &npcol, &myrow, &mycol);
  if (nprow < 1) {
    *ldw = 0;
    return;
  }
  int iia = 1, jja = 1, iarow = 0, iacol = 0, nra = 0, nca = 0, info = 0;
  pbchkmat(*m, 1, *n, 2, *ia, *ja, desca, 6, &iia, &jja, &iarow, &iacol, nprow, npcol, myrow,
           mycol, &nra, &nca, &info);
  // The LU validates its arguments before it copies; a panel that fails
  // the check here has no local position to copy from.
  if (info != 0) {
    const char *name = PanelOps<T>::copy_name;
    int arg = -info;
    pxerbla_(&ictxt, name, &arg, std::strlen(name));
    return;
  }
  int lld = desca[kLld];
  T *local = mycol == iacol ? a + (iia - 1) + long(jja - 1) * lld : a;
  copy_block<T>(&ictxt, m, n, &desca[kNB], local, &lld, &iarow, &iacol, " ", work, ldw);
}

}  // namespace
}  // namespace kov::lu

#define KOV_COMMA_ENTRIES(L, CT, T)                                                         \
  extern "C" void vrenk_p##L##comma_(VRENK_COMMA_ARGS(CT)) {                               \
    kov::lu::copy_panel<T>(m, n, kov::as_math(a), ia, ja, desca,                   \
                           kov::as_math(work), ldw);                               \
  }                                                                                         \
  extern "C" void vrenk_pb##L##comma_(VRENK_PBCOMMA_ARGS(CT)) {                            \
    (void)top_len;                                                                          \
    kov::lu::copy_block<T>(ictxt, m, n, nb, kov::as_math(a), lda, iarow, iacol, top, \
                           kov::as_math(work), ldw);                               \
  }

KOV_COMMA_ENTRIES(s, float, float)
KOV_COMMA_ENTRIES(d, double, double)
KOV_COMMA_ENTRIES(c, KOV_cmpx8, std::complex<float>)
KOV_COMMA_ENTRIES(z, KOV_cmpx16, std::complex<double>)
