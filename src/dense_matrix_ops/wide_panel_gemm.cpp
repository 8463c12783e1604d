// The distributed product C := C + op(A) op(B) of the multiply kernels for
// matrices with few blocks per process row and column: op(A) is M x K in
// MB x KB blocks, op(B) is K x N in KB x NB blocks, C is M x N in MB x NB
// blocks, block-cyclic over one P x Q grid, op(A)'s and op(B)'s blocks
// starting on C's process row and column (the kernels lay them out so).
//
// Inner block k of op(A) lies on process column (csrc + k) mod Q and that
// of op(B) on process row (rsrc + k) mod P, so the blocks whose indices
// agree modulo L = lcm(P, Q) have the same two owners. The product walks
// those L classes in turn and each class in panels of several blocks, as
// wide as the class allows up to a target width, so that the local
// multiply runs at a large inner dimension: the owning process column
// packs the panel's columns of op(A) and broadcasts them along every
// process row, the owning process row packs the panel's rows of op(B) and
// broadcasts them down every process column, and every process adds the
// product of the two panels to its part of C.
//
// Transposed operands. On a square grid an operand may come as it is
// stored, op(A) = A^T with A K x M in KB x MB blocks (or op(B) = B^T with B
// N x K in NB x KB blocks), instead of as a transposed copy. A panel of
// A^T for C's process row r is then held whole by one process: the one of
// A's process row that holds the panel's rows of A, in the process column
// that holds A's columns of C's rows in r. That process packs the panel
// transposed and sends it to the process of row r in the column of the
// same index as its own row, which broadcasts it along row r as above
// (on the diagonal the holder is that process and nothing is sent).
// Each element of the operand travels at most once more than it would in
// its transposed copy, and the panels the multiply gets are those of the
// copy, so the sums are the same.
//
// Schedule. The broadcasts are non-blocking, on the grid's row and column
// communicators, two panels deep: panel p + 1 is posted before the product
// of panel p starts, and the product runs in column slices with a test of
// the pending broadcasts between them, so that the next panel travels
// while the current one is multiplied. A transposed operand's panel p + 2
// is sent to its broadcasting process then too, so that it has arrived
// when that process posts its broadcast. Every process walks the same
// panels in the same order, so the members of each row and each column
// post the same broadcasts in the same order with the same counts (the
// local row count is the same along a process row, the column count down
// a column); a scope without local rows or columns skips its broadcasts
// alike. The sums of each element of C are taken in another order than
// the PBLAS's, within the usual bound of a product's rounding error.
#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <numeric>
#include <vector>

#include "mat_mult_engines.h"
#include "vrenk_blacs.h"
#include "vrenk_elem_types.hpp"

namespace kov::dense {

namespace {

// Inner width of a panel the local multiply runs well at, and the most
// columns of C multiplied between two tests of the pending broadcasts. The
// local multiply packs the whole panel of op(A) at every call, so the
// columns go in as few slices as that allows, of even widths: narrow
// slices cost more in packing than the tests gain in overlap.
constexpr int kPanelWidth = 384;
constexpr int kSliceColumns = 2048;
// Message tags of the transposed panels on the grid's duplicated
// communicator, one per operand: the panels of each pair arrive in order.
constexpr int kTagA = 1, kTagB = 2;

template <class T>
void copy_block(int rows, int cols, const T *src, long lds, T *dst, long ldd) {
  for (int j = 0; j < cols; ++j) std::memcpy(dst + j * ldd, src + j * lds, sizeof(T) * size_t(rows));
}

// dst := src^T for a rows x cols src, in tiles that stay in cache.
template <class T>
void copy_transposed(int rows, int cols, const T *src, long lds, T *dst, long ldd) {
  constexpr int kTile = 32;
  for (int j0 = 0; j0 < cols; j0 += kTile)
    for (int i0 = 0; i0 < rows; i0 += kTile) {
      const int j1 = std::min(cols, j0 + kTile), i1 = std::min(rows, i0 + kTile);
      for (int j = j0; j < j1; ++j)
        for (int i = i0; i < i1; ++i) dst[j + i * ldd] = src[i + j * lds];
    }
}

template <class T>
struct WidePanels {
  explicit WidePanels(const WidePanelArgs<T> &args) : x(args) {}
  ~WidePanels() {
    if (grid != MPI_COMM_NULL) MPI_Comm_free(&grid);
  }
  WidePanelArgs<T> x;
  int P = 0, Q = 0, myr = -1, myc = -1;
  MPI_Comm row = MPI_COMM_NULL, col = MPI_COMM_NULL, grid = MPI_COMM_NULL;
  int kblocks = 0, L = 1, per_panel = 1, depth = 2;

