// One pricing run on the distributed one-coordinate mesh: the scheme and
// mesh, the starting values, and the march from the payoff at tau = 0 to
// tau = 1 in N steps of the compact theta-scheme, each solved by the
// distributed red-black SOR, with discrete dividends and early exercise
// applied between steps, and theta from the last three levels.
//
// Every vector of the march is a pair of red-black sets in the rank-order
// block layout, held as this process's local parts; the products exchange
// one halo value per process border, the SOR reduces one double per
// iteration, a dividend gathers the line once. Every process makes these
// collectives in the same order.
#include <mpi.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "vrenk_fd.h"
#include "vrenk_fd_local.h"

namespace kov::fin {

namespace {

// A vector of the march as its two sets.
struct Pair {
  std::vector<double> odd, even;
  explicit Pair(int len, double fill = 0) : odd(len, fill), even(len, fill) {}
};

// The full vector of n points from its sets, on every process.
void assemble(const Pair &p, int half, std::vector<double> &line) {
  std::vector<double> odd, even;
  allgather_set(p.odd.data(), half, odd);
  allgather_set(p.even.data(), half, even);
  interleave(odd, even, line);
}

// The local entries of a value-layout vector from its full line.
void write_local(KOV_array_t a, const std::vector<double> &line) {
  LocalPart part(a);
  for (int l = 0; l < part.count; ++l) part.data[l] = line[part.first + l];
}

// Where the march's boundary values come from.
struct Boundary {
  const fd_scheme_s &s;
  double w;  // weight of the payoff in the left value of a put on dates
  double x_left, x_right;

