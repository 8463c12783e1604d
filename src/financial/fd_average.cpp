// One pricing run of an average-rate option on the mesh of asset price
// times average. Between sampling dates the average does not move, so each
// mesh line of fixed average is priced on its own by the one-coordinate
// scheme and the local SOR; at a sampling date the average jumps towards
// the asset price, which couples the lines through a cubic spline across
// them (in the average's coordinate y, at each asset point).
//
// The m + 2 lines lie whole on the processes, in contiguous blocks in rank
// order (the first (m + 2) mod P processes one line more), so the line
// solves need no communication. A sampling jump and the final read-out
// gather the whole mesh on every process with one all-gather; each process
// then computes the jump for its own lines and the read-out for its own
// entries of the value vector. A process holding no line (m + 2 < P) still
// takes part in the gathers and returns its entries of the result.
//
// The sampling weight of the k-th date from the horizon (k = 0 nearest it)
// is 1/(M - k): the average is that of the M sampled prices, the price at
// time zero not among them; a date at the horizon takes the same weight as
// one inside the march.
#include <mpi.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "vrenk_fd.h"
#include "vrenk_fd_local.h"

namespace kov::fin {

namespace {

// The lines of this process and of every other.
struct Lines {
  int total = 0, mine = 0, first = 0;
  std::vector<int> counts, displs;
  Lines(int lines, int procs, int rank) : total(lines), counts(procs), displs(procs) {
    for (int p = 0, at = 0; p < procs; ++p) {
      counts[p] = lines / procs + (p < lines % procs ? 1 : 0);
      displs[p] = at;
      at += counts[p];
    }
    mine = counts[rank];
    first = displs[rank];
  }
};

// One line's sets, line after line.
struct LineSets {
  int half;
  std::vector<double> odd, even;
  LineSets(int lines, int half_) : half(half_), odd(size_t(lines) * half_), even(size_t(lines) * half_) {}
  double *o(int l) { return odd.data() + size_t(l) * half; }
  double *e(int l) { return even.data() + size_t(l) * half; }
  double at(int l, int j) const { return j % 2 ? even[size_t(l) * half + j / 2] : odd[size_t(l) * half + j / 2]; }
  void set(int l, int j, double v) { (j % 2 ? even : odd)[size_t(l) * half + j / 2] = v; }
};

// The whole mesh column by column on every process, and the second
// differences of every column across the lines (0 on the boundary lines).
struct Columns {
  int lines = 0, n = 0;
  std::vector<double> value, second;  // column j at [j * lines]
  void gather(const LineSets &sets, const Lines &ls, double dy) {
    MPI_Comm comm = world();
    lines = ls.total;
    n = 2 * sets.half;
    std::vector<double> mine(size_t(ls.mine) * n), all(size_t(lines) * n);
    for (int l = 0; l < ls.mine; ++l)
      for (int j = 0; j < n; ++j) mine[size_t(l) * n + j] = sets.at(l, j);
    std::vector<int> counts(ls.counts.size()), displs(ls.counts.size());
    for (size_t p = 0; p < counts.size(); ++p) {
      counts[p] = ls.counts[p] * n;
      displs[p] = ls.displs[p] * n;
    }
    MPI_Allgatherv(mine.data(), int(mine.size()), MPI_DOUBLE, all.data(), counts.data(), displs.data(),
                   MPI_DOUBLE, comm);
    value.assign(size_t(lines) * n, 0);
    second.assign(size_t(lines) * n, 0);
    for (int i = 0; i < lines; ++i)
      for (int j = 0; j < n; ++j) value[size_t(j) * lines + i] = all[size_t(i) * n + j];
    const double inv = 1 / (dy * dy);
    for (int j = 0; j < n; ++j) {
      const double *v = &value[size_t(j) * lines];
      double *m = &second[size_t(j) * lines];
      for (int i = 1; i + 1 < lines; ++i) m[i] = (v[i - 1] - 2 * v[i] + v[i + 1]) * inv;
    }
  }
  double eval(int j, const std::vector<double> &knots, double dy, double y) const {
    return spline_eval(dy, knots.data(), &value[size_t(j) * lines], &second[size_t(j) * lines], lines, y);
  }
};

struct Mesh2 {
  std::vector<double> x, sk, y, ak;  // coordinates and prices in strike units
  Mesh2(const fd_scheme_s &s) : x(s.n), sk(s.n), y(s.ny), ak(s.ny) {
    for (int i = 0; i < s.n; ++i) {
      x[i] = s.x_min + (i + 1) * s.dx;
      sk[i] = std::exp(s.q * x[i]);
    }
    for (int i = 0; i < s.ny; ++i) {
      y[i] = s.y_min + i * s.dy;
      ak[i] = std::exp(s.q * y[i]);
    }
  }
};

// The jump of the average at a sampling date of weight w, on every local
// line of `sets`; values floored at the line's payoff for early exercise
// at any time, else at 0.
void sampling_jump(LineSets &sets, const Lines &ls, const Mesh2 &g, const std::vector<double> &obstacle,
                   const fd_scheme_s &s, double w) {
  Columns cols;
  cols.gather(sets, ls, s.dy);
  const int n = s.n;
  for (int l = 0; l < ls.mine; ++l) {
    const double a = g.ak[ls.first + l];
    const double floor = s.style == kAmerican ? obstacle[l] : 0.0;
    for (int j = 0; j < n; ++j) {
      const double moved = std::log(a + (g.sk[j] - a) * w) / s.q;
      sets.set(l, j, std::max(floor, cols.eval(j, g.y, s.dy, moved)));
    }
  }
}

}  // namespace

int opt_fd_s(fd_option_s &opt, const fd_grid_s &grid, fd_scheme_s &s, KOV_array_t v, KOV_array_t x) {
  int rc = set_param_s(opt, grid, s);
  rc |= mesh(x, s);
  LocalPart pv(v);
  rc |= pde_s(s, pv.data, pv.count, &s.tol, &s.iter);
  rc |= transform(s, v, x);
  return rc;
}

int pde_s(fd_scheme_s &s, double *v, int vlen, double *tol, int *limit) {
  MPI_Comm comm = world();
  int rank = 0, procs = 1;
  MPI_Comm_rank(comm, &rank);
  MPI_Comm_size(comm, &procs);
  const int n = s.n, half = n / 2;
  const Lines ls(s.ny, procs, rank);
  const Mesh2 g(s);
  LineSets sol(ls.mine, half), prev(ls.mine, half);
  std::vector<double> obstacle(ls.mine);
  for (int l = 0; l < ls.mine; ++l) {
    const double y = g.y[ls.first + l];
    obstacle[l] = uxt_initial(0, y, s);
    for (int j = 0; j < n; ++j) {
      sol.set(l, j, uxt_boundary(g.x[j], y, s.dtau, s));
      prev.set(l, j, obstacle[l]);
    }
  }
  Coefficients k;
  int rc = set_matrix(s, k);
  s.rho_j = jacobi_radius(k, n);

  const double dtau = s.dtau, discount = std::exp(-s.rate * (1 / s.inv_t) * dtau);
  const int m = s.n_sample;
  int next_sample = 0, next_div = 0, next_date = 0;
  auto weight = [&](int kth) { return 1.0 / (m - kth); };
  while (next_sample < m && reached(s.sample_tau[next_sample], 0, dtau)) {
    sampling_jump(prev, ls, g, obstacle, s, weight(next_sample++));
    for (size_t i = 0; i < sol.odd.size(); ++i) {
      sol.odd[i] = prev.odd[i] * discount;
      sol.even[i] = prev.even[i] * discount;
    }
  }
  std::vector<double> work;
  while (next_div < s.n_div && reached(s.div_tau[next_div], 0, dtau)) {
    for (int l = 0; l < ls.mine; ++l) rc |= discr_divs_s(prev.o(l), prev.e(l), g.x.data(), work, s, next_div);
    ++next_div;
  }

  std::vector<double> scratch_odd(half), scratch_even(half), t(half), w_odd(half), w_even(half);
  const double tol_in = *tol;
  const int limit_in = *limit;
  double worst = 0;
  long total = 0;
  for (int step = 1; step <= s.steps; ++step) {
    const double tau = step * dtau;
    const int mode = exercise_mode(s, &next_date, tau);
    int divs_end = next_div;
    while (divs_end < s.n_div && reached(s.div_tau[divs_end], tau, dtau)) ++divs_end;
    for (int l = 0; l < ls.mine; ++l) {
      // The starting iterate: the previous level for the first two lines,
      // then the extrapolation across the lines already solved.
      if (l >= 2) {
        for (int j = 0; j < half; ++j)
          for (double *(LineSets::*set)(int) : {&LineSets::o, &LineSets::e}) {
            const double c = (sol.*set)(l - 1)[j], h1 = (sol.*set)(l - 2)[j];
            (sol.*set)(l)[j] =
                l == 2 ? std::max(0.0, 2 * c - h1) : std::max(0.0, 3 * c - 3 * h1 + (sol.*set)(l - 3)[j]);
          }
      }
      double *po = prev.o(l), *pe = prev.e(l);
      const double u_left = po[0], u_right = pe[half - 1];
      tridiag2_local(k.rhs_odd, pe, scratch_odd.data(), half);
      tridiag2_local(k.rhs_even, po, scratch_even.data(), half);
      for (int j = 0; j < half; ++j) {
        po[j] = scratch_odd[j] + k.f * po[j];
        pe[j] = scratch_even[j] + k.f * pe[j];
      }
      po[0] += (k.e - k.a) * u_left;
      pe[half - 1] += (k.g - k.c) * u_right;
      SorSystem sys{sol.o(l), sol.e(l), po, pe, &obstacle[l], &obstacle[l], 0, w_odd.data(), w_even.data(),
                    t.data(), half};
      double line_tol = tol_in;
      int line_iter = limit_in;
      rc |= psorrb_s(k, sys, s, mode, &line_tol, &line_iter);
      worst = std::max(worst, line_tol);
      total += line_iter;
      for (int d = next_div; d < divs_end; ++d) rc |= discr_divs_s(sol.o(l), sol.e(l), g.x.data(), work, s, d);
    }
    next_div = divs_end;
    while (next_sample < m && reached(s.sample_tau[next_sample], tau, dtau))
      sampling_jump(sol, ls, g, obstacle, s, weight(next_sample++));
    prev.odd = sol.odd;
    prev.even = sol.even;
  }

  // The value where the average equals the asset price, read off each
  // column's spline across the lines.
  Columns cols;
  cols.gather(sol, ls, s.dy);
  const Blocks b(n, procs, rank);
  for (int l = 0; l < vlen; ++l) v[l] = std::max(0.0, cols.eval(b.first + l, g.y, s.dy, g.x[b.first + l]));

  // What every process returns: the largest change sum, the total count
  // and the codes of all lines.
  double worst_all = 0;
  long total_all = 0;
  int rc_all = 0;
  MPI_Allreduce(&worst, &worst_all, 1, MPI_DOUBLE, MPI_MAX, comm);
  MPI_Allreduce(&total, &total_all, 1, MPI_LONG, MPI_SUM, comm);
  MPI_Allreduce(&rc, &rc_all, 1, MPI_INT, MPI_BOR, comm);
  *tol = worst_all;
  *limit = int(std::min<long>(total_all, 0x7fffffff));
  return rc_all;
}

}  // namespace kov::fin
