// The forward and backward substitutions with the distributed factors of
// SP_LUP, for a right-hand side of k columns given on process 0.
//
// Schedule. The right-hand side is cut into block rows (one per
// supernode); every process keeps the blocks of its grid row in RhsBuf,
// but only the grid column that currently works on it holds meaningful
// values. Process 0 hands grid column 0 its blocks. The forward sweep
// takes supernode i = 1 .. nsuper on grid column (i - 1) mod SP_cp: the
// supernode's row interchanges (L keeps the rows as they were at its own
// step), the unit lower diagonal solve on the owner of block row i, whose
// result goes once down the grid column, then every L block of the column
// subtracts its product from the rows it holds. The buffer then moves on to
// the next grid column, carrying only the blocks changed since that column
// last held it: every process logs the step at which each of its blocks
// last changed (interchange, diagonal solve, update), and a pass holds the
// blocks last changed in the last SP_cp - 1 steps with their steps, so
// that the receiver's log stays complete (the first SP_cp - 1 passes of a
// sweep go to columns that have not held the buffer and carry every
// block). The backward sweep walks i = nsuper .. 1 the same way with the
// upper triangle and the U blocks, passing to the previous grid column.
// Grid column 0 ends with the solution and
// sends it to process 0, which undoes the column permutation.
//
// Why it cannot deadlock without MPI's buffering: every blocking send has
// a receiver that posts the matching receive next, waiting on nothing else
// from the sender: the distribution and the gather go one way between
// process 0 and its grid column; the solved block goes from its owner to
// processes that wait for it; interchanges are paired MPI_Sendrecv calls;
// a buffer pass goes from one grid column to another whose processes wait
// for it. All messages carry tag 101 and are matched in sending order. A
// buffer pass's receive is posted ahead, when the receiver has sent its
// own previous pass (or at the start of the sweep): the match only comes
// earlier, and since the neighbour that sends the passes sends this
// process nothing else during a sweep, it is the same match.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "vrenk_la_lapack.hpp"
#include "vrenk_splus.h"

