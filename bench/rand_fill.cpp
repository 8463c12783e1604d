// The two generators filling a distributed double vector against a store
// loop writing the same bytes into the same local storage on the same
// processes (the write rate of STREAM). Checked before anything is
// printed: sampled elements of the congruential fill against the stream's
// closed form (element k holds the top 52 of the 59 bits of
// 13^(13 (1 + k)) (seed | 1) mod 2^59, as a fraction), and each process's
// first lagged Fibonacci fill against the recurrence on the table its
// seeding gives, every later value within [0, 2147483647/2147483646].
//
// usage: rand_fill [log2 elements] [repetitions]   (defaults 27 and 5)
#include <mpi.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include <kov/kov-c.h>
#include "bench_report.h"
#include "bench_timing.h"
#include "vrenk_types.h"

namespace {

// A lagged Fibonacci generator's table after its setup from seed and
// rank r (a seed for which 128 seed + r + 1 is positive).
std::vector<uint32_t> seeded(int seed, int r) {
  auto pm = [](uint64_t x) { return static_cast<uint32_t>(x * 16807u % 2147483647u); };
  uint64_t v = 128ull * static_cast<uint64_t>(seed) + static_cast<uint64_t>(r) + 1;
  if (v < 268435455) v += 268435455;
  uint32_t y = pm(v & 1073741823u);
  for (int k = 0; k < 5; ++k) y = pm(y);
  std::vector<uint32_t> t(17);
  for (auto &w : t) w = (y = pm(y)) & ~1u;
  t[0] = 0;
  t[7] |= 1u;
  return t;
}

uint64_t power(uint64_t a, uint64_t p) {
  uint64_t r = 1;
  for (; p; p >>= 1, a *= a)
    if (p & 1) r *= a;
  return r;
}

}  // namespace

int main(int argc, char **argv) {
  bench::Args args(argc, argv,
                   "usage: rand_fill [log2 elements] [repetitions]   (defaults 27 and 5)");
  const int lg = static_cast<int>(args.get(1, 27L, 4, 30));
  const int reps = static_cast<int>(args.get(2, 5L, 1, 1000));
  int rank, nprocs;
  if (const int status = bench::start(args, rank, nprocs)) return status;
  bench::Report rep("rand_fill");
  int ext[1] = {1 << lg};
  KOV_array_t a = nullptr;
  rep.check(KOV_declare(&a, 1, ext, KOV_TYPE_REAL8, nullptr, KOV_USE_MALLOC) == 0, "declaration");
  auto *d = static_cast<VRENK_descriptor_p>(a);
  const long local = d->subgrid_sizes[0], nb = d->block_sizes[0];
  const long first = rank * nb;  // one block per process
  auto *x = static_cast<double *>(d->local_data_address);
  const double bytes = 8.0 * ext[0];
  const std::string config =
      bench::fmt("%d processes, 2^%d doubles, %d repetitions", nprocs, lg, reps);

  const double t_store = bench::best_of(reps, [&] {
    for (long i = 0; i < local; ++i) x[i] = 0.5;
    asm volatile("" : : "r"(x) : "memory");
  });

  int rc = 0;
  const double t_lcg = bench::best_of(reps, [&] { rc |= KOV_rand_lcg(a, 4242); });
  if (rep.corrupt() && local > 0) x[local - 1] = 2.0;
  long wrong = 0;
  const uint64_t mask = (1ull << 59) - 1, a13 = 302875106592253ull;
  auto closed_form = [&](long i) {
    const uint64_t s = (power(a13, 1 + static_cast<uint64_t>(first + i)) * 4243) & mask;
    return std::ldexp(static_cast<double>(s >> 7), -52);
  };
  for (long i = 0; i < local; i += 4099) wrong += x[i] != closed_form(i);
  if (local > 0) wrong += x[local - 1] != closed_form(local - 1);
  rep.check(rc == 0 && wrong == 0, "KOV_rand_lcg's sampled elements are those of the closed form");
  rep.line({config, "KOV_rand_lcg", t_lcg, "store loop", t_store, "GB/s", 1e-9 * bytes});

  // The first fill of a fresh generator is checked, the later ones timed.
  int id = 0;
  rep.check(KOV_setup_rand_fib(&id, 17) == 0, "setup");
  rc |= KOV_rand_fib(a, id);
  if (rep.corrupt() && local > 0) x[0] = -1.0;
  std::vector<uint32_t> t = seeded(17, rank);
  wrong = 0;
  for (long i = 0, k = 0, p = 12; i < local; ++i, k = (k + 1) % 17, p = (p + 1) % 17) {
    t[k] += t[p];
    wrong += x[i] != static_cast<double>(t[k] & 0x7fffffffu) * (1.0 / 2147483646.0);
  }
  rep.check(rc == 0 && wrong == 0,
            "KOV_rand_fib's values follow the recurrence from the seeded table");
  const double t_fib = bench::best_of(reps, [&] { rc |= KOV_rand_fib(a, id); });
  wrong = 0;
  for (long i = 0; i < local; ++i) wrong += !(x[i] >= 0 && x[i] <= 2147483647.0 / 2147483646.0);
  rep.check(rc == 0 && wrong == 0, "KOV_rand_fib's values lie in their range");
  rep.line({config, "KOV_rand_fib", t_fib, "store loop", t_store, "GB/s", 1e-9 * bytes});
  KOV_free_rand_fib(id);
  KOV_free(&a);
  const int status = rep.finish();
  KOV_exit();
  return status;
}
