// The ramp of a distributed double vector against a plain fill loop over
// the same local storage, and forall with an element function against a
// loop calling the same function through a pointer. Checked after timing:
// every element holds its global index, and every element went through
// the function exactly as often on both sides.
//
// usage: forall_ramp [elements] [repetitions]   (defaults 10000000 and 5)
#include <mpi.h>

#include <cstdint>
#include <vector>

#include <kov/kov-c.h>
#include "bench_report.h"
#include "bench_timing.h"
#include "vrenk_types.h"

namespace {

void add_one(void *p, void *) { *static_cast<double *>(p) += 1.0; }

// The global index of this process's first element of a one-axis array in
// blocks of nb over P processes, and its count.
struct Share {
  long first, count;
};

}  // namespace

int main(int argc, char **argv) {
  bench::Args args(argc, argv,
                   "usage: forall_ramp [elements] [repetitions]   (defaults 10000000 and 5)");
  const long n = args.get(1, 10000000L, 1, 1L << 30);
  const int reps = static_cast<int>(args.get(2, 5L, 1, 1000));
  int rank, nprocs;
  if (const int status = bench::start(args, rank, nprocs)) return status;
  bench::Report rep("forall_ramp");
  int ext[1] = {static_cast<int>(n)}, dist[1] = {0};
  KOV_array_t a = nullptr;
  rep.check(KOV_declare(&a, 1, ext, KOV_TYPE_REAL8, dist, KOV_USE_MALLOC) == 0, "declaration");
  auto *d = static_cast<VRENK_descriptor_p>(a);
  const long local = d->subgrid_sizes[0], nb = d->block_sizes[0];
  // One block per process: the local elements are one global run.
  const long first = rank * nb;
  auto *x = static_cast<double *>(d->local_data_address);
  std::vector<double> peer(local > 0 ? local : 1);

  int bad_rc = 0;
  const double t_ramp = bench::best_of(reps, [&] { bad_rc |= KOV_ramp(a); });
  if (rep.corrupt() && local > 0) x[local / 2] = -1;
  long wrong = 0;
  for (long i = 0; i < local; ++i) wrong += x[i] != static_cast<double>(first + i);
  rep.check(bad_rc == 0 && wrong == 0, "every element of the ramp holds its global index");
  double *y = peer.data();
  const double t_fill = bench::best_of(reps, [&] {
    for (long i = 0; i < local; ++i) y[i] = static_cast<double>(first + i);
    asm volatile("" : : "r"(y) : "memory");
  });
  wrong = 0;
  for (long i = 0; i < local; ++i) wrong += y[i] != static_cast<double>(first + i);
  rep.check(wrong == 0, "the plain fill holds every global index");
  rep.line({bench::fmt("%d processes, %ld doubles, %d repetitions", nprocs, n, reps), "KOV_ramp", t_ramp,
            "plain fill loop", t_fill, "Melements/s", 1e-6 * static_cast<double>(n)});

  // Both sides start from the ramp and add 1 in every call.
  void (*volatile through)(void *, void *) = add_one;
  for (long i = 0; i < local; ++i) y[i] = x[i];
  const double t_forall = bench::best_of(
      reps, [&] { bad_rc |= KOV_forall(a, reinterpret_cast<KOV_forall_fn>(add_one), 1, nullptr); });
  const double t_loop = bench::best_of(reps, [&] {
    auto f = through;
    for (long i = 0; i < local; ++i) f(y + i, nullptr);
  });
  if (rep.corrupt() && local > 0) x[0] += 1;
  wrong = 0;
  for (long i = 0; i < local; ++i) {
    const double want = static_cast<double>(first + i) + reps + 1;
    wrong += x[i] != want || y[i] != want;
  }
  rep.check(bad_rc == 0 && wrong == 0, "forall and the loop each applied the function once per call");
  rep.line({bench::fmt("%d processes, %ld doubles, %d repetitions", nprocs, n, reps),
            "KOV_forall element function", t_forall, "loop through a function pointer", t_loop,
            "Melements/s", 1e-6 * static_cast<double>(n)});
  KOV_free(&a);
  const int status = rep.finish();
  KOV_exit();
  return status;
}
