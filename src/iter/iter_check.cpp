// The checks and defaults of the iterative solve, in their fixed order: the
// matrix's shape, the vectors' ranks and validity, the matrix's validity,
// the agreement of types and extents, then iparm and rparm entry by entry.
// A default is written into the caller's array as its entry is reached, so
// a later refusal leaves the earlier defaults written.
#include <algorithm>

#include <kov/kov_errno-c.h>

#include "vrenk_elem_types.hpp"
#include "vrenk_errors.h"
#include "vrenk_iter.h"
#include "vrenk_safety.h"
#include "vrenk_sparse.h"

namespace {

// Argument positions of the solve.
enum Position { kA = 1, kB = 2, kX = 3, kIparm = 4, kRparm = 5 };

int refuse(int code, std::initializer_list<int> at) {
  return KOV_i_perror_args(code, static_cast<int>(at.size()), at.begin());
}

int refuse_entry(int code, int argument, int entry) {
  return KOV_i_perror_arg_entries(code, argument, entry);
}

// The iparm entries (0-based index) and the defaults of those that have one.
constexpr int kDefaultSolver = KOV_gmres;
constexpr int kDefaultPc = KOV_none;
constexpr int kDefaultConv = KOV_r0;
constexpr int kDefaultMaxiter = 10000;
constexpr int kKspaceCap = 30;

int check_iparm(int *iparm, int n) {
  int &solver = iparm[KOV_iter_solver];
  if (solver == 0) solver = kDefaultSolver;
  else if (solver < KOV_cg || solver > KOV_qmr) return refuse_entry(KOV_ERR_PARAM_INVALID, kIparm, 1);
  if (solver == KOV_gmres) {
    int &k = iparm[KOV_iter_kspace];
    if (k < 0) return refuse_entry(KOV_ERR_PARAM_INVALID, kIparm, 3);
    const long long cap = static_cast<long long>(n) + 1;
    if (k == 0) k = static_cast<int>(std::min<long long>(kKspaceCap, cap));
    if (k > cap) k = static_cast<int>(cap);
  }
  int &pc = iparm[KOV_iter_pc];
  if (pc == 0) pc = kDefaultPc;
  else if (pc != KOV_none && pc != KOV_ilu && pc != KOV_jacobi && pc != KOV_bjacobi)
    return refuse_entry(KOV_ERR_PARAM_INVALID, kIparm, 2);
  int &conv = iparm[KOV_iter_conv];
  if (conv == 0) conv = kDefaultConv;
  else if (conv != KOV_r0) return refuse_entry(KOV_ERR_PARAM_INVALID, kIparm, 4);
  if (iparm[KOV_iter_init] != 0 && iparm[KOV_iter_init] != 1)
    return refuse_entry(KOV_ERR_PARAM_INVALID, kIparm, 5);
  int &maxiter = iparm[KOV_iter_maxiter];
  if (maxiter < 0) return refuse_entry(KOV_ERR_PARAM_INVALID, kIparm, 6);
  if (maxiter == 0) maxiter = kDefaultMaxiter;
  return 0;
}

// rparm as reals R of the problem's precision; the tolerance is compared
// in double.
template <class R>
int check_rparm(R *rparm) {
  const double tol = static_cast<double>(rparm[KOV_iter_tol]);
  if (!(tol >= 0.0 && tol <= 1.0)) return refuse_entry(KOV_ERR_PARAM_INVALID, kRparm, 1);
  if (rparm[KOV_iter_tol] == R(0)) rparm[KOV_iter_tol] = static_cast<R>(1e-8);
  if (rparm[KOV_rich_scale] == R(0)) rparm[KOV_rich_scale] = R(1);
  return 0;
}

}  // namespace

extern "C" {

int KOV_i_iter_solve_check_args(Sparse_desc_p A, VRENK_descriptor_p b, VRENK_descriptor_p x,
                                int *iparm, void *rparm) {
  if (A && A->m != A->n) return refuse(KOV_ERR_ARRNOTSQ, {kA});
  if (b->rank != 1) return refuse(KOV_ERR_ARG_RANK, {kB});
  if (x->rank != 1) return refuse(KOV_ERR_ARG_RANK, {kX});
  if (int rc = validate_vrenk_array(b)) return refuse(rc, {kB});
  if (int rc = validate_vrenk_array(x)) return refuse(rc, {kX});
  if (int rc = validate_sparse_array(A)) return refuse(rc, {kA});
  if (b->type != x->type) return refuse(KOV_ERR_MATCH_DTYPE, {kB, kX});
  if (b->extents[0] != x->extents[0]) return refuse(KOV_ERR_MATCH_EXTENTS, {kB, kX});
  if (static_cast<int>(x->type) != static_cast<int>(A->dtype))
    return refuse(KOV_ERR_MATCH_DTYPE, {kA, kX});
  if (!kov::is_floating_type(A->dtype)) return refuse(KOV_ERR_ARG_DTYPE, {kA});
  if (!iparm) return refuse(KOV_ERR_PARAM_INVALID, {kIparm});
  if (!rparm) return refuse(KOV_ERR_PARAM_INVALID, {kRparm});
  if (int rc = check_iparm(iparm, b->extents[0])) return rc;
  const bool single = A->dtype == KOV_TYPE_REAL4 || A->dtype == KOV_TYPE_CMPX8;
  return single ? check_rparm(static_cast<float *>(rparm)) : check_rparm(static_cast<double *>(rparm));
}

}  // extern "C"
