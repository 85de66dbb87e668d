// SPDX-License-Identifier: GPL-3.0-or-later
// A reader that walks a file as a chain of records: a header of a few bytes,
// then bytes to pass over, then the next header.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "recovery/EndRules.h"

namespace salvora::end {

/// Base of the readers whose format is a chain of records. Feed() gathers the
/// bytes of the header asked for (in a fixed buffer) and passes over the
/// bytes asked to be skipped; the subclass looks at each header and says
/// what comes next.
class TRecordReader : public TEndReader {
 public:
  static constexpr std::size_t kMaxHeader = 64;

  void Reset() final;
  TEndState Feed(const std::uint8_t* data, std::size_t size) final;
  [[nodiscard]] std::uint64_t End() const final { return m_End; }
  /// Where the header that broke the structure began, or the end of the
  /// outermost extent a record before it declared (Declare()), whichever is
  /// later; 0 when the first header broke.
  [[nodiscard]] std::uint64_t BrokenEnd() const override;

  /// Bytes of the file consumed so far, the header being gathered included.
  [[nodiscard]] std::uint64_t Position() const noexcept { return m_Position; }
  /// Where the next header begins: after the current one and the skip.
  [[nodiscard]] std::uint64_t NextHeaderAt() const noexcept { return m_Position - m_Have + m_Skip; }
  [[nodiscard]] TEndState State() const noexcept { return m_State; }

 protected:
  /// Called by Reset(): forget the last file and ask for the first header.
  virtual void Start() = 0;
  /// The header asked for is in: `size` bytes that begin at file offset `offset`.
  virtual void OnHeader(const std::uint8_t* header, std::size_t size, std::uint64_t offset) = 0;

  // What Start() and OnHeader() ask for next.
  /// The next header: `bytes` (1 to kMaxHeader), after the bytes to skip.
  void Need(std::size_t bytes) noexcept;
  /// Bytes to pass over before the next header.
  void Skip(std::uint64_t bytes) noexcept { m_Skip = bytes; }
  /// The file is `length` bytes long.
  void EndAt(std::uint64_t length) noexcept;
  /// The bytes cannot be this format.
  void Fail() noexcept { m_State = TEndState::NotThis; }
  /// A record read declares that the file goes on at least to `end` (a
  /// container's size, say): should the structure break before it, the file
  /// still keeps its bytes up to there.
  void Declare(std::uint64_t end) noexcept {
    if (end > m_Declared) m_Declared = end;
  }

 private:
  std::array<std::uint8_t, kMaxHeader> m_Header{};
  std::size_t m_Need = 1;
  std::size_t m_Have = 0;
  std::uint64_t m_Skip = 0;
  std::uint64_t m_Position = 0;
  std::uint64_t m_End = 0;
  TEndState m_State = TEndState::More;
  std::uint64_t m_Accepted = 0;    // headers that did not break the structure
  std::uint64_t m_BrokenAt = 0;    // where the header that broke it began
  std::uint64_t m_Declared = 0;
};

/// Unsigned numbers of 1 to 8 bytes.
[[nodiscard]] constexpr std::uint64_t LittleEndian(const std::uint8_t* bytes, std::size_t width) noexcept {
  std::uint64_t value = 0;
  for (std::size_t i = width; i > 0; --i) value = value << 8 | bytes[i - 1];
  return value;
}
[[nodiscard]] constexpr std::uint64_t BigEndian(const std::uint8_t* bytes, std::size_t width) noexcept {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < width; ++i) value = value << 8 | bytes[i];
  return value;
}

}  // namespace salvora::end
