// The distribution of the permuted matrix's values from process 0 to the
// owners of their blocks.
//
// Schedule: process 0 walks its compressed columns once, in order, and
// appends each entry owned elsewhere to that owner's batch of 128 records;
// a full batch leaves at once (non-blocking, 2048 bytes) and its buffer
// returns to a pool when the send completes. Its own entries are kept in
// walk order. At the end it sends each process, in rank order, a closing
// batch: the records left and the terminator (row 0); it stores its own
// entries while those sends are in flight, then waits for every send.
// Every other process receives batches from process 0 until a record with
// row 0, storing each batch while the next one comes: a batch without row
// 0 promises at least one more message, so its successor's receive is
// posted before the batch is stored, and no receive is ever left posted
// when the stream ends.
// Receivers wait only for process 0, which waits only for its own sends'
// completion: the exchange cannot deadlock.
//
// Process 0 stores its own entries block column by block column (then
// block row by block row) rather than in the scattered order of the input
// columns; see Arrivals. Lookups: every row's and column's supernode, every
// supernode's grid row and column and local index, and every input row's
// permuted row and owning grid row are tabled once, so that an entry
// costs no division; a run of entries of one column finds its block
// column once, and a run in one block finds the block once.
#include <mpi.h>

#include <memory>
#include <vector>

#include "sp_block_slot.h"
#include "vrenk_splus.h"

namespace {

// One value record as it travels: 16 bytes in native byte order.
struct ValueRecord {
  int row;
  int col;
  double value;
};
static_assert(sizeof(ValueRecord) == 16, "a value record is 16 bytes");

constexpr int kRecordBytes = static_cast<int>(sizeof(ValueRecord));

// Per supernode: its grid row and column, and its local block row and
// column on this process (-1 where another grid row or column owns it);
// per row or column 1..n: its supernode, in one look-up.
struct SnodeGrid {
  std::vector<int> grid_row, grid_col, local_row, local_col, snode;
  explicit SnodeGrid(const SP_SNmatrix *sn)
      : grid_row(sn->nsuper + 1, 0), grid_col(sn->nsuper + 1, 0), local_row(sn->nsuper + 1, -1),
        local_col(sn->nsuper + 1, -1), snode(static_cast<size_t>(sn->n) + 1, 0) {
    for (int s = 1; s <= sn->nsuper; ++s)
      for (int c = sn->snode_start[s]; c < sn->snode_start[s + 1]; ++c) snode[c] = s;
    // Counted cyclically, without a division per supernode.
    for (int s = 1, gr = 0, gc = 0, lr = 0, lc = 0; s <= sn->nsuper; ++s) {
      grid_row[s] = gr;
      grid_col[s] = gc;
      if (gr == SP_me_rno) local_row[s] = lr++;
      if (gc == SP_me_cno) local_col[s] = lc++;
      if (++gr == SP_rp) gr = 0;
      if (++gc == SP_cp) gc = 0;
    }
  }
};

// What storing one value did to the status: nothing, a refusal (-2) or
// an allocation (-3).
enum class Event { none, refused, allocated };

// Stores values into this process's blocks as the element lookup with
// allocation would: a value outside the structure is dropped, a block is
// allocated zeroed when its first value arrives.
class Placer {
 public:
  Placer(SP_SNmatrix *sn, const SnodeGrid &grid) : sn_(sn), grid_(grid) {}

  Event put(int row, int col, double value) {
    const int n = sn_->n;
    if (row < 1 || row > n || col < 1 || col > n) return refuse();
    if (col != col_) enter_column(col);
    const int I = grid_.snode[row];
    const int i = grid_.local_row[I];
    if (j_ < 0 || i < 0) return refuse();
    if (I != I_) {
      I_ = I;
      pos_ = I < J_ ? SP_FindSorted(sn_->u_bcol, sn_->u_rowptr[i], sn_->u_rowptr[i + 1], J_)
                    : SP_FindSorted(sn_->l_brow, sn_->l_colptr[j_], sn_->l_colptr[j_ + 1], I);
    }
    if (pos_ < 0) return refuse();
    const int r = row - sn_->snode_start[I];
    const bool upper = I < J_;
    const bool present = (upper ? sn_->u_blocks : sn_->l_blocks)[pos_] != nullptr;
    double *at = upper ? splus::u_slot(sn_, pos_, r, c_, SP_SnodeWidth(sn_, I), 1)
                       : splus::l_slot(sn_, pos_, r, c_, wJ_, 1);
    if (!at) return Event::refused;
    *at = value;
    return present ? Event::none : Event::allocated;
  }

  // Groups of values: local block columns (L blocks), then n_lbcols +
  // local block rows (U blocks), and the last for values outside this
  // process's blocks.
  int groups() const { return sn_->n_lbcols + sn_->n_lbrows + 1; }

 private:
  static Event refuse() {
    sp_errno = -2;
    return Event::refused;
  }

