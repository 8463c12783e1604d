// The LU's local update C := C - A B against BLAS dgemm_ (alpha -1, beta
// 1) on one process, and the serial blocked LU against LAPACK dgetrf_.
//
// Update, for K = 24 and 48: the chooser kov_dgemmx_am1_ with a setup
// buffer of the external cache's size on 64-byte-aligned operands, at
// M = N = the given size (the general kernel unless that size is a multiple
// of 24) and at the size rounded down to a multiple of 24 (the packed,
// cache-blocked driver). LU: vrenk_dgetrf_ against dgetrf_ at n x n.
// Rounds alternate the two sides after a warm-up; each side's best round
// counts. Checked before any time is printed: the update against dgemm_'s
// within 10 K eps |A| |B|, the LU's pivots identical to LAPACK's and its
// factors within 1e-12 of them. Run with OPENBLAS_NUM_THREADS=1.
//
// usage: mpiexec -n 1 lu_update [M = N of the update] [rounds] [n of the LU]
#include <mpi.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "bench_report.h"
#include "kov/kov-c.h"
#include "vrenk_lu_update.h"
#include "vrenk_sysinfo.h"

extern "C" {
void dgemm_(const char *transa, const char *transb, const int *m, const int *n, const int *k,
            const double *alpha, const double *a, const int *lda, const double *b, const int *ldb,
            const double *beta, double *c, const int *ldc, size_t, size_t);
void dgetrf_(const int *m, const int *n, double *a, const int *lda, int *ipiv, int *info);
}

