// Factorisation of one supernode panel by the processes of its grid column,
// with partial pivoting by magnitude.
//
// For each column H of the panel every process finds its candidate (the
// first value of largest magnitude at or below the diagonal row, zeros
// never qualify), the processes other than the diagonal owner send their
// candidate records to it and wait for its one reply; the diagonal owner
// receives them in grid-row order, chooses the largest magnitude (the
// smaller block row among equals), exchanges the rows and answers every
// process: the winner gets the old diagonal row, the others the pivot row.
// Every message of a column is received within that column, so nothing of
// the panel's factorisation is left in flight when it returns.
#include <immintrin.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "vrenk_la_lapack.hpp"
#include "vrenk_splus.h"

double *_Pbuffer = nullptr;

namespace {

// This process's candidate of one column.
struct Candidate {
  int brow = 0, offset = 0;
  double *block = nullptr;  // the block holding the row
  int ld = 0, pos = 0;      // its leading dimension and the row's position
  double magnitude = 0.0;
};

double *slot(int r) { return _Pbuffer + static_cast<size_t>(r) * (SP_BlkSize + 3); }

int panel_rank(int k, int r) { return r + SP_rp * ((k - 1) % SP_cp); }

// Copies row pos of a column-major block (leading dimension ld, w
// columns) to out, or swaps it with out.
void get_row(const double *blk, int ld, int pos, int w, double *out) {
  for (int c = 0; c < w; ++c) out[c] = blk[static_cast<size_t>(ld) * c + pos];
}
void put_row(double *blk, int ld, int pos, int w, const double *in) {
  for (int c = 0; c < w; ++c) blk[static_cast<size_t>(ld) * c + pos] = in[c];
}

void scale(int n, double a, double *x) {
  for (int t = 0; t < n; ++t) x[t] *= a;
}

// The leading part of add_multiple: fused multiply-adds, four at a time
// (n a multiple of 16).
__attribute__((target("avx2,fma"))) void add_fused(int n, double a, const double *x, double *y) {
  const __m256d av = _mm256_set1_pd(a);
  for (int t = 0; t < n; t += 4)
    _mm256_storeu_pd(y + t, _mm256_fmadd_pd(av, _mm256_loadu_pd(x + t), _mm256_loadu_pd(y + t)));
}

// y := y + a x with the rounding of the BLAS kernels: a fused multiply-add
// on the leading multiple of 16 elements, a product then a sum on the
// rest. The panel's columns are short (a block's stored rows, the rows
// below the diagonal), so the loops here save the call per column that
// costs more than the work; without FMA the BLAS takes the long ones.
void add_multiple(int n, double a, const double *x, double *y) {
  const int lead = n & -16;
  if (lead > 0) {
    if (!SP_HasFma()) {
      const int one = 1;
      kov::la::axpy(&n, &a, x, &one, y, &one);
      return;
    }
    add_fused(lead, a, x, y);
  }
  for (int t = lead; t < n; ++t) {
    const double p = a * x[t];
    y[t] += p;
  }
}

}  // namespace

