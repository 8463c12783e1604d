// The starting point, residuals, step lengths, centring target, corrector
// right-hand sides and the move of the predictor-corrector iteration, and
// the elimination of its Newton system to the normal equations. The
// arithmetic runs on process 0 with the compressed rows of A that the
// solver state holds.
#include "lp_iteration.h"

#include <mpi.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "lp_world.h"

namespace kov::lp {


// Carries out the steps of a primal-dual interior-point method for linear programs with some
// bounded variables. After initialize, a round runs predictor, solve_iter, ratiotest and
// compute_muk, then corrector, a second solve_iter and add_directions, and finally a fresh step
// length for update. Process 0 holds the vectors and does the arithmetic, while the direct solves
// are entered by all processes. The broadcast here hands process 0's value to the others, so every
// process must reach it.
double agreed(double value) {
  MPI_Bcast(&value, 1, MPI_DOUBLE, 0, world());
  return value;
}

// Used for status codes, so that all processes take the same branch and meet in the same next
// collective call.
int agreed(int value) {
  MPI_Bcast(&value, 1, MPI_INT, 0, world());
  return value;
}

namespace {

// y = A x.
Vec times(const lp_solver_state &s, const Vec &x) {
  Vec y(static_cast<std::size_t>(s.m), 0.0);
  for (int i = 0; i < s.m; ++i) {
    double sum = 0.0;
    for (int k = s.a_row_start[i]; k < s.a_row_start[i + 1]; ++k) sum += s.a_values[k] * x[s.a_cols[k]];
    y[i] = sum;
  }
  return y;
}

// x = Aᵀ y.
Vec times_transposed(const lp_solver_state &s, const Vec &y) {
  // Only rows are stored, so each row is scattered into x instead of forming a dot product per
  // column.
  Vec x(static_cast<std::size_t>(s.n), 0.0);
  for (int i = 0; i < s.m; ++i)
    for (int k = s.a_row_start[i]; k < s.a_row_start[i + 1]; ++k) x[s.a_cols[k]] += s.a_values[k] * y[i];
  return x;
}

double norm(const Vec &v) {
  double sum = 0.0;
  for (double e : v) sum += e * e;
  return std::sqrt(sum);
}

double dot(const Vec &a, const Vec &b) {
  double sum = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) sum += a[i] * b[i];
  return sum;
}

// The smallest integer not below log10(err).
int decade(double err) { return static_cast<int>(std::ceil(std::log10(err))); }

// The dual starts of a variable with cost c (z) and of its bound (v).
double z_start(double c, double shift) {
  // Together with v_start this gives z - v = c in each case: shift 10 and c = -4 give 10 - 14, c =
  // -30 gives 30 - 60. As y starts at 0, a bounded variable then has no dual residual.
  if (c > 0) return c + shift;
  if (c > -shift) return shift;
  return -c;
}

double v_start(double c, double shift) {
  if (c > 0) return shift;
  if (c > -shift) return shift - c;
  return -2 * c;
}

}  // namespace

