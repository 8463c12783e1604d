// The cyclic multiply C := alpha A B + beta C of the multiply kernels, for
// matrices that hold many blocks per process row and column. A is M x K in
// MB x KB blocks, B is K x N in KB x NB blocks, C is M x N in MB x NB
// blocks, all block-cyclic over one P x Q grid from the same first process.
//
// The inner block k of A lies on process column (csrc + k) mod Q and that
// of B on process row (rsrc + k) mod P, so the inner blocks whose indices
// agree modulo L = lcm(P, Q) share both owners. The multiply goes over the
// inner blocks in those L groups and sends each operand in the largest
// pieces its owners allow:
//
//   nna (meant for P >= Q): for each process row s in turn, that row sends
//   its whole local part of B down every process column, ordered by group;
//   then for each of the L / P groups it holds, the owning process column
//   sends the group's columns of A along every process row, and every
//   process adds the product of the two panels to its part of C.
//
//   nnb (meant for P < Q): the same with the operands' parts exchanged:
//   each process column sends its whole local part of A along the rows,
//   and the owning row of each group sends the group's rows of B.
//
// Schedule. Every process of the grid walks the same groups in the same
// order, so along each process row the same row broadcasts follow one
// another, and down each process column the same column broadcasts; a
// broadcast's sender copies into the grid layer's buffers and goes on, so
// no process waits for one that waits for it. A panel with no element in a
// scope (no local row of C in a process row, no local column in a process
// column) is skipped by every member of that scope alike.
#include <algorithm>
#include <complex>
#include <cstring>
#include <type_traits>

#include "vrenk_blacs.h"
#include "mat_mult_engines.h"
#include "vrenk_mat_mult.h"
#include "vrenk_pub_threads.h"

namespace {

// What differs between the element types: the grid layer's broadcasts (and
// the local product, through the GEMM hooks for the real types).
template <class T>
struct Ops;

#define VRENK_MNN_OPS(L, N, T)                                                               \
  template <>                                                                                \
  struct Ops<T> {                                                                            \
    static void gemm(int m, int n, int k, const T *alpha, const T *a, int lda, const T *b,   \
                     int ldb, T *c, int ldc) {                                               \
      static const T one = kov::unit<T>();                                                   \
      kov::dense::hooked_gemm("N", "N", &m, &n, &k, alpha, a, &lda, b, &ldb, &one, c, &ldc); \
    }                                                                                        \
    static void bs(int ctxt, const char *scope, int m, int n, T *a, int lda) {               \
      C##L##gebs2d(ctxt, scope, " ", m, n, a, lda);                                          \
    }                                                                                        \
    static void br(int ctxt, const char *scope, int m, int n, T *a, int lda, int r, int c) { \
      C##L##gebr2d(ctxt, scope, " ", m, n, a, lda, r, c);                                    \
    }                                                                                        \
  };
KOV_FLOATING_TYPES(VRENK_MNN_OPS)
#undef VRENK_MNN_OPS

// The arithmetic view of an element: the type itself for the real types,
// std::complex of the component for the complex ones.
template <class T>
using Num = kov::math_t<T>;

template <class T>
Num<T> num(const T &x) {
  if constexpr (std::is_floating_point_v<T>)
    return x;
  else
    return Num<T>(x.real, x.imag);
}

int lcm(int a, int b) {
  int x = a, y = b;
  while (y) std::swap(x %= y, y);
  return a / x * b;
}

// Column-major block copy of rows x cols elements.
template <class T>
void copy_block(int rows, int cols, const T *src, int lds, T *dst, int ldd) {
  for (int j = 0; j < cols; ++j)
    std::memcpy(dst + static_cast<long>(j) * ldd, src + static_cast<long>(j) * lds,
                sizeof(T) * static_cast<size_t>(rows));
}

template <class T>
struct Cyclic {
  int m, n, k, mb, nb, kb;
  T alpha;
  const T *a, *b;
  int lda, ldb;
  T *c;
  int ldc, rsrc, csrc;
  T *work;

