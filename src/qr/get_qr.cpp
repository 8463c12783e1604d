// Explicit factors of a QR factorisation: for every matrix instance of the
// factored array A (m x n, k = min(m, n)) the m x k matrix Q with
// orthonormal columns and the k x n upper trapezoidal R, either of them
// omitted. A is not changed.
//
// Q is generated from the reflectors below A's diagonal and the scalar
// factors the setup keeps, so it must read those in the layout the
// factorisation wrote them: per instance when A was held whole by one
// process or has rank 3 and more (Q laid out like A's per-instance copy,
// on the same process for a rank-2 A), the distributed TAU of the one-row
// re-blocked A otherwise. R needs no scalar factors: it is copied per
// instance when A and R lie whole on one process or the rank is above 2,
// through ScaLAPACK on A's own layout otherwise.
//
// The QR family reports through its codes only and prints nothing.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <kov/kov-c.h>

#include "vrenk_relayout.h"
#include "vrenk_dense_util.hpp"
#include "vrenk_desc.h"
#include "vrenk_entry.hpp"
#include "vrenk_errors.h"
#include "vrenk_handles.h"
#include "vrenk_intervals.h"
#include "vrenk_la.hpp"
#include "vrenk_movers.h"
#include "vrenk_proc_grid.h"
#include "vrenk_qr.h"
#include "vrenk_query.h"
#include "vrenk_safety.h"
#include "vrenk_trans.h"

extern "C" {
// The per-instance loops (get_qr_loops.cpp).
int kov_i_lacpy_1(const char *uplo, int m, int n, const void *a, int lda, long a_step, void *b, int ldb,
                  long b_step, long count, int type);
int kov_i_orgqr_1(int m, int n, int k, void *a, int lda, const void *tau, long count, int type);
int kov_i_ungqr_1(int m, int n, int k, void *a, int lda, const void *tau, long count, int type);
}

