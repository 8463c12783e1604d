// The quadratic programming solver against the kernels its iterations
// stand on, in one run.
//
// Dense: KOV_qp on a dense convex problem (n variables in [-1, 1], m_e
// equalities, m_in inequalities), its time per iteration against the dense
// kernels of one iteration timed alone on operands of the same shapes and
// layouts (every matrix block-cyclic in 32 x 32 blocks): KOV_mat_mult of
// H' (n x m_in) and A_in into M00 (n x n), KOV_lu_factor of the reduced
// matrix (order n + m_e) and two KOV_lu_solve with it. The rest of an
// iteration (residuals, scaling, assembly, the step) should cost little
// beside them. x is validated
// first: code 0, A_eq x = b_eq, A_in x >= b_in and the bounds within 1e-6.
//
// Sparse: KOV_qp on a sparse problem of 2n variables, 2 m_e equalities and
// 2 m_in inequalities, every matrix holding 0.5 % of its entries (Q its
// diagonal besides; at least four entries a row), given as sparse coordinate matrices against the same
// problem given as dense arrays: the whole call by the sparse path
// (augmented system, sparse direct back end) against the whole call by
// the dense path. Both x are validated first: code 0, the constraints
// within 1e-6, and the two x within 1e-6 of each other. Then the sparse
// path's time per iteration against the sparse direct back end alone on
// its augmented matrix's pattern (KOV_sparse_solve: a refactorisation
// with its solve and one more solve), with the first factorisation's
// time (ordering and symbolic work) beside: the share of the iteration
// that is not the back end's.
//
// The problem builder (Problem, build, declare) is shared by every case of
// this file: whole data on process 0, copied into arrays and matrices of
// the library's default layouts.
//
// usage: mpiexec -n 4 qp [n=1000] [m_e=200] [m_in=400] [reps=1] [cases=3]
// (cases: 1 the dense case, 2 the sparse case, 3 both).
#include <mpi.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <type_traits>
#include <utility>
#include <vector>

#include <kov.h>
#include "bench_report.h"
#include "bench_timing.h"
#include "vrenk_types.h"

namespace {

// minimise c'x + x'Qx/2, A_eq x = b_eq, A_in x >= b_in, l <= x <= u, as
// whole column-major data, the same on every process. density < 1
// leaves the matrices' other entries 0 (Q keeps its diagonal).
struct Problem {
  int n = 0, m_e = 0, m_in = 0;
  std::vector<double> Q, A_eq, A_in, c, b_eq, b_in, l, u;
};

// A strictly convex problem that the point x0 in [-0.5, 0.5] satisfies
// (half the inequalities with slack 0.3), its matrices' rows scaled to
// norms near 1 so that the random start lies within a few units of it.
Problem build(int n, int m_e, int m_in, double density, unsigned seed) {
  Problem p;
  p.n = n;
  p.m_e = m_e;
  p.m_in = m_in;
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> val(-1.0, 1.0), pick(0.0, 1.0);
  const auto N = static_cast<std::size_t>(n);
  const double per_row = std::max(1.0, density * n);
  p.Q.assign(N * N, 0.0);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < j; ++i)
      if (pick(gen) < density) p.Q[i + j * N] = p.Q[j + i * N] = 0.5 * val(gen) / per_row;
  for (int i = 0; i < n; ++i) p.Q[i + i * N] = 1.0 + pick(gen);
  std::vector<double> x0(n);
  for (double &e : x0) e = 0.5 * val(gen);
  p.c.resize(n);
  for (double &e : p.c) e = val(gen);
  auto rows = [&](int m, std::vector<double> *A, std::vector<double> *b) {
    A->assign(static_cast<std::size_t>(m) * N, 0.0);
    b->assign(m, 0.0);
    const double scale = 1.0 / std::sqrt(per_row);
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < m; ++i)
        if (pick(gen) < density) (*A)[i + j * static_cast<std::size_t>(m)] = scale * val(gen);
    // A sparse draw may leave rows empty or alike (a singular system):
    // row i also holds column i, so that the rows stay independent.
    if (density < 1)
      for (int i = 0; i < m; ++i) (*A)[i + (i % n) * static_cast<std::size_t>(m)] = scale * (1.0 + pick(gen));
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < m; ++i) (*b)[i] += (*A)[i + j * static_cast<std::size_t>(m)] * x0[j];
  };
  rows(m_e, &p.A_eq, &p.b_eq);
  rows(m_in, &p.A_in, &p.b_in);
  for (int i = 0; i < m_in; i += 2) p.b_in[i] -= 0.3;
  p.l.assign(n, -1.0);
  p.u.assign(n, 1.0);
  return p;
}

