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

constexpr int kRefused = 1000;
constexpr double kSlack = 2e-3;  // seconds
const char *const kTimerWarning = "KOV warning: set environment variable KOV_TIMER on\n";

double monotonic() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void pause_for(double seconds) {
  const auto whole = static_cast<time_t>(seconds);
  timespec ts{whole, static_cast<long>((seconds - static_cast<double>(whole)) * 1e9)};
  while (nanosleep(&ts, &ts) != 0) {
  }
}

// Starts the library with KOV_TIMER set to value on rank 0 (null: unset).
// The other ranks get the opposite setting: only rank 0's may count.
void start_with_timer_env(const char *value) {
  const bool root = kovtest::world_rank() == 0;
  const char *mine = root ? value : (value && std::string(value) == "on" ? "off" : "on");
  if (mine)
    setenv("KOV_TIMER", mine, 1);
  else
    unsetenv("KOV_TIMER");
  ASSERT_EQ(KOV_init(), 0);
}

class TimingOn : public testing::Test {
 protected:
  void SetUp() override { start_with_timer_env("on"); }
  void TearDown() override {
    EXPECT_EQ(KOV_exit(), 0);
    unsetenv("KOV_TIMER");
  }
};

TEST_F(TimingOn, ReadGivesElapsedTime) {
  ASSERT_EQ(VRENK_i_timerInit(10), 0);
  EXPECT_EQ(VRENK_i_timerRead(10), 0.0);
  double t0 = monotonic();
  ASSERT_EQ(VRENK_i_timerOn(10), 0);
  pause_for(0.2);
  ASSERT_EQ(VRENK_i_timerOff(10), 0);
  double elapsed = monotonic() - t0;
  EXPECT_NEAR(VRENK_i_timerRead(10), elapsed, kSlack);
}

TEST_F(TimingOn, ReadOfRunningTimerIncludesCurrentInterval) {
  ASSERT_EQ(VRENK_i_timerInit(20), 0);
  double t0 = monotonic();
  ASSERT_EQ(VRENK_i_timerOn(20), 0);
  pause_for(0.05);
  double reading = VRENK_i_timerRead(20);
  double elapsed = monotonic() - t0;
  EXPECT_NEAR(reading, elapsed, kSlack);
  EXPECT_EQ(VRENK_i_timerOff(20), 0);
}

TEST_F(TimingOn, SecondOnKeepsFirstStart) {
  ASSERT_EQ(VRENK_i_timerInit(11), 0);
  double t0 = monotonic();
  ASSERT_EQ(VRENK_i_timerOn(11), 0);
  pause_for(0.1);
  EXPECT_EQ(VRENK_i_timerOn(11), 0);
  pause_for(0.1);
  ASSERT_EQ(VRENK_i_timerOff(11), 0);
  double elapsed = monotonic() - t0;
  EXPECT_NEAR(VRENK_i_timerRead(11), elapsed, kSlack);
}

TEST_F(TimingOn, OffOnStoppedTimerChangesNothing) {
  ASSERT_EQ(VRENK_i_timerInit(12), 0);
  EXPECT_EQ(VRENK_i_timerOff(12), 0);
  EXPECT_EQ(VRENK_i_timerRead(12), 0.0);
  ASSERT_EQ(VRENK_i_timerOn(12), 0);
  pause_for(0.02);
  ASSERT_EQ(VRENK_i_timerOff(12), 0);
  double stopped = VRENK_i_timerRead(12);
  EXPECT_GT(stopped, 0.0);
  pause_for(0.02);
  EXPECT_EQ(VRENK_i_timerOff(12), 0);
  EXPECT_EQ(VRENK_i_timerRead(12), stopped);
  // A second run adds to what the first collected; a reset clears it.
  ASSERT_EQ(VRENK_i_timerOn(12), 0);
  ASSERT_EQ(VRENK_i_timerOff(12), 0);
  EXPECT_GE(VRENK_i_timerRead(12), stopped);
  EXPECT_EQ(VRENK_i_timerInit(12), 0);
  EXPECT_EQ(VRENK_i_timerRead(12), 0.0);
}

TEST_F(TimingOn, PausedPeriodIsNotCounted) {
  ASSERT_EQ(VRENK_i_timerInit(13), 0);
  double a = monotonic();
  ASSERT_EQ(VRENK_i_timerOn(13), 0);
  pause_for(0.1);
  ASSERT_EQ(VRENK_i_timerDisable(13), 0);
  double b = monotonic();
  // While paused the reading is the time before the pause, and stays so.
  double before_pause = VRENK_i_timerRead(13);
  EXPECT_NEAR(before_pause, b - a, kSlack);
  EXPECT_EQ(VRENK_i_timerOn(13), kRefused);
  EXPECT_EQ(VRENK_i_timerOff(13), kRefused);
  EXPECT_EQ(VRENK_timerOff(13), kRefused);
  pause_for(0.2);
  EXPECT_EQ(VRENK_i_timerRead(13), before_pause);
  double c = monotonic();
  ASSERT_EQ(VRENK_i_timerEnable(13), 0);
  pause_for(0.1);
  ASSERT_EQ(VRENK_i_timerOff(13), 0);
  double d = monotonic();
  EXPECT_NEAR(VRENK_i_timerRead(13), (b - a) + (d - c), kSlack);
}

