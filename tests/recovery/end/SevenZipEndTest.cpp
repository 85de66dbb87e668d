// SPDX-License-Identifier: GPL-3.0-or-later
// The 7z end reader: the signature header points to the next header, which ends the archive.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "recovery/EndRules.h"
#include "tests/recovery/EndReaderTesting.h"
#include "tests/recovery/end/CoverCases.h"
#include "tests/recovery/end/WholeSamples.h"

namespace salvora {
namespace {

using test::FeedInPieces;
using test::SetLe;
using test::TBytes;

/// A signature header whose next header lies `offset` bytes after it and is
/// `size` bytes long, with its CRC right unless `fixCrc` is false.
TBytes SignatureHeader(std::uint64_t offset, std::uint64_t size, bool fixCrc = true) {
  // Six signature bytes, then the format version as major 0 and minor 4.
  TBytes header{'7', 'z', 0xBC, 0xAF, 0x27, 0x1C, 0, 4};
  // The signature header has a fixed length of 32 bytes: its own CRC at 8, the next header's
  // offset at 12, size at 20 and CRC at 28.
  header.resize(32, 0);
  SetLe(header, 12, offset, 8);
  SetLe(header, 20, size, 8);
  SetLe(header, 28, 0x12345678, 4);  // the next header's CRC: not checked here
  // The CRC covers the 20 bytes from 12 to 31, so it has to be computed after the three fields
  // above are set.
  if (fixCrc) SetLe(header, 8, test::Crc32(header.data() + 12, 20), 4);
  return header;
}

TEST(SevenZipEndTest, EndsWhereTheArchiveByTheSevenZipProgramEnds) {
  const TBytes file = test::WholeSample("archive.7z");
  ASSERT_FALSE(file.empty());
  const auto reader = MakeEndReader("7z");
  ASSERT_NE(reader, nullptr);
  test::ExpectEndsWhereTheFileEnds(*reader, file, file.size());
}

TEST(SevenZipEndTest, KnowsTheEndFromTheSignatureHeader) {
  const TBytes file = test::WholeSample("archive.7z");
  const auto reader = MakeEndReader("7z");
  for (const std::size_t piece : test::PieceSizes()) {
    // Nothing past the 32 header bytes is fed, yet the end must be that of the whole file: 32 plus
    // the offset plus the size.
    const test::TEndOutcome outcome = FeedInPieces(*reader, test::Prefix(file, 32), piece);
    EXPECT_EQ(outcome.State, TEndState::Ended) << piece;
    EXPECT_EQ(outcome.End, file.size()) << piece;
  }
  // Packed streams may be files of any format stored as they are.
  test::ExpectCovers(*reader, file,
                     {
                         {"inside the signature header, not checked yet", 31, false},
                         {"right after it", 32, true},
                         {"inside the packed streams", 512, true},
                         {"inside the next header", file.size() - 1, true},
                         {"after the next header", file.size(), false},
                     });
  TBytes broken = file;
  broken[20] ^= 1;  // the next header's size, after the checksum
  // At 512 the intact archive above covers a start; with one bit of the size changed the header's
  // numbers may no longer claim anything.
  test::ExpectCovers(*reader, broken, {{"a signature header whose checksum fails", 512, false}});
}

struct THeaderCase {
  const char* Why;
  TBytes Header;
  TEndState State;
  std::uint64_t End;  // when Ended
};

TEST(SevenZipEndTest, TrustsOnlyAHeaderWhoseChecksumHolds) {
  // Works on a copy and leaves the CRC as it was. A change from byte 12 on therefore breaks the
  // checksum, while bytes 2 and 6 lie outside its range and are refused for their own value.
  const auto changed = [](TBytes header, const std::function<void(TBytes&)>& change) {
    change(header);
    return header;
  };
  // The largest signed 64-bit number. An offset of largest - 33 and a size of 1 give 32 + largest
  // - 33 + 1 = largest, which is accepted; an offset one higher is refused. In the wrapping rows a
  // plain 64-bit sum would come out small and believable: 81 for the offset row, 1021 for the size
  // row.
  const std::uint64_t largest = 0x7FFFFFFFFFFFFFFFull;
  const std::vector<THeaderCase> cases{
      {"an archive", SignatureHeader(1000, 90), TEndState::Ended, 32 + 1000 + 90},
      {"the next header right after", SignatureHeader(0, 90), TEndState::Ended, 32 + 90},
      {"an empty archive", SignatureHeader(0, 0), TEndState::Ended, 32},
      {"the largest length", SignatureHeader(largest - 32 - 1, 1), TEndState::Ended, largest},
      {"a length past the largest", SignatureHeader(largest - 32, 1), TEndState::NotThis, 0},
      {"an offset just below the largest length", SignatureHeader(largest - 10, 1), TEndState::NotThis, 0},
      {"an offset that wraps around", SignatureHeader(~std::uint64_t{0} - 40, 90), TEndState::NotThis, 0},
      {"a size that wraps around", SignatureHeader(1000, ~std::uint64_t{0} - 10), TEndState::NotThis, 0},
      {"an offset without a header", SignatureHeader(1000, 0), TEndState::NotThis, 0},
      {"a wrong checksum", SignatureHeader(1000, 90, false), TEndState::NotThis, 0},
      {"a size changed after the checksum", changed(SignatureHeader(1000, 90), [](TBytes& h) { h[20] ^= 1; }),
       TEndState::NotThis, 0},
      {"a next header CRC changed", changed(SignatureHeader(1000, 90), [](TBytes& h) { h[29] ^= 1; }),
       TEndState::NotThis, 0},
      {"format version 1", changed(SignatureHeader(1000, 90), [](TBytes& h) { h[6] = 1; }), TEndState::NotThis, 0},
      {"another signature", changed(SignatureHeader(1000, 90), [](TBytes& h) { h[2] = 0xBD; }), TEndState::NotThis, 0},
  };
  const auto reader = MakeEndReader("7z");
  for (const THeaderCase& c : cases) {
    for (const std::size_t piece : test::PieceSizes()) {
      // The header is all that is fed, so the ends in the table lie ahead of the bytes read,
      // except for the empty archive, which ends at 32.
      const test::TEndOutcome outcome = FeedInPieces(*reader, c.Header, piece);
      EXPECT_EQ(outcome.State, c.State) << c.Why << ", piece " << piece;
      EXPECT_EQ(outcome.End, c.End) << c.Why << ", piece " << piece;
    }
    if (c.State == TEndState::NotThis) {
      // A refused header holds no start, not even at an offset inside its own 32 bytes.
      EXPECT_FALSE(reader->Covers(4, {})) << c.Why;
      EXPECT_FALSE(reader->Continues(4)) << c.Why;
    }
  }
}

}  // namespace
}  // namespace salvora
