// The private record of the Krylov methods and the operations they share:
// the product (single-node or message path, by the state), the
// preconditioner, the global 2-norm and the starting residual. The work
// vectors are laid out exactly like b and made once per method call.
#include <kov/kov_errno-c.h>

#include "vrenk_desc.h"
#include "vrenk_elem_types.hpp"
#include "vrenk_iter.h"
#include "vrenk_movers.h"
#include "vrenk_query.h"
#include "vrenk_spmv.h"
#include "vrenk_vec_kernels.h"

extern "C" {

krylov_work_s *KOV_i_krylov_make(VRENK_descriptor_p b, int count) {
  auto *w = new krylov_work_s{b->type, count, new KOV_array_t[static_cast<std::size_t>(count)]()};
  for (int k = 0; k < count; ++k) KOV_i_duplicate_array(b, &w->vectors[k]);
  return w;
}

void KOV_i_krylov_free(krylov_work_s *w) {
  if (!w) return;
  for (int k = 0; k < w->count; ++k)
    if (w->vectors[k]) VRENK_free(&w->vectors[k]);
  delete[] w->vectors;
  delete w;
}

int KOV_i_iter_product(iter_state_s *state, Sparse_desc_p A, VRENK_descriptor_p v, VRENK_descriptor_p w) {
  return state->smp ? KOV_i_smp_itspmv(state, A, v, w) : KOV_i_matvec_sparse('n', A, v, w);
}

int KOV_i_iter_pcvec(iter_state_s *state, VRENK_descriptor_p v, VRENK_descriptor_p w) {
  return KOV_i_pcvec(state->pc, state->pc_data, v, w);
}

int KOV_i_iter_norm(VRENK_descriptor_p v, void *norm) { return KOV_gbl_2_norm(norm, v); }

int KOV_i_iter_start_residual(iter_state_s *state, Sparse_desc_p A, VRENK_descriptor_p x, VRENK_descriptor_p b,
                              VRENK_descriptor_p r) {
  if (state->zero_init) return VRENK_i_copy_array(b, r);
  if (int rc = KOV_i_iter_product(state, A, x, r)) return rc;
  return kov::dispatch_type<kov::FloatingTypes>(b->type, [&](auto e) {
    using T = typename decltype(e)::type;
    T minus_one = kov::from_real<T>(-1);
    return KOV_i_aypx(&minus_one, b, r);
  });
}

int KOV_i_iter_residual(iter_state_s *state, Sparse_desc_p A, VRENK_descriptor_p x, VRENK_descriptor_p b,
                        VRENK_descriptor_p r) {
  const int rc = KOV_i_iter_start_residual(state, A, x, b, r);
  if (state->pc == KOV_none) return rc;
  return KOV_i_pcvec(state->pc, state->pc_data, r, r);
}

}  // extern "C"
