// The sine transform's public entries and their cores, on the setups,
// checks and drivers the cosine and sine families share
// (vrenk_r2r_family.hpp). The setup and the transform open the scope
// "KOV_dst", under which the real FFT's size check prints its refusals;
// otherwise they report nothing: their codes are the answer. The free
// opens no scope and takes no lock.
#include <kov/kov-c.h>

#include "vrenk_dst.hpp"
#include "vrenk_entry.hpp"
#include "vrenk_handles.h"

namespace {

using kov::dst::Sine;
namespace r2r = kov::r2r;

constexpr kov::Road kQuiet{.report = kov::Report::none};

// The sine transform has no direction.
constexpr int kNoDirection = 0;

}  // namespace

extern "C" {

int kov_i_dst(VRENK_descriptor_p a, int id) { return r2r::transform<Sine>(a, id, kNoDirection); }

int kov_i_dst_args_check(VRENK_descriptor_p a) { return r2r::args_check(a); }

int kov_i_dst_setup(VRENK_descriptor_p a, int *id) { return r2r::setup<Sine>(a, id); }

// The builders of the three ranks are one: each checks nothing and links
// the record it makes for the array's rank.
int kov_i_dst_setup_1d(VRENK_descriptor_p a, int *id) { return r2r::build<Sine>(a, id); }
int kov_i_dst_setup_2d(VRENK_descriptor_p a, int *id) { return r2r::build<Sine>(a, id); }
int kov_i_dst_setup_3d(VRENK_descriptor_p a, int *id) { return r2r::build<Sine>(a, id); }

int kov_i_dst_free_setup(int *id) { return r2r::free_setup<Sine>(id); }

// The drivers by rank, through the dispatch, which finds and checks the
// setup and leases it for the call.
int kov_i_dst_1d(VRENK_descriptor_p a, int id) { return r2r::transform<Sine>(a, id, kNoDirection); }
int kov_i_dst_2d(VRENK_descriptor_p a, int id) { return r2r::transform<Sine>(a, id, kNoDirection); }
int kov_i_dst_3d(VRENK_descriptor_p a, int id) { return r2r::transform<Sine>(a, id, kNoDirection); }

int KOV_dst_setup(KOV_array_t a, int *setup_id) {
  return kov::entry<kQuiet>(Sine::entry, [&](kov::Call &call) {
    VRENK_descriptor_p da = VRENK_i_translate_to_vrenk_desc(a);
    call.lock(VRENK_PGRID_LOCK_NONE, da);
    if (!setup_id) return KOV_ERR_ARG_NULL;
    return kov_i_dst_setup(da, setup_id);
  });
}

int KOV_dst(KOV_array_t a, int setup_id) {
  return kov::entry<kQuiet>(Sine::entry, [&](kov::Call &call) {
    VRENK_descriptor_p da = VRENK_i_translate_to_vrenk_desc(a);
    call.lock(VRENK_PGRID_LOCK_NONE, da);
    return kov_i_dst(da, setup_id);
  });
}

int KOV_dst_free_setup(int *setup_id) {
  return kov::guarded([&] { return kov_i_dst_free_setup(setup_id); });
}

}  // extern "C"
