// SPDX-License-Identifier: GPL-3.0-or-later
// The generic end rules: a footer, and a length field in the first bytes.
#include "recovery/end/GenericRules.h"

#include <charconv>
#include <cstring>
#include <limits>
#include <string>

#include "catalogue/FileDetection.h"
#include "recovery/end/RecordReader.h"

namespace salvora::end {
namespace {

constexpr std::size_t kMaxFooter = 32;

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Finds a footer across pieces of any size: Knuth-Morris-Pratt over a fixed table.
class TFooterReader final : public TEndReader {
 public:
  TFooterReader(const std::array<std::uint8_t, kMaxFooter>& footer, std::size_t size) : m_Footer(footer), m_Size(size) {
    // m_Fallback[i]: the longest proper border of footer[0..i].
    m_Fallback[0] = 0;
    std::size_t border = 0;
    for (std::size_t i = 1; i < m_Size; ++i) {
      while (border > 0 && m_Footer[i] != m_Footer[border]) border = m_Fallback[border - 1];
      if (m_Footer[i] == m_Footer[border]) ++border;
      m_Fallback[i] = border;
    }
  }
  void Reset() override {
    m_Matched = 0;
    m_Position = 0;
    m_LastEnd = 0;
    m_DataAfter = false;
  }
  TEndState Feed(const std::uint8_t* data, std::size_t size) override {
    for (std::size_t i = 0; i < size; ++i) {
      if (m_Matched == 0) {
        // Between footers: on to the next byte that may begin one, noting
        // whether any byte passed over is not zero.
        const void* next = std::memchr(data + i, m_Footer[0], size - i);
        const std::size_t at = next == nullptr ? size : static_cast<std::size_t>(static_cast<const std::uint8_t*>(next) - data);
        if (!m_DataAfter && at > i) m_DataAfter = !AllZeros(data + i, at - i);
        i = at;
        if (i == size) break;
      }
      while (m_Matched > 0 && data[i] != m_Footer[m_Matched]) m_Matched = m_Fallback[m_Matched - 1];
      if (data[i] == m_Footer[m_Matched]) ++m_Matched;
      if (m_Matched == m_Size) {
        m_LastEnd = m_Position + i + 1;
        m_Matched = m_Fallback[m_Size - 1];
        m_DataAfter = false;
      } else if (data[i] != 0) {
        m_DataAfter = true;
      }
    }
    m_Position += size;
    return TEndState::More;
  }
  [[nodiscard]] std::uint64_t End() const override { return 0; }
  [[nodiscard]] bool Continues(std::uint64_t /*offset*/) const override { return false; }
  // Nothing but the footer is known of the format: the file is cut back to
  // its last footer only over zeros (a card's unused space), never over
  // bytes that may be more of it.
  [[nodiscard]] std::uint64_t LastPossibleEnd() const override { return m_DataAfter ? 0 : m_LastEnd; }

 private:
  std::array<std::uint8_t, kMaxFooter> m_Footer;
  std::size_t m_Size;
  std::array<std::size_t, kMaxFooter> m_Fallback{};
  std::size_t m_Matched = 0;
  std::uint64_t m_Position = 0;
  std::uint64_t m_LastEnd = 0;
  bool m_DataAfter = false;  // a byte other than 0 after the last footer (a footer's own bytes aside)
};

class TLengthReader final : public TRecordReader {
 public:
  TLengthReader(std::uint32_t offset, std::size_t width, bool bigEndian, std::uint64_t add)
      : m_Offset(offset), m_Width(width), m_BigEndian(bigEndian), m_Add(add) {}
  [[nodiscard]] bool Continues(std::uint64_t offset) const override { return Covers(offset, {}); }
  // The length a header of the format declares covers everything before it.
  [[nodiscard]] bool Covers(std::uint64_t offset, std::span<const std::uint8_t> /*next*/) const override {
    return State() == TEndState::Ended && offset < End();
  }

 protected:
  void Start() override {
    Skip(m_Offset);
    Need(m_Width);
  }
  void OnHeader(const std::uint8_t* header, std::size_t size, std::uint64_t /*offset*/) override {
    const std::uint64_t field = m_BigEndian ? BigEndian(header, size) : LittleEndian(header, size);
    if (field > std::numeric_limits<std::uint64_t>::max() - m_Add) {
      Fail();
      return;
    }
    const std::uint64_t length = field + m_Add;
    if (length == 0 || length < std::uint64_t{m_Offset} + m_Width) {
      Fail();
      return;
    }
    EndAt(length);
  }

 private:
  std::uint32_t m_Offset;
  std::size_t m_Width;
  bool m_BigEndian;
  std::uint64_t m_Add;
};

template <typename T>
bool ParseNumber(std::string_view text, T& value) {
  text = Trim(text);
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

}  // namespace

std::unique_ptr<TEndReader> MakeFooterReader(std::string_view hex) {
  std::array<std::uint8_t, kMaxFooter> footer{};
  std::size_t size = 0;
  int high = -1;
  for (const char c : hex) {
    if (c == ' ' || c == '\t') {
      if (high >= 0) return nullptr;  // a blank inside a byte
      continue;
    }
    const int digit = HexValue(c);
    if (digit < 0) return nullptr;
    if (high < 0) {
      high = digit;
      continue;
    }
    if (size == kMaxFooter) return nullptr;
    footer[size++] = static_cast<std::uint8_t>(high << 4 | digit);
    high = -1;
  }
  if (high >= 0 || size == 0) return nullptr;
  auto reader = std::make_unique<TFooterReader>(footer, size);
  reader->Reset();
  return reader;
}

std::unique_ptr<TEndReader> MakeLengthReader(std::string_view spec) {
  std::string_view parts[4];
  std::size_t count = 0;
  while (true) {
    const std::size_t comma = spec.find(',');
    if (count == 4) return nullptr;
    parts[count++] = Trim(spec.substr(0, comma));
    if (comma == std::string_view::npos) break;
    spec.remove_prefix(comma + 1);
  }
  if (count < 3) return nullptr;
  std::uint32_t offset = 0;
  std::size_t width = 0;
  std::uint64_t add = 0;
  if (!ParseNumber(parts[0], offset) || offset >= 65536) return nullptr;
  if (!ParseNumber(parts[1], width) || width < 1 || width > 8) return nullptr;
  std::string order(parts[2]);
  for (char& c : order) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (order != "le" && order != "be") return nullptr;
  if (count == 4 && !ParseNumber(parts[3], add)) return nullptr;
  auto reader = std::make_unique<TLengthReader>(offset, width, order == "be", add);
  reader->Reset();
  return reader;
}

}  // namespace salvora::end