  int ctxt = -1, P = 0, Q = 0, myr = -1, myc = -1, mp = 0, nq = 0, kblocks = 0, L = 1;

  int width(int blk) const { return std::min(kb, k - blk * kb); }
  // Total width of the inner blocks blk = first, first + step, ... .
  int span(int first, int step) const {
    int w = 0;
    for (int blk = first; blk < kblocks; blk += step) w += width(blk);
    return w;
  }
  const T *a_cols(int blk) const { return a + static_cast<long>(blk / Q) * kb * lda; }
  const T *b_rows(int blk) const { return b + static_cast<long>(blk / P) * kb; }

  // Packs the columns of A of the inner blocks first, first + step, ...
  // side by side into dst (leading dimension ldd).
  void pack_a(int first, int step, T *dst, int ldd) const {
    for (int blk = first; blk < kblocks; blk += step) {
      copy_block(mp, width(blk), a_cols(blk), lda, dst, ldd);
      dst += static_cast<long>(width(blk)) * ldd;
    }
  }
  // Packs the rows of B of the same blocks one below the other.
  void pack_b(int first, int step, T *dst, int ldd) const {
    for (int blk = first; blk < kblocks; blk += step) {
      copy_block(width(blk), nq, b_rows(blk), ldb, dst, ldd);
      dst += width(blk);
    }
  }

  void row_panel(bool owner, int holder, int cols, T *buf, int ld) {
    if (mp == 0 || cols == 0) return;
    if (owner)
      Ops<T>::bs(ctxt, "Row", mp, cols, buf, ld);
    else
      Ops<T>::br(ctxt, "Row", mp, cols, buf, ld, myr, holder);
  }
  void col_panel(bool owner, int holder, int rows, T *buf, int ld) {
    if (nq == 0 || rows == 0) return;
    if (owner)
      Ops<T>::bs(ctxt, "Col", rows, nq, buf, ld);
    else
      Ops<T>::br(ctxt, "Col", rows, nq, buf, ld, holder, myc);
  }
  void update(int inner, const T *pa, int ldpa, const T *pb, int ldpb) {
    if (mp > 0 && nq > 0 && inner > 0)
      Ops<T>::gemm(mp, nq, inner, &alpha, pa, ldpa, pb, ldpb, c, ldc);
  }

  // Whole local parts of B travel, groups of A follow.
  void nna(int a_part) {
    T *abuf = work, *bbuf = work + a_part;
    const int lda_w = std::max(1, mp);
    for (int s = 0; s < P && s < kblocks; ++s) {
      const int owner_row = (rsrc + s) % P;
      const int rows = span(s, P), ldb_w = std::max(1, rows);
      if (myr == owner_row) {
        int off = 0;
        for (int r = s; r < L; r += P) {
          pack_b(r, L, bbuf + off, ldb_w);
          off += span(r, L);
        }
      }
      col_panel(myr == owner_row, owner_row, rows, bbuf, ldb_w);
      int off = 0;
      for (int r = s; r < L && r < kblocks; r += P) {
        const int owner_col = (csrc + r) % Q, cols = span(r, L);
        if (myc == owner_col) pack_a(r, L, abuf, lda_w);
        row_panel(myc == owner_col, owner_col, cols, abuf, lda_w);
        update(cols, abuf, lda_w, bbuf + off, ldb_w);
        off += cols;
      }
    }
  }