namespace {

// The right-hand side state of one solve (process-wide, as the package's
// other state).
int _RHScolNum = 0;
double *RhsBuf = nullptr;
long long RhsBufSize = 0;
long long *blockseq = nullptr;  // offset of each local block; one more for the total
int *blocksize = nullptr;       // width of each local block
int blockindex = 0;             // number of local blocks
double *VecBuf = nullptr;
double *blasbuf = nullptr;
double *_sendBuf = nullptr, *_recvBuf = nullptr;
double *passbuf = nullptr;     // one buffer pass: its block list, then the blocks
long long passbufSize = 0;

// The changes of this process's local blocks in the current sweep: the
// step that last changed each block, and every (block, step) change in
// the order of the steps (one entry per block and step).
std::vector<int> lastChange;
std::vector<std::pair<int, int>> changeLog;

template <class T>
T *alloc(long long count) {
  return static_cast<T *>(SP_MallocArray(static_cast<size_t>(count > 0 ? count : 1), sizeof(T)));
}

int column_rank(int grid_row, int grid_col) { return grid_row + SP_rp * grid_col; }

// Local block of block row I on its grid row (one grid row, the common
// case, needs no division).
int local_block(int I) { return SP_rp == 1 ? I - 1 : (I - 1) / SP_rp; }

double *block_of(int I) { return RhsBuf + blockseq[local_block(I)]; }

// Element (row e of block row I, column c) of the local buffer.
double &rhs_at(const SP_SNmatrix *sn, int I, int e, int c) {
  return block_of(I)[static_cast<size_t>(SP_SnodeWidth(sn, I)) * c + e];
}

int count_of(long long doubles) { return static_cast<int>(doubles); }

// Sizes RhsBuf for this process's block rows.
void size_buffer(const SP_SNmatrix *sn) {
  const int k = _RHScolNum;
  blockindex = sn->nsuper > SP_me_rno ? (sn->nsuper - 1 - SP_me_rno) / SP_rp + 1 : 0;
  blockseq = alloc<long long>(static_cast<long long>(blockindex) + 1);
  blocksize = alloc<int>(blockindex);
  long long total = 0;
  for (int m = 0; m < blockindex; ++m) {
    const int I = SP_me_rno + 1 + m * SP_rp;
    blockseq[m] = total;
    blocksize[m] = SP_SnodeWidth(sn, I);
    total += static_cast<long long>(blocksize[m]) * k;
  }
  blockseq[blockindex] = total;
  RhsBufSize = total;
  RhsBuf = alloc<double>(total);
  if (total > 0) std::memset(RhsBuf, 0, sizeof(double) * static_cast<size_t>(total));
}

// Copies rows [start, start + w) of every column of the n-row dense
// right-hand side into a w x k block, or back.
void rows_to_block(const SP_DenseMatrix *rhs, int start, int w, double *block) {
  for (int c = 0; c < rhs->ncols; ++c)
    std::memcpy(block + static_cast<size_t>(w) * c, rhs->data + static_cast<size_t>(rhs->nrows) * c + start,
                sizeof(double) * static_cast<size_t>(w));
}
void block_to_rows(const double *block, int start, int w, SP_DenseMatrix *rhs) {
  for (int c = 0; c < rhs->ncols; ++c)
    std::memcpy(rhs->data + static_cast<size_t>(rhs->nrows) * c + start, block + static_cast<size_t>(w) * c,
                sizeof(double) * static_cast<size_t>(w));
}

// The owner of block row i in grid column c sends the solved block (w x k)
// to the other processes of the column; they receive it into VecBuf.
void share_solved(int i, int w, const double *solved) {
  const int k = _RHScolNum, owner = (i - 1) % SP_rp, c = (i - 1) % SP_cp;
  const int count = w * k;
  if (SP_me_rno == owner) {
    std::memcpy(VecBuf, solved, sizeof(double) * static_cast<size_t>(count));
    for (int r = 0; r < SP_rp; ++r)
      if (r != owner) MPI_Send(VecBuf, count, MPI_DOUBLE, column_rank(r, c), SP_MSG_TAG, SPLUS_COMM_WORLD);
  } else {
    MPI_Recv(VecBuf, count, MPI_DOUBLE, column_rank(owner, c), SP_MSG_TAG, SPLUS_COMM_WORLD, MPI_STATUS_IGNORE);
  }
}

// A sweep starts on the grid column that holds the buffer (holder): its
// blocks count as changed at step 0; elsewhere nothing is logged until
// the first pass, which carries every block.
void start_sweep(bool holder) {
  if (SP_cp == 1) return;
  lastChange.assign(static_cast<size_t>(blockindex), holder ? 0 : -1);
  changeLog.clear();
  if (holder)
    for (int m = 0; m < blockindex; ++m) changeLog.emplace_back(m, 0);
}

// Notes that step changed local block m (only buffer passes need it).
void mark(int m, int step) {
  if (SP_cp == 1 || lastChange[m] == step) return;
  lastChange[m] = step;
  changeLog.emplace_back(m, step);
}
void mark_row(int I, int step) { mark(local_block(I), step); }

// The buffer pass after step s of a sweep (steps counted from 1 in the
// sweep's own order) to the grid column that takes step s + 1, a process
// of the same grid row. That column last held the buffer after its step
// s + 1 - SP_cp, so the blocks changed since are those last changed at
// step s + 2 - SP_cp or later; in the first SP_cp - 1 steps the receiver
// has not held the buffer in this sweep and gets every block. The
// message is the number of blocks, each block's local index and step,
// then the blocks themselves, in the order of their steps.
// Copies a block of the right-hand side. The blocks of a pass are a few
// doubles each (one column) and many: a loop costs less than a library
// call per block.
[[gnu::optimize("no-tree-loop-distribute-patterns")]] void copy_block(double *__restrict to,
                                                                       const double *__restrict from,
                                                                       long long count) {
  for (long long t = 0; t < count; ++t) to[t] = from[t];
}

void send_changes(int s, int peer) {
  std::vector<std::pair<int, int>> &log = changeLog;
  // The log is in step order: the blocks changed since a step are a tail.
  auto from = log.begin();
  if (s >= SP_cp) {
    from = std::lower_bound(log.begin(), log.end(), s + 2 - SP_cp,
                            [](const std::pair<int, int> &e, int step) { return e.second < step; });
  }
  // Every block once, at its last change: counted, then written.
  long long count = 0;
  for (auto e = from; e != log.end(); ++e) count += lastChange[e->first] == e->second;
  double *head = passbuf, *data = passbuf + 1 + 2 * count;
  *head++ = static_cast<double>(count);
  for (auto e = from; e != log.end(); ++e) {
    const auto [m, step] = *e;
    if (lastChange[m] != step) continue;
    *head++ = m;
    *head++ = step;
    const long long size = blockseq[m + 1] - blockseq[m];
    copy_block(data, RhsBuf + blockseq[m], size);
    data += size;
  }
  // This process's later passes look no further back: drop the older
  // entries once they are most of the log.
  if (from - log.begin() > static_cast<long>(log.size() / 2)) log.erase(log.begin(), from);
  MPI_Send(passbuf, count_of(data - passbuf), MPI_DOUBLE, peer, SP_MSG_TAG, SPLUS_COMM_WORLD);
}

// The receive of the next buffer pass, posted ahead: the pass lands in
// passbuf while this process is still busy or waits elsewhere, and is
// never held as an unexpected message. A process receives passes only
// from one neighbour in its grid row, which sends it nothing else during
// a sweep, so a receive posted early matches the same message as one
// posted when the pass is due.
MPI_Request passRequest = MPI_REQUEST_NULL;

void post_pass(int peer) {
  MPI_Irecv(passbuf, count_of(passbufSize), MPI_DOUBLE, peer, SP_MSG_TAG, SPLUS_COMM_WORLD, &passRequest);
}

// The steps of a sweep that end with a pass to this process's grid
// column: s (1 <= s < nsuper) with column(s + 1) this column, where
// column(s) is the grid column of step s. They recur every SP_cp steps.
template <class Column>
int first_pass_in(int nsuper, Column column) {
  for (int s = 1; s < nsuper && s <= SP_cp; ++s)
    if (column(s + 1) == SP_me_cno) return s;
  return 0;
}

// The receiving side: the blocks go to their places, their steps into
// this process's change log.
void receive_changes(int peer) {
  if (passRequest == MPI_REQUEST_NULL) post_pass(peer);
  MPI_Wait(&passRequest, MPI_STATUS_IGNORE);
  const long long count = static_cast<long long>(passbuf[0]);
  const double *head = passbuf + 1, *data = passbuf + 1 + 2 * count;
  for (long long e = 0; e < count; ++e, head += 2) {
    const int m = static_cast<int>(head[0]), step = static_cast<int>(head[1]);
    if (m < 0 || m >= blockindex) break;
    const long long size = blockseq[m + 1] - blockseq[m];
    copy_block(RhsBuf + blockseq[m], data, size);
    data += size;
    lastChange[m] = step;
    changeLog.emplace_back(m, step);
  }
}

// After this process's pass at step s, the receive of its next one
// (step s + SP_cp - 1, when the sweep has it), into the buffer just sent.
void post_next_pass(int s, int nsuper, int peer) {
  if (s + SP_cp - 1 < nsuper && passRequest == MPI_REQUEST_NULL) post_pass(peer);
}

// The diagonal block of supernode i on its owner.
const double *diagonal_block(const SP_SNmatrix *sn, int i) { return sn->l_blocks[sn->l_colptr[(i - 1) / SP_cp]]; }

bool valid_permutation(const int *perm, int n) {
  std::vector<char> seen(static_cast<size_t>(n > 0 ? n : 1), 0);
  for (int r = 0; r < n; ++r) {
    if (perm[r] < 0 || perm[r] >= n || seen[perm[r]]) return false;
    seen[perm[r]] = 1;
  }
  return true;
}

// The blocks are at most SP_MAX_BLKSIZE wide and there are many of them.
// For one right-hand-side column a BLAS call per block would cost more
// than the block's arithmetic, so that case is plain loops, each in the
// column order of the reference routine it stands for (the triangular
// solves skip a zero entry of x as that routine does); k columns go to
// level-3 BLAS, one call per block for all of them.

// x := T^-1 x for the w x w triangle t of the diagonal block, k columns
// of leading dimension w: the lower triangle with a unit diagonal, or the
// upper one.
void solve_diagonal(bool lower, int w, int k, const double *t, double *x) {
  if (k > 1) {
    const double one = 1.0;
    kov::la::trsm("L", lower ? "L" : "U", "N", lower ? "U" : "N", &w, &k, &one, t, &w, x, &w);
  } else if (lower) {
    for (int j = 0; j < w; ++j) {
      const double xj = x[j];
      if (xj == 0.0) continue;
      const double *col = t + static_cast<size_t>(w) * j;
      for (int r = j + 1; r < w; ++r) x[r] -= xj * col[r];
    }
  } else {
    for (int j = w - 1; j >= 0; --j) {
      if (x[j] == 0.0) continue;
      const double *col = t + static_cast<size_t>(w) * j;
      const double xj = x[j] /= col[j];
      for (int r = 0; r < j; ++r) x[r] -= xj * col[r];
    }
  }
}

// The offsets of the set bits of a block pattern, ascending; their count.
int pattern_rows(SP_pattern_t pattern, int *rows) {
  int t = 0;
  for (unsigned bits = static_cast<unsigned>(pattern); bits; bits &= bits - 1) rows[t++] = __builtin_ctz(bits);
  return t;
}

// The factor blocks are small (a few dozen doubles each) and lie apart in
// memory, so the sweeps ask for them some blocks ahead, every cache line
// of a block. A cursor walks this process's blocks in the order its sweep
// visits them: the L blocks column after column (ascending positions),
// the U blocks through the column lists, local block columns descending.
constexpr int kAhead = 8;
constexpr int kLine = 64;

void prefetch_block(const double *p, long long doubles) {
  if (!p) return;
  const char *c = reinterpret_cast<const char *>(p);
  const long long bytes = doubles * static_cast<long long>(sizeof(double));
  for (long long o = 0; o < bytes; o += kLine) __builtin_prefetch(c + o);
}

// Width of the supernode of local block column j.
int column_width(const SP_SNmatrix *sn, int j) { return SP_SnodeWidth(sn, j * SP_cp + SP_me_cno + 1); }

struct LowerAhead {
  int b = 0, j = 0;
  void start(const SP_SNmatrix *sn) {
    b = j = 0;
    for (int t = 0; t < kAhead; ++t) step(sn);
  }
  // Asks for the block at the cursor and moves on by one.
  void step(const SP_SNmatrix *sn) {
    if (j >= sn->n_lbcols) return;
    while (j < sn->n_lbcols && b >= sn->l_colptr[j + 1]) ++j;
    if (j >= sn->n_lbcols) return;
    prefetch_block(sn->l_blocks[b], static_cast<long long>(sn->l_nrows[b]) * column_width(sn, j));
    ++b;
  }
};

struct UpperAhead {
  int s = 0, j = -1;
  void start(const SP_SNmatrix *sn, int lead) {
    j = sn->n_lbcols - 1;
    s = j >= 0 ? sn->u_colptr[j] : 0;
    for (int t = 0; t < lead; ++t) next(sn);
  }
  // The column-list entry at the cursor (-1 past the end), then on by one.
  int next(const SP_SNmatrix *sn) {
    while (j >= 0 && s >= sn->u_colptr[j + 1]) {
      --j;
      if (j >= 0) s = sn->u_colptr[j];
    }
    return j >= 0 ? s++ : -1;
  }
};

LowerAhead lowerAhead;
UpperAhead upperIndex, upperValues;  // the block list's entries, then the values

// The L blocks of local block column j below the diagonal, with the solved
// block of supernode i (width w) in VecBuf: every block subtracts its
// product from the rows of its block row that its pattern holds. One
// column: each held row's dot product over the columns of the block, in
// ascending column order, then subtracted; k columns: one dgemm_ into
// blasbuf per block, then the scatter.
void update_below(SP_SNmatrix *sn, int j, int i, int w, int k, int step) {
  const int first = sn->l_colptr[j], end = sn->l_colptr[j + 1];
  double *const *blocks = sn->l_blocks;
  for (int b = first; b < end; ++b) {
    lowerAhead.step(sn);
    const int I = sn->l_brow[b];
    const double *blk = blocks[b];
    if (I == i || !blk) continue;
    const int nr = sn->l_nrows[b];
    double *target = block_of(I);
    const unsigned pattern = static_cast<unsigned>(sn->l_pattern[b]);
    if (k == 1) {
      const double *__restrict x = VecBuf;
      const double *row = blk;
      for (unsigned bits = pattern; bits; bits &= bits - 1, ++row) {
        double acc = 0.0;
        for (int c = 0; c < w; ++c) acc += x[c] * row[static_cast<size_t>(nr) * c];
        target[__builtin_ctz(bits)] -= acc;
      }
    } else {
      const double one = 1.0, zero = 0.0;
      kov::la::gemm("N", "N", &nr, &k, &w, &one, blk, &nr, VecBuf, &w, &zero, blasbuf, &nr);
      const int wI = SP_SnodeWidth(sn, I);
      int rows[SP_MAX_BLKSIZE + 1];
      const int held = pattern_rows(static_cast<SP_pattern_t>(pattern), rows);
      for (int col = 0; col < k; ++col) {
        double *to = target + static_cast<size_t>(wI) * col;
        const double *from = blasbuf + static_cast<size_t>(nr) * col;
        for (int t = 0; t < held; ++t) to[rows[t]] -= from[t];
      }
    }
    mark_row(I, step);
  }
}

// The U blocks of local block column j, with the solved block (width w) in
// VecBuf: every block (I, J) subtracts the block times the rows of the
// solved block that its column pattern selects from block row I. One
// column: column by column of the block, each selected value times the
// column; k columns: the rows gathered into blasbuf and one dgemm_.
void update_above(SP_SNmatrix *sn, int j, int w, int k, int step) {
  const int first = sn->u_colptr[j], end = sn->u_colptr[j + 1];
  const int *brow = sn->u_col_brow, *blk_at = sn->u_col_blk;
  double *const *blocks = sn->u_blocks;
  for (int s = first; s < end; ++s) {
    // The block list is in another order than the column list: its
    // entries come further ahead than the values themselves.
    if (const int e = upperIndex.next(sn); e >= 0) {
      const int bb = blk_at[e];
      __builtin_prefetch(blocks + bb);
      __builtin_prefetch(sn->u_ncols + bb);
      __builtin_prefetch(sn->u_pattern + bb);
    }
    if (const int e = upperValues.next(sn); e >= 0)
      prefetch_block(blocks[blk_at[e]], static_cast<long long>(SP_SnodeWidth(sn, brow[e])) * sn->u_ncols[blk_at[e]]);
    const int I = brow[s], b = blk_at[s];
    const double *blk = blocks[b];
    if (!blk) continue;
    const int nc = sn->u_ncols[b], wI = SP_SnodeWidth(sn, I);
    double *target = block_of(I);
    const unsigned pattern = static_cast<unsigned>(sn->u_pattern[b]);
    if (k == 1) {
      const double *col = blk;
      for (unsigned bits = pattern; bits; bits &= bits - 1, col += wI) {
        const double xj = VecBuf[__builtin_ctz(bits)];
        for (int r = 0; r < wI; ++r) target[r] -= xj * col[r];
      }
    } else {
      int rows[SP_MAX_BLKSIZE + 1];
      const int held = pattern_rows(static_cast<SP_pattern_t>(pattern), rows);
      for (int col = 0; col < k; ++col) {
        double *to = blasbuf + static_cast<size_t>(nc) * col;
        const double *from = VecBuf + static_cast<size_t>(w) * col;
        for (int t = 0; t < held; ++t) to[t] = from[rows[t]];
      }
      const double minus = -1.0, one = 1.0;
      kov::la::gemm("N", "N", &wI, &k, &nc, &minus, blk, &wI, blasbuf, &nc, &one, target, &wI);
    }
    mark_row(I, step);
  }
  // This process's next step solves with the diagonal block of column j - 1.
  if (j > 0) {
    const int wn = column_width(sn, j - 1);
    prefetch_block(sn->l_blocks[sn->l_colptr[j - 1]], static_cast<long long>(wn) * wn);
  }
}

}  // namespace

