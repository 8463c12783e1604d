// The road of every public routine, written once:
//
//   start the library when it is down (the routines that may be the first
//   call of a program)
//   scope open (routine name; a barrier above level 4)
//     handle translation, descriptor locks, argument checks, work
//     unlock (the locks the body took through its Call, then those it made
//     itself, release before the report)
//     report of a non-zero code through the message catalogue, naming the
//     argument positions the body recorded
//   scope close (a barrier above level 4, else clearing the inexact and
//   underflow flags)
//   return the code
//
// A routine whose description orders the steps otherwise says how in its
// Road: some translate and lock before the scope opens, some also prepare
// an operand (set an output to zeros or to a copy of an addend) before it,
// one does its work before the scope and opens it only at a non-zero
// level, the description printer opens none, and some report nothing of
// their own. Operands of mixed kinds (dense arrays and sparse matrices)
// are locked through their handles.
//
// No C++ exception leaves it: an exhausted heap is the out-of-memory report,
// any other exception the internal-error code.
#pragma once

#include <new>
#include <optional>
#include <type_traits>
#include <utility>

#include "vrenk_errors.h"
#include "vrenk_global.h"
#include "vrenk_locks.h"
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

// Puts a routine's name on the procedure stack for what happens before its
// safety scope opens, without the scope's barriers: the entries that
// translate their handles first, so that a handle that ends the thread
// there is reported under the routine's own name.
class NameScope {
 public:
  explicit NameScope(const char *name) { VRENK_i_set_current_procname(name); }
  ~NameScope() { VRENK_i_pop_procname(); }
  NameScope(const NameScope &) = delete;
  NameScope &operator=(const NameScope &) = delete;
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

inline bool library_up() {
  int up = 0;
  VRENK_initialized(&up);
  return up;
}

// Starts the library when it is down, as the entries that may be the first
// call of a program do; the start-up's code otherwise 0.
inline int start_library() { return library_up() ? 0 : KOV_init(); }

// What a routine does before anything else about the library's state.
enum class Start {
  assume,     // nothing: the body's own steps start it where they must
  when_down,  // start it when it is down; a failed start-up is the code
  require,    // a library that is down answers 244, without a message
};

// When the safety scope opens.
enum class Open {
  // Before the body.
  first,
  // Once the body's locks are held (Call::lock, Call::lock_mixed):
  // translation and locking run outside the scope.
  after_lock,
  // When the body opens it (Call::open), after its own preparation; a body
  // that returns before that still reports inside the scope.
  by_body,
  // After the body, around the report, and only at a non-zero safety level.
  after_body_unless_0,
  // Never: reports name the caller's scope.
  never,
};

// Report::none is for routines whose description reports nothing of their
// own (the timers, whose refusals the timing-off warning explains; the
// section transfer; the declaration, whose core reports what it must).
enum class Report { code, none };

struct Road {
  Start start = Start::assume;
  Open open = Open::first;
  Report report = Report::code;
};

template <Road road, class Body>
int entry(const char *name, Body &&body) noexcept;

// What a body sees of its call: the locks held until the report, and the
// argument positions the report names.
class Call {
 public:
  // Locks the operands until the body has returned (once per call). Under
  // Open::after_lock the scope opens as soon as they are held.
  template <class... D>
  void lock(int level, D... descs) {
    lock_.take(level, descs...);
    if (open_on_lock_) open();
  }

  // The same for operands of mixed kinds, by their translated handles.
  template <class... H>
  void lock_mixed(int level, H... handles) {
    mixed_.take(level, handles...);
    if (open_on_lock_) open();
  }

  // Opens the scope now, once (the road Open::by_body).
  void open() {
    if (!scope_) scope_.emplace(name_);
  }

  // The code, with the argument position the report names.
  int arg(int code, int position) {
    if (count_ < kPositions) positions_[count_++] = position;
    return code;
  }

  // A code that a routine the body called has reported already.
  int reported(int code) {
    reported_ = true;
    return code;
  }

  Call(const Call &) = delete;
  Call &operator=(const Call &) = delete;

 private:
  template <Road road, class Body>
  friend int entry(const char *name, Body &&body) noexcept;

  static constexpr int kPositions = 8;  // as many as a report lists

  Call(const char *name, bool open_on_lock) : name_(name), open_on_lock_(open_on_lock) {}
  void unlock() {
    mixed_.release();
    lock_.release();
  }
  void report(int code) {
    if (!reported_) KOV_i_perror_args(code, count_, positions_);
  }

  const char *name_;
  bool open_on_lock_;
  bool reported_ = false;
  int count_ = 0;
  int positions_[kPositions] = {};
  // The scope is declared first so that it closes after the lock releases.
  std::optional<SafetyScope> scope_;
  DescLock lock_;
  MixedLock mixed_;
};

// The whole road for a routine named name. The body takes no argument, or
// the Call, and returns the code.
template <Road road = Road{}, class Body>
int entry(const char *name, Body &&body) noexcept {
  if constexpr (road.start == Start::when_down) {
    if (int rc = guarded(start_library)) return rc;
  } else if constexpr (road.start == Start::require) {
    if (!library_up()) return KOV_ERR_NOT_INIT;
  }
  Call call(name, road.open == Open::after_lock);
  if constexpr (road.open == Open::first) call.open();
  const int rc = guarded([&]() -> int {
    if constexpr (std::is_invocable_v<Body &, Call &>)
      return body(call);
    else
      return body();
  });
  call.unlock();
  // A body that returned before it locked (or opened) still reports inside
  // its scope.
  if constexpr (road.open == Open::after_lock || road.open == Open::by_body) call.open();
  if constexpr (road.open == Open::after_body_unless_0)
    if (KOV_get_safety() != 0) call.open();
  if constexpr (road.report == Report::code) call.report(rc);
  return rc;
}

}  // namespace kov

// PETSc-style propagation inside the library: return the first failing code.
#define KOV_CALL(expr)                      \
  do {                                      \
    if (int kov_rc_ = (expr)) return kov_rc_; \
  } while (0)
