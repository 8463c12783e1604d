// KOV_qp: the public road of the quadratic programming solver. The
// operands are locked at request level 0 for the whole call; the entry
// holds no mutex of its own and reports nothing of its own (its codes are
// returned, the same on every process).
#include <kov/kov-c.h>
#include <kov/kov_errno-c.h>

#include "vrenk_entry.hpp"
#include "vrenk_handles.h"
#include "vrenk_optim_attr.h"
#include "vrenk_optim_backend.h"
#include "vrenk_proc_grid.h"
#include "vrenk_qp.h"

namespace {

int qp(void *const handles[9], int *iterations, void *tolerance, KOV_qp_attr_t attributes, kov::Call &call) {
  (void)iterations;
  (void)tolerance;
  kov_qp_operands_t ops;
  kov_i_qp_translate(handles, &ops);
  call.lock_mixed(VRENK_PGRID_LOCK_ALL, ops.record[0], ops.record[1], ops.record[2], ops.record[3],
                  ops.record[4], ops.record[5], ops.record[6], ops.record[7], ops.record[8]);
  if (int rc = kov_i_qp_check_args(&ops)) return rc;
  int solver = 0;
  if (attributes) KOV_i_qp_attr_get(attributes, KOV_QP_SOLVER_TYPE, &solver);
  if (kov_i_qp_is_sparse(&ops) && ((solver != 0 && solver != 1) || !check_sparse_intf(solver)))
    return KOV_ERR_NOTSUPPORT;
  // The iteration is not part of the library yet.
  return KOV_ERR_NOTSUPPORT;
}

}  // namespace

extern "C" {

int KOV_qp(KOV_array_t A_eq, KOV_array_t Q, KOV_array_t A_in, KOV_array_t c, KOV_array_t b_eq, KOV_array_t b_in,
           KOV_array_t l, KOV_array_t u, KOV_array_t x, int *iterations, void *tolerance,
           KOV_qp_attr_t attributes) {
  void *const handles[9] = {A_eq, Q, A_in, c, b_eq, b_in, l, u, x};
  return kov::entry<kov::Road{.open = kov::Open::after_lock, .report = kov::Report::none}>(
      "KOV_qp", [&](kov::Call &call) { return qp(handles, iterations, tolerance, attributes, call); });
}

}  // extern "C"
