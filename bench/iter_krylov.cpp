// The Krylov methods of the iterative solve on the grid operators of an
// N x N grid (double, compressed rows, the default 1-D layout), on 4
// processes, each without a preconditioner:
//
//   CG on the 5-point Laplacian, BiCGSTAB and GMRES(30) on the upwind
//   convection-diffusion operator (beta 50): the time per iteration (the
//   difference of two solves ending at different iteration limits over
//   their difference) against the kernels of as many iterations called
//   alone, in the method's order, on work vectors of their own in the same
//   run (each run times the two solves and the kernels in turn, so that all
//   three meet the same load; the best run of each counts):
//     CG: one product, two dots, one norm, three updates and the copy
//       z := M^-1 r that no preconditioner makes;
//     BiCGSTAB: two products, four dots, one norm, six updates (three
//       axpy, one aypx, two axpby);
//     GMRES(30), whole cycles of m = 30 steps: at step j one product,
//       j + 1 dots and j + 1 updates (modified Gram-Schmidt, each dot after
//       the previous update), one norm and one scaling, on a basis of
//       m + 1 vectors; per cycle the residual (a product and an update),
//       its norm and scaling and the correction V y (clearing, m updates,
//       x += V y); both limits are whole cycles, so the restarts count;
//   GMRES at its last step (j = m - 1): the share of its m dots in the
//   step, and a dot against MPI_Allreduce of one double, its
//   latency-bound part.
//
// The products are those the solve makes: on one node through the shared
// copy of x (the single-node path), else by messages.
//
// The solutions are checked first: on the M x M grid (default 100) each
// method converges to 1e-10 with the true relative residual below 1e-8;
// on the N x N grid every timed solve ends at its limit (109 for CG and
// GMRES, 281 for BiCGSTAB) with the residual norm it reports within 1e-6
// ||b|| of the true one ||b - A x||.
#include <mpi.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <kov/kov-c.h>
#include <kov/kov_errno-c.h>

#include "bench_grid.h"
#include "bench_report.h"
#include "bench_timing.h"
#include "sparse_desc.h"
#include "vrenk_desc.h"
#include "vrenk_iter.h"
#include "vrenk_movers.h"
#include "vrenk_query.h"
#include "vrenk_sparse.h"
#include "vrenk_spmv.h"
#include "vrenk_vec_kernels.h"

