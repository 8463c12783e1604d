// The dense path's arrays: duplicates in the layouts its kernels need, the
// transposed copy, the system's matrices, vectors replicated on every
// process, and the stacking of the right-hand side and its solution.
#include <mpi.h>

#include <algorithm>
#include <climits>

#include <kov/kov-c.h>

#include "qp_dense.h"
#include "vrenk_desc.h"
#include "vrenk_index.h"
#include "vrenk_movers.h"

namespace kov::qp::dense {

namespace {

// The new handle is written straight through b->out(), so b must be empty on entry: an array it
// already owned would be overwritten without being freed.
int declare(Array *b, int rows, int cols, int type, int *blocks, KOV_boolean_t *local) {
  int extents[2] = {rows, cols};
  return KOV_i_declare_detailed(b->out(), nullptr, 2, extents, type, blocks, nullptr, local,
                                nullptr, KOV_USE_MALLOC);
}

// This process's first global element and count of v, when they form one
// contiguous run (local elements are in increasing global order); *ok
// cleared otherwise.
void run_of(const Vec &v, int *lo, int *k, int *ok) {
  *k = v.local();
  *lo = 0;
  // A process with no elements reports the run (0, 0) and leaves *ok alone, so it does not spoil
  // the plan; tiles skips it.
  if (*k == 0) return;
  int last = 0;
  VRENK_indxl2g(v.desc(), 0, 0, lo);
  VRENK_indxl2g(v.desc(), *k - 1, 0, &last);
  // Local elements 4, 5, 6 give 6 - 4 = 2 = k - 1, a run; 0, 1, 4, 5 give 5 against 3, so not one.
  // The flag is only cleared here, so one flag can gather the verdict over several vectors.
  if (last - *lo != *k - 1) *ok = 0;
}

// Whether the runs (lo[r], k[r]) of the processes with k[r] > 0 tile
// [0, extent).
bool tiles(const std::vector<int> &lo, const std::vector<int> &k, int extent) {
  std::vector<int> order(lo.size());
  for (std::size_t r = 0; r < order.size(); ++r) order[r] = static_cast<int>(r);
  // Runs are visited by first element because rank order need not follow global order.
  std::sort(order.begin(), order.end(), [&](int a, int b) { return lo[a] < lo[b]; });
  int next = 0;
  for (int r : order) {
    if (k[r] == 0) continue;
    // A mismatch is a gap or an overlap. With extent 7, runs (0, 4) and (4, 3) move next from 0 to
    // 4 to 7 and pass; (0, 4) and (5, 2) fail because 5 is not 4.
    if (lo[r] != next) return false;
    next += k[r];
  }
  return next == extent;
}

}  // namespace

Array::~Array() {
  if (a_) VRENK_free(&a_);
}

double *Array::data() const {
  return a_ ? static_cast<double *>(desc()->local_data_address) : nullptr;
}

// Widened before the multiplication, so the product of the two local extents is formed in long.
long Array::local() const {
  return a_ ? static_cast<long>(desc()->subgrid_sizes[0]) * desc()->subgrid_sizes[1] : 0;
}

std::vector<double> replicate(const Vec &v) {
  std::vector<double> whole(static_cast<std::size_t>(v.extent()), 0.0);
  if (!v) return whole;
  int np = 1;
  MPI_Comm_size(comm(), &np);
  if (np == 1) {
    std::copy(v.data(), v.data() + v.local(), whole.begin());
    return whole;
  }
  // With several processes the vector is first copied into an array whose single axis is local,
  // then sent on from process 0.
  KOV_array_t held = nullptr;
  int extent = v.extent(), local = 1;
  if (VRENK_declare(&held, 1, &extent, KOV_TYPE_REAL8, &local) == 0) {
    auto *d = static_cast<VRENK_descriptor_p>(held);
    if (VRENK_i_copy_array(v.desc(), d) == 0 && d->subgrid_sizes[0] == extent)
      std::copy_n(static_cast<const double *>(d->local_data_address), extent, whole.begin());
    VRENK_free(&held);
  }
  // Process 0's copy overwrites everyone's, so all processes return identical values.
  MPI_Bcast(whole.data(), extent * static_cast<int>(sizeof(double)), MPI_BYTE, 0, comm());
  return whole;
}

// Settles the exchange once, from a table that every process receives whole. All therefore reach
// the same runs_ and later enter the same collective calls; a decision taken on local knowledge
// alone could leave them waiting on different ones.
void Gather::plan(const std::vector<const Vec *> &vs) {
  planned_ = true;
  const int nv = static_cast<int>(vs.size());
  int np = 1;
  MPI_Comm_size(comm(), &np);
  // Per vector its run (first element, count), then whether all are runs.
  std::vector<int> mine(2 * nv + 1, 0), all(static_cast<std::size_t>(2 * nv + 1) * np);
  // Starts set because run_of can only clear it.
  mine[2 * nv] = 1;
  for (int i = 0; i < nv; ++i) run_of(*vs[i], &mine[2 * i], &mine[2 * i + 1], &mine[2 * nv]);
  MPI_Allgather(mine.data(), 2 * nv + 1, MPI_INT, all.data(), 2 * nv + 1, MPI_INT, comm());
  lo_.assign(nv, std::vector<int>(np));
  k_.assign(nv, std::vector<int>(np));
  bool ok = true;
  for (int r = 0; r < np; ++r) {
    // Each process contributes 2 nv + 1 integers: with two vectors, process 3's entries start at
    // 15 and its flag is at 19.
    const int *a = &all[static_cast<std::size_t>(2 * nv + 1) * r];
    ok = ok && a[2 * nv] != 0;
    for (int i = 0; i < nv; ++i) {
      lo_[i][r] = a[2 * i];
      k_[i][r] = a[2 * i + 1];
    }
  }
  long total = 0;
  counts_.assign(np, 0);
  displs_.assign(np, 0);
  for (int r = 0; r < np; ++r) {
    long count = 0;
    for (int i = 0; i < nv; ++i) count += k_[i][r];
    // Sums are kept in long and clamped only to keep the casts in range. A clamped value implies
    // total > INT_MAX, which clears runs_, so it never reaches MPI.
    displs_[r] = static_cast<int>(std::min<long>(total, INT_MAX));
    counts_[r] = static_cast<int>(std::min<long>(count, INT_MAX));
    total += count;
  }
  for (int i = 0; i < nv && ok; ++i) ok = tiles(lo_[i], k_[i], vs[i]->extent());
  runs_ = ok && total <= INT_MAX;
  if (!runs_) return;
  recv_.resize(static_cast<std::size_t>(total));
  int rank = 0;
  MPI_Comm_rank(comm(), &rank);
  send_.resize(static_cast<std::size_t>(counts_[rank]));
}

int Gather::run(const std::vector<const Vec *> &vs, const std::vector<std::vector<double> *> &out) {
  if (!planned_) plan(vs);
  if (!runs_) {
    for (std::size_t i = 0; i < vs.size(); ++i) *out[i] = replicate(*vs[i]);
    return 0;
  }
  // Packed in the order of vs, which the unpacking below relies on. The local counts must still be
  // those of the plan, since send_ was sized from them.
  double *to = send_.data();
  for (const Vec *v : vs) to = std::copy_n(v->data(), v->local(), to);
  int rank = 0;
  MPI_Comm_rank(comm(), &rank);
  if (int rc = MPI_Allgatherv(send_.data(), counts_[rank], MPI_DOUBLE, recv_.data(), counts_.data(),
                              displs_.data(), MPI_DOUBLE, comm()))
    return rc;
  for (std::size_t i = 0; i < vs.size(); ++i)
    out[i]->resize(static_cast<std::size_t>(vs[i]->extent()));
  // Each process's block holds its piece of every vector in turn. If process 0 sends 4 and 3
  // elements, process 1's block starts at 7, and its pieces go to their own lo_ offsets.
  for (std::size_t r = 0; r < counts_.size(); ++r) {
    const double *in = recv_.data() + displs_[r];
    for (std::size_t i = 0; i < vs.size(); ++i) {
      std::copy_n(in, k_[i][r], out[i]->data() + lo_[i][r]);
      in += k_[i][r];
    }
  }
  return 0;
}

// The two lists pair up by position, so a vector added or moved in one must be added or moved in
// the other.
int Replicas::refresh(const Iterate &it) {
  return gather_.run({&it.z, &it.s, &it.g, &it.t, &it.y_in, &it.w}, {&z, &s, &g, &t, &y_in, &w});
}

std::vector<int> globals_of(const Vec &v) {
  std::vector<int> g(static_cast<std::size_t>(v.local()));
  for (int l = 0; l < v.local(); ++l) VRENK_indxl2g(v.desc(), l, 0, &g[l]);
  return g;
}

int Stack::put(const Vec &top, const Vec &bottom, const Vec &whole) {
  if (int rc = parts_.run({&top, &bottom}, {&top_, &bottom_})) return rc;
  // Indices are computed once and reused, which is why whole must keep its layout between calls.
  if (whole_at_.empty()) whole_at_ = globals_of(whole);
  const int n = top.extent();
  double *to = whole.data();
  for (std::size_t l = 0; l < whole_at_.size(); ++l) {
    const int g = whole_at_[l];
    // With n = 5, global element 3 comes from top_[3] and element 6 from bottom_[1].
    to[l] = g < n ? top_[g] : bottom_[g - n];
  }
  return 0;
}

int Stack::take(const Vec &whole, const Vec &top, const Vec &bottom) {
  if (int rc = stacked_.run({&whole}, {&whole_})) return rc;
  if (top_at_.empty()) top_at_ = globals_of(top);
  if (bottom_at_.empty()) bottom_at_ = globals_of(bottom);
  const int n = top.extent();
  double *t = top.data(), *b = bottom.data();
  for (std::size_t l = 0; l < top_at_.size(); ++l) t[l] = whole_[top_at_[l]];
  // The inverse of put's split: bottom's element j sits at n + j of the stacked vector.
  for (std::size_t l = 0; l < bottom_at_.size(); ++l) b[l] = whole_[n + bottom_at_[l]];
  return 0;
}

int new_dup_array(KOV_array_t a, Array *b, bool copy) {
  auto *d = static_cast<VRENK_descriptor_p>(a);
  KOV_boolean_t local[2] = {1, 0};
  if (int rc = declare(b, d->extents[0], d->extents[1], d->type, nullptr, local)) return rc;
  return copy ? VRENK_i_copy_array(d, b->desc()) : 0;
}

int new_dup_array_bc(KOV_array_t a, Array *b, int block, bool copy) {
  auto *d = static_cast<VRENK_descriptor_p>(a);
  KOV_boolean_t local[2] = {0, 0};
  int blocks[2] = {block, block};
  if (int rc = declare(b, d->extents[0], d->extents[1], d->type, blocks, local)) return rc;
  return copy ? VRENK_i_copy_array(d, b->desc()) : 0;
}

int new_trs_array(KOV_array_t a, Array *b, bool copy) {
  auto *d = static_cast<VRENK_descriptor_p>(a);
  KOV_boolean_t local[2] = {1, 0};
  if (int rc = declare(b, d->extents[1], d->extents[0], d->type, nullptr, local)) return rc;
  if (!copy) return 0;
  int perm[2] = {1, 0};
  // A single row or column goes through the send routine instead of KOV_trans, with the same axis
  // permutation.
  if (d->extents[0] == 1 || d->extents[1] == 1) return VRENK_i_new_send(d, b->desc(), perm);
  return KOV_trans(a, b->get(), perm);
}

int create_lp_array2(const Problem &p, Kkt *k) {
  constexpr int kBlock = 32;
  KOV_boolean_t both[2] = {0, 0};
  int blocks[2] = {kBlock, kBlock};
  const int order = p.n + p.m_e;
  if (int rc = declare(&k->M00, p.n, p.n, KOV_TYPE_REAL8, blocks, both)) return rc;
  if (int rc = VRENK_i_zero_elements(k->M00.desc())) return rc;
  // Q takes M00's blocks because compute_m00 scales one into the other by shared local positions.
  if (p.Q)
    if (int rc = new_dup_array_bc(p.Q, &k->Q, kBlock, true)) return rc;
  if (p.A_in) {
    // The transpose is made with axis 0 local, then redistributed into blocks; t is freed at the
    // end of this branch. Ht gets no values here, as compute_m00 writes it whole before using it.
    Array t;
    if (int rc = new_trs_array(p.A_in, &t, true)) return rc;
    if (int rc = new_dup_array_bc(t.get(), &k->At, kBlock, true)) return rc;
    if (int rc = new_dup_array_bc(t.get(), &k->Ht, kBlock, false)) return rc;
    if (int rc = new_dup_array_bc(p.A_in, &k->A_in, kBlock, true)) return rc;
  }
  for (Array *a : {&k->F, &k->F0})
    if (int rc = declare(a, order, order, KOV_TYPE_REAL8, blocks, both)) return rc;
  // F0 must start at zero, since only its two off-diagonal blocks are filled later and compute_m01
  // copies the zero bottom right block into F. F itself needs no clearing: compute_m01 and
  // assemble_m together overwrite it before each factorisation.
  if (int rc = VRENK_i_zero_elements(k->F0.desc())) return rc;
  if (p.m_e == 0) return 0;
  return new_trs_array(p.A_eq, &k->Aet, true);
}

int fill_fixed_part(const Problem &p, Kkt *k) {
  if (k->fixed_filled || p.m_e == 0) return 0;
  // With n = 5 and m_e = 2, A_eq' fills rows 0 to 4 of columns 5 and 6, and A_eq fills rows 5 and
  // 6 of columns 0 to 4.
  if (int rc = section2(k->Aet.get(), k->F0.get(), 0, p.n)) return rc;
  if (int rc = section2(p.A_eq, k->F0.get(), p.n, 0)) return rc;
  // Set only after both copies succeed, so a failed fill is repeated on the next call.
  k->fixed_filled = true;
  return 0;
}

int section2(KOV_array_t a, KOV_array_t b, int row0, int col0) {
  const auto *d = static_cast<VRENK_descriptor_p>(a);
  int lb_a[2] = {0, 0}, ub_a[2] = {d->extents[0], d->extents[1]}, st[2] = {1, 1};
  // Upper bounds are exclusive: a 2 by 5 array placed at (5, 0) covers [5, 7) by [0, 5). The
  // target must have room for that whole range.
  int lb_b[2] = {row0, col0}, ub_b[2] = {row0 + d->extents[0], col0 + d->extents[1]};
  return KOV_ast(a, b, lb_a, ub_a, st, lb_b, ub_b, st, nullptr);
}

}  // namespace kov::qp::dense