// Solves A Aᵀ t = b - h A e with e all ones, so that x = Aᵀ t + h e satisfies A x = b before it is
// pushed away from zero. The vectors of the iterate are filled on process 0 only.
int initialize(const Problem &p, Iterate *it, lp_solver_state **state, int k) {
  if (!*state) make_solver_state(p.A, p.binding, state);
  const bool root = rank() == 0;
  it->norm_b = it->norm_c = it->norm_u = 0.0;
  Vec t, e;
  double h = 0.0;
  if (root) {
    it->norm_b = norm(p.b);
    it->norm_c = norm(p.c);
    it->y.assign(static_cast<std::size_t>(p.m), 0.0);
    e.assign(static_cast<std::size_t>(p.n), 1.0);
    const Vec s = times(**state, e);
    h = std::min(100.0, it->norm_b);
    t = p.b;
    for (int i = 0; i < p.m; ++i) t[i] -= h * s[i];
  }
  // The unit weights e turn the weighted solve into A Aᵀ; t goes in as the right-hand side and
  // comes back as the solution.
  if (int rc = direct_solveADAt(p.A, e.data(), t.data(), 0, state, p.binding)) return rc;
  if (!root) return 0;
  it->x = times_transposed(**state, t);
  double x_min = DBL_MAX;
  for (double &xi : it->x) {
    xi += h;
    x_min = std::min(x_min, xi);
  }
  // Keeps the lower limit for x between 100 and 10000: a norm_b of 50000 gives 500.
  const double x_low = std::min(10000.0, std::max(100.0, it->norm_b / 100));
  const double z_shift = std::min(1000.0, std::max(x_low / 40, 0.425 * it->norm_c));
  // A very negative entry raises the limit: x_min = -700 with x_low = 100 gives 700.
  const double floor = std::max(-x_min, x_low);
  for (double &xi : it->x) xi = (p.n < 800 || k == 3) ? std::max(xi, floor) : std::fabs(xi);
  it->z.resize(static_cast<std::size_t>(p.n));
  for (int i = 0; i < p.n; ++i) it->z[i] = z_start(p.c[i], z_shift);
  it->w.resize(static_cast<std::size_t>(p.nu));
  it->v.resize(static_cast<std::size_t>(p.nu));
  for (int j = 0; j < p.nu; ++j) {
    // The limit can break x + w = u; predictor then picks up the difference in ru.
    it->w[j] = std::max(floor, p.u[j] - it->x[p.idx[j]]);
    it->v[j] = v_start(p.c[p.idx[j]], z_shift);
  }
  it->norm_u = norm(p.u);
  return 0;
}

double duality_gap(const Problem &, const Iterate &it) { return dot(it.x, it.z) + dot(it.w, it.v); }

// Residuals are current value minus target: A x - b, Aᵀ y + z - v - c and x + w - u, with v
// counted only for bounded variables. solve_iter looks for the direction that cancels them.
void predictor(const Problem &p, Iterate *it, const lp_solver_state &s) {
  if (rank() != 0) return;
  it->rb = times(s, it->x);
  for (int i = 0; i < p.m; ++i) it->rb[i] -= p.b[i];
  it->rc = times_transposed(s, it->y);
  it->rxz.resize(static_cast<std::size_t>(p.n));
  for (int i = 0; i < p.n; ++i) {
    it->rc[i] += it->z[i] - p.c[i];
    it->rxz[i] = it->x[i] * it->z[i];
  }
  it->ru.resize(static_cast<std::size_t>(p.nu));
  it->rwv.resize(static_cast<std::size_t>(p.nu));
  for (int j = 0; j < p.nu; ++j) {
    it->rc[p.idx[j]] -= it->v[j];
    it->rwv[j] = it->w[j] * it->v[j];
    it->ru[j] = it->x[p.idx[j]] + it->w[j] - p.u[j];
  }
}

// Takes the largest of the mean complementarity product and the relative residuals. The divisors
// are at least 1, so a zero b, c or u does no harm. Call it before corrector, which clears the
// residuals.
double compute_error(const Problem &p, const Iterate &it, double gap) {
  double err = gap / (p.n + p.nu);
  err = std::max(err, norm(it.rb) / std::max(1.0, it.norm_b));
  err = std::max(err, norm(it.rc) / std::max(1.0, it.norm_c));
  if (p.nu > 0) err = std::max(err, norm(it.ru) / std::max(1.0, it.norm_u));
  return err;
}

// Finds the longest primal and dual steps that keep the variables from going below zero: x = 2
// with dx = -8 has ratio -4, so step 0.25. The start value -0.1 limits a step to 10. The current
// values must be positive, and there is no rank check, so it belongs on process 0.
void ratiotest(const Problem &p, const Iterate &it, const Direction &d, double *ap, double *ad) {
  double mp = -0.1, md = -0.1;
  for (int i = 0; i < p.n; ++i) {
    mp = std::min(mp, d.dx[i] / it.x[i]);
    md = std::min(md, d.dz[i] / it.z[i]);
  }
  for (int j = 0; j < p.nu; ++j) {
    mp = std::min(mp, d.dw[j] / it.w[j]);
    md = std::min(md, d.dv[j] / it.v[j]);
  }
  *ap = -1.0 / mp;
  *ad = -1.0 / md;
}

