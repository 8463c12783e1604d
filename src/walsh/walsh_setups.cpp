// The Walsh setups on the setup registry (kov::Setups). A setup depends
// only on the rank and the two lengths (a, b) of the transform: rank 1 of
// length a * b seen as an a x b column-major matrix, or rank 2 of extents
// a x b. It holds the factor tables of both lengths and serves every
// element type and layout of that shape; an array that does not fit it is
// refused by the drivers. The ids are agreed by every process before one
// is handed out and never reused; a freed id reads 0.
//
// The setup and its free report nothing: their codes are the answer.
#include <memory>

#include <kov/kov-c.h>

#include "vrenk_entry.hpp"
#include "vrenk_errors.h"
#include "vrenk_handles.h"
#include "vrenk_setups.hpp"
#include "vrenk_walsh.h"

namespace {

struct WalshSetup : walsh_setup_rec {
  static constexpr int freed_id = 0;
  int setup_id = 0;
};

// The list of Walsh setups; its mutex guards the list alone and is never
// held across the id agreement.
using Walsh_list = kov::Setups<WalshSetup>;

bool power_of_two(int n) { return n > 0 && (n & (n - 1)) == 0; }

}  // namespace

int kov_i_get_walsh_setup(int id, std::shared_ptr<const walsh_setup_rec> *out) {
  *out = Walsh_list::get().find(id);
  return 0;
}

extern "C" {

int kov_i_walsh_setup_check(VRENK_descriptor_p a, int la, int lb) {
  if (int rc = validate_vrenk_array(a)) return rc;
  if (a->rank == 1) {
    const int n = a->extents[0];
    if (!power_of_two(n) || la < 1 || lb < 1 || static_cast<long long>(la) * lb != n)
      return KOV_ERR_ARG_EXTENTS;
    return 0;
  }
  if (a->rank == 2) return power_of_two(la) && power_of_two(lb) ? 0 : KOV_ERR_ARG_EXTENTS;
  return KOV_ERR_ARG_RANK;
}

int kov_i_walsh_setup(VRENK_descriptor_p a, int *id, const int *pair) {
  *id = -1;
  int la = 0, lb = 0;
  if (a->rank == 1) {
    // The pair is required for rank 1; a descriptor that fails validation
    // answers its own code first.
    if (int rc = validate_vrenk_array(a)) return rc;
    if (!pair) return KOV_ERR_ARG_NULL;
    la = pair[0];
    lb = pair[1];
  } else if (a->rank >= 2) {
    la = a->extents[0];
    lb = a->extents[1];
  }
  if (int rc = kov_i_walsh_setup_check(a, la, lb)) return rc;
  auto r = std::make_shared<WalshSetup>();
  r->rank = a->rank;
  r->a = la;
  r->b = lb;
  pwfftfi_(&la, &lb, r->table_a, r->table_b);
  *id = Walsh_list::get().add(r);
  return 0;
}

// The setup and its free report nothing of their own.
constexpr kov::Road kQuiet{.report = kov::Report::none};

int KOV_walsh_setup(KOV_array_t a, int *setup_id, int *pair) {
  return kov::entry<kQuiet>("KOV_walsh_setup", [&](kov::Call &call) {
    VRENK_descriptor_p da = VRENK_i_translate_to_vrenk_desc(a);
    call.lock(VRENK_PGRID_LOCK_ALL, da);
    if (!setup_id) return KOV_ERR_ARG_NULL;
    return kov_i_walsh_setup(da, setup_id, pair);
  });
}

int KOV_walsh_free_setup(int *setup_id) {
  if (!setup_id) return KOV_ERR_ARG_SETUP;
  return kov::guarded([&] {
    const int rc = Walsh_list::get().remove(setup_id);
    *setup_id = 0;
    return rc;
  });
}

}  // extern "C"