  // One panel: the blocks first, first + L, ... (count of them).
  struct Panel {
    int first, count, width;
  };
  std::vector<Panel> panels;
  struct Slot {
    std::vector<T> a, b, a_out, b_out;
    std::array<MPI_Request, 2> req{MPI_REQUEST_NULL, MPI_REQUEST_NULL};
    std::array<MPI_Request, 4> moves{MPI_REQUEST_NULL, MPI_REQUEST_NULL, MPI_REQUEST_NULL,
                                     MPI_REQUEST_NULL};
  };
  std::array<Slot, 3> slots;

  int width(int blk) const { return std::min(x.kb, x.k - blk * x.kb); }
  static int mod(int v, int n) { return ((v % n) + n) % n; }
  int rank_of(int r, int c) const { return r * Q + c; }

  void plan() {
    kblocks = (x.k + x.kb - 1) / x.kb;
    L = std::lcm(P, Q);
    // Panels as wide as the target allows, never so wide that a broadcast's
    // count leaves an int; the bound on the local extents is the same on
    // every process, so that all cut the same panels.
    const long most =
        std::max({1L, (long(x.m) + P - 1) / P + x.mb, (long(x.n) + Q - 1) / Q + x.nb});
    const long longest = most * long(Elem<T>::factor);
    const long cap = std::max(1L, long(INT_MAX) / longest / x.kb);
    per_panel = int(std::min<long>(std::max(1, kPanelWidth / x.kb), cap));
    for (int r = 0; r < L && r < kblocks; ++r)
      for (int j = r; j < kblocks; j += per_panel * L) {
        Panel p{j, 0, 0};
        for (int blk = j; blk < kblocks && p.count < per_panel; blk += L) ++p.count, p.width += width(blk);
        panels.push_back(p);
      }
  }

  // The process column that broadcasts a panel of op(A) along the rows and
  // the process row that broadcasts one of op(B) down the columns; for a
  // transposed operand also the process row (column) that holds it.
  int a_owner(const Panel &p) const { return mod((x.a_trans ? x.a_rsrc : x.a_csrc) + p.first, Q); }
  int b_owner(const Panel &p) const { return mod((x.b_trans ? x.b_csrc : x.b_rsrc) + p.first, P); }

  // A transposed operand's panel sent from the process that holds it to
  // the one that broadcasts it (see the file's head); a no-op for the
  // others.
  void move(const Panel &p, Slot &s) {
    if (x.a_trans) move_one(p, true, s.a, s.a_out, &s.moves[0]);
    if (x.b_trans) move_one(p, false, s.b, s.b_out, &s.moves[2]);
  }

  // One operand's move, along the grid's rows for A, its columns for B:
  // the holders are the processes of line h (A's process row, B's column)
  // and the panel of the holder's part of the other dimension serves one
  // line t of C across (a process row of C for A, a column for B); it goes
  // to the process of line t at position h, which broadcasts it. in takes
  // the panel to broadcast, out a holder's panel for another process.
  void move_one(const Panel &p, bool is_a, std::vector<T> &in, std::vector<T> &out,
                MPI_Request *req) {
    const MPI_Datatype type = Elem<T>::mpi();
    const int f = Elem<T>::factor;
    const int along = is_a ? myr : myc, across = is_a ? myc : myr, np = is_a ? P : Q;
    const int src = is_a ? x.a_csrc : x.b_rsrc, c_src = is_a ? x.c_rsrc : x.c_csrc;
    const int tag = is_a ? kTagA : kTagB, h = is_a ? a_owner(p) : b_owner(p);
    auto at = [&](int line, int pos) { return is_a ? rank_of(line, pos) : rank_of(pos, line); };
    const int held =
        is_a ? numroc(x.m, x.mb, myc, x.a_csrc, Q) : numroc(x.n, x.nb, myr, x.b_rsrc, P);
    if (along == h && held > 0) {
      const int t = mod(across - src + c_src, np);
      std::vector<T> &buf = t == along && h == across ? in : out;
      buf.resize(size_t(held) * size_t(p.width));
      if (is_a)
        pack_a_transposed(p, held, buf.data());
      else
        pack_b_transposed(p, held, buf.data());
      if (&buf != &in)
        MPI_Isend(buf.data(), held * p.width * f, type, at(t, h), tag, grid, &req[0]);
    }
    const int used = is_a ? x.mp : x.nq;
    if (across == h && used > 0) {
      const int from = mod(along - c_src + src, np);
      in.resize(size_t(used) * size_t(p.width));
      if (!(from == across && h == along))
        MPI_Irecv(in.data(), used * p.width * f, type, at(h, from), tag, grid, &req[1]);
    }
  }

  static int numroc(int n, int nb, int proc, int src, int np) {
    int n_ = n, nb_ = nb, proc_ = proc, src_ = src, np_ = np;
    return numroc_(&n_, &nb_, &proc_, &src_, &np_);
  }

