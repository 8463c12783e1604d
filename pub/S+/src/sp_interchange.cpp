// Row interchanges of one step outside its panel: the pivots of supernode k
// applied, column by column in order, to the parts of the two rows in the
// block columns not yet passed.
//
// Rows held by one grid row are swapped in place. Rows held by two grid
// rows travel as packed rows between the paired processes of each grid
// column: both partners walk the panel's columns in the same order and
// make the matching call (send, receive or one MPI_Sendrecv) at the same
// column, so the exchange cannot deadlock. When several columns choose one
// location, the rows of the diagonal side are passed along in local slots
// and the location's row crosses the network once each way.
//
// Packed row: 8-byte slots; an integer takes the first 4 bytes of its slot.
// For each of the sender's blocks in ascending block column: the block
// column, a flag (1: absent or all zero, no values follow) and, for flag 0,
// width(J) values; then a slot holding nsuper + 1.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "vrenk_splus.h"

namespace {

double *_IinBuffer = nullptr;
double *_tmpIbuffer = nullptr;
int16_t *_localFlag = nullptr;

void put_int(double *slot, int v) {
  std::memset(slot, 0, sizeof(double));
  std::memcpy(slot, &v, sizeof(int));
}
int get_int(const double *slot) {
  int v = 0;
  std::memcpy(&v, slot, sizeof(int));
  return v;
}

double *slot_of(int column) { return _IinBuffer + static_cast<size_t>(column) * SP_ibufsize; }

int col_peer(int r) { return r + SP_rp * SP_me_cno; }

// The part of row (brow, offset) in one block of block column J: where its
// value of column c (0-based in J) lives, or null when it has no storage.
struct RowPart {
  double **block;  // the block's slot in l_blocks or u_blocks
  SP_pattern_t pattern;
  int ld;          // L: stored rows; U: width of the block row
  int rank;        // L: compressed row; U: the row's offset
  bool upper;
  size_t count;    // values of the block, for allocation
  // The address of the row's value in each column c < width, null where
  // the block stores none (or is absent).
  void columns(int width, double **out) const {
    if (!*block) {
      for (int c = 0; c < width; ++c) out[c] = nullptr;
    } else if (upper) {
      int s = 0;
      for (int c = 0; c < width; ++c)
        out[c] = (pattern >> c) & 1 ? *block + static_cast<size_t>(ld) * s++ + rank : nullptr;
    } else {
      for (int c = 0; c < width; ++c) out[c] = *block + static_cast<size_t>(ld) * c + rank;
    }
  }
};

// The L part of row (I, offset) in the block at position b, or false when
// the row's bit is not in the block's pattern.
bool l_part(SP_SNmatrix *sn, int b, int I, int offset, int J, RowPart *part) {
  (void)I;
  const SP_pattern_t p = sn->l_pattern[b];
  if (!((p >> offset) & 1)) return false;
  *part = RowPart{&sn->l_blocks[b], p, sn->l_nrows[b], SP_BitRank(p, offset), false,
                  static_cast<size_t>(sn->l_nrows[b]) * SP_SnodeWidth(sn, J)};
  return true;
}
RowPart u_part(SP_SNmatrix *sn, int b, int I, int offset) {
  const int wI = SP_SnodeWidth(sn, I);
  return RowPart{&sn->u_blocks[b], sn->u_pattern[b], wI, offset, true, static_cast<size_t>(wI) * sn->u_ncols[b]};
}

// Whether row part p holds only values within the drop tolerance.
bool part_tiny(const RowPart &p, int width) {
  double *at[32];
  p.columns(width, at);
  for (int c = 0; c < width; ++c)
    if (at[c] && !(*at[c] >= -SP_Epsilon && *at[c] <= SP_Epsilon)) return false;
  return true;
}

void ensure(const RowPart &p) {
  if (!*p.block) *p.block = SP_MallocElem(p.count);
}

// Appends one block's part of a row to a packed row.
int pack_part(const RowPart &p, int J, int width, double *out) {
  put_int(out, J);
  bool zero = true;
  if (*p.block) {
    double *at[32];
    p.columns(width, at);
    for (int c = 0; c < width; ++c) {
      out[2 + c] = at[c] ? *at[c] : 0.0;
      if (out[2 + c] != 0.0) zero = false;
    }
  }
  put_int(out + 1, zero ? 1 : 0);
  return zero ? 2 : 2 + width;
}

// Writes a packed entry (flag, values) into one block's part of a row.
void unpack_part(const RowPart &p, int width, const double *entry) {
  const bool zero = get_int(entry + 1) == 1;
  if (zero && !*p.block) return;
  if (!zero) ensure(p);
  double *at[32];
  p.columns(width, at);
  for (int c = 0; c < width; ++c)
    if (at[c]) *at[c] = zero ? 0.0 : entry[2 + c];
}

// Calls f(part, J) for every block of row (brow, offset) this process holds
// in the block columns not yet passed, in ascending block column.
template <class F>
void for_row_parts(SP_SNmatrix *sn, int brow, int offset, F f) {
  const int i = (brow - 1) / SP_rp;
  for (int t = sn->l_rowcursor[i]; t < sn->l_rowptr[i + 1]; ++t) {
    const int J = sn->l_row_bcol[t];
    RowPart part;
    if (l_part(sn, sn->l_row_blk[t], brow, offset, J, &part))
      f(part, J);
    else
      f(RowPart{nullptr, 0, 0, 0, false, 0}, J);
  }
  for (int b = sn->u_rowptr[i]; b < sn->u_rowptr[i + 1]; ++b) f(u_part(sn, b, brow, offset), sn->u_bcol[b]);
}

}  // namespace

