// KOV_qp: the public road of the quadratic programming solver. The
// operands are locked at request level 0 for the whole call; the entry
// holds no mutex of its own and reports nothing of its own (its codes are
// returned, the same on every process).
//
// After the checks the call works on double copies: every given matrix
// that is not double (on the sparse path, not a double coordinate matrix)
// gets a working form, and the vectors are copied into vectors of the
// default layout. x is written back in its own type after the iteration,
// whatever its outcome.
#include <kov/kov-c.h>
#include <kov/kov_errno-c.h>

#include <memory>

#include "lp_operands.h"
#include "qp_iteration.h"
#include "sparse_desc.h"
#include "vrenk_desc.h"
#include "vrenk_entry.hpp"
#include "vrenk_handles.h"
#include "vrenk_movers.h"
#include "vrenk_optim_attr.h"
#include "vrenk_optim_backend.h"
#include "vrenk_proc_grid.h"
#include "vrenk_qp.h"
#include "vrenk_solver_helpers.h"

namespace kov::qp {

namespace {

enum Position { A_EQ, Q, A_IN, C, B_EQ, B_IN, L, U, X };

// The matrices' working forms that the call made, freed with the record.
struct Made {
  void *matrix[3] = {};
  bool sparse = false;
  ~Made() {
    for (void *&a : matrix)
      if (a) sparse ? KOV_free_sparse(&a) : VRENK_free(&a);
  }
};

// *out := the working form of the matrix at pos (null when absent).
int working(const kov_qp_operands_t &ops, int pos, Made *made, KOV_array_t *out) {
  void *record = ops.record[pos];
  *out = record;
  if (!record) return 0;
  if (made->sparse) {
    const auto *s = static_cast<const Sparse_desc_t *>(record);
    if (s->stype == KOV_SPARSE_COO && s->dtype == KOV_TYPE_REAL8) return 0;
  } else if (static_cast<const VRENK_descriptor_t *>(record)->type == KOV_TYPE_REAL8) {
    return 0;
  }
  void *copy = nullptr;
  if (int rc = convert_qp_array(record, &copy, KOV_TYPE_REAL8)) return rc;
  if (copy != record) made->matrix[pos] = copy;
  *out = copy;
  return 0;
}

// to := the caller's vector at pos as doubles (nothing when absent).
int copy_in(const kov_qp_operands_t &ops, int pos, Vec *to) {
  if (!ops.record[pos] || !*to) return 0;
  kov::lp::Doubles work(static_cast<VRENK_descriptor_p>(ops.record[pos]));
  if (work.rc) return work.rc;
  return VRENK_i_copy_array(work.d, to->desc());
}

// The caller's x := from, in x's element type.
int copy_out(const Vec &from, VRENK_descriptor_p x) {
  kov::lp::Doubles work(x);
  if (work.rc) return work.rc;
  if (int rc = VRENK_i_copy_array(from.desc(), work.d)) return rc;
  if (!work.made) return 0;
  void *back = x;
  return convert_qp_array(work.d, &back, 0);
}

int extent(const kov_qp_operands_t &ops, int pos) {
  if (!ops.record[pos]) return 0;
  if (ops.kind[pos] == KOV_DESC_KIND_SPARSE) return static_cast<const Sparse_desc_t *>(ops.record[pos])->m;
  return static_cast<const VRENK_descriptor_t *>(ops.record[pos])->extents[0];
}

template <class T>
int solve(const kov_qp_operands_t &ops, bool sparse, const kov_sparse_direct_binding &binding,
          int *iterations, T *tolerance, int verbosity) {
  auto *xd = static_cast<VRENK_descriptor_p>(ops.record[X]);
  Problem p;
  p.n = xd->extents[0];
  p.m_e = extent(ops, A_EQ);
  p.m_in = extent(ops, A_IN);
  p.sparse = sparse;
  p.binding = binding;
  const int limit = *iterations > 0 ? *iterations : 100;
  const double tol = *tolerance > 0 ? static_cast<double>(*tolerance) : p.n * epsilon();
  Made made;
  made.sparse = sparse;
  if (int rc = working(ops, A_EQ, &made, &p.A_eq)) return rc;
  if (int rc = working(ops, Q, &made, &p.Q)) return rc;
  if (int rc = working(ops, A_IN, &made, &p.A_in)) return rc;
  p.c = Vec(p.n);
  p.l = Vec(p.n);
  p.u = Vec(p.n);
  p.b_eq = Vec(p.m_e);
  p.b_in = Vec(p.m_in);
  const std::pair<int, Vec *> vectors[] = {{C, &p.c}, {L, &p.l}, {U, &p.u}, {B_EQ, &p.b_eq}, {B_IN, &p.b_in}};
  for (const auto &[pos, vec] : vectors)
    if (int rc = copy_in(ops, pos, vec)) return rc;
  std::unique_ptr<Path> path = sparse ? make_sparse_path(p) : make_dense_path(p);
  if (!path) return KOV_ERR_NOTSUPPORT;
  Iterate it = make_iterate(p);
  int count = 0;
  double mu = 0.0;
  const int code = iterate(p, *path, &it, limit, tol, verbosity, &count, &mu);
  path.reset();
  if (code != 0 && code != KOV_ERR_MAXITER && code != KOV_ERR_PROBLEM_SINGULAR) return code;
  *iterations = count;
  *tolerance = static_cast<T>(mu);
  if (int rc = copy_out(it.x, xd)) return rc;
  return code;
}

int qp(void *const handles[9], int *iterations, void *tolerance, KOV_qp_attr_t attributes, kov::Call &call) {
  kov_qp_operands_t ops;
  kov_i_qp_translate(handles, &ops);
  call.lock_mixed(VRENK_PGRID_LOCK_ALL, ops.record[0], ops.record[1], ops.record[2], ops.record[3],
                  ops.record[4], ops.record[5], ops.record[6], ops.record[7], ops.record[8]);
  if (int rc = kov_i_qp_check_args(&ops)) return rc;
  int solver = 0, verbosity = 0;
  if (attributes) {
    KOV_i_qp_attr_get(attributes, KOV_QP_SOLVER_TYPE, &solver);
    KOV_i_qp_attr_get(attributes, KOV_QP_VERBOSITY, &verbosity);
  }
  const bool sparse = kov_i_qp_is_sparse(&ops);
  kov_sparse_direct_binding binding{};
  if (sparse && ((solver != 0 && solver != 1) || !kov_i_bind_sparse_direct(solver, &binding)))
    return KOV_ERR_NOTSUPPORT;
  if (static_cast<const VRENK_descriptor_t *>(ops.record[X])->type == KOV_TYPE_REAL4)
    return solve(ops, sparse, binding, iterations, static_cast<float *>(tolerance), verbosity);
  return solve(ops, sparse, binding, iterations, static_cast<double *>(tolerance), verbosity);
}

}  // namespace
}  // namespace kov::qp

extern "C" {

int KOV_qp(KOV_array_t A_eq, KOV_array_t Q, KOV_array_t A_in, KOV_array_t c, KOV_array_t b_eq, KOV_array_t b_in,
           KOV_array_t l, KOV_array_t u, KOV_array_t x, int *iterations, void *tolerance,
           KOV_qp_attr_t attributes) {
  void *const handles[9] = {A_eq, Q, A_in, c, b_eq, b_in, l, u, x};
  return kov::entry<kov::Road{.open = kov::Open::after_lock, .report = kov::Report::none}>(
      "KOV_qp", [&](kov::Call &call) { return kov::qp::qp(handles, iterations, tolerance, attributes, call); });
}

}  // extern "C"