// whole (rows x cols) in the default layout, through an array that
// process 0 holds whole; a vector when cols is 0. Doubles, or 4-byte
// integers (the index arrays of a sparse matrix).
template <class T = double>
KOV_array_t declare(const std::vector<T> &whole, int rows, int cols) {
  const int rank = cols == 0 ? 1 : 2;
  const auto type = std::is_same_v<T, int> ? KOV_TYPE_INT4 : KOV_TYPE_REAL8;
  int extents[2] = {rows, cols};
  KOV_boolean_t local[2] = {1, 1};
  KOV_array_t held = nullptr, a = nullptr;
  KOV_declare(&held, rank, extents, type, local, KOV_USE_MALLOC);
  auto *d = static_cast<VRENK_descriptor_p>(held);
  if (!whole.empty() && d->local_data_address)
    std::copy(whole.begin(), whole.end(), static_cast<T *>(d->local_data_address));
  KOV_declare(&a, rank, extents, type, nullptr, KOV_USE_MALLOC);
  KOV_copy_array(held, a);
  KOV_free(&held);
  return a;
}

// The whole of a rank-1 array on every process.
std::vector<double> whole_of(KOV_array_t a, int n) {
  KOV_array_t held = nullptr;
  KOV_boolean_t local[1] = {1};
  KOV_declare(&held, 1, &n, KOV_TYPE_REAL8, local, KOV_USE_MALLOC);
  KOV_copy_array(a, held);
  std::vector<double> w(n, 0.0);
  auto *d = static_cast<VRENK_descriptor_p>(held);
  if (d->local_data_address) std::copy_n(static_cast<const double *>(d->local_data_address), n, w.begin());
  MPI_Bcast(w.data(), n, MPI_DOUBLE, 0, MPI_COMM_WORLD);
  KOV_free(&held);
  return w;
}

struct Operands {
  KOV_array_t A_eq = nullptr, Q = nullptr, A_in = nullptr, c = nullptr, b_eq = nullptr, b_in = nullptr,
              l = nullptr, u = nullptr, x = nullptr;
  explicit Operands(const Problem &p) {
    Q = declare(p.Q, p.n, p.n);
    A_eq = p.m_e ? declare(p.A_eq, p.m_e, p.n) : nullptr;
    A_in = p.m_in ? declare(p.A_in, p.m_in, p.n) : nullptr;
    c = declare(p.c, p.n, 0);
    b_eq = p.m_e ? declare(p.b_eq, p.m_e, 0) : nullptr;
    b_in = p.m_in ? declare(p.b_in, p.m_in, 0) : nullptr;
    l = declare(p.l, p.n, 0);
    u = declare(p.u, p.n, 0);
    x = declare({}, p.n, 0);
  }
  ~Operands() {
    for (KOV_array_t *a : {&A_eq, &Q, &A_in, &c, &b_eq, &b_in, &l, &u, &x})
      if (*a) KOV_free(a);
  }
  Operands(const Operands &) = delete;
  Operands &operator=(const Operands &) = delete;
};

// max of the violations of x's constraints (each process on its own copy
// of x).
double violation(const Problem &p, const std::vector<double> &x) {
  double worst = 0;
  {
    auto rows = [&](int m, const std::vector<double> &A, std::vector<double> *y) {
      y->assign(m, 0.0);
      for (int j = 0; j < p.n; ++j)
        for (int i = 0; i < m; ++i) (*y)[i] += A[i + j * static_cast<std::size_t>(m)] * x[j];
    };
    std::vector<double> ye, yi;
    rows(p.m_e, p.A_eq, &ye);
    rows(p.m_in, p.A_in, &yi);
    for (int i = 0; i < p.m_e; ++i) worst = std::max(worst, std::fabs(ye[i] - p.b_eq[i]));
    for (int i = 0; i < p.m_in; ++i) worst = std::max(worst, p.b_in[i] - yi[i]);
    for (int i = 0; i < p.n; ++i) worst = std::max({worst, p.l[i] - x[i], x[i] - p.u[i]});
  }
  return worst;
}

