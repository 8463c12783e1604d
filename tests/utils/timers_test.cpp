// Wall-clock timers: timing switched on or off by KOV_TIMER on rank 0 at
// start-up; elapsed times checked against CLOCK_MONOTONIC.
#include <gtest/gtest.h>

#include <time.h>

#include <cstdlib>
#include <string>

#include "test_support.h"
#include "vrenk_global.h"
#include "vrenk_timers.h"

using kovtest::Capture;

namespace {

// What the timer calls return when they refuse. The public reset is an exception, returning 0 even
// with timing off, and the reads give 0.0 instead of a code.
constexpr int kRefused = 1000;
// The timers read the wall clock to the microsecond, truncated.
constexpr double kResolution = 1e-5;  // seconds
// Compared with the whole captured text, so the wording and the newline must match exactly and a
// second copy of the warning fails the test.
const char *const kTimerWarning = "KOV warning: set environment variable KOV_TIMER on\n";

double monotonic() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// A timer's reading against the clock: at least the time from just after
// the call that started it to just before the one that stopped (or read)
// it, at most the time from just before the start to just after the stop.
// However long the machine keeps this process off its processors between
// the reads, the reading lies within these bounds.
void expect_between(double reading, double inner, double outer) {
  // The slack on both sides is ten times the microsecond step. Truncating the start and the stop
  // can move their difference by up to a microsecond either way, so exact bounds could fail on a
  // correct timer.
  EXPECT_GE(reading, inner - kResolution) << "outer bound " << outer;
  EXPECT_LE(reading, outer + kResolution) << "inner bound " << inner;
}

void pause_for(double seconds) {
  // Splits the time into whole seconds and nanoseconds, since nanosleep rejects a nanosecond field
  // of a full second or more: 0.2 gives 0 s and 200000000 ns.
  const auto whole = static_cast<time_t>(seconds);
  timespec ts{whole, static_cast<long>((seconds - static_cast<double>(whole)) * 1e9)};
  // A signal can end the sleep early. nanosleep then writes the time left into ts, and the next
  // round sleeps just that remainder, so the pause is not cut short.
  while (nanosleep(&ts, &ts) != 0) {
  }
}

// Starts the library with KOV_TIMER set to value on rank 0 (null: unset).
// The other ranks get the opposite setting: only rank 0's may count.
void start_with_timer_env(const char *value) {
  const bool root = kovtest::world_rank() == 0;
  // For "on" the other ranks get "off"; for null, "off" or "ON" they get "on". The null test comes
  // first because a std::string must not be built from a null pointer.
  const char *mine = root ? value : (value && std::string(value) == "on" ? "off" : "on");
  if (mine)
    setenv("KOV_TIMER", mine, 1);
  else
    unsetenv("KOV_TIMER");
  // A failed assertion returns from this helper only, but as it is called from SetUp the fatal
  // failure also keeps the test body from running.
  ASSERT_EQ(KOV_init(), 0);
}

class TimingOn : public testing::Test {
 protected:
  void SetUp() override { start_with_timer_env("on"); }
  void TearDown() override {
    EXPECT_EQ(KOV_exit(), 0);
    // The environment outlives the fixture, so the variable is removed to keep this setting from
    // reaching a later test in the same process.
    unsetenv("KOV_TIMER");
  }
};

TEST_F(TimingOn, ReadGivesElapsedTime) {
  ASSERT_EQ(VRENK_i_timerInit(10), 0);
  EXPECT_EQ(VRENK_i_timerRead(10), 0.0);
  // The four clock reads bracket the two timer calls: c - b lies wholly inside the timed interval
  // and d - a wholly encloses it. Moving a read across a timer call breaks the bound.
  const double a = monotonic();
  ASSERT_EQ(VRENK_i_timerOn(10), 0);
  const double b = monotonic();
  pause_for(0.2);
  const double c = monotonic();
  ASSERT_EQ(VRENK_i_timerOff(10), 0);
  const double d = monotonic();
  expect_between(VRENK_i_timerRead(10), c - b, d - a);
}

TEST_F(TimingOn, ReadOfRunningTimerIncludesCurrentInterval) {
  ASSERT_EQ(VRENK_i_timerInit(20), 0);
  const double a = monotonic();
  ASSERT_EQ(VRENK_i_timerOn(20), 0);
  const double b = monotonic();
  pause_for(0.05);
  const double c = monotonic();
  // The timer is still running, so the read itself ends the measured interval. It therefore sits
  // between c and d, where the other tests have the stop.
  const double reading = VRENK_i_timerRead(20);
  const double d = monotonic();
  expect_between(reading, c - b, d - a);
  EXPECT_EQ(VRENK_i_timerOff(20), 0);
}

TEST_F(TimingOn, SecondOnKeepsFirstStart) {
  ASSERT_EQ(VRENK_i_timerInit(11), 0);
  const double a = monotonic();
  ASSERT_EQ(VRENK_i_timerOn(11), 0);
  const double b = monotonic();
  pause_for(0.1);
  // Had this call restarted the timer, the reading would cover only the second pause, about 0.1 s,
  // and fall below the inner bound of about 0.2 s.
  EXPECT_EQ(VRENK_i_timerOn(11), 0);
  pause_for(0.1);
  const double c = monotonic();
  ASSERT_EQ(VRENK_i_timerOff(11), 0);
  const double d = monotonic();
  expect_between(VRENK_i_timerRead(11), c - b, d - a);
}

TEST_F(TimingOn, OffOnStoppedTimerChangesNothing) {
  ASSERT_EQ(VRENK_i_timerInit(12), 0);
  // Stopping a timer that never ran is accepted with 0, not refused, and adds no time.
  EXPECT_EQ(VRENK_i_timerOff(12), 0);
  EXPECT_EQ(VRENK_i_timerRead(12), 0.0);
  ASSERT_EQ(VRENK_i_timerOn(12), 0);
  pause_for(0.02);
  ASSERT_EQ(VRENK_i_timerOff(12), 0);
  double stopped = VRENK_i_timerRead(12);
  EXPECT_GT(stopped, 0.0);
  pause_for(0.02);
  EXPECT_EQ(VRENK_i_timerOff(12), 0);
  // Exact equality is meant: the pause of 0.02 s since the first stop would show if the second
  // stop added anything.
  EXPECT_EQ(VRENK_i_timerRead(12), stopped);
  // A second run adds to what the first collected; a reset clears it.
  ASSERT_EQ(VRENK_i_timerOn(12), 0);
  ASSERT_EQ(VRENK_i_timerOff(12), 0);
  // Not strictly greater, because the second run has no pause in it and may be shorter than the
  // microsecond the clock resolves.
  EXPECT_GE(VRENK_i_timerRead(12), stopped);
  EXPECT_EQ(VRENK_i_timerInit(12), 0);
  EXPECT_EQ(VRENK_i_timerRead(12), 0.0);
}

TEST_F(TimingOn, PausedPeriodIsNotCounted) {
  ASSERT_EQ(VRENK_i_timerInit(13), 0);
  const double a = monotonic();
  ASSERT_EQ(VRENK_i_timerOn(13), 0);
  const double b = monotonic();
  pause_for(0.1);
  const double c = monotonic();
  ASSERT_EQ(VRENK_i_timerDisable(13), 0);
  const double d = monotonic();
  // While paused the reading is the time before the pause, and stays so.
  const double before_pause = VRENK_i_timerRead(13);
  expect_between(before_pause, c - b, d - a);
  // A paused timer refuses both start and stop, in the internal and the public form. These
  // refusals must also leave the collected time alone, which the read after the pause checks.
  EXPECT_EQ(VRENK_i_timerOn(13), kRefused);
  EXPECT_EQ(VRENK_i_timerOff(13), kRefused);
  EXPECT_EQ(VRENK_timerOff(13), kRefused);
  pause_for(0.2);
  EXPECT_EQ(VRENK_i_timerRead(13), before_pause);
  // The clock reads e and f bracket the resumption just as a and b bracket the start.
  const double e = monotonic();
  ASSERT_EQ(VRENK_i_timerEnable(13), 0);
  const double f = monotonic();
  pause_for(0.1);
  const double g = monotonic();
  ASSERT_EQ(VRENK_i_timerOff(13), 0);
  const double h = monotonic();
  // The bounds add up the two running stretches and leave out the pause between d and e: about 0.1
  // + 0.1 = 0.2 s, where counting the pause would give about 0.4 s.
  expect_between(VRENK_i_timerRead(13), (c - b) + (g - f), (d - a) + (h - e));
}

// Enabling a running timer that was never paused keeps its running time.
TEST_F(TimingOn, EnableWithoutPauseKeepsRunningTime) {
  ASSERT_EQ(VRENK_i_timerInit(14), 0);
  const double a = monotonic();
  ASSERT_EQ(VRENK_i_timerOn(14), 0);
  const double b = monotonic();
  pause_for(0.1);
  ASSERT_EQ(VRENK_i_timerEnable(14), 0);
  pause_for(0.05);
  const double c = monotonic();
  ASSERT_EQ(VRENK_i_timerOff(14), 0);
  const double d = monotonic();
  // The bounds span both pauses, about 0.15 s. If enabling had restarted the interval, only the
  // last 0.05 s or so would be read.
  expect_between(VRENK_i_timerRead(14), c - b, d - a);
}

TEST_F(TimingOn, IndexOutsideTableIsRefused) {
  // The nearest indices on either side of the table, whose valid entries run from 0 to 63.
  for (int index : {-1, 64}) {
    SCOPED_TRACE(index);
    Capture err;
    EXPECT_EQ(VRENK_i_timerInit(index), kRefused);
    // Taken before the other refused calls below, so the text holds only what the reset printed.
    std::string text = err.text();
    const std::string head = "KOV internal warning: ";
    const std::string tail =
        " (process " + std::to_string(kovtest::world_rank()) + "), vrenk_i_timer:81\n";
    EXPECT_EQ(kovtest::count(text, "\n"), 1) << text;
    // rfind with start position 0 can match only at the beginning, which makes this a prefix test.
    // Only the head and the tail are fixed; the wording between them is left open.
    EXPECT_EQ(text.rfind(head, 0), 0u) << text;
    // Must be an assertion that stops the test: with a shorter text the unsigned subtraction below
    // would wrap round and substr would throw.
    ASSERT_GE(text.size(), tail.size()) << text;
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);

    EXPECT_EQ(VRENK_i_timerOn(index), kRefused);
    EXPECT_EQ(VRENK_i_timerOff(index), kRefused);
    EXPECT_EQ(VRENK_i_timerDisable(index), kRefused);
    EXPECT_EQ(VRENK_i_timerEnable(index), kRefused);
    EXPECT_EQ(VRENK_i_timerRead(index), 0.0);
    EXPECT_EQ(VRENK_i_locate_timer(index), nullptr);
  }
}

