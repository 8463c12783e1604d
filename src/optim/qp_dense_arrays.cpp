// The dense path's arrays: duplicates in the layouts its kernels need, the
// transposed copy, the system's matrices, vectors replicated on every
// process, and section copies between vectors.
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

int declare(Array *b, int rows, int cols, int type, int *blocks, KOV_boolean_t *local) {
  int extents[2] = {rows, cols};
  return KOV_i_declare_detailed(b->out(), nullptr, 2, extents, type, blocks, nullptr, local,
                                nullptr, KOV_USE_MALLOC);
}

// The section [offset, offset + n) of axis 0 between two rank-1 arrays.
int section(KOV_array_t a, int a_lo, KOV_array_t b, int b_lo, int n) {
  if (n <= 0) return 0;
  int lb_a = a_lo, ub_a = a_lo + n, st = 1, lb_b = b_lo, ub_b = b_lo + n;
  return KOV_ast(a, b, &lb_a, &ub_a, &st, &lb_b, &ub_b, &st, nullptr);
}

// This process's first global element and count of v, when they form one
// contiguous run (local elements are in increasing global order); *ok
// cleared otherwise.
void run_of(const Vec &v, int *lo, int *k, int *ok) {
  *k = v.local();
  *lo = 0;
  if (*k == 0) return;
  int last = 0;
  VRENK_indxl2g(v.desc(), 0, 0, lo);
  VRENK_indxl2g(v.desc(), *k - 1, 0, &last);
  if (last - *lo != *k - 1) *ok = 0;
}

