// The generator's public entries: the fill of an array and the choice of
// the calling thread's parameters.
#include "vrenk_entry.hpp"
#include "vrenk_handles.h"
#include "vrenk_rand_lcg.h"

namespace {

constexpr int kMinBits = 52, kMaxBits = 64;

}  // namespace

extern "C" {

int KOV_rand_lcg(KOV_array_t a, long long seed) {
  return kov::entry("KOV_rand_lcg", [&](kov::Call &call) {
    VRENK_descriptor_p d = VRENK_i_translate_to_vrenk_desc(a);
    if (d->rank < 1) return KOV_ERR_ARG_RANK;
    call.lock(VRENK_PGRID_LOCK_NONE, d);
    return VRENK_i_rand_lcg_mgr(d, seed, seed >= 0);
  });
}

// A multiplier is compared as unsigned: one negative as a signed integer is
// a large multiplier. A bad modulus is named whatever the multiplier.
int KOV_rand_lcg_setup(long long a, long long c, int m) {
  return kov::entry<kov::Road{.start = kov::Start::when_down, .open = kov::Open::never}>(
      "KOV_rand_lcg_setup", [&](kov::Call &call) {
        if (m < kMinBits || m > kMaxBits) return call.arg(KOV_ERR_PARAM_INVALID, 3);
        uint64_t ua = static_cast<uint64_t>(a), uc = static_cast<uint64_t>(c);
        if (ua <= 1) return call.arg(KOV_ERR_PARAM_INVALID, 1);
        rand_lcg_init();
        uint64_t mask, t1[64], t2[64], ta, tc;
        return VRENK_i_rand_lcg_load_parameters(&ua, &uc, &m, &mask, t1, t2, &ta, &tc, 1);
      });
}

}  // extern "C"
