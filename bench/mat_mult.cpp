// KOV_mat_mult against a direct pdgemm_ on the same N x N operands in
// blocks of NB on a 2 x 2 grid, where no copy is needed (C += A B), and the
// transposed forms KOV_mat_mult_t1 (C += A^T B) and KOV_mat_mult_t2
// (C += A B^T) against pdgemm_ with "T", which the library serves on this
// square grid by transposing the operand's panels on their way, without a
// copy of the whole operand. Each side's result is checked against the
// other's before any time is printed. Repetitions
// alternate between the two sides after a warm-up; each side's time is the
// median over repetitions of the slowest process. The rates are also given
// as a fraction of the machine's peak: P times the single-core dgemm_
// rate (bench_peak.h).
//
// usage: mpiexec -n 4 mat_mult [N] [block size] [repetitions]
//        (run with OPENBLAS_NUM_THREADS=1)
#include <mpi.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "bench_report.h"
#include "bench_median.h"
#include "bench_peak.h"
#include "bench_timing.h"

namespace {

using bench::timed;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// One N x N operand: the library's array and its ScaLAPACK view.
struct Operand {
  KOV_array_t a = nullptr;
  int desc[9] = {};
  double *v = nullptr;
  long count = 0;
  Operand(KOV_pgrid_t grid, int n, int nb, unsigned seed, int me) {
    int extents[2] = {n, n}, blocks[2] = {nb, nb};
    KOV_declare_detailed(&a, nullptr, 2, extents, KOV_TYPE_REAL8, blocks, nullptr, nullptr, grid,
                         KOV_USE_MALLOC);
    int type = 0;
    void *address = nullptr;
    KOV_to_ScaLAPACK_desc(a, desc, &type, &address);
    v = static_cast<double *>(address);
    int sizes[2] = {0, 0};
    KOV_get_attribute(a, KOV_SGRID_SIZE, 0, &sizes[0]);
    KOV_get_attribute(a, KOV_SGRID_SIZE, 1, &sizes[1]);
    count = static_cast<long>(sizes[0]) * sizes[1];
    std::mt19937 rng(seed + 977u * unsigned(me));
    std::uniform_real_distribution<double> u(-1, 1);
    for (long i = 0; i < count; ++i) v[i] = u(rng);
  }
  ~Operand() { KOV_free(&a); }
  std::vector<double> values() const { return std::vector<double>(v, v + count); }
  void set(const std::vector<double> &x) { std::copy(x.begin(), x.end(), v); }
};

// Relative Frobenius distance of two local arrays, over all processes.
double distance(const std::vector<double> &x, const std::vector<double> &y) {
  double s[2] = {0, 0};
  for (size_t i = 0; i < x.size(); ++i) s[0] += (x[i] - y[i]) * (x[i] - y[i]), s[1] += y[i] * y[i];
  MPI_Allreduce(MPI_IN_PLACE, s, 2, MPI_DOUBLE, MPI_SUM, MPI_COMM_WORLD);
  return std::sqrt(s[0] / std::max(s[1], 1e-300));
}

}  // namespace

int main(int argc, char **argv) {
  bench::Args args(argc, argv, "usage: mpiexec -n 4 mat_mult [N] [block size] [repetitions]");
  int n = static_cast<int>(args.get(1, 4000, 2, 1 << 16));
  const int nb = static_cast<int>(args.get(2, 64, 1, 4096));
  const int reps = static_cast<int>(args.get(3, 5, 1, 1000));
  if (KOV_init() != 0) return 2;
  int me = 0, np = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &me);
  MPI_Comm_size(MPI_COMM_WORLD, &np);
  if (!args.ok(me, np == 4 && nb <= n)) {
    if (me == 0 && np != 4) std::fprintf(stderr, "mat_mult runs on 4 processes\n");
    KOV_exit();
    return 2;
  }
  bench::Report rep("mat_mult");
  KOV_pgrid_t grid = nullptr;
  int shape[2] = {2, 2};
  KOV_set_process_grid(&grid, 2, 2, shape, 0, nullptr);
  int one = 1;
  double alpha = 1, beta = 1;
  const double flops = 2.0 * n * n * n;
  struct Form {
    const char *name, *peer_name, *ta, *tb;
    int (*call)(KOV_array_t, KOV_array_t, KOV_array_t, int, int);
  };
  const Form forms[] = {{"KOV_mat_mult", "pdgemm_ N N", "N", "N", KOV_mat_mult},
                        {"KOV_mat_mult_t1", "pdgemm_ T N", "T", "N", KOV_mat_mult_t1},
                        {"KOV_mat_mult_t2", "pdgemm_ N T", "N", "T", KOV_mat_mult_t2}};
  // The cores' clocks ramp up over the first seconds of multiplying: the
  // peak is measured first, which also warms them, so that the first form
  // timed does not pay for the ramp; it is measured again at the end and the
  // better of the two counts.
  double peak = bench::dgemm_peak() * 1e-9;
  double kov_rate[3] = {0, 0, 0}, peer_rate[3] = {0, 0, 0};
  int f_at = 0;
  for (const Form &f : forms) {
    Operand a(grid, n, nb, 1, me), b(grid, n, nb, 2, me), c(grid, n, nb, 3, me);
    const std::vector<double> c0 = c.values();
    std::vector<double> c_ref = c0;
    auto kov_call = [&] { f.call(c.a, a.a, b.a, 0, 1); };
    auto ref_call = [&] {
      kov::la::pgemm(f.ta, f.tb, &n, &n, &n, &alpha, a.v, &one, &one, a.desc, b.v, &one, &one,
                     b.desc, &beta, c_ref.data(), &one, &one, c.desc);
    };
    kov_call();
    ref_call();
    std::vector<double> c_kov = c.values();
    if (rep.corrupt()) c_kov[0] += 1;
    rep.check(distance(c_kov, c_ref) < 1e-13, f.name);
    std::vector<double> tk, tr;
    for (int r = 0; r < reps + 1; ++r) {
      const double t1 = timed(kov_call);
      const double t2 = timed(ref_call);
      if (r >= 1) tk.push_back(t1), tr.push_back(t2);
    }
    kov_rate[f_at] = flops / median(tk) * 1e-9;
    peer_rate[f_at] = flops / median(tr) * 1e-9;
    rep.line({bench::fmt("C += op(A) B, N=%d, block %d, 2 x 2 grid, median of %d", n, nb, reps),
              f.name, median(tk), f.peer_name, median(tr), "GFlop/s (2 N^3)", flops * 1e-9});
    ++f_at;
  }
  // The machine's peak as every dense benchmark quotes it.
  peak = std::max(peak, bench::dgemm_peak() * 1e-9);
  const int status = rep.finish();
  if (me == 0 && status == 0)
    std::printf(
        "mat_mult: P x single-core dgemm_ %.4g GFlop/s | KOV_mat_mult %.3f, pdgemm_ N N %.3f, "
        "KOV_mat_mult_t1 %.3f, pdgemm_ T N %.3f, KOV_mat_mult_t2 %.3f, pdgemm_ N T %.3f of it; "
        "t_t1/t_plain %.3f, t_t2/t_plain %.3f\n",
        peak, kov_rate[0] / peak, peer_rate[0] / peak, kov_rate[1] / peak, peer_rate[1] / peak,
        kov_rate[2] / peak, peer_rate[2] / peak, kov_rate[0] / kov_rate[1], kov_rate[0] / kov_rate[2]);
  KOV_free_process_grid(&grid);
  KOV_exit();
  return status;
}
