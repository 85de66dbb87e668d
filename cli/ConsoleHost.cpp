// SPDX-License-Identifier: GPL-3.0-or-later
// The terminal side of a recovery run: log lines, progress bar, questions, stop requests.
#include "cli/ConsoleHost.h"

#include <cctype>
#include <cerrno>
#include <cstring>

#include "recovery/RunPace.h"

namespace salvora::cli {

namespace {

// The clock is read once per this many pump calls; a pump call comes before
// every sector, so this keeps the bar's cost off the per-sector path.
constexpr std::uint32_t kCallsPerClockRead = 256;
// A redraw needs both 256 pump calls and this interval, so when calls come slowly the count, not
// the time, sets the pace.
constexpr auto kRedrawInterval = std::chrono::milliseconds(50);

}  // namespace

// Members are initialised in the order of their declaration, so m_Started must stay declared
// before m_LastDraw, which copies it.
TConsoleHost::TConsoleHost(std::FILE* log, bool progress, TOverwrite overwrite)
    : m_Log(log), m_Progress(progress), m_Overwrite(overwrite), m_Started(TClock::now()), m_LastDraw(m_Started) {}

// Erases a bar that still stands, so whatever the terminal prints next starts on an empty line.
TConsoleHost::~TConsoleHost() { ClearProgress(); }

void TConsoleHost::AddLogLine(const std::string& line) {
  if (m_Log == nullptr || m_LogError) return;
  ClearProgress();
  // Cleared so that an older error is not blamed on this line; EIO stands in when the failing call
  // sets no code.
  errno = 0;
  // The chain stops at the first failing call, and flushing each line brings a full disk or closed
  // pipe to light now instead of lines later.
  const bool written = std::fwrite(line.data(), 1, line.size(), m_Log) == line.size() &&
                       std::fputc('\n', m_Log) != EOF && std::fflush(m_Log) == 0;
  if (!written) {
    m_LogError = std::error_code(errno != 0 ? errno : EIO, std::generic_category());
  }
}

void TConsoleHost::ShowProblem(const std::string& text) {
  ClearProgress();
  std::fprintf(stderr, "salvora-cli: %s\n", text.c_str());
}

double TConsoleHost::Elapsed() const { return std::chrono::duration<double>(TClock::now() - m_Started).count(); }

void TConsoleHost::SetRunning(bool running) {
  if (running) {
    // Replaces the time taken at construction, so Elapsed and the pace leave out what came before
    // the run.
    m_Started = TClock::now();
    m_LastDraw = m_Started;
  } else {
    ClearProgress();
  }
}

void TConsoleHost::ProcessPendingMessages() {
  // Checked ahead of the throttle below, so a stop request does not wait for the next redraw.
  if (StopSignal() != 0 && m_Run != nullptr) m_Run->StopRequested = true;
  if (!m_Progress || ++m_Calls < kCallsPerClockRead) return;
  // Reset even when the interval has not passed; the clock is then read again after another 256
  // calls.
  m_Calls = 0;
  const TClock::time_point now = TClock::now();
  if (now - m_LastDraw < kRedrawInterval) return;
  m_LastDraw = now;
  DrawProgress();
}

void TConsoleHost::DrawProgress() {
  const std::uint32_t bytesPerSector = m_Run != nullptr ? m_Run->DriveGeometry.BytesPerSector : 0;
  const TRunPace pace = RunPace(m_Sector, m_Total, bytesPerSector, TClock::now() - m_Started);
  // "\r" goes back to the first column and "\033[K" erases what a longer earlier bar left behind.
  // With no newline, the next draw overwrites the same line.
  std::fprintf(stderr, "\r%3d%%  sector %llu/%llu  files %d  read errors %llu  %s  left %s\033[K",
               m_Percent, static_cast<unsigned long long>(m_Sector), static_cast<unsigned long long>(m_Total),
               m_FilesFound, static_cast<unsigned long long>(m_ReadErrors), RateText(pace).c_str(),
               DurationText(pace.SecondsLeft).c_str());
  std::fflush(stderr);
  m_BarShown = true;
}

// Checks for a stop itself, so one is noticed while files are being listed too. Unlike the bar,
// this line is redrawn at each call.
void TConsoleHost::ShowFilesListed(std::uint64_t files) {
  if (StopSignal() != 0 && m_Run != nullptr) m_Run->StopRequested = true;
  if (!m_Progress) return;
  std::fprintf(stderr, "\rreading the file systems: %llu %s listed\033[K", static_cast<unsigned long long>(files),
               files == 1 ? "file" : "files");
  std::fflush(stderr);
  m_BarShown = true;
}

void TConsoleHost::ClearProgress() {
  // Without this test, output that is not a bar could be erased, since the callers clear before
  // they print whether or not a bar was drawn.
  if (!m_BarShown) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  m_BarShown = false;
}

void TConsoleHost::Warn(const std::string& text) {
  m_Warned = true;
  ClearProgress();
  std::fprintf(stderr, "salvora-cli: warning: %s\n", text.c_str());
}

TAnswer TConsoleHost::ConfirmYesNo(const std::string& text) {
  switch (m_Overwrite) {
    case TOverwrite::Yes:
      return TAnswer::Yes;
    case TOverwrite::No:
      return TAnswer::No;
    case TOverwrite::Ask:
      break;
  }
  // Only a person at a terminal can answer; anyone else gets No.
  if (!StdinIsTerminal() || !StderrIsTerminal()) return TAnswer::No;
  ClearProgress();
  std::fprintf(stderr, "%s [y/N] ", text.c_str());
  std::fflush(stderr);
  char answer[64];
  // End of input or a read error counts as Dismissed, not as No. The newline closes the prompt
  // line, as no typed Enter did.
  if (std::fgets(answer, sizeof answer, stdin) == nullptr) {
    std::fputc('\n', stderr);
    return TAnswer::Dismissed;
  }
  std::string word(answer);
  while (!word.empty() && std::isspace(static_cast<unsigned char>(word.back())) != 0) word.pop_back();
  // "Yes \n" has been cut to "Yes" and becomes "yes"; a bare Enter leaves an empty word, which
  // means No. The cast matters because tolower is undefined for negative char values.
  for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return (word == "y" || word == "yes") ? TAnswer::Yes : TAnswer::No;
}

}  // namespace salvora::cli
