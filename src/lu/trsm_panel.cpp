// The LU's distributed triangular solve op(sub(A)) X = alpha sub(B) (or
// X op(sub(A)) = alpha sub(B)) on ScaLAPACK descriptors, with the checks
// and codes of the first-generation PBLAS solve, one template over the
// four element types.
//
// In the LU's use (SIDE "L" and sub(A) inside one block of A) the triangle
// is not broadcast from its owner: the LU's panel copy has already
// delivered the panel's rows to every process of each process row, the
// triangle at the top of WORK on the process row that owns it. Every
// process copies the triangle's lower trapezoid from WORK into the
// thread's PB-BLAS buffer, and the block-level solve is told that every
// process column holds it (owner column -1), so the step sends and
// receives nothing and the processes need not meet. The owning process row
// advances OFFSET by the triangle's order, so that the trailing update
// that follows reads WORK from L21 on.
//
// The other forms (SIDE "R", or a triangle spanning several blocks) do not
// read WORK, LDW or OFFSET; once the checks pass they hand the solve to the
// dependency's PBLAS solve on the same arguments.
#include <algorithm>
#include <complex>

#include "vrenk_blacs.h"
#include "vrenk_la.hpp"
#include "vrenk_lu_kernels.h"
#include "vrenk_lu_trsm.h"
#include "vrenk_lu_typed.hpp"

