// The messages of the numeric factorisation: pivot records along a process
// row, the diagonal inverse to the diagonal's process row, the L panel
// along each process row and the U block row down each process column.
//
// Every message is tag 101 on SPLUS_COMM_WORLD and matched in sending
// order. Sends are non-blocking and go to the destinations from the one
// after the sender on, round its grid row or column (the next panel's
// owner first); each kind keeps the requests of one group per destination
// and waits for them before it starts the next group, so a receiver never
// has more than one group of a kind in flight from one sender, and a send
// buffer is reused only once its sends are complete. Receives are posted
// in the order the senders send.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "vrenk_la_lapack.hpp"
#include "vrenk_splus.h"

SP_Pivot *SP_PivotVector = nullptr;
SP_pattern_t *SP_Cpatternbuf = nullptr, *SP_Rpatternbuf = nullptr;
int *SP_Cindexbuf = nullptr, *SP_Rindexbuf = nullptr;
double *SP_Cbuffer = nullptr, *SP_Rbuffer = nullptr;
int SP_cindbufsize = 0, SP_rindbufsize = 0;

namespace {

// The sending state between SP_InitComm and SP_FinalComm.
double *_tmpLinv = nullptr;
SP_pattern_t *_CpatternbufOut = nullptr, *_RpatternbufOut = nullptr;
MPI_Request *_pivotSendReqs = nullptr, *_colSendReqs = nullptr, *_rowSendReqs = nullptr, *_linvSendReqs = nullptr;
MPI_Status *_statuses = nullptr;
// The receives of one incoming group: its index and each block.
MPI_Request *_recvReqs = nullptr;
// Sends per destination of the last group of each kind, 0 when none is
// outstanding.
int _lastPivotSize = 0, _lastColSize = 0, _lastRowSize = 0, _lastLinvSize = 0;

MPI_Request *alloc_requests(long long count) {
  auto *r = static_cast<MPI_Request *>(SP_MallocArray(static_cast<size_t>(count > 0 ? count : 1), sizeof(MPI_Request)));
  for (long long t = 0; t < count; ++t) r[t] = MPI_REQUEST_NULL;
  return r;
}

// Completes the last group of one kind: per_dest sends to each of dests.
void wait_group(MPI_Request *reqs, int *last, int dests) {
  if (*last > 0 && dests > 0) MPI_Waitall(*last * dests, reqs, _statuses);
  *last = 0;
}

// The other processes of this process's row (ranks of grid row me_rno) or
// column (ranks of grid column me_cno).
int row_peer(int c) { return SP_me_rno + SP_rp * c; }
int col_peer(int r) { return r + SP_rp * SP_me_cno; }

bool all_tiny(const double *v, long long count) {
  for (long long t = 0; t < count; ++t)
    if (!(v[t] >= -SP_Epsilon && v[t] <= SP_Epsilon)) return false;
  return true;
}

// One outgoing group of blocks: the blocks first .. end-1 of the arrays,
// each holding popcount(pattern) x width values.
struct Group {
  const SP_pattern_t *pattern;
  const int *index;
  double **blocks;
  int first, end, width;
};

// Drops the numerically zero blocks of g, then sends the patterns (0 for
// an absent block) and the indices of the range from the first to the
// last remaining block, and the values of every remaining block, to each
// destination; an empty pattern message when nothing remains.
void send_group(const Group &g, SP_pattern_t *out, MPI_Request *reqs, int *last, int ndest, int (*peer)(int),
                int skip) {
  int lo = -1, hi = -1;
  for (int b = g.first; b < g.end; ++b) {
    if (!g.blocks[b]) continue;
    const long long values = static_cast<long long>(SP_OrderOfInt(g.pattern[b])) * g.width;
    if (SP_DropTinyBlock(&g.blocks[b], values)) continue;
    if (lo < 0) lo = b;
    hi = b;
  }
  if (ndest <= 0) return;
  MPI_Comm comm = SPLUS_COMM_WORLD;
  int t = 0, per = 0;
  const int count = lo < 0 ? 0 : hi - lo + 1;
  for (int b = 0; b < count; ++b) out[b] = g.blocks[lo + b] ? g.pattern[lo + b] : 0;
  // Destinations from the one after this process on, round the grid: the
  // next grid column (row) holds the next panel, the first to be needed.
  for (int step = 1; step <= ndest; ++step) {
    const int dest = peer((skip + step) % (ndest + 1));
    per = 0;
    MPI_Isend(out, count, PATTYPE_MPI, dest, SP_MSG_TAG, comm, &reqs[t++]);
    ++per;
    if (count == 0) continue;
    MPI_Isend(g.index + lo, count, INDEXTYPE_MPI, dest, SP_MSG_TAG, comm, &reqs[t++]);
    ++per;
    for (int b = lo; b <= hi; ++b) {
      if (!g.blocks[b]) continue;
      MPI_Isend(g.blocks[b], SP_OrderOfInt(g.pattern[b]) * g.width, ELEMTYPE_MPI, dest, SP_MSG_TAG, comm,
                &reqs[t++]);
      ++per;
    }
  }
  *last = per;
}

// Receives one group from src: the patterns, then the indices and the
// values of each non-zero pattern packed one after the other.
// The patterns give every later message's size, so the index and value
// receives are all posted at once, in sending order, and completed
// together.
int get_group(int src, int width, SP_pattern_t *patterns, int maxcount, int *index, double *values) {
  MPI_Comm comm = SPLUS_COMM_WORLD;
  MPI_Status status;
  MPI_Recv(patterns, maxcount, PATTYPE_MPI, src, SP_MSG_TAG, comm, &status);
  int count = 0;
  MPI_Get_count(&status, PATTYPE_MPI, &count);
  if (count == 0) return 0;
  int t = 0;
  MPI_Irecv(index, count, INDEXTYPE_MPI, src, SP_MSG_TAG, comm, &_recvReqs[t++]);
  double *at = values;
  for (int b = 0; b < count; ++b) {
    if (!patterns[b]) continue;
    const int n = SP_OrderOfInt(patterns[b]) * width;
    MPI_Irecv(at, n, ELEMTYPE_MPI, src, SP_MSG_TAG, comm, &_recvReqs[t++]);
    at += n;
  }
  MPI_Waitall(t, _recvReqs, MPI_STATUSES_IGNORE);
  return count;
}

}  // namespace

