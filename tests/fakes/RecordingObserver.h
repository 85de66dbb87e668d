// SPDX-License-Identifier: GPL-3.0-or-later
// What a recovery run shows, recorded for tests.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "recovery/RecoveryRun.h"

namespace salvora::test {

/// Records every call; OnProcessPendingMessages plays the user (Stop, say).
class TRecordingObserver : public TRunObserver {
 public:
  void AddLogLine(const std::string& line) override { Log.push_back(line); }
  void SetRunning(bool running) override { RunningStates.push_back(running); }
  void StateChanged() override {
    // Counted before the callback runs, so OnStateChanged already finds this change in
    // StateChanges.
    ++StateChanges;
    if (OnStateChanged) OnStateChanged();
  }
  void ShowTotalSectors(std::uint64_t total) override { TotalShown.push_back(total); }
  void ShowReadErrors(std::uint64_t count) override { ReadErrorsShown.push_back(count); }
  // Each call overwrites the last count instead of adding to a list; FilesFoundCalls tells how
  // often that happened.
  void ShowFilesFound(std::int32_t count) override { FilesFoundShown = count; ++FilesFoundCalls; }
  void ShowSector(std::uint64_t sector, int percent) override { Shown.emplace_back(sector, percent); }
  void ShowProblem(const std::string& text) override { Problems.push_back(text); }
  void ProcessPendingMessages() override {
    // Raised first, so a handler that acts when PendingCalls is 3 acts during the third call, not
    // after it.
    ++PendingCalls;
    // Calling an empty std::function throws std::bad_function_call, so a test may leave the
    // handler unset.
    if (OnProcessPendingMessages) {
      OnProcessPendingMessages();
    }
  }

  std::vector<std::string> Log;
  std::vector<std::string> Problems;
  std::vector<bool> RunningStates;
  int StateChanges = 0;
  std::vector<std::uint64_t> TotalShown;
  std::vector<std::uint64_t> ReadErrorsShown;
  // Stays -1 until the first ShowFilesFound, which tells a shown count of 0 from none shown.
  std::int32_t FilesFoundShown = -1;
  std::uint64_t FilesFoundCalls = 0;
  std::vector<std::pair<std::uint64_t, int>> Shown;  // (sector, percent) of every ShowSector
  std::uint64_t PendingCalls = 0;
  // Runs inside ProcessPendingMessages, before control returns to the caller.
  std::function<void()> OnProcessPendingMessages;
  std::function<void()> OnStateChanged;
};

}  // namespace salvora::test
