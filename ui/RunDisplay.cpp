// SPDX-License-Identifier: GPL-3.0-or-later
// The Progress page's counters and the time-throttled pump.
#include "ui/RunDisplay.h"

#include <algorithm>

namespace salvora {

TRunState RunStateOf(bool running) noexcept {
  if (running) return TRunState{false, true, "Busy", true};
  return TRunState{};
}

void TRunDisplay::SetRunning(bool running) {
  m_Running = running;
  m_Armed = true;
  m_Counters.TimeLeft.clear();
  if (running) m_Started = m_Clock();
}

void TRunDisplay::ShowTotalSectors(std::uint64_t total, std::uint32_t bytesPerSector) noexcept {
  m_TotalSectors = total;
  m_BytesPerSector = bytesPerSector;
}

bool TRunDisplay::ShowFilesFound(std::int32_t count) {
  m_Counters.Files = count;
  return !m_Running;
}

void TRunDisplay::ShowFilesListed(std::uint64_t files) {
  m_Listing = true;
  const std::string digits = std::to_string(files);
  std::string count;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i != 0 && (digits.size() - i) % 3 == 0) count += ',';
    count += digits[i];
  }
  m_Counters.TimeLeft = count + (files == 1 ? " file listed" : " files listed");
}

bool TRunDisplay::ShowSector(std::uint64_t sector, int percent) {
  m_Listing = false;
  m_Counters.Sector = sector;
  m_Counters.Percent = percent;
  return !m_Running;
}

bool TRunDisplay::PumpDue() {
  if (m_Armed) {
    m_Armed = false;
    m_ArmedPump = true;
    m_Calls = 0;
    m_LastPump = m_Clock();
    return true;
  }
  if (++m_Calls < kCallsPerClockRead) return false;
  m_Calls = 0;
  const auto now = m_Clock();
  if (now - m_LastPump < m_Interval) return false;
  m_LastPump = now;
  if (m_Running && !m_Listing) {
    m_Counters.TimeLeft = PaceText(RunPace(m_Counters.Sector, m_TotalSectors, m_BytesPerSector, now - m_Started));
  }
  return true;
}

void TRunDisplay::PumpDone() {
  if (m_ArmedPump) {
    // The pump at a run's start or end draws the page's new state (buttons,
    // status, animation) besides the counters: it says nothing of what the
    // pumps in between will cost.
    m_ArmedPump = false;
    m_Interval = kRepaintInterval;
    return;
  }
  const auto took = m_Clock() - m_LastPump;
  m_Interval = std::clamp<std::chrono::steady_clock::duration>(took * kPumpShare, kRepaintInterval, kLongestInterval);
}

void TLogBatch::Add(std::string_view line) {
  if (m_Lines.empty()) m_Oldest = m_Clock();
  m_Lines.emplace_back(line);
}

bool TLogBatch::Due(std::chrono::steady_clock::duration wait) const {
  return !m_Lines.empty() && m_Clock() - m_Oldest >= wait;
}

std::string TLogBatch::Take(std::string_view separator) {
  std::string joined;
  for (std::size_t i = 0; i < m_Lines.size(); ++i) {
    if (i != 0) joined += separator;
    joined += m_Lines[i];
  }
  m_Lines.clear();
  return joined;
}

TRunPage::TRunPage(TRunPageView& view, std::chrono::milliseconds logInterval, TClock clock)
    : m_View(view),
      m_Clock(clock),
      m_LogInterval(logInterval),
      m_LogWait(logInterval),
      m_Display(clock),
      m_Log(std::move(clock)) {}

void TRunPage::ShowWaitingLog() {
  if (!m_Log.Waiting()) return;
  const auto started = m_Clock();
  m_View.AppendLog(m_Log.Take("\n"));
  const auto took = m_Clock() - started;
  m_LogWait = std::max<std::chrono::steady_clock::duration>(m_LogInterval, took * TRunDisplay::kPumpShare);
}

void TRunPage::AddLogLine(const std::string& line) {
  m_Log.Add(line);
  if (!m_Display.Running()) ShowWaitingLog();
}

void TRunPage::ShowProblem(const std::string& text) { AddLogLine("Warning: " + text); }

void TRunPage::SetRunning(bool running) {
  ShowWaitingLog();
  m_Display.SetRunning(running);  // the next pump (the run's set-up asks for one) draws and takes input at once
  m_View.ShowRunState(RunStateOf(running));
  Draw();
}

void TRunPage::ShowFilesFound(std::int32_t count) {
  if (m_Display.ShowFilesFound(count)) m_View.DrawCounters(m_Display.Counters());
}

void TRunPage::ShowSector(std::uint64_t sector, int percent) {
  if (m_Display.ShowSector(sector, percent)) m_View.DrawCounters(m_Display.Counters());
}

void TRunPage::ShowFilesListed(std::uint64_t files) {
  // Called every 100 ms or so while the file systems are read: the window
  // draws and takes input each time.
  m_Display.ShowFilesListed(files);
  m_View.DrawCounters(m_Display.Counters());
  if (m_Log.Waiting()) ShowWaitingLog();
  m_View.ProcessMessages();
}

void TRunPage::ShowTotalSectors(std::uint64_t total, std::uint32_t bytesPerSector) noexcept {
  m_Display.ShowTotalSectors(total, bytesPerSector);
}

void TRunPage::ProcessPendingMessages() {
  if (!m_Display.PumpDue()) return;
  // The counters first, so that the lines shown with them tell of the same moment.
  m_View.DrawCounters(m_Display.Counters());
  if (m_Log.Due(m_LogWait)) ShowWaitingLog();
  m_View.ProcessMessages();
  m_Display.PumpDone();
}

void TRunPage::Draw() {
  m_View.DrawCounters(m_Display.Counters());
  ShowWaitingLog();
}

void TRunPrompts::Warn(const std::string& text) {
  m_Page.Draw();
  m_Boxes.Warn(text);
}

TAnswer TRunPrompts::ConfirmYesNo(const std::string& text) {
  m_Page.Draw();
  return m_Boxes.ConfirmYesNo(text);
}

}  // namespace salvora
