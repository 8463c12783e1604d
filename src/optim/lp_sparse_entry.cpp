// KOV_lp_sparse: the public road of the sparse linear-programming solver,
// its checks and the outer predictor-corrector iteration with its stop
// tests, restarts and best iterate.
//
// Process 0 decides: err, the update flag and each solve's status are
// broadcast from it, and every check whose data only process 0 holds (the
// bound positions) is agreed the same way, so that every process takes
// the same branches and returns the same code.
//
// A restart rebuilds the starting point with the next restart counter, but
// small problems get the same point for every counter, so restarts are
// capped; when they are used up the call answers 322, as a failed step
// after the first iteration does.
#include <mpi.h>

#include <cfloat>
#include <cstdio>

#include <kov/kov-c.h>
#include <kov/kov_errno-c.h>

#include "lp_iteration.h"
#include "lp_operands.h"
#include "sparse_desc.h"
#include "lp_world.h"
#include "vrenk_entry.hpp"
#include "vrenk_handles.h"
#include "vrenk_optim_attr.h"
#include "vrenk_solver_helpers.h"
#include "vrenk_sparse.h"

extern "C" double dlamch_(const char *cmach, std::size_t length);

namespace kov::lp {

namespace {

constexpr int kRestartCap = 4;

bool is_real(int type) { return type == KOV_TYPE_REAL8 || type == KOV_TYPE_REAL4; }

// The translated dense record of handle, or null when handle is not a
// dense array.
VRENK_descriptor_p dense(void *handle) {
  void *record = nullptr;
  if (!handle || KOV_i_translate_desc(handle, &record) != KOV_DESC_KIND_DENSE) return nullptr;
  return static_cast<VRENK_descriptor_p>(record);
}

int extent(VRENK_descriptor_p d) { return d ? (d->rank == 1 ? d->extents[0] : -1) : 0; }

// The working form of A, freed at the end of the call.
struct Working {
  void *given = nullptr, *coo = nullptr;
  lp_solver_state *state = nullptr;
  ~Working() {
    free_solver_state(&state);
    if (coo && coo != given) KOV_free_sparse(&coo);
  }
};

template <class T>
int solve(int *iterations, T *tolerance, int verbosity, const kov_sparse_direct_binding &binding,
          VRENK_descriptor_p cd, Sparse_desc_p ad, VRENK_descriptor_p bd, VRENK_descriptor_p xd,
          VRENK_descriptor_p ud, VRENK_descriptor_p id) {
  Problem p;
  p.n = extent(cd);
  p.m = ad->m;
  p.nu = extent(ud);
  p.binding = binding;
  if (ad->n != p.n || extent(xd) != p.n || extent(bd) != p.m || extent(ud) != extent(id) || p.n < 0 ||
      p.nu < 0)
    return KOV_ERR_MATCH_EXTENTS;
  if (id) {
    if (int rc = read_whole(id, &p.idx)) return rc;
    int outside = 0;
    for (int j : p.idx) outside |= j < 0 || j >= p.n;
    if (agreed(outside)) return KOV_ERR_ARG_ARRAY;
  }
  const double eps = dlamch_("E", 1);
  const double tol = *tolerance > 0 ? static_cast<double>(*tolerance) : p.n * eps;
  Working work;
  work.given = ad;
  if (int rc = convert_qp_array(ad, &work.coo, KOV_TYPE_REAL8)) return rc;
  p.A = work.coo;
  if (int rc = read_whole(cd, &p.c)) return rc;
  if (int rc = read_whole(bd, &p.b)) return rc;
  if (ud)
    if (int rc = read_whole(ud, &p.u)) return rc;

  const bool root = rank() == 0;
  int k = 3, restarts = 0, code = 0, count = 0;
  double best = DBL_MAX, threshold = 1e-5, mu = 0.0, gap = 0.0;
  bool have_mu = false;
  Vec best_x;
  Iterate it;
  for (bool start = true; start;) {
    start = false;
    if (initialize(p, &it, &work.state, k) != 0) return KOV_ERR_PROBLEM_SINGULAR;
    count = 0;
    double err1 = 0.0;
    for (;;) {
      ++count;
      double obj = 0.0, err = 0.0;
      if (root) {
        gap = duality_gap(p, it);
        for (int i = 0; i < p.n; ++i) obj += p.c[i] * it.x[i];
      }
      predictor(p, &it, *work.state);
      if (root) {
        err = compute_error(p, it, gap);
        if (verbosity > 0) {
          std::printf("iter=%d, err=%g, obj=%12.8f\n", count, err, obj);
          std::fflush(stdout);
        }
      }
      err = agreed(err);
      if (count == 1) {
        err1 = err;
      } else if (err > 100 * err1) {
        code = KOV_ERR_OBJ_ERR_TOO_LARGE;
        break;
      }
      if (err < best) {
        best = err;
        best_x = it.x;
      }
      if (err <= tol) break;
      Direction affine, correction;
      int status = solve_iter(p, it, &affine, 0, &work.state);
      if (status) {
        code = status == 2 ? KOV_ERR_SOLVE_ERR_TOO_LARGE : KOV_ERR_PROBLEM_SINGULAR;
        break;
      }
      double ap = 0, ad_ = 0;
      if (root) ratiotest(p, it, affine, &ap, &ad_);
      mu = compute_muk(p, it, affine, ap, ad_, gap, err);
      have_mu = true;
      if (root) corrector(p, &it, affine, mu);
      status = solve_iter(p, it, &correction, 1, &work.state);
      if (status) {
        code = status == 2 ? KOV_ERR_SOLVE_ERR_TOO_LARGE : KOV_ERR_PROBLEM_SINGULAR;
        break;
      }
      if (root) {
        add_directions(&affine, correction);
        ratiotest(p, it, affine, &ap, &ad_);
      }
      if (update(p, &it, affine, ap, ad_, err, &threshold) == 0) continue;
      if (count == 1 && restarts < kRestartCap) {
        ++restarts;
        ++k;
        threshold = 1e-5;
        start = true;
      } else {
        code = KOV_ERR_FEASIBLE_REGION;
      }
      break;
    }
  }
  *iterations = count;
  if (!have_mu && root) mu = gap / (p.n + p.nu);
  *tolerance = static_cast<T>(agreed(mu));
  if (int rc = write_whole(best_x, xd)) return rc;
  return code;
}

int lp_sparse(KOV_array_t c, KOV_array_t A, KOV_array_t b, KOV_array_t x, KOV_array_t u, KOV_array_t idx,
              int *iterations, void *tolerance, KOV_qp_attr_t attributes, Call &call) {
  void *ra = nullptr;
  const bool sparse = A && KOV_i_translate_desc(A, &ra) == KOV_DESC_KIND_SPARSE;
  VRENK_descriptor_p cd = dense(c), bd = dense(b), xd = dense(x), ud = dense(u), id = dense(idx);
  if (!sparse || !cd || !bd || !xd || (u && !ud) || (idx && !id)) return KOV_ERR_ARG_ARRAY;
  call.lock_mixed(0, static_cast<void *>(cd), ra, static_cast<void *>(bd), static_cast<void *>(xd),
                  static_cast<void *>(ud), static_cast<void *>(id));
  auto *ad = static_cast<Sparse_desc_p>(ra);
  if (!is_real(ad->dtype)) return KOV_ERR_ARG_DTYPE;
  int solver = 0, verbosity = 0;
  if (attributes) {
    KOV_i_qp_attr_get(attributes, KOV_QP_SOLVER_TYPE, &solver);
    KOV_i_qp_attr_get(attributes, KOV_QP_VERBOSITY, &verbosity);
  }
  kov_sparse_direct_binding binding{};
  if (!kov_i_bind_sparse_direct(solver, &binding)) return KOV_ERR_NOTSUPPORT;
  if (!is_real(cd->type) || !is_real(bd->type) || !is_real(xd->type) || (ud && !is_real(ud->type)) ||
      (id && id->type != KOV_TYPE_INT4))
    return KOV_ERR_ARG_DTYPE;
  if (ad->dtype == KOV_TYPE_REAL4)
    return solve(iterations, static_cast<float *>(tolerance), verbosity, binding, cd, ad, bd, xd, ud, id);
  return solve(iterations, static_cast<double *>(tolerance), verbosity, binding, cd, ad, bd, xd, ud, id);
}

}  // namespace
}  // namespace kov::lp

extern "C" {

int KOV_lp_sparse(KOV_array_t c, KOV_array_t A, KOV_array_t b, KOV_array_t x, KOV_array_t u, KOV_array_t idx,
                  int *iterations, void *tolerance, KOV_qp_attr_t attributes) {
  constexpr kov::Road silent{kov::Start::assume, kov::Open::after_lock, kov::Report::none};
  return kov::entry<silent>("KOV_lp_sparse", [&](kov::Call &call) {
    return kov::lp::lp_sparse(c, A, b, x, u, idx, iterations, tolerance, attributes, call);
  });
}

}  // extern "C"
