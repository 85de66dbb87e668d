// SPDX-License-Identifier: GPL-3.0-or-later
// PDF: a file ends after its last "%%EOF" marker and that marker's end of
// line. A file saved with incremental updates has one marker per update, and
// a linearized file one more after its first-page section, so the end is
// known only in hindsight.
#include <array>
#include <cstddef>
#include <cstdint>

#include "recovery/end/Readers.h"

namespace salvora::end {
namespace {

constexpr std::array<std::uint8_t, 5> kMarker{'%', '%', 'E', 'O', 'F'};

class TPdfEndReader final : public TEndReader {
 public:
  void Reset() override {
    m_Matched = 0;
    m_LineEnd = TLineEnd::None;
    m_Position = 0;
    m_LastEnd = 0;
  }

  TEndState Feed(const std::uint8_t* data, std::size_t size) override {
    for (std::size_t i = 0; i < size; ++i) {
      const std::uint8_t byte = data[i];
      // The end of line after a marker: CR, LF or CR LF.
      if (m_LineEnd == TLineEnd::AfterMarker && (byte == '\r' || byte == '\n')) {
        ++m_LastEnd;
        m_LineEnd = byte == '\r' ? TLineEnd::AfterCr : TLineEnd::None;
      } else if (m_LineEnd == TLineEnd::AfterCr && byte == '\n') {
        ++m_LastEnd;
        m_LineEnd = TLineEnd::None;
      } else {
        m_LineEnd = TLineEnd::None;
      }
      if (byte == kMarker[m_Matched]) {
        ++m_Matched;
      } else {
        // "%%E" and "%%EO" have no border; after "%%" another '%' keeps "%%".
        m_Matched = byte != '%' ? 0 : m_Matched == 2 ? 2 : 1;
      }
      if (m_Matched == kMarker.size()) {
        m_LastEnd = m_Position + i + 1;
        m_LineEnd = TLineEnd::AfterMarker;
        m_Matched = 0;
      }
    }
    m_Position += size;
    return TEndState::More;
  }

  [[nodiscard]] std::uint64_t End() const override { return 0; }
  [[nodiscard]] bool Continues(std::uint64_t /*offset*/) const override { return false; }
  [[nodiscard]] std::uint64_t LastPossibleEnd() const override { return m_LastEnd; }

 private:
  enum class TLineEnd { None, AfterMarker, AfterCr };

  std::size_t m_Matched = 0;
  TLineEnd m_LineEnd = TLineEnd::None;
  std::uint64_t m_Position = 0;
  std::uint64_t m_LastEnd = 0;
};

}  // namespace

std::unique_ptr<TEndReader> MakePdfEndReader() {
  auto reader = std::make_unique<TPdfEndReader>();
  reader->Reset();
  return reader;
}

}  // namespace salvora::end