// A dense iteration of KOV_qp against its kernels alone.
void dense_case(bench::Report &report, int n, int m_e, int m_in, int reps) {
  const Problem p = build(n, m_e, m_in, 1.0, 7);
  Operands o(p);
  int code = 0, iterations = 0;
  double mu = 0;
  const double t_call = bench::best_of(reps, [&] {
    iterations = 100;
    mu = 1e-9;
    code = KOV_qp(o.A_eq, o.Q, o.A_in, o.c, o.b_eq, o.b_in, o.l, o.u, o.x, &iterations, &mu, nullptr);
  });
  std::vector<double> x = whole_of(o.x, n);
  if (report.corrupt()) x[0] += 1.0;
  report.check(code == 0, "KOV_qp converges");
  report.check(violation(p, x) < 1e-6, "x satisfies the constraints");
  report.check(iterations > 0 && mu < 1e-9, "mu below the tolerance");

  // The kernels on operands of the iteration's shapes and layouts: every
  // matrix block-cyclic in 32 x 32 blocks over the default grid.
  KOV_array_t M00 = nullptr, Ht = nullptr, Ain = nullptr, F = nullptr, rhs = nullptr;
  KOV_boolean_t both[2] = {0, 0};
  int square[2] = {n, n}, tall[2] = {n, m_in}, wide[2] = {m_in, n}, order = n + m_e,
      reduced[2] = {order, order}, blocks[2] = {32, 32};
  for (auto [a, extents] : {std::pair{&M00, square}, {&Ht, tall}, {&Ain, wide}, {&F, reduced}})
    KOV_declare_detailed(a, nullptr, 2, extents, KOV_TYPE_REAL8, blocks, nullptr, both, nullptr, KOV_USE_MALLOC);
  KOV_declare(&rhs, 1, &order, KOV_TYPE_REAL8, nullptr, KOV_USE_MALLOC);
  int transpose[2] = {1, 0};
  KOV_trans(o.A_in, Ht, transpose);
  KOV_copy_array(o.A_in, Ain);
  std::vector<double> diag(static_cast<std::size_t>(order) * order, 0.0);
  for (int i = 0; i < order; ++i) diag[i + static_cast<std::size_t>(i) * order] = 1.0 + i % 7;
  KOV_array_t D = declare(diag, order, order);
  // F is refilled before each run, outside the timed kernels.
  double t_kernels = 1e30;
  for (int r = 0; r <= reps; ++r) {
    int setup = 0;
    KOV_copy_array(D, F);
    MPI_Barrier(MPI_COMM_WORLD);
    const double t0 = MPI_Wtime();
    KOV_mat_mult_noadd(M00, Ht, Ain, 0, 1);
    KOV_lu_factor(F, 0, 1, &setup);
    KOV_lu_solve(rhs, F, &setup);
    KOV_lu_solve(rhs, F, &setup);
    const double t = bench::max_over_ranks(MPI_Wtime() - t0);
    KOV_lu_deallocate(&setup);
    if (r > 0) t_kernels = std::min(t_kernels, t);
  }
  for (KOV_array_t *a : {&M00, &Ht, &Ain, &F, &rhs, &D}) KOV_free(a);
  const double per_iteration = t_call / std::max(1, iterations);
  const double flops = 2.0 * n * m_in * n + 2.0 / 3.0 * order * static_cast<double>(order) * order +
                       4.0 * order * static_cast<double>(order);
  report.line({bench::fmt("dense n=%d m_e=%d m_in=%d, %d iterations", n, m_e, m_in, iterations),
               "KOV_qp iteration", per_iteration, "mat_mult + lu_factor + 2 lu_solve", t_kernels,
               "Gflop/s (2 n m_in n + 2/3 (n+m_e)^3 + 4 (n+m_e)^2)", flops * 1e-9});
}

