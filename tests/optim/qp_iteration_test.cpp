// The interior-point iteration of the quadratic programming solver on its
// own: the step length against the conditions it must meet (evaluated
// here on gathered data), and the loop's control (limit, convergence,
// failures agreed on every process) through paths made by the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "qp_iteration.h"
#include "spsolve_support.h"

namespace {

using namespace kov::qp;
using spt::everywhere;
using spt::whole_of;

class QpIteration : public movers::Session {};

// v := whole (every process holds the same whole data).
void fill(const Vec &v, const std::vector<double> &whole) {
  movers::for_each_local(v.desc(), [&](const long *g, unsigned char *p) {
    std::memcpy(p, &whole[g[0]], sizeof(double));
  });
}

std::vector<double> draw(int n, std::mt19937 &gen, double lo, double hi) {
  std::uniform_real_distribution<double> val(lo, hi);
  std::vector<double> v(n);
  for (double &x : v) x = val(gen);
  return v;
}

struct Pairs {
  std::vector<double> e, f, de, df;
};

// The complementarity after a step a, summed over every pair.
double gap_at(const std::vector<Pairs> &pairs, double a) {
  double sum = 0;
  for (const Pairs &p : pairs)
    for (std::size_t i = 0; i < p.e.size(); ++i) sum += (p.e[i] + a * p.de[i]) * (p.f[i] + a * p.df[i]);
  return sum;
}

// The least slack of the step conditions at a: the total one and every
// pair's; non-negative when a is an admissible step.
double least_slack(const std::vector<Pairs> &pairs, int N, double a, double theta, double sigma_nb) {
  const double g0 = gap_at(pairs, 0), ga = gap_at(pairs, a);
  double least = ga - (1 - theta) * (1 - a) * g0;
  for (const Pairs &p : pairs)
    for (std::size_t i = 0; i < p.e.size(); ++i)
      least = std::min(least, (p.e[i] + a * p.de[i]) * (p.f[i] + a * p.df[i]) - sigma_nb * ga / N);
  return least;
}

TEST_F(QpIteration, StepMeetsItsConditionsAndMinimisesTheGap) {
  struct Case {
    int n, m_in;
    double theta, sigma_nb, scale;
    unsigned seed;
  };
  const Case cases[] = {{7, 3, 0.3, 0.1, 1.0, 1}, {11, 0, 0.5, 0.05, 3.0, 2}, {5, 9, 0.0, 0.4, 0.5, 3},
                        {13, 4, 0.2, 0.02, 10.0, 4}};
  for (const Case &k : cases) {
    Problem p;
    p.n = k.n;
    p.m_in = k.m_in;
    Iterate it = make_iterate(p);
    Direction d = make_direction(p);
    std::mt19937 gen(k.seed);
    // Every pair starts inside the neighbourhood the conditions keep.
    std::vector<Pairs> pairs;
    const std::pair<const Vec *, const Vec *> slots[3][2] = {{{&it.z, &it.g}, {&d.dz, &d.dg}},
                                                             {{&it.s, &it.t}, {&d.ds, &d.dt}},
                                                             {{&it.y_in, &it.w}, {&d.dy_in, &d.dw}}};
    for (const auto &slot : slots) {
      const int len = slot[0].first->extent();
      Pairs pr{draw(len, gen, 0.8, 1.2), draw(len, gen, 0.8, 1.2), draw(len, gen, -k.scale, k.scale),
               draw(len, gen, -k.scale, k.scale)};
      if (len == 0) continue;
      fill(*slot[0].first, pr.e);
      fill(*slot[0].second, pr.f);
      fill(*slot[1].first, pr.de);
      fill(*slot[1].second, pr.df);
      pairs.push_back(pr);
    }
    const int N = 2 * k.n + k.m_in;
    const Step st = find_alpha(it, d, k.theta, k.sigma_nb);
    const double a = st.alpha;
    const double g0 = gap_at(pairs, 0);
    bool ok = a > 0 && a <= 1;
    // Admissible everywhere on [0, a], and a is 1 or a condition binds.
    for (int j = 0; j <= 200; ++j) ok = ok && least_slack(pairs, N, a * j / 200, k.theta, k.sigma_nb) > -1e-10 * g0;
    ok = ok && (a == 1.0 || std::fabs(least_slack(pairs, N, a, k.theta, k.sigma_nb)) < 1e-9 * g0);
    // The best step minimises the gap over [0, a].
    double least_gap = g0;
    for (int j = 0; j <= 2000; ++j) least_gap = std::min(least_gap, gap_at(pairs, a * j / 2000));
    ok = ok && st.alpha_best >= 0 && st.alpha_best <= a;
    ok = ok && std::fabs(st.mu_best - gap_at(pairs, st.alpha_best) / N) < 1e-12 * g0;
    ok = ok && st.mu_best <= least_gap / N * (1 + 1e-12);
    EXPECT_TRUE(everywhere(ok)) << "case n=" << k.n << " m_in=" << k.m_in << " alpha=" << a;
    // mu is the average pair product.
    EXPECT_NEAR(compute_mu(it), g0 / N, 1e-14 * g0);
  }
}

TEST_F(QpIteration, UpdateAddsTheStepTimesEachDirection) {
  Problem p;
  p.n = 9;
  p.m_in = 4;
  p.m_e = 3;
  Iterate it = make_iterate(p);
  Direction d = make_direction(p);
  std::mt19937 gen(7);
  const Vec *vars[8] = {&it.z, &it.s, &it.y_in, &it.g, &it.t, &it.w, &it.x, &it.y_eq};
  const Vec *dirs[8] = {&d.dz, &d.ds, &d.dy_in, &d.dg, &d.dt, &d.dw, &d.dx, &d.dy_eq};
  std::vector<std::vector<double>> v0, d0;
  for (int k = 0; k < 8; ++k) {
    v0.push_back(draw(vars[k]->extent(), gen, -1, 1));
    d0.push_back(draw(vars[k]->extent(), gen, -1, 1));
    fill(*vars[k], v0.back());
    fill(*dirs[k], d0.back());
  }
  for (double step : {0.375, 0.0}) {
    std::vector<std::vector<double>> before;
    for (const Vec *v : vars) before.push_back(whole_of(v->handle()));
    update_xyz(&it, d, step);
    const double taken = std::max(step, std::numeric_limits<double>::epsilon() / 2);
    bool ok = true;
    for (int k = 0; k < 8; ++k) {
      const std::vector<double> after = whole_of(vars[k]->handle());
      for (std::size_t i = 0; i < after.size(); ++i) ok = ok && after[i] == before[k][i] + taken * d0[k][i];
    }
    EXPECT_TRUE(everywhere(ok)) << "step " << step;
  }
}

// A path that never moves the iterate, or fails at a chosen point on one
// process only.
class Still : public Path {
 public:
  enum Fail { NONE, FACTOR, SOLVE, NAN_DIRECTION, CORRECTOR };
  Still(Fail fail, int at) : fail_(fail), at_(at) {}
  int residual(const Iterate &, Residuals *) override { return 0; }
  int factor(const Iterate &) override {
    ++factors;
    return fail_ == FACTOR && factors == at_ && last_rank() ? 1 : 0;
  }
  int solve(const Iterate &, const Residuals &, double, double sigma, Direction *d) override {
    ++solves;
    if (sigma > 0) ++correctors;
    if (fail_ == CORRECTOR && sigma > 0 && last_rank()) return 1;
    if (fail_ == SOLVE && factors == at_ && last_rank()) return 1;
    if (fail_ == NAN_DIRECTION && factors == at_ && d->dx.local() > 0) d->dx.data()[0] = std::nan("");
    return 0;
  }
  void finish_iteration() override { ++finished; }
  int times_q(const Vec &, Vec *) override { return 0; }
  int factors = 0, solves = 0, correctors = 0, finished = 0;

