// The iterative solve on the 5-point Laplacian of an N x N grid shifted to
// be diagonally dominant (diagonal 4 + shift, double, compressed rows, the
// default 1-D layout), on 4 processes:
//
//   Richardson with Jacobi, time per iteration (the difference of two
//     solves of different iteration limits over their difference) against
//     the sum of its kernels timed alone in the same run: one
//     KOV_i_matvec_sparse, one KOV_gbl_2_norm, one element-wise quotient
//     (the copy and KOV_array_op2 division Jacobi makes), two vector updates
//     (KOV_i_axpy, KOV_i_aypx);
//   one ILU application against one local CSR product on the whole x, with
//     the split into replication, sweeps and distribution (the sweeps run
//     redundantly on every process by design);
//   on one node, the single-node product against the message path.
//
// The solve is checked first: x_true = 1 + (i mod 7) / 7, b from the
// closed form of the rows, the converged x within 1e-8 of x_true; the
// single-node product equals the message path's bit for bit.
#include <mpi.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include <kov/kov-c.h>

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
#include "vrenk_sysinfo.h"
#include "vrenk_vec_kernels.h"

namespace {

const char *kUsage =
    "usage: iter_richardson [N [shift [reps]]]\n"
    "  the shifted 5-point Laplacian of an N x N grid (default 1000, shift 4), best of reps runs (default 3);\n"
    "  runs on 4 processes";

double truth(long i) { return 1.0 + static_cast<double>(i % 7) / 7.0; }

VRENK_descriptor_p d(KOV_array_t a) { return static_cast<VRENK_descriptor_p>(a); }
double *local(KOV_array_t a) { return static_cast<double *>(d(a)->local_data_address); }
long local_n(KOV_array_t a) { return d(a)->subgrid_sizes[0]; }

// Element k of a's local part is global index first + k (one block each).
long first_of(KOV_array_t a, int rank) { return static_cast<long>(d(a)->block_sizes[0]) * rank; }

}  // namespace