// Coordinate triples, the same on every process.
struct Triples {
  std::vector<int> r, c;
  std::vector<double> v;
  void add(int i, int j, double e) {
    r.push_back(i);
    c.push_back(j);
    v.push_back(e);
  }
};

// A sparse coordinate matrix of the triples (rows x cols).
KOV_array_t coo_of(const Triples &t, int rows, int cols) {
  const int nnz = static_cast<int>(t.v.size());
  KOV_array_t ri = declare(t.r, nnz, 0), ci = declare(t.c, nnz, 0), vi = declare(t.v, nnz, 0), A = nullptr;
  KOV_declare_sparse(&A, KOV_SPARSE_COO, rows, cols, ri, ci, vi);
  for (KOV_array_t *a : {&ri, &ci, &vi}) KOV_free(a);
  return A;
}

// A sparse coordinate matrix of the non-zeros of whole (rows x cols,
// column major).
KOV_array_t sparse_of(const std::vector<double> &whole, int rows, int cols) {
  Triples t;
  for (int j = 0; j < cols; ++j)
    for (int i = 0; i < rows; ++i)
      if (const double e = whole[i + j * static_cast<std::size_t>(rows)]; e != 0.0) t.add(i, j, e);
  return coo_of(t, rows, cols);
}

// The sparse path's augmented matrix (order n + m_e + m_in: x, y_eq,
// y_in) at the iterate whose bound slacks, their duals, y_in and w are
// all 1: [[Q + 2I, -A_eq', -A_in'], [A_eq, 0, 0], [A_in, 0, I]]. Its
// pattern is the one every iteration factorises.
KOV_array_t augmented_of(const Problem &p) {
  const int n = p.n, order = p.n + p.m_e + p.m_in;
  const auto N = static_cast<std::size_t>(n);
  Triples t;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i)
      if (const double e = p.Q[i + j * N] + (i == j ? 2.0 : 0.0); e != 0.0) t.add(i, j, e);
  auto constraint = [&](int m, const std::vector<double> &A, int base) {
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < m; ++i)
        if (const double e = A[i + j * static_cast<std::size_t>(m)]; e != 0.0) {
          t.add(base + i, j, e);
          t.add(j, base + i, -e);
        }
  };
  constraint(p.m_e, p.A_eq, n);
  constraint(p.m_in, p.A_in, n + p.m_e);
  for (int i = 0; i < p.m_in; ++i) t.add(n + p.m_e + i, n + p.m_e + i, 1.0);
  return coo_of(t, order, order);
}

// The sparse direct back end alone on the augmented matrix's pattern
// (solver 0, through KOV_sparse_solve): the seconds of the first
// factorisation with its ordering (phase 1, once) and of one iteration's
// share (phase 3, a refactorisation and solve, and phase 2, the
// corrector's solve), the best of reps after a warm-up each.
struct BackEnd {
  double first = 0, iteration = 0;
};
BackEnd back_end_alone(const Problem &p, int reps) {
  KOV_array_t K = augmented_of(p), b = nullptr;
  int order = p.n + p.m_e + p.m_in, id = 0;
  KOV_declare(&b, 1, &order, KOV_TYPE_REAL8, nullptr, KOV_USE_MALLOC);
  auto run = [&](int phase) {
    int options[5] = {phase, 0, 0, 0, 0};
    MPI_Barrier(MPI_COMM_WORLD);
    const double t0 = MPI_Wtime();
    KOV_sparse_solve(K, b, options, nullptr, &id);
    return bench::max_over_ranks(MPI_Wtime() - t0);
  };
  BackEnd t;
  t.first = run(1);
  double refactor = 1e30, solve = 1e30;
  for (int r = 0; r <= reps; ++r) {
    refactor = std::min(refactor, run(3));
    solve = std::min(solve, run(2));
  }
  t.iteration = refactor + solve;
  KOV_sparse_solve_free(id);
  KOV_free(&b);
  KOV_free_sparse(&K);
  return t;
}