void _PermuteBack(SP_DenseMatrix *dense, const int *perm) {
  const int n = dense->nrows, k = dense->ncols;
  if (n <= 0 || k <= 0) return;
  std::vector<char> done(static_cast<size_t>(n), 0);
  std::vector<double> saved(static_cast<size_t>(k));
  auto row = [&](int r, int c) -> double & { return dense->data[static_cast<size_t>(n) * c + r]; };
  for (int j = 0; j < n; ++j) {
    if (done[j]) continue;
    done[j] = 1;
    if (perm[j] == j) continue;
    for (int c = 0; c < k; ++c) saved[c] = row(j, c);
    int cur = j;
    for (;;) {
      const int next = perm[cur];
      // A cycle closes at its start; an index out of range or met twice
      // (no permutation) ends it there too.
      if (next == j || next < 0 || next >= n || done[next]) {
        for (int c = 0; c < k; ++c) row(cur, c) = saved[c];
        break;
      }
      for (int c = 0; c < k; ++c) row(cur, c) = row(next, c);
      done[next] = 1;
      cur = next;
    }
  }
}

void _Distrib(SP_SNmatrix *sn, const SP_DenseMatrix *rhs) {
  size_buffer(sn);
  if (SP_me_cno != 0) return;
  const int k = _RHScolNum;
  if (SP_me_no != 0) {
    for (int m = 0; m < blockindex; ++m)
      MPI_Recv(RhsBuf + blockseq[m], blocksize[m] * k, MPI_DOUBLE, 0, SP_MSG_TAG, SPLUS_COMM_WORLD,
               MPI_STATUS_IGNORE);
    return;
  }
  std::vector<double> block(static_cast<size_t>(SP_BlkSize) * static_cast<size_t>(k > 0 ? k : 1));
  for (int I = 1; I <= sn->nsuper; ++I) {
    const int w = SP_SnodeWidth(sn, I), owner = (I - 1) % SP_rp;
    if (owner == 0) {
      rows_to_block(rhs, sn->snode_start[I] - 1, w, block_of(I));
    } else {
      rows_to_block(rhs, sn->snode_start[I] - 1, w, block.data());
      MPI_Send(block.data(), w * k, MPI_DOUBLE, column_rank(owner, 0), SP_MSG_TAG, SPLUS_COMM_WORLD);
    }
  }
}

