// The public entries of the convolution family: KOV_conv, KOV_deconv,
// KOV_corr and KOV_acorr, their setups and frees. Every entry opens its
// scope, translates and locks its arrays and hands them on with the number
// of its operation. The transforms report nothing (their code is the
// answer); the setups report a failing code, unless the FFT setup they
// made has reported it already; the frees answer 33 silently for an id
// that is not a convolution setup. Any free releases a setup made by any
// of the four setup entries.
#include <kov/kov-c.h>

#include "vrenk_conv.h"
#include "vrenk_entry.hpp"
#include "vrenk_errors.h"
#include "vrenk_handles.h"

namespace {

constexpr kov::Road kQuiet{.report = kov::Report::none};


int transform(const char *name, KOV_array_t a, KOV_array_t b, KOV_array_t c, int id, int op) {
  return kov::entry<kQuiet>(name, [&](kov::Call &call) {
    VRENK_descriptor_p da = VRENK_i_translate_to_vrenk_desc(a);
    VRENK_descriptor_p db = op == kov::conv::kAcorr ? nullptr : VRENK_i_translate_to_vrenk_desc(b);
    VRENK_descriptor_p dc = VRENK_i_translate_to_vrenk_desc(c);
    call.lock(VRENK_PGRID_LOCK_NONE, da, db, dc);
    return KOV_i_conv(da, db, dc, id, op);
  });
}

int setup(const char *name, KOV_array_t a, KOV_array_t b, KOV_array_t c, int *id, int op) {
  return kov::entry(name, [&](kov::Call &call) {
    VRENK_descriptor_p da = VRENK_i_translate_to_vrenk_desc(a);
    VRENK_descriptor_p db = op == kov::conv::kAcorr ? nullptr : VRENK_i_translate_to_vrenk_desc(b);
    VRENK_descriptor_p dc = VRENK_i_translate_to_vrenk_desc(c);
    call.lock(VRENK_PGRID_LOCK_NONE, da, db, dc);
    if (!id) return call.arg(KOV_ERR_ARG_NULL, op == kov::conv::kAcorr ? 3 : 4);
    bool reported = false;
    const int rc = KOV_i_conv_setup(da, db, dc, id, op, &reported);
    return reported ? call.reported(rc) : rc;
  });
}

}  // namespace

extern "C" {

int KOV_conv(KOV_array_t a, KOV_array_t b, KOV_array_t c, int setup_id) {
  return transform("KOV_conv", a, b, c, setup_id, kov::conv::kConv);
}
int KOV_deconv(KOV_array_t a, KOV_array_t b, KOV_array_t c, int setup_id) {
  return transform("KOV_deconv", a, b, c, setup_id, kov::conv::kDeconv);
}
int KOV_corr(KOV_array_t a, KOV_array_t b, KOV_array_t c, int setup_id) {
  return transform("KOV_corr", a, b, c, setup_id, kov::conv::kCorr);
}
int KOV_acorr(KOV_array_t a, KOV_array_t c, int setup_id) {
  return transform("KOV_acorr", a, nullptr, c, setup_id, kov::conv::kAcorr);
}

int KOV_conv_setup(KOV_array_t a, KOV_array_t b, KOV_array_t c, int *setup_id) {
  return setup("KOV_conv_setup", a, b, c, setup_id, kov::conv::kConv);
}
int KOV_deconv_setup(KOV_array_t a, KOV_array_t b, KOV_array_t c, int *setup_id) {
  return setup("KOV_deconv_setup", a, b, c, setup_id, kov::conv::kDeconv);
}
int KOV_corr_setup(KOV_array_t a, KOV_array_t b, KOV_array_t c, int *setup_id) {
  return setup("KOV_corr_setup", a, b, c, setup_id, kov::conv::kCorr);
}
int KOV_acorr_setup(KOV_array_t a, KOV_array_t c, int *setup_id) {
  return setup("KOV_acorr_setup", a, nullptr, c, setup_id, kov::conv::kAcorr);
}

int KOV_conv_free_setup(int setup_id) {
  return kov::entry<kQuiet>("KOV_conv_free_setup", [&] { return kov_i_conv_free_setup(setup_id); });
}
int KOV_deconv_free_setup(int setup_id) { return KOV_conv_free_setup(setup_id); }
int KOV_corr_free_setup(int setup_id) { return KOV_conv_free_setup(setup_id); }
int KOV_acorr_free_setup(int setup_id) { return KOV_conv_free_setup(setup_id); }

}  // extern "C"
