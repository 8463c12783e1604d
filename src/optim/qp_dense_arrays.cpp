// The dense path's arrays: duplicates in the layouts its kernels need, the
// transposed copy, the system's matrices, vectors replicated on every
// process, and section copies between vectors.
#include <mpi.h>

#include <algorithm>

#include <kov/kov-c.h>

#include "qp_dense.h"
#include "vrenk_desc.h"
#include "vrenk_movers.h"

namespace kov::qp::dense {

namespace {

int declare(Array *b, int rows, int cols, int type, int *blocks, KOV_boolean_t *local) {
  int extents[2] = {rows, cols};
  return KOV_i_declare_detailed(b->out(), nullptr, 2, extents, type, blocks, nullptr, local, nullptr,
                                KOV_USE_MALLOC);
}

// The section [offset, offset + n) of axis 0 between two rank-1 arrays.
int section(KOV_array_t a, int a_lo, KOV_array_t b, int b_lo, int n) {
  if (n <= 0) return 0;
  int lb_a = a_lo, ub_a = a_lo + n, st = 1, lb_b = b_lo, ub_b = b_lo + n;
  return KOV_ast(a, b, &lb_a, &ub_a, &st, &lb_b, &ub_b, &st, nullptr);
}

}  // namespace

Array::~Array() {
  if (a_) VRENK_free(&a_);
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

int create_lp_array2(Array *M, Array *M00, Array *M01, int n, int m_e) {
  KOV_boolean_t local[2] = {1, 0};
  if (int rc = declare(M, n + m_e, n + m_e, KOV_TYPE_REAL8, nullptr, local)) return rc;
  if (int rc = declare(M00, n, n, KOV_TYPE_REAL8, nullptr, local)) return rc;
  if (m_e > 0)
    if (int rc = declare(M01, n, m_e, KOV_TYPE_REAL8, nullptr, local)) return rc;
  for (const Array *a : {M, M00, M01})
    if (*a)
      if (int rc = VRENK_i_zero_elements(a->desc())) return rc;
  return 0;
}

int put(const Vec &from, const Vec &to, int offset) {
  return section(from.handle(), 0, to.handle(), offset, from.extent());
}

int take(const Vec &from, int offset, const Vec &to) {
  return section(from.handle(), offset, to.handle(), 0, to.extent());
}

}  // namespace kov::qp::dense
