// The entry of restarted GMRES: makes the method's record for the state's
// restart length m, runs the typed restart loop and frees the record. The
// Hessenberg matrix, the rotations and g live in one block of b's element
// type; the basis vectors beyond V_0 are made when a cycle first needs
// them and serve every later cycle.
#include <cstdlib>

#include <kov/kov_errno-c.h>

#include "vrenk_checked.h"
#include "vrenk_desc.h"
#include "vrenk_elem_types.hpp"
#include "vrenk_errors.h"
#include "vrenk_gmres.h"
#include "vrenk_query.h"

namespace {

// The typed restart loops in the order of the floating types.
constexpr KOV_i_iter_method kSolves[] = {KOV_i_gmres_solve_r4, KOV_i_gmres_solve_r8,
                                         KOV_i_gmres_solve_c8, KOV_i_gmres_solve_c16};

}  // namespace

extern "C" {

int KOV_i_gmres_setup(VRENK_descriptor_p b, iter_state_s *state) {
  const int64_t m = state->kspace < 0 ? 0 : state->kspace;
  // (m + 2)(m + 1) for hess, m + 1 each for cs and sn, m + 2 for g; with
  // m below 2^31 the sum fits whenever the square does.
  int64_t square = 0, bytes = 0;
  if (!kov::mul<int64_t>(m + 2, m + 1, &square)) KOV_i_error_malloc();
  const int64_t count = square + 3 * m + 4;
  if (!kov::mul<int64_t>(count, b->size, &bytes)) KOV_i_error_malloc();
  char *block =
      static_cast<char *>(std::calloc(static_cast<size_t>(count), static_cast<size_t>(b->size)));
  if (!block) KOV_i_error_malloc();
  auto *d = static_cast<gmres_data_s *>(std::calloc(1, sizeof(gmres_data_s)));
  auto *basis =
      static_cast<KOV_array_t *>(std::calloc(static_cast<size_t>(m + 1), sizeof(KOV_array_t)));
  if (!d || !basis) KOV_i_error_malloc();
  d->hess = block;
  d->cs = block + square * b->size;
  d->sn = block + (square + m + 1) * b->size;
  d->g = block + (square + 2 * m + 2) * b->size;
  d->basis = basis;
  d->restart = static_cast<int32_t>(m);
  KOV_i_duplicate_array(b, &d->basis[0]);
  KOV_i_duplicate_array(b, &d->work);
  d->nbasis = 1;
  state->method_data = d;
  return 0;
}

void KOV_i_gmres_free(gmres_data_s *d) {
  if (!d) return;
  for (int k = 0; k < d->nbasis; ++k)
    if (d->basis[k]) VRENK_free(&d->basis[k]);
  if (d->work) VRENK_free(&d->work);
  std::free(d->basis);
  std::free(d->hess);
  std::free(d);
}

int KOV_i_gmres(Sparse_desc_p A, VRENK_descriptor_p b, iter_state_s *state) {
  if (!kov::is_floating_type(A->dtype)) return KOV_ERR_ARG_DTYPE;
  KOV_i_gmres_setup(b, state);
  const int rc = kov::dispatch_type<kov::FloatingTypes>(A->dtype, [&](auto e) {
    using T = typename decltype(e)::type;
    return kSolves[kov::position<T>(kov::FloatingTypes{})](A, b, state);
  });
  KOV_i_gmres_free(static_cast<gmres_data_s *>(state->method_data));
  state->method_data = nullptr;
  return rc;
}

}  // extern "C"
