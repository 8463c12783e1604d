// The cosine transform's public entries and their cores, on the setups,
// checks and drivers the cosine and sine families share
// (vrenk_r2r_family.hpp). The setup and the transform open the scope
// "KOV_dct_iv", under which the real FFT's size check prints its refusals;
// otherwise they report nothing: their codes are the answer. The free
// opens no scope and takes no lock.
#include <kov/kov-c.h>

#include "vrenk_dct.hpp"
#include "vrenk_entry.hpp"
#include "vrenk_handles.h"

namespace {

using kov::dct::Cosine;
namespace r2r = kov::r2r;

constexpr kov::Road kQuiet{.report = kov::Report::none};

}  // namespace

extern "C" {

int kov_i_dct_iv(VRENK_descriptor_p a, int id, int direction) { return r2r::transform<Cosine>(a, id, direction); }

int kov_i_dct_iv_args_check(VRENK_descriptor_p a) { return r2r::args_check(a); }

int kov_i_dct_iv_setup(VRENK_descriptor_p a, int *id) { return r2r::setup<Cosine>(a, id); }

// The builders of the three ranks are one: each checks nothing and links
// the record it makes for the array's rank.
int kov_i_dct_iv_setup_1d(VRENK_descriptor_p a, int *id) { return r2r::build<Cosine>(a, id); }
int kov_i_dct_iv_setup_2d(VRENK_descriptor_p a, int *id) { return r2r::build<Cosine>(a, id); }
int kov_i_dct_iv_setup_3d(VRENK_descriptor_p a, int *id) { return r2r::build<Cosine>(a, id); }

int kov_i_dct_iv_free_setup(int *id) { return r2r::free_setup<Cosine>(id); }

// The drivers by rank, through the dispatch, which finds and checks the
// setup and leases it for the call.
int kov_i_dct_iv_1d(VRENK_descriptor_p a, int id, int direction) { return r2r::transform<Cosine>(a, id, direction); }
int kov_i_dct_iv_2d(VRENK_descriptor_p a, int id, int direction) { return r2r::transform<Cosine>(a, id, direction); }
int kov_i_dct_iv_3d(VRENK_descriptor_p a, int id, int direction) { return r2r::transform<Cosine>(a, id, direction); }

int KOV_dct_iv_setup(KOV_array_t a, int *setup_id) {
  return kov::entry<kQuiet>(Cosine::entry, [&](kov::Call &call) {
    VRENK_descriptor_p da = VRENK_i_translate_to_vrenk_desc(a);
    call.lock(VRENK_PGRID_LOCK_NONE, da);
    if (!setup_id) return KOV_ERR_ARG_NULL;
    return kov_i_dct_iv_setup(da, setup_id);
  });
}

int KOV_dct_iv(KOV_array_t a, int setup_id, int direction) {
  return kov::entry<kQuiet>(Cosine::entry, [&](kov::Call &call) {
    VRENK_descriptor_p da = VRENK_i_translate_to_vrenk_desc(a);
    call.lock(VRENK_PGRID_LOCK_NONE, da);
    return kov_i_dct_iv(da, setup_id, direction);
  });
}

int KOV_dct_iv_free_setup(int *setup_id) {
  return kov::guarded([&] { return kov_i_dct_iv_free_setup(setup_id); });
}

}  // extern "C"