TEST_F(TimingOn, MaxAndMinReadsReduceOverAllProcesses) {
  const int me = kovtest::world_rank();
  ASSERT_EQ(VRENK_i_timerInit(14), 0);
  ASSERT_EQ(VRENK_i_timerOn(14), 0);
  // Gives the ranks different times so that maximum and minimum differ: ranks 0, 1 and 2 sleep
  // 0.01, 0.02 and 0.03 s, and rank 3 starts again at 0.01.
  pause_for(0.01 * (1 + (me * 7) % 3));
  ASSERT_EQ(VRENK_i_timerOff(14), 0);
  double mine = VRENK_i_timerRead(14), most = 0.0, least = 0.0;
  MPI_Allreduce(&mine, &most, 1, MPI_DOUBLE, MPI_MAX, MPI_COMM_WORLD);
  MPI_Allreduce(&mine, &least, 1, MPI_DOUBLE, MPI_MIN, MPI_COMM_WORLD);
  // Exact comparison works because a maximum or minimum is one of the contributed values, not a
  // newly rounded one. Every rank has to make these calls, as the results combine all processes.
  EXPECT_EQ(VRENK_i_Max_timerRead(14), most);
  EXPECT_EQ(VRENK_i_Min_timerRead(14), least);
  double seconds = -1.0;
  EXPECT_EQ(VRENK_timerReadMax(14, &seconds), 0);
  EXPECT_EQ(seconds, most);
}

