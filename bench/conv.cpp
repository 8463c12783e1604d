// The convolution against FFTW on the same values, in one run, double
// precision, each side in the layout it works in:
//   mode 1, one process: KOV_conv of two real vectors of 2^L into 2^(L+1)
//     against FFTW's r2c of both zero-padded operands, the product of the
//     half spectra and the c2r, with the same normalisation;
//   mode 2, P processes: KOV_conv of two complex vectors of N = 2^L into N
//     (the operands in the engine layout, transformed in place by the fused
//     six-step kernel) against fftw_mpi_plan_dft_1d forward on A and on B
//     (scrambled output), the product and the backward transform
//     (scrambled input);
//   mode 3, P processes: KOV_conv of two real 2^L x 2^L arrays into the
//     same extents (in place, the fused two-axis kernel) against
//     fftw_mpi_plan_dft_r2c_2d on both (transposed output), the product
//     and the c2r (transposed input).
// The operands are refilled before every run, outside the timing. FFTW
// plans with FFTW_MEASURE (or FFTW_ESTIMATE, the library's own rigour, on
// request), outside the timing. Before any time is printed,
// the library's result is checked against FFTW's at every position a
// process holds. Rate: the flops of three transforms of the transform
// size n, 3 x 5 n log2(n) for complex and half that for real data. Times
// are the best of the runs, each the slowest process's.
//
// usage: mpiexec -n P conv [mode 1|2|3] [L] [repetitions] [FFTW planning: 0 measure, 1 estimate]
#include <fftw3-mpi.h>
#include <mpi.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include <kov.h>
#include "bench_report.h"
#include "bench_timing.h"