void _InterchangeRHS(SP_SNmatrix *sn, const SP_Pivot *pivots, int i) {
  const int k = _RHScolNum, w = SP_SnodeWidth(sn, i), start = sn->snode_start[i];
  const int c = (i - 1) % SP_cp, ri = (i - 1) % SP_rp;
  for (int t = 0; t < w; ++t) {
    const int m = pivots[start + t].brow, o = pivots[start + t].offset;
    if (m == i && o == t) continue;
    const int rm = (m - 1) % SP_rp;
    if (rm == ri) {
      if (SP_me_rno == ri) {
        for (int col = 0; col < k; ++col) std::swap(rhs_at(sn, i, t, col), rhs_at(sn, m, o, col));
        mark_row(i, i);
        mark_row(m, i);
      }
      continue;
    }
    int I = 0, e = 0, partner = 0;
    if (SP_me_rno == ri) {
      I = i, e = t, partner = rm;
    } else if (SP_me_rno == rm) {
      I = m, e = o, partner = ri;
    } else {
      continue;
    }
    for (int col = 0; col < k; ++col) _sendBuf[col] = rhs_at(sn, I, e, col);
    const int peer = column_rank(partner, c);
    MPI_Sendrecv(_sendBuf, k, MPI_DOUBLE, peer, SP_MSG_TAG, _recvBuf, k, MPI_DOUBLE, peer, SP_MSG_TAG,
                 SPLUS_COMM_WORLD, MPI_STATUS_IGNORE);
    for (int col = 0; col < k; ++col) rhs_at(sn, I, e, col) = _recvBuf[col];
    mark_row(I, i);
  }
}