namespace {


using kov::la::desc_of;

// Same layout on the same processes: one ScaLAPACK descriptor serves both.
bool same_layout(VRENK_descriptor_p a, VRENK_descriptor_p b) {
  return a->procgrid_descriptor == b->procgrid_descriptor && are_aligned(a, b) == 1;
}

// An output operand (a proxy of mode write) in the per-instance layout
// that pairs with a2, the per-instance copy of A: the row axis at 0 and the
// column axis at 1, both whole. For rank 2 it lies on the process that
// holds a2, for rank 3 and more its instances are spread over pg like
// a2's. Not filled from the operand: the extraction writes every element.
void pair_with(kov::Proxy &out, VRENK_descriptor_p a2, int row, int col, VRENK_procgrid_desc_p pg) {
  VRENK_descriptor_p b = out.operand();
  if (b->rank > 2)
    MAKE_LL2_ON_PG(b, out.out(), row, col, 0, 1, out.map(), pg, out.fill());
  else
    MAKE_LL2_ON_PROC(b, out.out(), row, col, out.map(), holder_of(a2), out.fill());
}

// The transposed copy of a rank-2 operand goes back through the transpose.
int transpose_back(VRENK_descriptor_p copy, VRENK_descriptor_p operand, const int *map) {
  return VRENK_i_trans(copy, &operand, map);
}

// A work array with a2's layout (and ScaLAPACK descriptor).
VRENK_descriptor_p duplicate(VRENK_descriptor_p a2) {
  KOV_array_t h = nullptr;
  KOV_i_duplicate_array(a2, &h);
  return static_cast<VRENK_descriptor_p>(h);
}

// Rows 0 .. rows-1 and columns 0 .. cols-1 of w into the same section of b.
int section(VRENK_descriptor_p w, VRENK_descriptor_p b, int rows, int cols) {
  const int lower[2] = {0, 0}, upper[2] = {rows, cols}, stride[2] = {1, 1};
  return KOV_i_ast(w, b, lower, upper, stride, lower, upper, stride, nullptr);
}

// A work array standing in for a rank-2 output: its leading section of
// the output's extents goes back.
int section_back(VRENK_descriptor_p work, VRENK_descriptor_p output, const int *) {
  return section(work, output, output->extents[0], output->extents[1]);
}

// ---------------------------------------------------------------------- R

int r_per_instance(VRENK_descriptor_p a, VRENK_descriptor_p r, int row, int col) {
  const int m = a->extents[row], n = a->extents[col], k = std::min(m, n);
  kov::Proxy a2(a), r2(r, kov::Access::write);
  MAKE_LL2_ON_PG(a, a2.out(), row, col, 0, 1, a2.map(), a->procgrid_descriptor, a2.fill());
  pair_with(r2, a2, row, col, a->procgrid_descriptor);
  VRENK_i_zero_elements(r2);
  const long count = instances_held(a2, 2);
  int rc = 0;
  if (count > 0 && r2->local_data_address)
    rc = kov_i_lacpy_1("U", k, n, a2->local_data_address, m, static_cast<long>(m) * n, r2->local_data_address, k,
                       static_cast<long>(k) * n, count, a->type);
  a2.release();
  r2.release();
  return rc;
}

int r_distributed(VRENK_descriptor_p a, VRENK_descriptor_p r, int row) {
  kov::Proxy a2(a), r2(r, kov::Access::write, transpose_back);
  // ScaLAPACK takes the row axis first: transposed copies otherwise.
  if (row != 0) {
    get_trans_array_on_pg(a, a2.out(), a2.map(), a2.fill());
    get_trans_array_on_pg(r, r2.out(), r2.map(), r2.fill());
  }
  const int m = a2->extents[0], n = a2->extents[1], k = std::min(m, n);
  kov::Proxy w(r2.get(), kov::Access::write, section_back);
  if (!(m == k && same_layout(a2, r2))) w.hold(duplicate(a2));
  const int rc = VRENK_i_zero_elements(w);
  if (kov::la::in_grid(a2)) {
    const int one = 1;
    kov::la::BlacsComm comm(a2);
    kov::dispatch_type<kov::FloatingTypes>(a->type, [&](auto e) {
      using T = typename decltype(e)::type;
      kov::la::placpy("U", &k, &n, static_cast<const T *>(a2->local_data_address), &one, &one, desc_of(a2),
                      static_cast<T *>(w->local_data_address), &one, &one, desc_of(w));
    });
  }
  w.release();
  a2.release();
  r2.release();
  return rc;
}

// ---------------------------------------------------------------------- Q

int q_per_instance(VRENK_descriptor_p a, const void *tau, VRENK_descriptor_p q, int row, int col) {
  const int m = a->extents[row], n = a->extents[col], k = std::min(m, n);
  kov::Proxy a2(a), q2(q, kov::Access::write);
  MAKE_LL2_ON_PG(a, a2.out(), row, col, 0, 1, a2.map(), a->procgrid_descriptor, a2.fill());
  pair_with(q2, a2, row, col, a->procgrid_descriptor);
  const long count = instances_held(a2, 2);
  int rc = 0;
  if (count > 0 && q2->local_data_address && tau) {
    // The first k columns of every instance, reflectors included; the
    // source instances are m x n apart, Q's m x k.
    kov_i_lacpy_1("N", m, k, a2->local_data_address, m, static_cast<long>(m) * n, q2->local_data_address, m,
                  static_cast<long>(m) * k, count, a->type);
    rc = type_is_complex(a) ? kov_i_ungqr_1(m, k, k, q2->local_data_address, m, tau, count, a->type)
                                  : kov_i_orgqr_1(m, k, k, q2->local_data_address, m, tau, count, a->type);
  }
  a2.release();
  q2.release();
  return rc;
}

int q_distributed(VRENK_descriptor_p a, void *tau, VRENK_descriptor_p q, int row, int col) {
  kov::Proxy a2(a), q2(q, kov::Access::write);
  // A re-blocked exactly as the factorisation did, so that tau matches its
  // columns; Q in the same column blocks.
  fix_lsq_array_alignement(a, a2.out(), a2.map(), q, q2.out(), q2.map(), row, col);
  const int m = a2->extents[0], n = a2->extents[1], k = std::min(m, n);
  kov::Proxy w(q2.get(), kov::Access::write, section_back);
  if (!(n == k && same_layout(a2, q2))) w.hold(duplicate(a2));
  const int copied = VRENK_i_new_send(a2, w, nullptr);
  int info = 0;
  if (kov::la::in_grid(w)) {
    const int one = 1;
    kov::la::BlacsComm comm(w);
    kov::dispatch_type<kov::FloatingTypes>(a->type, [&](auto e) {
      using T = typename decltype(e)::type;
      T *p = static_cast<T *>(w->local_data_address);
      const T *t = static_cast<const T *>(tau);
      // The query in the call's own type; ScaLAPACK may store past WORK(1).
      std::vector<T> query(16);
      int lwork = -1;
      kov::la::pungqr(&m, &k, &k, p, &one, &one, desc_of(w), t, query.data(), &lwork, &info);
      if (info == 0) {
        lwork = std::max(1, kov::la::work_answer(query[0]));
        std::vector<T> work(lwork);
        kov::la::pungqr(&m, &k, &k, p, &one, &one, desc_of(w), t, work.data(), &lwork, &info);
      }
    });
  }
  if (info != 0) {
    w.discard();
    q2.discard();
  }
  w.release();
  a2.release();
  q2.release();
  return info != 0 ? KOV_ERR_INTERNAL : copied;
}

}  // namespace