namespace {

// Descriptor entries, counted from 0.
constexpr int kCtxt = 1, kMB = 4, kNB = 5, kLld = 8;


char upper(const char *c) {
  char x = c ? *c : ' ';
  return (x >= 'a' && x <= 'z') ? char(x - 0x20) : x;
}

template <class T>
void panel_solve(const char *side, const char *uplo, const char *transa, const char *diag, int *m,
                 int *n, T *alpha, T *a, int *ia, int *ja, int *desca, T *b, int *ib, int *jb,
                 int *descb, T *work, int *ldw, int *offset) {
  int ictxt = desca[kCtxt];
  int nprow = -1, npcol = -1, myrow = -1, mycol = -1;
  blacs_gridinfo_(&ictxt, &nprow, &npcol, &myrow, &mycol);

  // The argument checks of the PBLAS solve, every process alike.
  int info = 0;
  int iia = 1, jja = 1, iarow = 0, iacol = 0, nra = 1, nca = 1;
  int iib = 1, jjb = 1, ibrow = 0, ibcol = 0, nrb = 1, ncb = 1;
  const char sd = upper(side), ul = upper(uplo), ta = upper(transa), dg = upper(diag);
  const bool lside = sd == 'L';
  const int mb_a = desca[kMB], nb_a = desca[kNB];
  const int mb_b = descb[kMB], nb_b = descb[kNB];
  bool single = false;
  if (nprow == -1) {
    info = -1102;
  } else {
    const int k = lside ? *m : *n;
    const int kpos = lside ? 5 : 6;
    pbchkmat(k, kpos, k, kpos, *ia, *ja, desca, 11, &iia, &jja, &iarow, &iacol, nprow, npcol, myrow,
             mycol, &nra, &nca, &info);
    pbchkmat(*m, 5, *n, 6, *ib, *jb, descb, 15, &iib, &jjb, &ibrow, &ibcol, nprow, npcol, myrow,
             mycol, &nrb, &ncb, &info);
    if (info == 0) {
      // The descriptor checks have made sure that the block sizes are
      // positive.
      const int iroffa = (*ia - 1) % mb_a, icoffa = (*ja - 1) % nb_a;
      const int iroffb = (*ib - 1) % mb_b, icoffb = (*jb - 1) % nb_b;
      single = k + iroffa <= mb_a && k + icoffa <= nb_a;
      if (sd != 'L' && sd != 'R')
        info = -1;
      else if (ul != 'U' && ul != 'L')
        info = -2;
      else if (ta != 'N' && ta != 'T' && ta != 'C')
        info = -3;
      else if (dg != 'U' && dg != 'N')
        info = -4;
      else if (!single && mb_a != nb_a)
        info = -1106;
      else if (!single && iroffa != 0)
        info = -9;
      else if (!single && icoffa != 0)
        info = -10;
      // The alignment of sub(B) with the triangle; its failure replaces
      // any code found above.
      if (lside && !single) {
        if (iroffb != 0 || ibrow != iarow)
          info = -13;
        else if (mb_b != nb_a)
          info = -1505;
      } else if (lside) {
        if (ibrow != iarow || (nprow != 1 && *m + iroffb > mb_b)) info = -13;
      } else if (!single) {
        if (icoffb != 0 || ibcol != iacol)
          info = -14;
        else if (nb_b != mb_a)
          info = -1506;
      } else {
        if (ibcol != iacol || (npcol != 1 && *n + icoffb > nb_b)) info = -14;
      }
      if (descb[kCtxt] != ictxt) info = -1502;
    }
  }
  if (info != 0) {
    pberror_(&ictxt, kov::la::routine_name<T, "P", "TRSM">, &info);
    return;
  }
  if (*m == 0 || *n == 0) return;

  if (!(lside && single)) {
    kov::la::ptrsm(side, uplo, transa, diag, m, n, alpha, a, ia, ja, desca, b, ib, jb, descb);
    return;
  }

  // Panel reuse. The triangle comes from the top of this process row's
  // panel rows; a process row that holds none leaves the buffer as it is
  // (it solves nothing either).
  int mm = *m, nn_all = *n;
  T *buf = reinterpret_cast<T *>(getpbbuf("PDTRSM", int(sizeof(T)) * mm * mm));
  const char *acomm = ptop("B", "R", "!");
  int nn = std::min((*jb + nb_b - 1) / nb_b * nb_b, *jb + nn_all - 1) - *jb + 1;
  // A process row below the triangle may hold fewer panel rows than the
  // triangle's order; only the rows it holds are copied, so that WORK is
  // never read past its LDW x M elements. On the triangle's process row
  // LDW is at least M and the whole triangle is copied.
  if (*ldw != 0) {
    T one = kov::unit<T>(), zero = kov::from_real<T>(0);
    int rows = std::min(*ldw, mm);
    kov::la::pbmatadd(&ictxt, "L", &rows, &mm, &one, work, ldw, &zero, buf, &mm);
  }
  if (myrow == iarow) *offset += mm;

  const int lda = desca[kLld], ldb = descb[kLld];
  T *a0 = a + (iia - 1) + long(jja - 1) * lda;
  auto at_b = [&](int j) { return b + (iib - 1) + long(j - 1) * ldb; };
  int nbb = nb_b, lda_v = lda, ldb_v = ldb, ibpos = ibcol, every = -1;
  // The first block column of sub(B): the triangle from the buffer, A
  // passed only for its leading dimension.
  kov::lu::pbtrsm_block(&ictxt, "B", side, uplo, transa, diag, &mm, &nn, &nbb, alpha, a0, &lda_v,
                        at_b(jjb), &ldb_v, &iarow, &every, &ibpos, acomm, "N", buf, 1, 1, 1, 1, 1,
                        1, 1);
  if (mycol == ibpos) jjb = std::min(jjb + nn, std::max(1, ncb));
  ibpos = (ibpos + 1) % npcol;
  // The remaining columns, the buffer passed as the triangle itself.
  int rest = nn_all - nn, ldbuf = mm;
  kov::lu::pbtrsm_block(&ictxt, "B", side, uplo, transa, diag, &mm, &rest, &nbb, alpha, buf, &ldbuf,
                        at_b(jjb), &ldb_v, &iarow, &every, &ibpos, acomm, "Y", buf, 1, 1, 1, 1, 1,
                        1, 1);
}

}  // namespace

#define KOV_PTRSM_ENTRY(NAME, T)                                                              \
  extern "C" void NAME(VRENK_PTRSM_ARGS(T)) {                                                 \
    (void)side_len, (void)uplo_len, (void)transa_len, (void)diag_len;                         \
    panel_solve<T>(side, uplo, transa, diag, m, n, alpha, a, ia, ja, desca, b, ib, jb, descb, \
                   work, ldw, offset);                                                        \
  }
KOV_PTRSM_ENTRY(vrenk_pstrsm_, float)
KOV_PTRSM_ENTRY(vrenk_pdtrsm_, double)
KOV_PTRSM_ENTRY(vrenk_pctrsm_, KOV_cmpx8)
KOV_PTRSM_ENTRY(vrenk_pztrsm_, KOV_cmpx16)
