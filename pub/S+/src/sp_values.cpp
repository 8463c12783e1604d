// The matrix values on their block owners: the block arrays and the buffer
// sizes of the numeric phase, the element lookup in the compressed block
// storage, and the distribution of the permuted matrix from process 0.
//
// Distribution schedule: process 0 walks its compressed columns once and
// appends each entry owned elsewhere to that owner's batch of 128 records,
// sending a batch (blocking, 2048 bytes) as soon as it is full; every other
// process receives batches from process 0 until a record with row 0. At
// the end process 0 sends each process, in rank order, its closing batch:
// the records left and the terminator. Receivers only ever wait for
// process 0 and process 0 never waits for a receiver's answer, so the
// exchange cannot deadlock.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "vrenk_splus.h"

int SP_cbufsize = 0, SP_rbufsize = 0, SP_ibufsize = 0;
int SP_maxNumColSendBlks = 0, SP_maxNumRowSendBlks = 0;

namespace {

// One value record as it travels: 16 bytes in native byte order.
struct ValueRecord {
  int row;
  int col;
  double value;
};
static_assert(sizeof(ValueRecord) == 16, "a value record is 16 bytes");

constexpr int kBatchBytes = SP_VALUE_BATCH * static_cast<int>(sizeof(ValueRecord));

// The last block found, so that a column's run of entries in one block
// needs one search.
struct LookupCache {
  const SP_SNmatrix *sn = nullptr;
  int I = 0, J = 0, pos = -1;
} cache;

bool owns_row(int I) { return (I - 1) % SP_rp == SP_me_rno; }
bool owns_col(int J) { return (J - 1) % SP_cp == SP_me_cno; }

// Stores one value through the lookup; a value outside the structure is
// dropped (the lookup has set the status).
void store(SP_SNmatrix *sn, int row, int col, double value) {
  if (double *at = _FindElem(sn, row, col, 1, 0)) *at = value;
}

}  // namespace

void _AllocSpace(SP_SNmatrix *sn) {
  const int nl = sn->l_colptr[sn->n_lbcols], nu = sn->u_rowptr[sn->n_lbrows];
  // A new factorisation of the same structure starts from empty blocks.
  if (sn->l_blocks)
    for (int b = 0; b < nl; ++b) std::free(sn->l_blocks[b]);
  if (sn->u_blocks)
    for (int b = 0; b < nu; ++b) std::free(sn->u_blocks[b]);
  std::free(sn->l_blocks);
  std::free(sn->u_blocks);
  sn->l_blocks = static_cast<double **>(SP_MallocArray(static_cast<size_t>(nl) + 1, sizeof(double *)));
  sn->u_blocks = static_cast<double **>(SP_MallocArray(static_cast<size_t>(nu) + 1, sizeof(double *)));
  for (int b = 0; b <= nl; ++b) sn->l_blocks[b] = nullptr;
  for (int b = 0; b <= nu; ++b) sn->u_blocks[b] = nullptr;

  SP_cbufsize = SP_rbufsize = SP_maxNumColSendBlks = SP_maxNumRowSendBlks = 0;
  for (int j = 0; j < sn->n_lbcols; ++j) {
    const int J = j * SP_cp + SP_me_cno + 1, w = SP_SnodeWidth(sn, J);
    const int first = sn->l_colptr[j], count = sn->l_colptr[j + 1] - first;
    if (count > 0 && sn->l_brow[first] == J)
      sn->l_blocks[first] = SP_MallocElem(static_cast<size_t>(w) * static_cast<size_t>(w));
    if (count > SP_maxNumColSendBlks) SP_maxNumColSendBlks = count;
    const long long values = static_cast<long long>(sn->l_colrows[j]) * w;
    if (values > SP_cbufsize) SP_cbufsize = static_cast<int>(values);
  }
  SP_ibufsize = 1;
  for (int i = 0; i < sn->n_lbrows; ++i) {
    const int I = i * SP_rp + SP_me_rno + 1, w = SP_SnodeWidth(sn, I);
    const int count = sn->u_rowptr[i + 1] - sn->u_rowptr[i];
    if (count > SP_maxNumRowSendBlks) SP_maxNumRowSendBlks = count;
    const long long values = static_cast<long long>(sn->u_rowcols[i]) * w;
    if (values > SP_rbufsize) SP_rbufsize = static_cast<int>(values);
    // One packed row: a block column slot, a flag slot and the values of
    // each of the row's L and U blocks, and the closing slot.
    long long slots = 1;
    for (int t = sn->l_rowptr[i]; t < sn->l_rowptr[i + 1]; ++t) slots += SP_SnodeWidth(sn, sn->l_row_bcol[t]) + 2;
    for (int b = sn->u_rowptr[i]; b < sn->u_rowptr[i + 1]; ++b) slots += SP_SnodeWidth(sn, sn->u_bcol[b]) + 2;
    if (slots > SP_ibufsize) SP_ibufsize = static_cast<int>(slots);
  }
}

