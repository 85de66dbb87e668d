// SPDX-License-Identifier: GPL-3.0-or-later
// The terminal side of a recovery run: log lines, progress bar, questions, Ctrl-C.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <system_error>

#include "cli/Commands.h"
#include "cli/Terminal.h"
#include "recovery/RecoveryRun.h"

namespace salvora::cli {

/// Observer and prompts of a run in a terminal.
///
/// Log lines go to `log` (null: nowhere), one per line and flushed; when a
/// line cannot be written (a closed pipe, a full disk) the log is lost: no
/// later line is tried and LogError() says why, while the run goes on.
/// Problems go to stderr, one line each. The progress bar goes to stderr when
/// `progress` is set, redrawn at most about 20 times a second. A stop signal
/// sets the run's StopRequested at the run's next message-pump point (see
/// cli/Terminal.h).
class TConsoleHost final : public TRunObserver, public TUserPrompts {
 public:
  TConsoleHost(std::FILE* log, bool progress, TOverwrite overwrite);
  ~TConsoleHost() override;
  TConsoleHost(const TConsoleHost&) = delete;
  TConsoleHost& operator=(const TConsoleHost&) = delete;

  /// The run whose StopRequested a stop signal sets; must outlive its use.
  void Attach(TRecoveryRun& run) noexcept { m_Run = &run; }

  /// True once a warning was shown (the run refused its destination, say).
  [[nodiscard]] bool Warned() const noexcept { return m_Warned; }
  /// Why the log could not be written; empty while every line got through.
  [[nodiscard]] std::error_code LogError() const noexcept { return m_LogError; }
  /// Seconds since the run began.
  [[nodiscard]] double Elapsed() const;

  void AddLogLine(const std::string& line) override;
  void SetRunning(bool running) override;
  void StateChanged() override {}
  void ShowTotalSectors(std::uint64_t total) override { m_Total = total; }
  void ShowReadErrors(std::uint64_t count) override { m_ReadErrors = count; }
  void ShowFilesFound(std::int32_t count) override { m_FilesFound = count; }
  void ShowSector(std::uint64_t sector, int percent) override {
    m_Sector = sector;
    m_Percent = percent;
  }
  void ProcessPendingMessages() override;
  void ShowProblem(const std::string& text) override;
  void ShowFilesListed(std::uint64_t files) override;

  void Warn(const std::string& text) override;
  TAnswer ConfirmYesNo(const std::string& text) override;

 private:
  using TClock = std::chrono::steady_clock;

  void DrawProgress();
  void ClearProgress();

  std::FILE* m_Log;
  bool m_Progress;
  TOverwrite m_Overwrite;
  TRecoveryRun* m_Run = nullptr;
  bool m_Warned = false;
  std::error_code m_LogError;

  std::uint64_t m_Total = 0;
  std::uint64_t m_Sector = 0;
  int m_Percent = 0;
  std::uint64_t m_ReadErrors = 0;
  std::int32_t m_FilesFound = 0;
  std::uint32_t m_Calls = 0;       // pump calls since the clock was last read
  bool m_BarShown = false;         // a bar line stands on stderr
  TClock::time_point m_Started;    // when the run began
  TClock::time_point m_LastDraw;
};

}  // namespace salvora::cli