namespace {

using cd = std::complex<double>;

unsigned rigour = FFTW_MEASURE;

double value(long g, int salt) {
  unsigned long h = static_cast<unsigned long>(g) * 2654435761ul + 12345ul * static_cast<unsigned long>(salt);
  h ^= h >> 13;
  return static_cast<double>(h % 2001) / 1000.0 - 1.0;
}

// A rank-1 or rank-2 KOV array in the engine layout (the last axis in P
// blocks), its local storage and the global index of its first element.
struct Engine {
  KOV_array_t a = nullptr;
  KOV_pgrid_t g = nullptr;
  void *x = nullptr;
  long local = 0, first = 0;
  Engine(std::vector<int> n, int type, int P, int rank) {
    const int r = static_cast<int>(n.size());
    std::vector<int> shape(r, 1), blocks(n);
    shape[r - 1] = P;
    blocks[r - 1] = n[r - 1] / P;
    KOV_set_process_grid(&g, r, 2, shape.data(), 0, nullptr);
    KOV_declare_detailed(&a, nullptr, r, n.data(), static_cast<KOV_data_type>(type), blocks.data(), nullptr, nullptr,
                         g, KOV_USE_MALLOC);
    KOV_get_attribute(a, KOV_SGRID_ADDR, 0, &x);
    local = 1;
    for (int k = 0; k < r; ++k) local *= k == r - 1 ? blocks[k] : n[k];
    first = local * rank;
  }
  ~Engine() {
    KOV_free(&a);
    KOV_free_process_grid(&g);
  }
};

template <class T>
T *at(void *p) {
  return static_cast<T *>(p);
}

double flops(double n, bool real) { return 3 * (real ? 2.5 : 5.0) * n * std::log2(n); }

// The best time of f over reps runs, prepare() before each, untimed.
template <class P, class F>
double timed(int reps, P &&prepare, F &&f) {
  double best = 1e30;
  for (int r = 0; r <= reps; ++r) {
    prepare();
    MPI_Barrier(MPI_COMM_WORLD);
    const double t0 = MPI_Wtime();
    f();
    const double t = bench::max_over_ranks(MPI_Wtime() - t0);
    if (r > 0) best = std::min(best, t);
  }
  return best;
}

// The library's call and its peer on the same operands: the setup, one
// checked call of each (check compares the results, after spoiling the
// library's on request), then the timed runs. The two seconds per call.
template <class Fill, class Peer, class Check>
std::pair<double, double> compare(bench::Report &report, KOV_array_t a, KOV_array_t b, KOV_array_t c, int reps,
                                  Fill &&fill, Peer &&peer, Check &&check) {
  int id = -1;
  report.check(KOV_conv_setup(a, b, c, &id) == 0, "KOV_conv_setup");
  fill();
  report.check(KOV_conv(a, b, c, id) == 0, "KOV_conv");
  peer();
  check();
  const double tk = timed(reps, fill, [&] { KOV_conv(a, b, c, id); });
  const double tp = timed(reps, fill, peer);
  KOV_conv_free_setup(id);
  return {tk, tp};
}

// Mode 1: real vectors of m into 2m on one process.
void real_vectors(bench::Report &report, int L, int reps) {
  const long m = 1L << L, n = 2 * m;
  const int nm = static_cast<int>(m), nn = static_cast<int>(n);
  Engine ea({nm}, KOV_TYPE_REAL8, 1, 0), eb({nm}, KOV_TYPE_REAL8, 1, 0), ec({nn}, KOV_TYPE_REAL8, 1, 0);
  KOV_array_t a = ea.a, b = eb.a, c = ec.a;
  double *xa = at<double>(ea.x), *xb = at<double>(eb.x), *xc = at<double>(ec.x);
  std::vector<double> pa(n), pb(n), out(n);
  std::vector<cd> sa(n / 2 + 1), sb(n / 2 + 1);
  fftw_plan fa = fftw_plan_dft_r2c_1d(nn, pa.data(), reinterpret_cast<fftw_complex *>(sa.data()), rigour);
  fftw_plan fb = fftw_plan_dft_r2c_1d(nn, pb.data(), reinterpret_cast<fftw_complex *>(sb.data()), rigour);
  fftw_plan inv = fftw_plan_dft_c2r_1d(nn, reinterpret_cast<fftw_complex *>(sa.data()), out.data(), rigour);
  auto fill = [&] {
    for (long i = 0; i < m; ++i) xa[i] = value(i, 1), xb[i] = value(i, 2);
  };
  auto peer = [&] {
    std::memcpy(pa.data(), xa, m * sizeof(double));
    std::memset(pa.data() + m, 0, m * sizeof(double));
    std::memcpy(pb.data(), xb, m * sizeof(double));
    std::memset(pb.data() + m, 0, m * sizeof(double));
    fftw_execute(fa);
    fftw_execute(fb);
    const double f = 1.0 / static_cast<double>(n);
    for (long k = 0; k <= n / 2; ++k) sa[k] *= sb[k] * f;
    fftw_execute(inv);
  };
  const auto [tk, tp] = compare(report, a, b, c, reps, fill, peer, [&] {
    if (report.corrupt()) xc[n / 3] += 1.0;
    report.check(bench::worst_relative(xc, out.data(), n) < 1e-10, "KOV_conv against FFTW");
  });
  report.line({bench::fmt("real vectors of %ld into %ld, 1 process", m, n), "KOV_conv", tk,
               "fftw r2c x2 + product + c2r", tp, "flop/s (3 real transforms)", flops(static_cast<double>(n), true)});
  fftw_destroy_plan(fa);
  fftw_destroy_plan(fb);
  fftw_destroy_plan(inv);
}

// Mode 2: complex vectors of N over P processes, in place.
void complex_vectors(bench::Report &report, int L, int reps, int P, int rank) {
  const long N = 1L << L;
  Engine a({static_cast<int>(N)}, KOV_TYPE_CMPX16, P, rank), b({static_cast<int>(N)}, KOV_TYPE_CMPX16, P, rank),
      c({static_cast<int>(N)}, KOV_TYPE_CMPX16, P, rank);
  ptrdiff_t ni, i0, no, o0;
  const ptrdiff_t alloc = fftw_mpi_local_size_1d(N, MPI_COMM_WORLD, FFTW_FORWARD, rigour, &ni, &i0, &no, &o0);
  report.check(ni == a.local && i0 == a.first && no == a.local && o0 == a.first, "FFTW's blocks are the library's");
  fftw_complex *fa = fftw_alloc_complex(alloc), *fb = fftw_alloc_complex(alloc);
  fftw_plan pa = fftw_mpi_plan_dft_1d(N, fa, fa, MPI_COMM_WORLD, FFTW_FORWARD, rigour | FFTW_MPI_SCRAMBLED_OUT);
  fftw_plan pb = fftw_mpi_plan_dft_1d(N, fb, fb, MPI_COMM_WORLD, FFTW_FORWARD, rigour | FFTW_MPI_SCRAMBLED_OUT);
  fftw_plan inv = fftw_mpi_plan_dft_1d(N, fa, fa, MPI_COMM_WORLD, FFTW_BACKWARD, rigour | FFTW_MPI_SCRAMBLED_IN);
  cd *za = at<cd>(a.x), *zb = at<cd>(b.x), *zc = at<cd>(c.x);
  cd *qa = reinterpret_cast<cd *>(fa), *qb = reinterpret_cast<cd *>(fb);
  auto fill = [&] {
    for (long i = 0; i < a.local; ++i) {
      za[i] = cd(value(a.first + i, 1), value(a.first + i, 3));
      zb[i] = cd(value(a.first + i, 2), value(a.first + i, 4));
      qa[i] = za[i];
      qb[i] = zb[i];
    }
  };
  auto peer = [&] {
    fftw_execute(pa);
    fftw_execute(pb);
    const double f = 1.0 / static_cast<double>(N);
    for (long i = 0; i < a.local; ++i) qa[i] *= qb[i] * f;
    fftw_execute(inv);
  };
  const auto [tk, tp] = compare(report, a.a, b.a, c.a, reps, fill, peer, [&] {
    if (report.corrupt()) zc[a.local / 3] += 1.0;
    const double worst =
        bench::worst_relative(reinterpret_cast<double *>(zc), reinterpret_cast<double *>(qa), 2 * a.local);
    report.check(worst < 1e-10, "KOV_conv against FFTW-MPI");
  });
  report.line({bench::fmt("complex vectors of %ld, %d processes", N, P), "KOV_conv", tk,
               "fftw_mpi_plan_dft_1d x2 + product + backward", tp, "flop/s (3 complex transforms)",
               flops(static_cast<double>(N), false)});
  fftw_destroy_plan(pa);
  fftw_destroy_plan(pb);
  fftw_destroy_plan(inv);
  fftw_free(fa);
  fftw_free(fb);
}

// Mode 3: real n x n arrays over P processes, in place. The library's
// column-major n x n array with axis 1 in blocks is FFTW's row-major one
// with its first axis in blocks.
void real_arrays(bench::Report &report, int L, int reps, int P, int rank) {
  const long n = 1L << L, h = n / 2 + 1;
  const int ni = static_cast<int>(n);
  Engine a({ni, ni}, KOV_TYPE_REAL8, P, rank), b({ni, ni}, KOV_TYPE_REAL8, P, rank), c({ni, ni}, KOV_TYPE_REAL8, P, rank);
  const long rows = n / P;
  ptrdiff_t local_n0, start0, local_n1, start1;
  const ptrdiff_t alloc =
      fftw_mpi_local_size_2d_transposed(n, h, MPI_COMM_WORLD, &local_n0, &start0, &local_n1, &start1);
  report.check(local_n0 == rows && start0 == rows * rank, "FFTW's slabs are the library's blocks");
  double *fa = fftw_alloc_real(2 * alloc), *fb = fftw_alloc_real(2 * alloc);
  auto *ca = reinterpret_cast<fftw_complex *>(fa), *cb = reinterpret_cast<fftw_complex *>(fb);
  fftw_plan pa = fftw_mpi_plan_dft_r2c_2d(n, n, fa, ca, MPI_COMM_WORLD, rigour | FFTW_MPI_TRANSPOSED_OUT);
  fftw_plan pb = fftw_mpi_plan_dft_r2c_2d(n, n, fb, cb, MPI_COMM_WORLD, rigour | FFTW_MPI_TRANSPOSED_OUT);
  fftw_plan inv = fftw_mpi_plan_dft_c2r_2d(n, n, ca, fa, MPI_COMM_WORLD, rigour | FFTW_MPI_TRANSPOSED_IN);
  double *xa = at<double>(a.x), *xb = at<double>(b.x), *xc = at<double>(c.x);
  auto fill = [&] {
    for (long j = 0; j < rows; ++j)
      for (long i = 0; i < n; ++i) {
        const long g = i + n * (start0 + j);
        xa[i + n * j] = fa[i + 2 * h * j] = value(g, 1);
        xb[i + n * j] = fb[i + 2 * h * j] = value(g, 2);
      }
  };
  auto peer = [&] {
    fftw_execute(pa);
    fftw_execute(pb);
    const double f = 1.0 / static_cast<double>(n * n);
    cd *qa = reinterpret_cast<cd *>(ca), *qb = reinterpret_cast<cd *>(cb);
    for (long k = 0; k < local_n1 * n; ++k) qa[k] *= qb[k] * f;
    fftw_execute(inv);
  };
  const auto [tk, tp] = compare(report, a.a, b.a, c.a, reps, fill, peer, [&] {
    if (report.corrupt()) xc[c.local / 3] += 1.0;
    double worst = 0, scale = 0;
    for (long j = 0; j < rows; ++j)
      for (long i = 0; i < n; ++i) {
        worst = std::max(worst, std::abs(xc[i + n * j] - fa[i + 2 * h * j]));
        scale = std::max(scale, std::abs(fa[i + 2 * h * j]));
      }
    report.check(worst < 1e-10 * scale, "KOV_conv against FFTW-MPI");
  });
  report.line({bench::fmt("real %ld x %ld arrays, %d processes", n, n, P), "KOV_conv", tk,
               "fftw_mpi r2c_2d x2 + product + c2r", tp, "flop/s (3 real transforms)",
               flops(static_cast<double>(n * n), true)});
  fftw_destroy_plan(pa);
  fftw_destroy_plan(pb);
  fftw_destroy_plan(inv);
  fftw_free(fa);
  fftw_free(fb);
}

}  // namespace