void SP_InitInterchange(void) {
  _IinBuffer = SP_MallocElem(static_cast<size_t>(SP_BlkSize) * static_cast<size_t>(SP_ibufsize));
  _tmpIbuffer = SP_MallocElem(static_cast<size_t>(SP_ibufsize));
  _localFlag = static_cast<int16_t *>(SP_MallocArray(static_cast<size_t>(SP_BlkSize), sizeof(int16_t)));
  std::memset(_localFlag, 0, sizeof(int16_t) * static_cast<size_t>(SP_BlkSize));
}

void SP_FinalInterchange(void) {
  std::free(_IinBuffer);
  std::free(_tmpIbuffer);
  std::free(_localFlag);
  _IinBuffer = _tmpIbuffer = nullptr;
  _localFlag = nullptr;
}

int _CopyRowToBuffer(SP_SNmatrix *sn, int brow, int offset, double *buffer) {
  int n = 0;
  for_row_parts(sn, brow, offset, [&](const RowPart &p, int J) {
    const int width = SP_SnodeWidth(sn, J);
    if (!p.block) {
      put_int(buffer + n, J);
      put_int(buffer + n + 1, 1);
      n += 2;
    } else {
      n += pack_part(p, J, width, buffer + n);
    }
  });
  put_int(buffer + n, sn->nsuper + 1);
  return n + 1;
}

void _CopyBufferToRow(SP_SNmatrix *sn, const double *buffer, int brow, int offset) {
  const double *entry = buffer;
  for_row_parts(sn, brow, offset, [&](const RowPart &p, int J) {
    // Entries of block columns this row does not hold are skipped.
    while (get_int(entry) < J) entry += 2 + (get_int(entry + 1) == 1 ? 0 : SP_SnodeWidth(sn, get_int(entry)));
    if (get_int(entry) != J || !p.block) return;
    unpack_part(p, SP_SnodeWidth(sn, J), entry);
  });
}

