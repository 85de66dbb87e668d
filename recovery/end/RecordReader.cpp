// SPDX-License-Identifier: GPL-3.0-or-later
// A reader that walks a file as a chain of records.
#include "recovery/end/RecordReader.h"

#include <algorithm>
#include <cstring>

namespace salvora::end {

void TRecordReader::Reset() {
  m_Need = 1;
  m_Have = 0;
  m_Skip = 0;
  m_Position = 0;
  m_End = 0;
  m_State = TEndState::More;
  m_Accepted = 0;
  m_BrokenAt = 0;
  m_Declared = 0;
  // Runs last, since the subclass's Need() and Skip() calls would be overwritten by the defaults
  // above.
  Start();
}

void TRecordReader::Need(std::size_t bytes) noexcept {
  // A larger request would overrun m_Header; zero would never advance Feed().
  if (bytes == 0 || bytes > kMaxHeader) {
    Fail();
    return;
  }
  m_Need = bytes;
  m_Have = 0;
}

// `length` may lie beyond the bytes fed so far; Feed() consumes nothing more once the state
// changes.
void TRecordReader::EndAt(std::uint64_t length) noexcept {
  m_End = length;
  m_State = TEndState::Ended;
}

TEndState TRecordReader::Feed(const std::uint8_t* data, std::size_t size) {
  while (size > 0 && m_State == TEndState::More) {
    // A skip can span calls: with 100 to pass over and 40 fed, 60 remain for the next call.
    if (m_Skip > 0) {
      const std::size_t passed = static_cast<std::size_t>(std::min<std::uint64_t>(m_Skip, size));
      m_Skip -= passed;
      m_Position += passed;
      data += passed;
      size -= passed;
      continue;
    }
    const std::size_t taken = std::min(m_Need - m_Have, size);
    std::memcpy(m_Header.data() + m_Have, data, taken);
    m_Have += taken;
    m_Position += taken;
    data += taken;
    size -= taken;
    if (m_Have == m_Need) {
      const std::size_t headerSize = m_Have;
      // Cleared before the call so that NextHeaderAt() is right inside OnHeader().
      m_Have = 0;  // OnHeader() asks for the next one
      OnHeader(m_Header.data(), headerSize, m_Position - headerSize);
      if (m_State == TEndState::NotThis) {
        if (m_Accepted > 0) m_BrokenAt = m_Position - headerSize;
      } else {
        ++m_Accepted;
      }
    }
  }
  return m_State;
}

std::uint64_t TRecordReader::BrokenEnd() const {
  if (m_State != TEndState::NotThis || m_BrokenAt == 0) return 0;
  // A header breaking at 500 after a declared extent of 800 gives 800.
  return std::max(m_BrokenAt, m_Declared);
}

}  // namespace salvora::end
