// SPDX-License-Identifier: GPL-3.0-or-later
// Sample files for the end readers' tests, copies of them changed here and
// there, and the checks for formats whose end is known only in hindsight.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/recovery/EndReaderTesting.h"
#include "tests/TestPaths.h"

namespace salvora::test {

/// A file of tests/data/samples/whole (or of tests/data/samples for a
/// name starting with "../"); fails the test when it is missing.
inline std::vector<std::uint8_t> WholeSample(const std::string& name) {
  const std::filesystem::path path = std::filesystem::path(SALVORA_TEST_DATA_DIR) / "samples" / "whole" / name;
  std::vector<std::uint8_t> bytes = ReadWholeFile(path);
  EXPECT_FALSE(bytes.empty()) << path;
  return bytes;
}

/// The bytes ExpectEndsWhereTheFileEnds puts after a file: no format's.
inline std::vector<std::uint8_t> Filler(std::size_t size = 8192) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i < size; ++i) bytes.push_back(static_cast<std::uint8_t>(i * 131 + 7));
  return bytes;
}

inline std::vector<std::uint8_t> Joined(std::vector<std::uint8_t> first, const std::vector<std::uint8_t>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

/// The first `size` bytes.
inline std::vector<std::uint8_t> Cut(const std::vector<std::uint8_t>& bytes, std::uint64_t size) {
  return {bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size)};
}

/// `bytes` from `offset` on.
inline std::vector<std::uint8_t> From(const std::vector<std::uint8_t>& bytes, std::uint64_t offset) {
  return {bytes.begin() + static_cast<std::ptrdiff_t>(offset), bytes.end()};
}

/// A copy with `values` written over the bytes at `offset`.
inline std::vector<std::uint8_t> Patched(std::vector<std::uint8_t> bytes, std::uint64_t offset,
                                         const std::vector<std::uint8_t>& values) {
  for (std::size_t i = 0; i < values.size(); ++i) bytes.at(offset + i) = values[i];
  return bytes;
}

/// A copy with `values` put in before the byte at `offset`.
inline std::vector<std::uint8_t> Inserted(std::vector<std::uint8_t> bytes, std::uint64_t offset,
                                          const std::vector<std::uint8_t>& values) {
  bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(offset), values.begin(), values.end());
  return bytes;
}

/// A copy with the byte at `offset` changed.
inline std::vector<std::uint8_t> Flipped(std::vector<std::uint8_t> bytes, std::uint64_t offset) {
  bytes.at(offset) ^= 0x5A;
  return bytes;
}

/// Feeds the first `size` bytes of `bytes` in one piece after a Reset.
inline TEndState FeedFirst(TEndReader& reader, const std::vector<std::uint8_t>& bytes, std::uint64_t size) {
  reader.Reset();
  return reader.Feed(bytes.data(), static_cast<std::size_t>(size));
}

/// The checks a reader passes on a whole file of a format whose end is
/// known only from the bytes after it, `length` bytes long: fed alone, in
/// pieces of any size, it cannot tell whether more follows and answers More
/// with LastPossibleEnd() at `length`; followed by bytes that are no part of
/// it, it ends at `length`; cut short, it neither ends nor could end past
/// the bytes it was given.
inline void ExpectEndsInHindsight(TEndReader& reader, const std::vector<std::uint8_t>& file, std::uint64_t length) {
  const std::vector<std::uint8_t> followed = Joined(file, Filler());
  for (const std::size_t piece : PieceSizes()) {
    const TEndOutcome alone = FeedInPieces(reader, file, piece);
    EXPECT_EQ(alone.State, TEndState::More) << "piece " << piece;
    EXPECT_EQ(alone.LastPossibleEnd, length) << "piece " << piece;
    const TEndOutcome outcome = FeedInPieces(reader, followed, piece);
    EXPECT_EQ(outcome.State, TEndState::Ended) << "piece " << piece << ", followed";
    EXPECT_EQ(outcome.End, length) << "piece " << piece << ", followed";
  }
  for (const std::uint64_t cut : {length - 1, length / 2, std::min<std::uint64_t>(length, 600)}) {
    const TEndOutcome outcome = FeedInPieces(reader, Cut(file, cut), 512);
    EXPECT_NE(outcome.State, TEndState::Ended) << "cut short at " << cut;
    EXPECT_LE(outcome.LastPossibleEnd, cut) << "cut short at " << cut;
  }
}

}  // namespace salvora::test
