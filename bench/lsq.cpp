// The least-squares solver against its dependency routines, in one run on
// 4 processes:
//
//  - one distributed M x N problem with NRHS right-hand sides, A and B on
//    a 1 x 4 grid in column blocks of NB (the layout the solver works in,
//    so it copies nothing), against pdgels_ called directly on copies of
//    the same local data with the descriptors the solver hands it;
//  - a stack of K problems of m x n, K/4 to a process in the per-instance
//    layout, against a loop of dgels_ over the same local data with its
//    queried workspace.
//
// Every run starts from the same data, refilled untimed; the solutions are
// compared before any time is printed.
//
// usage: mpiexec -n 4 lsq [M] [N] [NB] [K] [repetitions]
//        (run with OPENBLAS_NUM_THREADS=1)
#include <mpi.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include <kov/kov-c.h>

#include "bench_median.h"
#include "bench_report.h"
#include "vrenk_types.h"

extern "C" {
void pdgels_(const char *, const int *, const int *, const int *, double *, const int *, const int *, const int *,
             double *, const int *, const int *, const int *, double *, const int *, int *, size_t);
void dgels_(const char *, const int *, const int *, const int *, double *, const int *, double *, const int *,
            double *, const int *, int *, size_t);
}

namespace {

double *local(KOV_array_t a) { return static_cast<double *>(static_cast<VRENK_descriptor_p>(a)->local_data_address); }

long local_count(KOV_array_t a) {
  auto *d = static_cast<VRENK_descriptor_p>(a);
  if (!d->local_data_address) return 0;
  long n = 1;
  for (int k = 0; k < d->rank; ++k) n *= d->subgrid_sizes[k];
  return n;
}

// Element (i, j): entries in [-0.5, 0.5] with a heavier diagonal.
double element(long i, long j, long q) {
  return static_cast<double>((i * 7 + j * 13 + q * 5 + i * j) % 17) / 16.0 - 0.5 + (i == j ? 3.0 : 0.0);
}

using bench::worst_relative;

// Fills the local part of a with f(global coordinates) through the
// descriptor's block layout (the axes here are whole or in one block run
// per process, so the local index maps by the block start).
void fill_blocks(KOV_array_t a, int me, std::vector<double> &out, double (*f)(const long *, long)) {
  auto *d = static_cast<VRENK_descriptor_p>(a);
  out.assign(local_count(a), 0.0);
  if (out.empty()) return;
  const int r = d->rank;
  std::vector<long> g(r), l(r, 0);
  for (size_t e = 0; e < out.size(); ++e) {
    long rest = static_cast<long>(e);
    for (int k = 0; k < r; ++k) {
      l[k] = rest % d->subgrid_sizes[k];
      rest /= d->subgrid_sizes[k];
      // The spread axis is the last; each process holds one block of it.
      g[k] = k == r - 1 ? l[k] + static_cast<long>(me) * d->block_sizes[k] : l[k];
    }
    out[e] = f(g.data(), r);
  }
}

}  // namespace

