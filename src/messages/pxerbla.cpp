// The illegal-argument hook that ScaLAPACK and PBLAS routines call.
#include <cstring>
#include <string>

#include "vrenk_errors.h"
#include "vrenk_report.hpp"

extern "C" void Cblacs_gridinfo(int context, int *nprow, int *npcol, int *myrow, int *mycol);

namespace {

// Routine names arrive as Fortran character arguments: they need not be
// terminated, so no more than the hidden length is read (and no more than a
// routine name can hold, for C callers that pass no length).
std::string routine_name(const char *routine, size_t len) {
  if (!routine) return std::string();
  constexpr size_t kLongest = 64;
  size_t n = (len >= 1 && len <= kLongest) ? len : kLongest;
  n = strnlen(routine, n);
  while (n > 0 && routine[n - 1] == ' ') --n;
  return std::string(routine, n);
}

}  // namespace

extern "C" {

void KOV_i_error_pxerbla(int context, const char *routine, int argument) {
  int nprow = -1, npcol = -1, myrow = -1, mycol = -1;
  Cblacs_gridinfo(context, &nprow, &npcol, &myrow, &mycol);
  kov::print_message(7, 1, "KOV error: (%d, %d), routine %s, parameter %d has illegal value\n",
                     myrow, mycol, routine, argument);
  KOV_i_error_exit();
}

void pxerbla_(int *context, const char *routine, int *argument, size_t routine_len) {
  std::string name = routine_name(routine, routine_len);
  KOV_i_error_pxerbla(context ? *context : -1, name.c_str(), argument ? *argument : 0);
}

}  // extern "C"
