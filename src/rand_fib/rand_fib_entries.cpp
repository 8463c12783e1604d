// The lagged Fibonacci generator's public entries.
#include "vrenk_entry.hpp"
#include "vrenk_global.h"
#include "vrenk_handles.h"
#include "vrenk_rand_fib.h"
#include "vrenk_safety.h"

namespace {

constexpr int kLongLag = 17, kShortLag = 5, kWordBits = 32;

}  // namespace

extern "C" {

int KOV_setup_rand_fib(int *id, int seed) {
  return kov::entry<kov::Road{.start = kov::Start::when_down}>("KOV_setup_rand_fib", [&] {
    *id = VRENK_i_setup_rand_fib(seed, VRENK_myrank, kLongLag, kShortLag, kWordBits);
    return 0;
  });
}

// Every process looks the id up, whatever it holds, so an unknown id is 33
// everywhere; a process that does not hold an array held whole by another
// draws nothing.
int KOV_rand_fib(KOV_array_t a, int id) {
  return kov::entry("KOV_rand_fib", [&](kov::Call &call) {
    VRENK_descriptor_p d = VRENK_i_translate_to_vrenk_desc(a);
    call.lock(VRENK_PGRID_LOCK_NONE, d);
    KOV_CALL(validate_vrenk_array(d));
    long count = 1;
    for (int j = 0; j < d->rank; ++j) count *= d->subgrid_sizes[j];
    if (d->distrib == 0 && VRENK_myrank != d->home) count = 0;
    return VRENK_i_rand_fib(d->type, count, d->local_data_address, id);
  });
}

int KOV_free_rand_fib(int id) {
  return kov::entry<kov::Road{.start = kov::Start::when_down}>(
      "KOV_free_rand_fib", [&] { return VRENK_i_free_rand_fib(id); });
}

}  // extern "C"