  void enter_column(int col) {
    col_ = col;
    J_ = grid_.snode[col];
    j_ = grid_.local_col[J_];
    c_ = col - sn_->snode_start[J_];
    wJ_ = SP_SnodeWidth(sn_, J_);
    I_ = -1;
    pos_ = -1;
  }

  SP_SNmatrix *sn_;
  const SnodeGrid &grid_;
  // The current column: its block column, local index (-1 when not
  // owned), offset and width; the block row last met in it and its block.
  int col_ = -1, J_ = 0, j_ = -1, c_ = 0, wJ_ = 0;
  int I_ = -1, pos_ = -1;
};

// A process's values in the order they reach it, stored at the end group
// by group (block column by block column, then block row by block row),
// so that one block column's index and blocks are met together instead of
// in the scattered order of the input columns. Within a group the values
// keep their order, so a value given twice keeps the later one, and the
// status is left as storing them one by one in arrival order leaves it:
// the kind of the last event, where a block's allocation comes with its
// first value.
class Arrivals {
 public:
  // A value with its group (Placer::groups).
  void add(int row, int col, double value, int group) {
    records_.push_back(ValueRecord{row, col, value});
    groups_.push_back(group);
  }
  void reserve(size_t count) {
    records_.reserve(count);
    groups_.reserve(count);
  }

  // Stores every value; progress, when given, is called now and then.
  template <class Progress>
  void store(Placer &placer, Progress &&progress) {
    const size_t count = records_.size();
    std::vector<int> start(static_cast<size_t>(placer.groups()) + 1, 0);
    for (int g : groups_) ++start[static_cast<size_t>(g) + 1];
    for (size_t g = 1; g < start.size(); ++g) start[g] += start[g - 1];
    // The values themselves are moved into group order (with their
    // arrival index), so that the stores read them in sequence.
    struct Arrived {
      ValueRecord v;
      int k;
    };
    std::vector<Arrived> sorted(count);
    for (size_t k = 0; k < count; ++k)
      sorted[static_cast<size_t>(start[static_cast<size_t>(groups_[k])]++)] = Arrived{records_[k], static_cast<int>(k)};
    int last = -1;
    Event kind = Event::none;
    for (size_t t = 0; t < count; ++t) {
      const Arrived &a = sorted[t];
      const Event e = placer.put(a.v.row, a.v.col, a.v.value);
      if (e != Event::none && a.k > last) {
        last = a.k;
        kind = e;
      }
      if ((t & 4095) == 4095) progress();
    }
    if (last >= 0) sp_errno = kind == Event::refused ? -2 : -3;
  }

 private:
  std::vector<ValueRecord> records_;
  std::vector<int> groups_;
};

// Process 0's outgoing batches: one filling buffer per destination, taken
// from a pool whose buffers return when their sends complete. The pool
// holds every batch of a matrix of up to kMostSpare full batches, so that
// process 0 walks on without waiting for a slow receiver; beyond that its
// memory stays bounded and it waits for the oldest sends.
class Batches {
 public:
  Batches(int nproc, long long values, MPI_Comm comm)
      : comm_(comm),
        slots_(nproc + spare(values)),
        storage_(new ValueRecord[static_cast<size_t>(slots_) * SP_VALUE_BATCH]),
        requests_(slots_, MPI_REQUEST_NULL),
        current_(nproc, -1),
        filled_(nproc, 0) {
    for (int s = slots_ - 1; s >= 0; --s) free_.push_back(s);
  }
  ~Batches() { MPI_Waitall(slots_, requests_.data(), MPI_STATUSES_IGNORE); }
  Batches(const Batches &) = delete;
  Batches &operator=(const Batches &) = delete;

  void add(int q, const ValueRecord &record) {
    buffer(q)[filled_[q]++] = record;
    if (filled_[q] == SP_VALUE_BATCH) send(q);
  }

  // Lets the sends in flight move on while process 0 stores its own
  // values.
  void progress() {
    int done = 0;
    MPI_Testall(slots_, requests_.data(), &done, MPI_STATUSES_IGNORE);
  }

  // The closing batch of q: the records left and the terminator.
  void close(int q) {
    buffer(q)[filled_[q]++] = ValueRecord{0, 0, 0.0};
    send(q);
  }

 private:
  // Buffers in flight beyond one per destination before process 0 waits.
  static constexpr long long kLeastSpare = 256, kMostSpare = 4096;
  static int spare(long long values) {
    const long long batches = values / SP_VALUE_BATCH + 1;
    return static_cast<int>(batches < kLeastSpare ? kLeastSpare : batches > kMostSpare ? kMostSpare : batches);
  }

  ValueRecord *buffer(int q) {
    if (current_[q] < 0) current_[q] = take();
    return &storage_[static_cast<size_t>(current_[q]) * SP_VALUE_BATCH];
  }

