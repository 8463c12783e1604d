// The reverse-communication loop every driver runs, once over (family,
// element type, operator):
//
//   the processes that hold rows call the iteration step; when some hold
//   none, ido and info are broadcast from process 0 of the world (which
//   always holds rows), so that every process agrees on what comes next;
//   ido -1 or 1 asks for y = Op x on workd's third slot into its second
//   (in mode 1 always those two, so ipntr is not read), and every process
//   takes part in the product, the processes without rows through the
//   whole-world vectors x' and y'; any other ido ends the loop. Then:
//   info < 0 is 312, reported with ARPACK's info, and nothing is
//   extracted (the basis is not a set of eigenvectors); otherwise the
//   extraction step runs and a non-zero status of it is 313, reported with
//   that status. ido, info and the status are broadcast alike.
//
// The ARPACK routines talk over the operator communicator of the processes
// with rows only; the products, the copies and the broadcasts involve every
// process of the world communicator, in the same order on each, so no
// process waits on a collective another does not enter.
#pragma once

#include <mpi.h>

#include <cstdio>

#include <kov/kov-c.h>
#include <kov/kov_errno-c.h>

#include "arpack_family.hpp"
#include "vrenk_errors.h"
#include "vrenk_global.h"

namespace kov::eigen_iter {

// What ARPACK is asked to find and how long it may try.
template <class T>
struct Request {
  const char *which;
  real_t<T> tol;
  int maxiter;
};

// The whole-world copies of x and y for the products when some processes
// hold no rows; x and y themselves otherwise. Freed by scope.
class WorldVectors {
 public:
  WorldVectors(bool needed, int n, int type, KOV_array_t x, KOV_array_t y) : x_(x), y_(y) {
    if (!needed) return;
    KOV_declare(&xw_, 1, &n, static_cast<KOV_data_type>(type), nullptr, KOV_USE_MALLOC);
    KOV_declare(&yw_, 1, &n, static_cast<KOV_data_type>(type), nullptr, KOV_USE_MALLOC);
  }
  ~WorldVectors() {
    if (xw_) KOV_free(&xw_);
    if (yw_) KOV_free(&yw_);
  }
  WorldVectors(const WorldVectors &) = delete;
  WorldVectors &operator=(const WorldVectors &) = delete;

  // y = op(x) through the whole-world vectors when there are any; the
  // first non-zero code of the copies and the product, each already
  // reported by the routine that gave it.
  template <class Op>
  int apply(Op &op) {
    if (!xw_) return op(y_, x_);
    int rc = KOV_copy_array(x_, xw_);
    const int rp = op(yw_, xw_);
    const int rb = KOV_copy_array(yw_, y_);
    return rc ? rc : rp ? rp : rb;
  }

 private:
  KOV_array_t x_, y_, xw_ = nullptr, yw_ = nullptr;
};

inline MPI_Comm world() {
  MPI_Comm w = MPI_COMM_NULL;
  VRENK_i_MPI_get_comm_world(&w);
  return w;
}

// Runs the loop on area a (iparam filled here); *info is ARPACK's (1 on
// entry: start from resid). Answers 0, 312 or 313.
template <Family F, class T, class Op>
int reverse_comm_loop(MPI_Comm comm, int n, int type, KOV_array_t y, KOV_array_t x, Area<T> &a,
                      const Request<T> &req, int *info, Op &op, int diagnostics) {
  const MPI_Comm w = world();
  int outside = comm == MPI_COMM_NULL ? 1 : 0;
  MPI_Allreduce(MPI_IN_PLACE, &outside, 1, MPI_INT, MPI_SUM, w);
  const MPI_Fint fcomm = comm == MPI_COMM_NULL ? MPI_Fint(0) : MPI_Comm_c2f(comm);
  if (diagnostics) set_trace<F>();

  for (int &p : a.iparam) p = 0;
  a.iparam[0] = 1;            // exact shifts
  a.iparam[2] = req.maxiter;  // ARPACK leaves the iterations taken
  a.iparam[3] = 1;            // block size
  a.iparam[6] = 1;            // mode 1: A x = lambda x
  int ido = 0;

  WorldVectors world_vectors(outside > 0, n, type, x, y);
  for (;;) {
    if (comm != MPI_COMM_NULL) aupd<F, T>(fcomm, &ido, req.which, req.tol, a, info);
    if (outside > 0) {
      int pair[2] = {ido, *info};
      MPI_Bcast(pair, 2, MPI_INT, 0, w);
      ido = pair[0];
      *info = pair[1];
    }
    if (ido != -1 && ido != 1) break;
    // The product's codes are reported where they arise; the loop goes on.
    (void)world_vectors.apply(op);
  }

  if (*info < 0) {
    KOV_i_perror_args(KOV_ERR_EIGITER_AUPD, 1, info);
    return KOV_ERR_EIGITER_AUPD;
  }
  int status = 0;
  if (comm != MPI_COMM_NULL) eupd<F, T>(fcomm, req.which, req.tol, a, &status);
  if (outside > 0) {
    int three[3] = {ido, *info, status};
    MPI_Bcast(three, 3, MPI_INT, 0, w);
    *info = three[1];
    status = three[2];
  }
  if (status != 0) {
    KOV_i_perror_args(KOV_ERR_EIGITER_EUPD, 1, &status);
    status = KOV_ERR_EIGITER_EUPD;
  }
  if (diagnostics && comm != MPI_COMM_NULL) {
    int me = 0, size = 0;
    MPI_Comm_rank(comm, &me);
    MPI_Comm_size(comm, &size);
    if (me == 0)
      std::printf("ARPACK run: order %d on %d processes, nev %d, ncv %d, which %.2s, converged %d, "
                  "iterations %d, operator applications %d, tolerance %g\n",
                  n, size, a.nev, a.ncv, req.which, a.iparam[4], a.iparam[2], a.iparam[8],
                  static_cast<double>(req.tol));
  }
  return status;
}

}  // namespace kov::eigen_iter
