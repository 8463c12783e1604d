// The cosine transform against FFTW on the same values, in one run,
// double precision:
//   - on one process (the array held whole by rank 0), KOV_dct_iv of an
//     N x N array, direction -1, against fftw_plan_r2r_2d REDFT10 x
//     REDFT10 in place (the orthonormal scale is folded into the
//     library's twiddles, so the work is the same);
//   - distributed (P > 1), KOV_dct_iv of an M x M array in blocks of
//     columns against fftw_mpi_plan_r2r_2d REDFT10 x REDFT10 on FFTW's
//     row slabs, the same data with the extents reversed;
//   - distributed (P even), KOV_dct_iv of a line of 2^L elements in P
//     blocks against fftw_mpi_plan_dft_1d of 2^(L-1) complex points, the
//     core of the one-axis transform (FFTW-MPI has no parallel one-axis
//     r2r transform).
// FFTW plans with FFTW_MEASURE, outside the timing. Before any time is
// printed: the two-axis results against FFTW's, scaled to the orthonormal
// transform, element by element; the line against direct sums at sampled
// frequencies; and -1 then +1 giving the input back. Rate: 2.5 n log2(n)
// flops per transform of n elements. Times are the best of the runs, each
// the slowest process's.
//
// usage: mpiexec -n P dct [N (one process)] [M (distributed)] [L (line: 2^L)] [repetitions]
#include <fftw3-mpi.h>
#include <mpi.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include <kov.h>
#include "bench_report.h"
#include "bench_timing.h"

