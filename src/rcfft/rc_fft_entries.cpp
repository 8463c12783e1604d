// The public real transforms: KOV_rc_fft (real to packed half spectrum)
// and KOV_cr_fft (back). Each opens its scope, translates and locks the
// array and hands it to the driver, which reports its one refusal itself
// (33 for an id that is not a real FFT setup of this array); the size
// checks ran when the setup was made.
#include <kov/kov-c.h>

#include "vrenk_entry.hpp"
#include "vrenk_handles.h"
#include "vrenk_rcfft.h"

namespace {

constexpr kov::Road kDriverReports{.report = kov::Report::none};

int run(const char *name, KOV_array_t a, int id, int direction) {
  return kov::entry<kDriverReports>(name, [&](kov::Call &call) {
    VRENK_descriptor_p da = VRENK_i_translate_to_vrenk_desc(a);
    call.lock(VRENK_PGRID_LOCK_NONE, da);
    return VRENK_i_rc_fft(da, id, direction);
  });
}

}  // namespace

extern "C" {

int KOV_rc_fft(KOV_array_t a, int setup_id) { return run("KOV_rc_fft", a, setup_id, 1); }

int KOV_cr_fft(KOV_array_t a, int setup_id) { return run("KOV_cr_fft", a, setup_id, 2); }

}  // extern "C"