  int take() {
    if (free_.empty()) {
      // Every buffer not filling is in flight: wait for one of them.
      int done = MPI_UNDEFINED;
      MPI_Waitany(slots_, requests_.data(), &done, MPI_STATUS_IGNORE);
      return done;
    }
    const int s = free_.back();
    free_.pop_back();
    return s;
  }

  void send(int q) {
    const int s = current_[q];
    MPI_Isend(&storage_[static_cast<size_t>(s) * SP_VALUE_BATCH], filled_[q] * kRecordBytes, MPI_CHAR, q,
              SP_MSG_TAG, comm_, &requests_[s]);
    current_[q] = -1;
    filled_[q] = 0;
  }

  MPI_Comm comm_;
  int slots_;
  std::unique_ptr<ValueRecord[]> storage_;
  std::vector<MPI_Request> requests_;
  std::vector<int> current_, filled_, free_;
};

// A receiver: batches from process 0 until the terminator, each stored in
// arrival order while the next one comes.
void receive_values(Placer &placer, MPI_Comm comm) {
  ValueRecord batch[2][SP_VALUE_BATCH];
  MPI_Request request;
  MPI_Irecv(batch[0], SP_VALUE_BATCH * kRecordBytes, MPI_CHAR, 0, SP_MSG_TAG, comm, &request);
  for (int b = 0;; b ^= 1) {
    MPI_Status status;
    MPI_Wait(&request, &status);
    int bytes = 0;
    MPI_Get_count(&status, MPI_CHAR, &bytes);
    const int count = bytes / kRecordBytes;
    int end = 0;
    while (end < count && batch[b][end].row != 0) ++end;
    const bool last = end < count;
    if (!last) MPI_Irecv(batch[b ^ 1], SP_VALUE_BATCH * kRecordBytes, MPI_CHAR, 0, SP_MSG_TAG, comm, &request);
    for (int t = 0; t < end; ++t) placer.put(batch[b][t].row, batch[b][t].col, batch[b][t].value);
    if (last) return;
  }
}

// Process 0: the walk of the input columns; its own values are stored
// while the last sends are in flight.
void send_values(SP_SNmatrix *sn, const SnodeGrid &grid, Placer &placer, const SP_SparseMatrix *matrix,
                 const int *col_perm, const int *row_perm, MPI_Comm comm) {
  const int n = matrix ? matrix->n : 0;
  // Each input row's permuted row, its supernode and the grid row that
  // owns it (supernode 0 for a row outside the matrix).
  struct RowOwner {
    int row, snode, grid_row;
  };
  std::vector<RowOwner> rows(static_cast<size_t>(n));
  for (int r = 0; r < n; ++r) {
    const int row = row_perm[r] + 1;
    const int I = row >= 1 && row <= sn->n ? grid.snode[row] : 0;
    rows[r] = RowOwner{row, I, I > 0 ? grid.grid_row[I] : 0};
  }
  Batches batches(SP_nproc, matrix ? matrix->nnz : 0, comm);
  Arrivals own;
  if (matrix) own.reserve(static_cast<size_t>(matrix->nnz / SP_nproc) + SP_VALUE_BATCH);
  const int outside = sn->n_lbcols + sn->n_lbrows;
  for (int c = 0; c < n; ++c) {
    const int col = col_perm[c] + 1;
    const int J = col >= 1 && col <= sn->n ? grid.snode[col] : 0;
    const int base = SP_rp * grid.grid_col[J];
    // Process 0's group for an L value of this column.
    const int lower = J > 0 && grid.local_col[J] >= 0 ? grid.local_col[J] : outside;
    for (int t = matrix->col_start[c]; t < matrix->col_start[c + 1]; ++t) {
      const int r = matrix->row_index[t];
      if (r < 0 || r >= n) {
        // Refused where the walk meets it: a row no value can have.
        own.add(0, col, 0.0, outside);
        continue;
      }
      const RowOwner to = rows[r];
      const int owner = base + to.grid_row;
      if (owner != 0) {
        batches.add(owner, ValueRecord{to.row, col, matrix->values[t]});
      } else if (to.snode == 0 || J == 0) {
        own.add(to.row, col, matrix->values[t], outside);
      } else {
        const int group = to.snode < J ? sn->n_lbcols + grid.local_row[to.snode] : lower;
        own.add(to.row, col, matrix->values[t], group);
      }
    }
  }
  for (int q = 1; q < SP_nproc; ++q) batches.close(q);
  own.store(placer, [&batches] { batches.progress(); });
}

}  // namespace

void SP_InitData(SP_SNmatrix *sn, const SP_SparseMatrix *matrix, const int *col_perm, const int *row_perm) {
  _AllocSpace(sn);
  _FindElem(sn, 0, 0, 0, 1);
  const SnodeGrid grid(sn);
  Placer placer(sn, grid);
  if (SP_me_no == 0)
    send_values(sn, grid, placer, matrix, col_perm, row_perm, SPLUS_COMM_WORLD);
  else
    receive_values(placer, SPLUS_COMM_WORLD);
}