namespace {

// Where the rows of block row m lie in block column J (J > k) on this
// process: the slot of the block holding them (null when the structure has
// none) and how a row is found in it.
struct Side {
  double **block = nullptr;
  SP_pattern_t pattern = 0;  // L: the stored rows; U: the stored columns
  int ld = 0;
  bool upper = false;
  size_t count = 0;
};

Side side_of(SP_SNmatrix *sn, int m, int J) {
  const int im = (m - 1) / SP_rp;
  Side s;
  if (J <= m) {
    const int t = SP_FindSorted(sn->l_row_bcol, sn->l_rowcursor[im], sn->l_rowptr[im + 1], J);
    if (t < 0) return s;
    const int b = sn->l_row_blk[t];
    s = Side{&sn->l_blocks[b], sn->l_pattern[b], sn->l_nrows[b], false,
             static_cast<size_t>(sn->l_nrows[b]) * SP_SnodeWidth(sn, J)};
    return s;
  }
  const int b = SP_FindSorted(sn->u_bcol, sn->u_rowptr[im], sn->u_rowptr[im + 1], J);
  if (b < 0) return s;
  const int wm = SP_SnodeWidth(sn, m);
  return Side{&sn->u_blocks[b], sn->u_pattern[b], wm, true, static_cast<size_t>(wm) * sn->u_ncols[b]};
}

// Row o of a side as a row part; false when the block does not store it.
bool row_of(const Side &s, int o, RowPart *part) {
  if (!s.block) return false;
  if (s.upper) {
    *part = RowPart{s.block, s.pattern, s.ld, o, true, s.count};
    return true;
  }
  if (!((s.pattern >> o) & 1)) return false;
  *part = RowPart{s.block, s.pattern, s.ld, SP_BitRank(s.pattern, o), false, s.count};
  return true;
}

// The columns of block column J (width w) a row part stores, as a mask.
unsigned stored_columns(const RowPart &p, int w) {
  const unsigned all = w >= 32 ? ~0u : (1u << w) - 1u;
  return p.upper ? static_cast<unsigned>(p.pattern) & all : all;
}

// Swaps the values two present row parts both store, column by column.
void swap_parts(const RowPart &a, const RowPart &b, int w) {
  const unsigned ma = stored_columns(a, w), mb = stored_columns(b, w);
  double *xa = *a.block, *xb = *b.block;
  size_t at = static_cast<size_t>(a.rank), bt = static_cast<size_t>(b.rank);
  for (int c = 0; c < w; ++c) {
    const bool ha = (ma >> c) & 1, hb = (mb >> c) & 1;
    if (ha && hb) {
      const double t = xa[at];
      xa[at] = xb[bt];
      xb[bt] = t;
    }
    if (ha) at += static_cast<size_t>(a.ld);
    if (hb) bt += static_cast<size_t>(b.ld);
  }
}

// Swap of row (k, i) with the pivot row, whose part in this block column
// is theirs, within U block mine of block row k. When exactly one of the
// two blocks is absent and the other's row is all within the drop
// tolerance nothing moves; otherwise the absent block is made (zeroed).
void swap_with(const RowPart &mine, const RowPart &theirs, int wJ) {
  if (!*mine.block && !*theirs.block) return;
  if (!*mine.block || !*theirs.block) {
    const RowPart &present = *mine.block ? mine : theirs;
    if (part_tiny(present, wJ)) return;
    ensure(mine);
    ensure(theirs);
  }
  swap_parts(mine, theirs, wJ);
}

// Rows i and o of U block b of block row k swapped in place.
void swap_inside(SP_SNmatrix *sn, int k, int b, int i, int o) {
  double *blk = sn->u_blocks[b];
  if (!blk) return;
  const size_t wk = static_cast<size_t>(SP_SnodeWidth(sn, k));
  for (int c = 0; c < sn->u_ncols[b]; ++c) {
    double *row = blk + wk * c;
    const double t = row[i];
    row[i] = row[o];
    row[o] = t;
  }
}

// Swap i of panel k, row (k, i) with row (m, o), in the block column of U
// block b of block row k alone. Swaps in different block columns touch
// disjoint storage, so any order over the block columns gives the same
// result as long as each block column sees the swaps in panel order.
void swap_in_block(SP_SNmatrix *sn, int k, int i, int m, int o, int b) {
  const int J = sn->u_bcol[b];
  if (m == k) {
    swap_inside(sn, k, b, i, o);
    return;
  }
  RowPart theirs;
  if (!row_of(side_of(sn, m, J), o, &theirs)) return;
  swap_with(u_part(sn, b, k, i), theirs, SP_SnodeWidth(sn, J));
}

}  // namespace

void _LocalInterchange(SP_SNmatrix *sn, int k, int i, int m, int o) {
  const int ik = (k - 1) / SP_rp;
  for (int b = sn->u_rowptr[ik]; b < sn->u_rowptr[ik + 1]; ++b) swap_in_block(sn, k, i, m, o, b);
}

