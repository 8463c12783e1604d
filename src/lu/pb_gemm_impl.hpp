// The PB-BLAS block multiply C := alpha op(A) op(B) + beta C in its twelve
// forms (stationary operand A, B or C, times the four transposition cases),
// one template over the four element types.
//
// Reuse selects the LU's variant: every broadcast takes the grid layer's
// default topology; in form C without transposition an A present on every
// process column (IACOL = -1, not in place) is read from the start of WORK,
// where the caller placed its copy of the panel, and on a grid of one
// process row B is used where it lies (IBROW becomes -1). Without Reuse the
// topology arguments are honoured (a blank one selects the "1" tree) and an
// A present everywhere is read from its own array.
//
// A setup (double only, Reuse only) sends the local product of that form
// to the packed update kernels of the setup, C := C - A B: the tuned LU
// path's update always has ALPHA -1 and BETA 1.
//
// Schedule. Every process of the grid calls with the same characters,
// sizes, scalars and owners, so every process computes the same sequence
// of broadcasts (row or column scope, sender named by the owners), of
// transpositions (each collective over the grid) and of combines (over a
// row or a column to the holder of C). A process that holds no part still
// takes part in each with an empty block of the agreed shape, so every
// send has its receive and nothing waits for a partner that left.
#pragma once

#include <algorithm>
#include <complex>

#include "vrenk_blacs.h"
#include "vrenk_errors.h"
#include "vrenk_la.hpp"
#include "vrenk_lu_kernels.h"
#include "vrenk_lu_setup.h"
#include "vrenk_lu_update.h"

namespace kov::lu {

// The dependency calls of the block multiply, by value, and the names in
// reports; one template over the floating types (T a math type), each
// member calling the typed face.
template <class T>
struct Pb {
  static constexpr const char *block_name = la::routine_name<T, "PB", "GEMM ">;
  static constexpr const char *dist_name = la::routine_name<T, "P", "GEMM">;
  static void gemm(char ta, char tb, int m, int n, int k, T alpha, const T *a, int lda, const T *b,
                   int ldb, T beta, T *c, int ldc) {
    la::gemm(&ta, &tb, &m, &n, &k, &alpha, a, &lda, b, &ldb, &beta, c, &ldc);
  }
  static void bs(int ctxt, const char *scope, const char *top, int m, int n, T *a, int lda) {
    la::gebs2d(ctxt, scope, top, m, n, a, lda);
  }
  static void br(int ctxt, const char *scope, const char *top, int m, int n, T *a, int lda, int r,
                 int c) {
    la::gebr2d(ctxt, scope, top, m, n, a, lda, r, c);
  }
  static void sum(int ctxt, const char *scope, int m, int n, T *a, int lda, int r, int c) {
    la::gsum2d(ctxt, scope, "1-tree", m, n, a, lda, r, c);
  }
  static void tran(int ctxt, const char *adist, char trans, int m, int n, int nb, T *a, int lda,
                   T beta, T *c, int ldc, int iarow, int iacol, int icrow, int iccol, T *work) {
    la::pbtran(&ctxt, adist, &trans, &m, &n, &nb, a, &lda, &beta, c, &ldc, &iarow, &iacol, &icrow,
               &iccol, work);
  }
  static void matadd(int ctxt, int m, int n, T alpha, T *a, int lda, T beta, T *b, int ldb) {
    la::pbmatadd(&ctxt, "G", &m, &n, &alpha, a, &lda, &beta, b, &ldb);
  }
};

inline char upper(const char *c) {
  char x = c ? *c : ' ';
  return (x >= 'a' && x <= 'z') ? char(x - 0x20) : x;
}

inline int nr(int n, int b, int p, int src, int np) { return numroc_(&n, &b, &p, &src, &np); }

template <class T>
T conj_if(T x, bool c) {
  if constexpr (std::is_floating_point_v<T>)
    return x;
  else
    return c ? std::conj(x) : x;
}

// One call of the block multiply, its arguments read once.
template <class T, bool Reuse>
struct BlockMultiply {
  int ctxt, nprow, npcol, myrow, mycol;
  char form, ta, tb, first, ain, bin, cin;
  int m, n, k, mb, nb, kb;
  T alpha, beta;
  T *a, *b, *c, *work;
  int lda, ldb, ldc;
  int iarow, iacol, *ibrow_arg, ibrow, ibcol, icrow, iccol;
  const lu_setup_s *setup = nullptr;
  char rtop[2] = {' ', 0}, ctop[2] = {' ', 0};

