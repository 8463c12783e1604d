// The Walsh kernels and the parallel transform against a STREAM triad, in
// one run:
//   - on rank 0 alone, the in-place kernels dwfftf_ and iwfftf_ on 2^m
//     elements: each of their ceil(m / 3) passes reads and writes the
//     vector once, so a call moves passes * 2 * n * size bytes; the peer is
//     the triad a = b + s c on n doubles on the same core, its time scaled
//     to the same bytes (the triad moves 24 bytes per element);
//   - on every process at once, the column passes of KOV_walsh on a rank-1
//     double vector of 2^M with pair (2^(M/2), 2^(M - M/2)): the batch
//     kernel over each process's local columns of A (the first stage of
//     the transform) against the triad on the same local length, run on
//     every process at once;
//   - the whole KOV_walsh (back 1: two column stages and two transposes)
//     against two MPI_Alltoall exchanges of the same local bytes.
// Every result is checked against the +-1 matrix (sums over sampled
// outputs) before any time is printed. Times are the best of the runs,
// each the slowest process's.
//
// usage: mpiexec -n P walsh [log2 kernel length] [log2 transform length] [repetitions]
#include <mpi.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <vector>

#include <kov.h>
#include "bench_report.h"
#include "bench_timing.h"
#include "vrenk_walsh.h"

namespace {

[[gnu::noinline]] void triad(double *a, const double *b, const double *c, double s, long n) {
  for (long i = 0; i < n; ++i) a[i] = b[i] + s * c[i];
}

// Small integers by global index: every +-1 sum of them is exact.
double value(long g) { return static_cast<double>(static_cast<int>((g * 2654435761u) % 7) - 3); }
int32_t ivalue(long g) { return static_cast<int32_t>(static_cast<uint32_t>(g * 2654435761u)); }

bool odd(long k, long m) { return std::popcount(static_cast<unsigned long>(k & m)) & 1; }

// Output k of the +-1 matrix times the values, for n of them.
double reference(long k, long n) {
  double s = 0;
  for (long m = 0; m < n; ++m) s += odd(k, m) ? -value(m) : value(m);
  return s;
}
int32_t ireference(long k, long n) {
  uint32_t s = 0;
  for (long m = 0; m < n; ++m) s += odd(k, m) ? -static_cast<uint32_t>(ivalue(m)) : static_cast<uint32_t>(ivalue(m));
  return static_cast<int32_t>(s);
}

struct Triad {
  std::vector<double> a, b, c;
  explicit Triad(long n) : a(n, 0.0), b(n, 1.0), c(n, 2.0) {}
  void run() { triad(a.data(), b.data(), c.data(), 3.0, static_cast<long>(a.size())); }
  bool right() const { return a.empty() || (a.front() == 7.0 && a.back() == 7.0); }
};

}  // namespace

