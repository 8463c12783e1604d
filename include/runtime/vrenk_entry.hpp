// The road of every public routine, written once:
//
//   scope open (routine name; a barrier above level 4)
//     handle translation, descriptor locks, argument checks, work
//     unlock (lock objects made inside the body release in reverse order)
//     report of a non-zero code through the message catalogue
//   scope close (a barrier above level 4, else clearing the inexact and
//   underflow flags)
//   return the code
//
// No C++ exception leaves it: an exhausted heap is the out-of-memory report,
// any other exception the internal-error code.
#pragma once

#include <new>
#include <utility>

#include "vrenk_errors.h"
#include "vrenk_global.h"
#include "vrenk_safety.h"

namespace kov {

// Opens the safety scope on construction and closes it on destruction.
class SafetyScope {
 public:
  explicit SafetyScope(const char *name) { VRENK_i_safety_beginproc(name); }
  ~SafetyScope() { VRENK_i_safety_endproc(); }
  SafetyScope(const SafetyScope &) = delete;
  SafetyScope &operator=(const SafetyScope &) = delete;
};

// Runs body and turns any exception into a code.
template <class Body>
int guarded(Body &&body) noexcept {
  try {
    return std::forward<Body>(body)();
  } catch (const std::bad_alloc &) {
    KOV_i_error_malloc();
  } catch (...) {
    return KOV_ERR_INTERNAL;
  }
}

// The whole road for a routine whose body does translation, locking, checks
// and work, and returns its code: locks the body holds are released when it
// returns, before the report; the report comes before the scope closes.
//
// Report::none is for routines whose description reports nothing of their
// own (the timers, whose refusals the timing-off warning explains).
enum class Report { code, none };

template <Report report = Report::code, class Body>
int entry(const char *name, Body &&body) noexcept {
  SafetyScope scope(name);
  int rc = guarded(std::forward<Body>(body));
  if constexpr (report == Report::code) KOV_i_perror(rc);
  return rc;
}

// Starts the library when it is down, as the entries that may be the first
// call of a program do; the start-up's code otherwise 0.
inline int start_library() {
  int up = 0;
  VRENK_initialized(&up);
  return up ? 0 : KOV_init();
}

// Reports code for one argument position and returns it.
inline int report_arg(int code, int position) {
  KOV_i_perror_args(code, 1, &position);
  return code;
}

}  // namespace kov

// PETSc-style propagation inside the library: return the first failing code.
#define KOV_CALL(expr)                      \
  do {                                      \
    if (int kov_rc_ = (expr)) return kov_rc_; \
  } while (0)
