// The interior-point iteration of the quadratic programming solver: a
// random start, one Newton step per iteration with its length chosen by
// quadratic conditions on the complementarity, and a centring corrector
// only when the plain step does not reduce mu enough.
//
// Step length (find_alpha). With a2 = dz.dg + ds.dt + dy_in.dw, gap0 =
// z.g + s.t + y_in.w and a1 = z.dg + s.dt + y_in.dw + dz.g + ds.t +
// dy_in.w, the total complementarity after a step a is gap(a) = gap0 +
// a1 a + a2 a^2. The step is the largest a <= 1 that keeps gap(a) at or
// above (1 - theta)(1 - a) gap0 and every pair product (e + a de)(f + a df)
// at or above sigma_nb gap(a) / N: each condition is a quadratic in a, and
// its positive roots below the current bound lower it. The best step then
// minimises gap over [0, a] (the end point or the parabola's vertex).
#include <mpi.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <kov/kov_errno-c.h>

#include "lp_world.h"
#include "qp_iteration.h"
#include "vrenk_qr.h"

namespace kov::qp {

namespace {

constexpr long long kSeeds[8] = {12345667, 12345674, 12345686, 14145641,
                                 14145648, 14145660, 59347362, 59347379};
constexpr double kProductCap = 10000.0;
constexpr double kCentring = 0.49;

// Lowers *alpha to every root of k2 a^2 + k1 a + k0 in (eps, *alpha).
void lower_to_roots(double k2, double k1, double k0, double eps, double *alpha) {
  const double disc = k1 * k1 - 4 * k2 * k0;
  if (disc < 0 || k2 == 0) return;
  const double root = std::sqrt(disc);
  for (double r : {(-k1 - root) / (2 * k2), (-k1 + root) / (2 * k2)})
    if (r > eps && r < *alpha) *alpha = r;
}

// The sums over this process's elements of e.f, e.df + de.f and de.df.
struct Sums {
  double gap = 0, a1 = 0, a2 = 0;
  void add(const Vec &e, const Vec &f, const Vec &de, const Vec &df) {
    const double *pe = e.data(), *pf = f.data(), *pde = de.data(), *pdf = df.data();
    for (int i = 0, k = e.local(); i < k; ++i) {
      gap += pe[i] * pf[i];
      a1 += pe[i] * pdf[i] + pde[i] * pf[i];
      a2 += pde[i] * pdf[i];
    }
  }
};

double global_min(double v) {
  MPI_Allreduce(MPI_IN_PLACE, &v, 1, MPI_DOUBLE, MPI_MIN, comm());
  return v;
}

int global_max(int v) {
  MPI_Allreduce(MPI_IN_PLACE, &v, 1, MPI_INT, MPI_MAX, comm());
  return v;
}

int pairs(const Iterate &it) { return 2 * it.z.extent() + it.y_in.extent(); }

void axpy(const Vec &d, double step, const Vec &v) {
  double *pv = v.data();
  const double *pd = d.data();
  for (int i = 0, k = v.local(); i < k; ++i) pv[i] += step * pd[i];
}

}  // namespace

int initial_guess(const Problem &p, Iterate *it) {
  (void)p;
  const Vec *positive[6] = {&it->z, &it->s, &it->y_in, &it->g, &it->t, &it->w};
  for (int k = 0; k < 6; ++k)
    if (*positive[k])
      if (int rc = KOV_rand_lcg(positive[k]->handle(), kSeeds[k])) return rc;
  // The free variables are centred on 0.
  const Vec *free_[2] = {&it->x, &it->y_eq};
  for (int k = 0; k < 2; ++k) {
    if (!*free_[k]) continue;
    if (int rc = KOV_rand_lcg(free_[k]->handle(), kSeeds[6 + k])) return rc;
    double *v = free_[k]->data();
    for (int i = 0, n = free_[k]->local(); i < n; ++i) v[i] -= 0.5;
  }
  return 0;
}

double compute_mu(const Iterate &it) {
  double gap = 0.0;
  auto add = [&gap](const Vec &e, const Vec &f) {
    const double *pe = e.data(), *pf = f.data();
    for (int i = 0, k = e.local(); i < k; ++i) gap += pe[i] * pf[i];
  };
  add(it.z, it.g);
  add(it.s, it.t);
  add(it.y_in, it.w);
  MPI_Allreduce(MPI_IN_PLACE, &gap, 1, MPI_DOUBLE, MPI_SUM, comm());
  return gap / pairs(it);
}

Parameters compute_parameters(const Iterate &it, double mu0) {
  double least = kProductCap;
  auto scan = [&least](const Vec &e, const Vec &f) {
    const double *pe = e.data(), *pf = f.data();
    for (int i = 0, k = e.local(); i < k; ++i) least = std::min(least, pe[i] * pf[i]);
  };
  scan(it.z, it.g);
  scan(it.s, it.t);
  scan(it.y_in, it.w);
  least = global_min(least);
  Parameters prm;
  prm.p1 = std::min(0.5, least / mu0);
  prm.p2 = 0.1 * prm.p1;
  prm.p3 = prm.p4 = kCentring;
  return prm;
}

int check_convergence(double mu, int *done, double tolerance) {
  if (mu < tolerance) *done = 1;
  return 0;
}

Step find_alpha(const Iterate &it, const Direction &d, double theta, double sigma_nb) {
  const double eps = epsilon();
  Sums local;
  local.add(it.z, it.g, d.dz, d.dg);
  local.add(it.s, it.t, d.ds, d.dt);
  local.add(it.y_in, it.w, d.dy_in, d.dw);
  double sums[3] = {local.gap, local.a1, local.a2};
  MPI_Allreduce(MPI_IN_PLACE, sums, 3, MPI_DOUBLE, MPI_SUM, comm());
  const double gap0 = sums[0], a1 = sums[1], a2 = sums[2];
  const int N = pairs(it);

  double alpha = 1.0;
  // gap(a) >= (1 - theta)(1 - a) gap0.
  lower_to_roots(a2, a1 + (1 - theta) * gap0, theta * gap0, eps, &alpha);
  // Every pair at or above sigma_nb gap(a) / N.
  const double c2 = sigma_nb * a2 / N, c1 = sigma_nb * a1 / N, c0 = sigma_nb * gap0 / N;
  auto scan = [&](const Vec &e, const Vec &f, const Vec &de, const Vec &df) {
    const double *pe = e.data(), *pf = f.data(), *pde = de.data(), *pdf = df.data();
    for (int i = 0, k = e.local(); i < k; ++i)
      lower_to_roots(pde[i] * pdf[i] - c2, pe[i] * pdf[i] + pde[i] * pf[i] - c1, pe[i] * pf[i] - c0, eps,
                     &alpha);
  };
  scan(it.z, it.g, d.dz, d.dg);
  scan(it.s, it.t, d.ds, d.dt);
  scan(it.y_in, it.w, d.dy_in, d.dw);
  alpha = global_min(alpha);

  Step step;
  step.alpha = alpha;
  double best = gap0;
  const double at_alpha = gap0 + a1 * alpha + a2 * alpha * alpha;
  if (at_alpha < gap0) {
    step.alpha_best = alpha;
    best = at_alpha;
  }
  if (a2 != 0) {
    const double vertex = -a1 / (2 * a2);
    const double at_vertex = gap0 - a1 * a1 / (4 * a2);
    if (vertex >= 0 && vertex <= alpha && at_vertex < best) {
      step.alpha_best = vertex;
      best = at_vertex;
    }
  }
  step.mu_best = best / N;
  return step;
}

void update_xyz(Iterate *it, const Direction &d, double step) {
  step = std::max(epsilon(), step);
  axpy(d.dz, step, it->z);
  axpy(d.ds, step, it->s);
  axpy(d.dy_in, step, it->y_in);
  axpy(d.dg, step, it->g);
  axpy(d.dt, step, it->t);
  axpy(d.dw, step, it->w);
  axpy(d.dx, step, it->x);
  axpy(d.dy_eq, step, it->y_eq);
}

namespace {

// c.x + x.(Q x)/2.
double objective(const Problem &p, Path &path, const Iterate &it) {
  double obj = dot(p.c, it.x);
  if (p.Q) {
    Vec qx(p.n);
    path.times_q(it.x, &qx);
    obj += 0.5 * dot(it.x, qx);
  }
  return obj;
}

// Agrees on a failed factorisation or solve.
bool failed(int rc) { return global_max(rc != 0 ? 1 : 0) != 0; }

// 1 when a direction holds a value that is not finite (a solve that met a
// singular system without saying so), on this process.
int not_finite(const Direction &d) {
  for (const Vec *v : {&d.dz, &d.ds, &d.dy_in, &d.dg, &d.dt, &d.dw, &d.dx, &d.dy_eq}) {
    const double *pv = v->data();
    for (int i = 0, k = v->local(); i < k; ++i)
      if (!std::isfinite(pv[i])) return 1;
  }
  return 0;
}

// A solve and its direction: failed when the path says so or the
// direction is not finite anywhere.
bool solved(Path &path, const Iterate &it, const Residuals &r, double mu, double sigma, Direction *d) {
  const int rc = path.solve(it, r, mu, sigma, d);
  return !failed(rc != 0 || not_finite(*d));
}

}  // namespace

int iterate(const Problem &p, Path &path, Iterate *it, int limit, double tolerance, int verbosity,
            int *iterations, double *mu_out) {
  if (int rc = initial_guess(p, it)) return rc;
  const Parameters prm = compute_parameters(*it, compute_mu(*it));
  double theta = prm.p1;
  Residuals r = make_residuals(p);
  Direction d = make_direction(p);
  int code = KOV_ERR_MAXITER;
  for (int k = 1;; ++k) {
    blacs_clean();
    const double mu = compute_mu(*it);
    *iterations = k;
    *mu_out = mu;
    if (verbosity > 0) {
      const double obj = objective(p, path, *it);
      if (kov::lp::rank() == 0) {
        std::printf("iter=%d, err=%g, obj=%12.8f\n", k, mu, obj);
        std::fflush(stdout);
      }
    }
    int done = 0;
    check_convergence(mu, &done, tolerance);
    if (done) {
      code = 0;
      break;
    }
    path.residual(*it, &r);
    bool broken = failed(path.factor(*it)) || !solved(path, *it, r, mu, 0.0, &d);
    if (!broken) {
      const double sigma_nb = prm.p2 + theta * (prm.p1 - prm.p2);
      const Step plain = find_alpha(*it, d, theta, sigma_nb);
      if (plain.mu_best < prm.p3 * mu) {
        update_xyz(it, d, plain.alpha_best);
        theta = sigma_nb;
      } else if (!(broken = !solved(path, *it, r, mu, prm.p4, &d))) {
        update_xyz(it, d, find_alpha(*it, d, 0.0, theta).alpha_best);
      }
    }
    path.finish_iteration();
    if (broken) {
      code = KOV_ERR_PROBLEM_SINGULAR;
      break;
    }
    if (k >= limit) break;
  }
  blacs_clean();
  return code;
}

}  // namespace kov::qp
