// The LU's distributed multiply sub(C) := alpha op(sub(A)) op(sub(B)) +
// beta sub(C) on ScaLAPACK descriptors. It follows the first-generation
// PBLAS multiply: the checks and their codes, the choice of the stationary
// operand, one work buffer sized for the chosen form, and either one block
// multiply or a loop of them over the blocks of K (form C), N (form A) or
// M (form B). In the LU's trailing update (form C, no transposition, sub(A)
// in one block column) the panel that the LU has already broadcast along
// the process rows is copied from the caller's work array into the buffer
// and handed to the LU's block multiply as present on every process
// column, so that A is not broadcast a second time.
//
// All communication happens inside the block multiplies; every process of
// the grid takes the same decisions from the same global arguments, so all
// make the same sequence of block multiplies.
#include <algorithm>
#include <complex>

#include "pb_gemm_impl.hpp"
#include "vrenk_lu_kernels.h"

namespace kov::lu {
namespace {

// Descriptor entries, counted from 0.
constexpr int kCtxt = 1, kMB = 4, kNB = 5, kLld = 8;

template <class T>
struct Distributed {
  int ictxt, nprow, npcol, myrow, mycol;
  char ta, tb;
  bool an, bn;
  int m, n, k;
  T alpha, beta;
  T *a, *b, *c;
  int *desca, *descb, *descc;
  int mb_a, nb_a, lld_a, mb_b, nb_b, lld_b, mb_c, nb_c, lld_c;
  int iroffa = 0, icoffa = 0, iroffb = 0, icoffb = 0, iroffc = 0, icoffc = 0, kb = 0;
  bool a_in_bcol, a_in_brow, b_in_brow, c_in_brow, c_in_bcol;
  int iia, jja, iarow, iacol, nra, nca;
  int iib, jjb, ibrow, ibcol, nrb, ncb;
  int iic, jjc, icrow, iccol, nrc, ncc;
  // The tuned LU path: its own work buffer for the one-block forms, and
  // the setup whose packed kernels do the local product of form C.
  T *own_work = nullptr;
  const lu_setup_s *setup = nullptr;

  T *at(T *x, int i, int j, int ld) const { return x + (i - 1) + long(j - 1) * ld; }

  // The first failing requirement of a form, or 0 when all hold.
  int requirement(char form) const {
    struct Req {
      bool ok;
      int code;
    };
    Req r[5];
    if (an && bn) {
      if (form == 'A')
        r[0] = {iroffa == 0, -8}, r[1] = {icoffa == 0, -9}, r[2] = {iroffb == 0, -12},
        r[3] = {iroffc == 0 && icrow == iarow, -17}, r[4] = {c_in_bcol || icoffc == icoffb, -18};
      else if (form == 'B')
        r[0] = {icoffa == 0, -9}, r[1] = {iroffb == 0, -12}, r[2] = {icoffb == 0, -13},
        r[3] = {icoffc == 0 && iccol == ibcol, -18}, r[4] = {c_in_brow || iroffa == iroffc, -17};
      else
        r[0] = {iroffa == 0, -8}, r[1] = {icoffb == 0, -13}, r[2] = {a_in_bcol || icoffa == iroffb, -12},
        r[3] = {iroffc == 0 && icrow == iarow, -17}, r[4] = {icoffc == 0 && iccol == ibcol, -18};
    } else if (bn) {
      if (form == 'A')
        r[0] = {iroffa == 0, -8}, r[1] = {icoffa == 0, -9}, r[2] = {iroffb == 0 && ibrow == iarow, -12},
        r[3] = {iroffc == 0, -17}, r[4] = {c_in_bcol || icoffc == icoffb, -18};
      else if (form == 'B')
        r[0] = {iroffa == 0, -8}, r[1] = {iroffb == 0 && ibrow == iarow, -12}, r[2] = {icoffb == 0, -13},
        r[3] = {icoffc == 0 && iccol == ibcol, -18}, r[4] = {c_in_brow || icoffa == iroffc, -17};
      else
        r[0] = {icoffa == 0, -9}, r[1] = {icoffb == 0, -13}, r[2] = {b_in_brow || iroffa == iroffb, -12},
        r[3] = {iroffc == 0, -17}, r[4] = {icoffc == 0 && iccol == ibcol, -18};
    } else if (an) {
      if (form == 'A')
        r[0] = {iroffa == 0, -8}, r[1] = {icoffa == 0, -9}, r[2] = {icoffb == 0 && ibcol == iacol, -13},
        r[3] = {iroffc == 0 && icrow == iarow, -17}, r[4] = {c_in_bcol || iroffb == icoffc, -18};
      else if (form == 'B')
        r[0] = {icoffa == 0, -9}, r[1] = {iroffb == 0, -12}, r[2] = {icoffb == 0 && ibcol == iacol, -13},
        r[3] = {icoffc == 0, -18}, r[4] = {c_in_brow || iroffa == iroffc, -17};
      else
        r[0] = {iroffa == 0, -8}, r[1] = {iroffb == 0, -12}, r[2] = {a_in_bcol || icoffa == icoffb, -13},
        r[3] = {iroffc == 0 && icrow == iarow, -17}, r[4] = {icoffc == 0, -18};
    } else {
      if (form == 'A')
        r[0] = {iroffa == 0, -8}, r[1] = {icoffa == 0, -9}, r[2] = {icoffb == 0, -13},
        r[3] = {iroffc == 0, -17}, r[4] = {c_in_bcol || iroffb == icoffc, -18};
      else if (form == 'B')
        r[0] = {iroffa == 0, -8}, r[1] = {iroffb == 0, -12}, r[2] = {icoffb == 0, -13},
        r[3] = {icoffc == 0, -18}, r[4] = {c_in_brow || icoffa == iroffc, -17};
      else
        r[0] = {icoffa == 0, -9}, r[1] = {iroffb == 0, -12}, r[2] = {a_in_brow || iroffa == icoffb, -13},
        r[3] = {iroffc == 0, -17}, r[4] = {icoffc == 0, -18};
    }
    for (const Req &q : r)
      if (!q.ok) return q.code;
    return 0;
  }