 private:
  static bool last_rank() {
    int r = 0, np = 1;
    MPI_Comm_rank(MPI_COMM_WORLD, &r);
    MPI_Comm_size(MPI_COMM_WORLD, &np);
    return r == np - 1;
  }
  Fail fail_;
  int at_;
};

TEST_F(QpIteration, LoopControl) {
  struct Case {
    const char *what;
    Still::Fail fail;
    int at, limit;
    double tolerance;  // < 0: above the starting mu
    int code, iterations;
  };
  const Case cases[] = {
      {"limit", Still::NONE, 0, 4, 1e-12, KOV_ERR_MAXITER, 4},
      {"converged at the start", Still::NONE, 0, 4, -1, 0, 1},
      {"factor fails on one process", Still::FACTOR, 2, 5, 1e-12, KOV_ERR_PROBLEM_SINGULAR, 2},
      {"solve fails on one process", Still::SOLVE, 3, 5, 1e-12, KOV_ERR_PROBLEM_SINGULAR, 3},
      {"direction not finite", Still::NAN_DIRECTION, 1, 5, 1e-12, KOV_ERR_PROBLEM_SINGULAR, 1},
      {"corrector fails on one process", Still::CORRECTOR, 0, 5, 1e-12, KOV_ERR_PROBLEM_SINGULAR, 1},
  };
  for (const Case &k : cases) {
    Problem p;
    p.n = 10;
    p.m_e = 2;
    p.m_in = 3;
    p.c = Vec(p.n);
    Iterate it = make_iterate(p);
    Still path(k.fail, k.at);
    int iterations = -1;
    double mu = -1;
    // The start is the generator's: its mu, independent of the path.
    Iterate start = make_iterate(p);
    ASSERT_EQ(initial_guess(p, &start), 0);
    const double mu0 = compute_mu(start);
    const double tol = k.tolerance < 0 ? 2 * mu0 : k.tolerance;
    const int code = iterate(p, path, &it, k.limit, tol, 0, &iterations, &mu);
    EXPECT_EQ(code, k.code) << k.what;
    EXPECT_TRUE(spt::same_everywhere(code)) << k.what;
    EXPECT_EQ(iterations, k.iterations) << k.what;
    EXPECT_DOUBLE_EQ(mu, mu0) << k.what;
    // Every iteration that stepped ends through finish_iteration; a still
    // direction never reduces mu, so the corrector runs every time.
    const int stepped = k.tolerance < 0 ? 0 : k.iterations;
    EXPECT_EQ(path.finished, stepped) << k.what;
    if (k.fail == Still::NONE && stepped) {
      EXPECT_EQ(path.correctors, stepped) << k.what;
    }
    const std::vector<double> x = whole_of(it.x.handle()), x0 = whole_of(start.x.handle());
    EXPECT_EQ(x, x0) << k.what;
  }
}

}  // namespace