namespace {

// The pivot block rows of a step other than its own, each with the
// positions in its L and U lists where its last block column was found: a
// step's block columns are visited in ascending order, so each list is
// walked once instead of searched per block column. Two steps may be in
// progress at once (one begun early): a plan per step parity.
struct PivotRow {
  int m, lpos, upos;
};
PivotRow step_rows_of[2][SP_MAX_BLKSIZE + 1];
int row_of_pivot_of[2][SP_MAX_BLKSIZE + 1];  // index into the step's rows, -1 for block row k

void plan_rows(SP_SNmatrix *sn, int k) {
  const int w = SP_SnodeWidth(sn, k), start = sn->snode_start[k];
  PivotRow *step_rows = step_rows_of[k & 1];
  int *row_of_pivot = row_of_pivot_of[k & 1];
  int n = 0;
  for (int i = 0; i < w; ++i) {
    const int m = SP_PivotVector[start + i].brow;
    row_of_pivot[i] = -1;
    if (m == k) continue;
    int q = 0;
    while (q < n && step_rows[q].m != m) ++q;
    if (q == n) {
      const int im = (m - 1) / SP_rp;
      step_rows[n++] = PivotRow{m, sn->l_rowcursor[im], sn->u_rowptr[im]};
    }
    row_of_pivot[i] = q;
  }
}

// The position of J in the ascending keys[lo, end) walked from *pos (from
// lo again when J lies before *pos), or -1.
int walk_to(const int *keys, int lo, int end, int *pos, int J) {
  if (*pos > lo && keys[*pos - 1] >= J) *pos = lo;
  while (*pos < end && keys[*pos] < J) ++*pos;
  return *pos < end && keys[*pos] == J ? *pos : -1;
}

// side_of for a pivot block row of the step, by its walk.
Side side_walked(SP_SNmatrix *sn, PivotRow &r, int J) {
  const int im = (r.m - 1) / SP_rp;
  if (J <= r.m) {
    const int t = walk_to(sn->l_row_bcol, sn->l_rowcursor[im], sn->l_rowptr[im + 1], &r.lpos, J);
    if (t < 0) return Side{};
    const int b = sn->l_row_blk[t];
    return Side{&sn->l_blocks[b], sn->l_pattern[b], sn->l_nrows[b], false,
                static_cast<size_t>(sn->l_nrows[b]) * SP_SnodeWidth(sn, J)};
  }
  const int b = walk_to(sn->u_bcol, sn->u_rowptr[im], sn->u_rowptr[im + 1], &r.upos, J);
  if (b < 0) return Side{};
  const int wm = SP_SnodeWidth(sn, r.m);
  return Side{&sn->u_blocks[b], sn->u_pattern[b], wm, true, static_cast<size_t>(wm) * sn->u_ncols[b]};
}

// The start of step k's interchanges: the grid column of panel k moves its
// row cursors past column k, the others receive the panel's pivots.
void take_pivots(SP_SNmatrix *sn, int k) {
  if ((k - 1) % SP_cp == SP_me_cno) {
    // Only the block rows with a block in column k have one to pass: every
    // earlier column of this grid column was passed at its own step.
    const int j = (k - 1) / SP_cp;
    for (int b = sn->l_colptr[j]; b < sn->l_colptr[j + 1]; ++b) {
      const int i = (sn->l_brow[b] - 1) / SP_rp;
      while (sn->l_rowcursor[i] < sn->l_rowptr[i + 1] && sn->l_row_bcol[sn->l_rowcursor[i]] <= k) ++sn->l_rowcursor[i];
    }
  } else {
    SP_get_pivot_MPI(sn, k);
  }
  plan_rows(sn, k);
}

// Every swap of panel k in U block ub of block row k, in panel order; the
// pivot rows' blocks of this block column are found once per block row.
void swap_block_column(SP_SNmatrix *sn, int k, int ub) {
  const int w = SP_SnodeWidth(sn, k), start = sn->snode_start[k];
  PivotRow *step_rows = step_rows_of[k & 1];
  const int *row_of_pivot = row_of_pivot_of[k & 1];
  const int J = sn->u_bcol[ub], wJ = SP_SnodeWidth(sn, J);
  Side sides[SP_MAX_BLKSIZE + 1];
  bool found[SP_MAX_BLKSIZE + 1] = {};
  for (int i = 0; i < w; ++i) {
    const int m = SP_PivotVector[start + i].brow, o = SP_PivotVector[start + i].offset;
    if (m == k && o == i) continue;
    if (m == k) {
      swap_inside(sn, k, ub, i, o);
      continue;
    }
    const int q = row_of_pivot[i];
    if (!found[q]) {
      sides[q] = side_walked(sn, step_rows[q], J);
      found[q] = true;
    }
    RowPart theirs;
    if (!row_of(sides[q], o, &theirs)) continue;
    swap_with(u_part(sn, ub, k, i), theirs, wJ);
  }
}

void prefetch_values(const double *v, size_t count) {
  const char *at = reinterpret_cast<const char *>(v);
  for (size_t b = 0; b < count * sizeof(double); b += 64) __builtin_prefetch(at + b, 1);
}

}  // namespace

void SP_TakePivots(SP_SNmatrix *sn, int k) { take_pivots(sn, k); }

void SP_SwapBlockColumn(SP_SNmatrix *sn, int k, int ub) { swap_block_column(sn, k, ub); }

