// The augmented KKT matrix of the sparse path, assembled on process 0.
//
// K, rows and columns in the order x, y_eq, y_in, for every stored entry
// (r, c, v) of Q, A_eq and A_in:
//   (x, x)       (r, c)              g_r t_r v, and every diagonal position
//                                    (i, i) once t_i z_i + g_i s_i
//   (x, y_eq)    (c, n + r)          −g_c t_c v
//   (y_eq, x)    (n + r, c)          v
//   (x, y_in)    (c, n + m_e + r)    −g_c t_c v
//   (y_in, x)    (n + m_e + r, c)    y_in_r v
//   (y_in, y_in) (n + m_e + j, same) w_j
//
// Each process makes the triples of its own entries of the three
// matrices from the whole z, s, g, t, y_in and w. Process 0 starts its
// triples with the (y_in, y_in) block and the barrier terms of the
// diagonal positions Q stores nowhere, appends its own, then every other
// process's in rank order. The barrier term of a position Q stores goes
// into one stored entry only (the first on the lowest process that stores
// it), so that a Q holding part of its diagonal, or a diagonal entry
// twice, still gets each term once.
//
// The pattern of K is the same at every assembly of a call: the first one
// sorts the triples into compressed columns and keeps where each triple
// goes, and the later ones place the new values along it (the same
// arrays, the same sums in the same order as a new conversion).
//
// Messages: every process other than 0 sends, matrix by matrix (A_in,
// A_eq, Q, as far as they are given), its entry count (tag 1001) and, when
// it is not 0, the values (tag 1002), row indices (1003) and column
// indices (1004) of the matrix's (x, ·) triples and, for A_in and A_eq, of
// its (·, x) triples. Process 0 receives them with blocking receives from
// process 1, 2, ... in turn, in the order they are sent; each sender
// waits on process 0 alone and process 0 waits on the senders in a fixed
// order, so no cycle of waits can form, whatever the buffering.
#include <mpi.h>

#include <climits>
#include <cstdint>

#include <kov/kov_errno-c.h>

#include "../spsolve/spsolve_common.h"
#include "qp_sp_path.h"
#include "qp_sp_vectors.h"
#include "vrenk_solver_helpers.h"

