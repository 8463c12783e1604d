// The five iterative eigen drivers from one template over (family, normal
// operator or not) and the element type:
//
//   KOV_eigen_sym    sym,  A          float, double
//   KOV_eigen_gen    gen,  A          float, double
//   KOV_eigen_cmplx  cplx, A          complex types
//   KOV_svd_sym      sym,  A^T A      float, double   (square roots)
//   KOV_svd_gen      cplx, A^H A      complex types   (square roots)
//
// The n-vectors are spread in blocks of nb = ceil(n / P) over the first cnt
// processes of the world, those with rows; the others make nothing but the
// values' buffer and join every collective step. Views on the work area
// (y and x on workd's second and third slots, the basis on v, the start on
// resid) let the library's products work in place. The start vector is the
// linear congruential generator's from seed 7618, element by global index,
// so it does not depend on the process count.
//
// After the loop the values travel from process 0 of the world to every
// process before D is written, so that D's elements on processes without
// rows receive them too. After a failed iteration step (312) D and V are
// left unwritten.
#include <mpi.h>

#include <cmath>
#include <complex>
#include <new>

#include <kov/kov-c.h>
#include <kov/kov_errno-c.h>

#include "arpack_family.hpp"
#include "operators.hpp"
#include "reverse_comm_loop.hpp"
#include "vrenk_desc.h"
#include "vrenk_eigen_iter.h"
#include "vrenk_errors.h"
#include "vrenk_proc_grid.h"

namespace kov::eigen_iter {

namespace {

constexpr long long kStartSeed = 7618;

// The four views over the work area, undefined by scope.
struct Views {
  KOV_array_t y = nullptr, x = nullptr, basis = nullptr, start = nullptr;
  ~Views() {
    for (KOV_array_t v : {y, x, basis, start})
      if (v) KOV_UnDefineArray(v);
  }
};

// D[i] (and D[i, 1] for the imaginary parts of the real nonsymmetric
// family), from the values every process now holds.
template <Family F, class T>
void store_values(KOV_array_t D, const Area<T> &a) {
  int at[VRENK_MAX_RANK] = {};
  for (int i = 0; i < a.nev; ++i) {
    at[0] = i;
    at[1] = 0;
    T value = a.d[i];
    KOV_set_array_element(D, at, &value);
    if constexpr (F == Family::gen) {
      at[1] = 1;
      value = a.d[a.ncv + i];
      KOV_set_array_element(D, at, &value);
    }
  }
}

template <Family F, bool normal, class T>
int drive(void *A, int n, int nev, int ncv, int kind, int type, const char *which, KOV_array_t V, KOV_array_t D,
          int maxiter, const void *tol, int diagnostics) {
  const MPI_Comm w = world();
  int P = 1, me = 0;
  MPI_Comm_size(w, &P);
  MPI_Comm_rank(w, &me);
  int nb = n > 0 ? (n + P - 1) / P : 1, zero = 0;
  const int nloc = vrenk_numroc_(&n, &nb, &me, &zero, &P);
  int cnt = nloc != 0 ? 1 : 0;
  MPI_Allreduce(MPI_IN_PLACE, &cnt, 1, MPI_INT, MPI_SUM, w);
  if (cnt < 1) cnt = 1;
  if (cnt < P) P = cnt;
  const bool holds = me < cnt && nloc > 0;

  const int lworkl = Sizes<F>::lworkl(ncv);
  if (lworkl < 0) KOV_i_error_malloc();
  Storage<F, T> storage;
  Area<T> a;
  try {
    a = storage.make(holds, nloc, ncv, nev, lworkl);
  } catch (const std::bad_alloc &) {
    KOV_i_error_malloc();
  }

  Views views;
  {
    int extents[2] = {n, nev}, blocks[2] = {nb, nev > 0 ? nev : 1}, starts[2] = {0, 0}, grid[2] = {P, 1};
    T *workd = a.workd;
    views.y = KOV_DefineArray(workd ? workd + nloc : nullptr, 1, type, extents, blocks, starts, grid);
    views.x = KOV_DefineArray(workd ? workd + 2 * nloc : nullptr, 1, type, extents, blocks, starts, grid);
    views.basis = KOV_DefineArray(a.v, 2, type, extents, blocks, starts, grid);
    views.start = KOV_DefineArray(a.resid, 1, type, extents, blocks, starts, grid);
  }
  KOV_rand_lcg(views.start, kStartSeed);
  int info = 1;
  const MPI_Comm comm = VRENK_desc_pgrid_all_comm(static_cast<VRENK_descriptor_p>(views.start));
  const Request<T> req{which, *static_cast<const real_t<T> *>(tol), maxiter};

  int code = 0;
  if constexpr (normal) {
    int m = 0;
    KOV_get_attribute(A, KOV_EXTENT, 0, &m);
    Normal op(A, kind, m, n, type, is_math_complex_v<T>);
    code = reverse_comm_loop<F, T>(comm, n, type, views.y, views.x, a, req, &info, op, diagnostics);
  } else {
    Plain op{A, kind};
    code = reverse_comm_loop<F, T>(comm, n, type, views.y, views.x, a, req, &info, op, diagnostics);
  }
  if (code == KOV_ERR_EIGITER_AUPD) return code;

  MPI_Bcast(a.d, static_cast<int>(Sizes<F>::d(ncv) * sizeof(T)), MPI_BYTE, 0, w);
  if constexpr (normal)
    for (int i = 0; i < nev; ++i) a.d[i] = singular_value(a.d[i]);
  store_values<F>(D, a);
  if (diagnostics && me == 0)
    for (int i = 0; i < nev; ++i) std::printf("value %d: %.15g\n", i, static_cast<double>(std::real(a.d[i])));
  // The copy reports its own refusal; the code stays the run's.
  (void)KOV_copy_array(views.basis, V);
  if (info == 1) code = KOV_ERR_MAXITER;
  if (info == 3) code = KOV_ERR_EIGITER_NOSHF;
  return code;
}

// The driver of family F over the element types L it takes; any other
// type is 12 before any collective call.
template <Family F, bool normal, class L>
void run(void *A, int n, int nev, int ncv, int kind, int type, const char *which, KOV_array_t V, KOV_array_t D,
         int maxiter, void *tol, int *code, int diagnostics) {
  *code = dispatch_type<L>(type, [&](auto e) {
    using T = math_t<typename decltype(e)::type>;
    return drive<F, normal, T>(A, n, nev, ncv, kind, type, which, V, D, maxiter, tol, diagnostics);
  });
}

}  // namespace

}  // namespace kov::eigen_iter