int main(int argc, char **argv) {
  bench::Args args(argc, argv, kUsage);
  const long N = args.get(1, 1000, 2, 4000);
  const double shift = static_cast<double>(args.get(2, 4, 1, 1000));
  const int reps = static_cast<int>(args.get(3, 3, 1, 100));
  int rank = 0, P = 1;
  if (const int status = bench::start(args, rank, P, 4, "iter_richardson")) return status;
  bench::Report rep("iter_richardson");
  const int n = static_cast<int>(N * N);

  // The whole matrix on every process; the declaration keeps each
  // process's rows.
  bench::GridCsr grid = bench::grid_operator(N, 4.0 + shift, -1.0, -1.0);
  std::vector<int32_t> &ptr = grid.ptr, &cols = grid.cols;
  std::vector<double> &vals = grid.vals;
  // The matrix on the grid of a default 1-D array; b = A x_true from the
  // rows, in A's row layout.
  KOV_array_t A = nullptr, b = nullptr, x = nullptr, t = nullptr, plain = nullptr;
  int ext = n;
  KOV_declare(&plain, 1, &ext, KOV_TYPE_REAL8, nullptr, KOV_USE_MALLOC);
  sparse_index_record whole{n, n, static_cast<int>(vals.size()), ptr.data(), cols.data(), vals.data()};
  rep.check(KOV_i_declare_rep_csr(&A, KOV_TYPE_REAL8, &whole, d(plain)->procgrid_descriptor) == 0,
            "matrix declared");
  auto *As = static_cast<Sparse_desc_p>(A);
  KOV_i_make_y_aligned_to_Acsr(As, d(plain), &b);
  if (b != plain) KOV_free(&plain);
  const long first = first_of(b, rank);
  for (long k = 0; k < local_n(b); ++k) {
    const long i = first + k;
    double s = 0;
    for (int j = ptr[i]; j < ptr[i + 1]; ++j) s += vals[j] * truth(cols[j]);
    local(b)[k] = s;
  }
  KOV_i_duplicate_array(d(b), &x);
  KOV_i_duplicate_array(d(b), &t);

  // The converged solve.
  {
    int iparm[6] = {KOV_richardson, KOV_jacobi, 0, 0, 0, 0};
    double rparm[2] = {1e-10, 0};
    rep.check(KOV_gen_iter_solve(A, b, x, iparm, rparm) == 0, "Richardson converges");
    double worst = 0;
    for (long k = 0; k < local_n(x); ++k) worst = std::max(worst, std::abs(local(x)[k] - truth(first + k)));
    if (rep.corrupt()) worst = 1;
    MPI_Allreduce(MPI_IN_PLACE, &worst, 1, MPI_DOUBLE, MPI_MAX, MPI_COMM_WORLD);
    rep.check(worst < 1e-8, "x within 1e-8 of the true solution");
  }

  // Time per iteration: two limits, both ending at their limit (109).
  const int k1 = 5, k2 = 25;
  auto solve_for = [&](int limit) {
    int iparm[6] = {KOV_richardson, KOV_jacobi, 0, 0, 0, limit};
    double rparm[2] = {1e-300, 0};
    rep.check(KOV_gen_iter_solve(A, b, x, iparm, rparm) == KOV_ERR_MAXITER, "timed solves reach the limit");
  };
  const double t1 = bench::best_of(reps, [&] { solve_for(k1); });
  const double t2 = bench::best_of(reps, [&] { solve_for(k2); });
  const double t_iter = (t2 - t1) / (k2 - k1);

  // Its kernels alone on the same vectors.
  KOV_array_t diag = nullptr;
  KOV_i_duplicate_array(d(b), &diag);
  for (long k = 0; k < local_n(diag); ++k) local(diag)[k] = 4.0 + shift;
  double norm = 0, one = 1, minus = -1;
  const double t_mv = bench::best_of(reps, [&] { KOV_i_matvec_sparse('n', As, d(x), d(t)); }, 10);
  const double t_norm = bench::best_of(reps, [&] { KOV_gbl_2_norm(&norm, t); }, 10);
  const double t_div = bench::best_of(reps, [&] {
    VRENK_i_copy_array(d(t), d(x));
    KOV_array_op2(x, diag, KOV_OP_DIV);
  }, 10);
  const double t_upd = bench::best_of(reps, [&] {
    KOV_i_axpy(&one, d(b), d(x));
    KOV_i_aypx(&minus, d(b), d(t));
  }, 10);
  const double t_peer = t_mv + t_norm + t_div + t_upd;
  rep.line({bench::fmt("N %ld, n %d, P %d, Richardson + Jacobi (matvec %.3g, norm %.3g, quotient %.3g, updates %.3g s)",
                       N, n, P, t_mv, t_norm, t_div, t_upd),
            "one iteration", t_iter, "its kernels", t_peer, "rows/s", static_cast<double>(n)});

  // ILU: one application against one local CSR product on the whole x.
  {
    void *record = nullptr;
    rep.check(KOV_i_pc_setup(As, d(x), KOV_ilu, &record) == 0 && KOV_i_get_pc(As, KOV_ilu, record) == 0,
              "ILU computed");
    const double t_ilu = bench::best_of(reps, [&] { KOV_i_pcvec(KOV_ilu, record, d(b), d(t)); });
    std::vector<double> xs(n), ys(n);
    for (long i = 0; i < n; ++i) xs[i] = truth(i);
    const auto *csr = static_cast<const spdescCSR *>(As->data);
    const Sparse_index_t *l = csr->local;
    const double t_local = bench::best_of(reps, [&] {
      spmv_csr_local(KOV_TYPE_REAL8, l->m, l->index1, l->index2, l->values, xs.data(), ys.data());
    });
    const double t_rep = bench::best_of(reps, [&] { KOV_i_replicate_vector(d(b), xs.data()); });
    // The sweeps alone on the whole matrix, pivots 1 / (4 + shift).
    std::vector<int32_t> dpos(n);
    for (long i = 0; i < n; ++i)
      for (int j = ptr[i]; j < ptr[i + 1]; ++j)
        if (cols[j] == i) dpos[i] = j;
    const std::vector<double> pivots(n, 1.0 / (4.0 + shift));
    const double t_sweeps = bench::best_of(reps, [&] {
      int m = n;
      ilu_solve_r8_(&m, ptr.data(), cols.data(), vals.data(), pivots.data(), dpos.data(), xs.data(), ys.data());
    });
    const double t_dist = bench::best_of(reps, [&] { KOV_i_distribute_vector(xs.data(), d(t)); });
    rep.line({bench::fmt("N %ld, one ILU application (replication %.3g s, sweeps %.3g s, distribution %.3g s)", N,
                         t_rep, t_sweeps, t_dist),
              "KOV_i_pcvec(ilu)", t_ilu, "local CSR product", t_local, "rows/s", static_cast<double>(n)});
    KOV_i_pc_dealloc(KOV_ilu, record);
  }

  // On one node: the single-node product against the message path.
  if (KOV_sys_on_single_smp() == 1 && KOV_i_iter_smp_applies(As, d(b), d(x)) == 1) {
    int iparm[6] = {KOV_richardson, KOV_none, 0, KOV_r0, 0, 1};
    double rparm[2] = {1e-8, 1};
    iter_state_s *s = nullptr;
    KOV_i_iter_solve_setup(As, d(x), iparm, rparm, &s);
    KOV_i_duplicate_vector(d(x), &s->smp_vector, KOV_USE_MMAP);
    s->smp = KOV_i_iter_segment_whole(d(s->smp_vector));
    rep.check(s->smp == 1, "the shared copy holds x whole");
    KOV_array_t y2 = nullptr;
    KOV_i_duplicate_array(d(b), &y2);
    KOV_i_matvec_sparse('n', As, d(x), d(t));
    if (s->smp) KOV_i_smp_itspmv(s, As, d(x), d(y2));
    if (rep.corrupt()) local(y2)[0] += 1;
    int same = std::memcmp(local(t), local(y2), sizeof(double) * local_n(t)) == 0;
    MPI_Allreduce(MPI_IN_PLACE, &same, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD);
    rep.check(same == 1, "single-node product equals the message path's");
    const double t_smp = bench::best_of(reps, [&] { KOV_i_smp_itspmv(s, As, d(x), d(y2)); }, 10);
    const double t_msg = bench::best_of(reps, [&] { KOV_i_matvec_sparse('n', As, d(x), d(t)); }, 10);
    rep.line({bench::fmt("N %ld, one node", N), "KOV_i_smp_itspmv", t_smp, "KOV_i_matvec_sparse", t_msg, "rows/s",
              static_cast<double>(n)});
    KOV_free(&y2);
    KOV_i_iter_state_free(s);
  }

  for (KOV_array_t *a : {&b, &x, &t, &diag}) KOV_free(a);
  KOV_free_sparse(&A);
  const int status = rep.finish();
  KOV_exit();
  return status;
}
