// SPDX-License-Identifier: GPL-3.0-or-later
// The Progress page's counters and the time-throttled pump, on a clock the test moves.
#include "ui/RunDisplay.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

namespace salvora {
namespace {

using std::chrono::milliseconds;

class RunDisplayTest : public ::testing::Test {
 protected:
  /// Calls PumpDue() `calls` times and counts the true answers.
  int Pumps(std::uint32_t calls) {
    int due = 0;
    for (std::uint32_t i = 0; i < calls; ++i) due += m_Display.PumpDue() ? 1 : 0;
    return due;
  }

  std::chrono::steady_clock::time_point m_Now{milliseconds(1000000)};
  int m_ClockReads = 0;
  TRunDisplay m_Display{[this] {
    ++m_ClockReads;
    return m_Now;
  }};
};

TEST_F(RunDisplayTest, IdleCountsAreDrawnAtOnceRunningOnesWait) {
  EXPECT_TRUE(m_Display.ShowSector(7, 3));
  EXPECT_TRUE(m_Display.ShowFilesFound(2));
  m_Display.SetRunning(true);
  EXPECT_FALSE(m_Display.ShowSector(8, 4));
  EXPECT_FALSE(m_Display.ShowFilesFound(5));
  EXPECT_EQ(m_Display.Counters(), (TRunCounters{8, 4, 5})) << "kept for the next drawing";
  m_Display.SetRunning(false);
  EXPECT_TRUE(m_Display.ShowSector(0, 0)) << "the wind-up's counters are drawn";
}

TEST_F(RunDisplayTest, StartAndEndOfARunMakeTheNextPumpDue) {
  m_Display.SetRunning(true);
  EXPECT_TRUE(m_Display.PumpDue()) << "the set-up's pump draws and takes input";
  EXPECT_FALSE(m_Display.PumpDue());
  m_Display.SetRunning(false);
  EXPECT_TRUE(m_Display.PumpDue());
}

struct TThrottleCase {
  const char* Name;
  int StepMs;            // the clock moves this much before every pump
  std::uint32_t Calls;   // pumps after the first (armed) one
  int Due;               // pumps that answered true among them
};

class RunDisplayThrottleTest : public RunDisplayTest, public ::testing::WithParamInterface<TThrottleCase> {};

TEST_P(RunDisplayThrottleTest, AtMostOncePerIntervalAndOnlyEveryFewCalls) {
  m_Display.SetRunning(true);
  ASSERT_TRUE(m_Display.PumpDue());
  int due = 0;
  for (std::uint32_t i = 0; i < GetParam().Calls; ++i) {
    m_Now += milliseconds(GetParam().StepMs);
    due += m_Display.PumpDue() ? 1 : 0;
  }
  EXPECT_EQ(due, GetParam().Due);
}

INSTANTIATE_TEST_SUITE_P(
    Clocks, RunDisplayThrottleTest,
    ::testing::Values(
        // A stopped clock never makes a pump due again.
        TThrottleCase{"stopped", 0, 10000, 0},
        // 1 ms a sector: a clock read every 32 calls, due once 16 ms passed: every 32nd call.
        TThrottleCase{"fast sectors", 1, 320, 10},
        // 2 ms a sector: 64 ms per batch of 32 calls, still one pump per batch.
        TThrottleCase{"slow sectors", 2, 96, 3},
        // Fewer calls than one clock read: nothing.
        TThrottleCase{"few calls", 100, 31, 0}),
    [](const ::testing::TestParamInfo<TThrottleCase>& param) {
      std::string name = param.param.Name;
      for (char& c : name) c = (c == ' ') ? '_' : c;
      return name;
    });

TEST_F(RunDisplayTest, TheClockIsReadOncePerBatchOfCalls) {
  m_Display.SetRunning(true);
  ASSERT_TRUE(m_Display.PumpDue());
  const int before = m_ClockReads;
  EXPECT_EQ(Pumps(TRunDisplay::kCallsPerClockRead * 10), 0);
  EXPECT_EQ(m_ClockReads - before, 10);
}

TEST_F(RunDisplayTest, DueAgainOnlyAfterTheIntervalHasPassed) {
  m_Display.SetRunning(true);
  ASSERT_TRUE(m_Display.PumpDue());
  m_Now += TRunDisplay::kRepaintInterval - milliseconds(1);
  EXPECT_EQ(Pumps(TRunDisplay::kCallsPerClockRead), 0);
  m_Now += milliseconds(1);
  EXPECT_EQ(Pumps(TRunDisplay::kCallsPerClockRead), 1);
  EXPECT_EQ(Pumps(TRunDisplay::kCallsPerClockRead), 0) << "the interval counts from the last pump";
}

}  // namespace
}  // namespace salvora