  static constexpr T zero = T(0), one = T(1);
  using P = Pb<T>;

  bool in(int x, int lo, int hi) const { return x >= lo && x <= hi; }
  bool tn() const { return ta == 'N'; }
  bool bn() const { return tb == 'N'; }

  // Row and column broadcasts of an rows x cols block, and their receives.
  void row_send(int r, int cc, T *x, int ld) { P::bs(ctxt, "Row", rtop, r, cc, x, ld); }
  void row_recv(int r, int cc, T *x, int ld, int src) {
    P::br(ctxt, "Row", rtop, r, cc, x, ld, myrow, src);
  }
  void col_send(int r, int cc, T *x, int ld) { P::bs(ctxt, "Col", ctop, r, cc, x, ld); }
  void col_recv(int r, int cc, T *x, int ld, int src) {
    P::br(ctxt, "Col", ctop, r, cc, x, ld, src, mycol);
  }

  // Moves an rows x cols operand held by one process column (along the
  // rows) or one process row (down the columns). Through WORK unless in
  // place; answers where the operand lies afterwards.
  T *move(bool along_row, int holder, bool inplace, int r, int cc, T *own, int ldown, T *slot,
          int ldslot, int *ld_out) {
    bool mine = along_row ? (mycol == holder) : (myrow == holder);
    T *x = inplace ? own : slot;
    int ld = inplace ? ldown : ldslot;
    if (mine) {
      if (!inplace) P::matadd(ctxt, r, cc, one, own, ldown, zero, slot, ldslot);
      if (along_row)
        row_send(r, cc, x, ld);
      else
        col_send(r, cc, x, ld);
    } else if (along_row) {
      row_recv(r, cc, x, ld, holder);
    } else {
      col_recv(r, cc, x, ld, holder);
    }
    *ld_out = ld;
    return x;
  }

