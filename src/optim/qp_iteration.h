// The interior-point iteration of the quadratic programming solver and the
// face through which it reaches a Newton system (a "path": dense arrays or
// sparse matrices). Internal.
//
// The problem: minimise c'x + x'Qx/2 subject to A_eq x = b_eq (m_e rows),
// A_in x >= b_in (m_in rows) and l <= x <= u. The iterate holds x and
// y_eq (free), the bound slacks g = x - l and t = u - x with their duals z
// and s, and the inequality slack w = A_in x - b_in with its dual y_in;
// the pairs (z, g), (s, t), (y_in, w) are kept positive, and their average
// product mu = (z.g + s.t + y_in.w) / (2n + m_in) drives the iteration.
//
// Every vector is a Vec: a double rank-1 array in the default layout of
// its extent, so vectors of one extent have the same local elements on
// every process and element-wise work is local. Every decision comes from
// global inner products and reductions (MPI_Allreduce over the calling
// thread's world), so every process takes the same branches.
//
// A path solves the Newton system of the current iterate for a centring
// weight sigma:
//   dx - dg = r_l; dx + dt = -r_u; A_in dx - dw = r_in; A_eq dx = r_eq;
//   Q dx - A_eq'dy_eq - A_in'dy_in - dz + ds = r_d;
//   Z dg + G dz = p_g; S dt + T ds = p_t; Y dw + W dy_in = p_w,
// with p_g = sigma mu - z.g, p_t = sigma mu - s.t, p_w = sigma mu - y_in.w
// and the residuals
//   r_l = l - x + g, r_u = t + x - u, r_in = b_in - A_in x + w,
//   r_d = A_in'y_in + z - s - Q x + A_eq'y_eq - c, r_eq = b_eq - A_eq x
// (terms of absent matrices left out). Per iteration the loop calls, in
// order:
//   residual(it, r)               once;
//   factor(it)                    once: assemble and factorise the KKT
//                                 matrix of it;
//   solve(it, r, mu, 0, d)        the predictor;
//   solve(it, r, mu, 0.49, d)     the corrector, only when the predictor's
//                                 step does not reduce mu enough: the
//                                 same factors, another right-hand side;
//   finish_iteration()            always, after the step (also after a
//                                 failed factor or solve).
// times_q(x, y) serves the printed objective (only when Q is given). The
// loop declares every vector of Residuals and Direction (a vector whose
// extent is 0 stays empty: r_in, dy_in, dw without inequalities, r_eq,
// dy_eq without equalities) and the path fills them. A non-zero result of
// factor or solve means the factorisation or solve failed: the loop agrees
// on it across processes and the call answers 323. A path releases what
// it holds in its destructor.
//
// The entry makes the path after the checks and the working forms: on the
// sparse path every given matrix is a double coordinate matrix and
// Problem::binding holds the bound back end (solver type 0 or 1); a null
// path from make_sparse_path answers 101.
#pragma once

#include <mpi.h>

#include <memory>

#include <kov/kov-c.h>

#include "vrenk_optim_backend.h"
#include "vrenk_types.h"

namespace kov::qp {

// A double rank-1 array of extent n in the default layout, zeroed, freed
// with the record; extent 0 gives an empty Vec (null handle).
class Vec {
 public:
  Vec() = default;
  explicit Vec(int n);
  ~Vec();
  Vec(Vec &&other) noexcept;
  Vec &operator=(Vec &&other) noexcept;
  Vec(const Vec &) = delete;
  Vec &operator=(const Vec &) = delete;

  KOV_array_t handle() const { return a_; }
  VRENK_descriptor_p desc() const { return static_cast<VRENK_descriptor_p>(a_); }
  explicit operator bool() const { return a_ != nullptr; }
  int extent() const { return n_; }
  // This process's elements.
  int local() const;
  double *data() const;

 private:
  KOV_array_t a_ = nullptr;
  int n_ = 0;
};

// The global inner product a.b of two vectors of one extent (0 when they
// are empty). Collective.
double dot(const Vec &a, const Vec &b);

// The problem in working form: the matrices double (dense arrays, or
// sparse matrices in double coordinate storage; null when absent), the
// vectors double work copies.
struct Problem {
  int n = 0, m_e = 0, m_in = 0;
  bool sparse = false;
  KOV_array_t A_eq = nullptr, Q = nullptr, A_in = nullptr;
  Vec c, b_eq, b_in, l, u;
  kov_sparse_direct_binding binding{};  // the sparse path's back end
};

struct Iterate {
  Vec z, s, y_in, g, t, w, x, y_eq;
};

struct Residuals {
  Vec r_l, r_u, r_in, r_d, r_eq;
};

struct Direction {
  Vec dz, ds, dy_in, dg, dt, dw, dx, dy_eq;
};

// Vectors of the problem's extents (see the file comment).
Iterate make_iterate(const Problem &p);
Residuals make_residuals(const Problem &p);
Direction make_direction(const Problem &p);

class Path {
 public:
  virtual ~Path() = default;
  virtual int residual(const Iterate &it, Residuals *r) = 0;
  virtual int factor(const Iterate &it) = 0;
  virtual int solve(const Iterate &it, const Residuals &r, double mu, double sigma, Direction *d) = 0;
  virtual void finish_iteration() = 0;
  virtual int times_q(const Vec &x, Vec *y) = 0;
};

// The paths, made for one call's problem (which outlives them).
std::unique_ptr<Path> make_dense_path(const Problem &p);
// Null when the sparse path cannot be made.
std::unique_ptr<Path> make_sparse_path(const Problem &p);

// The steps of the iteration.
int initial_guess(const Problem &p, Iterate *it);
double compute_mu(const Iterate &it);
struct Parameters {
  double p1 = 0, p2 = 0, p3 = 0, p4 = 0;
};
Parameters compute_parameters(const Iterate &it, double mu0);
// Sets *done to 1 when mu < tolerance.
int check_convergence(double mu, int *done, double tolerance);
struct Step {
  double alpha = 0, alpha_best = 0, mu_best = 0;
};
Step find_alpha(const Iterate &it, const Direction &d, double theta, double sigma_nb);
// Every variable += max(eps, step) times its direction.
void update_xyz(Iterate *it, const Direction &d, double step);

// The whole iteration on it: limit iterations at most (at least 1),
// stopping when mu falls below tolerance. *iterations := the iterations
// made and *mu := mu at the start of the last one. 0 on convergence, 109
// at the limit, 323 when a factorisation or solve failed (the same on
// every process).
int iterate(const Problem &p, Path &path, Iterate *it, int limit, double tolerance, int verbosity,
            int *iterations, double *mu);

// The calling thread's world.
MPI_Comm comm();
// The machine precision dlamch("EPSILON").
double epsilon();

}  // namespace kov::qp
