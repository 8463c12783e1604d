// The right-looking blocked LU loop with partial pivoting, on ScaLAPACK
// descriptors, one template over the four element types, and the helpers
// it shares with its look-ahead form (getrf_ahead.hpp), which the kernels
// run; this plain form keeps the reference schedule.
//
// Each column panel is factored by the library's panel routine; its row
// interchanges reach the columns left and right of it in one exchange per
// pair of process rows (vrenk_lu_rows.hpp); right after them the panel is
// copied into the panel buffer WORK and broadcast once along every process
// row. The triangular solve of the
// block row of U takes the unit lower triangle from the top of WORK (and
// advances OFFSET past it on the process row that owns it), the trailing
// update reads the multipliers from WORK at row OFFSET + 1: neither sends
// the panel again.
//
// Schedule. Every process of the grid passes the same global arguments, so
// every process runs the same panels and makes the same collective calls
// (panel, interchanges, copy, solve, update) in the same order; the final
// combine gives every process of a process row the same INFO.
#pragma once

#include <mpi.h>

#include <algorithm>
#include <complex>
#include <vector>

#include "vrenk_blacs.h"
#include "vrenk_errors.h"
#include "vrenk_la.hpp"
#include "lu_phase_times.hpp"
#include "vrenk_lu_getrf.h"
#include "vrenk_lu_kernels.h"
#include "vrenk_lu_panel.h"
#include "vrenk_lu_rows.hpp"
#include "vrenk_lu_trsm.h"
#include "vrenk_lu_typed.hpp"

namespace kov::lu {

// The trailing update C := C - A B with the panel handed over in WORK:
// the LU multiply.
template <class T>
void lu_update(int m, int n, int k, T *a, int ia, int ja, int ib, int jb, int ic, int jc,
               int *desca, T *work, int *ldw, int *offset) {
  T alpha = from_real<T>(-1), beta = from_real<T>(1);
  pgemm_reuse("No transpose", "No transpose", &m, &n, &k, &alpha, a, &ia, &ja, desca, a, &ib, &jb,
              desca, &beta, a, &ic, &jc, desca, work, ldw, offset, 12, 12);
}

// Where the loop takes its panel buffer and how it runs the trailing
// update; the generic kernel gives the caller's WORK and the LU multiply.
template <class T>
struct GenericSteps {
  T *work;
  T *panel_buffer() { return work; }
  void update(int m, int n, int k, T *a, int ia, int ja, int ib, int jb, int ic, int jc,
              int *desca, T *w, int *ldw, int *offset) {
    lu_update(m, n, k, a, ia, ja, ib, jb, ic, jc, desca, w, ldw, offset);
  }
};

// Descriptor entries, counted from 0.
constexpr int kGetrfCtxt = 1, kGetrfM = 2, kGetrfMB = 4, kGetrfNB = 5;

// The argument checks of p?getrf_, in its order and with its codes; a
// failure is reported through pxerbla_. Answers whether the arguments hold.
template <class T>
bool getrf_args_ok(int *m, int *n, int *ia, int *ja, int *desca, int *info) {
  int ictxt = desca[kGetrfCtxt];
  int nprow = -1, npcol = -1, myrow = -1, mycol = -1;
  blacs_gridinfo_(&ictxt, &nprow, &npcol, &myrow, &mycol);
  if (nprow == -1) {
    *info = -602;
  } else {
    *info = 0;
    int one = 1, two = 2, six = 6;
    chk1mat_(m, &one, n, &two, ia, ja, desca, &six, info);
    if (*info == 0) {
      const int mb = desca[kGetrfMB], nb = desca[kGetrfNB];
      if ((*ia - 1) % mb != 0)
        *info = -4;
      else if ((*ja - 1) % nb != 0)
        *info = -5;
      else if (mb != nb)
        *info = -606;
    }
    int nextra = 0, ex = 0, expos = 0;
    pchk1mat_(m, &one, n, &two, ia, ja, desca, &six, &nextra, &ex, &expos, info);
  }
  if (*info != 0) {
    int arg = -*info;
    pxerbla_(&ictxt, la::routine_name<T, "P", "GETRF">, &arg, 7);
    return false;
  }
  return true;
}

// While it lives, the PBLAS routines the loop calls find the row
// broadcasts on the split ring and the two other settings at their
// defaults; the caller's settings come back at its end.
class GetrfTopologies {
 public:
  GetrfTopologies() {
    ptopget_("Broadcast", "Rowwise", rowbcast_);
    ptopget_("Broadcast", "Columnwise", colbcast_);
    ptopget_("Combine", "Columnwise", colcomb_);
    ptopset_("Broadcast", "Rowwise", "S-ring");
    ptopset_("Broadcast", "Columnwise", " ");
    ptopset_("Combine", "Columnwise", " ");
  }
  ~GetrfTopologies() {
    ptopset_("Broadcast", "Rowwise", rowbcast_);
    ptopset_("Broadcast", "Columnwise", colbcast_);
    ptopset_("Combine", "Columnwise", colcomb_);
  }
  GetrfTopologies(const GetrfTopologies &) = delete;
  GetrfTopologies &operator=(const GetrfTopologies &) = delete;

