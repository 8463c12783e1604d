// The QR setup list: one node per factorisation, appended at the tail,
// ids counted per process from 1 and never reused. One mutex guards the
// list, the counter and every lookup; it is never held during a
// factorisation.
#include <cstdlib>
#include <mutex>

#include <kov/kov-c.h>

#include "vrenk_dense_util.hpp"
#include "vrenk_qr.h"

namespace {

gen_list_s *G_qr_list = nullptr;
int32_t G_qr_id = 0;
std::mutex qr_setup_mutex;

qr_setup_s *record_of(const gen_list_s *node) {
  qr_setup_s *r = static_cast<qr_setup_s *>(node->data);
  return r && r->magic == VRENK_MAGIC_QR_SETUP ? r : nullptr;
}

}  // namespace

extern "C" {

int kov_i_qr_register(int type, void *tau, int min_mn, int row_axis, int col_axis) {
  using kov::dense::checked_alloc;
  std::lock_guard<std::mutex> hold(qr_setup_mutex);
  const int id = ++G_qr_id;
  auto *r = static_cast<qr_setup_s *>(checked_alloc(sizeof(qr_setup_s)));
  *r = qr_setup_s{VRENK_MAGIC_QR_SETUP, type, tau, min_mn, id, row_axis, col_axis};
  auto *node = static_cast<gen_list_s *>(checked_alloc(sizeof(gen_list_s)));
  *node = gen_list_s{id, r, nullptr};
  gen_list_s **tail = &G_qr_list;
  while (*tail) tail = &(*tail)->next;
  *tail = node;
  return id;
}

int kov_i_qr_lookup(int id, qr_setup_s *out) {
  std::lock_guard<std::mutex> hold(qr_setup_mutex);
  for (const gen_list_s *p = G_qr_list; p; p = p->next) {
    if (p->id != id) continue;
    const qr_setup_s *r = record_of(p);
    if (!r) return KOV_ERR_ARG_SETUP;
    *out = *r;
    return 0;
  }
  return KOV_ERR_ARG_SETUP;
}

int kov_i_qr_free(int *id) {
  std::lock_guard<std::mutex> hold(qr_setup_mutex);
  for (gen_list_s **p = &G_qr_list; *p; p = &(*p)->next) {
    gen_list_s *node = *p;
    if (node->id != *id) continue;
    qr_setup_s *r = record_of(node);
    if (!r) return KOV_ERR_ARG_SETUP;
    std::free(r->tau);
    std::free(r);
    *p = node->next;
    std::free(node);
    *id = -1;
    return 0;
  }
  return KOV_ERR_ARG_SETUP;
}

}  // extern "C"