namespace ei = kov::eigen_iter;

extern "C" {

void KOV_eigen_sym(KOV_EIGEN_ITER_DRIVER_ARGS) {
  ei::run<ei::Family::sym, false, kov::RealFloatingTypes>(A, n, nev, ncv, operand_kind, type, which, V, D, maxiter,
                                                          tol, code, diagnostics);
}
void KOV_eigen_gen(KOV_EIGEN_ITER_DRIVER_ARGS) {
  ei::run<ei::Family::gen, false, kov::RealFloatingTypes>(A, n, nev, ncv, operand_kind, type, which, V, D, maxiter,
                                                          tol, code, diagnostics);
}
void KOV_eigen_cmplx(KOV_EIGEN_ITER_DRIVER_ARGS) {
  ei::run<ei::Family::cplx, false, kov::ComplexTypes>(A, n, nev, ncv, operand_kind, type, which, V, D, maxiter, tol,
                                                      code, diagnostics);
}
void KOV_svd_sym(KOV_EIGEN_ITER_DRIVER_ARGS) {
  ei::run<ei::Family::sym, true, kov::RealFloatingTypes>(A, n, nev, ncv, operand_kind, type, which, V, D, maxiter,
                                                         tol, code, diagnostics);
}
void KOV_svd_gen(KOV_EIGEN_ITER_DRIVER_ARGS) {
  ei::run<ei::Family::cplx, true, kov::ComplexTypes>(A, n, nev, ncv, operand_kind, type, which, V, D, maxiter, tol,
                                                     code, diagnostics);
}

}  // extern "C"