int SP_DropTinyBlock(double **block, long long count) {
  if (!*block || !all_tiny(*block, count)) return 0;
  std::free(*block);
  *block = nullptr;
  return 1;
}

void SP_InitComm(void) {
  _lastPivotSize = _lastColSize = _lastRowSize = _lastLinvSize = 0;
  _tmpLinv = SP_MallocElem(static_cast<size_t>(SP_BlkSize_SQ));
  _CpatternbufOut = static_cast<SP_pattern_t *>(SP_MallocArray(static_cast<size_t>(SP_cindbufsize) + 1, sizeof(SP_pattern_t)));
  _RpatternbufOut = static_cast<SP_pattern_t *>(SP_MallocArray(static_cast<size_t>(SP_rindbufsize) + 1, sizeof(SP_pattern_t)));
  const long long cols = static_cast<long long>(SP_maxNumColSendBlks + 2) * (SP_cp - 1);
  const long long rows = static_cast<long long>(SP_maxNumRowSendBlks + 2) * (SP_rp - 1);
  _pivotSendReqs = alloc_requests(SP_cp - 1);
  _colSendReqs = alloc_requests(cols);
  _rowSendReqs = alloc_requests(rows);
  _linvSendReqs = alloc_requests(SP_cp);
  const long long most = std::max(std::max(cols, rows), static_cast<long long>(SP_cp));
  _statuses = static_cast<MPI_Status *>(SP_MallocArray(static_cast<size_t>(most) + 1, sizeof(MPI_Status)));
  _recvReqs = alloc_requests(static_cast<long long>(std::max(SP_cindbufsize, SP_rindbufsize)) + 1);
}

void SP_FinalComm(void) {
  // Every send completes before its buffer goes.
  if (SP_cp > 1) wait_group(_pivotSendReqs, &_lastPivotSize, SP_cp - 1);
  if (SP_cp > 1) wait_group(_colSendReqs, &_lastColSize, SP_cp - 1);
  if (SP_rp > 1) wait_group(_rowSendReqs, &_lastRowSize, SP_rp - 1);
  wait_group(_linvSendReqs, &_lastLinvSize, SP_cp);
  std::free(_tmpLinv);
  std::free(_CpatternbufOut);
  std::free(_RpatternbufOut);
  std::free(_pivotSendReqs);
  std::free(_colSendReqs);
  std::free(_rowSendReqs);
  std::free(_linvSendReqs);
  std::free(_statuses);
  std::free(_recvReqs);
  _recvReqs = nullptr;
  _tmpLinv = nullptr;
  _CpatternbufOut = _RpatternbufOut = nullptr;
  _pivotSendReqs = _colSendReqs = _rowSendReqs = _linvSendReqs = nullptr;
  _statuses = nullptr;
}

