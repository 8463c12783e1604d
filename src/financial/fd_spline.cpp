// Discrete cash dividends: across a dividend D the value obeys
// V(S, before) = V(S - D, after), so after the step that crosses its date
// the solution is replaced by its natural cubic spline in x read off at the
// shifted prices. The distributed form gathers the whole line on every
// process (one all-gather per set), builds the spline there and evaluates
// it at the process's own points, so a dividend costs O(n) work and two
// collectives whatever the process count.
#include <cmath>
#include <vector>

#include "vrenk_fd.h"
#include "vrenk_fd_local.h"

namespace kov::fin {

int spline_121_s(double h, const double *y, double *m2, int n) {
  m2[0] = 0;
  m2[n - 1] = 0;
  if (n <= 2) return 0;
  // (h/6) M_(k-1) + (2h/3) M_k + (h/6) M_(k+1) = (Y_(k-1) - 2 Y_k + Y_(k+1))/h
  // for k = 1..n-2, eliminated downwards and substituted back.
  const int inner = n - 2;
  std::vector<double> pivot(inner);
  const double off = h / 6, diag = 2 * h / 3;
  for (int k = 1; k <= inner; ++k) m2[k] = (y[k - 1] - 2 * y[k] + y[k + 1]) / h;
  pivot[0] = diag;
  for (int k = 1; k < inner; ++k) {
    const double mult = off / pivot[k - 1];
    pivot[k] = diag - off * mult;
    m2[k + 1] -= mult * m2[k];
  }
  m2[inner] /= pivot[inner - 1];
  for (int k = inner - 1; k >= 1; --k) m2[k] = (m2[k] - off * m2[k + 1]) / pivot[k - 1];
  return 0;
}

double spline_eval(double h, const double *knots, const double *y, const double *m2, int n, double s) {
  int lo = 0, hi = n - 1;
  if (s < knots[0]) {
    hi = 1;
  } else if (s > knots[n - 1]) {
    lo = n - 2;
  } else {
    while (hi - lo > 1) {
      const int k = (hi + lo) / 2;
      if (s < knots[k])
        hi = k;
      else
        lo = k;
    }
  }
  // At a knot the spline is the knot's value.
  if (s == knots[lo]) return y[lo];
  if (s == knots[hi]) return y[hi];
  const double a = (knots[hi] - s) / h, b = (s - knots[lo]) / h;
  return a * y[lo] + b * y[hi] + ((a * a * a - a) * m2[lo] + (b * b * b - b) * m2[hi]) * h * h / 6;
}

int spline_fit_s(double h, const double *knots, const double *y, const double *m2, const double *abscissae,
                 double *result, int n) {
  for (int i = 0; i < n; ++i) result[i] = spline_eval(h, knots, y, m2, n, abscissae[i]);
  return 0;
}

double shifted_coordinate(double x, double d, const fd_scheme_s &s) {
  if (d == 0) return std::max(s.x_min, x);  // ln(e^(Qx))/Q without its rounding
  double e = std::exp(s.q * x) - d / s.strike;
  if (e < 0) e = s.tol;
  return std::max(s.x_min, std::log(e) / s.q);
}

namespace {

std::vector<double> knots_of(const fd_scheme_s &s) {
  std::vector<double> x(s.n);
  for (int i = 0; i < s.n; ++i) x[i] = s.x_min + (i + 1) * s.dx;
  return x;
}

}  // namespace

int discr_divs(double *odd, double *even, int len, const fd_scheme_s &s, int index, double *x_left,
               double *x_right) {
  const int n = s.n, half = n / 2;
  const double d = s.div_amount[index];
  std::vector<double> whole_odd, whole_even, line, m2(n);
  allgather_set(odd, half, whole_odd);
  allgather_set(even, half, whole_even);
  interleave(whole_odd, whole_even, line);
  spline_121_s(s.dx, line.data(), m2.data(), n);
  const std::vector<double> x = knots_of(s);
  MPI_Comm comm = world();
  int rank = 0, p = 1;
  MPI_Comm_rank(comm, &rank);
  MPI_Comm_size(comm, &p);
  const Blocks b(half, p, rank);
  for (int j = 0; j < len; ++j) {
    const int g = b.first + j;
    odd[j] = spline_eval(s.dx, x.data(), line.data(), m2.data(), n, shifted_coordinate(x[2 * g], d, s));
    even[j] = spline_eval(s.dx, x.data(), line.data(), m2.data(), n, shifted_coordinate(x[2 * g + 1], d, s));
  }
  // The boundary abscissae move with the boundary points, one step
  // outside the first and last knots.
  *x_left = shifted_coordinate(s.x_min, d, s);
  *x_right = shifted_coordinate(s.x_max, d, s);
  return 0;
}

int discr_divs_s(double *odd, double *even, const double *x, std::vector<double> &work, const fd_scheme_s &s,
                 int index) {
  const int n = s.n, half = n / 2;
  const double d = s.div_amount[index];
  work.resize(2 * n);
  double *line = work.data(), *m2 = work.data() + n;
  for (int j = 0; j < half; ++j) {
    line[2 * j] = odd[j];
    line[2 * j + 1] = even[j];
  }
  int rc = spline_121_s(s.dx, line, m2, n);
  for (int j = 0; j < half; ++j) {
    odd[j] = spline_eval(s.dx, x, line, m2, n, shifted_coordinate(x[2 * j], d, s));
    even[j] = spline_eval(s.dx, x, line, m2, n, shifted_coordinate(x[2 * j + 1], d, s));
  }
  return rc;
}

}  // namespace kov::fin