// Squares the share of the gap that the predictor step would leave: from 100 to 20 gives sigma
// 0.04. The less progress the predictor promises, the stronger the centring.
double compute_muk(const Problem &p, const Iterate &it, const Direction &d, double ap, double ad, double gap,
                   double err) {
  double mu = 0.0;
  if (rank() == 0) {
    const double a = std::min(1.0, ap), b = std::min(1.0, ad);
    double g_aff = 0.0, g_now = 0.0;
    for (int i = 0; i < p.n; ++i) {
      g_aff += (it.x[i] + a * d.dx[i]) * (it.z[i] + b * d.dz[i]);
      g_now += it.x[i] * it.z[i];
    }
    for (int j = 0; j < p.nu; ++j) {
      g_aff += (it.w[j] + a * d.dw[j]) * (it.v[j] + b * d.dv[j]);
      g_now += it.w[j] * it.v[j];
    }
    double sigma = std::min(1.0, (g_aff / g_now) * (g_aff / g_now));
    const int q = decade(err);
    // An error of 3e-4 has decade -3, so with a gap below 1000 the cap is 0.01 and a sigma of 0.04
    // is cut to it.
    const double cap = (q < -2 && gap < 1000) ? std::pow(10.0, q + 1) : 0.208;
    sigma = std::max(0.0, std::min(sigma, cap));
    mu = sigma * gap / (p.n + p.nu);
  }
  return agreed(mu);
}

// The predictor direction already cancels the linear residuals, so they are cleared and only the
// second-order products less mu remain. The resulting direction is added to the predictor's, not
// used in its place. The vectors must have been sized by predictor.
void corrector(const Problem &p, Iterate *it, const Direction &d, double mu) {
  std::fill(it->rb.begin(), it->rb.end(), 0.0);
  std::fill(it->rc.begin(), it->rc.end(), 0.0);
  std::fill(it->ru.begin(), it->ru.end(), 0.0);
  for (int i = 0; i < p.n; ++i) it->rxz[i] = d.dx[i] * d.dz[i] - mu;
  for (int j = 0; j < p.nu; ++j) it->rwv[j] = d.dw[j] * d.dv[j] - mu;
}

void add_directions(Direction *d, const Direction &more) {
  auto add = [](Vec &a, const Vec &b) {
    for (std::size_t i = 0; i < a.size(); ++i) a[i] += b[i];
  };
  add(d->dx, more.dx);
  add(d->dy, more.dy);
  add(d->dz, more.dz);
  add(d->dv, more.dv);
  add(d->dw, more.dw);
}

int update(const Problem &p, Iterate *it, const Direction &d, double ap, double ad, double err,
           double *threshold) {
  int flag = 0;
  if (rank() == 0) {
    const int q = decade(err);
    // Stops just short of the boundary, and closer as the error falls: a decade of -6 gives
    // 0.999999.
    const double eta = q < -5 ? std::max(0.9995, 1 - std::pow(10.0, q)) : 0.9995;
    const double ape = std::min(1.0, eta * ap), ade = std::min(1.0, eta * ad);
    const Iterate start = *it;
    constexpr int kFactors = 27;
    double factors[kFactors] = {1, 0.9975, 0.95, 0.9, 0.75, 0.5, 0.25};
    // Continues the step factors by halving, from 1/8 at f = 7 down to 2^-22 at f = 26.
    for (int f = 7; f < kFactors; ++f) factors[f] = std::ldexp(1.0, -(f - 4));
    int accepted = -1;
    double ratio = 0.0;
    for (int f = 0; f < kFactors && accepted < 0; ++f) {
      const double s = factors[f];
      auto move = [](Vec &to, const Vec &from, const Vec &dir, double step) {
        for (std::size_t i = 0; i < to.size(); ++i) to[i] = from[i] + step * dir[i];
      };
      // Each trial starts from the saved iterate, so the factors do not accumulate. If none is
      // accepted, the smallest step stays in place.
      move(it->x, start.x, d.dx, s * ape);
      move(it->w, start.w, d.dw, s * ape);
      move(it->y, start.y, d.dy, s * ade);
      move(it->z, start.z, d.dz, s * ade);
      move(it->v, start.v, d.dv, s * ade);
      double sum = 0.0, smallest = DBL_MAX;
      for (int i = 0; i < p.n; ++i) {
        const double xz = it->x[i] * it->z[i];
        sum += xz;
        smallest = std::min(smallest, xz);
      }
      for (int j = 0; j < p.nu; ++j) {
        const double wv = it->w[j] * it->v[j];
        sum += wv;
        if (wv > 0) smallest = std::min(smallest, wv);
      }
      // Measures how even the products are: equal ones give 1, while 1 and 3 give 2 * 1 / 4 = 0.5.
      // A low value means one product is running to zero ahead of the rest.
      ratio = (p.n + p.nu) * smallest / sum;
      // A full primal or dual step is taken at once, and lowers the threshold if its ratio falls
      // below it. Shorter steps must beat the threshold.
      if (std::max(ape, ade) == 1.0) {
        accepted = f;
        if (ratio < *threshold) *threshold = ratio;
      } else if (ratio > *threshold) {
        accepted = f;
      }
    }
    if (accepted < 0 && ratio < *threshold) *threshold = ratio;
    // Needing the smallest factor counts as failure too, even if its ratio passed.
    flag = (accepted < 0 || accepted == kFactors - 1) ? -1 : 0;
  }
  return agreed(flag);
}

