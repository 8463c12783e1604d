// The generic parallel LU kernels vrenk_p?getrf_: the blocked loop (with its
// look-ahead of one panel) on the caller's panel buffer WORK and the LU's
// distributed multiply for the
// trailing update.
#include "getrf_ahead.hpp"

namespace kov::lu {
LuPhaseTimes *&lu_phase_times() {
  thread_local LuPhaseTimes *record = nullptr;
  return record;
}
}  // namespace kov::lu

#define KOV_GETRF_ENTRY(L, T)                                                  \
  extern "C" void vrenk_p##L##getrf_(VRENK_PGETRF_ARGS(T)) {                   \
    kov::lu::GenericSteps<T> steps{work};                                      \
    kov::lu::getrf_ahead<T>(m, n, a, ia, ja, desca, ipiv, info, steps);        \
  }

KOV_GETRF_ENTRY(s, float)
KOV_GETRF_ENTRY(d, double)
KOV_GETRF_ENTRY(c, KOV_cmpx8)
KOV_GETRF_ENTRY(z, KOV_cmpx16)