void _LSolve(SP_SNmatrix *sn, const SP_Pivot *pivots) {
  const int k = _RHScolNum, nsuper = sn->nsuper;
  start_sweep(SP_me_cno == 0);
  lowerAhead.start(sn);
  const int from = (SP_me_no - SP_rp + SP_nproc) % SP_nproc, to = (SP_me_no + SP_rp) % SP_nproc;
  if (SP_cp > 1 && first_pass_in(nsuper, [](int s) { return (s - 1) % SP_cp; })) post_pass(from);
  for (int i = 1; i <= nsuper; ++i) {
    const int c = (i - 1) % SP_cp, w = SP_SnodeWidth(sn, i);
    if (SP_me_cno == c) {
      _InterchangeRHS(sn, pivots, i);
      if (SP_me_rno == (i - 1) % SP_rp) {
        double *x = block_of(i);
        solve_diagonal(true, w, k, diagonal_block(sn, i), x);
        mark_row(i, i);
        share_solved(i, w, x);
      } else {
        share_solved(i, w, nullptr);
      }
      update_below(sn, (i - 1) / SP_cp, i, w, k, i);
    }
    if (SP_cp > 1 && i < nsuper) {
      if (SP_me_cno == c) {
        send_changes(i, to);
        post_next_pass(i, nsuper, from);
      } else if (SP_me_cno == (c + 1) % SP_cp) {
        receive_changes(from);
      }
    }
  }
}

