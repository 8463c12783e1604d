// The singular value decomposition against its dependency routine, in one
// run on 4 processes: KOV_gen_svd of one N x N double matrix with both
// sets of vectors (jobu = jobv = 'V'), A, U and V^T spread by columns in
// blocks of NB over a 1 x 4 grid, against pdgesvd_ called directly on the
// same local storage with the same descriptors (square blocks, as
// pdgesvd_ takes them; with one process row the row block size changes
// nothing of the layout).
//
// Every run starts from the same matrix, refilled untimed (A is the
// routines' workspace); after one untimed call of each, the two are timed
// alternately and the medians compared. The singular values are compared
// before any time is printed.
//
// usage: mpiexec -n 4 svd [N] [NB] [repetitions]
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
void pdgesvd_(const char *, const char *, const int *, const int *, double *, const int *, const int *,
              const int *, double *, double *, const int *, const int *, const int *, double *, const int *,
              const int *, const int *, double *, const int *, int *, size_t, size_t);
}

namespace {

double *local(KOV_array_t a) { return static_cast<double *>(static_cast<VRENK_descriptor_p>(a)->local_data_address); }

double element(long i, long j) {
  const double x = static_cast<double>((i * 37 + j * 101 + (i * j) % 7) % 113) / 113.0 - 0.5;
  return x + (i == j ? 0.25 : 0.0);
}

}  // namespace

int main(int argc, char **argv) {
  bench::Args args(argc, argv, "usage: mpiexec -n 4 svd [N] [NB] [repetitions]");
  const int n = static_cast<int>(args.get(1, 1000, 8, 1 << 14));
  const int nb = static_cast<int>(args.get(2, 64, 1, 1 << 14));
  const int reps = static_cast<int>(args.get(3, 7, 1, 1000));
  int me = 0, np = 0;
  if (const int status = bench::start(args, me, np, 4, "svd")) return status;
  bench::Report rep("svd");

  KOV_pgrid_t row_grid = nullptr;
  int one_by_four[2] = {1, 4};
  KOV_set_process_grid(&row_grid, 2, 2, one_by_four, 0, nullptr);
  KOV_array_t a = nullptr, u = nullptr, v = nullptr, s = nullptr;
  int ext[2] = {n, n}, blk[2] = {n, nb};
  for (KOV_array_t *x : {&a, &u, &v})
    KOV_declare_detailed(x, nullptr, 2, ext, KOV_TYPE_REAL8, blk, nullptr, nullptr, row_grid, KOV_USE_MALLOC);
  // S whole on process 0.
  KOV_pgrid_t solo = nullptr;
  int just_one[1] = {1};
  KOV_set_process_grid(&solo, 1, 2, just_one, 0, nullptr);
  KOV_declare_detailed(&s, nullptr, 1, &ext[0], KOV_TYPE_REAL8, &ext[0], nullptr, nullptr, solo, KOV_USE_MALLOC);
  int desc[9], type = 0;
  void *address = nullptr;
  KOV_to_ScaLAPACK_desc(a, desc, &type, &address);
  const int ncols = static_cast<VRENK_descriptor_p>(a)->subgrid_sizes[1];
  // This process's columns: global column j of local column c.
  std::vector<double> a0(static_cast<size_t>(n) * std::max(ncols, 1));
  for (int c = 0; c < ncols; ++c) {
    const long j = (static_cast<long>(c / nb) * 4 + me) * nb + c % nb;
    for (long i = 0; i < n; ++i) a0[i + static_cast<size_t>(c) * n] = element(i, j);
  }
  auto refill_kov = [&] { std::memcpy(local(a), a0.data(), static_cast<size_t>(n) * ncols * sizeof(double)); };
  int code = 0;
  auto kov_svd = [&] { code = KOV_gen_svd(a, u, s, v, 'V', 'V', 0, 1, 0); };

  // The direct call on the same layout: square blocks.
  int sq[9];
  std::memcpy(sq, desc, sizeof sq);
  sq[4] = sq[5];
  sq[8] = std::max(sq[8], 1);
  std::vector<double> pa(a0), pu(a0.size()), pv(a0.size()), ps(n);
  const int one = 1;
  double query[16] = {};
  int lwork = -1, info = 0;
  pdgesvd_("V", "V", &n, &n, pa.data(), &one, &one, sq, ps.data(), pu.data(), &one, &one, sq, pv.data(), &one, &one,
           sq, query, &lwork, &info, 1, 1);
  lwork = std::max(1, static_cast<int>(query[0]));
  std::vector<double> work(lwork);
  auto refill_peer = [&] { pa = a0; };
  auto peer_svd = [&] {
    pdgesvd_("V", "V", &n, &n, pa.data(), &one, &one, sq, ps.data(), pu.data(), &one, &one, sq, pv.data(), &one,
             &one, sq, work.data(), &lwork, &info, 1, 1);
  };

  refill_kov();
  kov_svd();
  refill_peer();
  peer_svd();
  // Every process takes S's values from process 0.
  std::vector<double> got(n, 0.0);
  {
    VRENK_descriptor_p d = static_cast<VRENK_descriptor_p>(s);
    if (d->local_data_address && d->subgrid_sizes[0] == n) std::memcpy(got.data(), d->local_data_address, n * 8);
    MPI_Allreduce(MPI_IN_PLACE, got.data(), n, MPI_DOUBLE, MPI_MAX, MPI_COMM_WORLD);
  }
  double worst = 0;
  for (int i = 0; i < n; ++i) worst = std::max(worst, std::abs(got[i] - ps[i]));
  worst /= std::max(ps[0], 1e-300);
  if (rep.corrupt()) worst = 1;
  MPI_Allreduce(MPI_IN_PLACE, &worst, 1, MPI_DOUBLE, MPI_MAX, MPI_COMM_WORLD);
  rep.check(code == 0 && info == 0 && worst < 1e-13, "the singular values equal pdgesvd_'s");
  // The two alternate run by run, so that a change of the machine's load
  // falls on both alike.
  std::vector<double> tk, tp;
  for (int r = 0; r < reps; ++r) {
    tk.push_back(bench::timed_once(refill_kov, kov_svd));
    tp.push_back(bench::timed_once(refill_peer, peer_svd));
  }
  const double t_kov = bench::median(tk), t_peer = bench::median(tp);
  rep.line({bench::fmt("SVD N=%d, jobu = jobv = V, 1 x 4 column blocks of %d, median of %d", n, nb, reps),
            "KOV_gen_svd", t_kov, "pdgesvd_", t_peer, "MFlop/s (nominal 22 N^3)", 22.0 * n * n * n * 1e-6});

  for (KOV_array_t *x : {&a, &u, &v, &s}) KOV_free(x);
  KOV_free_process_grid(&row_grid);
  KOV_free_process_grid(&solo);
  const int status = rep.finish();
  KOV_exit();
  return status;
}