// The panel's numbers alone; _Factor also sends them.
void SP_FactorPanel(SP_SNmatrix *sn, int k, int *zero_pivots) {
  const int w = SP_SnodeWidth(sn, k), j = (k - 1) / SP_cp, diag_r = (k - 1) % SP_rp;
  const bool is_diag = SP_me_rno == diag_r;
  const int diag_rank = panel_rank(k, diag_r), start = sn->snode_start[k];
  const int first = sn->l_colptr[j], end = sn->l_colptr[j + 1];
  double *D = is_diag ? sn->l_blocks[first] : nullptr;
  const int off = is_diag ? first + 1 : first;
  const int len = w + 2;
  MPI_Comm comm = SPLUS_COMM_WORLD;
  std::vector<double> prow(static_cast<size_t>(w)), reply(static_cast<size_t>(len));
  double *mine = slot(SP_me_rno);

  for (int H = 0; H < w; ++H) {
    // 1. This process's candidate.
    Candidate cand;
    cand.brow = sn->nsuper + 1;
    if (is_diag)
      for (int r = H; r < w; ++r) {
        const double v = std::fabs(D[static_cast<size_t>(w) * H + r]);
        if (v > cand.magnitude) cand = Candidate{k, r, D, w, r, v};
      }
    for (int b = off; b < end; ++b) {
      double *blk = sn->l_blocks[b];
      if (!blk) continue;
      const int nr = sn->l_nrows[b];
      int t = 0;
      for (unsigned bits = static_cast<unsigned>(sn->l_pattern[b]); bits; bits &= bits - 1, ++t) {
        const double v = std::fabs(blk[static_cast<size_t>(nr) * H + t]);
        if (v > cand.magnitude) cand = Candidate{sn->l_brow[b], __builtin_ctz(bits), blk, nr, t, v};
      }
    }
    mine[0] = cand.brow;
    mine[1] = cand.offset;
    if (cand.block)
      get_row(cand.block, cand.ld, cand.pos, w, mine + 2);
    else
      std::memset(mine + 2, 0, sizeof(double) * static_cast<size_t>(w));

    SP_Pivot pivot{k, H};
    if (!is_diag) {
      // 2. Send the record, take the reply.
      MPI_Send(mine, len, ELEMTYPE_MPI, diag_rank, SP_MSG_TAG, comm);
      MPI_Recv(reply.data(), len, ELEMTYPE_MPI, diag_rank, SP_MSG_TAG, comm, MPI_STATUS_IGNORE);
      const int rb = static_cast<int>(reply[0]);
      if (cand.block && rb == cand.brow) {
        // The winner: its row is the pivot row, the old diagonal row
        // takes its place.
        std::memcpy(prow.data(), mine + 2, sizeof(double) * static_cast<size_t>(w));
        put_row(cand.block, cand.ld, cand.pos, w, reply.data() + 2);
        pivot = SP_Pivot{cand.brow, cand.offset};
      } else {
        std::memcpy(prow.data(), reply.data() + 2, sizeof(double) * static_cast<size_t>(w));
        pivot = SP_Pivot{rb, static_cast<int>(reply[1])};
      }
    } else {
      // 3. Receive the others' records in grid-row order and choose.
      for (int r = 0; r < SP_rp; ++r)
        if (r != SP_me_rno)
          MPI_Recv(slot(r), len, ELEMTYPE_MPI, panel_rank(k, r), SP_MSG_TAG, comm, MPI_STATUS_IGNORE);
      int win = -1;
      double best = 0.0;
      for (int r = 0; r < SP_rp; ++r) {
        const double *rec = slot(r);
        const double v = std::fabs(rec[2 + H]);
        if (static_cast<int>(rec[0]) > sn->nsuper || !(v > 0.0)) continue;
        if (win < 0 || v > best || (v == best && rec[0] < slot(win)[0])) {
          win = r;
          best = v;
        }
      }
      // 4. Exchange the rows.
      if (win < 0) {
        // 5. No candidate anywhere: a zero pivot; the step goes on with a
        // unit row.
        ++*zero_pivots;
        for (int c = 0; c < w; ++c) D[static_cast<size_t>(w) * c + H] = 1.0;
      } else if (win == SP_me_rno) {
        pivot = SP_Pivot{cand.brow, cand.offset};
        if (cand.block != D || cand.pos != H) {
          get_row(D, w, H, w, prow.data());
          put_row(D, w, H, w, mine + 2);
          put_row(cand.block, cand.ld, cand.pos, w, prow.data());
        }
      } else {
        double *rec = slot(win);
        pivot = SP_Pivot{static_cast<int>(rec[0]), static_cast<int>(rec[1])};
        get_row(D, w, H, w, prow.data());
        put_row(D, w, H, w, rec + 2);
        std::memcpy(rec + 2, prow.data(), sizeof(double) * static_cast<size_t>(w));
        MPI_Send(rec, len, ELEMTYPE_MPI, panel_rank(k, win), SP_MSG_TAG, comm);
      }
      get_row(D, w, H, w, prow.data());
      reply[0] = pivot.brow;
      reply[1] = pivot.offset;
      std::memcpy(reply.data() + 2, prow.data(), sizeof(double) * static_cast<size_t>(w));
      for (int r = 0; r < SP_rp; ++r)
        if (r != SP_me_rno && r != win)
          MPI_Send(reply.data(), len, ELEMTYPE_MPI, panel_rank(k, r), SP_MSG_TAG, comm);
    }
    SP_PivotVector[start + H] = pivot;

    // 6. Elimination.
    const double inv = 1.0 / prow[H];
    const int below = w - H - 1;
    if (is_diag && below > 0) {
      double *col = D + static_cast<size_t>(w) * H + H + 1;
      scale(below, inv, col);
      for (int b = H + 1; b < w; ++b)
        add_multiple(below, -D[static_cast<size_t>(w) * b + H], col, D + static_cast<size_t>(w) * b + H + 1);
    }
    for (int c = H; c < w; ++c) prow[c] = -prow[c];
    for (int b = off; b < end; ++b) {
      double *blk = sn->l_blocks[b];
      if (!blk) continue;
      const int nr = sn->l_nrows[b];
      double *col = blk + static_cast<size_t>(nr) * H;
      scale(nr, inv, col);
      // The rank-one update, column by column as the BLAS forms it.
      for (int c = 0; c < below; ++c) add_multiple(nr, prow[H + 1 + c], col, col + static_cast<size_t>(nr) * (c + 1));
    }
  }
}

void SP_SendPanel(SP_SNmatrix *sn, int k) {
  if (k >= sn->nsuper) return;
  SP_pivot_send_MPI(sn, k);
  if (SP_me_rno == (k - 1) % SP_rp) SP_send_linv_MPI(sn, k);
  SP_col_send_MPI(sn, k);
}

void _Factor(SP_SNmatrix *sn, int k, int *zero_pivots) {
  SP_FactorPanel(sn, k, zero_pivots);
  SP_SendPanel(sn, k);
}
