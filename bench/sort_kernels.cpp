// The one-process sort kernels against the standard library on the same
// keys: the radix sorts of int32 and double keys and quicksort_d against
// std::sort, and the stable linear-time rank against std::stable_sort of
// the positions. Every run sorts a fresh copy of the same random keys;
// only the sort is timed, the best of the runs counts. Checked before
// anything is printed: each kernel's result equals the standard library's.
//
// usage: sort_kernels [keys] [rank keys] [repetitions]
//        (defaults 10000000, 1000000 and 5; one process)
#include <mpi.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

#include "bench_report.h"
#include "vrenk_local_sort.h"
#include "vrenk_radix_sort.h"

namespace {

// The best time of reps runs of sort on a fresh copy of keys; the last
// run's result stays in out.
template <class K, class F>
double best_sort(int reps, const std::vector<K> &keys, std::vector<K> &out, F &&sort) {
  double best = 1e30;
  for (int r = 0; r <= reps; ++r) {  // run 0 warms up
    out = keys;
    const double t0 = MPI_Wtime();
    sort(out);
    const double t = MPI_Wtime() - t0;
    if (r > 0) best = std::min(best, t);
  }
  return best;
}

}  // namespace

int main(int argc, char **argv) {
  bench::Args args(argc, argv,
                   "usage: sort_kernels [keys] [rank keys] [repetitions]\n"
                   "       (defaults 10000000, 1000000 and 5; one process)");
  const long n = args.get(1, 10000000L, 1, INT32_MAX);
  const long nr = args.get(2, 1000000L, 1, INT32_MAX);
  const int reps = static_cast<int>(args.get(3, 5L, 1, 1000));
  int rank, nprocs;
  if (const int status = bench::start(args, rank, nprocs, 1, "sort_kernels")) return status;
  bench::Report rep("sort_kernels");
  const int count = static_cast<int>(n);
  std::mt19937_64 g(2026);
  std::vector<int32_t> i4(static_cast<size_t>(n));
  for (auto &x : i4) x = static_cast<int32_t>(g());
  std::uniform_real_distribution<double> u(-1e6, 1e6);
  std::vector<double> r8(static_cast<size_t>(n));
  for (auto &x : r8) x = u(g);
  const std::string config = bench::fmt("1 process, %ld random keys, %d repetitions", n, reps);

  std::vector<int32_t> i4_kov, i4_std;
  int rc = 0;
  const double t_radix4 =
      best_sort(reps, i4, i4_kov, [&](auto &v) { rc |= kov_radix_sort_int4(count, v.data()); });
  const double t_std4 = best_sort(reps, i4, i4_std, [](auto &v) { std::sort(v.begin(), v.end()); });
  if (rep.corrupt()) std::swap(i4_kov.front(), i4_kov.back());
  rep.check(rc == 0 && i4_kov == i4_std, "kov_radix_sort_int4 gives std::sort's order");
  rep.line({config + ", int32", "kov_radix_sort_int4", t_radix4, "std::sort", t_std4, "Mkeys/s",
            1e-6 * n});

  std::vector<double> r8_kov, r8_std, r8_quick;
  const double t_radix8 =
      best_sort(reps, r8, r8_kov, [&](auto &v) { rc |= kov_radix_sort_real8(count, v.data()); });
  const double t_std8 = best_sort(reps, r8, r8_std, [](auto &v) { std::sort(v.begin(), v.end()); });
  const double t_quick =
      best_sort(reps, r8, r8_quick, [&](auto &v) { quicksort_d(count, v.data() - 1); });
  if (rep.corrupt()) std::swap(r8_kov.front(), r8_kov.back());
  rep.check(rc == 0 && r8_kov == r8_std, "kov_radix_sort_real8 gives std::sort's order");
  rep.check(r8_quick == r8_std, "quicksort_d gives std::sort's order");
  rep.line({config + ", double", "kov_radix_sort_real8", t_radix8, "std::sort", t_std8, "Mkeys/s",
            1e-6 * n});
  rep.line({config + ", double", "quicksort_d", t_quick, "std::sort", t_std8, "Mkeys/s", 1e-6 * n});

  // The stable rank: few distinct values, so that ties are many.
  std::vector<double> keys(static_cast<size_t>(nr));
  for (auto &x : keys) x = std::floor(u(g) / 1e3);
  std::vector<int32_t> ranks(static_cast<size_t>(nr)), order(static_cast<size_t>(nr));
  double best_kov = 1e30, best_std = 1e30;
  for (int r = 0; r <= reps; ++r) {
    double t0 = MPI_Wtime();
    stable_rank_r8(static_cast<int>(nr), keys.data() - 1, ranks.data() - 1);
    const double t_kov = MPI_Wtime() - t0;
    t0 = MPI_Wtime();
    std::iota(order.begin(), order.end(), 1);
    std::stable_sort(order.begin(), order.end(),
                     [&](int32_t a, int32_t b) { return keys[a - 1] < keys[b - 1]; });
    const double t_std = MPI_Wtime() - t0;
    if (r > 0) best_kov = std::min(best_kov, t_kov), best_std = std::min(best_std, t_std);
  }
  if (rep.corrupt()) std::swap(ranks.front(), ranks.back());
  rep.check(ranks == order, "stable_rank_r8 gives std::stable_sort's ranking");
  rep.line(
      {bench::fmt("1 process, %ld keys of %ld distinct values, %d repetitions", nr, 2000L, reps),
       "stable_rank_r8", best_kov, "std::stable_sort of positions", best_std, "Mkeys/s",
       1e-6 * nr});
  const int status = rep.finish();
  KOV_exit();
  return status;
}
