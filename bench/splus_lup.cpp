// The supernodal package's numeric factorisation of the 5-point Laplacian
// of a g x g grid, in one run:
//   - its rate (flops of the block products, summed over the processes)
//     against LAPACK's dense dgetrf_ of order `dense` on process 0, and its
//     time against the dense time of the same order predicted from that
//     rate (order^3 scaling);
//   - against LAPACK's band LU dgbtrf_ (bandwidths g) of the same matrix in
//     natural order on process 0;
//   - on several processes, against the same factorisation on process 0
//     alone (the speed-up);
//   - the value distribution against one MPI_Scatterv of the same bytes.
// Before any time is printed, P A Q = L U is checked on a small random
// matrix, its factors read back from every process.
//
// usage: splus_lup [g=200] [dense=4000] [reps=2]   (1, 4 or 9 processes)
#include <mpi.h>
#include <kov/kov-c.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <set>
#include <vector>

#include "bench_report.h"
#include "bench_timing.h"
#include "splus_bench_setup.h"
#include "vrenk_la_lapack.hpp"
#include "vrenk_splus.h"

namespace {

// One numeric factorisation of a set-up matrix: the value distribution's
// and the factorisation's seconds (slowest process of SPLUS_COMM_WORLD)
// and the flops of the block products over all processes.
struct Numeric {
  double t_data = 0, t_lup = 0, flops = 0;
  int status = -1;
  SP_Pivot *pivots = nullptr;
  Numeric(SetUp &s, const SP_SparseMatrix *a) {
    MPI_Comm comm = SPLUS_COMM_WORLD;
    MPI_Barrier(comm);
    double t0 = MPI_Wtime();
    SP_InitData(s.sn, a, s.col_perm.data(), s.row_perm.data());
    t_data = MPI_Wtime() - t0;
    SP_gemm_flops = 0;
    MPI_Barrier(comm);
    t0 = MPI_Wtime();
    SP_LUP(s.sn, &pivots, &status);
    t_lup = MPI_Wtime() - t0;
    double t[2] = {t_data, t_lup};
    MPI_Allreduce(MPI_IN_PLACE, t, 2, MPI_DOUBLE, MPI_MAX, comm);
    t_data = t[0];
    t_lup = t[1];
    flops = SP_gemm_flops;
    MPI_Allreduce(MPI_IN_PLACE, &flops, 1, MPI_DOUBLE, MPI_SUM, comm);
  }
  ~Numeric() { std::free(pivots); }
};

// The small case: ||P A Q - L U|| / ||A|| on process 0, the factors read
// element by element from their owners; the last process spoils one of
// its blocks first when asked to.
double small_case_residual(bool corrupt) {
  const int n = 200;
  SP_SparseMatrix *a = random_matrix(n, 17u);
  SetUp s(a);
  Numeric f(s, a);
  if (corrupt)
    for (int b = 0; b < s.sn->l_colptr[s.sn->n_lbcols]; ++b)
      if (s.sn->l_blocks[b]) {
        s.sn->l_blocks[b][0] += 1.0;
        break;
      }
  // Pivot rows of every column, from each supernode's diagonal owner.
  std::vector<int> piv(n + 1, 0);
  for (int k = 1; k <= s.sn->nsuper; ++k) {
    const int owner = SP_BlockOwner(k, k);
    for (int c = s.sn->snode_start[k]; c < s.sn->snode_start[k + 1]; ++c)
      if (SP_me_no == owner && f.pivots) piv[c] = s.sn->snode_start[f.pivots[c].brow] + f.pivots[c].offset;
    MPI_Bcast(&piv[s.sn->snode_start[k]], SP_SnodeWidth(s.sn, k), MPI_INT, owner, SPLUS_COMM_WORLD);
  }
  std::vector<double> lower(static_cast<size_t>(n) * n, 0.0), upper(lower.size(), 0.0), pa(lower.size(), 0.0);
  for (int c = 1; c <= n; ++c)
    for (int r = 1; r <= n; ++r) {
      const double v = _EntryValue(s.sn, r, c, 0);
      (r > c ? lower : upper)[static_cast<size_t>(c - 1) * n + r - 1] = v;
    }
  double res = 1.0;
  if (SP_me_no == 0 && f.status == 0) {
    for (int c = 0; c < n; ++c)
      for (int t = a->col_start[c]; t < a->col_start[c + 1]; ++t)
        pa[static_cast<size_t>(s.col_perm[c]) * n + s.row_perm[a->row_index[t]]] = a->values[t];
    // Interchanges in order: on the matrix, and on the L columns already
    // passed (the package leaves them in place).
    for (int k = 1; k <= s.sn->nsuper; ++k)
      for (int c = s.sn->snode_start[k]; c < s.sn->snode_start[k + 1]; ++c)
        for (int j = 0; j < n; ++j) {
          std::swap(pa[static_cast<size_t>(j) * n + c - 1], pa[static_cast<size_t>(j) * n + piv[c] - 1]);
          if (j < s.sn->snode_start[k] - 1)
            std::swap(lower[static_cast<size_t>(j) * n + c - 1], lower[static_cast<size_t>(j) * n + piv[c] - 1]);
        }
    double norm = 0;
    for (double v : pa) norm += v * v;
    for (int d = 0; d < n; ++d) lower[static_cast<size_t>(d) * n + d] = 1.0;
    const double one = 1.0, minus = -1.0;
    kov::la::gemm("N", "N", &n, &n, &n, &one, lower.data(), &n, upper.data(), &n, &minus, pa.data(), &n);
    double diff = 0;
    for (double v : pa) diff += v * v;
    res = std::sqrt(diff / norm);
  }
  MPI_Bcast(&res, 1, MPI_DOUBLE, 0, SPLUS_COMM_WORLD);
  SP_DestroySparseMatrix(a);
  return res;
}

// Bytes process 0 sends each process in the value distribution: its
// entries and the terminator, 16 bytes each.
std::vector<int> value_bytes(const SetUp &s, const SP_SparseMatrix *a, int nprocs) {
  std::vector<int> bytes(nprocs, 0);
  if (SP_me_no != 0) return bytes;
  for (int c = 0; c < a->n; ++c)
    for (int t = a->col_start[c]; t < a->col_start[c + 1]; ++t) {
      const int owner = SP_BlockOwner(SP_SnodeOf(s.sn, s.row_perm[a->row_index[t]] + 1),
                                      SP_SnodeOf(s.sn, s.col_perm[c] + 1));
      if (owner != 0) bytes[owner] += 16;
    }
  for (int q = 1; q < nprocs; ++q) bytes[q] += 16;
  return bytes;
}

}  // namespace

