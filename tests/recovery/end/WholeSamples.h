// SPDX-License-Identifier: GPL-3.0-or-later
// The little-endian byte writing and the searches the tests of the end
// readers use to build and damage files (the samples: EndSamples.h).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tests/recovery/EndReaderTesting.h"
#include "tests/recovery/end/EndSamples.h"  // WholeSample

namespace salvora::test {

using TBytes = std::vector<std::uint8_t>;

/// Appends `value` as `width` little-endian bytes.
inline void PutLe(TBytes& bytes, std::uint64_t value, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}
/// Overwrites the `width` bytes at `at` with `value`, little-endian.
inline void SetLe(TBytes& bytes, std::size_t at, std::uint64_t value, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) bytes.at(at + i) = static_cast<std::uint8_t>(value >> (8 * i));
}
/// Overwrites the `width` bytes at `at` with `value`, big-endian.
inline void SetBe(TBytes& bytes, std::size_t at, std::uint64_t value, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) bytes.at(at + i) = static_cast<std::uint8_t>(value >> (8 * (width - 1 - i)));
}
inline std::uint64_t GetLe(const TBytes& bytes, std::size_t at, std::size_t width) {
  std::uint64_t value = 0;
  for (std::size_t i = width; i > 0; --i) value = value << 8 | bytes.at(at + i - 1);
  return value;
}
inline void PutText(TBytes& bytes, std::string_view text) { bytes.insert(bytes.end(), text.begin(), text.end()); }
inline TBytes Text(std::string_view text) { return TBytes(text.begin(), text.end()); }

/// Where `pattern` first occurs in `bytes` at or after `from`; bytes.size() when nowhere.
inline std::size_t Find(const TBytes& bytes, std::string_view pattern, std::size_t from = 0) {
  const auto at = std::search(bytes.begin() + static_cast<std::ptrdiff_t>(std::min(from, bytes.size())), bytes.end(),
                              pattern.begin(), pattern.end(),
                              [](std::uint8_t byte, char c) { return byte == static_cast<std::uint8_t>(c); });
  return static_cast<std::size_t>(at - bytes.begin());
}
/// Where `pattern` last occurs in `bytes`; bytes.size() when nowhere.
inline std::size_t FindLast(const TBytes& bytes, std::string_view pattern) {
  std::size_t last = bytes.size();
  for (std::size_t at = Find(bytes, pattern); at < bytes.size(); at = Find(bytes, pattern, at + 1)) last = at;
  return last;
}

/// CRC-32 as ZIP and 7z use it, for building headers that pass their checks.
inline std::uint32_t Crc32(const std::uint8_t* bytes, std::size_t size) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= bytes[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1u) != 0 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return ~crc;
}

/// The first `size` bytes of `bytes`.
inline TBytes Prefix(const TBytes& bytes, std::size_t size) {
  return TBytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(size, bytes.size())));
}

/// Feeds `bytes` whole and answers the reader's state.
inline TEndState StateAfter(TEndReader& reader, const TBytes& bytes) {
  return FeedInPieces(reader, bytes, SIZE_MAX).State;
}

}  // namespace salvora::test
