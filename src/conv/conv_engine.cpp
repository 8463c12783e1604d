// The engine of the convolution family: brings the operands into the
// engine layout (every axis but the last whole, the last in blocks of
// ceil(n / P) over the P processes of A's grid from coordinate 0), pads
// them with zeros to the transform size, runs the engine of the rank,
// normalises, and moves the result into C.
//
// Operands that already have the engine layout and the transform size are
// handed to the engine themselves and come back holding its intermediate
// data; an operand that had to be copied or padded is left as it was. Every
// step is collective over the calling thread's world; the check comes
// first and reads only global data, so a refused call changes nothing.
#include <kov/kov-c.h>

#include "vrenk_conv.h"
#include "conv_pointwise.hpp"
#include "vrenk_desc.h"
#include "vrenk_entry.hpp"
#include "vrenk_errors.h"
#include "vrenk_handles.h"
#include "vrenk_locks.h"
#include "vrenk_movers.h"
#include "vrenk_relayout.h"

namespace {

using namespace kov::conv;

// An array the engine works on, and whether the call declared it.
struct Held {
  VRENK_descriptor_p d = nullptr;
  bool own = false;
  void release() {
    if (own) {
      KOV_array_t h = d;
      VRENK_free(&h);
    }
    own = false;
  }
};

Held engine_layout(VRENK_descriptor_p x, VRENK_procgrid_desc_p grid, bool copy) {
  VRENK_descriptor_p d = engine_form(x, grid, copy);
  return {d, d != x};
}

bool same_extents(VRENK_descriptor_p x, const int *e) {
  for (int i = 0; i < x->rank; ++i)
    if (x->extents[i] != e[i]) return false;
  return true;
}

// x padded to extents e, or x itself when it has them.
Held padded(VRENK_descriptor_p x, const int *e) {
  if (same_extents(x, e)) return {x, false};
  KOV_array_t t = nullptr;
  KOV_i_zero_pad(x, &t, e, 1);
  return {VRENK_i_translate_to_vrenk_desc(t), true};
}

template <class R>
void scale(R *x, long n, R f) {
  for (long i = 0; i < n; ++i) x[i] *= f;
}

// Every local element of c times 1/n (both parts of a complex element);
// the factor is computed in double and rounded once for single precision.
void normalise(VRENK_descriptor_p c) {
  double n = c->extents[0];
  if (c->rank == 2) n *= c->extents[1];
  const bool real = c->type == KOV_TYPE_REAL4 || c->type == KOV_TYPE_REAL8;
  // The distributed real rank-1 transform scales by N/2.
  if (c->rank == 1 && real && kov::grid_count(c->procgrid_descriptor) > 1) n /= 2;
  const double f = 1.0 / n;
  long count = local_count(c);
  if (!real) count *= 2;
  if (count < 1 || !c->local_data_address) return;
  if (c->type == KOV_TYPE_REAL4 || c->type == KOV_TYPE_CMPX8)
    scale(static_cast<float *>(c->local_data_address), count, static_cast<float>(f));
  else
    scale(static_cast<double *>(c->local_data_address), count, f);
}

}  // namespace

int KOV_i_conv(VRENK_descriptor_p a, VRENK_descriptor_p b, VRENK_descriptor_p c, int id, int op) {
  if (op == kAcorr) b = nullptr;
  // -2 stands for a setup's own check: a transform needs a setup.
  if (id < 0) return KOV_ERR_ARG_SETUP;
  KOV_CALL(kov_i_conv_args_check(a, b, c, id, op));
  int fid = -1;
  if (Lease s = find_setup(id)) fid = s->fid;
  VRENK_procgrid_desc_p grid = a->procgrid_descriptor;
  // The copies run over the operands' communicators.
  kov::DescLock operands(VRENK_PGRID_LOCK_NOBLACS, a, b, c);
  Held a1 = engine_layout(a, grid, true);
  Held c1 = engine_layout(c, grid, false);
  Held b1 = b ? engine_layout(b, grid, true) : Held{};
  const int *e = (op == kDeconv ? a : c)->extents;
  Held ap = padded(a1.d, e);
  Held bp = b1.d ? padded(b1.d, e) : Held{};
  Held cp = padded(c1.d, e);
  int rc = 0;
  {
    // The engines run over the grid's communicators.
    kov::DescLock lock(VRENK_PGRID_LOCK_NOBLACS, ap.d, bp.d, cp.d);
    rc = a->rank == 1 ? kov_i_conv_1d(ap.d, bp.d, cp.d, fid, op) : kov_i_conv_2d(ap.d, bp.d, cp.d, fid, op);
    normalise(cp.d);
  }
  ap.release();
  bp.release();
  a1.release();
  b1.release();
  if (cp.own) {
    KOV_array_t h = c1.d;
    KOV_i_zero_pad(cp.d, &h, c1.d->extents, 0);
    cp.release();
  }
  if (c1.own) {
    VRENK_i_new_send(c1.d, c, nullptr);
    c1.release();
  }
  return rc;
}