void SP_pivot_send_MPI(SP_SNmatrix *sn, int k) {
  if (k >= sn->nsuper || SP_cp == 1) return;
  wait_group(_pivotSendReqs, &_lastPivotSize, SP_cp - 1);
  const int w = SP_SnodeWidth(sn, k);
  int t = 0;
  for (int step = 1; step < SP_cp; ++step)
    MPI_Isend(&SP_PivotVector[sn->snode_start[k]], w * static_cast<int>(sizeof(SP_Pivot)), MPI_CHAR,
              row_peer((SP_me_cno + step) % SP_cp), SP_MSG_TAG, SPLUS_COMM_WORLD, &_pivotSendReqs[t++]);
  _lastPivotSize = 1;
}

void SP_get_pivot_MPI(SP_SNmatrix *sn, int k) {
  const int w = SP_SnodeWidth(sn, k);
  MPI_Recv(&SP_PivotVector[sn->snode_start[k]], w * static_cast<int>(sizeof(SP_Pivot)), MPI_CHAR,
           row_peer((k - 1) % SP_cp), SP_MSG_TAG, SPLUS_COMM_WORLD, MPI_STATUS_IGNORE);
}

void SP_send_linv_MPI(SP_SNmatrix *sn, int k) {
  if (k >= sn->nsuper) return;
  wait_group(_linvSendReqs, &_lastLinvSize, SP_cp);
  const int w = SP_SnodeWidth(sn, k);
  const double *diag = sn->l_blocks[sn->l_colptr[(k - 1) / SP_cp]];
  std::memcpy(_tmpLinv, diag, sizeof(double) * static_cast<size_t>(w) * w);
  int info = 0;
  kov::la::trtri("L", "U", &w, _tmpLinv, &w, &info);
  for (int step = 1; step <= SP_cp; ++step)
    MPI_Isend(_tmpLinv, w * w, ELEMTYPE_MPI, row_peer((SP_me_cno + step) % SP_cp), SP_MSG_TAG, SPLUS_COMM_WORLD,
              &_linvSendReqs[step - 1]);
  _lastLinvSize = 1;
}

void SP_col_send_MPI(SP_SNmatrix *sn, int k) {
  if (k >= sn->nsuper) return;
  if (SP_cp > 1) wait_group(_colSendReqs, &_lastColSize, SP_cp - 1);
  const int j = (k - 1) / SP_cp;
  int first = sn->l_colptr[j];
  const int end = sn->l_colptr[j + 1];
  if (first < end && sn->l_brow[first] == k) ++first;  // the diagonal block stays
  const Group g{sn->l_pattern, sn->l_brow, sn->l_blocks, first, end, SP_SnodeWidth(sn, k)};
  send_group(g, _CpatternbufOut, _colSendReqs, &_lastColSize, SP_cp - 1, row_peer, SP_me_cno);
}

int SP_get_col_MPI(SP_SNmatrix *sn, int k) {
  return get_group(row_peer((k - 1) % SP_cp), SP_SnodeWidth(sn, k), SP_Cpatternbuf, SP_cindbufsize, SP_Cindexbuf,
                   SP_Cbuffer);
}

void SP_row_send_MPI(SP_SNmatrix *sn, int k) {
  if (k >= sn->nsuper) return;
  if (SP_rp > 1) wait_group(_rowSendReqs, &_lastRowSize, SP_rp - 1);
  const int i = (k - 1) / SP_rp;
  const Group g{sn->u_pattern, sn->u_bcol, sn->u_blocks, sn->u_rowptr[i], sn->u_rowptr[i + 1], SP_SnodeWidth(sn, k)};
  send_group(g, _RpatternbufOut, _rowSendReqs, &_lastRowSize, SP_rp - 1, col_peer, SP_me_rno);
}

int SP_get_row_MPI(SP_SNmatrix *sn, int k) {
  return get_group(col_peer((k - 1) % SP_rp), SP_SnodeWidth(sn, k), SP_Rpatternbuf, SP_rindbufsize, SP_Rindexbuf,
                   SP_Rbuffer);
}
