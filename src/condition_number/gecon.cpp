// The condition estimator on LU factors, the steps of ScaLAPACK's p?gecon:
// the one-norm estimator's reverse communication on a column vector
// aligned with the matrix rows, each product with inv(A) (or its
// transpose) as two scaled triangular solves (p?latrs_), a rescaling when
// the solves scaled, and rcond = (1 / ||inv(A)||) / ||A||. It drives the
// library's estimator (norm1_estimator.cpp), not the installed one, which
// restarts its estimate on every call.
#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <vector>

#include "vrenk_blacs.h"
#include "vrenk_dense_util.hpp"
#include "vrenk_gecon.hpp"
#include "vrenk_la.hpp"

extern "C" {
void VRENK_i_pslacon(int *, float *, int *, int *, int *, float *, int *, int *, int *, int *, float *, int *);
void VRENK_i_pdlacon(int *, double *, int *, int *, int *, double *, int *, int *, int *, int *, double *, int *);
void VRENK_i_pclacon(int *, std::complex<float> *, int *, int *, int *, std::complex<float> *, int *, int *, int *,
                     float *, int *);
void VRENK_i_pzlacon(int *, std::complex<double> *, int *, int *, int *, std::complex<double> *, int *, int *,
                     int *, double *, int *);
}

namespace {

// The library's own estimator, by element type.
void lacon(int *n, float *v, int *iv, int *jv, int *descv, float *x, int *ix, int *jx, int *descx, int *isgn,
           float *est, int *kase) {
  VRENK_i_pslacon(n, v, iv, jv, descv, x, ix, jx, descx, isgn, est, kase);
}
void lacon(int *n, double *v, int *iv, int *jv, int *descv, double *x, int *ix, int *jx, int *descx, int *isgn,
           double *est, int *kase) {
  VRENK_i_pdlacon(n, v, iv, jv, descv, x, ix, jx, descx, isgn, est, kase);
}
void lacon(int *n, std::complex<float> *v, int *iv, int *jv, int *descv, std::complex<float> *x, int *ix, int *jx,
           int *descx, int *, float *est, int *kase) {
  VRENK_i_pclacon(n, v, iv, jv, descv, x, ix, jx, descx, est, kase);
}
void lacon(int *n, std::complex<double> *v, int *iv, int *jv, int *descv, std::complex<double> *x, int *ix,
           int *jx, int *descx, int *, double *est, int *kase) {
  VRENK_i_pzlacon(n, v, iv, jv, descv, x, ix, jx, descx, est, kase);
}

// |re| + |im| for the complex types, |x| for the real.
template <class T>
kov::real_t<T> abs1(T x) {
  if constexpr (std::is_same_v<T, kov::real_t<T>>)
    return std::abs(x);
  else
    return std::abs(x.real()) + std::abs(x.imag());
}

using kov::dense::ceil_div;

}  // namespace

namespace kov::dense {

template <class T>
kov::real_t<T> gecon(bool one_norm, int n, const T *lu, const int *desc, kov::real_t<T> anorm) {
  using R = kov::real_t<T>;
  if (n == 0) return R(1);
  if (std::isnan(anorm)) return anorm;
  if (anorm == R(0)) return R(0);
  if (n == 1) return R(1);
  int ctxt = desc[1], nprow = 0, npcol = 0, myrow = -1, mycol = -1;
  Cblacs_gridinfo(ctxt, &nprow, &npcol, &myrow, &mycol);
  const int mb = desc[4], nb = desc[5], arow = desc[6], acol = desc[7];
  const int np = numroc_(&n, &mb, &myrow, &arow, &nprow);
  const int nq = numroc_(&n, &nb, &mycol, &acol, &npcol);
  const R smlnum = std::numeric_limits<R>::min();  // the safe minimum
  // X and V: the column vectors of the estimator; the triangular solves'
  // column norms of L and U, and their workspace.
  std::vector<T> x(std::max(1, np)), v(std::max(1, np));
  std::vector<R> norm_l(std::max(1, nq)), norm_u(std::max(1, nq));
  const int lw = std::max({2, nb * std::max(1, ceil_div(nprow - 1, npcol)),
                           nq + nb * std::max(1, ceil_div(npcol - 1, nprow))});
  std::vector<T> w(lw);
  std::vector<int> isgn(std::max(1, np));
  int descx[9] = {1, ctxt, n, 1, mb, 1, arow, mycol, std::max(1, np)};
  int descv[9] = {1, ctxt, n, 1, mb, 1, arow, mycol, std::max(1, np)};
  int one = 1, kase = 0;
  const int kase1 = one_norm ? 1 : 2;
  const char *adjoint = std::is_same_v<T, R> ? "Transpose" : "Conjugate transpose";
  const char *normin = "N";
  R ainvnm = 0;
  for (;;) {
    lacon(&n, v.data(), &one, &one, descv, x.data(), &one, &one, descx, isgn.data(), &ainvnm, &kase);
    if (kase == 0) break;
    R sl = 1, su = 1;
    // The solves read X on the matrix's first process column.
    descx[7] = acol;
    if (kase == kase1) {
      kov::la::platrs("Lower", "No transpose", "Unit", normin, &n, lu, &one, &one, desc, x.data(), &one, &one,
                      descx, &sl, norm_l.data(), w.data());
      kov::la::platrs("Upper", "No transpose", "Non-unit", normin, &n, lu, &one, &one, desc, x.data(), &one, &one,
                      descx, &su, norm_u.data(), w.data());
    } else {
      kov::la::platrs("Upper", adjoint, "Non-unit", normin, &n, lu, &one, &one, desc, x.data(), &one, &one, descx,
                      &su, norm_u.data(), w.data());
      kov::la::platrs("Lower", adjoint, "Unit", normin, &n, lu, &one, &one, desc, x.data(), &one, &one, descx, &sl,
                      norm_l.data(), w.data());
    }
    descx[7] = mycol;
    // Divide X by 1 / (sl su) when that cannot overflow.
    const R scale = sl * su;
    normin = "Y";
    if (scale != R(1)) {
      T wmax{};
      int where = 0;
      kov::la::pamax(&n, &wmax, &where, x.data(), &one, &one, descx, &one);
      if (scale < abs1(wmax) * smlnum || scale == R(0)) return R(0);
      kov::la::prscl(&n, &scale, x.data(), &one, &one, descx, &one);
    }
  }
  // Solves that overflowed (a pivot tiny beside the others) leave an
  // infinite or undefined estimate of ||inv(A)||: the matrix is singular to
  // working precision, and its reciprocal condition number 0.
  if (!std::isfinite(ainvnm)) return R(0);
  return ainvnm != R(0) ? (R(1) / ainvnm) / anorm : R(0);
}

template float gecon<float>(bool, int, const float *, const int *, float);
template double gecon<double>(bool, int, const double *, const int *, double);
template float gecon<std::complex<float>>(bool, int, const std::complex<float> *, const int *, float);
template double gecon<std::complex<double>>(bool, int, const std::complex<double> *, const int *, double);

}  // namespace kov::dense
