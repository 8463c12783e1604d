// The numeric factorisation P A Q = L U on the distributed supernodal
// blocks, right-looking, one panel at a time.
//
// Schedule of step l (every process, in the same order): the interchanges
// of panel l outside it; on the grid row of block row l the diagonal
// inverse is received, the U block row formed and sent down each process
// column; then the trailing update, with look-ahead: a grid column whose
// next block column u has all its children done updates u alone, factors
// it and sends it, and only then updates the rest. Panel 1 is factored
// before the loop and its zero pivots are summed before any of its
// messages leave, so a run that stops there leaves nothing in flight; a
// zero pivot later lets the run go to the end, where every message has
// been received. The working state is released on every way out.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "vrenk_la_lapack.hpp"
#include "vrenk_splus.h"

namespace {

// The received diagonal inverses and the panel receive buffers, one set
// per step parity (SP_SelectStepBuffers).
double *_localLinv = nullptr;
SP_pattern_t *cpattern_sets = nullptr;
int *cindex_sets = nullptr;
double *cbuffer_sets = nullptr;
int16_t *factored = nullptr;

double *linv_of(int l) { return _localLinv + static_cast<size_t>(l & 1) * SP_BlkSize_SQ; }

template <class T>
T *alloc(long long count) {
  auto *p = static_cast<T *>(SP_MallocArray(static_cast<size_t>(count > 0 ? count : 1), sizeof(T)));
  std::memset(p, 0, sizeof(T) * static_cast<size_t>(count > 0 ? count : 1));
  return p;
}

}  // namespace

void SP_InitNumeric(SP_SNmatrix *sn) {
  int sizes[3] = {SP_cbufsize, SP_rbufsize, SP_ibufsize};
  MPI_Allreduce(MPI_IN_PLACE, sizes, 3, MPI_INT, MPI_MAX, SPLUS_COMM_WORLD);
  SP_cbufsize = sizes[0];
  SP_rbufsize = sizes[1];
  SP_ibufsize = sizes[2];
  SP_cindbufsize = sn->nsuper / SP_rp + 1;
  SP_rindbufsize = sn->nsuper / SP_cp + 1;
  cpattern_sets = alloc<SP_pattern_t>(2LL * SP_cindbufsize);
  cindex_sets = alloc<int>(2LL * SP_cindbufsize);
  cbuffer_sets = alloc<double>(2LL * SP_cbufsize);
  SP_SelectStepBuffers(1);
  SP_Rpatternbuf = alloc<SP_pattern_t>(SP_rindbufsize);
  SP_Rindexbuf = alloc<int>(SP_rindbufsize);
  SP_Rbuffer = alloc<double>(SP_rbufsize);
  SP_PivotVector = alloc<SP_Pivot>(static_cast<long long>(sn->n) + 1);
  _Pbuffer = alloc<double>(static_cast<long long>(SP_rp) * (SP_BlkSize + 3));
  _localLinv = alloc<double>(2LL * SP_BlkSize_SQ);
  SP_InitSblas();
  SP_InitComm();
  SP_InitInterchange();
  factored = alloc<int16_t>(sn->nsuper / SP_cp + 1);
}

void SP_FinalNumeric(SP_Pivot **pivots, int keep) {
  std::free(factored);
  SP_FinalSblas();
  SP_FinalComm();
  SP_FinalInterchange();
  void *buffers[] = {cpattern_sets, cindex_sets, cbuffer_sets, SP_Rpatternbuf, SP_Rindexbuf, SP_Rbuffer,
                     _Pbuffer,      _localLinv};
  for (void *b : buffers) std::free(b);
  factored = nullptr;
  cpattern_sets = nullptr;
  cindex_sets = nullptr;
  cbuffer_sets = nullptr;
  SP_Cpatternbuf = SP_Rpatternbuf = nullptr;
  SP_Cindexbuf = SP_Rindexbuf = nullptr;
  SP_Cbuffer = SP_Rbuffer = _Pbuffer = _localLinv = nullptr;
  if (keep) {
    *pivots = SP_PivotVector;
  } else {
    std::free(SP_PivotVector);
    *pivots = nullptr;
  }
  SP_PivotVector = nullptr;
}

void SP_SelectStepBuffers(int l) {
  const size_t set = static_cast<size_t>(l & 1);
  SP_Cpatternbuf = cpattern_sets + set * SP_cindbufsize;
  SP_Cindexbuf = cindex_sets + set * SP_cindbufsize;
  SP_Cbuffer = cbuffer_sets + set * SP_cbufsize;
}

