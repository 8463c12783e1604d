// The step coefficients of the compact scheme and the red-black projected
// SOR that solves each step.
//
// A step solves a u_(i-1) + b u_i + c u_(i+1) = f_i over the interior
// points (for early exercise the complementarity problem u >= g, solved by
// projection). Every point of one set depends only on points of the other,
// so a half-sweep updates a whole set from one product; the relaxation
// factor follows the Chebyshev sequence of red-black SOR for the Jacobi
// radius estimate rho_j of the scheme. The distributed solver makes the
// same iterations on every process: its stop test reads the change sum
// reduced over all of them.
#include <mpi.h>

#include <cmath>

#include "vrenk_errors.h"
#include "vrenk_fd.h"
#include "vrenk_fd_local.h"

namespace kov::fin {

void abinit(const fd_scheme_s &s, Coefficients &k) {
  const double h = s.dx, dt = s.dtau, th = s.theta, A = s.coef_a, R = s.coef_r, C = s.coef_c;
  const double alpha = dt * th / A, beta = dt * (1 - th) / A;
  const double P = 1.0 / 12 - alpha / (h * h) + alpha * R / 12;
  const double M = 1.0 / 12 + beta / (h * h) - beta * R / 12;
  k.a = P * (1 - h * C / 2) - alpha * C * C / 12;
  k.b = 1 + alpha * R - 2 * P + alpha * C * C / 6;
  k.c = P * (1 + h * C / 2) - alpha * C * C / 12;
  k.e = M * (1 - h * C / 2) + beta * C * C / 12;
  k.f = 1 - beta * R - 2 * (M + beta * C * C / 12);
  k.g = M * (1 + h * C / 2) + beta * C * C / 12;
}

int set_matrix(const fd_scheme_s &s, Coefficients &k) {
  abinit(s, k);
  k.sor_odd = {k.a, k.c, 0};
  k.sor_even = {0, k.a, k.c};
  k.rhs_odd = {k.e, k.g, 0};
  k.rhs_even = {0, k.e, k.g};
  return 0;
}

double jacobi_radius(const Coefficients &k, int n) {
  return 2 * std::sqrt(std::fabs(k.a * k.c)) / std::fabs(k.b) * std::cos(M_PI / (n + 1));
}

namespace {

// One relaxation of a set: returns its change sum.
double relax(double *u, double *old, const double *t, const double *f, const double *g, int g_stride, int len,
             double omega, double inv_b, int mode) {
  double change = 0;
  for (int j = 0; j < len; ++j) {
    double v = (1 - omega) * old[j] - omega * inv_b * (t[j] - f[j]);
    if (mode == 1 && g[j * g_stride] > v) v = g[j * g_stride];
    change += std::fabs(old[j] - v);
    old[j] = v;
    u[j] = v;
  }
  return change;
}

// The iteration shared by both solvers; Product forms a set's product from
// the other set, Sum totals a change sum over the solver's processes.
template <class Product, class Sum>
int sor(const Coefficients &k, SorSystem &sys, const fd_scheme_s &s, int mode, double *tol, int *limit,
        Product &&prod, Sum &&sum) {
  const double rho2 = s.rho_j * s.rho_j, inv_b = 1 / k.b, tolerance = *tol;
  const int len = sys.len, cap = *limit;
  for (int j = 0; j < len; ++j) {
    sys.work_odd[j] = sys.u_odd[j];
    sys.work_even[j] = sys.u_even[j];
  }
  double change = 2 * tolerance;
  if ((mode != 0 && mode != 1) || !(change > tolerance) || cap < 1) {
    *tol = 2 * tolerance;
    *limit = 0;
    return 0;
  }
  double *t = sys.scratch;
  double omega_even = 0;
  for (int it = 0;; ++it) {
    prod(k.sor_odd, sys.u_even, t);
    const double omega_odd = it == 0 ? 1.0 : 1 / (1 - rho2 * omega_even / 4);
    change = relax(sys.u_odd, sys.work_odd, t, sys.f_odd, sys.g_odd, sys.g_stride, len, omega_odd, inv_b, mode);
    prod(k.sor_even, sys.u_odd, t);
    omega_even = it == 0 ? 1 / (1 - rho2 / 2) : 1 / (1 - rho2 * omega_odd / 4);
    change += relax(sys.u_even, sys.work_even, t, sys.f_even, sys.g_even, sys.g_stride, len, omega_even, inv_b,
                    mode);
    change = sum(change);
    // Convergence is tested first: a solve that converges in its last
    // allowed iteration has converged.
    if (change <= tolerance || it + 1 >= cap) {
      *tol = change;
      *limit = it + 1;
      return change <= tolerance ? 0 : KOV_ERR_MAXITER;
    }
  }
}

}  // namespace

int psorrb(const Coefficients &k, SorSystem &sys, const fd_scheme_s &s, int mode, double *tol, int *limit) {
  const int half = s.n / 2;
  MPI_Comm comm = world();
  return sor(
      k, sys, s, mode, tol, limit,
      [&](const Stencil &st, const double *x, double *y) { tridiag2_mat_vec(st, x, y, sys.len, half); },
      [&](double local) {
        double total = 0;
        MPI_Allreduce(&local, &total, 1, MPI_DOUBLE, MPI_SUM, comm);
        return total;
      });
}

int psorrb_s(const Coefficients &k, SorSystem &sys, const fd_scheme_s &s, int mode, double *tol, int *limit) {
  return sor(
      k, sys, s, mode, tol, limit,
      [&](const Stencil &st, const double *x, double *y) { tridiag2_local(st, x, y, sys.len); },
      [](double local) { return local; });
}

void accel_s(double *pred, double *cur, double *h1, double *h2, int len, int type) {
  for (int j = 0; j < len; ++j) {
    const double c = cur[j], h1_old = h1[j], h2_old = h2[j];
    h2[j] = h1_old;
    h1[j] = c;
    if (type == 2)
      pred[j] = std::max(0.0, 2 * c - h1_old);
    else if (type == 3)
      pred[j] = std::max(0.0, 3 * c - 3 * h1_old + h2_old);
    else if (pred != cur)
      pred[j] = c;
  }
}

}  // namespace kov::fin