// Eliminates dz, dw, dv and then dx, leaving A D Aᵀ dy = r with D = 1 / (z/x + v/w). Returns 3 if
// the solve fails, before d is touched, and 2 if its result is too inaccurate, with d filled in
// all the same.
int solve_iter(const Problem &p, const Iterate &it, Direction *d, int reuse, lp_solver_state **state) {
  const bool root = rank() == 0;
  Vec xinv, winv, D, J, r, kept;
  if (root) {
    xinv.resize(static_cast<std::size_t>(p.n));
    D.resize(static_cast<std::size_t>(p.n));
    J.resize(static_cast<std::size_t>(p.n));
    Vec dinv(static_cast<std::size_t>(p.n));
    for (int i = 0; i < p.n; ++i) {
      // The limits on the reciprocals keep infinities out of the system when a variable gets
      // extremely close to zero.
      xinv[i] = std::min(1e16, 1 / it.x[i]);
      dinv[i] = it.z[i] * xinv[i];
      J[i] = it.rc[i] - it.rxz[i] * xinv[i];
    }
    winv.resize(static_cast<std::size_t>(p.nu));
    for (int j = 0; j < p.nu; ++j) {
      winv[j] = std::min(1e16, 1 / it.w[j]);
      dinv[p.idx[j]] += it.v[j] * winv[j];
      J[p.idx[j]] += (it.rwv[j] - it.v[j] * it.ru[j]) * winv[j];
    }
    Vec q(static_cast<std::size_t>(p.n));
    for (int i = 0; i < p.n; ++i) {
      D[i] = std::min(1e11, 1 / dinv[i]);
      q[i] = -D[i] * J[i];
    }
    r = times(**state, q);
    for (int i = 0; i < p.m; ++i) r[i] -= it.rb[i];
    // The solve overwrites r with dy, so the right-hand side is saved for the check below.
    kept = r;
  }
  if (direct_solveADAt(p.A, D.data(), r.data(), reuse, state, p.binding) != 0) return 3;
  int status = 0;
  if (root) {
    Vec s(static_cast<std::size_t>(p.m));
    sparse_mult_ADAt(**state, D.data(), r.data(), s.data());
    for (int i = 0; i < p.m; ++i) s[i] -= kept[i];
    const double rk = norm(kept);
    // A residual larger than the right-hand side itself is worse than the answer dy = 0 would
    // give.
    if (norm(s) > rk) status = 2;
    d->dy = r;
    d->dx = times_transposed(**state, r);
    d->dz.resize(static_cast<std::size_t>(p.n));
    // Back-substitution runs in dependency order: dz and dw need dx, and dv needs dw.
    for (int i = 0; i < p.n; ++i) {
      d->dx[i] = D[i] * (d->dx[i] + J[i]);
      d->dz[i] = -xinv[i] * (it.rxz[i] + it.z[i] * d->dx[i]);
    }
    d->dw.resize(static_cast<std::size_t>(p.nu));
    d->dv.resize(static_cast<std::size_t>(p.nu));
    for (int j = 0; j < p.nu; ++j) {
      d->dw[j] = -it.ru[j] - d->dx[p.idx[j]];
      d->dv[j] = -winv[j] * (it.rwv[j] + it.v[j] * d->dw[j]);
    }
  }
  return agreed(status);
}

}  // namespace kov::lp