int main(int argc, char **argv) {
  bench::Args args(argc, argv,
                   "usage: mpiexec -n P conv [mode 1|2|3] [L] [repetitions] [FFTW planning: 0 measure, 1 estimate]");
  const int mode = static_cast<int>(args.get(1, 1, 1, 3));
  const int L = static_cast<int>(args.get(2, mode == 1 ? 20 : mode == 2 ? 24 : 12, 2, 28));
  const int reps = static_cast<int>(args.get(3, 5, 1, 1000));
  if (args.get(4, 0, 0, 1) == 1) rigour = FFTW_ESTIMATE;
  int rank = 0, P = 1;
  if (const int status = bench::start(args, rank, P)) return status;
  fftw_mpi_init();
  bench::Report report("conv");
  const bool fits = mode == 1 ? P == 1 : mode == 2 ? (1L << L) % (1L * P * P) == 0 : (1L << L) % (2L * P) == 0;
  if (!fits) {
    if (rank == 0) std::fprintf(stderr, "mode %d does not fit 2^%d on %d processes\n", mode, L, P);
    fftw_mpi_cleanup();
    KOV_exit();
    return 2;
  }
  if (mode == 1) real_vectors(report, L, reps);
  if (mode == 2) complex_vectors(report, L, reps, P, rank);
  if (mode == 3) real_arrays(report, L, reps, P, rank);
  const int status = report.finish();
  fftw_mpi_cleanup();
  KOV_exit();
  return status;
}
