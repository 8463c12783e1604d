// The normal operator of the singular value drivers: A^T A or A^H A in two
// products through t = A x.
#include "operators.hpp"

#include <kov/kov_errno-c.h>

#include "vrenk_errors.h"

namespace kov::eigen_iter {

namespace {

// The sparse product's own report: it opens no scope of its own.
int reported(int rc) {
  if (rc) KOV_i_perror(rc);
  return rc;
}

}  // namespace

Normal::Normal(void *a, int kind, int m, int n, int type, bool complex) : a_(a), kind_(kind), complex_(complex) {
  const auto t = static_cast<KOV_data_type>(type);
  // The declarations' and the transpose's codes are reported by them; a
  // failure shows again in the products that use what they made.
  if (kind == kDense) {
    int extents[2] = {n, m}, local[2] = {1, 0}, perm[2] = {1, 0};
    KOV_declare(&at_, 2, extents, t, local, KOV_USE_MALLOC);
    if (at_) KOV_trans(a, at_, perm);
  } else {
    void *record = nullptr;
    KOV_i_translate_desc(a, &record);
    sparse_ = static_cast<Sparse_desc_p>(record);
  }
  KOV_declare(&t_, 1, &m, t, nullptr, KOV_USE_MALLOC);
}

Normal::~Normal() {
  if (at_) KOV_free(&at_);
  if (t_) KOV_free(&t_);
}

int Normal::operator()(KOV_array_t y, KOV_array_t x) const {
  if (kind_ == kDense) {
    const int r1 = KOV_mat_vec_mult_noadd(t_, a_, x, 0, 0, 1, 0);
    const int r2 = complex_ ? KOV_mat_vec_mult_c1_noadd(y, at_, t_, 0, 0, 1, 0)
                            : KOV_mat_vec_mult_noadd(y, at_, t_, 0, 0, 1, 0);
    return r1 ? r1 : r2;
  }
  auto dx = static_cast<VRENK_descriptor_p>(x), dy = static_cast<VRENK_descriptor_p>(y),
       dt = static_cast<VRENK_descriptor_p>(t_);
  const int r1 = reported(KOV_i_matvec_sparse('n', sparse_, dx, dt));
  const int r2 = reported(KOV_i_matvec_sparse(complex_ ? 'c' : 't', sparse_, dt, dy));
  return r1 ? r1 : r2;
}

}  // namespace kov::eigen_iter
