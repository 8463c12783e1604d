// QR factorisation A = Q R of every matrix instance of an array, in place,
// with a setup that keeps the reflectors' scalar factors for the solve and
// the extraction. The matrix of an instance spans the row and column axes;
// every other axis counts instances.
//
// Per-instance path (A held whole by one process, or rank 3 and more):
// MAKE_LL2_ON_PG puts the row axis first and the column axis second, both
// whole, the instances spread; LAPACK ?geqrf runs on every instance a
// process holds, and tau holds min(m, n) scalars per local instance.
//
// Distributed path (a rank-2 A spread over processes): A re-blocked onto a
// one-row grid with square blocks (fix_lsq_array_alignement), ScaLAPACK
// p?geqrf, tau the distributed TAU of the local columns.
//
// Both paths depend on A's descriptor alone, so every process takes the
// same one and registers its setups in the same order. The QR family
// reports through its codes only and prints nothing.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <kov/kov-c.h>

#include "vrenk_relayout.h"
#include "vrenk_dense_util.hpp"
#include "vrenk_desc.h"
#include "vrenk_entry.hpp"
#include "vrenk_errors.h"
#include "vrenk_handles.h"
#include "vrenk_la.hpp"
#include "vrenk_movers.h"
#include "vrenk_qr.h"
#include "vrenk_safety.h"

namespace {

using kov::dense::checked_alloc;
using kov::dense::release;

// The instances of a per-instance layout (matrix axes 0 and 1 whole) in
// this process's part: the product of the local extents of the instance
// axes; one for rank 2, whose tau every process keeps.
long local_count(VRENK_descriptor_p a2) {
  long count = 1;
  for (int k = 2; k < a2->rank; ++k) count *= a2->subgrid_sizes[k];
  return count;
}

// Whether this process holds the instances it counts. A rank-2 matrix
// held whole lives on one process only: another process may still carry
// a storage address (the caller's storage given everywhere, or a shared
// segment), which must not be factored.
bool holds(VRENK_descriptor_p a2) {
  if (!a2->local_data_address) return false;
  for (int k = 0; k < a2->rank; ++k)
    if (a2->subgrid_sizes[k] < 1) return false;
  return a2->subgrid_sizes[0] == a2->extents[0] && a2->subgrid_sizes[1] == a2->extents[1];
}

}  // namespace

extern "C" {

int kov_i_qr_argscheck(VRENK_descriptor_p a, int row, int col) {
  if (int rc = validate_vrenk_array(a)) return rc;
  if (a->rank == 1) return KOV_ERR_ARG_RANK;
  if (!type_is_scalapack(a)) return KOV_ERR_ARG_DTYPE;
  if (row == col || row >= a->rank || row < 0 || col < 0 || col >= a->rank) return KOV_ERR_ARG_AXISNUM;
  return 0;
}

int kov_i_geqrf_1(int m, int n, void *a, int lda, void *tau, long count, int type) {
  return kov::dispatch_type<kov::FloatingTypes>(type, [&](auto e) {
    using T = typename decltype(e)::type;
    const int k = std::min(m, n);
    const int lwork = std::max(1, 32 * n);
    std::vector<T> work(lwork);
    T *base = static_cast<T *>(a);
    T *t = static_cast<T *>(tau);
    for (long i = 0; i < count; ++i) {
      int info = 0;
      kov::la::geqrf(&m, &n, base + static_cast<std::size_t>(i) * lda * n, &lda, t + static_cast<std::size_t>(i) * k,
                     work.data(), &lwork, &info);
      if (info != 0) return KOV_ERR_INTERNAL;
    }
    return 0;
  });
}

int KOV_i_qr_parallel(VRENK_descriptor_p a, void *tau, int row, int col) {
  blacs_clean();
  kov::Proxy a2(a, kov::Access::read_write);
  fix_lsq_array_alignement(a, a2.out(), a2.map(), nullptr, nullptr, nullptr, row, col);
  const int m = a2->extents[0], n = a2->extents[1];
  int info = 0;
  if (kov::la::in_grid(a2)) {
    const int one = 1;
    const int *desc = kov::la::desc_of(a2);
    kov::la::BlacsComm comm(a2);
    kov::dispatch_type<kov::FloatingTypes>(a->type, [&](auto e) {
      using T = typename decltype(e)::type;
      T *p = static_cast<T *>(a2->local_data_address), *t = static_cast<T *>(tau);
      // The work size from a query in the call's own type.
      T query[4] = {};
      int lwork = -1;
      kov::la::pgeqrf(&m, &n, p, &one, &one, desc, t, query, &lwork, &info);
      if (info == 0) {
        lwork = std::max(1, kov::la::work_answer(query[0]));
        std::vector<T> work(lwork);
        kov::la::pgeqrf(&m, &n, p, &one, &one, desc, t, work.data(), &lwork, &info);
      }
    });
  }
  a2.release();
  blacs_clean();
  return info < 0 ? KOV_ERR_INTERNAL : 0;
}

int kov_i_qr(VRENK_descriptor_p a, int row, int col, int *id) {
  if (int rc = kov_i_qr_argscheck(a, row, col)) return rc;
  const int m = a->extents[row], n = a->extents[col], k = std::min(m, n);
  const std::size_t size = static_cast<std::size_t>(type_size(a->type));
  int position = -1;
  void *tau = nullptr;
  int rc = 0;
  if (are_local(1, &a, &position) == 1 || a->rank > 2) {
    kov::Proxy a2(a, kov::Access::read_write);
    MAKE_LL2_ON_PG(a, a2.out(), row, col, 0, 1, a2.map(), a->procgrid_descriptor, a2.fill());
    const long count = local_count(a2);
    if (count > 0 && k > 0) tau = checked_alloc(size * k * count);
    if (count > 0 && holds(a2))
      rc = kov_i_geqrf_1(m, n, a2->local_data_address, std::max(m, 1), tau, count, a->type);
  } else {
    tau = checked_alloc(size * std::max(k, 1));
    rc = KOV_i_qr_parallel(a, tau, row, col);
  }
  *id = kov_i_qr_register(a->type, tau, k, row, col);
  return rc;
}

// The QR family reports nothing: its codes are the whole answer.
constexpr kov::Road kQuiet{.open = kov::Open::after_lock, .report = kov::Report::none};

int KOV_qr_factor(KOV_array_t a, int row_axis, int col_axis, int *setup_id) {
  return kov::entry<kQuiet>("KOV_qr_factor", [&](kov::Call &call) {
    kov::NameScope named("KOV_qr_factor");
    VRENK_descriptor_p da = VRENK_i_translate_to_vrenk_desc(a);
    call.lock(VRENK_PGRID_LOCK_ALL, da);
    if (!setup_id) return KOV_ERR_ARG_NULL;
    return kov_i_qr(da, row_axis, col_axis, setup_id);
  });
}

int KOV_qr_free(int *setup_id) {
  return kov::entry<kQuiet>("KOV_qr_free", [&] { return setup_id ? kov_i_qr_free(setup_id) : KOV_ERR_ARG_SETUP; });
}

}  // extern "C"
