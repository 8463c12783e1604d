// The two-axis transpose of a square double matrix on a 1 x P grid, axis 1
// in blocks of n / P (the all-to-all layout): VRENK_i_trans_2d against
// (1) one MPI_Alltoall moving the same bytes plus the two local passes any
// such transpose needs (the block reorder ahead of the exchange and the
// local transpose after it), written plainly here, and (2) ScaLAPACK's
// pdtran_ into the same layout. When every process runs on one node the
// same transpose between arrays in node segments is timed too, against the
// same two peers. Every result is checked element by element against the
// closed form before any time is printed; median of the runs.
//
// usage: mpiexec -n P trans_2d [n] [repetitions]   (n a multiple of P;
//        P = 8 and n = 4096 for the figures)
#include <mpi.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include <kov.h>
#include "bench_layout.h"
#include "bench_median.h"
#include "bench_report.h"
#include "vrenk_trans_2d.h"

extern "C" void pdtran_(int *m, int *n, double *alpha, double *a, int *ia, int *ja, int *desca,
                        double *beta, double *c, int *ic, int *jc, int *descc);
extern "C" int KOV_sys_on_single_smp(void);

namespace {

// b(i, j) = a(j, i) for the index-valued a.
long wrong_transposed(const bench::Piece &p, long n) {
  long bad = 0;
  for (long j = 0; j < p.cols; ++j)
    for (long i = 0; i < p.rows; ++i)
      bad += p.at(i, j) != bench::index_value(p.global_col(j), p.global_row(i), n);
  return bad;
}

// The peer: the local m x nb matrix t reordered so that chunk q holds rows
// q mb .. q mb + mb - 1, one MPI_Alltoall of equal chunks, and a blocked
// local transpose of the mb x n result into b.
struct AlltoallPeer {
  int m, nb, P;
  std::vector<double> send, recv;
  AlltoallPeer(int m_, int n_, int P_) : m(m_), nb(n_ / P_), P(P_), send(size_t(m_) * nb), recv(size_t(m_) * nb) {}

  void run(const double *t, double *b) {
    const int mb = m / P, n = nb * P;
    for (int q = 0; q < P; ++q)
      for (int j = 0; j < nb; ++j)
        std::memcpy(&send[(size_t(j) + size_t(nb) * q) * mb], t + size_t(q) * mb + size_t(m) * j,
                    sizeof(double) * mb);
    MPI_Alltoall(send.data(), mb * nb, MPI_DOUBLE, recv.data(), mb * nb, MPI_DOUBLE, MPI_COMM_WORLD);
    // recv: chunk q is the mb x nb piece of columns q nb .. q nb + nb - 1.
    constexpr int B = 32;
    for (int jb = 0; jb < n; jb += B)
      for (int ib = 0; ib < mb; ib += B)
        for (int j = jb; j < std::min(n, jb + B); ++j) {
          const double *col = &recv[size_t(j / nb) * mb * nb + size_t(j % nb) * mb];
          for (int i = ib; i < std::min(mb, ib + B); ++i) b[j + size_t(n) * i] = col[i];
        }
  }
};

struct Pair {
  KOV_array_t a = nullptr, b = nullptr;
};

Pair declare_pair(int n, int P, KOV_pgrid_t grid, KOV_alloc_type kind, bench::Report &rep) {
  Pair p;
  int ext[2] = {n, n}, blocks[2] = {n, n / P};
  rep.check(KOV_declare_detailed(&p.a, nullptr, 2, ext, KOV_TYPE_REAL8, blocks, nullptr, nullptr, grid, kind) == 0,
            "KOV_declare_detailed returns 0");
  rep.check(KOV_declare_detailed(&p.b, nullptr, 2, ext, KOV_TYPE_REAL8, blocks, nullptr, nullptr, grid, kind) == 0,
            "KOV_declare_detailed returns 0");
  const bench::Piece pa(p.a);
  for (long j = 0; j < pa.cols; ++j)
    for (long i = 0; i < pa.rows; ++i) pa.at(i, j) = bench::index_value(pa.global_row(i), pa.global_col(j), n);
  return p;
}

double time_kov(int reps, const Pair &p, bench::Report &rep) {
  int failures = 0;
  auto *a = static_cast<VRENK_descriptor_p>(p.a);
  auto *b = static_cast<VRENK_descriptor_p>(p.b);
  const double t = bench::median_of(reps, [&] { failures += VRENK_i_trans_2d(a, &b) != 0; });
  rep.check(failures == 0, "VRENK_i_trans_2d returns 0");
  return t;
}

}  // namespace

