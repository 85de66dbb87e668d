// SPDX-License-Identifier: GPL-3.0-or-later
// SHA-256 (FIPS 180-4) over bytes fed in pieces of any size: the digest of a
// recovered file, taken as it is written.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace salvora {

class TSha256 {
 public:
  TSha256() noexcept { Reset(); }

  /// Forgets every byte fed: the digest of nothing follows.
  void Reset() noexcept;

  /// The next `size` bytes.
  void Update(const std::uint8_t* data, std::size_t size) noexcept;

  /// The digest of the bytes fed so far; the state is not changed, so more
  /// bytes may follow.
  [[nodiscard]] std::array<std::uint8_t, 32> Digest() const noexcept;

  /// Digest() as 64 lower-case hexadecimal digits.
  [[nodiscard]] std::string Hex() const;

  /// Bytes fed so far.
  [[nodiscard]] std::uint64_t Length() const noexcept { return m_Length; }

 private:
  void Block(const std::uint8_t* block) noexcept;

  std::array<std::uint32_t, 8> m_State{};
  std::array<std::uint8_t, 64> m_Pending{};  // the bytes of an unfinished block
  std::size_t m_PendingBytes = 0;
  std::uint64_t m_Length = 0;
};

}  // namespace salvora
