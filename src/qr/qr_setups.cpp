// The QR setups on the setup registry (kov::Setups): a record owns its
// tau; the ids are agreed by every process before one is handed out, and
// a freed id reads -1.
#include <cstdlib>
#include <memory>

#include <kov/kov-c.h>

#include "vrenk_qr.h"
#include "vrenk_setups.hpp"

namespace {

struct QrSetup : qr_setup_s {
  static constexpr int freed_id = -1;
  explicit QrSetup(const qr_setup_s &r) : qr_setup_s(r) {}
  ~QrSetup() { std::free(tau); }
  QrSetup(const QrSetup &) = delete;
  QrSetup &operator=(const QrSetup &) = delete;
};

using Registry = kov::Setups<QrSetup>;

}  // namespace

namespace kov::dense {

std::shared_ptr<const qr_setup_s> qr_find(int id) { return Registry::get().find(id); }

}  // namespace kov::dense

extern "C" {

int kov_i_qr_register(int type, void *tau, int min_mn, int row_axis, int col_axis) {
  return Registry::get().add(std::make_shared<QrSetup>(
      qr_setup_s{VRENK_MAGIC_QR_SETUP, type, tau, min_mn, 0, row_axis, col_axis}));
}

int kov_i_qr_free(int *id) { return Registry::get().remove(id); }

}  // extern "C"
