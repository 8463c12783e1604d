// The banded and tridiagonal solvers against their dependency routines,
// in one run on 4 processes:
//
//  - the banded solve (KOV_gen_band_factor, KOV_gen_band_solve and the
//    free) of one order-N matrix with kl = 3, ku = 2 spread by columns in
//    blocks of N/4 over a 1 x 4 grid, against pdgbsv_ called directly on
//    the same local band storage with the same right-hand side;
//  - the per-instance tridiagonal solves of M systems of order NT held
//    M/4 to a process in the per-instance layout, against a loop of
//    dgtsv_ over the same local data.
//
// Every run starts from the same data, refilled untimed; the solutions are
// compared before any time is printed.
//
// usage: mpiexec -n 4 band_trid [N] [NT] [M] [repetitions]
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
void pdgbsv_(const int *, const int *, const int *, const int *, double *, const int *, const int *, int *,
             double *, const int *, const int *, double *, const int *, int *);
void dgtsv_(const int *, const int *, double *, double *, double *, double *, const int *, int *);
void dgttrf_(const int *, double *, double *, double *, double *, int *, int *);
void dgttrs_(const char *, const int *, const int *, const double *, const double *, const double *, const double *,
             const int *, double *, const int *, int *, size_t);
}

namespace {

constexpr int kl = 3, ku = 2, ldab = 2 * (kl + ku) + 1;

double *local(KOV_array_t a) { return static_cast<double *>(static_cast<VRENK_descriptor_p>(a)->local_data_address); }

// Band element (i, j), |i - j| within the band: a dominant diagonal.
double band_element(long i, long j) {
  if (i == j) return 8.0 + 0.25 * static_cast<double>(i % 5);
  return 0.5 * static_cast<double>((i + 2 * j) % 7) - 1.5;
}

using bench::worst_relative;

}  // namespace

