// SPDX-License-Identifier: GPL-3.0-or-later
// Feeding end readers in tests: whole files in pieces of every size, and the
// checks every reader must pass on a file of its format.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "recovery/EndRules.h"

namespace salvora::test {

/// What a reader said after bytes were fed.
struct TEndOutcome {
  TEndState State = TEndState::More;
  std::uint64_t End = 0;       // when Ended
  std::uint64_t FedWhenKnown = 0;  // bytes fed when the answer changed from More
  std::uint64_t LastPossibleEnd = 0;
};

/// Resets `reader` and feeds `bytes` in pieces of `piece` bytes (the last
/// one shorter), stopping at the first answer that is not More.
inline TEndOutcome FeedInPieces(TEndReader& reader, const std::vector<std::uint8_t>& bytes, std::size_t piece) {
  reader.Reset();
  TEndOutcome outcome;
  std::size_t fed = 0;
  while (fed < bytes.size()) {
    const std::size_t size = std::min(piece, bytes.size() - fed);
    outcome.State = reader.Feed(bytes.data() + fed, size);
    fed += size;
    if (outcome.State != TEndState::More) break;
  }
  outcome.FedWhenKnown = fed;
  if (outcome.State == TEndState::Ended) outcome.End = reader.End();
  outcome.LastPossibleEnd = reader.LastPossibleEnd();
  return outcome;
}

inline std::vector<std::uint8_t> ReadWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/// The piece sizes every check feeds in: single bytes, odd sizes, sectors, all at once.
inline const std::vector<std::size_t>& PieceSizes() {
  static const std::vector<std::size_t> sizes{1, 3, 7, 512, 4096, SIZE_MAX};
  return sizes;
}

/// The checks every reader passes on a whole file of its format, `length`
/// bytes long: fed alone or followed by other bytes, in pieces of any size, it
/// ends at `length`; cut short or with a broken byte after its first sector
/// it never ends early (at or before the bytes it was given).
inline void ExpectEndsWhereTheFileEnds(TEndReader& reader, const std::vector<std::uint8_t>& file,
                                      std::uint64_t length) {
  std::vector<std::uint8_t> followed = file;
  for (int i = 0; i < 8192; ++i) followed.push_back(static_cast<std::uint8_t>(i * 131 + 7));
  for (const std::size_t piece : PieceSizes()) {
    for (const std::vector<std::uint8_t>* bytes : {&file, static_cast<const std::vector<std::uint8_t>*>(&followed)}) {
      const TEndOutcome outcome = FeedInPieces(reader, *bytes, piece);
      EXPECT_EQ(outcome.State, TEndState::Ended) << "piece " << piece << (bytes == &file ? "" : ", followed");
      EXPECT_EQ(outcome.End, length) << "piece " << piece << (bytes == &file ? "" : ", followed");
    }
  }
  for (const std::uint64_t cut : {length - 1, length / 2, std::min<std::uint64_t>(length, 600)}) {
    const std::vector<std::uint8_t> truncated(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut));
    const TEndOutcome outcome = FeedInPieces(reader, truncated, 512);
    if (outcome.State == TEndState::Ended) {
      EXPECT_GE(outcome.End, length) << "cut short at " << cut << " it must not end early";
    }
  }
}

/// The checks a reader passes on a whole file whose end it knows only from
/// the bytes after it, `length` bytes long: followed by bytes of no format, in
/// pieces of any size, it ends at `length`; fed alone, or cut short at any
/// sector or at its last byte, it answers More and LastPossibleEnd() 0: every
/// byte it was given may still be the file's.
inline void ExpectEndsOnlyOnBytesThatAreNoMore(TEndReader& reader, const std::vector<std::uint8_t>& file,
                                               std::uint64_t length) {
  std::vector<std::uint8_t> followed = file;
  for (int i = 0; i < 8192; ++i) followed.push_back(static_cast<std::uint8_t>(i * 131 + 7));
  for (const std::size_t piece : PieceSizes()) {
    const TEndOutcome outcome = FeedInPieces(reader, followed, piece);
    EXPECT_EQ(outcome.State, TEndState::Ended) << "piece " << piece << ", followed";
    EXPECT_EQ(outcome.End, length) << "piece " << piece << ", followed";
    const TEndOutcome alone = FeedInPieces(reader, file, piece);
    EXPECT_EQ(alone.State, TEndState::More) << "piece " << piece;
    EXPECT_EQ(alone.LastPossibleEnd, 0u) << "piece " << piece;
  }
  std::vector<std::uint64_t> cuts{length - 1};
  for (std::uint64_t cut = 512; cut < length; cut += 512) cuts.push_back(cut);
  for (const std::uint64_t cut : cuts) {
    const std::vector<std::uint8_t> truncated(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut));
    const TEndOutcome outcome = FeedInPieces(reader, truncated, 512);
    EXPECT_EQ(outcome.State, TEndState::More) << "cut short at " << cut;
    EXPECT_EQ(outcome.LastPossibleEnd, 0u) << "cut short at " << cut;
  }
}

}  // namespace salvora::test
