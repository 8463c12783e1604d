// Wall-clock stopwatches, one set of 64 per thread cookie. Timing is on for
// the whole run only when KOV_TIMER is exactly "on" on rank 0.
#include <sys/time.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "vrenk_entry.hpp"
#include "vrenk_errors.h"
#include "vrenk_global.h"
#include "vrenk_timers.h"

namespace {

struct TimerSet {
  int cookie;
  VRENK_timer_t *timers;  // VRENK_NUM_TIMERS, from VRENK_i_allocate_thread_timer
  TimerSet *next;
};

std::mutex timer_mutex;
int VRENK_timingState = 0;
TimerSet *gthr_timer_p = nullptr;

constexpr int kRefused = KOV_ERR_INTERNAL;

bool valid_index(int i) { return i >= 0 && i < VRENK_NUM_TIMERS; }
bool user_timer(int i) { return i >= VRENK_FIRST_USER_TIMER; }

void init_timers(VRENK_timer_t *t, int count) {
  for (int i = 0; i < count; ++i) t[i] = VRENK_timer_t{0, 0.0, 0.0, 0};
}

// The caller's set, created when missing; timer_mutex held.
VRENK_timer_t *locate(int index) {
  int cookie = VRENK_i_get_thread_cookie();
  TimerSet **link = &gthr_timer_p;
  for (; *link; link = &(*link)->next)
    if ((*link)->cookie == cookie) return &(*link)->timers[index];
  auto *set = static_cast<TimerSet *>(std::malloc(sizeof(TimerSet)));
  if (!set) KOV_i_error_malloc();
  set->cookie = cookie;
  set->next = nullptr;
  set->timers = VRENK_i_allocate_thread_timer(VRENK_NUM_TIMERS);
  *link = set;
  return &set->timers[index];
}

bool usable(const VRENK_timer_t *t) { return VRENK_timingState && t->state != -1; }

// Reset of one timer; timer_mutex held. warn: print the timing-off warning
// for a user timer.
int reset(int index, bool warn) {
  VRENK_timer_t *t = locate(index);
  t->state = -1;
  if (VRENK_timingState) {
    *t = VRENK_timer_t{0, 0.0, 0.0, 0};
    return 0;
  }
  if (warn && user_timer(index)) KOV_i_error_timer_envvar();
  return kRefused;
}

double read(const VRENK_timer_t *t) {
  if (!VRENK_timingState) return 0.0;
  // A paused timer has already collected its running time.
  if (t->state == 1 && !t->disabled) return t->accumulated + (VRENK_dclock() - t->start);
  return t->accumulated;
}

// Over the calling thread's world: a timer belongs to one cookie, and
// threads on private communicators must not meet in one collective.
double reduce(double value, MPI_Op op) {
  MPI_Comm w = MPI_COMM_NULL;
  if (VRENK_COMM_WORLD != MPI_COMM_NULL) VRENK_i_MPI_get_comm_world(&w);
  if (VRENK_nprocs > 1 && w != MPI_COMM_NULL) MPI_Allreduce(MPI_IN_PLACE, &value, 1, MPI_DOUBLE, op, w);
  return value;
}

// Starting and stopping: refused for an unusable or a paused timer.
template <class F>
int running_change(int index, F &&change) {
  if (!valid_index(index)) return kRefused;
  std::lock_guard<std::mutex> lock(timer_mutex);
  VRENK_timer_t *t = locate(index);
  if (!usable(t) || t->disabled) return kRefused;
  change(t);
  return 0;
}

// Pausing and resuming: refused, with the timing-off warning for a user
// timer, when the timer is unusable.
template <class F>
int pause_change(int index, F &&change) {
  if (!valid_index(index)) return kRefused;
  std::lock_guard<std::mutex> lock(timer_mutex);
  VRENK_timer_t *t = locate(index);
  if (!usable(t)) {
    if (index > 9) KOV_i_error_timer_envvar();
    return kRefused;
  }
  change(t);
  return 0;
}

}  // namespace

