// The three ARPACK families the drivers run, as one traits template over
// (family, element type): the work area each needs and its iteration and
// extraction steps with their own argument lists. The reverse-communication
// loop and the driver are written once over these.
//
//   family  types            lworkl             d                workev   rwork
//   sym     float, double    ncv (ncv + 8)      2 ncv reals      -        -
//   gen     float, double    3 ncv^2 + 6 ncv    3 ncv reals      3 ncv    -
//                                               (dr, then di)
//   cplx    complex types    3 ncv^2 + 5 ncv    ncv complex      3 ncv    ncv reals
#pragma once

#include <mpi.h>

#include <cstdint>
#include <vector>

#include "vrenk_elem_types.hpp"
#include "vrenk_la_parpack.hpp"

namespace kov::eigen_iter {

enum class Family { sym, gen, cplx };

// The work area of one run, over storage its maker owns. Processes without
// rows hold null pointers and nloc 0; d is held by every process.
template <class T>
struct Area {
  using R = real_t<T>;
  T *v = nullptr, *workl = nullptr, *workd = nullptr, *resid = nullptr, *d = nullptr, *workev = nullptr;
  R *rwork = nullptr;
  int *select = nullptr;
  int nloc = 0, ldv = 1, ncv = 0, nev = 0, lworkl = 0;
  int iparam[11] = {}, ipntr[14] = {};
};

template <Family F>
struct Sizes {
  // lworkl, or -1 when it overflows an int.
  static int lworkl(int ncv) {
    int64_t w = 0;
    const int64_t c = ncv;
    if constexpr (F == Family::sym)
      w = c * (c + 8);
    else if constexpr (F == Family::gen)
      w = 3 * c * c + 6 * c;
    else
      w = 3 * c * c + 5 * c;
    return w > INT32_MAX ? -1 : static_cast<int>(w);
  }
  static int64_t d(int ncv) { return F == Family::sym ? 2 * int64_t(ncv) : F == Family::gen ? 3 * int64_t(ncv) : ncv; }
  static int64_t workev(int ncv) { return F == Family::sym ? 0 : 3 * int64_t(ncv); }
  static int64_t rwork(int ncv) { return F == Family::cplx ? ncv : 0; }
};

// The work area's storage, sized for one family on one process.
template <Family F, class T>
struct Storage {
  using R = real_t<T>;
  std::vector<T> v, workl, workd, resid, d, workev;
  std::vector<R> rwork;
  std::vector<int> select;

  // holds: whether the process holds rows (otherwise only d is made).
  Area<T> make(bool holds, int nloc, int ncv, int nev, int lworkl) {
    d.assign(static_cast<size_t>(Sizes<F>::d(ncv)), T(0));
    Area<T> a;
    a.d = d.data();
    a.ncv = ncv;
    a.nev = nev;
    a.lworkl = lworkl;
    if (!holds) return a;
    v.assign(static_cast<size_t>(nloc) * (static_cast<size_t>(ncv) + 1), T(0));
    workl.assign(static_cast<size_t>(lworkl), T(0));
    workd.assign(4 * static_cast<size_t>(nloc), T(0));
    resid.assign(static_cast<size_t>(nloc), T(0));
    workev.assign(static_cast<size_t>(Sizes<F>::workev(ncv)), T(0));
    rwork.assign(static_cast<size_t>(Sizes<F>::rwork(ncv)), R(0));
    select.assign(static_cast<size_t>(ncv), 0);
    a.v = v.data();
    a.workl = workl.data();
    a.workd = workd.data();
    a.resid = resid.data();
    a.workev = workev.data();
    a.rwork = rwork.data();
    a.select = select.data();
    a.nloc = nloc;
    a.ldv = nloc;
    return a;
  }
};

// One call of the family's iteration step (bmat "I").
template <Family F, class T>
void aupd(MPI_Fint comm, int *ido, const char *which, real_t<T> tol, Area<T> &a, int *info) {
  namespace ap = kov::la::arpack;
  if constexpr (F == Family::sym)
    ap::saupd(comm, ido, "I", a.nloc, which, a.nev, tol, a.resid, a.ncv, a.v, a.ldv, a.iparam, a.ipntr, a.workd,
              a.workl, a.lworkl, info);
  else if constexpr (F == Family::gen)
    ap::naupd(comm, ido, "I", a.nloc, which, a.nev, tol, a.resid, a.ncv, a.v, a.ldv, a.iparam, a.ipntr, a.workd,
              a.workl, a.lworkl, info);
  else
    ap::naupd(comm, ido, "I", a.nloc, which, a.nev, tol, a.resid, a.ncv, a.v, a.ldv, a.iparam, a.ipntr, a.workd,
              a.workl, a.lworkl, a.rwork, info);
}

// The family's extraction step: all nev vectors (rvec 1, howmny "A") over
// the basis (z = v, ldz = nloc); sigma takes no part in mode 1.
template <Family F, class T>
void eupd(MPI_Fint comm, const char *which, real_t<T> tol, Area<T> &a, int *ierr) {
  namespace ap = kov::la::arpack;
  const int ldz = a.nloc;
  if constexpr (F == Family::sym)
    ap::seupd(comm, 1, "A", a.select, a.d, a.v, ldz, T(0), "I", a.nloc, which, a.nev, tol, a.resid, a.ncv, a.v,
              a.ldv, a.iparam, a.ipntr, a.workd, a.workl, a.lworkl, ierr);
  else if constexpr (F == Family::gen)
    ap::neupd(comm, 1, "A", a.select, a.d, a.d + a.ncv, a.v, ldz, T(0), T(0), a.workev, "I", a.nloc, which, a.nev,
              tol, a.resid, a.ncv, a.v, a.ldv, a.iparam, a.ipntr, a.workd, a.workl, a.lworkl, ierr);
  else
    ap::neupd(comm, 1, "A", a.select, a.d, a.v, ldz, a.workev, "I", a.nloc, which, a.nev, tol, a.resid, a.ncv, a.v,
              a.ldv, a.iparam, a.ipntr, a.workd, a.workl, a.lworkl, a.rwork, ierr);
}

// The trace setter of the family's iteration step.
template <Family F>
void set_trace();

}  // namespace kov::eigen_iter