  double left(double tau) const {
    if (tau == 0) return uxt_initial(x_left, 0, s);
    if (s.put && s.style == kAmerican) return uxt_initial(x_left, 0, s);
    if (s.put && s.style == kOnDates)
      return w * uxt_initial(x_left, 0, s) + (1 - w) * uxt_boundary(x_left, 0, tau, s);
    return uxt_boundary(x_left, 0, tau, s);
  }
  double right(double tau) const {
    return tau == 0 ? uxt_initial(x_right, 0, s) : uxt_boundary(x_right, 0, tau, s);
  }
};

// The right-hand side of the step from tau - dtau to tau, in place of the
// previous solution p8.
void rhs(const Coefficients &k, Pair &p8, Pair &scratch, const Blocks &b, int rank, const Boundary &bd,
         double tau, double dtau) {
  const int len = b.count, half = b.global;
  tridiag2_mat_vec(k.rhs_odd, p8.even.data(), scratch.odd.data(), len, half);
  tridiag2_mat_vec(k.rhs_even, p8.odd.data(), scratch.even.data(), len, half);
  for (int j = 0; j < len; ++j) {
    p8.odd[j] = scratch.odd[j] + k.f * p8.odd[j];
    p8.even[j] = scratch.even[j] + k.f * p8.even[j];
  }
  const double old = tau - dtau;
  if (rank == 0 && len > 0) p8.odd[0] += k.e * bd.left(old) - k.a * bd.left(tau);
  if (rank == b.holders - 1 && len > 0) p8.even[len - 1] += k.g * bd.right(old) - k.c * bd.right(tau);
}

}  // namespace

int opt_fd(fd_option_s &opt, const fd_grid_s &grid, fd_scheme_s &s, KOV_array_t v, KOV_array_t x,
           KOV_array_t theta) {
  int rc = set_param_s(opt, grid, s);
  rc |= mesh(x, s);
  LocalPart pv(v), px(x);
  for (int l = 0; l < pv.count; ++l) pv.data[l] = uxt_boundary(px.data[l], 0, s.dtau, s);
  LocalPart pt(theta);
  std::fill(pt.data, pt.data + pt.count, 0.0);
  rc |= pde(s, v, x, theta, &s.tol, &s.iter);
  rc |= transform(s, v, x);
  return rc;
}

int pde(fd_scheme_s &s, KOV_array_t v, KOV_array_t, KOV_array_t theta, double *tol, int *limit) {
  MPI_Comm comm = world();
  int rank = 0, procs = 1;
  MPI_Comm_rank(comm, &rank);
  MPI_Comm_size(comm, &procs);
  const int n = s.n, half = n / 2;
  const Blocks b(half, procs, rank);
  const int len = b.count;

  // The sets of the starting values; the payoff at the set's points.
  std::vector<double> line;
  allgather_set(LocalPart(v).data, n, line);
  Pair p1(len), pay(len);
  for (int j = 0; j < len; ++j) {
    const int g = b.first + j;
    p1.odd[j] = line[2 * g];
    p1.even[j] = line[2 * g + 1];
    pay.odd[j] = uxt_initial(s.x_min + (2 * g + 1) * s.dx, 0, s);
    pay.even[j] = uxt_initial(s.x_min + (2 * g + 2) * s.dx, 0, s);
  }
  Pair p2 = p1, p3 = p1, p4 = pay, p5(len), p6(len), p8 = pay, scratch(len);
  const Pair &p7 = pay;
  std::vector<double> t(std::max(len, 1));

  // The weight of the payoff in a put's left boundary value.
  const double w = !s.put ? 0.0 : s.style == kAmerican ? 1.0 : s.style == kOnDates ? (s.n_expiry - 1.0) / s.n_expiry : 0.0;
  Coefficients k;
  int rc = set_matrix(s, k);
  s.rho_j = jacobi_radius(k, n);
  Boundary bd{s, w, s.x_min, s.x_max};

  const double dtau = s.dtau;
  int next_div = 0, next_date = 0;
  while (next_div < s.n_div && reached(s.div_tau[next_div], 0, dtau))
    rc |= discr_divs(p8.odd.data(), p8.even.data(), len, s, next_div++, &bd.x_left, &bd.x_right);

  const double tol_in = *tol;
  const int limit_in = *limit;
  double last_change = 0;
  long total = 0;
  SorSystem sys{p1.odd.data(), p1.even.data(), p8.odd.data(), p8.even.data(), p7.odd.data(), p7.even.data(), 1,
                p5.odd.data(), p5.even.data(), t.data(), len};
  for (int step = 1; step <= s.steps; ++step) {
    const double tau = step * dtau;
    const int type = step == 1 ? 1 : step <= 3 ? 2 : 3;
    accel_s(p1.odd.data(), p1.odd.data(), p2.odd.data(), p3.odd.data(), len, type);
    accel_s(p1.even.data(), p1.even.data(), p2.even.data(), p3.even.data(), len, type);
    for (int j = 0; j < len; ++j) {
      const double po = p1.odd[j], pe = p1.even[j];
      p1.odd[j] = po - (p8.odd[j] - p4.odd[j]);
      p1.even[j] = pe - (p8.even[j] - p4.even[j]);
      p4.odd[j] = po;
      p4.even[j] = pe;
    }
    rhs(k, p8, scratch, b, rank, bd, tau, dtau);
    const int mode = exercise_mode(s, &next_date, tau);
    double step_tol = tol_in;
    int step_iter = limit_in;
    rc |= psorrb(k, sys, s, mode, &step_tol, &step_iter);
    last_change = step_tol;
    total += step_iter;
    while (next_div < s.n_div && reached(s.div_tau[next_div], tau, dtau))
      rc |= discr_divs(p1.odd.data(), p1.even.data(), len, s, next_div++, &bd.x_left, &bd.x_right);
    p8 = p1;
    sys.f_odd = p8.odd.data();
    sys.f_even = p8.even.data();
  }
  const double scale = -s.inv_t / dtau;
  for (int j = 0; j < len; ++j) {
    p6.odd[j] = scale * (1.5 * p1.odd[j] - 2 * p2.odd[j] + 0.5 * p3.odd[j]);
    p6.even[j] = scale * (1.5 * p1.even[j] - 2 * p2.even[j] + 0.5 * p3.even[j]);
  }
  *tol = last_change;
  *limit = int(std::min<long>(total, 0x7fffffff));
  assemble(p1, half, line);
  write_local(v, line);
  assemble(p6, half, line);
  write_local(theta, line);
  return rc;
}

}  // namespace kov::fin