// Enabling a running timer that was never paused keeps its running time.
TEST_F(TimingOn, EnableWithoutPauseKeepsRunningTime) {
  ASSERT_EQ(VRENK_i_timerInit(14), 0);
  double a = monotonic();
  ASSERT_EQ(VRENK_i_timerOn(14), 0);
  pause_for(0.1);
  ASSERT_EQ(VRENK_i_timerEnable(14), 0);
  pause_for(0.05);
  ASSERT_EQ(VRENK_i_timerOff(14), 0);
  double b = monotonic();
  EXPECT_NEAR(VRENK_i_timerRead(14), b - a, kSlack);
}

TEST_F(TimingOn, IndexOutsideTableIsRefused) {
  for (int index : {-1, 64}) {
    SCOPED_TRACE(index);
    Capture err;
    EXPECT_EQ(VRENK_i_timerInit(index), kRefused);
    std::string text = err.text();
    const std::string head = "KOV internal warning: ";
    const std::string tail =
        " (process " + std::to_string(kovtest::world_rank()) + "), vrenk_i_timer:81\n";
    EXPECT_EQ(kovtest::count(text, "\n"), 1) << text;
    EXPECT_EQ(text.rfind(head, 0), 0u) << text;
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
  pause_for(0.01 * (1 + (me * 7) % 3));
  ASSERT_EQ(VRENK_i_timerOff(14), 0);
  double mine = VRENK_i_timerRead(14), most = 0.0, least = 0.0;
  MPI_Allreduce(&mine, &most, 1, MPI_DOUBLE, MPI_MAX, MPI_COMM_WORLD);
  MPI_Allreduce(&mine, &least, 1, MPI_DOUBLE, MPI_MIN, MPI_COMM_WORLD);
  EXPECT_EQ(VRENK_i_Max_timerRead(14), most);
  EXPECT_EQ(VRENK_i_Min_timerRead(14), least);
  double seconds = -1.0;
  EXPECT_EQ(VRENK_timerReadMax(14, &seconds), 0);
  EXPECT_EQ(seconds, most);
}

TEST_F(TimingOn, PublicTimersAgreeWithInternalOnes) {
  EXPECT_EQ(VRENK_timerInit(15), 0);
  double t0 = monotonic();
  EXPECT_EQ(VRENK_timerOn(15), 0);
  pause_for(0.05);
  EXPECT_EQ(VRENK_timerOff(15), 0);
  double elapsed = monotonic() - t0;
  double seconds = -1.0;
  EXPECT_EQ(VRENK_timerRead(15, &seconds), 0);
  EXPECT_EQ(seconds, VRENK_i_timerRead(15));
  EXPECT_NEAR(seconds, elapsed, kSlack);
  EXPECT_EQ(VRENK_timerOn(64), kRefused);
  EXPECT_EQ(VRENK_timerOff(-1), kRefused);
  EXPECT_EQ(VRENK_timerRead(64, &seconds), 0);
  EXPECT_EQ(seconds, 0.0);
}

TEST_F(TimingOn, SystemTimersResetToStopped) {
  Capture err;
  VRENK_i_system_timerInit();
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
  for (int index : {VRENK_FIRST_USER_TIMER, 37, VRENK_NUM_TIMERS - 1}) {
    SCOPED_TRACE(index);
    {
      Capture err;
      EXPECT_EQ(VRENK_i_timerInit(index), kRefused);
      EXPECT_EQ(err.text(), expected_warning());
    }
    {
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
    VRENK_timerInit(index);
    EXPECT_EQ(VRENK_i_timerOn(index), kRefused);
    EXPECT_EQ(VRENK_timerOn(index), kRefused);
    pause_for(0.01);
    EXPECT_EQ(VRENK_i_timerOff(index), kRefused);
    EXPECT_EQ(VRENK_timerOff(index), kRefused);
    EXPECT_EQ(VRENK_i_timerRead(index), 0.0);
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

INSTANTIATE_TEST_SUITE_P(Settings, TimingOff, testing::Values(nullptr, "off", "ON"),
                         [](const testing::TestParamInfo<const char *> &info) {
                           return info.param ? std::string(info.param) : std::string("unset");
                         });

}  // namespace