void _USolve(SP_SNmatrix *sn, const SP_DenseMatrix *) {
  const int k = _RHScolNum, nsuper = sn->nsuper;
  start_sweep(SP_me_cno == (nsuper - 1) % SP_cp);
  upperIndex.start(sn, 2 * kAhead);
  upperValues.start(sn, kAhead);
  const int from = (SP_me_no + SP_rp) % SP_nproc, to = (SP_me_no - SP_rp + SP_nproc) % SP_nproc;
  if (SP_cp > 1 && first_pass_in(nsuper, [nsuper](int s) { return (nsuper - s) % SP_cp; })) post_pass(from);
  for (int i = nsuper; i >= 1; --i) {
    const int c = (i - 1) % SP_cp, w = SP_SnodeWidth(sn, i), step = nsuper - i + 1;
    if (SP_me_cno == c) {
      if (SP_me_rno == (i - 1) % SP_rp) {
        double *x = block_of(i);
        solve_diagonal(false, w, k, diagonal_block(sn, i), x);
        mark_row(i, step);
        share_solved(i, w, x);
      } else {
        share_solved(i, w, nullptr);
      }
      update_above(sn, (i - 1) / SP_cp, w, k, step);
    }
    if (SP_cp > 1 && i > 1) {
      if (SP_me_cno == c) {
        send_changes(step, to);
        post_next_pass(step, nsuper, from);
      } else if (SP_me_cno == (c - 1 + SP_cp) % SP_cp) {
        receive_changes(from);
      }
    }
  }
}