TEST_F(TimingOn, PublicTimersAgreeWithInternalOnes) {
  EXPECT_EQ(VRENK_timerInit(15), 0);
  const double a = monotonic();
  EXPECT_EQ(VRENK_timerOn(15), 0);
  const double b = monotonic();
  pause_for(0.05);
  const double c = monotonic();
  EXPECT_EQ(VRENK_timerOff(15), 0);
  const double d = monotonic();
  double seconds = -1.0;
  EXPECT_EQ(VRENK_timerRead(15, &seconds), 0);
  // The timer is stopped, so the two reads see the same collected time and must agree to the last
  // bit.
  EXPECT_EQ(seconds, VRENK_i_timerRead(15));
  expect_between(seconds, c - b, d - a);
  EXPECT_EQ(VRENK_timerOn(64), kRefused);
  EXPECT_EQ(VRENK_timerOff(-1), kRefused);
  // Unlike start and stop, a public read of a bad index reports success and stores 0.0,
  // overwriting the earlier reading in seconds.
  EXPECT_EQ(VRENK_timerRead(64, &seconds), 0);
  EXPECT_EQ(seconds, 0.0);
}

TEST_F(TimingOn, SystemTimersResetToStopped) {
  Capture err;
  VRENK_i_system_timerInit();
  // A start and stop on each timer shows that the reset left it usable, not only zero.
  for (int i = 0; i < VRENK_NUM_SYSTEM_TIMERS; ++i) {
    EXPECT_EQ(VRENK_i_timerRead(i), 0.0) << i;
    EXPECT_EQ(VRENK_i_timerOn(i), 0) << i;
    EXPECT_EQ(VRENK_i_timerOff(i), 0) << i;
  }
  EXPECT_EQ(err.text(), "");
}