extern "C" {

double VRENK_dclock(void) {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1000000.0;
}

void VRENK_i_get_timingState_from_env(void) {
  int on = 0;
  if (VRENK_myrank == 0) {
    const char *text = std::getenv("KOV_TIMER");
    on = text && std::strcmp(text, "on") == 0;
  }
  if (VRENK_nprocs > 1) MPI_Bcast(&on, 1, MPI_INT, 0, VRENK_COMM_WORLD);
  std::lock_guard<std::mutex> lock(timer_mutex);
  VRENK_timingState = on;
}

VRENK_timer_t *VRENK_i_locate_timer(int index) {
  if (!valid_index(index)) return nullptr;
  std::lock_guard<std::mutex> lock(timer_mutex);
  return locate(index);
}

int VRENK_i_timerInit(int index) {
  if (!valid_index(index)) {
    KOV_i_warning_internal("vrenk_i_timer", 81);
    return kRefused;
  }
  std::lock_guard<std::mutex> lock(timer_mutex);
  return reset(index, true);
}

void VRENK_i_timerReset(int index) { VRENK_i_timerInit(index); }

void VRENK_i_system_timerInit(void) {
  std::lock_guard<std::mutex> lock(timer_mutex);
  for (int i = 0; i < VRENK_NUM_SYSTEM_TIMERS; ++i) reset(i, false);
}

void VRENK_i_system_timerReset(void) { VRENK_i_system_timerInit(); }

int VRENK_i_timerOn(int index) {
  return running_change(index, [](VRENK_timer_t *t) {
    if (t->state == 0) {
      t->state = 1;
      t->start = VRENK_dclock();
    }
  });
}

int VRENK_i_timerOff(int index) {
  return running_change(index, [](VRENK_timer_t *t) {
    if (t->state == 1) {
      t->state = 0;
      t->accumulated += VRENK_dclock() - t->start;
    }
  });
}

double VRENK_i_timerRead(int index) {
  if (!valid_index(index)) return 0.0;
  std::lock_guard<std::mutex> lock(timer_mutex);
  return read(locate(index));
}

double VRENK_i_Max_timerRead(int index) { return reduce(VRENK_i_timerRead(index), MPI_MAX); }
double VRENK_i_Min_timerRead(int index) { return reduce(VRENK_i_timerRead(index), MPI_MIN); }

double VRENK_i_comm_timeRead(void) {
  double sum = 0.0;
  for (int i = 0; i < VRENK_NUM_SYSTEM_TIMERS; ++i) sum += VRENK_i_timerRead(i);
  return sum;
}

double VRENK_i_commMax_timeRead(void) { return reduce(VRENK_i_comm_timeRead(), MPI_MAX); }

int VRENK_i_timerDisable(int index) {
  return pause_change(index, [](VRENK_timer_t *t) {
    if (t->state == 1 && !t->disabled) t->accumulated += VRENK_dclock() - t->start;
    t->disabled = 1;
  });
}

int VRENK_i_timerEnable(int index) {
  return pause_change(index, [](VRENK_timer_t *t) {
    // Only a paused timer restarts its interval: enabling a running timer
    // that was never paused must not drop the time it has been running.
    if (t->state == 1 && t->disabled) t->start = VRENK_dclock();
    t->disabled = 0;
  });
}

void VRENK_i_system_timerDisable(void) {
  for (int i = 0; i < VRENK_NUM_SYSTEM_TIMERS; ++i) VRENK_i_timerDisable(i);
}

void VRENK_i_system_timerEnable(void) {
  for (int i = 0; i < VRENK_NUM_SYSTEM_TIMERS; ++i) VRENK_i_timerEnable(i);
}

void VRENK_i_deallocate_timer(void) {
  std::lock_guard<std::mutex> lock(timer_mutex);
  for (TimerSet *s = gthr_timer_p; s;) {
    TimerSet *next = s->next;
    VRENK_i_deallocate_thread_timer(s->timers);
    std::free(s);
    s = next;
  }
  gthr_timer_p = nullptr;
}

VRENK_timer_t *VRENK_i_allocate_thread_timer(int count) {
  auto *t = static_cast<VRENK_timer_t *>(std::malloc(sizeof(VRENK_timer_t) * (count > 0 ? count : 1)));
  if (!t) KOV_i_error_malloc();
  init_timers(t, count);
  return t;
}

void VRENK_i_deallocate_thread_timer(VRENK_timer_t *timers) { std::free(timers); }

// Public timers: the work inside a safety scope. A refused timer is the
// timing-off warning's business, so no error report is added.
constexpr kov::Road kTimerRoad{.report = kov::Report::none};

int VRENK_timerInit(int index) {
  VRENK_i_timerInit(index);
  return 0;
}

int VRENK_timerOn(int index) {
  return kov::entry<kTimerRoad>("VRENK_timerOn", [&] { return VRENK_i_timerOn(index); });
}

int VRENK_timerOff(int index) {
  return kov::entry<kTimerRoad>("VRENK_timerOff", [&] { return VRENK_i_timerOff(index); });
}

int VRENK_timerRead(int index, double *seconds) {
  return kov::entry<kTimerRoad>("VRENK_timerRead", [&](kov::Call &call) {
    if (!seconds) return call.arg(KOV_ERR_ARG_NULL, 2);
    *seconds = VRENK_i_timerRead(index);
    return 0;
  });
}

int VRENK_timerReadMax(int index, double *seconds) {
  return kov::entry<kTimerRoad>("VRENK_timerReadMax", [&](kov::Call &call) {
    // Refused before the reduction, so that no process waits in it.
    if (!seconds) return call.arg(KOV_ERR_ARG_NULL, 2);
    *seconds = VRENK_i_Max_timerRead(index);
    return 0;
  });
}

}  // extern "C"