namespace {

// 64-byte-aligned doubles, released on scope exit.
struct Aligned {
  double *p;
  explicit Aligned(size_t n) {
    p = static_cast<double *>(std::aligned_alloc(64, ((n * sizeof(double) + 63) / 64) * 64));
  }
  ~Aligned() { std::free(p); }
  Aligned(const Aligned &) = delete;
  Aligned &operator=(const Aligned &) = delete;
};

double *setup_buffer = nullptr;
int64_t setup_bytes = 0;
void lookup(int, double **data, int64_t *bytes) {
  *data = setup_buffer, *bytes = setup_bytes;
}

void fill(double *x, size_t n, unsigned seed) {
  std::mt19937_64 g(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (size_t i = 0; i < n; ++i) x[i] = u(g);
}

// Best seconds of each side over rounds alternating the two, after one
// warm-up call of each.
template <class F, class G>
void alternate(int rounds, F &&kov, G &&peer, double &t_kov, double &t_peer) {
  kov(), peer();
  t_kov = t_peer = 1e30;
  for (int r = 0; r < rounds; ++r) {
    double t0 = MPI_Wtime();
    kov();
    t_kov = std::min(t_kov, MPI_Wtime() - t0);
    t0 = MPI_Wtime();
    peer();
    t_peer = std::min(t_peer, MPI_Wtime() - t0);
  }
}

void update_case(bench::Report &rep, int m, int k, int rounds) {
  const int n = m, id = 1;
  const size_t sa = static_cast<size_t>(m) * k, sb = static_cast<size_t>(k) * n,
               sc = static_cast<size_t>(m) * n;
  Aligned a(sa), b(sb), c(sc), c0(sc), cref(sc);
  fill(a.p, sa, 1), fill(b.p, sb, 2), fill(c0.p, sc, 3);
  std::memcpy(c.p, c0.p, sc * sizeof(double));
  std::memcpy(cref.p, c0.p, sc * sizeof(double));
  const double minus = -1.0, plus = 1.0;
  auto kov = [&] { kov_dgemmx_am1_(&id, &m, &n, &k, a.p, &m, b.p, &k, c.p, &m); };
  auto peer = [&] {
    dgemm_("N", "N", &m, &n, &k, &minus, a.p, &m, b.p, &k, &plus, cref.p, &m, 1, 1);
  };
  double t_kov, t_peer;
  alternate(rounds, kov, peer, t_kov, t_peer);
  // One call of each from the same C.
  std::memcpy(c.p, c0.p, sc * sizeof(double));
  std::memcpy(cref.p, c0.p, sc * sizeof(double));
  kov(), peer();
  if (rep.corrupt()) c.p[sc / 2] += 1.0;
  double na = 0, nb2 = 0, worst = 0;
  for (size_t i = 0; i < sa; ++i) na += a.p[i] * a.p[i];
  for (size_t i = 0; i < sb; ++i) nb2 += b.p[i] * b.p[i];
  for (size_t i = 0; i < sc; ++i) worst = std::max(worst, std::fabs(c.p[i] - cref.p[i]));
  rep.check(worst <= 10.0 * k * 2.220446049250313e-16 * std::sqrt(na * nb2),
            "update within 10 K eps |A| |B| of dgemm_");
  const int nb_used =
      kov::lu::blocked_update_nb(m, n, k, a.p, b.p, c.p, setup_buffer, setup_bytes, setup_bytes);
  rep.line({bench::fmt("M=N=%d K=%d %s", m, k,
                       nb_used ? bench::fmt("blocked NB=%d", nb_used).c_str() : "general kernel"),
            "kov_dgemmx_am1_", t_kov, "dgemm_", t_peer, "GF/s", 2.0 * m * n * k * 1e-9});
}

void lu_case(bench::Report &rep, int n, int rounds) {
  const size_t s = static_cast<size_t>(n) * n;
  std::vector<double> a0(s), a(s), ref(s);
  fill(a0.data(), s, 4);
  std::vector<int> ipiv(n), ref_ipiv(n);
  int info = 0, ref_info = 0;
  auto kov = [&] {
    a = a0;
    vrenk_dgetrf_(&n, &n, a.data(), &n, ipiv.data(), &info);
  };
  auto peer = [&] {
    ref = a0;
    dgetrf_(&n, &n, ref.data(), &n, ref_ipiv.data(), &ref_info);
  };
  // The copies cost the same on both sides and are small beside the LU.
  double t_kov, t_peer;
  alternate(rounds, kov, peer, t_kov, t_peer);
  if (rep.corrupt()) ipiv[n / 2] = ipiv[n / 2] == n ? 1 : n;
  rep.check(info == 0 && ref_info == 0, "LU INFO 0");
  rep.check(ipiv == ref_ipiv, "LU pivots identical to dgetrf_'s");
  double worst = 0, scale = 1;
  for (size_t i = 0; i < s; ++i) {
    worst = std::max(worst, std::fabs(a[i] - ref[i]));
    scale = std::max(scale, std::fabs(ref[i]));
  }
  rep.check(worst <= 1e-12 * scale, "LU factors within 1e-12 of dgetrf_'s");
  const double flops = 2.0 / 3.0 * n * static_cast<double>(n) * n;
  rep.line({bench::fmt("n=%d", n), "vrenk_dgetrf_", t_kov, "dgetrf_", t_peer, "GF/s (2n^3/3)",
            flops * 1e-9});
}

}  // namespace

int main(int argc, char **argv) {
  MPI_Init(&argc, &argv);
  bench::Args args(argc, argv,
                   "usage: mpiexec -n 1 lu_update [M = N of the update, default 4000] "
                   "[rounds, default 5] [n of the LU, default 2000]");
  const int m = static_cast<int>(args.get(1, 4000, 24, 40000));
  const int rounds = static_cast<int>(args.get(2, 5, 1, 1000));
  const int n = static_cast<int>(args.get(3, 2000, 1, 40000));
  int np = 1, me = 0;
  MPI_Comm_size(MPI_COMM_WORLD, &np);
  MPI_Comm_rank(MPI_COMM_WORLD, &me);
  if (!args.ok(me, np == 1)) {
    MPI_Finalize();
    return 2;
  }
  KOV_init();
  int cache = 0;
  KOV_i_get_ecache_size(&cache);
  Aligned buffer(static_cast<size_t>(cache) / sizeof(double) + 1);
  setup_buffer = buffer.p, setup_bytes = cache;
  kov::lu::set_align_buffer_lookup(lookup);

  bench::Report rep("lu_update");
  const int blocked = m / 24 * 24;
  for (int k : {24, 48}) {
    update_case(rep, m, k, rounds);
    if (blocked != m) update_case(rep, blocked, k, rounds);
  }
  lu_case(rep, n, rounds);
  const int status = rep.finish();
  kov::lu::set_align_buffer_lookup(nullptr);
  KOV_exit();
  MPI_Finalize();
  return status;
}