int main(int argc, char **argv) {
  bench::Args args(argc, argv, "usage: mpiexec -n 4 lsq [M] [N] [NB] [K] [repetitions]");
  const int M = static_cast<int>(args.get(1, 3000, 8, 1 << 16));
  const int N = static_cast<int>(args.get(2, 800, 4, 1 << 16));
  const int nb = static_cast<int>(args.get(3, 64, 1, 1 << 16));
  const int K = static_cast<int>(args.get(4, 4096, 4, 1 << 24)) / 4 * 4;
  const int reps = static_cast<int>(args.get(5, 5, 1, 1000));
  int me = 0, np = 0;
  if (const int status = bench::start(args, me, np, 4, "lsq")) return status;
  bench::Report rep("lsq");
  const int nrhs = 4;

  // ---- distributed: A (M, N) and B (max(M, N), NRHS) on 1 x 4, columns in
  // blocks of NB.
  const int mx = std::max(M, N);
  KOV_pgrid_t row_grid = nullptr;
  int one_by_four[2] = {1, 4};
  KOV_set_process_grid(&row_grid, 2, 2, one_by_four, 0, nullptr);
  KOV_array_t a = nullptr, b = nullptr;
  int a_ext[2] = {M, N}, a_blk[2] = {M, nb}, b_ext[2] = {mx, nrhs}, b_blk[2] = {mx, nb};
  KOV_declare_detailed(&a, nullptr, 2, a_ext, KOV_TYPE_REAL8, a_blk, nullptr, nullptr, row_grid, KOV_USE_MALLOC);
  KOV_declare_detailed(&b, nullptr, 2, b_ext, KOV_TYPE_REAL8, b_blk, nullptr, nullptr, row_grid, KOV_USE_MALLOC);
  int desca[9], descb[9], type = 0;
  void *address = nullptr;
  KOV_to_ScaLAPACK_desc(a, desca, &type, &address);
  KOV_to_ScaLAPACK_desc(b, descb, &type, &address);
  // Square blocks, as the solver hands them to ScaLAPACK on one process row.
  desca[4] = desca[5];
  descb[4] = descb[5];
  desca[8] = std::max(desca[8], 1);
  descb[8] = std::max(descb[8], 1);
  // Column c of this process is global column (c / nb) * 4 nb + me nb + c % nb.
  const long a_cols = local_count(a) / std::max(M, 1), b_cols = local_count(b) / std::max(mx, 1);
  auto global_col = [&](long c) { return (c / nb) * 4L * nb + static_cast<long>(me) * nb + c % nb; };
  std::vector<double> a0(local_count(a)), b0(local_count(b));
  for (long c = 0; c < a_cols; ++c)
    for (long i = 0; i < M; ++i) a0[i + c * M] = element(i, global_col(c), 0);
  for (long c = 0; c < b_cols; ++c)
    for (long i = 0; i < mx; ++i) b0[i + c * mx] = i < M ? 1.0 + static_cast<double>((i * 5 + 3 * global_col(c)) % 11) : 0.0;
  auto refill_kov = [&] {
    if (!a0.empty()) std::memcpy(local(a), a0.data(), a0.size() * sizeof(double));
    if (!b0.empty()) std::memcpy(local(b), b0.data(), b0.size() * sizeof(double));
  };
  int status = 0;
  auto kov_solve = [&] { status |= KOV_gen_lsq(a, b, 0, 1); };
  std::vector<double> pa, pb;
  const int one = 1;
  int lwork = -1, info = 0;
  double query[16] = {};
  pa = a0;
  pb = b0;
  pa.resize(std::max<size_t>(pa.size(), 1));
  pb.resize(std::max<size_t>(pb.size(), 1));
  pdgels_("N", &M, &N, &nrhs, pa.data(), &one, &one, desca, pb.data(), &one, &one, descb, query, &lwork, &info, 1);
  lwork = std::max(1, static_cast<int>(query[0]));
  std::vector<double> work(lwork);
  auto refill_peer = [&] {
    std::copy(a0.begin(), a0.end(), pa.begin());
    std::copy(b0.begin(), b0.end(), pb.begin());
  };
  auto peer_solve = [&] {
    pdgels_("N", &M, &N, &nrhs, pa.data(), &one, &one, desca, pb.data(), &one, &one, descb, work.data(), &lwork,
            &info, 1);
  };
  refill_kov();
  kov_solve();
  refill_peer();
  peer_solve();
  // X: the first N rows of each local column of B.
  double error = 0;
  for (long c = 0; c < b_cols; ++c)
    error = std::max(error, worst_relative(local(b) + c * mx, pb.data() + c * mx, N));
  if (rep.corrupt()) error = 1;
  MPI_Allreduce(MPI_IN_PLACE, &error, 1, MPI_DOUBLE, MPI_MAX, MPI_COMM_WORLD);
  MPI_Allreduce(MPI_IN_PLACE, &status, 1, MPI_INT, MPI_BOR, MPI_COMM_WORLD);
  rep.check(status == 0 && info == 0 && error < 1e-10, "the distributed solve equals pdgels_");
  const double t_kov = bench::median_prepared(reps, refill_kov, kov_solve);
  const double t_peer = bench::median_prepared(reps, refill_peer, peer_solve);
  const double flops = M >= N ? 2.0 * N * N * (M - N / 3.0) + 4.0 * M * N * nrhs
                              : 2.0 * M * M * (N - M / 3.0) + 4.0 * M * N * nrhs;
  rep.line({bench::fmt("distributed M=%d N=%d NRHS=%d, 1 x 4 blocks of %d, median of %d", M, N, nrhs, nb, reps),
            "KOV_gen_lsq", t_kov, "pdgels_", t_peer, "MFlop/s (nominal QR 2 N^2 (M - N/3) + 4 M N NRHS)",
            flops * 1e-6});

  // ---- per-instance: A (m, n, K) and B (m, 2, K) on 1 x 1 x 4, K/4 a process.
  const int m = 60, n = 40, r2 = 2, per = K / 4;
  KOV_pgrid_t g3 = nullptr;
  int s3[3] = {1, 1, 4};
  KOV_set_process_grid(&g3, 3, 2, s3, 0, nullptr);
  int sa[3] = {m, n, K}, sab[3] = {m, n, per}, sb[3] = {m, r2, K}, sbb[3] = {m, r2, per};
  KOV_array_t sa_arr = nullptr, sb_arr = nullptr;
  KOV_declare_detailed(&sa_arr, nullptr, 3, sa, KOV_TYPE_REAL8, sab, nullptr, nullptr, g3, KOV_USE_MALLOC);
  KOV_declare_detailed(&sb_arr, nullptr, 3, sb, KOV_TYPE_REAL8, sbb, nullptr, nullptr, g3, KOV_USE_MALLOC);
  std::vector<double> s0, t0;
  fill_blocks(sa_arr, me, s0, [](const long *g, long) { return element(g[0], g[1], g[2]); });
  fill_blocks(sb_arr, me, t0, [](const long *g, long) { return 1.0 + static_cast<double>((g[0] * 3 + g[1] + g[2]) % 7); });
  auto refill_kov_stack = [&] {
    std::memcpy(local(sa_arr), s0.data(), s0.size() * sizeof(double));
    std::memcpy(local(sb_arr), t0.data(), t0.size() * sizeof(double));
  };
  auto kov_stack = [&] { status |= KOV_gen_lsq(sa_arr, sb_arr, 0, 1); };
  std::vector<double> ps, pt;
  int sinfo = 0, slwork = -1;
  double squery = 0;
  ps = s0;
  pt = t0;
  dgels_("N", &m, &n, &r2, ps.data(), &m, pt.data(), &m, &squery, &slwork, &sinfo, 1);
  slwork = std::max(1, static_cast<int>(squery));
  std::vector<double> swork(slwork);
  auto refill_peer_stack = [&] {
    ps = s0;
    pt = t0;
  };
  auto peer_stack = [&] {
    for (long q = 0; q < per; ++q)
      dgels_("N", &m, &n, &r2, ps.data() + q * m * n, &m, pt.data() + q * m * r2, &m, swork.data(), &slwork, &sinfo,
             1);
  };
  refill_kov_stack();
  kov_stack();
  refill_peer_stack();
  peer_stack();
  double serror = worst_relative(local(sb_arr), pt.data(), static_cast<long>(pt.size()));
  if (rep.corrupt()) serror = 1;
  MPI_Allreduce(MPI_IN_PLACE, &serror, 1, MPI_DOUBLE, MPI_MAX, MPI_COMM_WORLD);
  MPI_Allreduce(MPI_IN_PLACE, &status, 1, MPI_INT, MPI_BOR, MPI_COMM_WORLD);
  rep.check(status == 0 && sinfo == 0 && serror < 1e-12, "the per-instance solves equal dgels_");
  const double t_kov_stack = bench::median_prepared(reps, refill_kov_stack, kov_stack);
  const double t_peer_stack = bench::median_prepared(reps, refill_peer_stack, peer_stack);
  rep.line({bench::fmt("per-instance m=%d n=%d NRHS=%d, K=%d instances, %d a process, median of %d", m, n, r2, K,
                       per, reps),
            "KOV_gen_lsq", t_kov_stack, "dgels_ loop", t_peer_stack, "systems/s", static_cast<double>(K)});

  for (KOV_array_t *x : {&a, &b, &sa_arr, &sb_arr}) KOV_free(x);
  for (KOV_pgrid_t *g : {&row_grid, &g3}) KOV_free_process_grid(g);
  const int rc = rep.finish();
  KOV_exit();
  return rc;
}