  // Element count of the work buffer for a form.
  long buffer(char form) const {
    int cyc = ilcm_(&nprow, &npcol);
    auto r0 = [](int x, int b, int p) { return nr(x, b, 0, 0, p); };
    long np0 = r0(m, mb_c, nprow), nq0 = r0(n, nb_c, npcol);
    long npk = r0(k, kb, nprow), nqk = r0(k, kb, npcol);
    long kc = r0(k, kb, cyc), mc = r0(m, mb_c, cyc), nc = r0(n, nb_c, cyc);
    long mq = r0(m, mb_c, npcol), np = r0(n, nb_c, nprow);
    if (an && bn) {
      if (form == 'A') return nb_c * (nqk + std::max(np0, kc));
      if (form == 'B') return mb_c * (npk + std::max(nq0, kc));
      return long(kb) * (np0 + nq0);
    }
    if (an) {
      if (form == 'A') return nb_c * (nqk + np0);
      if (form == 'B') return mb_c * (np + std::max(nqk, nc));
      return long(kb) * (np0 + nq0 + nc);
    }
    if (bn) {
      if (form == 'A') return nb_c * (mq + std::max(npk, mc));
      if (form == 'B') return mb_c * (npk + nq0);
      return long(kb) * (np0 + std::max(nq0, mc));
    }
    if (form == 'A') return nb_c * (npk + mq + kc);
    if (form == 'B') return mb_c * (nqk + np + kc);
    return long(kb) * (np0 + nq0 + std::max(mc, nc));
  }

  void call(bool reuse, char form, int mm, int nn, int kk, T bet, T *pa, T *pb, T *pc,
            int ar, int ac, int br, int bc, int cr, int cc, const char *rtop, const char *ctop,
            T *work, const lu_setup_s *setup = nullptr) {
    int ctxt = ictxt, mb = mb_c, nb = nb_c, kbb = kb, la = lda(), lb = lld_b, lc = lld_c;
    T al = alpha;
    const char fa = 'A', no = 'N';
    auto f = reuse ? block_multiply<T, true> : block_multiply<T, false>;
    f(&ctxt, &form, &ta, &tb, &mm, &nn, &kk, &mb, &nb, &kbb, &al, pa, &la, pb, &lb, &bet, pc, &lc,
      &ar, &ac, &br, &bc, &cr, &cc, &fa, rtop, &no, ctop, &no, &no, work, setup);
  }
  int lda() const { return lld_a; }

