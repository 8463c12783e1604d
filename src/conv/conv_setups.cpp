// The convolution setups on the setup registry (kov::Setups) and the one
// argument check of the family.
//
// A setup is made collectively by every process of the calling thread's
// world: the FFT setup first (the real list's for float and double, the
// complex list's for the complex types), on the transform array in the
// engine layout, so that it fits the arrays the engine transforms; then
// the record is registered under an id every process agrees on. The
// registry's mutex guards the list alone: it is never held while the FFT
// setup is made or freed (both are collective), so the convolution list is
// always taken before (never while) an FFT list's mutex is held.
#include <algorithm>
#include <memory>

#include <kov/kov-c.h>

#include "vrenk_conv.h"
#include "vrenk_desc.h"
#include "vrenk_entry.hpp"
#include "vrenk_errors.h"
#include "vrenk_proc_grid.h"
#include "vrenk_relayout.h"
#include "vrenk_safety.h"

namespace kov::conv {

Lease find_setup(int id) { return id < 0 ? nullptr : G_conv_list::get().find(id); }

namespace {

bool real_type(int type) { return type == KOV_TYPE_REAL4 || type == KOV_TYPE_REAL8; }

// The array the FFT setup is made on: C, or A for deconvolution.
VRENK_descriptor_p transform_array(VRENK_descriptor_p a, VRENK_descriptor_p c, int op) {
  return op == kDeconv ? a : c;
}

std::vector<int> grid_procs(VRENK_descriptor_p a) {
  const int n = grid_count(a->procgrid_descriptor);
  const int32_t *t = VRENK_desc_pgrid_proc_table_ptr(a);
  return t ? std::vector<int>(t, t + n) : std::vector<int>();
}

// Whether the record was made for operands like these.
bool fits(const conv_setup_rec &s, VRENK_descriptor_p a, VRENK_descriptor_p c, int op) {
  VRENK_descriptor_p t = transform_array(a, c, op);
  if (s.type != a->type || s.rank != t->rank) return false;
  if (!std::equal(s.extents.begin(), s.extents.end(), t->extents)) return false;
  return s.procs == grid_procs(a);
}

// Whether extents a, b, c of one axis suit op.
bool extents_fit(int op, long a, long b, long c) {
  switch (op) {
    case kConv:
      return c >= a && c >= b;
    case kDeconv:
      return a >= b && a >= c;
    case kCorr:
      return c >= 2 * std::max(a, b) - 1;
    default:
      return c >= 2 * a - 1;
  }
}

}  // namespace

}  // namespace kov::conv

using namespace kov::conv;

int kov_i_conv_args_check(VRENK_descriptor_p a, VRENK_descriptor_p b, VRENK_descriptor_p c, int id, int op) {
  Lease s;
  if (id >= 0) {
    s = find_setup(id);
    if (!s) return KOV_ERR_ARG_SETUP;
  } else if (id != -2) {
    return KOV_ERR_ARG_SETUP;
  }
  if (op == kAcorr) b = nullptr;
  KOV_CALL(validate_vrenk_array(a));
  KOV_CALL(validate_vrenk_array(c));
  if (b) KOV_CALL(validate_vrenk_array(b));
  VRENK_descriptor_p list[3] = {a, c, b};
  const int n = b ? 3 : 2;
  if (!have_same_type(n, list)) return KOV_ERR_MATCH_DTYPE;
  if (!have_same_rank(n, list)) return KOV_ERR_MATCH_RANK;
  if (a->rank != 1 && a->rank != 2) return KOV_ERR_ARG_RANK;
  if (a->type == KOV_TYPE_INT4 || a->type == KOV_TYPE_INT8) return KOV_ERR_ARG_DTYPE;
  for (int i = 0; i < a->rank; ++i)
    if (!extents_fit(op, a->extents[i], b ? b->extents[i] : 0, c->extents[i])) return KOV_ERR_ARG_EXTENTS;
  if (s && !fits(*s, a, c, op)) return KOV_ERR_ARG_SETUP;
  return 0;
}

int KOV_i_conv_setup(VRENK_descriptor_p a, VRENK_descriptor_p b, VRENK_descriptor_p c, int *id, int op,
                     bool *reported) {
  *id = -1;
  *reported = false;
  KOV_CALL(kov_i_conv_args_check(a, b, c, -2, op));
  VRENK_descriptor_p s = transform_array(a, c, op);
  // The FFT setup is made on s in the engine layout over A's grid; an
  // array of that layout is declared for it when s has another.
  VRENK_descriptor_p t = engine_form(s, a->procgrid_descriptor, false);
  int fid = -1;
  const int rc = real_type(s->type) ? KOV_rc_fft_setup(t, &fid) : KOV_fft_setup(t, &fid);
  if (t != s) {
    KOV_array_t h = t;
    VRENK_free(&h);
  }
  if (rc) {
    *reported = true;
    return rc;
  }
  auto r = std::make_shared<conv_setup_rec>();
  r->fid = fid;
  r->type = s->type;
  r->op = op;
  r->rank = s->rank;
  r->extents.assign(s->extents, s->extents + s->rank);
  r->procs = grid_procs(a);
  *id = G_conv_list::get().add(std::move(r));
  return 0;
}

int kov_i_conv_free_setup(int id) {
  Lease s = find_setup(id);
  if (!s) return KOV_ERR_ARG_SETUP;
  int gone = id;
  if (G_conv_list::get().remove(&gone)) return KOV_ERR_ARG_SETUP;
  // The node is gone; its FFT setup goes after it, outside the list's mutex.
  const int rc = real_type(s->type) ? KOV_rc_fft_free_setup(s->fid) : KOV_fft_free_setup(s->fid);
  return rc ? KOV_ERR_ARG_SETUP : 0;
}