int main(int argc, char **argv) {
  bench::Args args(argc, argv, "usage: splus_lup [g=200] [dense=4000] [reps=2]  (on 1, 4 or 9 processes)");
  const int g = static_cast<int>(args.get(1, 200, 4, 2000));
  const int dense = static_cast<int>(args.get(2, 4000, 10, 20000));
  const int reps = static_cast<int>(args.get(3, 2, 1, 100));
  int rank = 0, nprocs = 1;
  if (const int status = bench::start(args, rank, nprocs)) return status;
  bench::Report report("splus_lup");
  SPLUS_COMM_WORLD = MPI_COMM_WORLD;

  report.check(small_case_residual(report.corrupt()) < 1e-12, "P A Q = L U on a small random matrix");

  SP_SparseMatrix *a = laplacian(g);
  const int n = g * g;
  SP_SetProcessGrid(SPLUS_COMM_WORLD);
  const int rp = SP_rp, cp = SP_cp;

  // The package on every process: best of reps.
  double t_lup = 1e30, t_data = 1e30, flops = 0;
  std::vector<int> bytes;
  {
    SetUp s(a);
    bytes = value_bytes(s, a, nprocs);
    for (int r = 0; r < reps; ++r) {
      Numeric f(s, a);
      report.check(f.status == 0, "the Laplacian factorises");
      t_lup = std::min(t_lup, f.t_lup);
      t_data = std::min(t_data, f.t_data);
      flops = f.flops;
    }
  }

  // One MPI_Scatterv of the same bytes from process 0.
  std::vector<int> displs(nprocs, 0);
  long total = 0;
  for (int q = 0; q < nprocs; ++q) {
    displs[q] = static_cast<int>(total);
    total += bytes[q];
  }
  int mine = 0;
  MPI_Scatter(bytes.data(), 1, MPI_INT, &mine, 1, MPI_INT, 0, MPI_COMM_WORLD);
  std::vector<char> sendbuf(rank == 0 ? static_cast<size_t>(total) + 1 : 1), recvbuf(static_cast<size_t>(mine) + 1);
  const double t_scatter = bench::best_of(reps, [&] {
    MPI_Scatterv(sendbuf.data(), bytes.data(), displs.data(), MPI_CHAR, recvbuf.data(), mine, MPI_CHAR, 0,
                 MPI_COMM_WORLD);
  });

  // Process 0 alone: the package on one process, LAPACK's dense and band
  // LU; the others wait.
  double t_solo = 0, t_dense = 1e30, t_band = 1e30;
  if (rank == 0) {
    if (nprocs > 1) {
      SPLUS_COMM_WORLD = MPI_COMM_SELF;
      SetUp s(a);
      t_solo = 1e30;
      for (int r = 0; r < reps; ++r) {
        Numeric f(s, a);
        report.check(f.status == 0, "the Laplacian factorises on one process");
        t_solo = std::min(t_solo, f.t_lup);
      }
      SPLUS_COMM_WORLD = MPI_COMM_WORLD;
    } else {
      t_solo = t_lup;
    }
    std::mt19937 gen(1);
    std::uniform_real_distribution<double> v(-1, 1);
    std::vector<double> d0(static_cast<size_t>(dense) * dense), d(d0.size());
    for (double &x : d0) x = v(gen);
    std::vector<int> ipiv(dense);
    for (int r = 0; r < reps; ++r) {
      d = d0;
      int info = 0;
      const double t0 = MPI_Wtime();
      kov::la::getrf(&dense, &dense, d.data(), &dense, ipiv.data(), &info);
      t_dense = std::min(t_dense, MPI_Wtime() - t0);
      report.check(info == 0, "dgetrf_ succeeded");
    }
    const int kl = g, ku = g, ldab = 2 * kl + ku + 1;
    std::vector<double> ab(static_cast<size_t>(ldab) * n);
    std::vector<int> bpiv(n);
    for (int r = 0; r < reps; ++r) {
      std::fill(ab.begin(), ab.end(), 0.0);
      for (int c = 0; c < n; ++c)
        for (int k = a->col_start[c]; k < a->col_start[c + 1]; ++k)
          ab[static_cast<size_t>(c) * ldab + kl + ku + a->row_index[k] - c] = a->values[k];
      int info = 0;
      const double t0 = MPI_Wtime();
      kov::la::gbtrf(&n, &n, &kl, &ku, ab.data(), &ldab, bpiv.data(), &info);
      t_band = std::min(t_band, MPI_Wtime() - t0);
      report.check(info == 0, "dgbtrf_ succeeded");
      if (n > 10000) break;  // the band LU is long: once is enough at full size
    }
  }
  double solo[3] = {t_solo, t_dense, t_band};
  MPI_Bcast(solo, 3, MPI_DOUBLE, 0, MPI_COMM_WORLD);
  t_solo = solo[0];
  t_dense = solo[1];
  t_band = solo[2];

  const double dense_flops = 2.0 / 3.0 * dense * static_cast<double>(dense) * dense;
  const double ratio = static_cast<double>(n) / dense;
  const double predicted = t_dense * ratio * ratio * ratio;
  const std::string grid = bench::fmt("n=%d on %d processes (%d x %d)", n, nprocs, rp, cp);
  // The two rates count different work: each on a line of its own.
  report.line({bench::fmt("%s, block-product flops %.4g, %.0f%% of the dense rate", grid.c_str(), flops,
                          100.0 * (flops / t_lup) / (dense_flops / t_dense)),
               "SP_LUP", t_lup, nullptr, 0, "flop/s", flops});
  report.line({bench::fmt("dense LU of order %d on process 0", dense), "dgetrf_", t_dense, nullptr, 0, "flop/s",
               dense_flops});
  report.line({bench::fmt("%s, dense order %d predicted from dgetrf_ (%.3g s)", grid.c_str(), n, predicted),
               "SP_LUP", t_lup, "dense LU predicted", predicted, "n/s", static_cast<double>(n)});
  report.line({bench::fmt("%s vs band LU (kl = ku = %d) in natural order on one process", grid.c_str(), g), "SP_LUP",
               t_lup, "dgbtrf_", t_band, "n/s", static_cast<double>(n)});
  report.line({bench::fmt("%s vs the package on process 0 alone (speed-up %.2f)", grid.c_str(), t_solo / t_lup),
               "SP_LUP", t_lup, "SP_LUP on 1", t_solo, "n/s", static_cast<double>(n)});
  report.line({bench::fmt("%s, value distribution of %ld bytes", grid.c_str(), total), "SP_InitData", t_data,
               "MPI_Scatterv", t_scatter, "bytes/s", static_cast<double>(total)});
  SP_DestroySparseMatrix(a);
  const int status = report.finish();
  KOV_exit();
  return status;
}