void _Collect(SP_SNmatrix *sn, SP_DenseMatrix *rhs) {
  if (SP_me_cno == 0 && SP_me_no != 0) {
    int header[2] = {count_of(RhsBufSize), blockindex};
    MPI_Send(header, 2, MPI_INT, 0, SP_MSG_TAG, SPLUS_COMM_WORLD);
    MPI_Send(RhsBuf, header[0], MPI_DOUBLE, 0, SP_MSG_TAG, SPLUS_COMM_WORLD);
    MPI_Send(blocksize, blockindex, MPI_INT, 0, SP_MSG_TAG, SPLUS_COMM_WORLD);
  } else if (SP_me_no == 0) {
    for (int m = 0; m < blockindex; ++m)
      block_to_rows(RhsBuf + blockseq[m], sn->snode_start[1 + m * SP_rp] - 1, blocksize[m], rhs);
    const int k = _RHScolNum;
    std::vector<double> buffer;
    std::vector<int> widths;
    for (int l = 1; l < SP_rp; ++l) {
      int header[2] = {0, 0};
      MPI_Recv(header, 2, MPI_INT, l, SP_MSG_TAG, SPLUS_COMM_WORLD, MPI_STATUS_IGNORE);
      buffer.resize(static_cast<size_t>(header[0]) + 1);
      widths.resize(static_cast<size_t>(header[1]) + 1);
      MPI_Recv(buffer.data(), header[0], MPI_DOUBLE, l, SP_MSG_TAG, SPLUS_COMM_WORLD, MPI_STATUS_IGNORE);
      MPI_Recv(widths.data(), header[1], MPI_INT, l, SP_MSG_TAG, SPLUS_COMM_WORLD, MPI_STATUS_IGNORE);
      size_t pos = 0;
      for (int m = 0; m < header[1]; ++m) {
        const int s = l + m * SP_rp + 1;
        if (s > sn->nsuper || widths[m] != SP_SnodeWidth(sn, s)) break;
        const size_t size = static_cast<size_t>(widths[m]) * k;
        if (pos + size > static_cast<size_t>(header[0])) break;
        block_to_rows(buffer.data() + pos, sn->snode_start[s] - 1, widths[m], rhs);
        pos += size;
      }
    }
  }
  std::free(blocksize);
  std::free(blockseq);
  blocksize = nullptr;
  blockseq = nullptr;
}

