// SPDX-License-Identifier: GPL-3.0-or-later
// The BMP end reader: the file size field, checked against the headers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recovery/EndRules.h"
#include "tests/recovery/EndReaderTesting.h"
#include "tests/TestPaths.h"

namespace salvora {
namespace {

using test::ExpectEndsWhereTheFileEnds;
using test::FeedInPieces;
using test::PieceSizes;
using test::ReadWholeFile;
using test::TEndOutcome;

// Ends in a slash because the tests append a bare file name to it.
const std::string kWhole = std::string(SALVORA_TEST_DATA_DIR) + "/samples/whole/";

using TBytes = std::vector<std::uint8_t>;

// Overwrites `width` bytes in place, lowest byte first: 374 (0x176) in 4 bytes becomes 76 01 00
// 00. The index is unchecked, so `bytes` must already reach `at + width`; higher bits of `value`
// are dropped.
void PutLe(TBytes& bytes, std::size_t at, std::uint64_t value, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The defaults describe a plain 10 x 10 bitmap at 24 bits, so a case names only the fields it
// changes. FileSize has no usable default: 0 is itself one of the rejected cases.
struct THeader {
  std::uint32_t FileSize = 0;
  // 14 bytes of file header plus the 40 of the default info header.
  std::uint32_t PixelOffset = 54;
  std::uint32_t InfoSize = 40;
  std::int32_t Width = 10;
  // Signed, since a negative height means rows stored top down.
  std::int32_t Height = 10;
  std::uint16_t Planes = 1;
  std::uint16_t Bits = 24;
  std::uint32_t Compression = 0;
  std::uint32_t ImageSize = 0;
};

// The file and info headers, padded to the pixel offset.
TBytes Headers(const THeader& h) {
  // The larger of the two sizes keeps the writes below in bounds even when a case puts the pixel
  // offset inside the info header: offset 40 with a 40-byte info header still gives 54 bytes.
  TBytes bytes(std::max<std::size_t>(h.PixelOffset, 14 + h.InfoSize), 0);
  bytes[0] = 'B';
  bytes[1] = 'M';
  PutLe(bytes, 2, h.FileSize, 4);
  PutLe(bytes, 10, h.PixelOffset, 4);
  PutLe(bytes, 14, h.InfoSize, 4);
  // The 12-byte info header stores width and height in 2 bytes each, so planes and bits sit 4
  // bytes earlier than in the longer ones.
  if (h.InfoSize == 12) {
    PutLe(bytes, 18, static_cast<std::uint16_t>(h.Width), 2);
    PutLe(bytes, 20, static_cast<std::uint16_t>(h.Height), 2);
    PutLe(bytes, 22, h.Planes, 2);
    PutLe(bytes, 24, h.Bits, 2);
  } else {
    PutLe(bytes, 18, static_cast<std::uint32_t>(h.Width), 4);
    PutLe(bytes, 22, static_cast<std::uint32_t>(h.Height), 4);
    PutLe(bytes, 26, h.Planes, 2);
    PutLe(bytes, 28, h.Bits, 2);
    // A 16-byte info header ends at byte 30, right after the bits field. Writing compression or
    // image size there would run past the buffer when the pixels start at 30.
    if (h.InfoSize >= 24) PutLe(bytes, 30, h.Compression, 4);
    if (h.InfoSize >= 24) PutLe(bytes, 34, h.ImageSize, 4);
  }
  return bytes;
}

TEST(BmpEndTest, EndsAtTheFileSizeOfRealFiles) {
  for (const char* name : {"bmp-os2.bmp", "bmp-v3.bmp", "bmp-v5.bmp", "bmp-rle8.bmp"}) {
    SCOPED_TRACE(name);
    const auto file = ReadWholeFile(kWhole + name);
    // Stops the test on an empty or truncated sample, which would prove little about the reader.
    ASSERT_GT(file.size(), 2000u);
    const auto reader = MakeEndReader("bmp");
    ExpectEndsWhereTheFileEnds(*reader, file, file.size());
  }
}

// Only headers are fed, without a single pixel byte, so the reader has to reach its answer from
// the fields alone.
TEST(BmpEndTest, KnowsTheEndFromTheHeadersAlone) {
  // Pixel offsets are 14 plus the info header plus any palette: 26 + 2 * 3 = 32 for 1 bit in OS/2
  // 1.x, 54 + 16 * 4 = 118 for 4 bits, 54 + 256 * 4 = 1078 for 8 bits.
  struct TCase {
    const char* What;
    THeader Header;
  };
  // Rows of 10 pixels: 32 bytes at 24 bits, 8 at 4 bits, 20 at 16 bits, 4 at 1 bit.
  const std::vector<TCase> cases{
      {"V3, 24 bits", {.FileSize = 54 + 320}},
      {"V3, rows top down", {.FileSize = 54 + 320, .Height = -10}},
      {"V3 with a trailing profile or padding", {.FileSize = 54 + 320 + 1000}},
      {"OS/2 1.x", {.FileSize = 26 + 320, .PixelOffset = 26, .InfoSize = 12}},
      {"OS/2 1.x, 1 bit with a palette", {.FileSize = 32 + 40, .PixelOffset = 32, .InfoSize = 12, .Bits = 1}},
      {"OS/2 2.x, 16-byte header", {.FileSize = 30 + 320, .PixelOffset = 30, .InfoSize = 16}},
      {"OS/2 2.x, RLE24", {.FileSize = 78 + 90, .PixelOffset = 78, .InfoSize = 64, .Compression = 4, .ImageSize = 90}},
      {"RLE4", {.FileSize = 118 + 50, .PixelOffset = 118, .Bits = 4, .Compression = 2, .ImageSize = 50}},
      {"RLE8 without an image size", {.FileSize = 1078 + 50, .PixelOffset = 1078, .Bits = 8, .Compression = 1}},
      {"V3 bit fields in a 52-byte header",
       {.FileSize = 66 + 200, .PixelOffset = 66, .InfoSize = 52, .Bits = 16, .Compression = 3}},
      {"V4, 32 bits", {.FileSize = 122 + 400, .PixelOffset = 122, .InfoSize = 108, .Bits = 32, .Compression = 3}},
      {"V5, PNG inside",
       {.FileSize = 138 + 70, .PixelOffset = 138, .InfoSize = 124, .Compression = 5, .ImageSize = 70}},
  };
  // One reader serves all cases and piece sizes, so a result must not depend on what was fed
  // before.
  const auto reader = MakeEndReader("bmp");
  for (const TCase& c : cases) {
    const TBytes headers = Headers(c.Header);
    for (const std::size_t piece : PieceSizes()) {
      const TEndOutcome outcome = FeedInPieces(*reader, headers, piece);
      EXPECT_EQ(outcome.State, TEndState::Ended) << c.What << ", piece " << piece;
      EXPECT_EQ(outcome.End, c.Header.FileSize) << c.What << ", piece " << piece;
    }
    // A start inside the announced size, of any format, is part of the file (a PNG in a V5 bitmap).
    EXPECT_TRUE(reader->Covers(c.Header.FileSize - 1, {})) << c.What << ": inside the announced size";
    EXPECT_TRUE(reader->Continues(c.Header.FileSize - 1)) << c.What;
    // The end is exclusive: with a size of 374, offset 373 is still the file's and 374 is not.
    EXPECT_FALSE(reader->Covers(c.Header.FileSize, {})) << c.What;
    EXPECT_FALSE(reader->Continues(c.Header.FileSize)) << c.What;
  }
}

TEST(BmpEndTest, HeadersThatDisagreeAreNotABmp) {
  struct TCase {
    const char* What;
    THeader Header;
  };
  // A size of 400 leaves room for the 320 pixel bytes even at offset 78 (322 left), so the field
  // named is what gets a case rejected. Two cases miss by one byte: 373 where 54 + 320 = 374 is
  // needed, and an image of 347 where 400 - 54 = 346 remain. The last height is the lowest 32-bit
  // value, which has no positive counterpart in that type; its 2^31 rows of 32 bytes exceed any
  // 32-bit file size.
  const std::vector<TCase> cases{
      {"a file size of 0", {.FileSize = 0}},
      {"a file size before the pixel data", {.FileSize = 50}},
      {"pixel data inside the info header", {.FileSize = 400, .PixelOffset = 40}},
      {"pixels larger than the file", {.FileSize = 54 + 319}},
      {"an unknown info header size", {.FileSize = 400, .PixelOffset = 60, .InfoSize = 44}},
      {"two planes", {.FileSize = 400, .Planes = 2}},
      {"3 bits a pixel", {.FileSize = 400, .Bits = 3}},
      {"width 0", {.FileSize = 400, .Width = 0}},
      {"height 0", {.FileSize = 400, .Height = 0}},
      {"a negative width", {.FileSize = 400, .Width = -10}},
      {"compression 7", {.FileSize = 400, .Compression = 7}},
      {"OS/2 compression 5", {.FileSize = 400, .PixelOffset = 78, .InfoSize = 64, .Compression = 5}},
      {"RLE8 of 24-bit pixels", {.FileSize = 400, .Compression = 1}},
      {"RLE4 of 8-bit pixels", {.FileSize = 1400, .PixelOffset = 1078, .Bits = 8, .Compression = 2}},
      {"a compressed image larger than the file", {.FileSize = 400, .Bits = 8, .Compression = 1, .ImageSize = 347}},
      {"a row too long for any file", {.FileSize = 400, .Width = 0x7FFFFFFF, .Bits = 32}},
      {"rows too many for any file", {.FileSize = 0xFFFFFFFF, .Height = -0x7FFFFFFF - 1}},
  };
  const auto reader = MakeEndReader("bmp");
  for (const TCase& c : cases) {
    // Byte by byte and all at once, so the verdict can't hinge on where a piece ends.
    for (const std::size_t piece : {std::size_t{1}, SIZE_MAX}) {
      EXPECT_EQ(FeedInPieces(*reader, Headers(c.Header), piece).State, TEndState::NotThis)
          << c.What << ", piece " << piece;
      // Offset 10 lies within the headers just fed, yet a rejected file claims nothing.
      EXPECT_FALSE(reader->Covers(10, {})) << c.What;
      EXPECT_FALSE(reader->Continues(10)) << c.What;
    }
  }
  // These headers pass as they stand (the first case of the test above), so the changed second
  // letter alone causes the rejection.
  TBytes notBm = Headers({.FileSize = 54 + 320});
  notBm[1] = 'A';
  EXPECT_EQ(FeedInPieces(*reader, notBm, 1).State, TEndState::NotThis) << "an OS/2 bitmap array is no bitmap";
}

TEST(BmpEndTest, NothingIsKnownBeforeTheInfoFieldsAreIn) {
  const auto file = ReadWholeFile(kWhole + "bmp-v3.bmp");
  const auto reader = MakeEndReader("bmp");
  // The cuts fall after the signature, after the file header, after the info header's size field,
  // and one byte before the end of a 54-byte pair of headers. From 14 on the file size field is
  // already in, but it must not be believed yet.
  for (const std::size_t cut : {std::size_t{2}, std::size_t{14}, std::size_t{18}, std::size_t{53}}) {
    const TBytes cutFile(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut));
    EXPECT_EQ(FeedInPieces(*reader, cutFile, 1).State, TEndState::More) << cut;
    // Until the headers are checked, the reader claims no bytes, not even the next one.
    EXPECT_FALSE(reader->Covers(cut, {})) << cut;
    EXPECT_FALSE(reader->Continues(cut)) << cut;
  }
}

}  // namespace
}  // namespace salvora