int main(int argc, char **argv) {
  bench::Args args(argc, argv, "usage: mpiexec -n P walsh [log2 kernel length] [log2 transform length] [repetitions]");
  const int m = static_cast<int>(args.get(1, 24, 1, 30));
  const int M = static_cast<int>(args.get(2, 26, 2, 30));
  const int reps = static_cast<int>(args.get(3, 5, 1, 1000));
  int me, np;
  if (const int status = bench::start(args, me, np)) return status;
  bench::Report rep("walsh");
  const long n = 1L << m;
  const long samples[] = {0, 1, n / 3, n - 1};

  // The kernels on rank 0; the others wait.
  if (me == 0) {
    int len = static_cast<int>(n), table[VRENK_WALSH_TABLE_WORDS];
    wffti_(&len, table);
    const int passes = table[1];
    std::vector<double> x(n);
    std::vector<int32_t> xi(n);
    Triad t(n);
    auto time = [&](auto &&f) {
      f();
      double best = 1e30;
      for (int r = 0; r < reps; ++r) {
        const double t0 = MPI_Wtime();
        f();
        best = std::min(best, MPI_Wtime() - t0);
      }
      return best;
    };
    const double t_d = time([&] { dwfftf_(&len, x.data(), table); });
    const double t_i = time([&] { iwfftf_(&len, xi.data(), table); });
    const double t_t = time([&] { t.run(); });
    rep.check(t.right(), "triad result");
    for (long i = 0; i < n; ++i) x[i] = value(i), xi[i] = ivalue(i);
    dwfftf_(&len, x.data(), table);
    iwfftf_(&len, xi.data(), table);
    if (rep.corrupt()) x[n / 3] += 1, xi[n - 1] += 1;
    for (long k : samples) {
      rep.check(x[k] == reference(k, n), "dwfftf_ against the matrix");
      rep.check(xi[k] == ireference(k, n), "iwfftf_ against the matrix");
    }
    const double triad_bytes = 24.0 * n;
    for (int w : {8, 4}) {
      const double bytes = 2.0 * passes * n * w;
      rep.line({bench::fmt("n 2^%d, %d passes, one process (triad scaled to the same bytes)", m, passes),
                w == 8 ? "dwfftf_" : "iwfftf_", w == 8 ? t_d : t_i, "triad", t_t * bytes / triad_bytes,
                "bytes/s", bytes});
    }
  } else {
    rep.check(true, "");
  }
  MPI_Barrier(MPI_COMM_WORLD);

  // The parallel transform.
  int N = 1 << M, pair[2] = {1 << (M / 2), 1 << (M - M / 2)}, id = 0, back = 1;
  KOV_array_t a = nullptr, b = nullptr;
  KOV_declare(&a, 1, &N, KOV_TYPE_REAL8, nullptr, KOV_USE_MALLOC);
  KOV_declare(&b, 1, &N, KOV_TYPE_REAL8, nullptr, KOV_USE_MALLOC);
  rep.check(KOV_walsh_setup(a, &id, pair) == 0, "KOV_walsh_setup");
  double *pa = nullptr;
  int local = 0, nb = 1;
  KOV_get_attribute(a, KOV_SGRID_ADDR, 0, &pa);
  KOV_get_attribute(a, KOV_SGRID_SIZE, 0, &local);
  KOV_get_attribute(a, KOV_BLOCK_SIZE, 0, &nb);
  // The local columns of A's first stage: A in blocks of a whole number of
  // columns is used in place by the transform.
  const int cols = local / pair[0];
  int ta[VRENK_WALSH_TABLE_WORDS], tb[VRENK_WALSH_TABLE_WORDS];
  pwfftfi_(&pair[0], &pair[1], ta, tb);
  Triad tl(local);
  const double t_cols = bench::best_of(reps, [&] { kov_i_biwfftf(pair[0], cols, pa, ta, KOV_TYPE_REAL8); });
  const double t_triad = bench::best_of(reps, [&] { tl.run(); });
  rep.check(tl.right(), "triad result");
  const double t_walsh = bench::best_of(reps, [&] { KOV_walsh(a, b, id, &back); });
  std::vector<double> send(local), recv(local);
  const int share = local / np;
  const double t_a2a = bench::best_of(reps, [&] {
    for (int k = 0; k < 2; ++k)
      MPI_Alltoall(send.data(), share, MPI_DOUBLE, recv.data(), share, MPI_DOUBLE, MPI_COMM_WORLD);
  });
  // Check: fresh values, one transform, sampled outputs of this process.
  const long first = static_cast<long>(me) * nb;
  for (int i = 0; i < local; ++i) pa[i] = value(first + i);
  rep.check(KOV_walsh(a, b, id, &back) == 0, "KOV_walsh");
  if (rep.corrupt() && local > 0) pa[local - 1] += 1;
  if (local > 0)
    for (long i : {0L, static_cast<long>(local) - 1})
      rep.check(pa[i] == reference(first + i, N), "KOV_walsh against the matrix");
  const int passes = ta[1];
  rep.line({bench::fmt("N 2^%d, pair (2^%d, 2^%d), column passes on %d processes at once", M, M / 2, M - M / 2, np),
            "kov_i_biwfftf", t_cols, "triad", t_triad * passes * 2.0 / 3.0, "bytes/s per process",
            2.0 * passes * local * 8});
  rep.line({bench::fmt("N 2^%d, pair (2^%d, 2^%d), back 1, %d processes", M, M / 2, M - M / 2, np), "KOV_walsh",
            t_walsh, "2 x MPI_Alltoall", t_a2a, "bytes/s per process", 2.0 * local * 8});
  KOV_walsh_free_setup(&id);
  KOV_free(&a);
  KOV_free(&b);
  const int status = rep.finish();
  KOV_exit();
  return status;
}
