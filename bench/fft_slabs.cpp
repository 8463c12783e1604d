// The public complex FFT of the two slab layouts: KOV_fft and KOV_ifft of
// an N x N double-complex array on a 1 x P grid in blocks (N, N/P), and of
// an M x M x M array on a 1 x 1 x P grid in blocks (M, M, M/P), under a
// setup, against FFTW-MPI's fftw_mpi_plan_dft_2d and _3d on the same
// values (the column-major slab is FFTW's row-major slab with the extents
// reversed; FFTW_MEASURE, natural order in and out, planned outside the
// timing). Both sides are checked first against the closed form of the
// input
//   x(j) = c1 exp(2 pi i sum_d m_d j_d / N_d) + c2 [j = j0],
// whose forward transform is X(k) = c1 N [k = m] + c2 exp(-2 pi i sum_d
// k_d j0_d / N_d), and the inverse after the forward against N x. Median
// of the runs, each timed by its slowest process; 5 N log2 N flops per
// transform, N the element count.
//
// usage: mpiexec -n P fft_slabs [N] [M] [repetitions]   (N, M multiples of
//        P; P = 8, N = 8192, M = 256 for the figures)
#include <fftw3-mpi.h>
#include <mpi.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

#include <kov.h>

#include "bench_median.h"
#include "bench_report.h"