  // The panel's rows of A (cols local columns) as columns: cols x width.
  void pack_a_transposed(const Panel &p, int cols, T *dst) const {
    for (int i = 0, blk = p.first, off = 0; i < p.count; ++i, off += width(blk), blk += L)
      copy_transposed(width(blk), cols, x.a + long(blk / P) * x.kb, x.lda, dst + long(off) * cols,
                      cols);
  }
  // The panel's columns of B (rows local rows) as rows: width x rows.
  void pack_b_transposed(const Panel &p, int rows, T *dst) const {
    for (int i = 0, blk = p.first, off = 0; i < p.count; ++i, off += width(blk), blk += L)
      copy_transposed(rows, width(blk), x.b + long(blk / Q) * x.kb * x.ldb, x.ldb, dst + off,
                      p.width);
  }

  void post(const Panel &p, Slot &s) {
    const MPI_Datatype type = Elem<T>::mpi();
    const int f = Elem<T>::factor;
    MPI_Waitall(4, s.moves.data(), MPI_STATUSES_IGNORE);
    if (x.mp > 0) {
      s.a.resize(size_t(x.mp) * size_t(p.width));
      if (myc == a_owner(p) && !x.a_trans) {
        T *dst = s.a.data();
        for (int i = 0, blk = p.first; i < p.count; ++i, blk += L) {
          copy_block(x.mp, width(blk), x.a + long(blk / Q) * x.kb * x.lda, x.lda, dst, x.mp);
          dst += long(width(blk)) * x.mp;
        }
      }
      MPI_Ibcast(s.a.data(), x.mp * p.width * f, type, a_owner(p), row, &s.req[0]);
    }
    if (x.nq > 0) {
      s.b.resize(size_t(p.width) * size_t(x.nq));
      if (myr == b_owner(p) && !x.b_trans) {
        T *dst = s.b.data();
        for (int i = 0, blk = p.first; i < p.count; ++i, blk += L) {
          copy_block(width(blk), x.nq, x.b + long(blk / P) * x.kb, x.ldb, dst, p.width);
          dst += width(blk);
        }
      }
      MPI_Ibcast(s.b.data(), p.width * x.nq * f, type, b_owner(p), col, &s.req[1]);
    }
  }

  void multiply(const Panel &p, Slot &s, Slot *next, Slot *moving) {
    MPI_Waitall(2, s.req.data(), MPI_STATUSES_IGNORE);
    if (x.mp == 0 || x.nq == 0) return;
    const T one = unit<T>();
    const int lda = x.mp, ldb = p.width;
    const int slices = (x.nq + kSliceColumns - 1) / kSliceColumns;
    const int step = (x.nq + slices - 1) / slices;
    for (int j0 = 0; j0 < x.nq; j0 += step) {
      const int cols = std::min(step, x.nq - j0);
      hooked_gemm("N", "N", &x.mp, &cols, &p.width, &one, s.a.data(), &lda,
                  s.b.data() + long(j0) * ldb, &ldb, &one, x.c + long(j0) * x.ldc, &x.ldc);
      int done = 0;
      if (next) MPI_Testall(2, next->req.data(), &done, MPI_STATUSES_IGNORE);
      if (moving) MPI_Testall(4, moving->moves.data(), &done, MPI_STATUSES_IGNORE);
    }
  }

  void run() {
    Cblacs_gridinfo(x.ctxt, &P, &Q, &myr, &myc);
    if (myr < 0 || myc < 0 || x.m == 0 || x.n == 0 || x.k == 0) return;
    row = VRENK_i_blacs_scope_comm(x.ctxt, "R");
    col = VRENK_i_blacs_scope_comm(x.ctxt, "C");
    if (x.a_trans || x.b_trans) {
      MPI_Comm_dup(VRENK_i_blacs_scope_comm(x.ctxt, "A"), &grid);
      depth = 3;
    }
    plan();
    if (panels.empty()) return;
    const size_t n = panels.size();
    auto slot = [&](size_t i) -> Slot & { return slots[i % size_t(depth)]; };
    move(panels[0], slot(0));
    if (n > 1) move(panels[1], slot(1));
    post(panels[0], slot(0));
    for (size_t i = 0; i < n; ++i) {
      Slot *moving = nullptr;
      if (depth == 3 && i + 2 < n) {
        moving = &slot(i + 2);
        move(panels[i + 2], *moving);
      }
      Slot *next = nullptr;
      if (i + 1 < n) {
        next = &slot(i + 1);
        post(panels[i + 1], *next);
      }
      multiply(panels[i], slot(i), next, moving);
    }
  }
};

}  // namespace

template <class T>
void wide_panel_gemm(const WidePanelArgs<T> &args) {
  WidePanels<T> w(args);
  w.run();
}

#define VRENK_WIDE_PANEL_GEMM(L, N, T) template void wide_panel_gemm<T>(const WidePanelArgs<T> &);
KOV_FLOATING_TYPES(VRENK_WIDE_PANEL_GEMM)
#undef VRENK_WIDE_PANEL_GEMM

}  // namespace kov::dense
