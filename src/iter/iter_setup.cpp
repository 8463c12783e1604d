// The solver state: made from the checked parameters for the matrix and
// the working x, with its preconditioner record and its scratch of m
// elements; released with everything it owns.
#include <cstdlib>
#include <cstring>

#include <kov/kov_errno-c.h>

#include "vrenk_checked.h"
#include "vrenk_desc.h"
#include "vrenk_errors.h"
#include "vrenk_iter.h"

namespace {

// Setup takes the precision from x's type, fills a zeroed state, then builds the preconditioner
// and last the scratch. If the preconditioner fails, setup releases the partial state itself and
// the caller's pointer stays null. The state borrows x, so release leaves x alone.
constexpr double kDivFactor = 10000.0;

}  // namespace

extern "C" {

int KOV_i_iter_solve_setup(Sparse_desc_p A, VRENK_descriptor_p x, const int *iparm, const void *rparm,
                           iter_state_s **out) {
  *out = nullptr;
  auto *s = new iter_state_s{};
  const bool single = x->type == KOV_TYPE_REAL4 || x->type == KOV_TYPE_CMPX8;
  s->precision = single ? 1 : 2;
  s->real_size = single ? 4 : 8;
  s->maxiter = iparm[KOV_iter_maxiter];
  s->kspace = iparm[KOV_iter_kspace];
  s->solver = iparm[KOV_iter_solver];
  // An init entry of 0 gives zero_init 1, and the solve then clears x; 1 keeps x as the starting
  // guess.
  s->zero_init = 1 - iparm[KOV_iter_init];
  s->conv = iparm[KOV_iter_conv];
  s->div_factor = kDivFactor;
  s->solution = x;
  const auto *reals = static_cast<const unsigned char *>(rparm);
  // Reals lie packed at the problem's precision: tolerance at byte 0, Richardson scale at byte 4
  // or 8.
  std::memcpy(&s->tol, reals, static_cast<std::size_t>(s->real_size));
  if (s->solver == KOV_richardson)
    std::memcpy(&s->rich_scale, reals + s->real_size, static_cast<std::size_t>(s->real_size));
  void *record = nullptr;
  const int rc = KOV_i_pc_setup(A, x, iparm[KOV_iter_pc], &record);
  // Stored before rc is tested, since the release below passes both to the preconditioner's
  // dealloc.
  s->pc = iparm[KOV_iter_pc];
  s->pc_data = record;
  if (rc) {
    KOV_i_iter_state_free(s);
    return rc;
  }
  int64_t bytes = 0;
  // At least one element, because calloc of zero bytes may return null and look like a failure.
  if (!kov::mul<int64_t>(A->m > 0 ? A->m : 1, A->size, &bytes)) KOV_i_error_malloc();
  s->work = std::calloc(static_cast<std::size_t>(bytes), 1);
  if (!s->work) KOV_i_error_malloc();
  *out = s;
  return 0;
}

void KOV_i_iter_state_free(iter_state_s *s) {
  if (!s) return;
  std::free(s->work);
  KOV_i_pc_dealloc(s->pc, s->pc_data);
  if (s->smp_vector) VRENK_free(&s->smp_vector);
  delete s;
}

}  // extern "C"
