/* Wall-clock timers: 64 per thread cookie, 0 to 8 the system timers. */
#ifndef VRENK_TIMERS_H
#define VRENK_TIMERS_H

#include <kov/kov-c.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A count, not a highest index: timer indices run from 0 to 63. */
#define VRENK_NUM_TIMERS 64
#define VRENK_NUM_SYSTEM_TIMERS 9
/* Index 9 falls between the system timers, which end at 9 - 1 = 8, and this first user index, so
   user timers span 10 to 63, 54 in number. */
#define VRENK_FIRST_USER_TIMER 10

typedef struct VRENK_timer_s {
  int state; /* -1 unusable, 0 stopped, 1 running */
  double start;
  double accumulated;
  /* Held apart from state, so disabling a timer need not overwrite whether it is unusable, stopped
     or running. */
  int disabled;
} VRENK_timer_t;

KOV_API void VRENK_i_get_timingState_from_env(void);
KOV_API VRENK_timer_t *VRENK_i_locate_timer(int index);
KOV_API int VRENK_i_timerInit(int index);
KOV_API void VRENK_i_timerReset(int index);
KOV_API void VRENK_i_system_timerInit(void);
KOV_API void VRENK_i_system_timerReset(void);
KOV_API int VRENK_i_timerOn(int index);
KOV_API int VRENK_i_timerOff(int index);
KOV_API double VRENK_i_timerRead(int index);
KOV_API double VRENK_i_Max_timerRead(int index);
KOV_API double VRENK_i_Min_timerRead(int index);
KOV_API double VRENK_i_comm_timeRead(void);
KOV_API double VRENK_i_commMax_timeRead(void);
KOV_API int VRENK_i_timerDisable(int index);
KOV_API int VRENK_i_timerEnable(int index);
KOV_API void VRENK_i_system_timerDisable(void);
KOV_API void VRENK_i_system_timerEnable(void);
KOV_API void VRENK_i_deallocate_timer(void);
/* The caller hands the returned set back to VRENK_i_deallocate_thread_timer;
   VRENK_i_deallocate_timer takes no pointer and so cannot be told which set to free. */
KOV_API VRENK_timer_t *VRENK_i_allocate_thread_timer(int count);
/* Frees a timer set made by VRENK_i_allocate_thread_timer. */
void VRENK_i_deallocate_thread_timer(VRENK_timer_t *timers);

#ifdef __cplusplus
}
#endif

#endif /* VRENK_TIMERS_H */