  int check();
  void form_c();
  void form_a();
  void form_b();
  void finish_combine(bool row_scope, int holder_rc, bool holder, bool skip, bool share,
                      int rows, int cols, T *p, int ldp);
};

// The argument checks in the order of their numbers; 0 when all hold.
template <class T, bool Reuse>
int BlockMultiply<T, Reuse>::check() {
  if (form != 'C' && form != 'A' && form != 'B') return 2;
  if (ta != 'N' && ta != 'T' && ta != 'C') return 3;
  if (tb != 'N' && tb != 'T' && tb != 'C') return 4;
  if (m < 0) return 5;
  if (n < 0) return 6;
  if (k < 0) return 7;
  if (mb < 1) return 8;
  if (nb < 1) return 9;
  if (kb < 1) return 10;
  if (!in(icrow, 0, nprow - 1)) return 23;
  if (!in(iccol, 0, npcol - 1)) return 24;
  const bool ay = ain == 'Y', by = bin == 'Y', cy = cin == 'Y';
  int c13 = 0, c15 = 0, c18 = 0;
  bool c19, c20, c21, c22;
  if (form == 'C') {
    int mp = nr(m, mb, myrow, icrow, nprow);
    int np = nr(n, nb, myrow, ibrow, nprow);
    if (tn())
      c13 = lda < std::max(1, mp) && (ay || mycol == iacol || iacol == -1);
    else
      c13 = lda < std::max(1, k) && (myrow == iarow || iarow == -1);
    if (bn())
      c15 = ldb < std::max(1, k) && (by || myrow == ibrow || ibrow == -1);
    else
      c15 = ldb < std::max(1, np) && (mycol == ibcol || ibcol == -1);
    c18 = ldc < std::max(1, mp);
    c19 = tn() ? iarow != icrow : !in(iarow, -1, nprow - 1);
    c20 = tn() ? !in(iacol, -1, npcol - 1) : !in(iacol, 0, npcol - 1);
    c21 = bn() ? !in(ibrow, -1, nprow - 1) : !in(ibrow, 0, nprow - 1);
    c22 = bn() ? ibcol != iccol : !in(ibcol, -1, npcol - 1);
  } else if (form == 'A') {
    int mp = nr(m, mb, myrow, tn() ? iarow : icrow, nprow);
    int kp = nr(k, kb, myrow, tn() ? ibrow : iarow, nprow);
    if (tn()) {
      c13 = lda < std::max(1, mp);
      c18 = ldc < std::max(1, mp) && (cy || mycol == iccol);
      c19 = icrow != iarow;
    } else {
      c13 = lda < std::max(1, kp);
      c18 = ldc < std::max(1, mp) && mycol == iccol;
      c19 = !in(iarow, 0, nprow - 1);
    }
    c20 = !in(iacol, 0, npcol - 1);
    if (tn() && bn()) {
      c15 = ldb < std::max(1, kp) && (mycol == ibcol || ibcol == -1);
      c21 = !in(ibrow, 0, nprow - 1);
      c22 = !in(ibcol, -1, npcol - 1);
    } else if (bn()) {
      c15 = ldb < std::max(1, kp) && (by || mycol == ibcol || ibcol == -1);
      c21 = ibrow != iarow;
      c22 = !in(ibcol, -1, npcol - 1);
    } else if (tn()) {
      c15 = ldb < std::max(1, n) && (by || myrow == ibrow || ibrow == -1);
      c21 = !in(ibrow, -1, nprow - 1);
      c22 = ibcol != iacol;
    } else {
      c15 = ldb < std::max(1, n) && (myrow == ibrow || ibrow == -1);
      c21 = !in(ibrow, -1, nprow - 1);
      c22 = !in(ibcol, 0, npcol - 1);
    }
  } else {
    int kp = nr(k, kb, myrow, (ta != 'N' && tb != 'N') ? iarow : ibrow, nprow);
    int np = nr(n, nb, myrow, ibrow, nprow);
    if (bn()) {
      c15 = ldb < std::max(1, kp);
      c18 = ldc < std::max(1, m) && (cy || myrow == icrow);
      c21 = !in(ibrow, 0, nprow - 1);
      c22 = ibcol != iccol;
    } else {
      c15 = ldb < std::max(1, np);
      c18 = ldc < std::max(1, m) && myrow == icrow;
      c21 = !in(ibrow, 0, nprow - 1);
      c22 = !in(ibcol, 0, npcol - 1);
    }
    if (tn() && bn()) {
      c13 = lda < std::max(1, m) && (myrow == iarow || iarow == -1);
      c19 = !in(iarow, -1, nprow - 1);
      c20 = !in(iacol, 0, npcol - 1);
    } else if (bn()) {
      c13 = lda < std::max(1, kp) && (ay || mycol == iacol || iacol == -1);
      c19 = iarow != ibrow;
      c20 = !in(iacol, -1, npcol - 1);
    } else if (tn()) {
      c13 = lda < std::max(1, m) && (ay || myrow == iarow || iarow == -1);
      c19 = !in(iarow, -1, nprow - 1);
      c20 = iacol != ibcol;
    } else {
      c13 = lda < std::max(1, kp) && (mycol == iacol || iacol == -1);
      c19 = !in(iarow, 0, nprow - 1);
      c20 = !in(iacol, -1, npcol - 1);
    }
  }
  if (c13) return 13;
  if (c15) return 15;
  if (c18) return 18;
  if (c19) return 19;
  if (c20) return 20;
  if (c21) return 21;
  if (c22) return 22;
  return 0;
}

// Form C: C stays; A arrives as an M x K block column on every process
// column, B as a K x N block row on every process row.
template <class T, bool Reuse>
void BlockMultiply<T, Reuse>::form_c() {
  const int mp = nr(m, mb, myrow, icrow, nprow);
  const int nq = nr(n, nb, mycol, iccol, npcol);
  const int kk = std::max(1, k);
  const bool bfirst = first == 'B';

  if (tn() && bn()) {
    if constexpr (Reuse) {
      int iam = 0, nprocs = 0;
      blacs_pinfo_(&iam, &nprocs);
      if (nprocs == npcol) {
        *ibrow_arg = -1;
        ibrow = -1;
      }
    }
    const bool amove = iacol != -1, bmove = ibrow != -1;
    const bool ay = ain == 'Y', by = bin == 'Y';
    const bool panel = Reuse && !amove && !ay;
    const long asize = long(mp) * k;
    // Where each operand goes in WORK.
    long apos = 0, bpos = 0;
    if (amove && !ay) {
      apos = bfirst ? long(k) * nq : 0;
      bpos = bfirst ? 0 : asize;
    } else if (amove) {
      bpos = 0;
    } else if (bfirst && !panel) {
      bpos = 0;
    } else {
      bpos = asize;
    }
    T *aa = ay ? a : (panel ? work : (amove ? work + apos : a));
    int ldaa = ay ? lda : (panel ? std::max(1, mp) : (amove ? std::max(1, mp) : lda));
    T *bb = b;
    int ldbb = ldb;
    auto move_a = [&] {
      if (amove) aa = move(true, iacol, ay, mp, k, a, lda, work + apos, std::max(1, mp), &ldaa);
    };
    auto move_b = [&] {
      if (bmove) bb = move(false, ibrow, by, k, nq, b, ldb, work + bpos, kk, &ldbb);
    };
    if (bfirst) {
      move_b();
      move_a();
    } else {
      move_a();
      move_b();
    }
    if (mp < 1) return;
    if constexpr (Reuse && std::is_same_v<T, double>) {
      if (setup && panel) {
        const lu_align_buffer_s *buf = setup->align_buffer_allocated ? setup->align_buffer : nullptr;
        update_in_parts(buf ? static_cast<double *>(buf->data) : nullptr, buf ? buf->bytes : 0, mp,
                        nq, k, aa, ldaa, bb, ldbb, c, ldc);
        return;
      }
    }
    P::gemm('N', 'N', mp, nq, k, alpha, aa, ldaa, bb, ldbb, beta, c, ldc);
    return;
  }

  const int lmp = std::max(1, mp);
  if (!tn() && !bn()) {
    // Both operands transposed into WORK; no broadcasts.
    long apos = bfirst ? long(k) * nq : 0, bpos = bfirst ? 0 : long(lmp) * k;
    long end = long(lmp) * k + long(k) * nq;
    auto tran_a = [&](long scratch) {
      P::tran(ctxt, "Row", ta, k, m, mb, a, lda, zero, work + apos, lmp, iarow, iacol, icrow,
              -1, work + scratch);
    };
    auto tran_b = [&](long scratch) {
      P::tran(ctxt, "Col", tb, n, k, nb, b, ldb, zero, work + bpos, kk, ibrow, ibcol, -1, iccol,
              work + scratch);
    };
    if (bfirst) {
      tran_b(long(k) * nq);
      tran_a(end);
    } else {
      tran_a(long(lmp) * k);
      tran_b(end);
    }
    if (mp > 0) P::gemm('N', 'N', mp, nq, k, alpha, work + apos, lmp, work + bpos, kk, beta, c, ldc);
    return;
  }

  // One operand transposed into WORK, the other broadcast (unless present
  // everywhere); the first one placed takes position 1.
  T *aa = a, *bb = b;
  int ldaa = lda, ldbb = ldb;
  long top = 0;
  auto place_a = [&] {
    if (!tn()) {
      aa = work + top;
      ldaa = lmp;
      P::tran(ctxt, "Row", ta, k, m, mb, a, lda, zero, aa, lmp, iarow, iacol, icrow, -1,
              work + top + long(lmp) * k);
      top += long(lmp) * k;
    } else if (iacol != -1) {
      aa = move(true, iacol, ain == 'Y', mp, k, a, lda, work + top, lmp, &ldaa);
      if (ain != 'Y') top += long(lmp) * k;
    }
  };
  auto place_b = [&] {
    if (!bn()) {
      bb = work + top;
      ldbb = kk;
      P::tran(ctxt, "Col", tb, n, k, nb, b, ldb, zero, bb, kk, ibrow, ibcol, -1, iccol,
              work + top + long(kk) * nq);
      top += long(kk) * nq;
    } else if (ibrow != -1) {
      bb = move(false, ibrow, bin == 'Y', k, nq, b, ldb, work + top, kk, &ldbb);
      if (bin != 'Y') top += long(kk) * nq;
    }
  };
  if (bfirst) {
    place_b();
    place_a();
  } else {
    place_a();
    place_b();
  }
  if (mp > 0) P::gemm('N', 'N', mp, nq, k, alpha, aa, ldaa, bb, ldbb, beta, c, ldc);
}

// The target and combine of forms A N N, A N T, B N N and B T N: the
// partial product p (rows x cols, leading dimension ldp, or C itself in
// place) is summed over the row (form A) or column (form B) into the
// holder's C. share says whether this process has part of the inner
// dimension; the product has already been formed when it has.
template <class T, bool Reuse>
void BlockMultiply<T, Reuse>::finish_combine(bool row_scope, int holder_rc, bool holder,
                                             bool skip, bool share, int rows, int cols, T *p,
                                             int ldp) {
  const char *scope = row_scope ? "Row" : "Col";
  const int r = row_scope ? myrow : holder_rc, cc = row_scope ? holder_rc : mycol;
  if (cin == 'Y') {
    if (!share) {
      if (holder)
        P::matadd(ctxt, rows, cols, zero, c, ldc, beta, c, ldc);
      else
        P::matadd(ctxt, rows, cols, zero, c, ldc, zero, c, ldc);
      if (!holder && skip) return;
    }
    if (!skip) P::sum(ctxt, scope, rows, cols, c, ldc, r, cc);
    return;
  }
  if (!share) P::matadd(ctxt, rows, cols, zero, p, ldp, zero, p, ldp);
  if (holder) {
    P::matadd(ctxt, rows, cols, one, p, ldp, beta, c, ldc);
    if (!skip) P::sum(ctxt, scope, rows, cols, c, ldc, r, cc);
  } else if (!skip) {
    P::sum(ctxt, scope, rows, cols, p, ldp, r, cc);
  }
}

// Form A: A stays; C is an M x N block column in process column ICCOL.
template <class T, bool Reuse>
void BlockMultiply<T, Reuse>::form_a() {
  const bool cy = cin == 'Y';
  const bool holder = mycol == iccol;
  if (tn()) {
    const int mp = nr(m, mb, myrow, iarow, nprow);
    const int kq = nr(k, kb, mycol, iacol, npcol);
    const int lmp = std::max(1, mp);
    const bool skip = kb >= k && iccol == iacol;
    T *bb;
    int ldbb;
    char opb;
    long top;
    if (bn()) {
      // B^T as an N x K block row on every process row, aligned with A.
      P::tran(ctxt, "Col", 'T', k, n, kb, b, ldb, zero, work, n, ibrow, ibcol, -1, iacol,
              work + long(kq) * n);
      bb = work;
      ldbb = n;
      opb = 'T';
      top = long(kq) * n;
    } else {
      opb = tb;
      if (ibrow != -1) {
        bb = move(false, ibrow, bin == 'Y', n, kq, b, ldb, work, n, &ldbb);
        top = bin == 'Y' ? 0 : long(kq) * n;
      } else {
        bb = b;
        ldbb = ldb;
        top = 0;
      }
    }
    T *p = cy ? c : work + top;
    int ldp = cy ? ldc : lmp;
    if (kq >= 1) {
      T bt = (cy && holder) ? beta : zero;
      P::gemm('N', opb, mp, n, kq, alpha, a, lda, bb, ldbb, bt, p, ldp);
    }
    finish_combine(true, iccol, holder, skip, kq >= 1, mp, n, p, ldp);
    return;
  }
  // Transposed A: the transposed partial product N x M is formed as a
  // block row, summed down the columns and transposed into C.
  const int kp = nr(k, kb, myrow, iarow, nprow);
  const int mq = nr(m, mb, mycol, iacol, npcol);
  const int lkp = std::max(1, kp);
  const long wsize = long(n) * mq;
  T *bb;
  int ldbb;
  long top = wsize;
  if (bn()) {
    if (ibcol != -1) {
      bb = move(true, ibcol, bin == 'Y', kp, n, b, ldb, work + wsize, lkp, &ldbb);
      if (bin != 'Y') top += long(lkp) * n;
    } else {
      bb = b;
      ldbb = ldb;
    }
  } else {
    P::tran(ctxt, "Row", tb, n, k, kb, b, ldb, zero, work + wsize, lkp, ibrow, ibcol, iarow, -1,
            work + wsize + long(lkp) * n);
    bb = work + wsize;
    ldbb = lkp;
    top += long(lkp) * n;
  }
  const T al = conj_if(alpha, ta == 'C');
  if (kp >= 1)
    P::gemm(ta, 'N', n, mq, kp, al, bb, ldbb, a, lda, zero, work, n);
  else
    P::matadd(ctxt, n, mq, zero, work, n, zero, work, n);
  if (kb < k) P::sum(ctxt, "Col", n, mq, work, n, iarow, mycol);
  P::tran(ctxt, "Row", ta, n, m, mb, work, n, beta, c, ldc, iarow, iacol, icrow, iccol,
          work + top);
}

// Form B: B stays; C is an M x N block row in process row ICROW.
template <class T, bool Reuse>
void BlockMultiply<T, Reuse>::form_b() {
  const bool cy = cin == 'Y';
  const bool holder = myrow == icrow;
  if (bn()) {
    const int kp = nr(k, kb, myrow, ibrow, nprow);
    const int nq = nr(n, nb, mycol, ibcol, npcol);
    const int lkp = std::max(1, kp);
    const bool skip = kb >= k && icrow == ibrow;
    T *aa;
    int ldaa;
    char opa;
    long top;
    if (tn()) {
      // A^T as a K x M block column on every process column, aligned with B.
      P::tran(ctxt, "Row", 'T', m, k, kb, a, lda, zero, work, lkp, iarow, iacol, ibrow, -1,
              work + long(lkp) * m);
      aa = work;
      ldaa = lkp;
      opa = 'T';
      top = long(lkp) * m;
    } else {
      opa = ta;
      if (iacol != -1) {
        aa = move(true, iacol, ain == 'Y', kp, m, a, lda, work, lkp, &ldaa);
        top = ain == 'Y' ? 0 : long(lkp) * m;
      } else {
        aa = a;
        ldaa = lda;
        top = 0;
      }
    }
    T *p = cy ? c : work + top;
    int ldp = cy ? ldc : m;
    if (kp >= 1) {
      T bt = (cy && holder) ? beta : zero;
      P::gemm(opa, 'N', m, nq, kp, alpha, aa, ldaa, b, ldb, bt, p, ldp);
    }
    finish_combine(false, icrow, holder, skip, kp >= 1, m, nq, p, ldp);
    return;
  }
  // Transposed B: the transposed partial product N x M is formed as a
  // block column, summed along the rows and transposed into C.
  const int np = nr(n, nb, myrow, ibrow, nprow);
  const int kq = nr(k, kb, mycol, ibcol, npcol);
  const int lnp = std::max(1, np);
  const long wsize = long(lnp) * m;
  T *aa;
  int ldaa;
  long top = wsize;
  if (tn()) {
    if (iarow != -1) {
      aa = move(false, iarow, ain == 'Y', m, kq, a, lda, work + wsize, m, &ldaa);
      if (ain != 'Y') top += long(m) * kq;
    } else {
      aa = a;
      ldaa = lda;
    }
  } else {
    P::tran(ctxt, "Col", ta, k, m, kb, a, lda, zero, work + wsize, m, iarow, iacol, -1, ibcol,
            work + wsize + long(m) * kq);
    aa = work + wsize;
    ldaa = m;
    top += long(m) * kq;
  }
  const T al = conj_if(alpha, tb == 'C');
  if (kq >= 1)
    P::gemm('N', tb, np, m, kq, al, b, ldb, aa, ldaa, zero, work, lnp);
  else
    P::matadd(ctxt, np, m, zero, work, lnp, zero, work, lnp);
  if (kb < k) P::sum(ctxt, "Row", np, m, work, lnp, myrow, ibcol);
  P::tran(ctxt, "Col", tb, n, m, nb, work, lnp, beta, c, ldc, ibrow, ibcol, icrow, iccol,
          work + top);
}

template <class T, bool Reuse>
void block_multiply(VRENK_PBGEMM_ARGS(T), const lu_setup_s *setup = nullptr) {
  const T al = *alpha, be = *beta;
  // Nothing to do: no argument is looked at and nothing is sent.
  if (*m == 0 || *n == 0 || ((al == T(0) || *k == 0) && be == T(1))) return;
  BlockMultiply<T, Reuse> w;
  w.ctxt = *ictxt;
  blacs_gridinfo_(ictxt, &w.nprow, &w.npcol, &w.myrow, &w.mycol);
  w.form = upper(form);
  w.ta = upper(transa);
  w.tb = upper(transb);
  w.first = upper(first);
  w.ain = upper(ainplace);
  w.bin = upper(binplace);
  w.cin = upper(cinplace);
  w.m = *m, w.n = *n, w.k = *k, w.mb = *mb, w.nb = *nb, w.kb = *kb;
  w.alpha = al, w.beta = be;
  w.a = a, w.b = b, w.c = c, w.work = work;
  w.lda = *lda, w.ldb = *ldb, w.ldc = *ldc;
  w.iarow = *iarow, w.iacol = *iacol, w.ibrow_arg = ibrow, w.ibrow = *ibrow, w.ibcol = *ibcol;
  w.icrow = *icrow, w.iccol = *iccol;
  w.setup = setup;
  if constexpr (!Reuse) {
    // A blank topology selects the grid layer's "1" tree.
    w.rtop[0] = (rbtop && *rbtop != ' ') ? *rbtop : '1';
    w.ctop[0] = (cbtop && *cbtop != ' ') ? *cbtop : '1';
  } else {
    (void)rbtop;
    (void)cbtop;
  }
  if (int info = w.check()) {
    pxerbla_(ictxt, Pb<T>::block_name, &info, 8);
    return;
  }
  switch (w.form) {
    case 'C': w.form_c(); break;
    case 'A': w.form_a(); break;
    default: w.form_b(); break;
  }
}

}  // namespace kov::lu