int main(int argc, char **argv) {
  bench::Args args(argc, argv, "usage: mpiexec -n 4 band_trid [N] [NT] [M] [repetitions]");
  const int n = static_cast<int>(args.get(1, 400000, 96, 1 << 26)) / 4 * 4;
  const int nt = static_cast<int>(args.get(2, 64, 2, 1 << 16));
  const int m = static_cast<int>(args.get(3, 8192, 4, 1 << 24)) / 4 * 4;
  const int reps = static_cast<int>(args.get(4, 5, 1, 1000));
  int me = 0, np = 0;
  if (const int status = bench::start(args, me, np, 4, "band_trid")) return status;
  bench::Report rep("band_trid");

  // ---- banded: A (LDAB, N) on 1 x 4 in column blocks, B (N, 1) on 4 x 1.
  const int nb = n / 4, nrhs = 1;
  KOV_pgrid_t row_grid = nullptr, col_grid = nullptr;
  int one_by_four[2] = {1, 4}, four_by_one[2] = {4, 1};
  KOV_set_process_grid(&row_grid, 2, 2, one_by_four, 0, nullptr);
  KOV_set_process_grid(&col_grid, 2, 2, four_by_one, 0, nullptr);
  KOV_array_t a = nullptr, b = nullptr;
  int a_ext[2] = {ldab, n}, a_blk[2] = {ldab, nb}, b_ext[2] = {n, nrhs}, b_blk[2] = {nb, nrhs};
  KOV_declare_detailed(&a, nullptr, 2, a_ext, KOV_TYPE_REAL8, a_blk, nullptr, nullptr, row_grid, KOV_USE_MALLOC);
  KOV_declare_detailed(&b, nullptr, 2, b_ext, KOV_TYPE_REAL8, b_blk, nullptr, nullptr, col_grid, KOV_USE_MALLOC);
  int desc[9], type = 0;
  void *address = nullptr;
  KOV_to_ScaLAPACK_desc(a, desc, &type, &address);
  std::vector<double> a0(static_cast<size_t>(ldab) * nb), b0(nb);
  for (long c = 0; c < nb; ++c) {
    const long j = me * static_cast<long>(nb) + c;
    for (long r = 0; r < ldab; ++r) {
      const long i = r - kl - 2 * ku + j;
      a0[r + c * ldab] = r >= kl + ku && i >= 0 && i < n ? band_element(i, j) : 0.0;
    }
    b0[c] = 1.0 + static_cast<double>(j % 11);
  }
  int id = 0;
  auto refill_kov_band = [&] {
    std::memcpy(local(a), a0.data(), a0.size() * sizeof(double));
    std::memcpy(local(b), b0.data(), b0.size() * sizeof(double));
  };
  auto kov_band = [&] {
    KOV_gen_band_factor(a, kl, ku, &id, 0, 1);
    KOV_gen_band_solve(a, kl, ku, id, 0, 1, b, 0, 1);
    KOV_gen_band_free_factors(&id);
  };
  // The direct call on the same storage: descriptors of types 501 and 502.
  std::vector<double> pa(a0), pb(b0);
  // The pivots: pdgbtrf_ writes past NB entries; room for N.
  std::vector<int> ipiv(n);
  const int desca[9] = {501, desc[1], n, nb, 0, ldab, 0, 0, 0};
  const int descb[9] = {502, desc[1], n, nb, 0, nb, 0, 0, 0};
  const int one = 1;
  int lwork = (nb + ku) * (kl + ku) + 6 * (kl + ku) * (kl + 2 * ku) + std::max(nrhs * (nb + 2 * kl + 4 * ku), 1);
  std::vector<double> work(lwork);
  int info = 0;
  auto refill_peer_band = [&] {
    pa = a0;
    pb = b0;
  };
  auto peer_band = [&] {
    pdgbsv_(&n, &kl, &ku, &nrhs, pa.data(), &one, desca, ipiv.data(), pb.data(), &one, descb, work.data(), &lwork,
            &info);
  };
  refill_kov_band();
  kov_band();
  refill_peer_band();
  peer_band();
  double band_error = worst_relative(local(b), pb.data(), nb);
  if (rep.corrupt()) band_error = 1;
  MPI_Allreduce(MPI_IN_PLACE, &band_error, 1, MPI_DOUBLE, MPI_MAX, MPI_COMM_WORLD);
  rep.check(info == 0 && band_error < 1e-12, "the banded solve equals pdgbsv_");
  const double t_band = bench::median_prepared(reps, refill_kov_band, kov_band);
  const double t_pdgbsv = bench::median_prepared(reps, refill_peer_band, peer_band);
  rep.line({bench::fmt("banded N=%d kl=%d ku=%d, 1 x 4 column blocks, median of %d", n, kl, ku, reps),
            "KOV_gen_band_factor+solve", t_band, "pdgbsv_", t_pdgbsv, "MFlop/s (nominal 2 N (kl+ku) (2 kl+1))",
            2.0 * n * (kl + ku) * (2 * kl + 1) * 1e-6});

  // ---- tridiagonal: D, DU, DL (NT, M) and B (NT, 1, M), instances last.
  const int per = m / 4;
  KOV_pgrid_t g2 = nullptr, g3 = nullptr;
  int s3[3] = {1, 1, 4};
  KOV_set_process_grid(&g2, 2, 2, one_by_four, 0, nullptr);
  KOV_set_process_grid(&g3, 3, 2, s3, 0, nullptr);
  int d_ext[2] = {nt, m}, d_blk[2] = {nt, per}, t_ext[3] = {nt, 1, m}, t_blk[3] = {nt, 1, per};
  KOV_array_t d[3] = {nullptr, nullptr, nullptr}, tb = nullptr;
  for (KOV_array_t &x : d)
    KOV_declare_detailed(&x, nullptr, 2, d_ext, KOV_TYPE_REAL8, d_blk, nullptr, nullptr, g2, KOV_USE_MALLOC);
  KOV_declare_detailed(&tb, nullptr, 3, t_ext, KOV_TYPE_REAL8, t_blk, nullptr, nullptr, g3, KOV_USE_MALLOC);
  const size_t count = static_cast<size_t>(nt) * per;
  std::vector<double> t0[4];
  for (auto &v : t0) v.resize(count);
  for (size_t e = 0; e < count; ++e) {
    const double x = static_cast<double>((e + me * 7) % 13);
    t0[0][e] = 2.0 + 0.2 * x;
    t0[1][e] = 1.5 - 0.1 * static_cast<double>(e % 3);
    t0[2][e] = -2.2 + 0.05 * x;
    t0[3][e] = 1.0 + static_cast<double>(e % 11);
  }
  auto refill_kov_trid = [&] {
    for (int w = 0; w < 3; ++w) std::memcpy(local(d[w]), t0[w].data(), count * sizeof(double));
    std::memcpy(local(tb), t0[3].data(), count * sizeof(double));
  };
  auto kov_trid = [&] {
    KOV_gen_trid_factor(d[0], d[1], d[2], &id, 0);
    KOV_gen_trid_solve(d[0], d[1], d[2], id, tb, 0, 0, 1);
    KOV_gen_trid_free_factors(&id);
  };
  std::vector<double> p[4];
  auto refill_peer_trid = [&] {
    for (int w = 0; w < 4; ++w) p[w] = t0[w];
  };
  int tinfo = 0;
  auto peer_trid = [&] {
    for (long q = 0; q < per; ++q) {
      const size_t off = static_cast<size_t>(q) * nt;
      dgtsv_(&nt, &nrhs, p[2].data() + off + 1, p[0].data() + off, p[1].data() + off, p[3].data() + off, &nt,
             &tinfo);
    }
  };
  refill_kov_trid();
  kov_trid();
  refill_peer_trid();
  peer_trid();
  double trid_error = worst_relative(local(tb), p[3].data(), static_cast<long>(count));
  if (rep.corrupt()) trid_error = 1;
  MPI_Allreduce(MPI_IN_PLACE, &trid_error, 1, MPI_DOUBLE, MPI_MAX, MPI_COMM_WORLD);
  rep.check(tinfo == 0 && trid_error < 1e-12, "the tridiagonal solves equal dgtsv_");
  const double t_trid = bench::median_prepared(reps, refill_kov_trid, kov_trid);
  const double t_gtsv = bench::median_prepared(reps, refill_peer_trid, peer_trid);
  rep.line({bench::fmt("tridiagonal NT=%d, M=%d instances, %d a process, median of %d", nt, m, per, reps),
            "KOV_gen_trid_factor+solve", t_trid, "dgtsv_ loop", t_gtsv, "systems/s", static_cast<double>(m)});
  // The same factor and solve split as the library's, called directly: what
  // the split itself costs against the one-pass dgtsv_.
  std::vector<double> du2(static_cast<size_t>(std::max(nt - 2, 0)) * per);
  std::vector<int> tpiv(count);
  auto peer_split = [&] {
    for (long q = 0; q < per; ++q) {
      const size_t off = static_cast<size_t>(q) * nt, off2 = static_cast<size_t>(q) * std::max(nt - 2, 0);
      dgttrf_(&nt, p[2].data() + off + 1, p[0].data() + off, p[1].data() + off, du2.data() + off2,
              tpiv.data() + off, &tinfo);
      dgttrs_("N", &nt, &nrhs, p[2].data() + off + 1, p[0].data() + off, p[1].data() + off, du2.data() + off2,
              tpiv.data() + off, p[3].data() + off, &nt, &tinfo, 1);
    }
  };
  const double t_split = bench::median_prepared(reps, refill_peer_trid, peer_split);
  rep.line({bench::fmt("tridiagonal NT=%d, M=%d instances, %d a process, median of %d", nt, m, per, reps),
            "KOV_gen_trid_factor+solve", t_trid, "dgttrf_+dgttrs_ loop", t_split, "systems/s",
            static_cast<double>(m)});

  for (KOV_array_t *x : {&a, &b, &d[0], &d[1], &d[2], &tb}) KOV_free(x);
  for (KOV_pgrid_t *g : {&row_grid, &col_grid, &g2, &g3}) KOV_free_process_grid(g);
  const int status = rep.finish();
  KOV_exit();
  return status;
}
