// SPDX-License-Identifier: GPL-3.0-or-later
// The Progress page's counters and the time-throttled pump.
#include "ui/RunDisplay.h"

namespace salvora {

void TRunDisplay::SetRunning(bool running) {
  m_Running = running;
  m_Armed = true;
}

bool TRunDisplay::ShowFilesFound(std::int32_t count) {
  m_Counters.Files = count;
  return !m_Running;
}

bool TRunDisplay::ShowSector(std::uint64_t sector, int percent) {
  m_Counters.Sector = sector;
  m_Counters.Percent = percent;
  return !m_Running;
}

bool TRunDisplay::PumpDue() {
  if (m_Armed) {
    m_Armed = false;
    m_Calls = 0;
    m_LastPump = m_Clock();
    return true;
  }
  if (++m_Calls < kCallsPerClockRead) return false;
  m_Calls = 0;
  const auto now = m_Clock();
  if (now - m_LastPump < kRepaintInterval) return false;
  m_LastPump = now;
  return true;
}

void TLogBatch::Add(std::string_view line) {
  if (m_Lines.empty()) m_Oldest = m_Clock();
  m_Lines.emplace_back(line);
}

bool TLogBatch::Due() const { return !m_Lines.empty() && m_Clock() - m_Oldest >= kLogInterval; }

std::string TLogBatch::Take(std::string_view separator) {
  std::string joined;
  for (std::size_t i = 0; i < m_Lines.size(); ++i) {
    if (i != 0) joined += separator;
    joined += m_Lines[i];
  }
  m_Lines.clear();
  return joined;
}

}  // namespace salvora