namespace {

double value(long g) {
  unsigned long h = static_cast<unsigned long>(g) * 2654435761ul + 777;
  h ^= h >> 13;
  return static_cast<double>(h % 2001) / 1000.0 - 1.0;
}

double flops(double n) { return 2.5 * n * std::log2(n); }

// The orthonormal scale of REDFT10's output at frequency k of a length n.
double scale(long k, long n) { return 0.5 * std::sqrt(2.0 / n) * (k == 0 ? 1.0 / std::sqrt(2.0) : 1.0); }

// A KOV array of extents n, the last axis in P blocks (P = 1: held whole
// by rank 0), and its local storage.
struct Blocks {
  KOV_array_t a = nullptr;
  KOV_pgrid_t g = nullptr;
  double *x = nullptr;
  Blocks(std::vector<int> n, int P) {
    const int r = static_cast<int>(n.size());
    std::vector<int> shape(r, 1), blocks(n);
    shape[r - 1] = P;
    blocks[r - 1] = n[r - 1] / P;
    int zero = 0;
    KOV_set_process_grid(&g, r, 2, shape.data(), P == 1 ? 1 : 0, P == 1 ? &zero : nullptr);
    KOV_declare_detailed(&a, nullptr, r, n.data(), KOV_TYPE_REAL8, blocks.data(), nullptr, nullptr, g,
                         KOV_USE_MALLOC);
    KOV_get_attribute(a, KOV_SGRID_ADDR, 0, &x);
  }
  ~Blocks() {
    KOV_free(&a);
    KOV_free_process_grid(&g);
  }
};

// The round trip and the spoilt element: checks common to every part.
void round_trip(bench::Report &rep, Blocks &w, int id, long count, long first, const char *what) {
  rep.check(KOV_dct_iv(w.a, id, 1) == 0, what);
  double err = 0;
  for (long i = 0; i < count; ++i) err = std::max(err, std::abs(w.x[i] - value(first + i)));
  rep.check(bench::max_over_ranks(err) <= 1e-12, what);
}

// N x N on rank 0 against FFTW's serial r2r transform.
void one_process(bench::Report &rep, int N, int reps, int me) {
  Blocks w({N, N}, 1);
  int id = 0;
  rep.check(KOV_dct_iv_setup(w.a, &id) == 0, "KOV_dct_iv_setup (one process)");
  const long count = me == 0 ? static_cast<long>(N) * N : 0;
  std::vector<double> f(count);
  fftw_plan p = nullptr;
  if (me == 0) p = fftw_plan_r2r_2d(N, N, f.data(), f.data(), FFTW_REDFT10, FFTW_REDFT10, FFTW_MEASURE);
  auto fill = [&] {
    for (long i = 0; i < count; ++i) w.x[i] = value(i);
  };
  fill();
  const double t = bench::best_of(reps, [&] { KOV_dct_iv(w.a, id, -1); });
  for (long i = 0; i < count; ++i) f[i] = value(i);
  const double tp = bench::best_of(reps, [&] {
    if (p) fftw_execute(p);
  });
  fill();
  for (long i = 0; i < count; ++i) f[i] = value(i);
  rep.check(KOV_dct_iv(w.a, id, -1) == 0, "KOV_dct_iv (one process)");
  if (p) fftw_execute(p);
  if (rep.corrupt() && count > 0) w.x[count / 2] += 1;
  double err = 0, big = 0;
  for (long j = 0; j < (me == 0 ? N : 0); ++j)
    for (long i = 0; i < N; ++i) {
      // FFTW's row-major N x N is the same column-major array transposed,
      // the same transform along both axes.
      const double want = f[i + N * j] * scale(i, N) * scale(j, N);
      big = std::max(big, std::abs(want));
      err = std::max(err, std::abs(w.x[i + N * j] - want));
    }
  rep.check(bench::max_over_ranks(err) <= 1e-12 * std::max(bench::max_over_ranks(big), 1e-300), "one process against REDFT10 x REDFT10");
  round_trip(rep, w, id, count, 0, "the one-process inverse of the forward");
  rep.check(KOV_dct_iv_free_setup(&id) == 0, "KOV_dct_iv_free_setup (one process)");
  if (p) fftw_destroy_plan(p);
  rep.line({bench::fmt("%d x %d on one process", N, N), "KOV_dct_iv", t, "fftw r2r_2d REDFT10", tp,
            "flop/s (2.5 n log2 n)", flops(static_cast<double>(N) * N)});
}

// M x M in column blocks against FFTW-MPI's r2r on its row slabs.
void two_axes(bench::Report &rep, int M, int reps, int me, int P) {
  Blocks w({M, M}, P);
  int id = 0;
  rep.check(KOV_dct_iv_setup(w.a, &id) == 0, "KOV_dct_iv_setup (distributed)");
  const long cols = M / P, first = static_cast<long>(me) * cols, count = cols * M;
  ptrdiff_t local_n0 = 0, local_0 = 0;
  const ptrdiff_t alloc = fftw_mpi_local_size_2d(M, M, MPI_COMM_WORLD, &local_n0, &local_0);
  rep.check(local_n0 == cols && local_0 == first, "FFTW's slabs are the library's blocks");
  double *f = fftw_alloc_real(std::max<ptrdiff_t>(alloc, 1));
  fftw_plan p = fftw_mpi_plan_r2r_2d(M, M, f, f, MPI_COMM_WORLD, FFTW_REDFT10, FFTW_REDFT10, FFTW_MEASURE);
  auto fill = [&] {
    for (long i = 0; i < count; ++i) w.x[i] = value(first * M + i);
  };
  auto fill_fftw = [&] {
    for (long i = 0; i < count; ++i) f[i] = value(first * M + i);
  };
  fill();
  const double t = bench::best_of(reps, [&] { KOV_dct_iv(w.a, id, -1); });
  fill_fftw();
  const double tp = bench::best_of(reps, [&] { fftw_execute(p); });
  fill();
  fill_fftw();
  rep.check(KOV_dct_iv(w.a, id, -1) == 0, "KOV_dct_iv (distributed)");
  fftw_execute(p);
  if (rep.corrupt()) w.x[0] += 1;
  double err = 0, big = 0;
  for (long c = 0; c < cols; ++c)
    for (long i = 0; i < M; ++i) {
      const double want = f[i + M * c] * scale(i, M) * scale(first + c, M);
      big = std::max(big, std::abs(want));
      err = std::max(err, std::abs(w.x[i + M * c] - want));
    }
  rep.check(bench::max_over_ranks(err) <= 1e-12 * bench::max_over_ranks(big), "distributed against fftw_mpi REDFT10 x REDFT10");
  round_trip(rep, w, id, count, first * M, "the distributed inverse of the forward");
  rep.check(KOV_dct_iv_free_setup(&id) == 0, "KOV_dct_iv_free_setup (distributed)");
  fftw_destroy_plan(p);
  fftw_free(f);
  rep.line({bench::fmt("%d x %d on %d processes", M, M, P), "KOV_dct_iv", t, "fftw_mpi r2r_2d REDFT10", tp,
            "flop/s (2.5 n log2 n)", flops(static_cast<double>(M) * M)});
}

// A line of 2^L in P blocks against FFTW-MPI's complex transform of 2^(L-1).
void one_axis(bench::Report &rep, int L, int reps, int me, int P) {
  const long N = 1L << L, m = N / P, first = me * m;
  Blocks w({static_cast<int>(N)}, P);
  int id = 0;
  rep.check(KOV_dct_iv_setup(w.a, &id) == 0, "KOV_dct_iv_setup (line)");
  ptrdiff_t ni = 0, i0 = 0, no = 0, o0 = 0;
  const ptrdiff_t alloc =
      fftw_mpi_local_size_1d(N / 2, MPI_COMM_WORLD, FFTW_FORWARD, FFTW_MEASURE, &ni, &i0, &no, &o0);
  fftw_complex *z = fftw_alloc_complex(std::max<ptrdiff_t>(alloc, 1));
  fftw_plan p = fftw_mpi_plan_dft_1d(N / 2, z, z, MPI_COMM_WORLD, FFTW_FORWARD, FFTW_MEASURE);
  for (ptrdiff_t i = 0; i < ni; ++i) z[i][0] = value(2 * (i0 + i)), z[i][1] = value(2 * (i0 + i) + 1);
  auto fill = [&] {
    for (long i = 0; i < m; ++i) w.x[i] = value(first + i);
  };
  fill();
  const double t = bench::best_of(reps, [&] { KOV_dct_iv(w.a, id, -1); });
  const double tp = bench::best_of(reps, [&] { fftw_execute(p); });
  fill();
  rep.check(KOV_dct_iv(w.a, id, -1) == 0, "KOV_dct_iv (line)");
  if (rep.corrupt()) w.x[m - 1] += 1;
  // y[k] = sqrt(2/N) e(k) sum x[n] cos(pi k (2n + 1) / (2N)), the angle's
  // multiple of pi / (2N) reduced exactly.
  const long ks[] = {0, 1, N / 2, N / 2 - 1, N - 1, m - 1, N / 2 + m / 2, N / 3};
  double err = 0, big = 0;
  for (long k : ks) {
    long double s = 0;
    const long double unit = 3.141592653589793238462643383279502884L / (2.0L * N);
    for (long i = 0; i < m; ++i) {
      const unsigned long turn = (static_cast<unsigned long>(k) * (2 * (first + i) + 1)) % (4 * N);
      s += value(first + i) * std::cos(unit * static_cast<long double>(turn));
    }
    double sum = static_cast<double>(s);
    MPI_Allreduce(MPI_IN_PLACE, &sum, 1, MPI_DOUBLE, MPI_SUM, MPI_COMM_WORLD);
    const double want = 2.0 * scale(k, N) * sum;
    big = std::max(big, std::abs(want));
    if (k / m == me) err = std::max(err, std::abs(w.x[k % m] - want));
  }
  rep.check(bench::max_over_ranks(err) <= 1e-10 * bench::max_over_ranks(big), "the line against direct sums");
  round_trip(rep, w, id, m, first, "the line's inverse of the forward");
  rep.check(KOV_dct_iv_free_setup(&id) == 0, "KOV_dct_iv_free_setup (line)");
  fftw_destroy_plan(p);
  fftw_free(z);
  rep.line({bench::fmt("2^%d on %d processes", L, P), "KOV_dct_iv", t, "fftw_mpi dft_1d N/2", tp,
            "flop/s (2.5 n log2 n)", flops(static_cast<double>(N))});
}

}  // namespace

int main(int argc, char **argv) {
  bench::Args args(argc, argv,
                   "usage: mpiexec -n P dct [N (one process)] [M (distributed)] [L (line: 2^L)] [repetitions]");
  const int N = static_cast<int>(args.get(1, 2048, 2, 16384));
  const int M = static_cast<int>(args.get(2, 4096, 2, 65536));
  const int L = static_cast<int>(args.get(3, 25, 2, 30));
  const int reps = static_cast<int>(args.get(4, 3, 1, 1000));
  int me = 0, P = 1;
  if (const int status = bench::start(args, me, P)) return status;
  fftw_mpi_init();
  bench::Report rep("dct");
  rep.check(N % 2 == 0, "an even N");
  if (N % 2 == 0) one_process(rep, N, reps, me);
  if (P > 1) {
    const bool fits = M % (2 * P) == 0 && P % 2 == 0 && (1L << L) % (4L * P * P) == 0;
    rep.check(fits, "sizes the process count splits (M a multiple of 2P, 2^L of 4P^2, P even)");
    if (fits) {
      two_axes(rep, M, reps, me, P);
      one_axis(rep, L, reps, me, P);
    }
  }
  const int status = rep.finish();
  fftw_mpi_cleanup();
  KOV_exit();
  return status;
}
