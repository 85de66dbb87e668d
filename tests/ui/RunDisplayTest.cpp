// SPDX-License-Identifier: GPL-3.0-or-later
// The Progress page's counters and the time-throttled pump, on a clock the test moves.
#include "ui/RunDisplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "recovery/RunPace.h"

namespace salvora {
namespace {

using std::chrono::milliseconds;

/// A case's name for the test's: blanks as underscores.
template <typename TCase>
std::string CaseName(const ::testing::TestParamInfo<TCase>& info) {
  std::string name = info.param.Name;
  for (char& c : name) c = (c == ' ') ? '_' : c;
  return name;
}

class RunDisplayTest : public ::testing::Test {
 protected:
  /// Calls PumpDue() `calls` times and counts the true answers.
  int Pumps(std::uint32_t calls) {
    int due = 0;
    for (std::uint32_t i = 0; i < calls; ++i) due += m_Display.PumpDue() ? 1 : 0;
    return due;
  }

  /// Starts a run and goes past its armed pump to the first pump whose cost
  /// sets the next interval; PumpDone() for it is the test's to call.
  void ReachAMeasuredPump() {
    m_Display.SetRunning(true);
    ASSERT_TRUE(m_Display.PumpDue());
    m_Display.PumpDone();
    m_Now += TRunDisplay::kRepaintInterval;
    ASSERT_EQ(Pumps(TRunDisplay::kCallsPerClockRead), 1);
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
  EXPECT_EQ(m_Display.Counters(), (TRunCounters{8, 4, 5, {}})) << "kept for the next drawing";
  m_Display.SetRunning(false);
  EXPECT_TRUE(m_Display.ShowSector(0, 0)) << "the wind-up's counters are drawn";
}

TEST(RunDisplayIntervalTest, QuickPumpsComeEveryFifteenToTwentyMilliseconds) {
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
    CaseName<TThrottleCase>);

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

/// A pump that takes `tookMs`, then the milliseconds until the next one is due.
struct TShareCase {
  const char* Name;
  int TookMs;
  int NextMs;
};

class RunDisplayShareTest : public RunDisplayTest, public ::testing::WithParamInterface<TShareCase> {};

TEST_P(RunDisplayShareTest, ASlowPumpPutsTheNextOneOff) {
  ASSERT_NO_FATAL_FAILURE(ReachAMeasuredPump());
  m_Now += milliseconds(GetParam().TookMs);
  m_Display.PumpDone();
  const auto pumped = m_Now - milliseconds(GetParam().TookMs);
  // Step a millisecond at a time until a batch of calls finds the pump due.
  int waited = 0;
  while (Pumps(TRunDisplay::kCallsPerClockRead) == 0 && waited < 1000) {
    m_Now += milliseconds(1);
    waited = static_cast<int>(std::chrono::duration_cast<milliseconds>(m_Now - pumped).count());
  }
  EXPECT_EQ(waited, GetParam().NextMs);
}

INSTANTIATE_TEST_SUITE_P(
    Costs, RunDisplayShareTest,
    ::testing::Values(
        // Drawing that costs next to nothing keeps the shortest interval.
        TShareCase{"quick", 0, TRunDisplay::kRepaintInterval.count()},
        // 1 ms of drawing: the next pump waits until the pump was a fiftieth of the time.
        TShareCase{"one ms", 1, 1 * TRunDisplay::kPumpShare},
        // A pump held up by a long append or a box never delays the next past the longest interval.
        TShareCase{"held up", 40, TRunDisplay::kLongestInterval.count()}),
    CaseName<TShareCase>);

TEST_F(RunDisplayTest, TheArmedPumpsCostPutsNothingOff) {
  m_Display.SetRunning(true);
  ASSERT_TRUE(m_Display.PumpDue());
  m_Now += milliseconds(30);  // the set-up's pump draws the whole page anew
  m_Display.PumpDone();
  m_Now += TRunDisplay::kRepaintInterval - milliseconds(30);
  EXPECT_EQ(Pumps(TRunDisplay::kCallsPerClockRead), 1);
}

TEST_F(RunDisplayTest, EachPumpSetsTheIntervalAfresh) {
  ASSERT_NO_FATAL_FAILURE(ReachAMeasuredPump());
  m_Now += milliseconds(1);
  m_Display.PumpDone();  // the next waits kPumpShare ms from this pump's start
  m_Now += milliseconds(TRunDisplay::kPumpShare - 2);
  ASSERT_EQ(Pumps(TRunDisplay::kCallsPerClockRead), 0);
  m_Now += milliseconds(1);
  ASSERT_EQ(Pumps(TRunDisplay::kCallsPerClockRead), 1);
  m_Display.PumpDone();  // took nothing: back to the shortest interval
  m_Now += TRunDisplay::kRepaintInterval;
  EXPECT_EQ(Pumps(TRunDisplay::kCallsPerClockRead), 1);
}

struct TTimeLeftCase {
  const char* Name;
  int AtMs;            // since the run's start
  std::uint64_t Sector;  // the sector last shown, of 4000 of 512 bytes
  const char* TimeLeft;
};

class RunDisplayTimeLeftTest : public RunDisplayTest, public ::testing::WithParamInterface<TTimeLeftCase> {};

TEST_P(RunDisplayTimeLeftTest, ADuePumpTellsTheTimeLeftFromTheSectorsReadSoFar) {
  m_Display.ShowTotalSectors(4000, 512);
  m_Display.SetRunning(true);
  ASSERT_TRUE(m_Display.PumpDue());
  EXPECT_EQ(m_Display.Counters().TimeLeft, "") << "the set-up's pump";
  m_Now += milliseconds(GetParam().AtMs);
  EXPECT_FALSE(m_Display.ShowSector(GetParam().Sector, 0));
  ASSERT_EQ(Pumps(TRunDisplay::kCallsPerClockRead), 1);
  EXPECT_EQ(m_Display.Counters().TimeLeft, GetParam().TimeLeft);
}

INSTANTIATE_TEST_SUITE_P(
    Paces, RunDisplayTimeLeftTest,
    ::testing::Values(
        // Nothing for the first seconds, however far the run got.
        TTimeLeftCase{"first second", 1000, 1000, ""},
        TTimeLeftCase{"just before settling", 2999, 3000, ""},
        // 1000 sectors in 3 s: 3000 left at a third of that a second.
        TTimeLeftCase{"settled", 3000, 1000, "0:09 left (0.2 MB/s)"},
        TTimeLeftCase{"half way", 60000, 2000, "1:00 left (0.0 MB/s)"},
        TTimeLeftCase{"nothing read yet", 5000, 0, ""}),
    CaseName<TTimeLeftCase>);

TEST_F(RunDisplayTest, TheEndOfARunClearsTheTimeLeftAndTheNextRunCountsFromItsStart) {
  m_Display.ShowTotalSectors(1000, 512);
  m_Display.SetRunning(true);
  ASSERT_TRUE(m_Display.PumpDue());
  m_Now += milliseconds(4000);
  static_cast<void>(m_Display.ShowSector(500, 50));
  ASSERT_EQ(Pumps(TRunDisplay::kCallsPerClockRead), 1);
  EXPECT_EQ(m_Display.Counters().TimeLeft, "0:04 left (0.1 MB/s)");
  m_Display.SetRunning(false);
  EXPECT_EQ(m_Display.Counters().TimeLeft, "");
  ASSERT_TRUE(m_Display.PumpDue());
  EXPECT_EQ(m_Display.Counters().TimeLeft, "") << "no pace outside a run";
  m_Now += milliseconds(60000);  // idle on the page
  m_Display.SetRunning(true);
  ASSERT_TRUE(m_Display.PumpDue());
  m_Now += milliseconds(2000);
  static_cast<void>(m_Display.ShowSector(100, 10));
  ASSERT_EQ(Pumps(TRunDisplay::kCallsPerClockRead), 1);
  EXPECT_EQ(m_Display.Counters().TimeLeft, "") << "2 s into the second run, whatever came before";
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

/// Records what the page tells the window, in order.
class TRecordingView final : public TRunPageView {
 public:
  void ShowRunState(const TRunState& state) override {
    Calls.push_back(std::string("state ") + (state.StartEnabled ? "S" : "-") + (state.StopEnabled ? "X" : "-") + " " +
                    std::string(state.Status) + (state.Animated ? " animated" : ""));
  }
  void DrawCounters(const TRunCounters& counters) override {
    Calls.push_back("counters " + std::to_string(counters.Sector) + " " + std::to_string(counters.Percent) + " " +
                    std::to_string(counters.Files) + (counters.TimeLeft.empty() ? "" : ", " + counters.TimeLeft));
  }
  void AppendLog(const std::string& lines) override {
    Calls.push_back("log " + lines);
    if (OnAppend) OnAppend();
  }
  void ProcessMessages() override {
    Calls.push_back("messages");
    if (OnMessages) OnMessages();
  }
  std::function<void()> OnMessages;
  std::function<void()> OnAppend;
  std::vector<std::string> Calls;
};

class RunPageTest : public ::testing::Test {
 protected:
  /// Reports `count` sectors from `first` on, each followed by the run's pump.
  void Sectors(std::uint64_t first, std::uint64_t count) {
    for (std::uint64_t sector = first; sector < first + count; ++sector) {
      m_Page.ShowSector(sector, 0);
      m_Page.ProcessPendingMessages();
    }
  }

  std::chrono::steady_clock::time_point m_Now{milliseconds(7000000)};
  TRecordingView m_View;
  TRunPage m_Page{m_View, TLogBatch::kLogInterval, [this] { return m_Now; }};
};

TEST_F(RunPageTest, OutsideARunEverythingIsShownAtOnce) {
  m_Page.AddLogLine("Recovery finished.");
  m_Page.ShowSector(0, 0);
  m_Page.ShowFilesFound(3);
  EXPECT_EQ(m_View.Calls, (std::vector<std::string>{"log Recovery finished.", "counters 0 0 0", "counters 0 0 3"}));
}

TEST_F(RunPageTest, AProblemIsAWarningLineOfTheLog) {
  const std::string problem = "catalogue format \"B\", line 1: the entry \"x=#1\" is malformed; ...";
  m_Page.ShowProblem(problem);
  EXPECT_EQ(m_View.Calls, (std::vector<std::string>{"log Warning: " + problem}));
  m_Page.SetRunning(true);
  m_View.Calls.clear();
  m_Page.ShowProblem("/out/img1.jpg: No space left on device");  // during a run it waits with the other lines
  m_Page.AddLogLine("Error writing file: img1.jpg");
  m_Page.Draw();
  EXPECT_EQ(m_View.Calls, (std::vector<std::string>{
                              "counters 0 0 0",
                              "log Warning: /out/img1.jpg: No space left on device\nError writing file: img1.jpg"}));
}

TEST_F(RunPageTest, AQuestionIsPutOverTheDrawnPage) {
  // The window's boxes, recorded with what the page draws.
  struct TBoxes final : TUserPrompts {
    explicit TBoxes(std::vector<std::string>& calls) : Calls(calls) {}
    void Warn(const std::string& text) override { Calls.push_back("warn " + text); }
    TAnswer ConfirmYesNo(const std::string& text) override {
      Calls.push_back("confirm " + text);
      return TAnswer::No;
    }
    std::vector<std::string>& Calls;
  } boxes(m_View.Calls);
  TRunPrompts prompts(m_Page, boxes);
  m_Page.SetRunning(true);
  m_Page.ShowSector(3, 1);
  m_Page.AddLogLine("Recovering file: img1.jpg...");
  m_View.Calls.clear();
  prompts.Warn("Unable to create folder /out");
  EXPECT_EQ(m_View.Calls, (std::vector<std::string>{"counters 3 1 0", "log Recovering file: img1.jpg...",
                                                    "warn Unable to create folder /out"}));
  m_View.Calls.clear();
  m_Page.ShowSector(4, 1);
  EXPECT_EQ(prompts.ConfirmYesNo("File img1.jpg already exists. Overwrite?"), TAnswer::No);
  EXPECT_EQ(m_View.Calls,
            (std::vector<std::string>{"counters 4 1 0", "confirm File img1.jpg already exists. Overwrite?"}));
}

TEST_F(RunPageTest, ARunsStartShowsItsStateThenDrawsTheCounters) {
  m_Page.ShowFilesFound(4);
  m_Page.ShowSector(7, 3);
  m_View.Calls.clear();
  m_Page.SetRunning(true);
  EXPECT_EQ(m_View.Calls, (std::vector<std::string>{"state -X Busy animated", "counters 7 3 4"}));
}

TEST_F(RunPageTest, APumpDrawsTheCountersThenTheDueLinesThenTakesInput) {
  m_Page.SetRunning(true);
  m_View.Calls.clear();
  m_Page.AddLogLine("Recovery started. Current disk E:\\");
  m_Page.ShowFilesFound(1);
  m_Page.ShowSector(5, 2);
  EXPECT_TRUE(m_View.Calls.empty()) << "a run's counters and lines wait for the pump";
  m_Page.ProcessPendingMessages();  // the set-up's pump: counters, no line due yet
  EXPECT_EQ(m_View.Calls, (std::vector<std::string>{"counters 5 2 1", "messages"}));
  m_View.Calls.clear();
  m_Page.AddLogLine("Recovering file: img1.jpg...");
  m_Now += TLogBatch::kLogInterval;
  Sectors(6, TRunDisplay::kCallsPerClockRead);
  EXPECT_EQ(m_View.Calls,
            (std::vector<std::string>{"counters 133 0 1",
                                      "log Recovery started. Current disk E:\\\nRecovering file: img1.jpg...",
                                      "messages"}));
}

TEST_F(RunPageTest, ThePumpsDrawTheTimeLeftOfTheRunsSectors) {
  m_Page.SetRunning(true);
  m_Page.ShowTotalSectors(10 * TRunDisplay::kCallsPerClockRead, 4096);
  m_Page.ProcessPendingMessages();
  m_View.Calls.clear();
  m_Now += kPaceSettleTime;
  Sectors(0, TRunDisplay::kCallsPerClockRead);  // a tenth in the first 3 s
  EXPECT_EQ(m_View.Calls, (std::vector<std::string>{"counters 127 0 0, 0:27 left (0.2 MB/s)", "messages"}));
  m_View.Calls.clear();
  m_Page.SetRunning(false);
  EXPECT_EQ(m_View.Calls, (std::vector<std::string>{"state S- Idle", "counters 127 0 0"}));
}

TEST_F(RunPageTest, TheEndOfARunShowsTheWaitingLinesAndArmsThePump) {
  m_Page.SetRunning(true);
  m_Page.ProcessPendingMessages();
  m_Page.AddLogLine("Recovering file: img1.jpg...");
  m_View.Calls.clear();
  m_Page.SetRunning(false);
  EXPECT_EQ(m_View.Calls,
            (std::vector<std::string>{"log Recovering file: img1.jpg...", "state S- Idle", "counters 0 0 0"}));
  m_Page.ProcessPendingMessages();
  EXPECT_EQ(m_View.Calls.back(), "messages") << "the wind-up's pump takes input at once";
}

TEST_F(RunPageTest, DrawShowsTheCountersAndTheWaitingLinesBeforeABox) {
  m_Page.SetRunning(true);
  m_View.Calls.clear();
  m_Page.ShowSector(9, 1);
  m_Page.AddLogLine("Recovering file: img1.jpg...");
  m_Page.Draw();
  EXPECT_EQ(m_View.Calls, (std::vector<std::string>{"counters 9 1 0", "log Recovering file: img1.jpg..."}));
}

TEST_F(RunPageTest, ASlowWindowIsPumpedLessOften) {
  m_Page.SetRunning(true);
  m_View.OnMessages = [this] { m_Now += milliseconds(5); };  // drawing and input take 5 ms a pump
  for (std::uint64_t batch = 0; batch < 100; ++batch) {        // a second of sectors, 10 ms a batch
    Sectors(batch * TRunDisplay::kCallsPerClockRead, TRunDisplay::kCallsPerClockRead);
    m_Now += milliseconds(10);
  }
  const auto pumps = std::count(m_View.Calls.begin(), m_View.Calls.end(), "messages");
  // 5 ms a pump asks for 100 ms between pumps: about eleven in the 1.05 s, where
  // every 20 ms would have been over fifty.
  EXPECT_GE(pumps, 9);
  EXPECT_LE(pumps, 13);
}

TEST_F(RunPageTest, ASlowLogControlMakesTheLinesWaitLonger) {
  m_View.OnAppend = [this] { m_Now += milliseconds(30); };  // the control lays all its text out again
  m_Page.AddLogLine("Recovery started. Current disk E:\\");  // shown at once, and found to take 30 ms
  m_Page.SetRunning(true);
  m_Page.ProcessPendingMessages();
  m_Page.AddLogLine("Recovering file: img1.jpg...");
  const auto logged = m_Now;
  std::uint64_t sector = 0;
  // Batches of sectors 10 ms apart until the line has been shown.
  while (std::count(m_View.Calls.begin(), m_View.Calls.end(), "log Recovering file: img1.jpg...") == 0 &&
         m_Now - logged < milliseconds(5000)) {
    Sectors(sector, TRunDisplay::kCallsPerClockRead);
    sector += TRunDisplay::kCallsPerClockRead;
    m_Now += milliseconds(10);
  }
  // 30 ms an addition: the next waits kPumpShare times that, not the half second.
  const auto waited = std::chrono::duration_cast<milliseconds>(m_Now - logged).count();
  EXPECT_GE(waited, 30 * TRunDisplay::kPumpShare);
  EXPECT_LT(waited, 30 * TRunDisplay::kPumpShare + 150);
}

TEST_F(RunPageTest, WithNoLogIntervalLinesGoOutAtEveryPump) {
  TRunPage page{m_View, milliseconds(0), [this] { return m_Now; }};
  page.SetRunning(true);
  page.AddLogLine("a");
  page.ProcessPendingMessages();
  EXPECT_EQ(m_View.Calls, (std::vector<std::string>{"state -X Busy animated", "counters 0 0 0", "counters 0 0 0",
                                                    "log a", "messages"}));
}

}  // namespace
}  // namespace salvora