// Whether the runs (lo, k) of the processes with k > 0 tile [0, extent).
template <class Lo, class K>
bool tiles(const std::vector<int> &order, Lo lo, K k, int extent) {
  int next = 0;
  for (int r : order) {
    if (k(r) == 0) continue;
    if (lo(r) != next) return false;
    next += k(r);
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
  KOV_array_t held = nullptr;
  int extent = v.extent(), local = 1;
  if (VRENK_declare(&held, 1, &extent, KOV_TYPE_REAL8, &local) == 0) {
    auto *d = static_cast<VRENK_descriptor_p>(held);
    if (VRENK_i_copy_array(v.desc(), d) == 0 && d->subgrid_sizes[0] == extent)
      std::copy_n(static_cast<const double *>(d->local_data_address), extent, whole.begin());
    VRENK_free(&held);
  }
  MPI_Bcast(whole.data(), extent * static_cast<int>(sizeof(double)), MPI_BYTE, 0, comm());
  return whole;
}

void Replicas::plan(const Iterate &it) {
  planned_ = true;
  int np = 1;
  MPI_Comm_size(comm(), &np);
  int mine[5] = {0, 0, 0, 0, 1};
  run_of(it.z, &mine[0], &mine[1], &mine[4]);
  run_of(it.y_in, &mine[2], &mine[3], &mine[4]);
  std::vector<int> all(static_cast<std::size_t>(5) * np);
  MPI_Allgather(mine, 5, MPI_INT, all.data(), 5, MPI_INT, comm());
  owners_.assign(np, Run{});
  std::vector<int> by_n(np), by_m(np);
  bool ok = true;
  long total = 0;
  for (int r = 0; r < np; ++r) {
    const int *a = &all[static_cast<std::size_t>(5) * r];
    owners_[r] = Run{a[0], a[1], a[2], a[3]};
    ok = ok && a[4] != 0;
    by_n[r] = by_m[r] = r;
    total += 4L * a[1] + 2L * a[3];
  }
  std::sort(by_n.begin(), by_n.end(),
            [&](int a, int b) { return owners_[a].lo_n < owners_[b].lo_n; });
  std::sort(by_m.begin(), by_m.end(),
            [&](int a, int b) { return owners_[a].lo_m < owners_[b].lo_m; });
  ok = ok && total <= INT_MAX &&
       tiles(
           by_n, [&](int r) { return owners_[r].lo_n; }, [&](int r) { return owners_[r].k_n; },
           it.z.extent()) &&
       tiles(
           by_m, [&](int r) { return owners_[r].lo_m; }, [&](int r) { return owners_[r].k_m; },
           it.y_in.extent());
  runs_ = ok;
  if (!runs_) return;
  counts_.assign(np, 0);
  displs_.assign(np, 0);
  for (int r = 0, at = 0; r < np; ++r) {
    counts_[r] = 4 * owners_[r].k_n + 2 * owners_[r].k_m;
    displs_[r] = at;
    at += counts_[r];
  }
  recv_.resize(static_cast<std::size_t>(total));
  send_.resize(static_cast<std::size_t>(4 * it.z.local() + 2 * it.y_in.local()));
}

int Replicas::refresh(const Iterate &it) {
  if (!planned_) plan(it);
  const Vec *n_vectors[4] = {&it.z, &it.s, &it.g, &it.t}, *m_vectors[2] = {&it.y_in, &it.w};
  std::vector<double> *n_whole[4] = {&z, &s, &g, &t}, *m_whole[2] = {&y_in, &w};
  if (!runs_) {
    for (int k = 0; k < 4; ++k) *n_whole[k] = replicate(*n_vectors[k]);
    for (int k = 0; k < 2; ++k) *m_whole[k] = replicate(*m_vectors[k]);
    return 0;
  }
  double *out = send_.data();
  for (const Vec *v : n_vectors) out = std::copy_n(v->data(), v->local(), out);
  for (const Vec *v : m_vectors) out = std::copy_n(v->data(), v->local(), out);
  int rank = 0;
  MPI_Comm_rank(comm(), &rank);
  if (int rc = MPI_Allgatherv(send_.data(), counts_[rank], MPI_DOUBLE, recv_.data(), counts_.data(),
                              displs_.data(), MPI_DOUBLE, comm()))
    return rc;
  for (auto *whole : n_whole) whole->resize(static_cast<std::size_t>(it.z.extent()));
  for (auto *whole : m_whole) whole->resize(static_cast<std::size_t>(it.y_in.extent()));
  for (std::size_t r = 0; r < owners_.size(); ++r) {
    const Run &o = owners_[r];
    const double *in = recv_.data() + displs_[r];
    for (auto *whole : n_whole) {
      std::copy_n(in, o.k_n, whole->data() + o.lo_n);
      in += o.k_n;
    }
    for (auto *whole : m_whole) {
      std::copy_n(in, o.k_m, whole->data() + o.lo_m);
      in += o.k_m;
    }
  }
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
  if (p.Q)
    if (int rc = new_dup_array_bc(p.Q, &k->Q, kBlock, true)) return rc;
  if (p.A_in) {
    Array t;
    if (int rc = new_trs_array(p.A_in, &t, true)) return rc;
    if (int rc = new_dup_array_bc(t.get(), &k->At, kBlock, true)) return rc;
    if (int rc = new_dup_array_bc(t.get(), &k->Ht, kBlock, false)) return rc;
    if (int rc = new_dup_array_bc(p.A_in, &k->A_in, kBlock, true)) return rc;
  }
  for (Array *a : {&k->F, &k->F0})
    if (int rc = declare(a, order, order, KOV_TYPE_REAL8, blocks, both)) return rc;
  if (int rc = VRENK_i_zero_elements(k->F0.desc())) return rc;
  if (p.m_e == 0) return 0;
  if (int rc = new_trs_array(p.A_eq, &k->Aet, true)) return rc;
  if (int rc = section2(k->Aet.get(), k->F0.get(), 0, p.n)) return rc;
  return section2(p.A_eq, k->F0.get(), p.n, 0);
}

int section2(KOV_array_t a, KOV_array_t b, int row0, int col0) {
  const auto *d = static_cast<VRENK_descriptor_p>(a);
  int lb_a[2] = {0, 0}, ub_a[2] = {d->extents[0], d->extents[1]}, st[2] = {1, 1};
  int lb_b[2] = {row0, col0}, ub_b[2] = {row0 + d->extents[0], col0 + d->extents[1]};
  return KOV_ast(a, b, lb_a, ub_a, st, lb_b, ub_b, st, nullptr);
}

int put(const Vec &from, const Vec &to, int offset) {
  return section(from.handle(), 0, to.handle(), offset, from.extent());
}

int take(const Vec &from, int offset, const Vec &to) {
  return section(from.handle(), offset, to.handle(), 0, to.extent());
}

}  // namespace kov::qp::dense
