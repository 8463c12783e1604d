// Eigenvalues and eigenvectors of one symmetric or Hermitian instance: the
// LAPACK expert driver on a 1 x 1 grid, the ScaLAPACK one otherwise. The
// upper triangle is read; the instance serves as the driver's work space.
//
// The distributed driver's workspaces are the larger of the library's
// formula and the driver's own workspace query, so that a dependency
// asking for more than the formula gives is served.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <vector>

#include "vrenk_blacs.h"
#include "vrenk_desc.h"
#include "vrenk_errors.h"
#include "vrenk_la.hpp"
#include "vrenk_pub_threads.h"
#include "vrenk_safety.h"
#include "vrenk_relayout.h"
#include "vrenk_sym_eigen.h"
#include "vrenk_dense_util.hpp"

namespace {

using kov::dense::release;

template <class T>
const char *trd_name() {
  if constexpr (std::is_same_v<T, float>) return "SSYTRD";
  if constexpr (std::is_same_v<T, double>) return "DSYTRD";
  if constexpr (std::is_same_v<T, std::complex<float>>) return "CHETRD";
  return "ZHETRD";
}

template <class T>
double status2_eps() {
  return std::is_same_v<kov::real_t<T>, float> ? 1e-6 : 1e-12;
}

template <class T>
std::vector<T> zeros(long n) {
  return std::vector<T>(static_cast<size_t>(std::max(1L, n)), T(0));
}

int iceil(int a, int b) { return (a + b - 1) / b; }

template <class T>
int eigen_local(const char *job, const char *range, VRENK_descriptor_p sa, const kov::real_t<T> *vlvu,
                const int *iliu, kov::real_t<T> abstol, VRENK_descriptor_p sv, VRENK_descriptor_p se,
                VRENK_descriptor_p sm, int ctxt) {
  using R = kov::real_t<T>;
  if (ctxt < 0) return 0;
  const int n = sa->extents[0];
  const int lda = std::max(1, sa->pblas_descriptor->lld_a);
  T *z = sv ? static_cast<T *>(sv->local_data_address) : nullptr;
  const int ldz = sv ? std::max(1, sv->pblas_descriptor->lld_a) : 1;
  T zdummy{};
  const int one = 1, minus = -1;
  int nb = 0;
  ilaenv_interface_(&one, trd_name<T>(), "U", &n, &lda, &minus, &minus, &nb);
  int lwork;
  if constexpr (kov::is_complex_v<T>)
    lwork = std::max({1, (nb + 1) * n, 2 * n - 1});
  else
    lwork = std::max({1, (nb + 3) * n, 8 * n});
  std::vector<T> work = zeros<T>(lwork);
  std::vector<R> rwork = zeros<R>(7L * n);
  std::vector<int> iwork = zeros<int>(5L * n), ifail = zeros<int>(n);
  int *m = static_cast<int *>(sm->local_data_address);
  R *w = static_cast<R *>(se->local_data_address);
  T *a = static_cast<T *>(sa->local_data_address);
  T *zz = z ? z : &zdummy;
  int info = 0;
  if constexpr (kov::is_complex_v<T>)
    kov::la::heevx(job, range, "U", &n, a, &lda, &vlvu[0], &vlvu[1], &iliu[0], &iliu[1], &abstol, m, w, zz, &ldz,
                   work.data(), &lwork, rwork.data(), iwork.data(), ifail.data(), &info);
  else
    kov::la::heevx(job, range, "U", &n, a, &lda, &vlvu[0], &vlvu[1], &iliu[0], &iliu[1], &abstol, m, w, zz, &ldz,
                   work.data(), &lwork, iwork.data(), ifail.data(), &info);
  m[1] = m[0];
  return info;
}

// The grid coordinate along `axis` that owns global index g.
int owner_of(VRENK_descriptor_p d, int axis, int g) {
  return (g / d->block_sizes[axis] + d->block_start[axis]) % d->procgrid_descriptor->grid_extents[axis];
}

long local_index(VRENK_descriptor_p d, int axis, int g) {
  const long b = d->block_sizes[axis], p = d->procgrid_descriptor->grid_extents[axis];
  return g / b / p * b + g % b;
}

template <class T>
int eigen_global(const char *job, const char *range, VRENK_descriptor_p ra, const kov::real_t<T> *vlvu,
                 const int *iliu, kov::real_t<T> abstol, kov::real_t<T> orfac,
                 VRENK_descriptor_p rv, VRENK_descriptor_p re, VRENK_descriptor_p sm, bool value_bounds,
                 bool index_bounds, int ctxt) {
  using R = kov::real_t<T>;
  if (ctxt < 0) return 0;
  const int n = ra->extents[0];
  const int neig = index_bounds && !value_bounds ? iliu[1] - iliu[0] + 1 : n;
  const int nb = std::max(ra->block_sizes[0], ra->block_sizes[1]);
  const int nn = std::max({n, nb, 2}), neig2 = std::max({neig, nb, 2});
  int nprow = 0, npcol = 0, myrow = 0, mycol = 0, zero = 0;
  Cblacs_gridinfo(ctxt, &nprow, &npcol, &myrow, &mycol);
  const int nprocs = nprow * npcol;
  int nn_ = nn, nb_ = nb, neig_ = neig2, pr = nprow, pc = npcol;
  const long np0 = vrenk_numroc_(&nn_, &nb_, &zero, &zero, &pr);
  const long mq0 = vrenk_numroc_(&neig_, &nb_, &zero, &zero, &pc);
  const bool vectors = rv != nullptr;
  long lwork = 0, lrwork = 1;
  if constexpr (!kov::is_complex_v<T>) {
    lwork = vectors ? 5L * n + std::max(5L * nn, np0 * mq0 + 2L * nb * nb) + long(iceil(neig, nprocs)) * nn +
                          long(n) * n
                    : 5L * n + std::max(5L * nn, nb * (np0 + 1));
  } else {
    const long nq0 = vrenk_numroc_(&nn_, &nb_, &zero, &zero, &pc);
    lwork = vectors ? n + (np0 + nq0 + nb) * nb : n + std::max(nb * (np0 + 1), 3L);
    lrwork = vectors ? 4L * n + std::max(5L * nn, np0 * mq0) + long(iceil(neig, nprocs)) * nn + long(n) * n
                     : 4L * n + 5L * nn;
  }
  long liwork = 6L * std::max({n, nprocs + 1, 4});

  const int one = 1;
  // A process that holds none of A's or Z's elements still takes part;
  // ScaLAPACK is given a valid address for its empty storage.
  T adummy{}, zdummy{};
  T *a = ra->local_data_address ? static_cast<T *>(ra->local_data_address) : &adummy;
  const int *desca = kov::la::desc_of(ra);
  T *z = vectors && rv->local_data_address ? static_cast<T *>(rv->local_data_address) : &zdummy;
  const int *descz = vectors ? kov::la::desc_of(rv) : desca;
  int m = 0, nz = 0, info = 0;
  std::vector<R> wtemp;
  R *w = nullptr;
  // W is RE's own storage where this process holds all of RE's column.
  if (re->subgrid_sizes[0] >= n && re->subgrid_sizes[1] >= 1 && re->local_data_address) {
    w = static_cast<R *>(re->local_data_address);
  } else {
    wtemp.assign(static_cast<size_t>(n), R(0));
    w = wtemp.data();
  }
  std::vector<int> ifail = zeros<int>(n), iclustr = zeros<int>(2L * nprocs);
  std::vector<R> gap = zeros<R>(nprocs);

  auto call = [&](T *work, int lw, R *rwork, int lrw, int *iwork, int liw) {
    if constexpr (kov::is_complex_v<T>)
      kov::la::pheevx(job, range, "U", &n, a, &one, &one, desca, &vlvu[0], &vlvu[1], &iliu[0], &iliu[1], &abstol, &m,
                      &nz, w, &orfac, z, &one, &one, descz, work, &lw, rwork, &lrw, iwork, &liw, ifail.data(),
                      iclustr.data(), gap.data(), &info);
    else
      kov::la::pheevx(job, range, "U", &n, a, &one, &one, desca, &vlvu[0], &vlvu[1], &iliu[0], &iliu[1], &abstol, &m,
                      &nz, w, &orfac, z, &one, &one, descz, work, &lw, iwork, &liw, ifail.data(), iclustr.data(),
                      gap.data(), &info);
  };
  // The driver's own workspace query, in the call's type. The driver packs
  // its scalar arguments into the workspaces to compare them across the
  // grid even when it is only asked for sizes, so they get room for that.
  {
    std::vector<T> wq(16, T(0));
    std::vector<R> rq(16, R(0));
    std::vector<int> iq(16, 0);
    call(wq.data(), -1, rq.data(), -1, iq.data(), -1);
    lwork = std::max(lwork, static_cast<long>(std::ceil(static_cast<double>(std::real(wq[0])))));
    if constexpr (kov::is_complex_v<T>) lrwork = std::max(lrwork, static_cast<long>(std::ceil(static_cast<double>(rq[0]))));
    liwork = std::max(liwork, static_cast<long>(iq[0]));
    info = 0;
  }
  std::vector<T> work = zeros<T>(lwork);
  std::vector<R> rwork = zeros<R>(lrwork);
  std::vector<int> iwork = zeros<int>(liwork);
  call(work.data(), static_cast<int>(lwork), rwork.data(), static_cast<int>(lrwork), iwork.data(),
       static_cast<int>(liwork));
  work = {};
  rwork = {};

  const int32_t *coor = re->procgrid_descriptor->grid_coor;
  if (!wtemp.empty() && coor[1] == owner_of(re, 1, 0)) {
    R *local = static_cast<R *>(re->local_data_address);
    for (int i = 0; i < n; ++i)
      if (owner_of(re, 0, i) == coor[0]) local[local_index(re, 0, i)] = wtemp[i];
  }
  const int32_t *mc = sm->procgrid_descriptor->grid_coor;
  if (mc[1] == owner_of(sm, 1, 0)) {
    int *local = static_cast<int *>(sm->local_data_address);
    if (owner_of(sm, 0, 0) == mc[0]) local[local_index(sm, 0, 0)] = m;
    if (owner_of(sm, 0, 1) == mc[0]) local[local_index(sm, 0, 1)] = nz;
  }
  return info;
}

// sa re-laid with the given blocks on axes 0 and 1, the first block on
// the grid's first process, filled from sa; sa itself when it has them and
// no copy is forced.
VRENK_descriptor_p reblocked(VRENK_descriptor_p sa, int b0, int b1, bool force) {
  VRENK_descriptor_p r = nullptr;
  if (VRENK_i_create_diffblock_array(sa, &r, 0, 1, b0, b1, 0, force ? 1 : 0) == 0) return sa;
  VRENK_i_copy_diffblock_array(sa, r, 0, 1, 0);
  return r;
}

template <class T>
int eigen_instance(VRENK_descriptor_p sa, VRENK_descriptor_p se, VRENK_descriptor_p sv, VRENK_descriptor_p sm,
                   const char *range, const void *value_bounds, const int *index_bounds, const void *tolerances) {
  using R = kov::real_t<T>;
  const char *job = sv ? "V" : "N";
  const R *tol = static_cast<const R *>(tolerances);
  const R abstol = tol[0], orfac = tol[1];
  R vlvu[2] = {0, 0};
  if (value_bounds) std::memcpy(vlvu, value_bounds, sizeof vlvu);
  int iliu[2] = {0, 0};
  if (index_bounds) iliu[0] = index_bounds[0] + 1, iliu[1] = index_bounds[1] + 1;
  if (!VRENK_i_same_initial_block_homes(sa, se) || (sv && !VRENK_i_same_initial_block_homes(sa, sv)))
    KOV_i_error_internal("eigen", 311);
  const int32_t *g = sa->procgrid_descriptor->grid_extents;
  const int ctxt = sa->pblas_descriptor ? sa->pblas_descriptor->ctxt_a : -1;
  if (g[0] == 1 && g[1] == 1) return eigen_local<T>(job, range, sa, vlvu, iliu, abstol, sv, se, sm, ctxt);

  const int n = sa->extents[0];
  int b = sa->block_sizes[0];
  if (sa->block_sizes[0] != sa->block_sizes[1]) b = (n + g[0] - 1) / g[0];
  // ScaLAPACK's eigenvector redistribution (p?laevswp) finds the rows of
  // process row p from (p + RSRC) mod P rather than (p - RSRC) mod P: on
  // three or more process rows a matrix whose first block lies elsewhere
  // than on the first process gets wrong vectors and overruns its buffers.
  // Such a matrix is worked on in a copy that starts on the first process.
  const bool shifted = (g[0] > 2 && sa->block_start[0] != 0) || (g[1] > 2 && sa->block_start[1] != 0);
  VRENK_descriptor_p ra = reblocked(sa, b, b, shifted);
  VRENK_descriptor_p re = reblocked(se, ra->block_sizes[0], 1, shifted);
  VRENK_descriptor_p rv = sv ? reblocked(sv, ra->block_sizes[0], ra->block_sizes[1], shifted) : nullptr;
  int info = 0;
  {
    kov::la::BlacsComm comm(ra);
    info = eigen_global<T>(job, range, ra, vlvu, iliu, abstol, orfac, rv, re, sm, value_bounds != nullptr,
                           index_bounds != nullptr, ctxt);
  }
  const double eps = status2_eps<T>();
  if (info == 2 && -eps < orfac && orfac < eps) info = 0;
  if (ra != sa) release(ra);
  if (re != se) {
    VRENK_i_copy_diffblock_array(re, se, 0, 1, 0);
    release(re);
  }
  if (rv && rv != sv) {
    VRENK_i_copy_diffblock_array(rv, sv, 0, 1, 0);
    release(rv);
  }
  return info;
}

}  // namespace

extern "C" {

void ilaenv_interface_(const int *ispec, const char *name, const char *opts, const int *n1, const int *n2,
                       const int *n3, const int *n4, int *result) {
  *result = ilaenv_(ispec, name, opts, n1, n2, n3, n4, 6, std::strlen(opts));
}

int KOV_i_eigen(VRENK_descriptor_p sa, VRENK_descriptor_p se, VRENK_descriptor_p sv, VRENK_descriptor_p sm,
                const char *range, const void *value_bounds, const int *index_bounds, const void *tolerances) {
  return kov::dispatch_type<kov::FloatingTypes>(sa->type, [&](auto e) {
    using T = kov::math_t<typename decltype(e)::type>;
    return eigen_instance<T>(sa, se, sv, sm, range, value_bounds, index_bounds, tolerances);
  });
}

}  // extern "C"
