// SPDX-License-Identifier: GPL-3.0-or-later
// Starts found inside a file while its reader follows it: what the reader
// says of one found right after the bytes fed so far, as the run asks.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "tests/recovery/EndReaderTesting.h"

namespace salvora::test {

struct TCoverCase {
  const char* What;
  std::uint64_t Fed;  // bytes of the file fed; the start lies right after them
  bool Covers;
  std::vector<std::uint8_t> Next = {};  // the bytes found there; empty: the file's own, a sector of them
};

/// Feeds the first Fed bytes of `file`, a byte at a time and in one piece,
/// and checks Covers(Fed, next) for each case; Continues(Fed) must not claim
/// what Covers() does not (the readers checked here know no record of their
/// own format that `next` does not show).
inline void ExpectCovers(TEndReader& reader, const std::vector<std::uint8_t>& file,
                         const std::vector<TCoverCase>& cases) {
  for (const TCoverCase& c : cases) {
    ASSERT_LE(c.Fed, file.size()) << c.What;
    const std::vector<std::uint8_t> fed(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(c.Fed));
    std::vector<std::uint8_t> next = c.Next;
    if (next.empty()) {
      next.assign(file.begin() + static_cast<std::ptrdiff_t>(c.Fed),
                  file.begin() + static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(file.size(), c.Fed + 512)));
    }
    for (const std::size_t piece : {std::size_t{1}, SIZE_MAX}) {
      (void)FeedInPieces(reader, fed, piece);  // as the run, no more once the answer is not More
      EXPECT_EQ(reader.Covers(c.Fed, next), c.Covers) << c.What << ", piece " << piece;
      if (!c.Covers) {
        EXPECT_FALSE(reader.Continues(c.Fed)) << c.What << ", piece " << piece;
      }
    }
  }
}

}  // namespace salvora::test