namespace {

using cd = std::complex<double>;

constexpr double kTwoPi = 6.283185307179586;
constexpr double kC1 = 0.75, kC2 = -1.25;

// The signal over column-major extents e (rank 2 or 3), by linear index.
struct Signal {
  std::vector<int64_t> e, m, j0;
  int64_t count() const {
    int64_t n = 1;
    for (int64_t x : e) n *= x;
    return n;
  }
  std::vector<int64_t> coords(int64_t i) const {
    std::vector<int64_t> c(e.size());
    for (size_t d = 0; d < e.size(); ++d) {
      c[d] = i % e[d];
      i /= e[d];
    }
    return c;
  }
  static cd unit(double t) { return cd(std::cos(t), std::sin(t)); }
  double phase(const std::vector<int64_t> &c, const std::vector<int64_t> &f) const {
    double t = 0;
    for (size_t d = 0; d < e.size(); ++d) t += static_cast<double>((c[d] * f[d]) % e[d]) / static_cast<double>(e[d]);
    return kTwoPi * t;
  }
  cd x(int64_t i) const {
    const auto c = coords(i);
    return kC1 * unit(phase(c, m)) + (c == j0 ? cd(kC2, 0) : cd(0, 0));
  }
  cd transform(int64_t i) const {
    const auto c = coords(i);
    return kC2 * unit(-phase(c, j0)) + (c == m ? cd(kC1 * static_cast<double>(count()), 0) : cd(0, 0));
  }
};

template <class W>
double worst(const cd *v, int64_t first, int64_t count, double scale, W want) {
  double e = 0;
  for (int64_t i = 0; i < count; ++i) e = std::max(e, std::abs(v[i] - want(first + i)));
  MPI_Allreduce(MPI_IN_PLACE, &e, 1, MPI_DOUBLE, MPI_MAX, MPI_COMM_WORLD);
  return e / scale;
}

void one_layout(bench::Report &rep, const Signal &sig, int reps, int me, int np) {
  const int rank = static_cast<int>(sig.e.size());
  const double n = static_cast<double>(sig.count());
  const int64_t slab = sig.count() / np, first = me * slab;
  const double tol = 1e-9;
  const std::string what = rank == 2 ? "2-D" : "3-D";

  std::vector<int> ext(sig.e.begin(), sig.e.end());
  KOV_boolean_t local[3] = {1, 1, 1};
  local[rank - 1] = 0;
  KOV_array_t a = nullptr;
  int id = -1;
  rep.check(KOV_declare(&a, rank, ext.data(), KOV_TYPE_CMPX16, local, KOV_USE_MALLOC) == 0, "KOV_declare returns 0");
  rep.check(KOV_fft_setup(a, &id) == 0, "KOV_fft_setup returns 0");
  int len = 0;
  void *mem = nullptr;
  rep.check(KOV_get_attribute(a, KOV_SGRID_SIZE, rank - 1, &len) == 0 && len == ext[rank - 1] / np,
            "the slab layout");
  KOV_get_attribute(a, KOV_SGRID_ADDR, 0, &mem);
  auto *av = static_cast<cd *>(mem);
  for (int64_t i = 0; i < slab; ++i) av[i] = sig.x(first + i);
  rep.check(KOV_fft(a, id) == 0, "KOV_fft returns 0");
  if (rep.corrupt() && slab > 0) av[0] += 1.0;
  rep.check(worst(av, first, slab, n, [&](int64_t k) { return sig.transform(k); }) < tol,
            (std::string("KOV_fft ") + what + " result is the closed form").c_str());
  rep.check(KOV_ifft(a, id) == 0, "KOV_ifft returns 0");
  rep.check(worst(av, first, slab, n, [&](int64_t j) { return n * sig.x(j); }) < tol,
            (std::string("KOV_ifft ") + what + " after KOV_fft gives N x").c_str());
  const double t_fwd = bench::median_of(reps, [&] { KOV_fft(a, id); });
  const double t_inv = bench::median_of(reps, [&] { KOV_ifft(a, id); });
  KOV_fft_free_setup(id);
  KOV_free(&a);

  // FFTW-MPI: the row-major array of the reversed extents, split along its
  // first axis, which is the column-major slab.
  std::vector<ptrdiff_t> dims(sig.e.rbegin(), sig.e.rend());
  ptrdiff_t ln = 0, l0 = 0;
  const ptrdiff_t alloc = fftw_mpi_local_size(rank, dims.data(), MPI_COMM_WORLD, &ln, &l0);
  fftw_complex *in = fftw_alloc_complex(alloc), *out = fftw_alloc_complex(alloc);
  fftw_plan fwd, inv;
  if (rank == 2) {
    fwd = fftw_mpi_plan_dft_2d(dims[0], dims[1], in, out, MPI_COMM_WORLD, FFTW_FORWARD, FFTW_MEASURE);
    inv = fftw_mpi_plan_dft_2d(dims[0], dims[1], out, in, MPI_COMM_WORLD, FFTW_BACKWARD, FFTW_MEASURE);
  } else {
    fwd = fftw_mpi_plan_dft_3d(dims[0], dims[1], dims[2], in, out, MPI_COMM_WORLD, FFTW_FORWARD, FFTW_MEASURE);
    inv = fftw_mpi_plan_dft_3d(dims[0], dims[1], dims[2], out, in, MPI_COMM_WORLD, FFTW_BACKWARD, FFTW_MEASURE);
  }
  const int64_t plane = sig.count() / sig.e.back(), f0 = l0 * plane, fcount = ln * plane;
  auto *iv = reinterpret_cast<cd *>(in), *ov = reinterpret_cast<cd *>(out);
  for (int64_t i = 0; i < fcount; ++i) iv[i] = sig.x(f0 + i);
  fftw_execute(fwd);
  rep.check(worst(ov, f0, fcount, n, [&](int64_t k) { return sig.transform(k); }) < tol,
            (std::string("fftw_mpi ") + what + " forward result is the closed form").c_str());
  fftw_execute(inv);
  rep.check(worst(iv, f0, fcount, n, [&](int64_t j) { return n * sig.x(j); }) < tol,
            (std::string("fftw_mpi ") + what + " backward after forward gives N x").c_str());
  const double p_fwd = bench::median_of(reps, [&] { fftw_execute(fwd); });
  const double p_inv = bench::median_of(reps, [&] { fftw_execute(inv); });
  fftw_destroy_plan(fwd);
  fftw_destroy_plan(inv);
  fftw_free(in);
  fftw_free(out);

  std::string shape;
  for (int64_t x : sig.e) shape += (shape.empty() ? "" : " x ") + std::to_string(x);
  const std::string config = bench::fmt("%s double complex slabs over %d processes, median of %d", shape.c_str(), np, reps);
  const char *rate = "Gflop/s (5 N log2 N)";
  const double flops = 5e-9 * n * std::log2(n);
  rep.line({config, "KOV_fft", t_fwd, "fftw_mpi forward", p_fwd, rate, flops});
  rep.line({config, "KOV_ifft", t_inv, "fftw_mpi backward", p_inv, rate, flops});
}

}  // namespace

int main(int argc, char **argv) {
  bench::Args args(argc, argv, "usage: mpiexec -n P fft_slabs [N] [M] [repetitions]   (N, M multiples of P)");
  const int64_t n2 = args.get(1, 8192, 1, 1 << 16);
  const int64_t n3 = args.get(2, 256, 1, 2048);
  const int reps = static_cast<int>(args.get(3, 5, 1, 10000));
  if (KOV_init() != 0) return 1;
  fftw_mpi_init();
  int me = 0, np = 1;
  MPI_Comm_rank(MPI_COMM_WORLD, &me);
  MPI_Comm_size(MPI_COMM_WORLD, &np);
  if (!args.ok(me, n2 % np == 0 && n3 % np == 0)) {
    KOV_exit();
    return 2;
  }
  bench::Report rep("fft_slabs");
  one_layout(rep, Signal{{n2, n2}, {n2 / 3 + 1, n2 / 5 + 2}, {7, n2 / 2 + 1}}, reps, me, np);
  one_layout(rep, Signal{{n3, n3, n3}, {n3 / 3 + 1, 2, n3 / 5 + 2}, {3, n3 / 2 + 1, 5}}, reps, me, np);
  const int status = rep.finish();
  fftw_mpi_cleanup();
  KOV_exit();
  return status;
}
