// The distributed product C := C + A B of the multiply kernels for matrices
// with few blocks per process row and column: A is M x K in MB x KB blocks,
// B is K x N in KB x NB blocks, C is M x N in MB x NB blocks, block-cyclic
// over one P x Q grid, A's and B's blocks starting on C's process row and
// column (the kernels lay them out so).
//
// Inner block k of A lies on process column (csrc + k) mod Q and that of B
// on process row (rsrc + k) mod P, so the blocks whose indices agree modulo
// L = lcm(P, Q) have the same two owners. The product walks those L classes
// in turn and each class in panels of several blocks, as wide as the class
// allows up to a target width, so that the local multiply runs at a large
// inner dimension: the owning process column packs the panel's columns of A
// and broadcasts them along every process row, the owning process row packs
// the panel's rows of B and broadcasts them down every process column, and
// every process adds the product of the two panels to its part of C.
//
// Schedule. The broadcasts are non-blocking, on the grid's row and column
// communicators, two panels deep: panel p + 1 is posted before the product
// of panel p starts, and the product runs in column slices with a test of
// the pending broadcasts between them, so that the next panel travels
// while the current one is multiplied. Every process walks the same panels
// in the same order, so the members of each row and each column post the
// same broadcasts in the same order with the same counts (the local row
// count is the same along a process row, the column count down a column);
// a scope without local rows or columns skips its broadcasts alike. The
// sums of each element of C are taken in another order than the PBLAS's,
// within the usual bound of a product's rounding error.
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

// Inner width of a panel the local multiply runs well at, and the number
// of C's columns multiplied between two tests of the pending broadcasts.
constexpr int kPanelWidth = 384;
constexpr int kSliceColumns = 512;

template <class T>
void copy_block(int rows, int cols, const T *src, long lds, T *dst, long ldd) {
  for (int j = 0; j < cols; ++j) std::memcpy(dst + j * ldd, src + j * lds, sizeof(T) * size_t(rows));
}

template <class T>
struct WidePanels {
  explicit WidePanels(const WidePanelArgs<T> &args) : x(args) {}
  WidePanelArgs<T> x;
  int P = 0, Q = 0, myr = -1, myc = -1;
  MPI_Comm row = MPI_COMM_NULL, col = MPI_COMM_NULL;
  int kblocks = 0, L = 1, per_panel = 1;

  // One panel: the blocks first, first + L, ... (count of them).
  struct Panel {
    int first, count, width;
  };
  std::vector<Panel> panels;
  struct Slot {
    std::vector<T> a, b;
    std::array<MPI_Request, 2> req{MPI_REQUEST_NULL, MPI_REQUEST_NULL};
  };
  std::array<Slot, 2> slots;

  int width(int blk) const { return std::min(x.kb, x.k - blk * x.kb); }

  void plan() {
    kblocks = (x.k + x.kb - 1) / x.kb;
    L = std::lcm(P, Q);
    // Panels as wide as the target allows, never so wide that a broadcast's
    // count leaves an int.
    const long longest = std::max({1, x.mp, x.nq}) * long(Elem<T>::factor);
    const long cap = std::max(1L, long(INT_MAX) / longest / x.kb);
    per_panel = int(std::min<long>(std::max(1, kPanelWidth / x.kb), cap));
    for (int r = 0; r < L && r < kblocks; ++r)
      for (int j = r; j < kblocks; j += per_panel * L) {
        Panel p{j, 0, 0};
        for (int blk = j; blk < kblocks && p.count < per_panel; blk += L) ++p.count, p.width += width(blk);
        panels.push_back(p);
      }
  }

  int a_owner(const Panel &p) const { return (x.a_csrc + p.first) % Q; }
  int b_owner(const Panel &p) const { return (x.b_rsrc + p.first) % P; }

  void post(const Panel &p, Slot &s) {
    const MPI_Datatype type = Elem<T>::mpi();
    const int f = Elem<T>::factor;
    if (x.mp > 0) {
      s.a.resize(size_t(x.mp) * size_t(p.width));
      if (myc == a_owner(p)) {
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
      if (myr == b_owner(p)) {
        T *dst = s.b.data();
        for (int i = 0, blk = p.first; i < p.count; ++i, blk += L) {
          copy_block(width(blk), x.nq, x.b + long(blk / P) * x.kb, x.ldb, dst, p.width);
          dst += width(blk);
        }
      }
      MPI_Ibcast(s.b.data(), p.width * x.nq * f, type, b_owner(p), col, &s.req[1]);
    }
  }

  void multiply(const Panel &p, Slot &s, Slot *next) {
    MPI_Waitall(2, s.req.data(), MPI_STATUSES_IGNORE);
    if (x.mp == 0 || x.nq == 0) return;
    const T one = unit<T>();
    const int lda = x.mp, ldb = p.width;
    for (int j0 = 0; j0 < x.nq; j0 += kSliceColumns) {
      const int cols = std::min(kSliceColumns, x.nq - j0);
      hooked_gemm("N", "N", &x.mp, &cols, &p.width, &one, s.a.data(), &lda,
                  s.b.data() + long(j0) * ldb, &ldb, &one, x.c + long(j0) * x.ldc, &x.ldc);
      if (next) {
        int done = 0;
        MPI_Testall(2, next->req.data(), &done, MPI_STATUSES_IGNORE);
      }
    }
  }

  void run() {
    Cblacs_gridinfo(x.ctxt, &P, &Q, &myr, &myc);
    if (myr < 0 || myc < 0 || x.m == 0 || x.n == 0 || x.k == 0) return;
    row = VRENK_i_blacs_scope_comm(x.ctxt, "R");
    col = VRENK_i_blacs_scope_comm(x.ctxt, "C");
    plan();
    if (panels.empty()) return;
    post(panels[0], slots[0]);
    for (size_t i = 0; i < panels.size(); ++i) {
      Slot &cur = slots[i % 2];
      Slot *next = nullptr;
      if (i + 1 < panels.size()) {
        next = &slots[(i + 1) % 2];
        post(panels[i + 1], *next);
      }
      multiply(panels[i], cur, next);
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
