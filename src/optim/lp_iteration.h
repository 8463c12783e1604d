// The iterate of the sparse linear-programming solver and the steps of one
// predictor-corrector iteration. The vectors live on process 0 (empty
// elsewhere), which does their arithmetic; every process takes part in the
// collective steps (the normal-equation solves), and the values every
// process decides on (err, the update flag, a solve's status) are
// broadcast from process 0. Internal.
#pragma once

#include <vector>

#include "lp_normal_equations.h"
#include "lp_world.h"

namespace kov::lp {

using Vec = std::vector<double>;

// One call's problem on process 0: c, b, u and the 0-based bound positions.
struct Problem {
  void *A = nullptr;  // the double coordinate form
  int n = 0, m = 0, nu = 0;
  Vec c, b, u;
  std::vector<int> idx;
  kov_sparse_direct_binding binding{};
};

struct Direction {
  Vec dx, dy, dz, dw, dv;
};

struct Iterate {
  Vec x, y, z, w, v;
  Vec rb, rc, rxz, ru, rwv;
  double norm_b = 0, norm_c = 0, norm_u = 0;
};

// The starting point for restart counter k; builds the solver state on
// its first call.
int initialize(const Problem &p, Iterate *it, lp_solver_state **state, int k);
double duality_gap(const Problem &p, const Iterate &it);
void predictor(const Problem &p, Iterate *it, const lp_solver_state &s);
double compute_error(const Problem &p, const Iterate &it, double gap);
void ratiotest(const Problem &p, const Iterate &it, const Direction &d, double *ap, double *ad);
double compute_muk(const Problem &p, const Iterate &it, const Direction &d, double ap, double ad, double gap,
                   double err);
void corrector(const Problem &p, Iterate *it, const Direction &d, double mu);
void add_directions(Direction *d, const Direction &more);
// The move to the next iterate; the flag (0, or -1 for no usable step),
// broadcast from process 0.
int update(const Problem &p, Iterate *it, const Direction &d, double ap, double ad, double err,
           double *threshold);
// The Newton direction for the current residuals: status 0, 2 (relative
// residual above 1) or 3 (factorisation or solve failed), the same on
// every process.
int solve_iter(const Problem &p, const Iterate &it, Direction *d, int reuse, lp_solver_state **state);


}  // namespace kov::lp
