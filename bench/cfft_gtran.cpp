// The distributed transpose between the parallel FFT stages: zgtran_ of an
// R x C double-complex matrix split by columns over P processes, against
// one MPI_Alltoall moving the same bytes (R C / P^2 elements from every
// process to every process), which is the least any such transpose sends.
// When every process runs on one node the node-segment path (both matrices
// in KOV_USE_SHMGET segments, no message) is timed against the same peer.
// Every result is checked element by element against the closed form of
// the transpose (index-valued data) before any time is printed; median of
// the runs.
//
// usage: mpiexec -n P cfft_gtran [R] [C] [repetitions]   (R, C multiples
//        of P; P = 8, R = 8192, C = 2048 for the figures)
#include <mpi.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include <kov.h>
#include "bench_median.h"
#include "bench_report.h"
#include "vrenk_cfft_parallel.h"
#include "vrenk_types.h"

extern "C" int KOV_sys_on_single_smp(void);

namespace {

KOV_cmpx16 value(int64_t i, int64_t j) {
  return KOV_cmpx16{static_cast<double>(i), static_cast<double>(j)};
}

// Process r's R x (C/P) block of the index-valued matrix M(i, j) = (i, j).
void fill(KOV_cmpx16 *a, int R, int C, int P, int r) {
  const int cols = C / P;
  for (int c = 0; c < cols; ++c)
    for (int i = 0; i < R; ++i) a[i + int64_t{R} * c] = value(i, int64_t{r} * cols + c);
}

// Elements of b (C x R/P) that are not process r's block of M's transpose.
long wrong(const KOV_cmpx16 *b, int R, int C, int P, int r) {
  const int rows = R / P;
  long bad = 0;
  for (int t = 0; t < rows; ++t)
    for (int j = 0; j < C; ++j) {
      const KOV_cmpx16 want = value(int64_t{r} * rows + t, j), &got = b[j + int64_t{C} * t];
      bad += got.real != want.real || got.imag != want.imag;
    }
  return bad;
}

}  // namespace

int main(int argc, char **argv) {
  bench::Args args(argc, argv,
                   "usage: mpiexec -n P cfft_gtran [R] [C] [repetitions]   (R, C multiples of P)");
  const int R = static_cast<int>(args.get(1, 8192, 1, 1 << 20));
  const int C = static_cast<int>(args.get(2, 2048, 1, 1 << 20));
  const int reps = static_cast<int>(args.get(3, 9, 1, 10000));
  if (KOV_init() != 0) return 1;
  int me = 0, np = 1;
  MPI_Comm_rank(MPI_COMM_WORLD, &me);
  MPI_Comm_size(MPI_COMM_WORLD, &np);
  if (!args.ok(me, R % np == 0 && C % np == 0)) {
    KOV_exit();
    return 2;
  }
  bench::Report rep("cfft_gtran");
  const int64_t local = int64_t{R} * (C / np), chunk = local / np;
  const MPI_Fint world = MPI_Comm_c2f(MPI_COMM_WORLD);
  const int no_shm = 0, one = 1;

  // The message path; a is the receive buffer, so each check starts again
  // from the filled block.
  std::vector<KOV_cmpx16> a(local), b(local);
  const double t_kov = bench::median_of(
      reps, [&] { zgtran_(a.data(), b.data(), nullptr, nullptr, &no_shm, &R, &C, &world); });
  fill(a.data(), R, C, np, me);
  zgtran_(a.data(), b.data(), nullptr, nullptr, &no_shm, &R, &C, &world);
  if (rep.corrupt() && local > 0) b[0].imag += 1;
  rep.check(wrong(b.data(), R, C, np, me) == 0, "zgtran_ result is the transpose");

  // The peer: one all-to-all of the same bytes, checked for what each
  // block must carry.
  std::vector<KOV_cmpx16> s(local), t(local);
  for (int q = 0; q < np; ++q)
    for (int64_t k = 0; k < chunk; ++k) s[q * chunk + k] = value(me, q * chunk + k);
  const int count = static_cast<int>(chunk);
  const double t_peer = bench::median_of(reps, [&] {
    MPI_Alltoall(s.data(), count, MPI_C_DOUBLE_COMPLEX, t.data(), count, MPI_C_DOUBLE_COMPLEX,
                 MPI_COMM_WORLD);
  });
  long peer_bad = 0;
  for (int q = 0; q < np; ++q)
    for (int64_t k = 0; k < chunk; ++k) {
      const KOV_cmpx16 &got = t[q * chunk + k];
      peer_bad += got.real != q || got.imag != double(me * chunk + k);
    }
  rep.check(peer_bad == 0, "MPI_Alltoall peer delivers every block");

  // The node segments.
  const bool one_node = KOV_sys_on_single_smp() == 1 && np > 1;
  double t_shm = 0;
  KOV_array_t sa = nullptr, sb = nullptr;
  KOV_pgrid_t grid = nullptr;
  if (one_node) {
    int shape[2] = {1, np}, ea[2] = {R, C}, eb[2] = {C, R}, ba[2] = {R, C / np},
        bb[2] = {C, R / np};
    rep.check(KOV_set_process_grid(&grid, 2, VRENK_MAJOR_COLUMN, shape, 0, nullptr) == 0,
              "KOV_set_process_grid returns 0");
    rep.check(KOV_declare_detailed(&sa, nullptr, 2, ea, KOV_TYPE_CMPX16, ba, nullptr, nullptr, grid,
                                   KOV_USE_SHMGET) == 0 &&
                  KOV_declare_detailed(&sb, nullptr, 2, eb, KOV_TYPE_CMPX16, bb, nullptr, nullptr,
                                       grid, KOV_USE_SHMGET) == 0,
              "KOV_declare_detailed returns 0");
    auto *da = static_cast<VRENK_descriptor_p>(sa), *db = static_cast<VRENK_descriptor_p>(sb);
    auto *la = static_cast<KOV_cmpx16 *>(da->local_data_address);
    auto *lb = static_cast<KOV_cmpx16 *>(db->local_data_address);
    void *base_a = da->shm_descriptor->base_address, *base_b = db->shm_descriptor->base_address;
    fill(la, R, C, np, me);
    t_shm = bench::median_of(reps, [&] { zgtran_(la, lb, base_a, base_b, &one, &R, &C, &world); });
    if (rep.corrupt() && local > 0) lb[local - 1].real += 1;
    rep.check(wrong(lb, R, C, np, me) == 0, "zgtran_ in node segments result is the transpose");
  }

  const std::string config =
      bench::fmt("%dx%d double complex over %d processes, median of %d", R, C, np, reps);
  const char *rate = "GB/s (16 bytes x R C transposed)";
  const double bytes = 16e-9 * R * double(C);
  rep.line({config, "zgtran_", t_kov, "MPI_Alltoall of the same bytes", t_peer, rate, bytes});
  if (one_node)
    rep.line({config, "zgtran_ (node segments)", t_shm, "MPI_Alltoall of the same bytes", t_peer,
              rate, bytes});
  const int status = rep.finish();
  for (KOV_array_t *x : {&sa, &sb})
    if (*x) KOV_free(x);
  if (grid) KOV_free_process_grid(&grid);
  KOV_exit();
  return status;
}
