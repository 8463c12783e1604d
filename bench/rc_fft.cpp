// The distributed real transforms against FFTW-MPI on the same values, in
// one run, double precision, every array in the layout each side works in
// (KOV: every axis but the last whole, the last in P blocks; FFTW: its
// row-major slabs, the same data with the extents reversed, padded to
// 2 (N0/2 + 1) reals along the contiguous axis):
//   - rank 2, N x N: KOV_rc_fft and KOV_cr_fft against
//     fftw_mpi_plan_dft_r2c_2d and its c2r;
//   - rank 3, M x M x M: the same against fftw_mpi_plan_dft_r2c_3d;
//   - rank 1, 2^L reals: KOV_rc_fft and KOV_cr_fft against
//     fftw_mpi_plan_dft_1d of 2^(L-1) complex points forward and backward
//     (FFTW-MPI has no distributed one-axis real transform; that complex
//     transform is the core of the library's).
// FFTW plans with FFTW_MEASURE, outside the timing. Before any time is
// printed: the library's forward result against FFTW's half spectrum
// remapped to the packed layout (every slot a process holds both of), the
// rank-1 result against direct sums at sampled frequencies, and every
// inverse against the input times its factor. Rate: 2.5 n log2(n) flops
// per real transform of n elements. Times are the best of the runs, each
// the slowest process's.
//
// usage: mpiexec -n P rc_fft [N (rank 2)] [M (rank 3)] [L (rank 1: 2^L reals)] [repetitions]
#include <fftw3-mpi.h>
#include <mpi.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <vector>

#include <kov.h>
#include "bench_report.h"
#include "bench_timing.h"