extern "C" {

int kov_i_get_qr_argscheck(VRENK_descriptor_p a, VRENK_descriptor_p q, VRENK_descriptor_p r, int row, int col) {
  if (int rc = validate_vrenk_array(a)) return rc;
  if (a->rank < 2) return KOV_ERR_ARG_RANK;
  if (!type_is_scalapack(a)) return KOV_ERR_ARG_DTYPE;
  if (row < 0 || row >= a->rank || col < 0 || col >= a->rank || row == col) return KOV_ERR_ARG_AXISNUM;
  const int m = a->extents[row], n = a->extents[col], k = std::min(m, n);
  // Each output: A's rank and type, the given matrix extents, A's extents
  // along every instance axis.
  auto fits = [&](VRENK_descriptor_p b, int rows, int cols) {
    if (int rc = validate_vrenk_array(b)) return rc;
    if (b->rank != a->rank) return KOV_ERR_ARG_RANK;
    if (b->type != a->type) return KOV_ERR_ARG_DTYPE;
    if (b->extents[row] != rows || b->extents[col] != cols) return KOV_ERR_ARG_EXTENTS;
    for (int i = 0; i < a->rank; ++i)
      if (i != row && i != col && b->extents[i] != a->extents[i]) return KOV_ERR_ARG_EXTENTS;
    return 0;
  };
  if (q)
    if (int rc = fits(q, m, k)) return rc;
  if (r)
    if (int rc = fits(r, k, n)) return rc;
  return 0;
}

int kov_i_get_r(VRENK_descriptor_p a, VRENK_descriptor_p r, int row, int col) {
  VRENK_descriptor_p both[2] = {a, r};
  int position = -1;
  if (are_local(2, both, &position) != 1 && a->rank == 2) return r_distributed(a, r, row);
  return r_per_instance(a, r, row, col);
}

// The path follows the factorisation's, which chose it from A alone.
int kov_i_get_q(VRENK_descriptor_p a, void *tau, VRENK_descriptor_p q, int row, int col) {
  int position = -1;
  if (are_local(1, &a, &position) == 1 || a->rank > 2) return q_per_instance(a, tau, q, row, col);
  return q_distributed(a, tau, q, row, col);
}

int kov_i_get_qr(VRENK_descriptor_p a, VRENK_descriptor_p q, VRENK_descriptor_p r, int setup_id) {
  const auto lease = kov::dense::qr_find(setup_id);
  if (!lease) return KOV_ERR_ARG_SETUP;
  const qr_setup_s &setup = *lease;
  const int row = setup.row_axis, col = setup.col_axis;
  if (int rc = kov_i_get_qr_argscheck(a, q, r, row, col)) return rc;
  if (r)
    if (int rc = kov_i_get_r(a, r, row, col)) return rc;
  return q ? kov_i_get_q(a, setup.tau, q, row, col) : 0;
}

// The QR family reports nothing: its codes are the whole answer.
constexpr kov::Road kQuiet{.open = kov::Open::after_lock, .report = kov::Report::none};

int KOV_get_qr(KOV_array_t a, KOV_array_t q, KOV_array_t r, int setup_id) {
  return kov::entry<kQuiet>("KOV_get_qr", [&](kov::Call &call) {
    VRENK_descriptor_p da = VRENK_i_translate_to_vrenk_desc(a);
    VRENK_descriptor_p dq = q ? VRENK_i_translate_to_vrenk_desc(q) : nullptr;
    VRENK_descriptor_p dr = r ? VRENK_i_translate_to_vrenk_desc(r) : nullptr;
    if (dq && dr)
      call.lock(VRENK_PGRID_LOCK_ALL, da, dq, dr);
    else if (dq || dr)
      call.lock(VRENK_PGRID_LOCK_ALL, da, dq ? dq : dr);
    else
      call.lock(VRENK_PGRID_LOCK_ALL, da);
    return kov_i_get_qr(da, dq, dr, setup_id);
  });
}

}  // extern "C"