  // Whole local parts of A travel, groups of B follow.
  void nnb(int a_part) {
    T *abuf = work, *bbuf = work + a_part;
    const int lda_w = std::max(1, mp);
    for (int s = 0; s < Q && s < kblocks; ++s) {
      const int owner_col = (csrc + s) % Q;
      const int cols = span(s, Q);
      if (myc == owner_col) {
        long off = 0;
        for (int r = s; r < L; r += Q) {
          pack_a(r, L, abuf + off * lda_w, lda_w);
          off += span(r, L);
        }
      }
      row_panel(myc == owner_col, owner_col, cols, abuf, lda_w);
      long off = 0;
      for (int r = s; r < L && r < kblocks; r += Q) {
        const int owner_row = (rsrc + r) % P, rows = span(r, L), ldb_w = std::max(1, rows);
        if (myr == owner_row) pack_b(r, L, bbuf, ldb_w);
        col_panel(myr == owner_row, owner_row, rows, bbuf, ldb_w);
        update(rows, abuf + off * lda_w, lda_w, bbuf, ldb_w);
        off += rows;
      }
    }
  }

  void scale_c(const T &beta) {
    const Num<T> bv = num(beta);
    if (bv == Num<T>(1)) return;
    for (int j = 0; j < nq; ++j) {
      T *col = c + static_cast<long>(j) * ldc;
      for (int i = 0; i < mp; ++i) {
        const Num<T> v = bv == Num<T>(0) ? Num<T>(0) : num(col[i]) * bv;
        if constexpr (std::is_floating_point_v<T>)
          col[i] = v;
        else
          col[i] = T{v.real(), v.imag()};
      }
    }
  }

  void run(bool rows_first, const T &beta) {
    int get = 0;
    pumma_i_ictxt_(&ctxt, &get);
    Cblacs_gridinfo(ctxt, &P, &Q, &myr, &myc);
    if (myr < 0 || myc < 0) return;
    mp = numroc_(&m, &mb, &myr, &rsrc, &P);
    nq = numroc_(&n, &nb, &myc, &csrc, &Q);
    scale_c(beta);
    if (m == 0 || n == 0 || k == 0 || num(alpha) == Num<T>(0)) return;
    kblocks = (k + kb - 1) / kb;
    L = lcm(P, Q);
    // WORK's A part is sized by the largest local row count, that of grid
    // row 0 counted from row 0, as the callers size it.
    const int zero = 0;
    const long mp_max = numroc_(&m, &mb, &zero, &zero, &P);
    const long per_a = rows_first ? (kblocks + L - 1) / L : (kblocks + Q - 1) / Q;
    const int a_part = static_cast<int>(kb * mp_max * per_a);
    if (rows_first)
      nna(a_part);
    else
      nnb(a_part);
  }
};

template <class T>
void mnn(bool rows_first, const int *m, const int *n, const int *k, const int *mb, const int *nb,
         const int *kb, const T *alpha, const T *a, const int *lda, const T *b, const int *ldb,
         const T *beta, T *c, const int *ldc, const int *rsrc, const int *csrc, T *work) {
  Cyclic<T> x{*m, *n, *k, *mb, *nb, *kb, *alpha, a, b, *lda, *ldb, c, *ldc, *rsrc, *csrc, work};
  x.run(rows_first, *beta);
}

}  // namespace

extern "C" {

#define VRENK_MNN_ENTRIES(L, T)                                                                \
  void p##L##mnna_(VRENK_MNN_ARGS(T)) {                                                        \
    (void)iwork;                                                                               \
    mnn<T>(true, m, n, k, mb, nb, kb, alpha, a, lda, b, ldb, beta, c, ldc, rsrc, csrc, work);  \
  }                                                                                            \
  void p##L##mnnb_(VRENK_MNN_ARGS(T)) {                                                        \
    (void)iwork;                                                                               \
    mnn<T>(false, m, n, k, mb, nb, kb, alpha, a, lda, b, ldb, beta, c, ldc, rsrc, csrc, work); \
  }
VRENK_MNN_ENTRIES(s, float)
VRENK_MNN_ENTRIES(d, double)
VRENK_MNN_ENTRIES(c, KOV_cmpx8)
VRENK_MNN_ENTRIES(z, KOV_cmpx16)
#undef VRENK_MNN_ENTRIES

}  // extern "C"