// Timing stays off for every KOV_TIMER on rank 0 other than exactly "on".
class TimingOff : public testing::TestWithParam<const char *> {
 protected:
  void SetUp() override { start_with_timer_env(GetParam()); }
  void TearDown() override {
    EXPECT_EQ(KOV_exit(), 0);
    unsetenv("KOV_TIMER");
  }
};

// The text expected of this process for one timing-off warning.
std::string expected_warning() { return kovtest::world_rank() == 0 ? kTimerWarning : ""; }

TEST_P(TimingOff, UserTimerResetWarnsOnRankZeroOnly) {
  // The first, one middle and the last user timer. Timers below the first are refused silently, as
  // SystemTimersResetSilently checks.
  for (int index : {VRENK_FIRST_USER_TIMER, 37, VRENK_NUM_TIMERS - 1}) {
    SCOPED_TRACE(index);
    {
      Capture err;
      EXPECT_EQ(VRENK_i_timerInit(index), kRefused);
      EXPECT_EQ(err.text(), expected_warning());
    }
    {
      // A fresh capture for each call, so that each must print exactly one warning of its own. The
      // public reset prints the same text as the internal one but returns 0.
      Capture err;
      EXPECT_EQ(VRENK_timerInit(index), 0);
      EXPECT_EQ(err.text(), expected_warning());
    }
    {
      Capture err;
      EXPECT_EQ(VRENK_i_timerDisable(index), kRefused);
      EXPECT_EQ(err.text(), expected_warning());
    }
    {
      Capture err;
      EXPECT_EQ(VRENK_i_timerEnable(index), kRefused);
      EXPECT_EQ(err.text(), expected_warning());
    }
  }
}

TEST_P(TimingOff, TimersAreRefusedAndReadZero) {
  for (int index : {int(VRENK_Bcast), int(VRENK_Send), 10, 63}) {
    SCOPED_TRACE(index);
    // The result is ignored because only the state afterwards matters here; the warnings are
    // tested separately.
    VRENK_timerInit(index);
    EXPECT_EQ(VRENK_i_timerOn(index), kRefused);
    EXPECT_EQ(VRENK_timerOn(index), kRefused);
    // Leaves a measurable time between start and stop, so a timer that ran despite the refusal
    // would not read zero.
    pause_for(0.01);
    EXPECT_EQ(VRENK_i_timerOff(index), kRefused);
    EXPECT_EQ(VRENK_timerOff(index), kRefused);
    EXPECT_EQ(VRENK_i_timerRead(index), 0.0);
    // Starting from -1 shows that the read really stores 0.0 and does not just leave the variable
    // alone.
    double seconds = -1.0;
    EXPECT_EQ(VRENK_timerRead(index, &seconds), 0);
    EXPECT_EQ(seconds, 0.0);
    seconds = -1.0;
    EXPECT_EQ(VRENK_timerReadMax(index, &seconds), 0);
    EXPECT_EQ(seconds, 0.0);
    EXPECT_EQ(VRENK_i_Max_timerRead(index), 0.0);
  }
}

TEST_P(TimingOff, SystemTimersResetSilently) {
  Capture err;
  VRENK_i_system_timerInit();
  VRENK_i_system_timerDisable();
  VRENK_i_system_timerEnable();
  // Timers 0 to 9 are no user timers: refused without the warning.
  for (int i = 0; i < VRENK_FIRST_USER_TIMER; ++i) EXPECT_EQ(VRENK_i_timerInit(i), kRefused) << i;
  EXPECT_EQ(err.text(), "");
  EXPECT_EQ(VRENK_i_comm_timeRead(), 0.0);
}

// "ON" is here because the comparison is case-sensitive. The null pointer stands for an unset
// variable, in which case the other ranks have "on" and must still be overruled.
INSTANTIATE_TEST_SUITE_P(Settings, TimingOff, testing::Values(nullptr, "off", "ON"),
                         [](const testing::TestParamInfo<const char *> &info) {
                           // A std::string cannot be made from the null parameter, so that case
                           // needs a name of its own. Test names must be unique and made of
                           // letters, digits or underscores.
                           return info.param ? std::string(info.param) : std::string("unset");
                         });

}  // namespace