double *_FindElem(SP_SNmatrix *sn, int row, int column, int allocate, int reset) {
  if (reset) {
    cache = LookupCache{};
    return nullptr;
  }
  const auto refuse = [allocate]() -> double * {
    if (allocate) sp_errno = -2;
    return nullptr;
  };
  if (row < 1 || row > sn->n || column < 1 || column > sn->n) return refuse();
  const int I = SP_SnodeOf(sn, row), J = SP_SnodeOf(sn, column);
  if (!owns_row(I) || !owns_col(J)) return refuse();
  const bool upper = I < J;
  int pos = -1;
  if (cache.sn == sn && cache.I == I && cache.J == J && cache.pos >= 0) {
    pos = cache.pos;
  } else if (upper) {
    const int i = (I - 1) / SP_rp;
    pos = SP_FindSorted(sn->u_bcol, sn->u_rowptr[i], sn->u_rowptr[i + 1], J);
  } else {
    const int j = (J - 1) / SP_cp;
    pos = SP_FindSorted(sn->l_brow, sn->l_colptr[j], sn->l_colptr[j + 1], I);
  }
  if (pos < 0) return refuse();
  cache = LookupCache{sn, I, J, pos};
  const int r = row - sn->snode_start[I], c = column - sn->snode_start[J];
  if (upper) {
    const SP_pattern_t pattern = sn->u_pattern[pos];
    if (!((pattern >> c) & 1)) return refuse();
    const int wI = SP_SnodeWidth(sn, I);
    if (!sn->u_blocks[pos]) {
      if (!allocate) return nullptr;
      sn->u_blocks[pos] = SP_MallocElem(static_cast<size_t>(wI) * static_cast<size_t>(sn->u_ncols[pos]));
    }
    return sn->u_blocks[pos] + static_cast<size_t>(wI) * SP_BitRank(pattern, c) + r;
  }
  const SP_pattern_t pattern = sn->l_pattern[pos];
  if (!((pattern >> r) & 1)) return refuse();
  const int rows = sn->l_nrows[pos];
  if (!sn->l_blocks[pos]) {
    if (!allocate) return nullptr;
    sn->l_blocks[pos] = SP_MallocElem(static_cast<size_t>(rows) * static_cast<size_t>(SP_SnodeWidth(sn, J)));
  }
  return sn->l_blocks[pos] + static_cast<size_t>(rows) * c + SP_BitRank(pattern, r);
}

double _EntryValue(SP_SNmatrix *sn, int row, int column, int root) {
  if (row < 1 || row > sn->n || column < 1 || column > sn->n) return 0.0;
  const int owner = SP_BlockOwner(SP_SnodeOf(sn, row), SP_SnodeOf(sn, column));
  double value = 0.0;
  if (SP_me_no == owner) {
    if (const double *at = _FindElem(sn, row, column, 0, 0)) value = *at;
    if (owner != root) MPI_Send(&value, 1, ELEMTYPE_MPI, root, SP_MSG_TAG, SPLUS_COMM_WORLD);
  } else if (SP_me_no == root) {
    MPI_Recv(&value, 1, ELEMTYPE_MPI, owner, SP_MSG_TAG, SPLUS_COMM_WORLD, MPI_STATUS_IGNORE);
  }
  return SP_me_no == root ? value : 0.0;
}

void SP_PrintInternalMatrix(SP_SNmatrix *sn, int root) {
  for (int r = 1; r <= sn->n; ++r) {
    if (SP_me_no == root) std::printf("Row %d:", r);
    for (int c = 1; c <= sn->n; ++c) {
      const double v = _EntryValue(sn, r, c, root);
      if (SP_me_no == root) std::printf(" %3.3f", v);
    }
    if (SP_me_no == root) std::printf("\n");
  }
  if (SP_me_no == 0) std::fflush(stdout);
}

void SP_InitData(SP_SNmatrix *sn, const SP_SparseMatrix *matrix, const int *col_perm, const int *row_perm) {
  _AllocSpace(sn);
  _FindElem(sn, 0, 0, 0, 1);
  MPI_Comm comm = SPLUS_COMM_WORLD;
  if (SP_me_no != 0) {
    ValueRecord batch[SP_VALUE_BATCH];
    for (;;) {
      MPI_Status status;
      MPI_Recv(batch, kBatchBytes, MPI_CHAR, 0, SP_MSG_TAG, comm, &status);
      int bytes = 0;
      MPI_Get_count(&status, MPI_CHAR, &bytes);
      const int count = bytes / static_cast<int>(sizeof(ValueRecord));
      bool done = false;
      for (int t = 0; t < count && !done; ++t) {
        if (batch[t].row == 0)
          done = true;
        else
          store(sn, batch[t].row, batch[t].col, batch[t].value);
      }
      if (done) break;
    }
    return;
  }
  // Process 0: one batch per destination, sent when full.
  std::vector<ValueRecord> batches(static_cast<size_t>(SP_nproc) * SP_VALUE_BATCH);
  std::vector<int> filled(SP_nproc, 0);
  const int n = matrix ? matrix->n : 0;
  for (int c = 0; c < n; ++c) {
    const int col = col_perm[c] + 1, J = SP_SnodeOf(sn, col);
    for (int t = matrix->col_start[c]; t < matrix->col_start[c + 1]; ++t) {
      const int r = matrix->row_index[t];
      if (r < 0 || r >= n) {
        sp_errno = -2;
        continue;
      }
      const int row = row_perm[r] + 1;
      const int owner = SP_BlockOwner(SP_SnodeOf(sn, row), J);
      if (owner == 0) {
        store(sn, row, col, matrix->values[t]);
        continue;
      }
      ValueRecord *batch = &batches[static_cast<size_t>(owner) * SP_VALUE_BATCH];
      batch[filled[owner]++] = ValueRecord{row, col, matrix->values[t]};
      if (filled[owner] == SP_VALUE_BATCH) {
        MPI_Send(batch, kBatchBytes, MPI_CHAR, owner, SP_MSG_TAG, comm);
        filled[owner] = 0;
      }
    }
  }
  for (int q = 1; q < SP_nproc; ++q) {
    ValueRecord *batch = &batches[static_cast<size_t>(q) * SP_VALUE_BATCH];
    batch[filled[q]++] = ValueRecord{0, 0, 0.0};
    MPI_Send(batch, filled[q] * static_cast<int>(sizeof(ValueRecord)), MPI_CHAR, q, SP_MSG_TAG, comm);
  }
}