namespace {

int sum_over_processes(int count) {
  MPI_Allreduce(MPI_IN_PLACE, &count, 1, MPI_INT, MPI_SUM, SPLUS_COMM_WORLD);
  return count;
}

void receive_linv(SP_SNmatrix *sn, int l) {
  const int w = SP_SnodeWidth(sn, l);
  MPI_Recv(linv_of(l), w * w, ELEMTYPE_MPI, SP_BlockOwner(l, l), SP_MSG_TAG, SPLUS_COMM_WORLD, MPI_STATUS_IGNORE);
}

// Applies the received diagonal inverse to U block b of block row l.
void form_block(SP_SNmatrix *sn, int l, int b) {
  if (!sn->u_blocks[b]) return;
  const int w = SP_SnodeWidth(sn, l);
  const double one = 1.0;
  kov::la::trmm("L", "L", "N", "U", &w, &sn->u_ncols[b], &one, linv_of(l), &w, sn->u_blocks[b], &w);
}

// Forms the U block row l with the received diagonal inverse and sends it.
void form_block_row(SP_SNmatrix *sn, int l) {
  receive_linv(sn, l);
  const int i = (l - 1) / SP_rp;
  for (int b = sn->u_rowptr[i]; b < sn->u_rowptr[i + 1]; ++b) form_block(sn, l, b);
  SP_row_send_MPI(sn, l);
}

// U block b of block row l made ready on a single grid row: the step's
// swaps in its block column, its forming with the diagonal inverse and, when
// it is all zero, its drop (what the block row's send would drop: nothing
// travels down a grid column of one process).
void ready_on_one_row(SP_SNmatrix *sn, int l, int b, int now) {
  if (!now) {
    SP_PrefetchBlockColumn(sn, l, b);
    return;
  }
  SP_SwapBlockColumn(sn, l, b);
  form_block(sn, l, b);
  SP_DropTinyBlock(&sn->u_blocks[b], static_cast<long long>(sn->u_ncols[b]) * SP_SnodeWidth(sn, l));
}

// Step l on a single grid row, block column by block column: each U block
// of block row l is swapped, formed and dropped just before its products,
// while its blocks and the pivot rows' blocks of its column are in cache.
// With look-ahead, block column u goes first, then u is factored and sent,
// then the other columns. Every swap, product and drop touches the blocks
// it does in the order of the whole step within each block column, and
// block columns share no storage, so the factors are the same.
//
// The chain of panels is the critical path: panel l + 1 leaves its owner
// only after that owner has finished step l - 1 and received panel l. So
// a process whose next block column is u = l + 2 begins step l + 1 early,
// within step l: once column u has step l's products it receives step
// l + 1's pivots, diagonal inverse and panel, gives u that step's products,
// factors u and sends it, and only then finishes step l; step l + 1 then
// has only its other columns left. Each block column still sees its steps
// in order, a process receives each sender's messages in the order they
// were sent (its panels are factored in ascending order), and the two
// steps in progress keep their received data apart (step parity). Returns
// whether step l + 1 was begun.
bool step_on_one_row(SP_SNmatrix *sn, int l, int u, bool ahead, bool begun, int *zeros) {
  if (begun) {
    SP_UpdateWith(sn, l, u + SP_cp, 0, ready_on_one_row);
    return false;
  }
  SP_TakePivots(sn, l);
  receive_linv(sn, l);
  if (ahead) {
    SP_UpdateWith(sn, l, u, 1, ready_on_one_row);
    _Factor(sn, u, zeros);
    factored[(u - 1) / SP_cp] = 1;
    SP_UpdateWith(sn, l, u + SP_cp, 0, ready_on_one_row);
    return false;
  }
  const int ju = (u - 1) / SP_cp;
  if (SP_cp == 1 || u != l + 2 || u > sn->nsuper || factored[ju] || sn->last_child[ju] > l + 1) {
    SP_UpdateWith(sn, l, u, 2, ready_on_one_row);
    return false;
  }
  SP_UpdateWith(sn, l, u, 1, ready_on_one_row);
  SP_TakePivots(sn, l + 1);
  receive_linv(sn, l + 1);
  SP_UpdateWith(sn, l + 1, u, 1, ready_on_one_row);
  _Factor(sn, u, zeros);
  factored[ju] = 1;
  SP_UpdateWith(sn, l, u + SP_cp, 0, ready_on_one_row);
  return true;
}

}  // namespace

void SP_LUP(SP_SNmatrix *sn, SP_Pivot **pivots, int *status) {
  *status = 0;
  *pivots = nullptr;
  _FindElem(sn, 0, 0, 0, 1);
  // The interchanges pass the block columns from the first one again.
  for (int i = 0; i <= sn->n_lbrows; ++i) sn->l_rowcursor[i] = sn->l_rowptr[i];
  SP_InitNumeric(sn);
  const int nsuper = sn->nsuper;
  int zeros = 0;
  if (SP_me_cno == 0 && nsuper > 0) {
    SP_FactorPanel(sn, 1, &zeros);
    factored[0] = 1;
  }
  if (sum_over_processes(zeros) > 0) {
    *status = 1;
    SP_FinalNumeric(pivots, 0);
    return;
  }
  if (SP_me_cno == 0 && nsuper > 0) SP_SendPanel(sn, 1);

  bool begun = false;  // step l was begun within step l - 1
  for (int l = 1; l < nsuper; ++l) {
    const int u = l + 1 + ((SP_me_cno - l) % SP_cp + SP_cp) % SP_cp;
    const int ju = (u - 1) / SP_cp;
    const bool ahead = u <= nsuper && !factored[ju] && sn->last_child[ju] <= l;
    if (SP_rp == 1) {
      begun = step_on_one_row(sn, l, u, ahead, begun, &zeros);
      continue;
    }
    SP_Interchange(sn, l);
    if ((l - 1) % SP_rp == SP_me_rno) form_block_row(sn, l);
    if (ahead) {
      _Update(sn, l, u, 1);
      _Factor(sn, u, &zeros);
      factored[ju] = 1;
      _Update(sn, l, u + SP_cp, 0);
    } else {
      _Update(sn, l, u, 2);
    }
  }
  const bool failed = sum_over_processes(zeros) > 0;
  SP_FinalNumeric(pivots, !failed);
  if (failed) *status = 1;
}
