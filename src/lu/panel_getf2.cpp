// new_p?getf2_: the parallel LU's panel factorisation, P A = L U of an
// M x N panel A(IA:IA+M-1, JA:JA+N-1) whose columns lie in one column
// block, with ScaLAPACK's p?getf2_ arguments and result.
//
// A panel with min(M, N) above twelve is worked in sub-panels of twelve
// columns. Inside a sub-panel the elimination goes column by column with
// the PBLAS (pivot search, exchange across the whole panel, scaling,
// rank-1 update of the sub-panel's remaining columns only). The panel
// columns right of the sub-panel then receive its effect at once: the
// process row holding the sub-panel's diagonal block solves for the
// sub-panel's block row of U with its unit lower triangle, broadcasts that
// block row down the process column, and every process row of the column
// subtracts (its multipliers) x (the block row) from its rows below the
// triangle. Smaller panels go to p?getf2_ itself.
//
// Schedule. Only the panel's process column eliminates; all its processes
// take part in every PBLAS call (each collective over the column) and in
// each sub-panel's column broadcast, sent by the diagonal block's process
// row and received by every other, whether or not it holds rows below the
// triangle. The pivots cross to the other process columns once, after the
// last sub-panel: those columns receive nothing else, so a broadcast per
// sub-panel would leave them waiting for messages of a later call.
#include <algorithm>
#include <complex>
#include <cstdlib>
#include <cstring>

#include "panel_ops.hpp"
#include "vrenk_errors.h"
#include "vrenk_lu_panel.h"

namespace kov::lu {
namespace {

// Descriptor entries, counted from 0.
constexpr int kCtxt = 1, kMB = 4, kNB = 5, kRsrc = 6, kLld = 8;

// Width of the sub-panels; panels of at most this many pivots go to the
// dependency's unblocked routine.
constexpr int kSub = 12;

template <class T>
bool is_zero(const T &x) {
  if constexpr (std::is_floating_point_v<T>)
    return x == T(0);
  else
    return x.real() == 0 && x.imag() == 0;
}

// The argument checks, in the order and with the codes of p?getf2_:
// 0 or the negative code.
int check(int m, int n, int ia, int ja, int *desca, int nprow) {
  if (nprow == -1) return -602;
  int info = 0, mpos = 1, npos = 2, dpos = 6;
  chk1mat_(&m, &mpos, &n, &npos, &ia, &ja, desca, &dpos, &info);
  if (info != 0) return info;
  const int mb = desca[kMB], nb = desca[kNB];
  const int icoff = (ja - 1) % nb, iroff = (ia - 1) % mb;
  if (n + icoff > nb) return -2;
  if (iroff != 0) return -4;
  if (icoff != 0) return -5;
  if (mb != nb) return -606;
  return 0;
}

template <class T>
void factor_panel(int *m, int *n, T *a, int *ia, int *ja, int *desca, int *ipiv, int *info) {
  using Ops = PanelOps<T>;
  int ictxt = desca[kCtxt];
  int nprow = -1, npcol = -1, myrow = -1, mycol = -1;
  blacs_gridinfo_(&ictxt, &nprow, &npcol, &myrow, &mycol);
  *info = check(*m, *n, *ia, *ja, desca, nprow);
  if (*info != 0) {
    int arg = -*info;
    pxerbla_(&ictxt, Ops::factor_name, &arg, std::strlen(Ops::factor_name));
    return;
  }
  const int M = *m, N = *n, IA = *ia, JA = *ja;
  if (M == 0 || N == 0) return;

  int iia, jja, iarow, iacol;
  infog2l_(ia, ja, desca, &nprow, &npcol, &myrow, &mycol, &iia, &jja, &iarow, &iacol);
  const int mn = std::min(M, N);
  if (mn <= kSub) {
    Ops::getf2(m, n, a, ia, ja, desca, ipiv, info);
    return;
  }

  if (mycol == iacol) {
    const int lda = desca[kLld];
    auto at = [&](int i, int j) { return a + (i - 1) + long(j - 1) * lda; };
    // The panel's last local row on this process row: the local updates
    // reach the panel's rows and no further.
    int last = IA + M - 1;
    const int end = numroc_(&last, &desca[kMB], &myrow, &desca[kRsrc], &nprow);
    T *buf = nullptr;
    for (int jj = JA; jj <= JA + mn - 1; jj += kSub) {
      const int kb = std::min(mn - (jj - JA), kSub);
      for (int j = jj; j < jj + kb; ++j) {
        const int k = j - jj + 1, i = IA + j - JA;
        T gmax(0);
        int *piv = ipiv + (iia + j - JA - 1);
        Ops::amax(M - j + JA, &gmax, piv, a, i, j, desca);
        if (is_zero(gmax)) {
          if (*info == 0) *info = j - JA + 1;
        } else {
          Ops::swap_rows(N, a, i, *piv, JA, desca);
          if (j - JA + 1 < M) Ops::scal(M - j + JA - 1, T(1) / gmax, a, i + 1, j, desca);
        }
        if (k < kb) Ops::ger(M - j + JA - 1, kb - k, a, i, j, desca);
      }
      const int r = N - (jj - JA) - kb;
      if (r <= 0) continue;
      // The first sub-panel has the most columns right of it.
      if (!buf) {
        buf = static_cast<T *>(std::malloc(sizeof(T) * size_t(kb) * size_t(r)));
        if (!buf) KOV_i_error_malloc();
      }
      const int jl = jja + jj - JA;
      if (myrow == iarow) {
        const int ii = iia + jj - JA;
        Ops::trsm_unit_lower(kb, r, at(ii, jl), lda, at(ii, jl + kb), lda);
        Ops::lacpy(kb, r, at(ii, jl + kb), lda, buf, kb);
        if (nprow > 1) Ops::bs(ictxt, "Columnwise", " ", kb, r, buf, kb);
        const int below = end - (ii + kb) + 1;
        if (below > 0)
          Ops::gemm_sub(below, r, kb, at(ii + kb, jl), lda, at(ii, jl + kb), lda,
                        at(ii + kb, jl + kb), lda);
      } else {
        Ops::br(ictxt, "Columnwise", " ", kb, r, buf, kb, iarow, iacol);
        // The rows of another process row all lie below the diagonal
        // block, from its first local row at or after IA on.
        const int below = end - iia + 1;
        if (below > 0)
          Ops::gemm_sub(below, r, kb, at(iia, jl), lda, buf, kb, at(iia, jl + kb), lda);
      }
    }
    std::free(buf);
    if (npcol > 1) Cigebs2d(ictxt, "Rowwise", " ", mn, 1, ipiv + (iia - 1), mn);
  } else {
    Cigebr2d(ictxt, "Rowwise", " ", mn, 1, ipiv + (iia - 1), mn, myrow, iacol);
  }
}

}  // namespace
}  // namespace kov::lu

#define KOV_GETF2_ENTRY(NAME, CT, T)                                                 \
  extern "C" void NAME(VRENK_GETF2_ARGS(CT)) {                                      \
    kov::lu::factor_panel<T>(m, n, kov::as_math(a), ia, ja, desca, ipiv, info); \
  }

KOV_GETF2_ENTRY(new_psgetf2_, float, float)
KOV_GETF2_ENTRY(new_pdgetf2_, double, double)
KOV_GETF2_ENTRY(new_pcgetf2_, KOV_cmpx8, std::complex<float>)
KOV_GETF2_ENTRY(new_pzgetf2_, KOV_cmpx16, std::complex<double>)