// KOV_qp on o with its matrices replaced by the given ones (sparse or
// dense), to a tolerance on μ of 1e-12 (so that two solutions can be
// compared within 1e-6): the best time of reps calls, its code and
// iterations, and x.
struct Run {
  double seconds = 0;
  int code = 0, iterations = 0;
  std::vector<double> x;
};
Run run_qp(const Operands &o, KOV_array_t A_eq, KOV_array_t Q, KOV_array_t A_in, int n, int reps) {
  Run r;
  double mu = 0;
  r.seconds = bench::best_of(reps, [&] {
    r.iterations = 100;
    mu = 1e-12;
    r.code = KOV_qp(A_eq, Q, A_in, o.c, o.b_eq, o.b_in, o.l, o.u, o.x, &r.iterations, &mu, nullptr);
  });
  r.x = whole_of(o.x, n);
  return r;
}

// The sparse path against the dense path on one sparse problem.
void sparse_case(bench::Report &report, int n, int m_e, int m_in, int reps) {
  // 0.5 %, or four entries a row when that is more (small checking runs).
  const double density = std::max(0.005, 4.0 / n);
  const Problem p = build(n, m_e, m_in, density, 11);
  Operands o(p);
  KOV_array_t A_eq = sparse_of(p.A_eq, m_e, n), Q = sparse_of(p.Q, n, n), A_in = sparse_of(p.A_in, m_in, n);
  const Run sp = run_qp(o, A_eq, Q, A_in, n, reps);
  for (KOV_array_t *a : {&A_eq, &Q, &A_in}) KOV_free_sparse(a);
  Run de = run_qp(o, o.A_eq, o.Q, o.A_in, n, reps);
  if (report.corrupt()) de.x[0] += 1.0;
  report.check(sp.code == 0 && de.code == 0, "KOV_qp converges on both paths");
  report.check(violation(p, sp.x) < 1e-6 && violation(p, de.x) < 1e-6, "both x satisfy the constraints");
  double apart = 0;
  for (int i = 0; i < n; ++i) apart = std::max(apart, std::fabs(sp.x[i] - de.x[i]));
  report.check(apart < 1e-6, "the sparse and dense paths agree");
  report.line({bench::fmt("sparse n=%d m_e=%d m_in=%d density %.1f %%, %d and %d iterations", n, m_e, m_in,
                          100 * density, sp.iterations, de.iterations),
               "KOV_qp sparse path", sp.seconds, "KOV_qp dense path", de.seconds, "calls/s", 1.0});
  // Where the sparse path's time goes: an iteration against the back
  // end's refactorisation and two solves on the same pattern, and the
  // first factorisation (ordering and symbolic work besides) on its own.
  const BackEnd alone = back_end_alone(p, reps);
  const double per_iteration = sp.seconds / std::max(1, sp.iterations);
  report.line({bench::fmt("sparse n=%d m_e=%d m_in=%d, order %d; the first factorisation %.3g s", n, m_e, m_in,
                          n + m_e + m_in, alone.first),
               "KOV_qp sparse iteration", per_iteration, "back end refactor + 2 solves", alone.iteration,
               "iterations/s", 1.0});
}

}  // namespace

int main(int argc, char **argv) {
  bench::Args args(argc, argv, "usage: mpiexec -n 4 qp [n=1000] [m_e=200] [m_in=400] [reps=1] [cases=3]");
  const int n = static_cast<int>(args.get(1, 1000, 2));
  const int m_e = static_cast<int>(args.get(2, 200, 1));
  const int m_in = static_cast<int>(args.get(3, 400, 1));
  const int reps = static_cast<int>(args.get(4, 1, 1, 100));
  const int cases = static_cast<int>(args.get(5, 3, 1, 3));
  int rank = 0, nprocs = 1;
  if (const int status = bench::start(args, rank, nprocs)) return status;
  int status = 0;
  {
    bench::Report report("qp");
    if (cases & 1) dense_case(report, n, m_e, m_in, reps);
    if (cases & 2) sparse_case(report, 2 * n, 2 * m_e, 2 * m_in, reps);
    status = report.finish();
  }
  KOV_exit();
  return status;
}
