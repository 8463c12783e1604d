// Finite-difference pricing of options on one asset: the input records, the
// scheme state derived from them, and the pricing runs the public entries
// KOV_fin_fd_1D and KOV_fin_fd_2D are built from.
//
// The scaled problem: x = ln(S/K)/Q with Q = sqrt(sigma^2/(2r)), normalised
// time tau = 1 - t/T (0 at the horizon, 1 today), and the Black-Scholes
// equation divided by r, A dV/dtau = V_xx + C V_x - R V. A run marches from
// the payoff at tau = 0 to tau = 1 with a fourth-order compact theta-scheme
// whose steps are solved by red-black projected SOR.
//
// A mesh of n interior points (n even) is held in red-black halves: the odd
// set holds points 1, 3, ..., n - 1 (entry j is point 2j + 1), the even set
// points 2, 4, ..., n (entry j is point 2j + 2). In the distributed run each
// set is spread in consecutive blocks of ceil((n/2)/P) entries over the
// processes in rank order.
#pragma once

#include <mpi.h>

#include <cstdint>
#include <vector>

#include <kov/kov-c.h>

namespace kov::fin {

// Payoff kinds, call or put, exercise styles.
enum : int32_t { kStandard = 0, kCashOrNothing = 10, kAssetOrNothing = 11, kAverageRate = 22 };
enum : int32_t { kCall = 0, kPut = 1 };
enum : int32_t { kEuropean = 0, kAmerican = 1, kOnDates = 2 };

// Option and market inputs of one call.
struct fd_option_s {
  double strike = 0, rate = 0, sigma = 0;
  double *expiry = nullptr;  // years from today; the largest is the horizon T
  int32_t n_expiry = 0;
  double *div_time = nullptr;    // years from today, or null
  int32_t n_div = 0;
  double *div_amount = nullptr;  // cash per share, or null
  int32_t n_sample = 0;          // sampling dates of the average (-1: none)
  double *sample = nullptr;
  double yield = 0;
  int32_t payoff = 0, put = 0, style = 0;
};

// Mesh and solver settings.
struct fd_grid_s {
  double s_max = 0, s_min = 0;  // asset-price range
  double a_max = 0, a_min = 0;  // range of the average (average-rate runs)
  int32_t nx = 0;               // asset points including the two boundary points, n + 2
  int32_t ny = 0;               // average points including its boundary points, m + 2
  int32_t nt = 0;               // time levels, N + 1
  double theta = 0.5;           // time weight
  double tol = 0;               // solver tolerance
  int32_t max_iter = 0;         // solver iteration limit per solve
};

// The scheme state derived from the two input records. The four date
// arrays belong to the caller of set_param_s; dates are in normalised time
// and ascend.
struct fd_scheme_s {
  double strike = 0, rate = 0, sigma = 0;
  double *div_tau = nullptr;     // transformed dividend times, ascending
  double *div_amount = nullptr;  // amounts in the order of div_tau
  int32_t n_div = 0;
  int32_t n_sample = -1;
  double *sample_tau = nullptr;  // transformed sampling dates, ascending
  double yield = 0;
  int32_t payoff = 0, put = 0, style = 0;
  double m1 = 0, m2 = 0;             // moments of the average
  double sigma_a = 0, yield_a = 0;   // lognormal model of the average
  double x_max = 0, x_min = 0, y_max = 0, y_min = 0;
  double tau_end = 0;
  double *expiry_tau = nullptr;  // transformed expiry times, ascending
  int32_t n_expiry = 0;
  double coef_a = 0, coef_r = 0, coef_c = 0;  // A, R and C of the equation
  double inv_t = 0;                           // 1/T
  double q = 0;                               // Q
  double drift_plus = 0, drift_minus = 0;     // r - q +- sigma^2/2
  double drift_plus_a = 0, drift_minus_a = 0; // the same for the average
  int32_t n = 0;   // interior points of x
  int32_t ny = 0;  // points of y including its boundary points
  int32_t steps = 0;
  double dx = 0, dy = 0, dtau = 0;
  double theta = 0.5;
  double rho_j = 1;   // spectral radius estimate of the Jacobi iteration
  double tol = 0;     // in: solver tolerance; out: achieved change sum
  int32_t iter = 0;   // in: limit per solve; out: total iterations
};

// The rank-order block layout of a vector of `global` entries over `procs`
// processes: blocks of ceil(global/procs), trailing processes possibly short
// or empty.
struct Blocks {
  int global = 0, block = 0, first = 0, count = 0, holders = 0;
  Blocks(int global_, int procs, int rank);
};

MPI_Comm world();

// Scheme set-up, mesh and reference prices.
int set_param_s(fd_option_s &opt, const fd_grid_s &grid, fd_scheme_s &s);
int mesh(KOV_array_t x, fd_scheme_s &s);
int transform(const fd_scheme_s &s, KOV_array_t v, KOV_array_t x);
double uxt_initial(double x, double y, const fd_scheme_s &s);
double uxt_boundary(double x, double y, double tau, const fd_scheme_s &s);
double bs_eu(const double *x, const double *tau, const fd_scheme_s &s);
double cum_dist(double x);
// M1 and M2 of the average for a = (r - q) T_end, the half and whole
// variance sums s2 = sigma^2 T_end; finite at and near a = 0.
void average_moments(double a, double s2, double *m1, double *m2);

// The stencil of a product: y_j = p x_(j-1) + q x_j + r x_(j+1).
struct Stencil {
  double p = 0, q = 0, r = 0;
};

// The six coefficients of one step and what the solver takes of them.
struct Coefficients {
  double a = 0, b = 0, c = 0, e = 0, f = 0, g = 0;
  Stencil sor_odd, sor_even, rhs_odd, rhs_even;
};
void abinit(const fd_scheme_s &s, Coefficients &k);
int set_matrix(const fd_scheme_s &s, Coefficients &k);
// The estimate of the Jacobi iteration's spectral radius for n points.
double jacobi_radius(const Coefficients &k, int n);

// Three-point product over a block-distributed set (one halo value per
// process border, exchanged with MPI_Sendrecv).
void tridiag2_mat_vec(const Stencil &st, const double *x, double *y, int len, int global);
// The same on a set held whole by the caller.
void tridiag2_local(const Stencil &st, const double *x, double *y, int len);

// One solve of the red-black projected SOR. u: the iterate (in: start, out:
// solution); f: the right-hand side; g: the obstacle (g_stride 0: one value
// for the whole set); scratch: two arrays of len doubles.
struct SorSystem {
  double *u_odd = nullptr, *u_even = nullptr;
  const double *f_odd = nullptr, *f_even = nullptr;
  const double *g_odd = nullptr, *g_even = nullptr;
  int g_stride = 1;
  double *work_odd = nullptr, *work_even = nullptr;
  double *scratch = nullptr;
  int len = 0;
};
int psorrb(const Coefficients &k, SorSystem &sys, const fd_scheme_s &s, int mode, double *tol, int *limit);
int psorrb_s(const Coefficients &k, SorSystem &sys, const fd_scheme_s &s, int mode, double *tol, int *limit);

// Natural cubic spline on uniform knots.
int spline_121_s(double h, const double *y, double *m2, int n);
double spline_eval(double h, const double *knots, const double *y, const double *m2, int n, double s);
int spline_fit_s(double h, const double *knots, const double *y, const double *m2, const double *abscissae,
                 double *result, int n);
// The shifted coordinate of mesh coordinate x for a dividend d.
double shifted_coordinate(double x, double d, const fd_scheme_s &s);
// Applies dividend `index` to a solution held in distributed sets (local
// parts of len entries); returns the shifted coordinates of the two
// boundary points (x_min and x_max).
int discr_divs(double *odd, double *even, int len, const fd_scheme_s &s, int index, double *x_left,
               double *x_right);
// The same on one line of n points held locally; line is n doubles of work.
int discr_divs_s(double *odd, double *even, const double *x, std::vector<double> &work, const fd_scheme_s &s,
                 int index);

// Whether a date (normalised time) acts by the end of the step that ends
// at tau: each date acts at the step end nearest to it (tau = 0 being the
// horizon), so a date on a step's end acts on that step's solution, and a
// small change of the dates (the bumped horizon of a sensitivity) moves no
// date to another step.
inline bool reached(double date, double tau, double dtau) { return date < tau + 0.5 * dtau; }

// The solver mode of the step that ends at tau: 1 (project) when the option
// may be exercised in it, else 0. For exercise on dates the step consumes
// the dates it reaches (*next counts the consumed ones), projecting once
// however many they are.
int exercise_mode(const fd_scheme_s &s, int *next, double tau);

void accel_s(double *pred, double *cur, double *h1, double *h2, int len, int type);

// The runs. v, x, theta: rank-1 double arrays of extent n in the default
// layout.
int opt_fd(fd_option_s &opt, const fd_grid_s &grid, fd_scheme_s &s, KOV_array_t v, KOV_array_t x,
           KOV_array_t theta);
int pde(fd_scheme_s &s, KOV_array_t v, KOV_array_t x, KOV_array_t theta, double *tol, int *limit);
int opt_fd_s(fd_option_s &opt, const fd_grid_s &grid, fd_scheme_s &s, KOV_array_t v, KOV_array_t x);
int pde_s(fd_scheme_s &s, double *v, int len, double *tol, int *limit);

// Sensitivity helpers on arrays of one layout: d = dV/dX (central inside,
// one-sided at the ends); d = (d - v)/h.
int deriv_1(KOV_array_t d, KOV_array_t v, KOV_array_t x);
int deriv_2(KOV_array_t d, KOV_array_t v, double h);

// The dates in time order (the library's local sorts).
void sort_dates(double *t, int n);
void rank_dates(int n, const double *t, int32_t *perm);

}  // namespace kov::fin
