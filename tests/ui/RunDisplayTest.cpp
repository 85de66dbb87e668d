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

TEST(RunDisplayIntervalTest, RepaintsAtLeastEveryTwentyMilliseconds) {
  EXPECT_GE(TRunDisplay::kRepaintInterval, std::chrono::milliseconds(15));
  EXPECT_LE(TRunDisplay::kRepaintInterval, std::chrono::milliseconds(20));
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
  int StepMs;             // the clock moves this much for every batch of kCallsPerClockRead pumps
  std::uint32_t Batches;  // batches after the first (armed) pump
  int Due;                // pumps that answered true among them
};

class RunDisplayThrottleTest : public RunDisplayTest, public ::testing::WithParamInterface<TThrottleCase> {};

TEST_P(RunDisplayThrottleTest, AtMostOncePerIntervalAndOnlyOncePerBatch) {
  m_Display.SetRunning(true);
  ASSERT_TRUE(m_Display.PumpDue());
  int due = 0;
  for (std::uint32_t batch = 0; batch < GetParam().Batches; ++batch) {
    m_Now += milliseconds(GetParam().StepMs);
    due += Pumps(TRunDisplay::kCallsPerClockRead);
  }
  EXPECT_EQ(due, GetParam().Due);
}

INSTANTIATE_TEST_SUITE_P(
    Clocks, RunDisplayThrottleTest,
    ::testing::Values(
        // A stopped clock never makes a pump due again.
        TThrottleCase{"stopped", 0, 100, 0},
        // Slow sectors: every batch takes longer than the interval, each is due once.
        TThrottleCase{"slow sectors", 40, 10, 10},
        // 4 ms a batch: due every fifth batch, once the 20 ms have passed.
        TThrottleCase{"fast sectors", 4, 40, 8},
        // 5 ms a batch: 15 ms after three batches is too early, 20 after four is due.
        TThrottleCase{"uneven", 5, 12, 3}),
    [](const ::testing::TestParamInfo<TThrottleCase>& param) {
      std::string name = param.param.Name;
      for (char& c : name) c = (c == ' ') ? '_' : c;
      return name;
    });

TEST_F(RunDisplayTest, FewerCallsThanABatchReadNoClock) {
  m_Display.SetRunning(true);
  ASSERT_TRUE(m_Display.PumpDue());
  const int before = m_ClockReads;
  m_Now += milliseconds(1000);
  EXPECT_EQ(Pumps(TRunDisplay::kCallsPerClockRead - 1), 0);
  EXPECT_EQ(m_ClockReads, before);
  EXPECT_EQ(Pumps(1), 1);
}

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

class LogBatchTest : public ::testing::Test {
 protected:
  std::chrono::steady_clock::time_point m_Now{milliseconds(5000000)};
  TLogBatch m_Log{[this] { return m_Now; }};
};

TEST_F(LogBatchTest, LinesAreShownTogetherInOrder) {
  EXPECT_FALSE(m_Log.Waiting());
  EXPECT_FALSE(m_Log.Due()) << "nothing to show";
  m_Log.Add("Recovery started. Current disk E:\\");
  m_Now += milliseconds(40);
  m_Log.Add("Recovering file: img1.jpg...");
  EXPECT_TRUE(m_Log.Waiting());
  EXPECT_EQ(m_Log.Take("\r\n"), "Recovery started. Current disk E:\\\r\nRecovering file: img1.jpg...");
  EXPECT_FALSE(m_Log.Waiting());
  EXPECT_FALSE(m_Log.Due());
  EXPECT_EQ(m_Log.Take("\r\n"), "");
}

TEST_F(LogBatchTest, NoLineWaitsLongerThanTheInterval) {
  m_Log.Add("a");
  m_Now += TLogBatch::kLogInterval - milliseconds(10);
  m_Log.Add("b");  // a later line does not put the first one off
  m_Now += milliseconds(9);
  EXPECT_FALSE(m_Log.Due());
  m_Now += milliseconds(1);
  EXPECT_TRUE(m_Log.Due()) << "the first line has waited the interval";
  EXPECT_EQ(m_Log.Take("|"), "a|b");
  EXPECT_FALSE(m_Log.Due());
  // The next line's wait counts from its own coming, not from the last showing.
  m_Now += TLogBatch::kLogInterval * 3;
  m_Log.Add("c");
  EXPECT_FALSE(m_Log.Due());
  m_Now += TLogBatch::kLogInterval;
  EXPECT_TRUE(m_Log.Due());
  EXPECT_EQ(m_Log.Take("|"), "c");
}

}  // namespace
}  // namespace salvora