namespace {

const char *kUsage =
    "usage: iter_krylov [N [reps [M]]]\n"
    "  the 5-point Laplacian and the upwind convection-diffusion operator of an N x N grid "
    "(default 1000),\n"
    "  best of reps runs (default 3); the solutions checked on the M x M grid first (default "
    "100);\n"
    "  runs on 4 processes";

VRENK_descriptor_p d(KOV_array_t a) {
  return static_cast<VRENK_descriptor_p>(a);
}
double *local(KOV_array_t a) {
  return static_cast<double *>(d(a)->local_data_address);
}
long local_n(KOV_array_t a) {
  return d(a)->subgrid_sizes[0];
}

enum Kind { kLaplacian, kConvection };

// The operator of an N x N grid, declared in compressed rows from the
// whole matrix (each process keeps its rows), b = A 1 + a ramp, the work
// vectors x and t in b's layout.
struct Problem {
  KOV_array_t A = nullptr, b = nullptr, x = nullptr, t = nullptr;
  long n = 0;
  Problem(Kind kind, long N, int rank) {
    n = N * N;
    const double c = kind == kConvection ? 50.0 / static_cast<double>(N + 1) : 0.0;
    bench::GridCsr grid = bench::grid_operator(N, 4.0 + 2 * c, -1.0 - c, -1.0);
    std::vector<int32_t> &ptr = grid.ptr, &cols = grid.cols;
    std::vector<double> &vals = grid.vals;
    KOV_array_t plain = nullptr;
    int ext = static_cast<int>(n);
    KOV_declare(&plain, 1, &ext, KOV_TYPE_REAL8, nullptr, KOV_USE_MALLOC);
    sparse_index_record whole{
        static_cast<int>(n), static_cast<int>(n), static_cast<int>(vals.size()),
        ptr.data(),          cols.data(),         vals.data()};
    KOV_i_declare_rep_csr(&A, KOV_TYPE_REAL8, &whole, d(plain)->procgrid_descriptor);
    KOV_i_make_y_aligned_to_Acsr(sparse(), d(plain), &b);
    if (b != plain) KOV_free(&plain);
    const long first = static_cast<long>(d(b)->block_sizes[0]) * rank;
    for (long k = 0; k < local_n(b); ++k) {
      const long i = first + k;
      double s = 0;
      for (int j = ptr[i]; j < ptr[i + 1]; ++j) s += vals[j];
      local(b)[k] = s + static_cast<double>(i % 11) / 11.0;
    }
    KOV_i_duplicate_array(d(b), &x);
    KOV_i_duplicate_array(d(b), &t);
  }
  ~Problem() {
    if (state) KOV_i_iter_state_free(state);
    for (KOV_array_t *a : {&b, &x, &t}) KOV_free(a);
    KOV_free_sparse(&A);
  }
  // The products as the solve makes them: on one node through the shared
  // copy of x, else by messages.
  iter_state_s *state = nullptr;
  void use_solve_products() {
    int iparm[6] = {KOV_cg, KOV_none, 0, KOV_r0, 0, 1};
    double rparm[2] = {1e-8, 1};
    KOV_i_iter_solve_setup(sparse(), d(x), iparm, rparm, &state);
    if (KOV_i_iter_smp_applies(sparse(), d(b), d(x)) == 1 &&
        KOV_i_duplicate_vector(d(x), &state->smp_vector, KOV_USE_MMAP) == 0 && state->smp_vector) {
      state->smp = KOV_i_iter_segment_whole(d(state->smp_vector));
      if (!state->smp) VRENK_free(&state->smp_vector);
    }
  }
  void product(KOV_array_t v, KOV_array_t w) { KOV_i_iter_product(state, sparse(), d(v), d(w)); }
  void pc_product(KOV_array_t v, KOV_array_t w) {
    if (state->smp)
      KOV_i_smp_pcspmv(state, sparse(), d(v), d(w));
    else
      KOV_i_pcspmv(KOV_none, nullptr, sparse(), d(v), d(w));
  }
  Sparse_desc_p sparse() const { return static_cast<Sparse_desc_p>(A); }
  double norm(KOV_array_t v) const {
    double r = 0;
    KOV_gbl_2_norm(&r, v);
    return r;
  }
  // ||b - A x|| from the current x.
  double true_residual() {
    double minus = -1;
    KOV_i_matvec_sparse('n', sparse(), d(x), d(t));
    KOV_i_aypx(&minus, d(b), d(t));
    return norm(t);
  }
};

// A method's iteration as its kernels alone, in its order, on work vectors
// of their own laid out like b, with fixed moderate scalars (the values do
// not change the work).
struct Work {
  Problem &p;
  std::vector<KOV_array_t> v;
  Work(Problem &prob, int count) : p(prob), v(count) {
    for (KOV_array_t &w : v) {
      KOV_i_duplicate_array(d(p.b), &w);
      VRENK_i_copy_array(d(p.b), d(w));
    }
  }
  ~Work() {
    for (KOV_array_t &w : v) KOV_free(&w);
  }
  VRENK_descriptor_p operator[](int k) { return d(v[k]); }
};

// CG: z := r (no preconditioner), rho := (r, z), p := z + beta p, q := A p
// into z, (p, q), x += alpha p, r -= alpha q, ||r||.
void cg_iteration(Work &w) {
  enum { r, z, pv };
  double s = 0, beta = 0.5, alpha = 1e-3, minus = -1e-3;
  VRENK_i_copy_array(w[r], w[z]);
  KOV_i_vecdot_real(&s, w[z], w[r]);
  KOV_i_aypx(&beta, w[z], w[pv]);
  w.p.product(w.v[pv], w.v[z]);
  KOV_i_vecdot_real(&s, w[pv], w[z]);
  KOV_i_axpy(&alpha, w[pv], d(w.p.x));
  KOV_i_axpy(&minus, w[z], w[r]);
  KOV_gbl_2_norm(&s, w.v[r]);
}

// BiCGSTAB: (r_hat, r), p := r + beta (p - omega v), v := A p, (r_hat, v),
// s := r - alpha v, t := A s, (t, t), (t, s), x += alpha p + omega s,
// r := s - omega t, ||r||.
void bcgs_iteration(Work &w) {
  enum { r, r_hat, v, t, sv, pv };
  double s = 0, one = 1, beta = 0.5, alpha = 1e-3, minus = -1e-3;
  KOV_i_vecdot_real(&s, w[r_hat], w[r]);
  KOV_i_axpy(&minus, w[v], w[pv]);
  KOV_i_aypx(&beta, w[r], w[pv]);
  w.p.pc_product(w.v[pv], w.v[v]);
  KOV_i_vecdot_real(&s, w[r_hat], w[v]);
  KOV_i_axpby(w[sv], &one, w[r], &minus, w[v]);
  w.p.pc_product(w.v[sv], w.v[t]);
  KOV_i_vecdot_real(&s, w[t], w[t]);
  KOV_i_vecdot_real(&s, w[t], w[sv]);
  KOV_i_axpy(&alpha, w[pv], d(w.p.x));
  KOV_i_axpy(&alpha, w[sv], d(w.p.x));
  KOV_i_axpby(w[r], &one, w[sv], &minus, w[t]);
  KOV_gbl_2_norm(&s, w.v[r]);
}

// GMRES(m), one cycle: the residual into V_0, its norm and scaling; at
// step j the product V_j -> V_(j+1), j + 1 pairs of dot and update
// (modified Gram-Schmidt), the norm and the scaling; the correction V y
// into W and x += W. Vectors 0 .. m are the basis, m + 1 is W.
void normalise(KOV_array_t v) {
  double r = 0;
  KOV_gbl_2_norm(&r, v);
  VRENK_array_scalar_op2(v, &r, KOV_OP_DIV);
}
void gmres_step(Work &w, int j, bool dots_only = false) {
  if (!dots_only) w.p.pc_product(w.v[j], w.v[j + 1]);
  for (int k = 0; k <= j; ++k) {
    double h = 0;
    KOV_i_vecdot_real(&h, w[k], w[j + 1]);
    if (dots_only) continue;
    h = -h;
    KOV_i_axpy(&h, w[k], w[j + 1]);
  }
  if (!dots_only) normalise(w.v[j + 1]);
}
void gmres_cycle(Work &w, int m) {
  double minus = -1, y = 1e-3, one = 1;
  w.p.product(w.p.x, w.v[0]);
  KOV_i_aypx(&minus, d(w.p.b), w[0]);
  normalise(w.v[0]);
  for (int j = 0; j < m; ++j) gmres_step(w, j);
  VRENK_i_zero_elements(w[m + 1]);
  for (int l = 0; l < m; ++l) KOV_i_axpy(&y, w[l], w[m + 1]);
  KOV_i_axpy(&one, w[m + 1], d(w.p.x));
}

// One method of the harness: its code, restart length (0: none), the code
// of its iteration limit, its operator, the two limits timed (whole cycles
// for GMRES), its work vectors and the kernels of one iteration (GMRES: of
// one cycle, `per` iterations).
struct Method {
  const char *name, *kernels;
  int code, kspace, limit_code;
  Kind kind;
  int k1, k2, vectors, per;
  void (*iteration)(Work &, int);
};

int solve(Problem &p, const Method &m, int limit, double tol) {
  int iparm[6] = {m.code, KOV_none, m.kspace, 0, 0, limit};
  double rparm[2] = {tol, 0};
  return KOV_gen_iter_solve(p.A, p.b, p.x, iparm, rparm);
}

// The converged solve on the small grid against its true residual.
void validate(bench::Report &rep, const Method &m, long M, int rank) {
  Problem p(m.kind, M, rank);
  rep.check(solve(p, m, 0, 1e-10) == 0, "every method converges on the small grid");
  if (rep.corrupt()) local(p.x)[0] += 1;
  rep.check(p.true_residual() / p.norm(p.b) < 1e-8,
            "true relative residual below 1e-8 on the small grid");
}

// Seconds per iteration of the solve and of its kernels alone. Each run
// times the two solves and the kernels of k2 - k1 iterations in turn, so
// that all three see the same load on a shared machine; the best run of
// each counts. Then the residual the solve reports is checked.
std::pair<double, double> time_per_iteration(bench::Report &rep, Problem &p, const Method &m,
                                             int reps) {
  auto run = [&](int limit) {
    int iparm[6] = {m.code, KOV_none, m.kspace, 0, 0, limit};
    double rparm[2] = {1e-300, 0};
    const int rc = KOV_gen_iter_solve(p.A, p.b, p.x, iparm, rparm);
    rep.check(rc == m.limit_code && iparm[5] == limit, "timed solves end at their limit");
    return rparm[0];
  };
  Work w(p, m.vectors);
  auto kernels = [&] {
    for (int i = 0; i < (m.k2 - m.k1) / m.per; ++i) m.iteration(w, m.kspace);
  };
  double t1 = 1e30, t2 = 1e30, tp = 1e30;
  run(m.k1);
  kernels();
  for (int r = 0; r < reps; ++r) {
    t1 = std::min(t1, bench::best_of(1, [&] { run(m.k1); }));
    t2 = std::min(t2, bench::best_of(1, [&] { run(m.k2); }));
    tp = std::min(tp, bench::best_of(1, kernels));
  }
  const double reported = run(m.k2);
  if (rep.corrupt()) local(p.x)[0] += 1;
  const double truth = p.true_residual(), nb = p.norm(p.b);
  rep.check(std::abs(reported - truth) <= 1e-6 * nb, "reported residual is the true one");
  return {(t2 - t1) / (m.k2 - m.k1), tp / (m.k2 - m.k1)};
}

}  // namespace