  void run(T *pwork, int ldw, int woff);
};

template <class T>
void Distributed<T>::run(T *pwork, int ldw, int woff) {
  const char blank[2] = " ";
  // Form: the operand that stays, tried in the order the smallest of M, N
  // and K sets; the first whose requirements hold.
  char order[3];
  if (k <= n && k <= m)
    order[0] = 'C', order[1] = 'A', order[2] = 'B';
  else if (n <= m && n <= k)
    order[0] = 'A', order[1] = 'B', order[2] = 'C';
  else
    order[0] = 'B', order[1] = 'C', order[2] = 'A';
  char form = 0;
  int info = 0;
  for (char f : order) {
    info = requirement(f);
    if (info == 0) {
      form = f;
      break;
    }
  }
  if (form) {
    if (ta != 'N' && ta != 'T' && ta != 'C')
      info = -1;
    else if (tb != 'N' && tb != 'T' && tb != 'C')
      info = -2;
    if (an) {
      if (mb_c != mb_a) info = -1905;
      if (bn) {
        if (mb_b != nb_a) info = -1405;
        else if (nb_c != nb_b) info = -1906;
      } else {
        if (nb_b != nb_a) info = -1406;
        else if (nb_c != mb_b) info = -1906;
      }
    } else {
      if (mb_c != nb_a) info = -1905;
      if (bn) {
        if (mb_b != mb_a) info = -1405;
        else if (nb_c != nb_b) info = -1906;
      } else {
        if (nb_b != mb_a) info = -1406;
        else if (nb_c != mb_b) info = -1906;
      }
    }
    if (descb[kCtxt] != ictxt)
      info = -1402;
    else if (descc[kCtxt] != ictxt)
      info = -1902;
  }
  if (info != 0) {
    pberror_(&ictxt, Pb<T>::dist_name, &info);
    return;
  }
  // Nothing to do: no buffer, no communication.
  if (m == 0 || n == 0 || ((alpha == T(0) || k == 0) && beta == T(1))) return;

  // The forms that make one block multiply take the caller's own buffer
  // when it gives one; the loops of block multiplies always the thread's.
  const bool one_block = (form == 'A' && c_in_bcol) || (form == 'B' && c_in_brow) ||
                         (form == 'C' && an && bn && a_in_bcol && k == mb_a);
  T *buf = (own_work && one_block)
               ? own_work
               : reinterpret_cast<T *>(
                     getpbbuf(Pb<T>::dist_name, int(buffer(form) * long(sizeof(T)))));
  T *pa = at(a, iia, jja, lld_a), *pb = at(b, iib, jjb, lld_b), *pc = at(c, iic, jjc, lld_c);
  const char *row = ptop("B", "R", "!"), *col = ptop("B", "C", "!");

  if (form == 'A' && c_in_bcol) {
    const char *ct = (an && !bn) ? col : blank;
    call(false, 'A', m, n, k, beta, pa, pb, pc, iarow, iacol, ibrow, ibcol, icrow, iccol, blank,
         ct, buf);
    return;
  }
  if (form == 'B' && c_in_brow) {
    const char *rt = (!an && bn) ? row : blank;
    call(false, 'B', m, n, k, beta, pa, pb, pc, iarow, iacol, ibrow, ibcol, icrow, iccol, rt,
         blank, buf);
    return;
  }
  if (form == 'C' && (an ? a_in_bcol : a_in_brow)) {
    if (!(an && bn)) {
      call(false, 'C', m, n, k, beta, pa, pb, pc, iarow, iacol, ibrow, ibcol, icrow, iccol, blank,
           blank, buf);
      return;
    }
    if (k == 0) {
      // No product: sub(C) only scales by beta, on each process alone.
      int mp = nr(m + iroffc, mb_c, myrow, icrow, nprow) - (myrow == icrow ? iroffc : 0);
      int nq = nr(n + icoffc, nb_c, mycol, iccol, npcol) - (mycol == iccol ? icoffc : 0);
      if (mp > 0 && nq > 0) Pb<T>::matadd(ictxt, mp, nq, T(0), pc, lld_c, beta, pc, lld_c);
      return;
    }
    if (k != mb_a) {
      // The caller's panel rows are counted in blocks of K, the block
      // multiply's in blocks of MB: they agree only when K is the block
      // size, otherwise A travels the ordinary way.
      call(false, 'C', m, n, k, beta, pa, pb, pc, iarow, iacol, ibrow, ibcol, icrow, iccol, row,
           col, buf);
      return;
    }
    int mp = nr(m, k, myrow, iarow, nprow);
    if (ldw != 0)
      Pb<T>::matadd(ictxt, mp, k, T(1), pwork + woff, ldw, T(0), buf, std::max(1, mp));
    call(true, 'C', m, n, k, beta, pa, pb, pc, iarow, -1, ibrow, ibcol, icrow, iccol, row, col,
         buf, setup);
    return;
  }

  if (form == 'C') {
    const int owner_np_a = an ? npcol : nprow, owner_np_b = bn ? nprow : npcol;
    int aown = an ? iacol : iarow, bown = bn ? ibrow : ibcol;
    const char *rt = (an && bn) ? row : blank, *ct = (an && bn) ? col : blank;
    int done = 0, part = std::min(k, kb - (an ? icoffa : iroffa));
    T bet = beta;
    while (done < k) {
      call(false, 'C', m, n, part, bet, at(a, iia, jja, lld_a), at(b, iib, jjb, lld_b), pc,
           an ? iarow : aown, an ? aown : iacol, bn ? bown : ibrow, bn ? ibcol : bown, icrow,
           iccol, rt, ct, buf);
      if (an) {
        if (mycol == aown) jja = std::min(jja + part, std::max(1, nca));
      } else if (myrow == aown) {
        iia = std::min(iia + part, std::max(1, nra));
      }
      if (bn) {
        if (myrow == bown) iib = std::min(iib + part, std::max(1, nrb));
      } else if (mycol == bown) {
        jjb = std::min(jjb + part, std::max(1, ncb));
      }
      aown = (aown + 1) % owner_np_a;
      bown = (bown + 1) % owner_np_b;
      done += part;
      part = std::min(kb, k - done);
      bet = T(1);
    }
    return;
  }
  if (form == 'A') {
    const char *ct = (!an && !bn) ? col : blank;
    int bown = bn ? ibcol : ibrow, cown = iccol;
    int done = 0, part = std::min(n, nb_c - icoffc);
    while (done < n) {
      call(false, 'A', m, part, k, beta, pa, at(b, iib, jjb, lld_b), at(c, iic, jjc, lld_c),
           iarow, iacol, bn ? ibrow : bown, bn ? bown : ibcol, icrow, cown, blank, ct, buf);
      if (bn) {
        if (mycol == bown) jjb = std::min(jjb + part, std::max(1, ncb));
      } else if (myrow == bown) {
        iib = std::min(iib + part, std::max(1, nrb));
      }
      if (mycol == cown) jjc = std::min(jjc + part, std::max(1, ncc));
      bown = (bown + 1) % (bn ? npcol : nprow);
      cown = (cown + 1) % npcol;
      done += part;
      part = std::min(nb_c, n - done);
    }
    return;
  }
  const char *rt = (!an && !bn) ? row : blank;
  int aown = an ? iarow : iacol, cown = icrow;
  int done = 0, part = std::min(m, mb_c - iroffc);
  while (done < m) {
    call(false, 'B', part, n, k, beta, at(a, iia, jja, lld_a), pb, at(c, iic, jjc, lld_c),
         an ? aown : iarow, an ? iacol : aown, ibrow, ibcol, cown, iccol, rt, blank, buf);
    if (an) {
      if (myrow == aown) iia = std::min(iia + part, std::max(1, nra));
    } else if (mycol == aown) {
      jja = std::min(jja + part, std::max(1, nca));
    }
    if (myrow == cown) iic = std::min(iic + part, std::max(1, nrc));
    aown = (aown + 1) % (an ? nprow : npcol);
    cown = (cown + 1) % nprow;
    done += part;
    part = std::min(mb_c, m - done);
  }
}

template <class T>
void dist_multiply(const char *transa, const char *transb, int *m, int *n, int *k, T *alpha,
                   T *a, int *ia, int *ja, int *desca, T *b, int *ib, int *jb, int *descb,
                   T *beta, T *c, int *ic, int *jc, int *descc, T *work, int *ldw, int *woff,
                   T *own_work = nullptr, const lu_setup_s *setup = nullptr) {
  Distributed<T> d;
  d.own_work = own_work;
  d.setup = setup;
  d.ictxt = desca[kCtxt];
  blacs_gridinfo_(&d.ictxt, &d.nprow, &d.npcol, &d.myrow, &d.mycol);
  if (d.nprow == -1) {
    int info = -1002;
    pberror_(&d.ictxt, Pb<T>::dist_name, &info);
    return;
  }
  d.ta = upper(transa), d.tb = upper(transb);
  d.an = d.ta == 'N', d.bn = d.tb == 'N';
  d.m = *m, d.n = *n, d.k = *k, d.alpha = *alpha, d.beta = *beta;
  d.a = a, d.b = b, d.c = c, d.desca = desca, d.descb = descb, d.descc = descc;
  d.mb_a = desca[kMB], d.nb_a = desca[kNB], d.lld_a = desca[kLld];
  d.mb_b = descb[kMB], d.nb_b = descb[kNB], d.lld_b = descb[kLld];
  d.mb_c = descc[kMB], d.nb_c = descc[kNB], d.lld_c = descc[kLld];
  // Offsets within the first blocks; a block size below 1 is reported by
  // the checks below, and its offset is never used.
  auto off = [](int i, int b) { return b > 0 ? (i - 1) % b : 0; };
  d.iroffa = off(*ia, d.mb_a), d.icoffa = off(*ja, d.nb_a);
  d.iroffb = off(*ib, d.mb_b), d.icoffb = off(*jb, d.nb_b);
  d.iroffc = off(*ic, d.mb_c), d.icoffc = off(*jc, d.nb_c);
  d.kb = d.an ? d.nb_a : d.mb_a;
  const long M = d.m, N = d.n, K = d.k;
  d.a_in_bcol = d.icoffa + (d.an ? K : M) <= d.nb_a;
  d.a_in_brow = d.iroffa + (d.an ? M : K) <= d.mb_a;
  d.b_in_brow = d.iroffb + K <= d.mb_b;
  d.c_in_brow = d.iroffc + M <= d.mb_c;
  d.c_in_bcol = d.icoffc + N <= d.nb_c;
  int info = 0;
  const int P = d.nprow, Q = d.npcol, r = d.myrow, q = d.mycol;
  if (d.an)
    pbchkmat(*m, 3, *k, 5, *ia, *ja, desca, 10, &d.iia, &d.jja, &d.iarow, &d.iacol, P, Q, r, q,
             &d.nra, &d.nca, &info);
  else
    pbchkmat(*k, 5, *m, 3, *ia, *ja, desca, 10, &d.iia, &d.jja, &d.iarow, &d.iacol, P, Q, r, q,
             &d.nra, &d.nca, &info);
  if (d.bn)
    pbchkmat(*k, 5, *n, 4, *ib, *jb, descb, 14, &d.iib, &d.jjb, &d.ibrow, &d.ibcol, P, Q, r, q,
             &d.nrb, &d.ncb, &info);
  else
    pbchkmat(*n, 4, *k, 5, *ib, *jb, descb, 14, &d.iib, &d.jjb, &d.ibrow, &d.ibcol, P, Q, r, q,
             &d.nrb, &d.ncb, &info);
  pbchkmat(*m, 3, *n, 4, *ic, *jc, descc, 19, &d.iic, &d.jjc, &d.icrow, &d.iccol, P, Q, r, q,
           &d.nrc, &d.ncc, &info);
  if (info != 0) {
    pberror_(&d.ictxt, Pb<T>::dist_name, &info);
    return;
  }
  d.run(work, *ldw, *woff);
}

}  // namespace

// The tuned double path's multiply: the checks and forms above, its own
// buffer work2 and the packed update kernels of the setup.
void tuned_pdgemm(const char *transa, const char *transb, int *m, int *n, int *k, double *alpha,
                  double *a, int *ia, int *ja, int *desca, double *b, int *ib, int *jb,
                  int *descb, double *beta, double *c, int *ic, int *jc, int *descc,
                  double *work, int *ldw, int *woff, double *work2, const lu_setup_s *setup) {
  dist_multiply<double>(transa, transb, m, n, k, alpha, a, ia, ja, desca, b, ib, jb, descb, beta,
                        c, ic, jc, descc, work, ldw, woff, work2, setup);
}

}  // namespace kov::lu

#define KOV_PGEMM_ENTRY(NAME, CT, T)                                                            \
  extern "C" void NAME(VRENK_PGEMM_ARGS(CT)) {                                                 \
    (void)transa_len;                                                                          \
    (void)transb_len;                                                                          \
    kov::lu::dist_multiply<T>(transa, transb, m, n, k, kov::as_math(alpha),           \
                              kov::as_math(a), ia, ja, desca, kov::as_math(b), \
                              ib, jb, descb, kov::as_math(beta),                      \
                              kov::as_math(c), ic, jc, descc,                         \
                              kov::as_math(work), ldw, woff);                         \
  }

KOV_PGEMM_ENTRY(vrenk_psgemm_, float, float)
KOV_PGEMM_ENTRY(vrenk_pdgemm_, double, double)
KOV_PGEMM_ENTRY(vrenk_pcgemm_, KOV_cmpx8, std::complex<float>)
KOV_PGEMM_ENTRY(vrenk_pzgemm_, KOV_cmpx16, std::complex<double>)
