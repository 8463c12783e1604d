// The optimisers' attribute record: two settings a caller owns and any
// number of optimiser calls read. It has no lock and no process tie; each
// process holds its own record.
#include <cstdlib>

#include "vrenk_errors.h"
#include "vrenk_optim_attr.h"

namespace {

int *field(kov_qp_attr_s *r, int request) {
  if (!r) return nullptr;
  switch (request) {
    case KOV_QP_SOLVER_TYPE: return &r->solver_type;
    case KOV_QP_VERBOSITY: return &r->verbosity;
    default: return nullptr;
  }
}

}  // namespace

extern "C" {

int KOV_qp_attr_init(KOV_qp_attr_t *attr) {
  auto *r = static_cast<kov_qp_attr_s *>(std::calloc(1, sizeof(kov_qp_attr_s)));
  if (!r) KOV_i_error_malloc();
  *attr = r;
  return 0;
}

int KOV_qp_attr_set(KOV_qp_attr_t attr, int request, int *value) {
  if (int *f = field(static_cast<kov_qp_attr_s *>(attr), request)) *f = *value;
  return 0;
}

int KOV_qp_attr_destroy(KOV_qp_attr_t *attr) {
  std::free(*attr);
  *attr = nullptr;
  return 0;
}

int KOV_i_qp_attr_get(KOV_qp_attr_t attr, int request, int *value) {
  if (const int *f = field(static_cast<kov_qp_attr_s *>(attr), request)) *value = *f;
  return 0;
}

}  // extern "C"
