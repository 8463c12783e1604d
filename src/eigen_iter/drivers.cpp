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
#include "vrenk_locks.h"
#include "vrenk_proc_grid.h"

namespace kov::eigen_iter {

namespace {

constexpr long long kStartSeed = 7618;

// The four views over the work area, on grids of their own over the first
// P processes of the world, without storage of their own; locked (request
// level 0, which makes the calling thread's communicators of their grids)
// while they live, and freed with their grids by scope.
class Views {
 public:
  KOV_array_t y = nullptr, x = nullptr, basis = nullptr, start = nullptr;

  template <class T>
  Views(int n, int nev, int nb, int P, int type, const Area<T> &a) {
    int shape1[1] = {P}, shape2[2] = {P, 1};
    if (KOV_set_process_grid(&line_, 1, VRENK_MAJOR_COLUMN, shape1, 0, nullptr) != 0 ||
        KOV_set_process_grid(&plane_, 2, VRENK_MAJOR_COLUMN, shape2, 0, nullptr) != 0)
      KOV_i_error_internal("eigen_iter_drivers", kViewGrid);
    T *workd = a.workd;
    y = view(workd ? workd + a.nloc : nullptr, 1, n, nev, nb, type, line_);
    x = view(workd ? workd + 2 * a.nloc : nullptr, 1, n, nev, nb, type, line_);
    basis = view(a.v, 2, n, nev, nb, type, plane_);
    start = view(a.resid, 1, n, nev, nb, type, line_);
    lock_.take(VRENK_PGRID_LOCK_ALL, desc(y), desc(x), desc(basis), desc(start));
  }
  ~Views() {
    lock_.release();
    for (KOV_array_t *v : {&y, &x, &basis, &start})
      if (*v) KOV_free(v);
    for (KOV_pgrid_t *g : {&line_, &plane_})
      if (*g) KOV_free_process_grid(g);
  }
  Views(const Views &) = delete;
  Views &operator=(const Views &) = delete;

  static VRENK_descriptor_p desc(KOV_array_t a) { return static_cast<VRENK_descriptor_p>(a); }

 private:
  static constexpr int kViewGrid = 1, kViewDeclare = 2;
  static KOV_array_t view(void *address, int rank, int n, int nev, int nb, int type, KOV_pgrid_t grid) {
    int extents[2] = {n, nev}, blocks[2] = {nb, nev > 0 ? nev : 1}, starts[2] = {0, 0}, local[2] = {0, 1};
    KOV_array_t h = nullptr;
    if (KOV_i_declare_detailed(&h, address, rank, extents, type, blocks, starts, local, grid, KOV_DONOT_ALLOCATE) != 0)
      KOV_i_error_internal("eigen_iter_drivers", kViewDeclare);
    return h;
  }
  KOV_pgrid_t line_ = nullptr, plane_ = nullptr;
  kov::DescLock lock_;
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

  Views views(n, nev, nb, P, type, a);
  KOV_rand_lcg(views.start, kStartSeed);
  int info = 1;
  const MPI_Comm comm = VRENK_desc_pgrid_all_comm(Views::desc(views.start));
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

// The five drivers, one line each: (name, family, normal operator, types).
#define KOV_EIGEN_ITER_DRIVER(name, family, normal, types)                                                    \
  void name(KOV_EIGEN_ITER_DRIVER_ARGS) {                                                                    \
    ei::run<ei::Family::family, normal, types>(A, n, nev, ncv, operand_kind, type, which, V, D, maxiter, tol, \
                                               code, diagnostics);                                           \
  }
KOV_EIGEN_ITER_DRIVER(KOV_eigen_sym, sym, false, kov::RealFloatingTypes)
KOV_EIGEN_ITER_DRIVER(KOV_eigen_gen, gen, false, kov::RealFloatingTypes)
KOV_EIGEN_ITER_DRIVER(KOV_eigen_cmplx, cplx, false, kov::ComplexTypes)
KOV_EIGEN_ITER_DRIVER(KOV_svd_sym, sym, true, kov::RealFloatingTypes)
KOV_EIGEN_ITER_DRIVER(KOV_svd_gen, cplx, true, kov::ComplexTypes)
#undef KOV_EIGEN_ITER_DRIVER

}  // extern "C"