int main(int argc, char **argv) {
  bench::Args args(argc, argv, "usage: mpiexec -n P trans_2d [n] [repetitions]   (n a multiple of P)");
  const int n = static_cast<int>(args.get(1, 4096, 1, 1 << 16));
  const int reps = static_cast<int>(args.get(2, 9, 1, 10000));
  if (KOV_init() != 0) return 1;
  int me, np;
  MPI_Comm_rank(MPI_COMM_WORLD, &me);
  MPI_Comm_size(MPI_COMM_WORLD, &np);
  if (!args.ok(me, n % np == 0)) {
    KOV_exit();
    return 2;
  }
  bench::Report rep("trans_2d");
  int shape[2] = {1, np};
  KOV_pgrid_t grid = nullptr;
  rep.check(KOV_set_process_grid(&grid, 2, VRENK_MAJOR_COLUMN, shape, 0, nullptr) == 0,
            "KOV_set_process_grid returns 0");

  Pair plain = declare_pair(n, np, grid, KOV_USE_MALLOC, rep);
  const double t_kov = time_kov(reps, plain, rep);
  const bench::Piece pa(plain.a), pb(plain.b);

  // Peer 1 into its own buffer.
  AlltoallPeer peer(n, n, np);
  std::vector<double> peer_out(size_t(pb.rows) * pb.cols);
  const double t_a2a = bench::median_of(reps, [&] { peer.run(pa.data, peer_out.data()); });
  long peer_bad = 0;
  for (long j = 0; j < pb.cols; ++j)
    for (long i = 0; i < pb.rows; ++i)
      peer_bad += peer_out[i + pb.rows * j] != bench::index_value(pb.global_col(j), pb.global_row(i), n);

  // Peer 2: pdtran_ into an array of the destination's layout.
  KOV_array_t c = nullptr;
  {
    int ext[2] = {n, n}, blocks[2] = {n, n / np};
    KOV_declare_detailed(&c, nullptr, 2, ext, KOV_TYPE_REAL8, blocks, nullptr, nullptr, grid, KOV_USE_MALLOC);
  }
  int da[9], dc[9], type, one = 1, m = n, nn = n;
  void *va, *vc;
  KOV_to_ScaLAPACK_desc(plain.a, da, &type, &va);
  KOV_to_ScaLAPACK_desc(c, dc, &type, &vc);
  double alpha = 1, beta = 0;
  const double t_sca = bench::median_of(reps, [&] {
    pdtran_(&m, &nn, &alpha, static_cast<double *>(va), &one, &one, da, &beta, static_cast<double *>(vc), &one,
            &one, dc);
  });
  const bench::Piece pc(c);

  // The node segments, when every process is on this node.
  const bool one_node = KOV_sys_on_single_smp() == 1;
  double t_shm = 0;
  Pair seg;
  if (one_node) {
    seg = declare_pair(n, np, grid, KOV_USE_SHMGET, rep);
    t_shm = time_kov(reps, seg, rep);
  }

  if (rep.corrupt() && pb.rows > 0 && pb.cols > 0) pb.at(pb.rows - 1, 0) += 1;
  rep.check(wrong_transposed(pb, n) == 0, "VRENK_i_trans_2d result is the transpose");
  rep.check(peer_bad == 0, "MPI_Alltoall peer result is the transpose");
  rep.check(wrong_transposed(pc, n) == 0, "pdtran_ result is the transpose");
  if (one_node) {
    const bench::Piece ps(seg.b);
    if (rep.corrupt() && ps.rows > 0 && ps.cols > 0) ps.at(0, 0) += 1;
    rep.check(wrong_transposed(ps, n) == 0, "VRENK_i_trans_2d in node segments result is the transpose");
  }

  const std::string config = bench::fmt("%dx%d double, 1x%d grid, blocks of %d columns, median of %d", n, n, np,
                                        n / np, reps);
  const char *rate = "GB/s (8 bytes x n^2 transposed)";
  const double bytes = 8e-9 * n * double(n);
  rep.line({config, "VRENK_i_trans_2d", t_kov, "MPI_Alltoall + two local passes", t_a2a, rate, bytes});
  rep.line({config, "VRENK_i_trans_2d", t_kov, "pdtran_", t_sca, rate, bytes});
  if (one_node) {
    rep.line({config, "VRENK_i_trans_2d (node segments)", t_shm, "MPI_Alltoall + two local passes", t_a2a, rate,
              bytes});
    rep.line({config, "VRENK_i_trans_2d (node segments)", t_shm, "pdtran_", t_sca, rate, bytes});
  }
  const int status = rep.finish();
  for (KOV_array_t *x : {&plain.a, &plain.b, &c, &seg.a, &seg.b})
    if (*x) KOV_free(x);
  KOV_free_process_grid(&grid);
  KOV_exit();
  return status;
}
