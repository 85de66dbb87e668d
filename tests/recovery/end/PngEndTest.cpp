// SPDX-License-Identifier: GPL-3.0-or-later
// The PNG end reader: the chunk walk from the signature to IEND.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recovery/EndRules.h"
#include "tests/recovery/EndReaderTesting.h"
#include "tests/recovery/end/CoverCases.h"
#include "tests/recovery/end/EndSamples.h"
#include "tests/TestPaths.h"

namespace salvora {
namespace {

using test::ExpectEndsWhereTheFileEnds;
using test::FeedInPieces;
using test::PieceSizes;
using test::ReadWholeFile;
using test::TEndOutcome;

// Checks where a PNG end reader says a file ends, with sample files from disk and with files built
// in memory. Chunk and Png write whatever they are asked for, so the same two helpers make both
// sound files and broken ones. Feeding takes the reader from More to Ended or NotThis, and Covers
// and Continues are then asked about offsets in the bytes just fed, so the feeding has to come
// first.
const std::string kWhole = std::string(SALVORA_TEST_DATA_DIR) + "/samples/whole/";

const std::vector<std::uint8_t> kSignature{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// A chunk: length, type, data, and a CRC the reader does not look at.
std::vector<std::uint8_t> Chunk(const char* type, std::size_t length) {
  std::vector<std::uint8_t> chunk;
  // Twelve bytes frame the data: four of length, four of type, four of CRC. An empty IEND is
  // therefore 12 bytes long and a 13-byte IHDR 25, sums the offsets in the tests below rely on.
  chunk.reserve(12 + length);
  // PNG lengths are big-endian: 3000 is 0x0BB8 and goes out as 00 00 0B B8.
  for (const int shift : {24, 16, 8, 0}) chunk.push_back(static_cast<std::uint8_t>(length >> shift));
  for (int i = 0; i < 4; ++i) chunk.push_back(static_cast<std::uint8_t>(type[i]));
  for (std::size_t i = 0; i < length; ++i) chunk.push_back(static_cast<std::uint8_t>(i * 7 + 1));
  for (const int byte : {0xDE, 0xAD, 0xBE, 0xEF}) chunk.push_back(static_cast<std::uint8_t>(byte));
  return chunk;
}

// Joins the chunks in the order given and checks nothing, so a test can leave IHDR out, repeat it
// or put it in the wrong place.
std::vector<std::uint8_t> Png(std::initializer_list<std::vector<std::uint8_t>> chunks) {
  std::vector<std::uint8_t> file = kSignature;
  for (const auto& chunk : chunks) file.insert(file.end(), chunk.begin(), chunk.end());
  return file;
}

TEST(PngEndTest, EndsAfterIendOfRealFiles) {
  for (const char* name : {"png-rgb.png", "png-palette.png", "png-animated.png"}) {
    SCOPED_TRACE(name);
    const auto file = ReadWholeFile(kWhole + name);
    // An empty or stunted sample stops the test here, before the end is compared with its size.
    ASSERT_GT(file.size(), 1000u);
    const auto reader = MakeEndReader("png");
    ExpectEndsWhereTheFileEnds(*reader, file, file.size());
  }
}

TEST(PngEndTest, KnowsTheEndOnceTheIendHeaderIsIn) {
  const auto file = ReadWholeFile(kWhole + "png-palette.png");
  const auto reader = MakeEndReader("png");
  reader->Reset();
  // All but the last four bytes are fed, so the reader has to work out an end that lies beyond
  // what it has seen: IEND's length of 0 leaves just the CRC to add.
  EXPECT_EQ(reader->Feed(file.data(), file.size() - 4), TEndState::Ended) << "IEND's CRC still to come";
  EXPECT_EQ(reader->End(), file.size());
  EXPECT_TRUE(reader->Covers(file.size() - 4, {}));
  EXPECT_FALSE(reader->Covers(file.size(), {}));
}

// A chunk's data may hold anything, a JPEG or a whole PNG among them.
TEST(PngEndTest, CoversTheChunkWhoseHeaderWasRead) {
  const auto file = Png({Chunk("IHDR", 13), Chunk("IDAT", 3000), Chunk("IEND", 0)});
  // IHDR takes 8 + 4 + 13 bytes after the 8-byte signature, which puts IDAT at 33 and IEND at 33 +
  // 12 + 3000 = 3045.
  const std::size_t idat = kSignature.size() + 25;
  const std::size_t iend = idat + 12 + 3000;
  const auto reader = MakeEndReader("png");
  test::ExpectCovers(*reader, file,
                     {
                         {"inside IHDR", kSignature.size() + 10, true},
                         {"at IDAT's header", idat, false},
                         {"inside IDAT's header, not checked yet", idat + 3, false},
                         {"right after IDAT's header", idat + 8, true},
                         {"inside IDAT's data", idat + 1024, true},
                         {"at IDAT's CRC", idat + 8 + 3000, true},
                         {"where the next chunk header is expected", iend, false},
                         {"inside IEND's CRC", iend + 9, true},
                         {"after IEND", file.size(), false},
                     });
  // A chunk header that breaks the walk covers nothing after it.
  EXPECT_EQ(FeedInPieces(*reader, test::Cut(Png({Chunk("IHDR", 13), Chunk("ID4T", 3000)}), idat + 100), 7).State,
            TEndState::NotThis);
  // The walk fails at offset 33, so offset 133 is not covered, though it would lie inside the
  // chunk's 3000 bytes had the type been valid.
  EXPECT_FALSE(reader->Covers(idat + 100, {}));
}

TEST(PngEndTest, AppleCgbiChunkMayComeBeforeIhdr) {
  const auto file = Png({Chunk("CgBI", 4), Chunk("IHDR", 13), Chunk("IDAT", 100), Chunk("IEND", 0)});
  const auto reader = MakeEndReader("png");
  for (const std::size_t piece : PieceSizes()) {
    const TEndOutcome outcome = FeedInPieces(*reader, file, piece);
    EXPECT_EQ(outcome.State, TEndState::Ended) << piece;
    EXPECT_EQ(outcome.End, file.size()) << piece;
  }
}

// Each case breaks one rule of the walk, and the answer must be NotThis however the bytes are
// split, even when a header arrives one byte at a time.
TEST(PngEndTest, BrokenChunksAreNotAPng) {
  struct TCase {
    const char* What;
    std::vector<std::uint8_t> File;
  };
  auto badSignature = Png({Chunk("IHDR", 13), Chunk("IEND", 0)});
  badSignature[4] = 0x0A;  // the CR turned into LF by a text transfer
  auto hugeLength = Png({Chunk("IHDR", 13), Chunk("IDAT", 10), Chunk("IEND", 0)});
  // Offset 33 holds the high byte of IDAT's big-endian length, so 00 00 00 0A becomes 80 00 00 0A.
  hugeLength[kSignature.size() + 25] = 0x80;  // IDAT length 2^31 + 10
  const std::vector<TCase> cases{
      {"a broken signature", badSignature},
      {"no IHDR first", Png({Chunk("IDAT", 10), Chunk("IHDR", 13), Chunk("IEND", 0)})},
      {"IHDR of the wrong length", Png({Chunk("IHDR", 12), Chunk("IEND", 0)})},
      {"a second IHDR", Png({Chunk("IHDR", 13), Chunk("IHDR", 13), Chunk("IEND", 0)})},
      {"CgBI after IHDR", Png({Chunk("IHDR", 13), Chunk("CgBI", 4), Chunk("IEND", 0)})},
      {"a chunk type with a digit", Png({Chunk("IHDR", 13), Chunk("ID4T", 10), Chunk("IEND", 0)})},
      {"a chunk type with a blank", Png({Chunk("IHDR", 13), Chunk("tE t", 10), Chunk("IEND", 0)})},
      {"a chunk length of 2^31 or more", hugeLength},
      {"IEND with data", Png({Chunk("IHDR", 13), Chunk("IEND", 1)})},
  };
  const auto reader = MakeEndReader("png");
  for (const TCase& c : cases) {
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, SIZE_MAX}) {
      const TEndOutcome outcome = FeedInPieces(*reader, c.File, piece);
      EXPECT_EQ(outcome.State, TEndState::NotThis) << c.What << ", piece " << piece;
      EXPECT_FALSE(reader->Continues(outcome.FedWhenKnown)) << c.What;
    }
  }
}

TEST(PngEndTest, ACutOrBrokenRealFileNeverEndsEarly) {
  const auto file = ReadWholeFile(kWhole + "png-rgb.png");
  const auto reader = MakeEndReader("png");
  // The first IDAT is 32 KiB: a sector of zeros in the middle of it goes
  // unnoticed, one at a chunk header does not.
  auto zeroed = file;
  // Bytes 4096 to 4607 are chunk data, which the walk steps over by length. The end is still found
  // because the CRC, now wrong, is not compared.
  std::fill(zeroed.begin() + 4096, zeroed.begin() + 4096 + 512, 0);
  const TEndOutcome inData = FeedInPieces(*reader, zeroed, 512);
  EXPECT_EQ(inData.State, TEndState::Ended);
  EXPECT_EQ(inData.End, file.size());
  auto noHeader = file;
  // Counted back from the end: 12 bytes of IEND, then the last IDAT with 7482 data bytes and its
  // own 12. The assertion below stops the test if the sample no longer has this layout.
  const std::size_t secondIdat = file.size() - 12 - (7482 + 12);
  ASSERT_EQ(std::string(noHeader.begin() + static_cast<std::ptrdiff_t>(secondIdat + 4),
                        noHeader.begin() + static_cast<std::ptrdiff_t>(secondIdat + 8)),
            "IDAT");
  std::fill(noHeader.begin() + static_cast<std::ptrdiff_t>(secondIdat),
            noHeader.begin() + static_cast<std::ptrdiff_t>(secondIdat + 512), 0);
  EXPECT_EQ(FeedInPieces(*reader, noHeader, 512).State, TEndState::NotThis);
  // Exactly IEND's 12 bytes are dropped, so the data stops where a chunk header is due. That is a
  // file still going on, not a broken one.
  const std::vector<std::uint8_t> cut(file.begin(), file.end() - 12);
  EXPECT_EQ(FeedInPieces(*reader, cut, 512).State, TEndState::More) << "no IEND yet";
}

}  // namespace
}  // namespace salvora