int SP_TR_Solve(SP_SNmatrix *sn, const SP_Pivot *pivots, SP_DenseMatrix *rhs, const int *col_perm,
                const int *row_perm) {
  // Every process agrees first whether there is a factorisation to use and
  // a right-hand side that fits it: otherwise nothing is sent or touched.
  int refuse = !sn || !pivots;
  if (SP_me_no == 0 && !refuse) {
    const long long n = sn->n;
    refuse = !rhs || !col_perm || !row_perm || rhs->nrows != n || rhs->ncols < 0 ||
             n * static_cast<long long>(rhs->ncols) > INT_MAX || (n * rhs->ncols > 0 && !rhs->data) ||
             !valid_permutation(col_perm, sn->n) || !valid_permutation(row_perm, sn->n);
  }
  MPI_Allreduce(MPI_IN_PLACE, &refuse, 1, MPI_INT, MPI_MAX, SPLUS_COMM_WORLD);
  if (refuse) return -1;

  _RHScolNum = SP_me_no == 0 ? rhs->ncols : 0;
  MPI_Bcast(&_RHScolNum, 1, MPI_INT, 0, SPLUS_COMM_WORLD);
  const int k = _RHScolNum;
  if (k == 0 || sn->nsuper == 0) return 0;
  VecBuf = alloc<double>(static_cast<long long>(SP_BlkSize) * k);
  _sendBuf = alloc<double>(k);
  _recvBuf = alloc<double>(k);
  if (SP_me_no == 0) {
    // Row row_perm[r] of the permuted right-hand side is row r.
    std::vector<int> inverse(static_cast<size_t>(sn->n));
    for (int r = 0; r < sn->n; ++r) inverse[row_perm[r]] = r;
    _PermuteBack(rhs, inverse.data());
  }
  _Distrib(sn, rhs);
  blasbuf = alloc<double>(static_cast<long long>(SP_BlkSize) * (SP_BlkSize > k ? SP_BlkSize : k));
  passbufSize = 1 + 2LL * blockindex + RhsBufSize;
  passbuf = SP_cp > 1 ? alloc<double>(passbufSize) : nullptr;
  _LSolve(sn, pivots);
  _USolve(sn, rhs);
  std::free(blasbuf);
  std::free(passbuf);
  passbuf = nullptr;
  std::vector<int>().swap(lastChange);
  std::vector<std::pair<int, int>>().swap(changeLog);
  std::free(VecBuf);
  std::free(_sendBuf);
  std::free(_recvBuf);
  blasbuf = VecBuf = _sendBuf = _recvBuf = nullptr;
  _Collect(sn, rhs);
  if (SP_me_no == 0) _PermuteBack(rhs, col_perm);
  std::free(RhsBuf);
  RhsBuf = nullptr;
  RhsBufSize = 0;
  return 0;
}