 private:
  char rowbcast_[2] = " ", colbcast_[2] = " ", colcomb_[2] = " ";
};

// The first zero pivot over the grid: every process of a process row
// holds the same value afterwards (the panels gave it to the whole grid's
// rows), so the combine along the rows makes it agree everywhere.
inline void getrf_agree_info(int ictxt, int mycol, int mn, int *info) {
  if (*info == 0) *info = mn + 1;
  int m1 = 1, ldia = -1, rdest = -1, cdest = mycol;
  int ra = 0, ca = 0;
  igamn2d_(&ictxt, "Rowwise", " ", &m1, &m1, info, &m1, &ra, &ca, &ldia, &rdest, &cdest, 7, 1);
  if (*info == mn + 1) *info = 0;
}

// The calling process's place in the grid of a descriptor's context.
struct GetrfGrid {
  int ictxt, nprow = -1, npcol = -1, myrow = -1, mycol = -1;
  explicit GetrfGrid(const int *desca) : ictxt(desca[kGetrfCtxt]) {
    blacs_gridinfo_(&ictxt, &nprow, &npcol, &myrow, &mycol);
  }
};

// The checks and quick returns a factorisation starts with: false when
// nothing is left to do (a refused call, a matrix of one global row, an
// empty sub-matrix).
template <class T>
bool getrf_begin(int *m, int *n, int *ia, int *ja, int *desca, int *ipiv, int *info) {
  if (!getrf_args_ok<T>(m, n, ia, ja, desca, info)) return false;
  if (desca[kGetrfM] == 1) {
    ipiv[0] = 1;
    return false;
  }
  return *m != 0 && *n != 0;
}

// The factorisation; Steps supplies the panel buffer (asked once, right
// after the first panel) and the trailing update.
template <class T, class Steps>
void getrf_loop(int *m, int *n, T *a, int *ia, int *ja, int *desca, int *ipiv, int *info,
                Steps &steps) {
  if (!getrf_begin<T>(m, n, ia, ja, desca, ipiv, info)) return;
  int ictxt = desca[kGetrfCtxt];
  int nprow = -1, npcol = -1, myrow = -1, mycol = -1;
  blacs_gridinfo_(&ictxt, &nprow, &npcol, &myrow, &mycol);
  const int M = *m, N = *n, IA = *ia, JA = *ja;
  const int MN = std::min(M, N);
  int MB = desca[kGetrfMB], NB = desca[kGetrfNB];
  const GetrfTopologies topologies;

  int ldw = 0, offset = 0;
  T *work = nullptr;
  const PhaseClock step;
  using P = LuPhaseTimes;

  // The steps on A: the panel factor, the interchanges of its rows in
  // other columns, the panel's copy into WORK and the solve of the block
  // row of U from it.
  auto panel = [&](int rows, int cols, int i, int j, int *code) {
    pgetf2_panel(&rows, &cols, a, &i, &j, desca, ipiv, code);
  };
  // The interchanges of rows k1 .. k2 on the columns outside the panel,
  // all in one exchange per pair of process rows.
  std::vector<math_t<T>> swap_space;
  auto swaps = [&](int k1, int k2, ColumnRange left, ColumnRange right) {
    const ColumnRange ranges[2] = {left, right};
    exchange_rows(as_math(a), desca, k1, k2, ipiv, ranges, 2, swap_space);
  };
  auto comma = [&](int rows, int cols, int i, int j) {
    pcomma(&rows, &cols, a, &i, &j, desca, work, &ldw);
  };
  auto solve = [&](int rows, int cols, int i, int j, int ib, int jb) {
    T alpha = unit<T>();
    ptrsm_reuse("Left", "Lower", "No transpose", "Unit", &rows, &cols, &alpha, a, &i, &j, desca, a,
                &ib, &jb, desca, work, &ldw, &offset, 4, 5, 12, 4);
  };

  // First panel, cut at the end of IA's row block.
  int iaa = IA, jaa = JA;
  const int IN = std::min(iceil_(&iaa, &MB) * MB, IA + M - 1);
  const int JN = std::min(iceil_(&jaa, &NB) * NB, JA + MN - 1);
  int JB = JN - JA + 1;
  step(&P::panel, [&] { panel(M, JB, IA, JA, info); });
  work = steps.panel_buffer();
  if (JB + 1 <= N) {
    step(&P::swap, [&] { swaps(IA, IN, {}, {JN + 1, N - JB}); });
    ldw = 0, offset = 0;
    step(&P::copy, [&] { comma(M, JB, IA, JA); });
    step(&P::solve, [&] { solve(JB, N - JB, IA, JA, IA, JN + 1); });
    if (JB + 1 <= M)
      step(&P::update, [&] {
        steps.update(M - JB, N - JB, JB, a, IN + 1, JA, IA, JN + 1, IN + 1, JN + 1, desca, work,
                     &ldw, &offset);
      });
  }

  for (int J = JN + 1; J <= JA + MN - 1; J += NB) {
    JB = std::min(MN - J + JA, NB);
    const int I = IA + J - JA;
    int iinfo = 0;
    step(&P::panel, [&] { panel(M - J + JA, JB, I, J, &iinfo); });
    if (*info == 0 && iinfo > 0) *info = iinfo + J - JA;
    const bool right = J - JA + JB + 1 <= N;
    step(&P::swap, [&] {
      swaps(I, I + JB - 1, {JA, J - JA}, {J + JB, right ? N - J - JB + JA : 0});
    });
    if (right) {
      ldw = 0, offset = 0;
      step(&P::copy, [&] { comma(M - J + JA, JB, I, J); });
      step(&P::solve, [&] { solve(JB, N - J - JB + JA, I, J, I, J + JB); });
      if (J - JA + JB + 1 <= M)
        step(&P::update, [&] {
          steps.update(M - J - JB + JA, N - J - JB + JA, JB, a, I + JB, J, I, J + JB, I + JB,
                       J + JB, desca, work, &ldw, &offset);
        });
    }
  }

  step(&P::combine, [&] { getrf_agree_info(ictxt, mycol, MN, info); });
}

}  // namespace kov::lu
