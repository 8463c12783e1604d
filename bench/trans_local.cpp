// The single-process axis permutation: the transpose of an m x n double
// matrix against OpenBLAS's out-of-place transposing copy domatcopy (column
// order, trans 'T', alpha 1), and a rank-3 permutation (2, 0, 1) against a
// plain loop nest over the source. Both results are checked element by
// element against the closed form before any time is printed. Every process
// runs its own copy; the slowest one's time counts.
//
// usage: mpiexec -n 1 trans_local [m] [n] [repetitions] [rank-3 extent]
#include <mpi.h>

#include <cstdint>
#include <vector>

#include <kov.h>
#include "bench_report.h"
#include "bench_timing.h"
#include "vrenk_trans.h"

extern "C" void domatcopy_(const char *order, const char *trans, const int *rows, const int *cols,
                           const double *alpha, const double *a, const int *lda, double *b,
                           const int *ldb, size_t, size_t);

namespace {

using bench::best_of;

// dst(k, i, j) = src(i, j, k), src of extents (a, b, c), column-major.
void naive_rank3(const double *src, double *dst, long a, long b, long c) {
  for (long k = 0; k < c; ++k)
    for (long j = 0; j < b; ++j)
      for (long i = 0; i < a; ++i) dst[k + c * (i + a * j)] = src[i + a * (j + b * k)];
}

}  // namespace

int main(int argc, char **argv) {
  bench::Args args(argc, argv,
                   "usage: mpiexec -n P trans_local [m] [n] [repetitions] [rank-3 extent]");
  const int m = static_cast<int>(args.get(1, 4000, 1, 1 << 16));
  const int n = static_cast<int>(args.get(2, 3000, 1, 1 << 16));
  const int reps = static_cast<int>(args.get(3, 5, 1, 10000));
  const int e3 = static_cast<int>(args.get(4, 160, 1, 2048));
  if (KOV_init() != 0) return 1;
  int me = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &me);
  if (!args.ok(me)) {
    KOV_exit();
    return 2;
  }
  bench::Report rep("trans_local");

  {
    const long count = static_cast<long>(m) * n;
    std::vector<double> a(count), b(count, 0.0), peer(count, 0.0);
    for (long x = 0; x < count; ++x) a[x] = static_cast<double>(x);
    const int ext[2] = {m, n}, perm[2] = {1, 0};
    const double t_kov = best_of(reps, [&] {
      VRENK_i_trans_local_2(a.data(), b.data(), 2, ext, perm, VRENK_MAJOR_COLUMN, KOV_TYPE_REAL8);
    });
    const double one = 1.0;
    const double t_peer = best_of(reps, [&] {
      domatcopy_("C", "T", &m, &n, &one, a.data(), &m, peer.data(), &n, 1, 1);
    });
    if (rep.corrupt()) b[count / 2] += 1.0;
    bool good = true, peer_good = true;
    for (long i = 0; i < m; ++i)
      for (long j = 0; j < n; ++j) {
        const double want = static_cast<double>(i + static_cast<long>(m) * j);
        good &= b[j + n * i] == want;
        peer_good &= peer[j + n * i] == want;
      }
    rep.check(good, "two-axis permutation result");
    rep.check(peer_good, "domatcopy result");
    rep.line({bench::fmt("%d x %d double, perm (1, 0)", m, n), "VRENK_i_trans_local_2", t_kov,
              "domatcopy_", t_peer, "GB/s moved", 2.0 * count * sizeof(double) / 1e9});
  }

  {
    const long a3 = e3, b3 = e3 + 1, c3 = e3 + 2, count = a3 * b3 * c3;
    std::vector<double> src(count), dst(count, 0.0), peer(count, 0.0);
    for (long x = 0; x < count; ++x) src[x] = static_cast<double>(x);
    const int ext[3] = {static_cast<int>(a3), static_cast<int>(b3), static_cast<int>(c3)};
    const int perm[3] = {2, 0, 1};
    const double t_kov = best_of(reps, [&] {
      VRENK_i_trans_local_2(src.data(), dst.data(), 3, ext, perm, VRENK_MAJOR_COLUMN,
                            KOV_TYPE_REAL8);
    });
    const double t_peer = best_of(reps, [&] { naive_rank3(src.data(), peer.data(), a3, b3, c3); });
    if (rep.corrupt()) dst[count / 3] += 1.0;
    bool good = true, peer_good = true;
    for (long k = 0; k < c3; ++k)
      for (long j = 0; j < b3; ++j)
        for (long i = 0; i < a3; ++i) {
          const double want = static_cast<double>(i + a3 * (j + b3 * k));
          good &= dst[k + c3 * (i + a3 * j)] == want;
          peer_good &= peer[k + c3 * (i + a3 * j)] == want;
        }
    rep.check(good, "rank-3 permutation result");
    rep.check(peer_good, "loop nest result");
    rep.line({bench::fmt("%ld x %ld x %ld double, perm (2, 0, 1)", a3, b3, c3),
              "VRENK_i_trans_local_2", t_kov, "loop nest", t_peer, "GB/s moved",
              2.0 * count * sizeof(double) / 1e9});
  }
  const int rc = rep.finish();
  KOV_exit();
  return rc;
}
