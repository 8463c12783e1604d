// The operand proxy (see vrenk_operand_proxy.hpp).
#include "vrenk_operand_proxy.hpp"

#include "vrenk_desc.h"
#include "vrenk_errors.h"
#include "vrenk_movers.h"
#include "vrenk_storage_order.h"

namespace kov {

namespace {

// A second stand-in given to a proxy that holds one.
constexpr int kHeldTwice = 1;

}  // namespace

int Proxy::send(VRENK_descriptor_p copy, VRENK_descriptor_p operand, const int *map) {
  return VRENK_i_new_send(copy, operand, map);
}

int Proxy::copy(VRENK_descriptor_p copy, VRENK_descriptor_p operand, const int *) {
  return VRENK_i_copy_array(copy, operand);
}

int Proxy::local(VRENK_descriptor_p copy, VRENK_descriptor_p operand, const int *) {
  VRENK_i_copy_local_elements(copy, operand);
  return 0;
}

Proxy::Proxy(VRENK_descriptor_p operand, Access mode, Back back)
    : a_(operand), d_(operand), mode_(mode), back_(back) {}

Proxy::Proxy(ByColumns, VRENK_descriptor_p operand, Access mode) : Proxy(operand, mode, local) {
  if (!operand || VRENK_i_column_storage(operand)) return;
  d_ = VRENK_i_column_major_twin(operand);
  if (fill()) VRENK_i_copy_local_elements(operand, d_);
}

Proxy::~Proxy() { release(); }

void Proxy::release() {
  if (!copied()) return;
  write_back();
  lock_.release();
  KOV_array_t h = d_;
  VRENK_free(&h);
  d_ = a_;
}

void Proxy::hold(VRENK_descriptor_p stand_in, int lock_level) {
  if (copied()) KOV_i_error_internal("operand_proxy", kHeldTwice);
  d_ = stand_in ? stand_in : a_;
  done_ = false;
  if (copied() && lock_level >= 0) lock_.take(lock_level, d_);
}

void Proxy::exchange_axes01() {
  int *m = map();
  for (int k = 0; k < VRENK_MAX_RANK; ++k) m[k] = k;
  m[0] = 1;
  m[1] = 0;
}

VRENK_descriptor_p Proxy::take() {
  if (!copied()) return nullptr;
  lock_.release();
  VRENK_descriptor_p copy = d_;
  d_ = a_;
  return copy;
}

int Proxy::write_back() {
  if (done_ || !copied() || mode_ == Access::read) return 0;
  done_ = true;
  return back_(d_, a_, mapped_ ? map_ : nullptr);
}

}  // namespace kov