namespace kov::qp {

namespace {

enum Tag { COUNT = 1001, VALUES = 1002, ROWS = 1003, COLS = 1004 };

// One set of triples.
struct Triples {
  std::vector<double> values;
  std::vector<int> rows, cols;
  void add(int r, int c, double v) {
    rows.push_back(r);
    cols.push_back(c);
    values.push_back(v);
  }
  void append(const Triples &o) {
    values.insert(values.end(), o.values.begin(), o.values.end());
    rows.insert(rows.end(), o.rows.begin(), o.rows.end());
    cols.insert(cols.end(), o.cols.begin(), o.cols.end());
  }
};

// A matrix's triples from this process: the (x, ·) set and, for A_eq and
// A_in, the (·, x) set.
struct Block {
  int count = 0;
  Triples first, second;
};

const Sparse_index_t *local_of(Sparse_desc_p A) {
  return static_cast<const Sparse_format_t *>(A->data)->index;
}

// The scaled entries of a constraint matrix at row offset base.
template <class T>
Block constraint_block(Sparse_desc_p A, int base, const std::vector<T> &gt, const std::vector<T> *row_weight) {
  Block b;
  const Sparse_index_t *loc = local_of(A);
  const T *val = static_cast<const T *>(loc->values);
  b.count = loc->nnz;
  for (int k = 0; k < loc->nnz; ++k) {
    const int r = loc->index1[k], c = loc->index2[k];
    const double v = static_cast<double>(val[k]);
    b.first.add(c, base + r, -static_cast<double>(gt[c]) * v);
    b.second.add(base + r, c, row_weight ? static_cast<double>((*row_weight)[r]) * v : v);
  }
  return b;
}

// Finds which stored diagonal entry of Q carries each position's barrier
// term, and the positions Q lacks (on process 0). Collective.
void find_diagonal(Sparse_desc_p Q, SpKkt *kkt) {
  const int n = kkt->size.n, me = kov::spsolve::rank();
  int P = 1;
  MPI_Comm_size(kov::spsolve::world(), &P);
  std::vector<int> first(static_cast<std::size_t>(n), -1), owner(static_cast<std::size_t>(n), P);
  if (Q) {
    const Sparse_index_t *loc = local_of(Q);
    for (int k = 0; k < loc->nnz; ++k) {
      const int r = loc->index1[k];
      if (r == loc->index2[k] && first[r] < 0) {
        first[r] = k;
        owner[r] = me;
      }
    }
  }
  if (n) MPI_Allreduce(MPI_IN_PLACE, owner.data(), n, MPI_INT, MPI_MIN, kov::spsolve::world());
  kkt->diagonal_entries.clear();
  kkt->missing.clear();
  for (int i = 0; i < n; ++i) {
    if (owner[i] == me) kkt->diagonal_entries.push_back(first[i]);
    if (owner[i] == P && me == 0) kkt->missing.push_back(i);
  }
  int missing = static_cast<int>(kkt->missing.size());
  MPI_Bcast(&missing, 1, MPI_INT, 0, kov::spsolve::world());
  if (me != 0) kkt->missing.assign(static_cast<std::size_t>(missing), 0);
  kkt->diagonal_known = true;
}

template <class T>
Block q_block(Sparse_desc_p Q, const std::vector<T> &gt, const std::vector<double> &barrier,
              const std::vector<int> &diagonal_entries) {
  Block b;
  const Sparse_index_t *loc = local_of(Q);
  const T *val = static_cast<const T *>(loc->values);
  b.count = loc->nnz;
  for (int k = 0; k < loc->nnz; ++k) {
    const int r = loc->index1[k];
    b.first.add(r, loc->index2[k], static_cast<double>(gt[r]) * static_cast<double>(val[k]));
  }
  for (int k : diagonal_entries) b.first.values[k] += barrier[loc->index1[k]];
  return b;
}

void send_set(const Triples &t, MPI_Comm world) {
  const int count = static_cast<int>(t.values.size());
  MPI_Send(t.values.data(), count, MPI_DOUBLE, 0, VALUES, world);
  MPI_Send(t.rows.data(), count, MPI_INT, 0, ROWS, world);
  MPI_Send(t.cols.data(), count, MPI_INT, 0, COLS, world);
}

void send_block(const Block &b, bool two_sets, MPI_Comm world) {
  MPI_Send(&b.count, 1, MPI_INT, 0, COUNT, world);
  if (!b.count) return;
  send_set(b.first, world);
  if (two_sets) send_set(b.second, world);
}

// Appends count triples from process p to process 0's arrays.
void receive_set(int p, int count, SpKkt *kkt, MPI_Comm world) {
  const std::size_t at = kkt->triple_values.size();
  kkt->triple_values.resize(at + count);
  kkt->triple_rows.resize(at + count);
  kkt->triple_cols.resize(at + count);
  MPI_Recv(kkt->triple_values.data() + at, count, MPI_DOUBLE, p, VALUES, world, MPI_STATUS_IGNORE);
  MPI_Recv(kkt->triple_rows.data() + at, count, MPI_INT, p, ROWS, world, MPI_STATUS_IGNORE);
  MPI_Recv(kkt->triple_cols.data() + at, count, MPI_INT, p, COLS, world, MPI_STATUS_IGNORE);
}

void receive_block(int p, bool two_sets, SpKkt *kkt, MPI_Comm world) {
  int count = 0;
  MPI_Recv(&count, 1, MPI_INT, p, COUNT, world, MPI_STATUS_IGNORE);
  if (!count) return;
  receive_set(p, count, kkt, world);
  if (two_sets) receive_set(p, count, kkt, world);
}

// The first conversion: the triples sorted into compressed columns, rows
// ascending within each column (the sort compares indices only, so the
// same triples land in the same order at every assembly), then the
// entries of one position (a Q that stores a position twice) summed into
// one, since the back ends take each position once. Which triple each
// sorted entry holds and which entry of K it is summed into are kept for
// the refills. The arrays keep the room of the triples.
void convert(int total, SpKkt *kkt) {
  std::vector<double> index(static_cast<std::size_t>(total));
  for (int k = 0; k < total; ++k) index[k] = k;
  kov_i_coo_to_csc(kkt->order, kkt->order, total, index.data(), kkt->triple_rows.data(), kkt->triple_cols.data(),
                   &kkt->values, &kkt->rows, &kkt->col_start);
  kkt->csc_source.resize(static_cast<std::size_t>(total));
  kkt->csc_target.resize(static_cast<std::size_t>(total));
  for (int e = 0; e < total; ++e) kkt->csc_source[e] = static_cast<int>(kkt->values[e]);
  int kept = 0;
  for (int c = 0; c < kkt->order; ++c) {
    const int first = kkt->col_start[c], last = kkt->col_start[c + 1];
    kkt->col_start[c] = kept;
    for (int e = first; e < last; ++e) {
      if (kept == kkt->col_start[c] || kkt->rows[kept - 1] != kkt->rows[e]) kkt->rows[kept++] = kkt->rows[e];
      kkt->csc_target[e] = kept - 1;
    }
  }
  kkt->col_start[kkt->order] = kept;
  kkt->nnz = kept;
  kkt->placed = true;
}

// K's values from the triples' current values along the kept placement:
// each entry the first of its triples, the others added in sorted order.
void refill(SpKkt *kkt) {
  const int total = static_cast<int>(kkt->csc_source.size());
  const int *source = kkt->csc_source.data(), *target = kkt->csc_target.data();
  const double *from = kkt->triple_values.data();
  for (int e = 0; e < total; ++e) {
    const double v = from[source[e]];
    if (e > 0 && target[e - 1] == target[e])
      kkt->values[target[e]] += v;
    else
      kkt->values[target[e]] = v;
  }
}

template <class T>
int assemble(const SpMatrices &A, const SpIterate &v, SpKkt *kkt) {
  const int n = kkt->size.n, m_e = kkt->size.m_e, m_in = kkt->size.m_in;
  const MPI_Comm world = kov::spsolve::world();
  const int me = kov::spsolve::rank();
  int P = 1;
  MPI_Comm_size(world, &P);
  const std::int64_t order = static_cast<std::int64_t>(n) + m_e + m_in;
  if (order > INT_MAX) return KOV_ERR_ARG_EXTENTS;
  kkt->order = static_cast<int>(order);
  if (!kkt->diagonal_known) find_diagonal(A.Q, kkt);
  const std::vector<T> z = whole<T>(v.z), s = whole<T>(v.s), g = whole<T>(v.g), t = whole<T>(v.t);
  const std::vector<T> y_in = whole<T>(m_in > 0 ? v.y_in : nullptr), w = whole<T>(m_in > 0 ? v.w : nullptr);
  std::vector<T> gt(static_cast<std::size_t>(n));
  std::vector<double> barrier(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    gt[i] = g[i] * t[i];
    barrier[i] = static_cast<double>(t[i]) * z[i] + static_cast<double>(g[i]) * s[i];
  }
  Block in, eq, q;
  if (m_in > 0) in = constraint_block<T>(A.A_in, n + m_e, gt, &y_in);
  if (m_e > 0) eq = constraint_block<T>(A.A_eq, n, gt, nullptr);
  if (A.Q) q = q_block<T>(A.Q, gt, barrier, kkt->diagonal_entries);
  // The entry count of K, in 64 bits first so that an overflow is seen.
  std::int64_t mine = 2 * static_cast<std::int64_t>(in.count) + 2 * static_cast<std::int64_t>(eq.count) + q.count;
  std::int64_t total = 0;
  MPI_Allreduce(&mine, &total, 1, MPI_INT64_T, MPI_SUM, world);
  total += m_in + static_cast<std::int64_t>(kkt->missing.size());
  if (total > INT_MAX) return KOV_ERR_ARG_EXTENTS;
  if (me != 0) {
    if (m_in > 0) send_block(in, true, world);
    if (m_e > 0) send_block(eq, true, world);
    if (A.Q) send_block(q, false, world);
    MPI_Bcast(&kkt->nnz, 1, MPI_INT, 0, world);
    return 0;
  }
  Triples all;
  all.values.reserve(static_cast<std::size_t>(total));
  all.rows.reserve(static_cast<std::size_t>(total));
  all.cols.reserve(static_cast<std::size_t>(total));
  for (int j = 0; j < m_in; ++j) all.add(n + m_e + j, n + m_e + j, static_cast<double>(w[j]));
  for (int i : kkt->missing) all.add(i, i, barrier[i]);
  for (const Triples *set : {&in.first, &in.second, &eq.first, &eq.second, &q.first}) all.append(*set);
  kkt->triple_values = std::move(all.values);
  kkt->triple_rows = std::move(all.rows);
  kkt->triple_cols = std::move(all.cols);
  for (int p = 1; p < P; ++p) {
    if (m_in > 0) receive_block(p, true, kkt, world);
    if (m_e > 0) receive_block(p, true, kkt, world);
    if (A.Q) receive_block(p, false, kkt, world);
  }
  if (!kkt->placed) convert(static_cast<int>(total), kkt);
  refill(kkt);
  MPI_Bcast(&kkt->nnz, 1, MPI_INT, 0, world);
  return 0;
}

}  // namespace

int assemble_sp_m(const SpMatrices &A, const SpIterate &v, SpKkt *kkt) {
  return by_type(v.x, [&](auto e) { return assemble<typename decltype(e)::type>(A, v, kkt); });
}

}  // namespace kov::qp