void SP_PrefetchBlockColumn(SP_SNmatrix *sn, int k, int ub) {
  const int w = SP_SnodeWidth(sn, k), J = sn->u_bcol[ub];
  PivotRow *step_rows = step_rows_of[k & 1];
  const int *row_of_pivot = row_of_pivot_of[k & 1];
  if (sn->u_blocks[ub]) prefetch_values(sn->u_blocks[ub], static_cast<size_t>(w) * sn->u_ncols[ub]);
  int n = 0;
  for (int i = 0; i < w; ++i) n = std::max(n, row_of_pivot[i] + 1);
  for (int q = 0; q < n; ++q) {
    const Side s = side_walked(sn, step_rows[q], J);
    if (s.block && *s.block) prefetch_values(*s.block, s.count);
  }
}

void SP_Interchange(SP_SNmatrix *sn, int k) {
  const int b = (k - 1) % SP_rp, w = SP_SnodeWidth(sn, k), start = sn->snode_start[k];
  take_pivots(sn, k);
  if (SP_me_rno == b) std::memset(_localFlag, 0, sizeof(int16_t) * static_cast<size_t>(SP_BlkSize));
  MPI_Comm comm = SPLUS_COMM_WORLD;
  const auto same = [&](int j, int m, int o) {
    return SP_PivotVector[start + j].brow == m && SP_PivotVector[start + j].offset == o;
  };
  // When every pivot row lies in this grid row (always so on one grid
  // row), the swaps are applied block by block, each block column taking
  // the panel's swaps in order while its block stays in cache.
  bool all_local = true;
  for (int i = 0; i < w && all_local; ++i) all_local = (SP_PivotVector[start + i].brow - 1) % SP_rp == b;
  if (all_local) {
    if (SP_me_rno != b) return;
    const int ik = (k - 1) / SP_rp;
    for (int ub = sn->u_rowptr[ik]; ub < sn->u_rowptr[ik + 1]; ++ub) swap_block_column(sn, k, ub);
    return;
  }
  for (int i = 0; i < w; ++i) {
    const int m = SP_PivotVector[start + i].brow, o = SP_PivotVector[start + i].offset;
    if (m == k && o == i) continue;
    const int r = (m - 1) % SP_rp;
    if (r == b) {
      if (SP_me_rno == b) _LocalInterchange(sn, k, i, m, o);
      continue;
    }
    int later = -1;
    bool earlier = false;
    for (int j = i + 1; j < w && later < 0; ++j)
      if (same(j, m, o)) later = j;
    for (int j = 0; j < i && !earlier; ++j) earlier = same(j, m, o);
    if (SP_me_rno == b) {
      const int partner = col_peer(r);
      if (later >= 0) {
        _CopyRowToBuffer(sn, k, i, slot_of(later));
        _localFlag[later] = 1;
        if (!_localFlag[i])
          MPI_Recv(slot_of(i), SP_ibufsize, MPI_DOUBLE, partner, SP_MSG_TAG, comm, MPI_STATUS_IGNORE);
      } else {
        const int n = _CopyRowToBuffer(sn, k, i, _tmpIbuffer);
        if (_localFlag[i])
          MPI_Send(_tmpIbuffer, n, MPI_DOUBLE, partner, SP_MSG_TAG, comm);
        else
          MPI_Sendrecv(_tmpIbuffer, n, MPI_DOUBLE, partner, SP_MSG_TAG, slot_of(i), SP_ibufsize, MPI_DOUBLE, partner,
                       SP_MSG_TAG, comm, MPI_STATUS_IGNORE);
      }
      _CopyBufferToRow(sn, slot_of(i), k, i);
    } else if (SP_me_rno == r) {
      const int partner = col_peer(b);
      if (later >= 0 && !earlier) {
        const int n = _CopyRowToBuffer(sn, m, o, _tmpIbuffer);
        MPI_Send(_tmpIbuffer, n, MPI_DOUBLE, partner, SP_MSG_TAG, comm);
      } else if (later < 0 && earlier) {
        MPI_Recv(slot_of(i), SP_ibufsize, MPI_DOUBLE, partner, SP_MSG_TAG, comm, MPI_STATUS_IGNORE);
        _CopyBufferToRow(sn, slot_of(i), m, o);
      } else if (later < 0) {
        const int n = _CopyRowToBuffer(sn, m, o, _tmpIbuffer);
        MPI_Sendrecv(_tmpIbuffer, n, MPI_DOUBLE, partner, SP_MSG_TAG, slot_of(i), SP_ibufsize, MPI_DOUBLE, partner,
                     SP_MSG_TAG, comm, MPI_STATUS_IGNORE);
        _CopyBufferToRow(sn, slot_of(i), m, o);
      }
    }
  }
}
