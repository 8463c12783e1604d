// The generator's parameters and stream state per thread cookie, and the
// leap-ahead over the power tables.
//
// One record per cookie (threads that share a thread communicator share
// it), appended to a list that changes and is read only under
// rand_lcg_setup_mutex. A record holds (a, c, m), the tables and the pair
// they were built for, and the cookie's stream state: the start state of
// its latest fill, 25214903917 before the first.
#include <list>
#include <mutex>

#include "lcg_state.h"
#include "vrenk_global.h"
#include "vrenk_rand_lcg.h"

namespace {

constexpr uint64_t kDefaultA = 302875106592253ull;  // 13^13
constexpr uint64_t kDefaultC = 0;
constexpr int kDefaultM = 59;
constexpr uint64_t kFreshState = 25214903917ull;

struct rand_lcg_setup_s {
  uint64_t a = kDefaultA, c = kDefaultC;
  uint64_t table_a = kDefaultA, table_c = kDefaultC;
  int m = kDefaultM;
  int cookie = 0;
  uint64_t t1[64], t2[64];
  uint64_t state = kFreshState;
};

std::mutex rand_lcg_setup_mutex;
std::list<rand_lcg_setup_s> rand_lcg_first_setup;

uint64_t mask_of(int m) {
  return m >= 64 ? ~0ull : (1ull << m) - 1;
}

// The calling thread's record, made on first use; the mutex is held.
rand_lcg_setup_s &record() {
  const int cookie = VRENK_i_get_thread_cookie();
  for (auto &r : rand_lcg_first_setup)
    if (r.cookie == cookie) return r;
  const bool first = rand_lcg_first_setup.empty();
  auto &r = rand_lcg_first_setup.emplace_back();
  r.cookie = cookie;
  VRENK_i_build_lag_table(r.a, r.c, r.t1, r.t2);
  if (first) KOV_cleanup_register_func(rand_lcg_finalize);
  return r;
}

}  // namespace

namespace kov::lcg {

Params thread_params() {
  Params p;
  uint64_t ta, tc;
  VRENK_i_rand_lcg_load_parameters(&p.a, &p.c, &p.m, &p.mask, p.t1, p.t2, &ta, &tc, 0);
  return p;
}

uint64_t start_state(bool restart, int64_t seed, uint64_t count, const Params &p) {
  std::lock_guard<std::mutex> hold(rand_lcg_setup_mutex);
  uint64_t &cell = record().state;
  if (restart) {
    cell = static_cast<uint64_t>(seed) | 1;
  } else {
    uint64_t mul, add;
    p.leap(count, &mul, &add);
    cell = (mul * cell + add) & p.mask;
  }
  return cell;
}

}  // namespace kov::lcg

extern "C" {

void rand_lcg_init(void) {
  std::lock_guard<std::mutex> hold(rand_lcg_setup_mutex);
  record();
}

void rand_lcg_finalize(void) {
  std::lock_guard<std::mutex> hold(rand_lcg_setup_mutex);
  rand_lcg_first_setup.clear();
}

int VRENK_i_rand_lcg_load_parameters(uint64_t *a, uint64_t *c, int *m, uint64_t *mask, uint64_t *t1,
                                     uint64_t *t2, uint64_t *table_a, uint64_t *table_c,
                                     int store) {
  std::lock_guard<std::mutex> hold(rand_lcg_setup_mutex);
  rand_lcg_setup_s &r = record();
  if (store) {
    r.a = *a;
    r.c = *c;
    r.m = *m;
    if (r.a != r.table_a || r.c != r.table_c) VRENK_i_build_lag_table(r.a, r.c, r.t1, r.t2);
    r.table_a = r.a;
    r.table_c = r.c;
    return 0;
  }
  *a = r.a;
  *c = r.c;
  *m = r.m;
  *mask = mask_of(r.m);
  *table_a = r.table_a;
  *table_c = r.table_c;
  for (int i = 0; i < 64; ++i) {
    t1[i] = r.t1[i];
    t2[i] = r.t2[i];
  }
  return 0;
}

void VRENK_i_build_lag_table(uint64_t a, uint64_t c, uint64_t *t1, uint64_t *t2) {
  t1[0] = a;
  for (int i = 1; i < 64; ++i) t1[i] = t1[i - 1] * t1[i - 1];
  t2[0] = c ? a : 0;
  for (int i = 1; i < 64; ++i) t2[i] = c ? t2[i - 1] * (1 + t1[i - 1]) : 0;
}

void VRENK_i_leap_ahead(uint64_t n, uint64_t *mul, uint64_t *add, uint64_t a, uint64_t c,
                        const uint64_t *t1, const uint64_t *t2) {
  if (n <= 1) {
    *mul = n ? a : 1;
    *add = n ? c : 0;
    return;
  }
  uint64_t A = 1;
  for (int i = 0; i < 64; ++i)
    if ((n >> i) & 1) A *= t1[i];
  uint64_t B = 0;
  if (c) {
    // S = 1 + a + ... + a^(n-1), from the set bits of n - 1, highest first.
    uint64_t s = 1, f = 1;
    for (int i = 63; i >= 0; --i)
      if (((n - 1) >> i) & 1) {
        s += f * t2[i];
        f *= t1[i];
      }
    B = c * s;
  }
  *mul = A;
  *add = B;
}

}  // extern "C"
