// SPDX-License-Identifier: GPL-3.0-or-later
// The order of start-up and shut-down, and shut-down going on past failures.
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/Startup.h"

namespace salvora {
namespace {

/// Records every step; the steps named in Failing answer an error, those in
/// Throwing throw.
class TRecordingSteps final : public TModuleSteps {
 public:
  // Holds start and stop steps alike, in the order they ran. A step is entered before it can
  // throw, so a broken step is listed too.
  std::vector<std::string> Calls;
  // Only Stop() looks here; start steps return nothing and can fail only by throwing.
  std::set<std::string> Failing;
  std::set<std::string> Throwing;

  void StartHelp() override { Start("start help"); }
  void ReadVersion() override { Start("read version"); }
  void StartSectorReader() override { Start("start sector reader"); }
  void StartSettings() override { Start("start settings"); }
  void StartCatalogue() override { Start("start catalogue"); }
  std::string StopSectorReader() override { return Stop("stop sector reader"); }
  std::string StopCatalogue() override { return Stop("stop catalogue"); }
  std::string StopSettings() override { return Stop("stop settings"); }
  std::string StopVersion() override { return Stop("stop version"); }
  std::string StopHelp() override { return Stop("stop help"); }

 private:
  void Start(const std::string& step) {
    Calls.push_back(step);
    if (Throwing.count(step) != 0) throw std::runtime_error(step + " broke");
  }
  std::string Stop(const std::string& step) {
    Calls.push_back(step);
    if (Throwing.count(step) != 0) throw std::runtime_error(step + " broke");
    // An empty string means success. The error text carries the step's name, so a test can tell
    // which step it came from.
    return Failing.count(step) != 0 ? "Unable to write to /x/" + step : std::string();
  }
};

// Shutdown is not the exact reverse of start-up: the sector reader stops first, ahead of the
// catalogue and the settings, although it started before both.
TEST(Startup, StepsRunInTheirFixedOrder) {
  TRecordingSteps steps;
  EXPECT_TRUE(RunStartup(steps).empty());
  EXPECT_TRUE(RunShutdown(steps).empty());
  // One list covers both runs: five start steps followed by five stop steps.
  EXPECT_EQ(steps.Calls, (std::vector<std::string>{"start help", "read version", "start sector reader",
                                                   "start settings", "start catalogue", "stop sector reader",
                                                   "stop catalogue", "stop settings", "stop version",
                                                   "stop help"}));
}

// One step answers an error and the next throws, so both kinds of failure are met in a single run.
TEST(Startup, FailingShutdownStepDoesNotKeepTheLaterOnesFromRunning) {
  TRecordingSteps steps;
  steps.Failing.insert("stop catalogue");
  steps.Throwing.insert("stop settings");
  std::vector<std::string> reported;
  const std::vector<TStepFailure> failures =
      RunShutdown(steps, [&](const TStepFailure& failure) { reported.push_back(failure.Step + ": " + failure.Error); });
  EXPECT_EQ(steps.Calls, (std::vector<std::string>{"stop sector reader", "stop catalogue", "stop settings",
                                                   "stop version", "stop help"}));
  // The handler gets the step's name without "stop". A returned text arrives unchanged, and an
  // exception arrives as its what() text.
  EXPECT_EQ(reported, (std::vector<std::string>{"catalogue: Unable to write to /x/stop catalogue",
                                                "settings: stop settings broke"}));
  // The same two failures are also returned, in the order they happened.
  ASSERT_EQ(failures.size(), 2U);
  EXPECT_EQ(failures[0].Step, "catalogue");
  EXPECT_EQ(failures[1].Error, "stop settings broke");
}

TEST(Startup, EveryShutdownStepRunsWhenAllOfThemThrow) {
  TRecordingSteps steps;
  for (const char* step : {"stop sector reader", "stop catalogue", "stop settings", "stop version", "stop help"}) {
    steps.Throwing.insert(step);
  }
  // No handler is passed here, so the returned list alone carries the failures.
  EXPECT_EQ(RunShutdown(steps).size(), 5U);
  EXPECT_EQ(steps.Calls.size(), 5U);
}

// Start-up goes on like shutdown does: the sector reader is the third of five steps, and the
// settings and the catalogue must still start after it breaks.
TEST(Startup, ThrowingStartupStepIsReportedAndTheNextStillRuns) {
  TRecordingSteps steps;
  steps.Throwing.insert("start sector reader");
  const std::vector<TStepFailure> failures = RunStartup(steps);
  ASSERT_EQ(failures.size(), 1U);
  EXPECT_EQ(failures[0].Step, "sector reader");
  EXPECT_EQ(steps.Calls.back(), "start catalogue");
  EXPECT_EQ(steps.Calls.size(), 5U);
}

TEST(Startup, FailingReportHandlerDoesNotStopShutdown) {
  TRecordingSteps steps;
  steps.Failing.insert("stop sector reader");
  // The handler's own exception is swallowed and not counted as another failure: the result is 1,
  // for the sector reader, and the four later steps still run.
  EXPECT_EQ(RunShutdown(steps, [](const TStepFailure&) { throw std::runtime_error("no window"); }).size(), 1U);
  EXPECT_EQ(steps.Calls.size(), 5U);
}

}  // namespace
}  // namespace salvora