namespace {

using cd = std::complex<double>;

double value(long g) {
  unsigned long h = static_cast<unsigned long>(g) * 2654435761ul + 12345;
  h ^= h >> 13;
  return static_cast<double>(h % 2001) / 1000.0 - 1.0;
}

double flops(double n) { return 2.5 * n * std::log2(n); }

double global_max(double v) {
  MPI_Allreduce(MPI_IN_PLACE, &v, 1, MPI_DOUBLE, MPI_MAX, MPI_COMM_WORLD);
  return v;
}

// The best forward and inverse times of alternate calls.
template <class F, class B>
void time_pair(int reps, F &&forward, B &&backward, double &tf, double &tb) {
  forward();
  backward();
  tf = tb = 1e30;
  for (int r = 0; r < reps; ++r) {
    MPI_Barrier(MPI_COMM_WORLD);
    double t0 = MPI_Wtime();
    forward();
    tf = std::min(tf, bench::max_over_ranks(MPI_Wtime() - t0));
    MPI_Barrier(MPI_COMM_WORLD);
    t0 = MPI_Wtime();
    backward();
    tb = std::min(tb, bench::max_over_ranks(MPI_Wtime() - t0));
  }
}

// A KOV array of extents n (column-major) in the working layout; its
// local storage.
struct Working {
  KOV_array_t a = nullptr;
  KOV_pgrid_t g = nullptr;
  double *x = nullptr;
  long local = 0;
  Working(std::vector<int> n, int P) {
    const int r = static_cast<int>(n.size());
    std::vector<int> shape(r, 1), blocks(n);
    shape[r - 1] = P;
    blocks[r - 1] = n[r - 1] / P;
    KOV_set_process_grid(&g, r, 2, shape.data(), 0, nullptr);
    KOV_declare_detailed(&a, nullptr, r, n.data(), KOV_TYPE_REAL8, blocks.data(), nullptr, nullptr, g,
                         KOV_USE_MALLOC);
    KOV_get_attribute(a, KOV_SGRID_ADDR, 0, &x);
    local = 1;
    for (int k = 0; k < r; ++k) {
      int s = 0;
      KOV_get_attribute(a, KOV_SGRID_SIZE, k, &s);
      local *= s;
    }
  }
  ~Working() {
    KOV_free(&a);
    KOV_free_process_grid(&g);
  }
};

// Rank 2 or 3 with extents n (n0 contiguous, the last distributed).
void multi_axis(bench::Report &rep, std::vector<int> n, int reps, int me, int P) {
  const int r = static_cast<int>(n.size());
  const long h = n[0] / 2, outer = r == 2 ? n[1] / P : static_cast<long>(n[1]) * (n[2] / P);
  const long first = static_cast<long>(me) * (n[r - 1] / P);  // the first local index of the last axis
  const long plane = r == 2 ? 1 : n[1];
  double count = 1;
  for (int e : n) count *= e;
  // Global linear index of local real (i, c), c counting the local columns.
  auto global = [&](long i, long c) { return i + static_cast<long>(n[0]) * (first * plane + c); };

  Working w(n, P);
  int id = 0;
  rep.check(KOV_rc_fft_setup(w.a, &id) == 0, "KOV_rc_fft_setup");
  auto fill = [&] {
    for (long c = 0; c < outer; ++c)
      for (long i = 0; i < n[0]; ++i) w.x[i + n[0] * c] = value(global(i, c));
  };

  // FFTW: row-major dims reversed, in place, padded rows of 2 (h + 1).
  std::vector<ptrdiff_t> dims(n.rbegin(), n.rend());
  ptrdiff_t local_n0 = 0, local_0 = 0;
  const ptrdiff_t alloc = fftw_mpi_local_size(r, dims.data(), MPI_COMM_WORLD, &local_n0, &local_0);
  double *f = fftw_alloc_real(2 * alloc);
  fftw_complex *fc = reinterpret_cast<fftw_complex *>(f);
  fftw_plan fwd = fftw_mpi_plan_dft_r2c(r, dims.data(), f, fc, MPI_COMM_WORLD, FFTW_MEASURE);
  fftw_plan bwd = fftw_mpi_plan_dft_c2r(r, dims.data(), fc, f, MPI_COMM_WORLD, FFTW_MEASURE);
  rep.check(local_n0 == n[r - 1] / P && local_0 == first, "FFTW's slabs are the library's blocks");
  const long pad = 2 * (h + 1);
  auto fill_fftw = [&] {
    for (long c = 0; c < outer; ++c)
      for (long i = 0; i < n[0]; ++i) f[i + pad * c] = value(global(i, c));
  };

  double tf = 0, tb = 0, pf = 0, pb = 0;
  fill();
  time_pair(reps, [&] { KOV_rc_fft(w.a, id); }, [&] { KOV_cr_fft(w.a, id); }, tf, tb);
  fill_fftw();
  time_pair(reps, [&] { fftw_execute(fwd); }, [&] { fftw_execute(bwd); }, pf, pb);

  // Checks: FFTW's spectrum of the values against the packed slots; the
  // inverse against count times the values.
  fill();
  fill_fftw();
  rep.check(KOV_rc_fft(w.a, id) == 0, "KOV_rc_fft");
  fftw_execute(fwd);
  if (rep.corrupt()) w.x[2 * h + 2] += 1;
  double scale = 0, err = 0;
  for (long c = 0; c < outer; ++c)
    for (long k = 0; k <= h; ++k) scale = std::max(scale, std::abs(cd(fc[k + (h + 1) * c][0], fc[k + (h + 1) * c][1])));
  scale = global_max(scale);
  auto slot = [&](long k, long c) { return cd(w.x[2 * k + n[0] * c], w.x[2 * k + 1 + n[0] * c]); };
  for (long c = 0; c < outer; ++c) {
    const long j = r == 2 ? first + c : c % n[1];
    for (long k = 1; k < h; ++k) err = std::max(err, std::abs(slot(k, c) - cd(fc[k + (h + 1) * c][0], fc[k + (h + 1) * c][1])));
    // Row 0: X(0, j) at Z(0, j) for 1 <= j < N1/2; rank 3 also X(N0/2, j)
    // at Z(0, N1/2 + j) of the same plane.
    if (j >= 1 && j < n[1] / 2) {
      err = std::max(err, std::abs(slot(0, c) - cd(fc[(h + 1) * c][0], fc[(h + 1) * c][1])));
      if (r == 3) {
        const long c2 = c + n[1] / 2;
        err = std::max(err, std::abs(slot(0, c2) - cd(fc[h + (h + 1) * c][0], fc[h + (h + 1) * c][1])));
      }
    }
  }
  rep.check(global_max(err) <= 1e-11 * scale, "the packed spectrum against FFTW's");
  rep.check(KOV_cr_fft(w.a, id) == 0, "KOV_cr_fft");
  double ierr = 0;
  for (long c = 0; c < outer; ++c)
    for (long i = 0; i < n[0]; ++i) ierr = std::max(ierr, std::abs(w.x[i + n[0] * c] - count * value(global(i, c))));
  rep.check(global_max(ierr) <= 1e-11 * count, "the inverse of the forward");
  rep.check(KOV_rc_fft_free_setup(id) == 0, "KOV_rc_fft_free_setup");

  const std::string config = r == 2 ? bench::fmt("%d x %d on %d processes", n[0], n[1], P)
                                    : bench::fmt("%d x %d x %d on %d processes", n[0], n[1], n[2], P);
  rep.line({config + ", forward", "KOV_rc_fft", tf, r == 2 ? "fftw_mpi r2c_2d" : "fftw_mpi r2c_3d", pf,
            "flop/s (2.5 n log2 n)", flops(count)});
  rep.line({config + ", inverse", "KOV_cr_fft", tb, r == 2 ? "fftw_mpi c2r_2d" : "fftw_mpi c2r_3d", pb,
            "flop/s (2.5 n log2 n)", flops(count)});
  fftw_destroy_plan(fwd);
  fftw_destroy_plan(bwd);
  fftw_free(f);
}

void one_axis(bench::Report &rep, int L, int reps, int me, int P) {
  const long N = 1L << L, m = N / P, first = me * m;
  Working w({static_cast<int>(N)}, P);
  int id = 0;
  rep.check(KOV_rc_fft_setup(w.a, &id) == 0, "KOV_rc_fft_setup (rank 1)");
  auto fill = [&] {
    for (long i = 0; i < m; ++i) w.x[i] = value(first + i);
  };
  ptrdiff_t ni = 0, i0 = 0, no = 0, o0 = 0;
  const ptrdiff_t alloc =
      fftw_mpi_local_size_1d(N / 2, MPI_COMM_WORLD, FFTW_FORWARD, FFTW_MEASURE, &ni, &i0, &no, &o0);
  fftw_complex *z = fftw_alloc_complex(alloc);
  fftw_plan fwd = fftw_mpi_plan_dft_1d(N / 2, z, z, MPI_COMM_WORLD, FFTW_FORWARD, FFTW_MEASURE);
  fftw_plan bwd = fftw_mpi_plan_dft_1d(N / 2, z, z, MPI_COMM_WORLD, FFTW_BACKWARD, FFTW_MEASURE);
  for (ptrdiff_t i = 0; i < ni; ++i) z[i][0] = value(2 * (i0 + i)), z[i][1] = value(2 * (i0 + i) + 1);

  double tf = 0, tb = 0, pf = 0, pb = 0;
  fill();
  time_pair(reps, [&] { KOV_rc_fft(w.a, id); }, [&] { KOV_cr_fft(w.a, id); }, tf, tb);
  time_pair(reps, [&] { fftw_execute(fwd); }, [&] { fftw_execute(bwd); }, pf, pb);

  // Checks: X(k) at sampled k by direct sums over every process's values;
  // the slot of k (2k, 2k + 1; X(0) and X(N/2) at 0 and 1) on its owner.
  fill();
  rep.check(KOV_rc_fft(w.a, id) == 0, "KOV_rc_fft (rank 1)");
  if (rep.corrupt()) w.x[m - 1] += 1;
  const long ks[] = {0, N / 2, 1, N / 4 + 3, N / 2 - 1, N / 2 - m / 2 - 1};
  double err = 0, scale = 0;
  for (long k : ks) {
    long double re = 0, im = 0;
    const long double step = -2.0L * 3.141592653589793238462643383279502884L / N;
    for (long i = 0; i < m; ++i) {
      const long double a = step * static_cast<long double>((static_cast<unsigned long>(first + i) * k) % N);
      const long double v = value(first + i);
      re += v * std::cos(a);
      im += v * std::sin(a);
    }
    double s[2] = {static_cast<double>(re), static_cast<double>(im)};
    MPI_Allreduce(MPI_IN_PLACE, s, 2, MPI_DOUBLE, MPI_SUM, MPI_COMM_WORLD);
    scale = std::max(scale, std::abs(cd(s[0], s[1])));
    const long at = k == 0 ? 0 : k == N / 2 ? 1 : 2 * k;
    if (at / m == me) {
      const double got_re = w.x[at % m], got_im = k == 0 || k == N / 2 ? 0.0 : w.x[at % m + 1];
      err = std::max(err, std::abs(cd(got_re, got_im) - cd(s[0], k == 0 || k == N / 2 ? 0.0 : s[1])));
    }
  }
  rep.check(global_max(err) <= 1e-9 * global_max(scale), "rank-1 slots against direct sums");
  rep.check(KOV_cr_fft(w.a, id) == 0, "KOV_cr_fft (rank 1)");
  double ierr = 0;
  for (long i = 0; i < m; ++i) ierr = std::max(ierr, std::abs(w.x[i] - (N / 2.0) * value(first + i)));
  rep.check(global_max(ierr) <= 1e-10 * N, "the rank-1 inverse of the forward");
  rep.check(KOV_rc_fft_free_setup(id) == 0, "KOV_rc_fft_free_setup (rank 1)");

  const std::string config = bench::fmt("2^%d reals on %d processes", L, P);
  rep.line({config + ", forward", "KOV_rc_fft", tf, "fftw_mpi dft_1d N/2 fwd", pf, "flop/s (2.5 n log2 n)", flops(N)});
  rep.line({config + ", inverse", "KOV_cr_fft", tb, "fftw_mpi dft_1d N/2 bwd", pb, "flop/s (2.5 n log2 n)", flops(N)});
  fftw_destroy_plan(fwd);
  fftw_destroy_plan(bwd);
  fftw_free(z);
}

}  // namespace

int main(int argc, char **argv) {
  bench::Args args(argc, argv, "usage: mpiexec -n P rc_fft [N (rank 2)] [M (rank 3)] [L (rank 1: 2^L reals)] [repetitions]");
  const int N = static_cast<int>(args.get(1, 8192, 2, 65536));
  const int M = static_cast<int>(args.get(2, 256, 2, 2048));
  const int L = static_cast<int>(args.get(3, 25, 2, 30));
  const int reps = static_cast<int>(args.get(4, 3, 1, 1000));
  int me = 0, P = 1;
  if (const int status = bench::start(args, me, P)) return status;
  fftw_mpi_init();
  bench::Report rep("rc_fft");
  const bool fits = N % (2 * P) == 0 && M % (2 * P) == 0 && (1L << L) % (4L * P * P) == 0;
  rep.check(fits && P > 1, "sizes the process count splits (N, M multiples of 2P, 2^L of 4P^2), P > 1");
  if (fits && P > 1) {
    multi_axis(rep, {N, N}, reps, me, P);
    multi_axis(rep, {M, M, M}, reps, me, P);
    one_axis(rep, L, reps, me, P);
  }
  const int status = rep.finish();
  fftw_mpi_cleanup();
  KOV_exit();
  return status;
}
