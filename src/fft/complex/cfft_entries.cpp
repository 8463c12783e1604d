// The public complex FFT: KOV_fft and KOV_ifft over every axis of an array
// of rank 1 to 3, KOV_fft_detailed along one axis of an array of any rank,
// KOV_fft_setup and KOV_fft_free_setup around them. Directions: +1 the
// forward transform (exponent -2 pi i), -1 the inverse; nothing is scaled.
//
// Every check reads data every process holds alike (the descriptor, the
// grid's process count, the setup list, whose ids agree), so every process
// answers the same code before anything moves, and a refused call leaves
// the array as it was. In order:
//   KOV_fft, KOV_ifft     the array's validation; rank 1 to 3 (213);
//                         complex type (35); a distributed rank-1 extent N
//                         with N mod P^2 = 0, P the process count of the
//                         array's grid (212); a setup id in the list and
//                         made for this array: type, rank, extents and
//                         layout (33)
//   KOV_fft_detailed      validation; complex (35); the extent rule (212);
//                         the setup (33); 0 <= axis < rank (32); iflag
//                         +1 or -1 (211)
//   KOV_fft_setup         validation; complex (35); the extent rule (212);
//                         a builder that cannot declare its work array
//                         answers 91, the id staying -1
//   KOV_fft_free_setup    an id not in the list (33)
//
// Dispatch: an array that lies on one process is transformed by its home
// process, KOV_fft axis by axis through the public KOV_fft_detailed (each
// a call of its own, on every process); a distributed rank-1 array by the
// six-step transform, which KOV_fft_detailed reaches through the public
// KOV_fft and KOV_ifft; a distributed array of rank 2 or more by the
// multi-axis route.
//
// The descriptor lock asks for the grid's communicators: the distributed
// routes run over them, also on a thread communicator of the caller's.
#include <kov/kov-c.h>

#include "vrenk_cfft_setups.hpp"
#include "vrenk_entry.hpp"
#include "vrenk_errors.h"
#include "vrenk_handles.h"
#include "vrenk_query.h"
#include "vrenk_safety.h"

namespace {

using namespace kov::fft;

bool is_complex(VRENK_descriptor_p a) {
  return a->type == KOV_TYPE_CMPX8 || a->type == KOV_TYPE_CMPX16;
}

// A distributed rank-1 array must split into P^2 equal parts.
int extent_rule(VRENK_descriptor_p a) {
  if (a->rank == 1 && !VRENK_i_e_islocal(a) && !can_do_1d_fft(a)) return KOV_ERR_FFT_EXTSQPROCS;
  return 0;
}

// The setup must be in the list and made for an array like a.
int setup_fits(VRENK_descriptor_p a, int id) {
  Lease s = locate_setup(id);
  if (!s || s->made.differs(a, true) != 0) return KOV_ERR_ARG_SETUP;
  return 0;
}

constexpr int kLockLevel = VRENK_PGRID_LOCK_NOBLACS;

int transform_all(const char *name, KOV_array_t a, int id, int direction) {
  return kov::entry(name, [&](kov::Call &call) {
    VRENK_descriptor_p da = VRENK_i_translate_to_vrenk_desc(a);
    call.lock(kLockLevel, da);
    KOV_CALL(validate_vrenk_array(da));
    if (da->rank < 1 || da->rank > 3) return KOV_ERR_FFT_RANKGT3;
    if (!is_complex(da)) return KOV_ERR_ARG_NCOMPLEX;
    KOV_CALL(extent_rule(da));
    KOV_CALL(setup_fits(da, id));
    if (VRENK_i_e_islocal(da)) {
      for (int k = 0; k < da->rank; ++k) KOV_fft_detailed(a, id, direction, k);
    } else if (da->rank == 1) {
      VRENK_i_fft_detailed_1d(da, id, direction);
    } else {
      VRENK_i_fft_distributed(da, id, direction, -1);
    }
    return 0;
  });
}

}  // namespace

extern "C" {

int KOV_fft(KOV_array_t a, int setup_id) { return transform_all("KOV_fft", a, setup_id, 1); }

int KOV_ifft(KOV_array_t a, int setup_id) { return transform_all("KOV_ifft", a, setup_id, -1); }

int KOV_fft_detailed(KOV_array_t a, int setup_id, int iflag, int axis) {
  return kov::entry("KOV_fft_detailed", [&](kov::Call &call) {
    VRENK_descriptor_p da = VRENK_i_translate_to_vrenk_desc(a);
    call.lock(kLockLevel, da);
    KOV_CALL(validate_vrenk_array(da));
    if (!is_complex(da)) return KOV_ERR_ARG_NCOMPLEX;
    KOV_CALL(extent_rule(da));
    KOV_CALL(setup_fits(da, setup_id));
    KOV_CALL(validate_axis(da, axis));
    if (iflag != 1 && iflag != -1) return KOV_ERR_FFT_INVIFLAG;
    if (VRENK_i_e_islocal(da))
      VRENK_i_local_fft_detailed(da, setup_id, iflag, axis);
    else if (da->rank >= 2)
      VRENK_i_fft_distributed(da, setup_id, iflag, axis);
    else if (iflag == 1)
      KOV_fft(a, setup_id);
    else
      KOV_ifft(a, setup_id);
    return 0;
  });
}

int KOV_fft_setup(KOV_array_t a, int *setup_id) {
  return kov::entry("KOV_fft_setup", [&](kov::Call &call) {
    VRENK_descriptor_p da = VRENK_i_translate_to_vrenk_desc(a);
    call.lock(kLockLevel, da);
    if (!setup_id) return call.arg(KOV_ERR_ARG_NULL, 2);
    *setup_id = -1;
    KOV_CALL(validate_vrenk_array(da));
    if (!is_complex(da)) return KOV_ERR_ARG_NCOMPLEX;
    KOV_CALL(extent_rule(da));
    int id = -1;
    if (VRENK_i_e_islocal(da))
      id = VRENK_i_local_fft_setup(da);
    else if (da->rank == 1)
      id = VRENK_i_fft_setup_1d(da);
    else
      id = VRENK_i_fft_setup_23d(da);
    if (id == -1) return KOV_ERR_MEMALLOC;
    *setup_id = id;
    return 0;
  });
}

int KOV_fft_free_setup(int setup_id) {
  return kov::entry("KOV_fft_free_setup", [&] { return SetupList::get().remove(&setup_id); });
}

}  // extern "C"