int main(int argc, char **argv) {
  bench::Args args(argc, argv, kUsage);
  const long N = args.get(1, 1000, 8, 2000);
  const int reps = static_cast<int>(args.get(2, 3, 1, 100));
  const long M = args.get(3, 100, 8, 400);
  int rank = 0, P = 1;
  if (const int status = bench::start(args, rank, P, 4, "iter_krylov")) return status;
  bench::Report rep("iter_krylov");
  const int m = 30;

  const Method methods[] = {
      {"CG", "a product, 2 dots, a norm, 3 updates, the copy z := r", KOV_cg, 0, KOV_ERR_MAXITER,
       kLaplacian, 20, 80, 3, 1, [](Work &w, int) { cg_iteration(w); }},
      {"BiCGSTAB", "2 products, 4 dots, a norm, 6 updates", KOV_bcgs, 0, KOV_ERR_ITER_BRKDWN,
       kConvection, 10, 40, 6, 1, [](Work &w, int) { bcgs_iteration(w); }},
      {"GMRES(30)",
       "a cycle over m: at step j a product, j + 1 dots, j + 1 updates, a norm and a scaling",
       KOV_gmres, m, KOV_ERR_MAXITER, kConvection, m, 3 * m, m + 2, m,
       [](Work &w, int k) { gmres_cycle(w, k); }},
  };

  // The solutions first, on the small grid.
  for (const Method &me : methods) validate(rep, me, M, rank);

  for (Kind kind : {kLaplacian, kConvection}) {
    Problem p(kind, N, rank);
    p.use_solve_products();
    const char *path = p.state->smp ? "single-node products" : "message products";
    for (const Method &me : methods) {
      if (me.kind != kind) continue;
      const auto [t_iter, t_peer] = time_per_iteration(rep, p, me, reps);
      rep.line({bench::fmt("N %ld, n %ld, P %d, %s, %s (its kernels: %s)", N, p.n, P, path, me.name,
                           me.kernels),
                "one iteration", t_iter, "its kernels", t_peer, "rows/s",
                static_cast<double>(p.n)});
      if (me.code != KOV_gmres) continue;
      // The last step of a cycle: its m dots against the whole step, and
      // one dot against the latency of its reduction.
      Work w(p, m + 2);
      const double t_step = bench::best_of(reps, [&] { gmres_step(w, m - 1); });
      const double t_dots = bench::best_of(reps, [&] { gmres_step(w, m - 1, true); });
      double s = 0;
      const double t_red = bench::best_of(
          reps, [&] { MPI_Allreduce(MPI_IN_PLACE, &s, 1, MPI_DOUBLE, MPI_SUM, MPI_COMM_WORLD); },
          100);
      rep.line(
          {bench::fmt("N %ld, GMRES step j = %d: its %d dots %.3g s are %.0f%% of the step %.3g s; "
                      "a dot's "
                      "reduction alone (MPI_Allreduce of one double) is %.0f%% of the dot",
                      N, m - 1, m, t_dots, 100 * t_dots / t_step, t_step, 100 * t_red * m / t_dots),
           "one dot", t_dots / m, "MPI_Allreduce(1 double)", t_red, "dots/s", 1.0});
    }
  }

  const int status = rep.finish();
  KOV_exit();
  return status;
}
