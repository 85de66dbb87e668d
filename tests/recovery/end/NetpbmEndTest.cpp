// SPDX-License-Identifier: GPL-3.0-or-later
// The "netpbm" end reader: a binary PBM, PGM or PPM ends with the raster its
// text header sizes.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "recovery/EndRules.h"
#include "tests/recovery/end/EndSamples.h"

namespace salvora {
namespace {

using test::Cut;
using test::ExpectEndsWhereTheFileEnds;
using test::FeedFirst;
using test::FeedInPieces;
using test::Filler;
using test::Joined;
using test::PieceSizes;
using test::WholeSample;

// A function that returns a value can't use a fatal assertion, so a missing reader is reported by
// EXPECT_NE. One reader goes through all cases of a test and must not remember the header of the
// file before.
std::unique_ptr<TEndReader> Reader() {
  auto reader = MakeEndReader("netpbm");
  EXPECT_NE(reader, nullptr);
  return reader;
}

// Takes the string's full length, so the NULs that some headers contain are kept and none is
// added.
std::vector<std::uint8_t> Text(const std::string& text) { return {text.begin(), text.end()}; }

// Header and Raster are stated apart so that the test can stop feeding exactly between them and
// check that their sum is the file's size.
struct TWholeCase {
  const char* File;
  std::uint64_t Header;  // bytes before the raster
  std::uint64_t Raster;
};

TEST(NetpbmEndTest, EndsWithTheRasterOfRealFiles) {
  // PBM rows are padded to whole bytes: 60 pixels need 7.5, so each of the 45 rows takes 8. A
  // maxval above 255 doubles the sample size, hence the last factor of 2 for the 16-bit file.
  const std::vector<TWholeCase> cases{
      {"netpbm.ppm", 13, 64 * 48 * 3},            // pngtopnm, 8 bits
      {"netpbm.pgm", 14, 128 * 96},               // ppmtopgm
      {"netpbm-16bit.ppm", 15, 48 * 36 * 3 * 2},  // ImageMagick, maxval 65535
      {"netpbm-comment.pgm", 29, 64 * 48},        // ImageMagick, a comment line after the magic number
      {"netpbm.pbm", 9, 8 * 45},                  // pgmtopbm, 60 pixels a row in 8 bytes
  };
  auto reader = Reader();
  for (const TWholeCase& c : cases) {
    SCOPED_TRACE(c.File);
    const std::vector<std::uint8_t> file = WholeSample(c.File);
    // Checks the numbers in the table against the sample itself; if they were wrong, the feeds
    // that stop at the header's edge would test some other place.
    ASSERT_EQ(file.size(), c.Header + c.Raster);
    ExpectEndsWhereTheFileEnds(*reader, file, file.size());
    EXPECT_EQ(FeedFirst(*reader, file, c.Header - 1), TEndState::More) << "the blank before the raster is not in";
    // For netpbm.ppm the end, 13 + 9216 = 9229, is known after 13 bytes, before any of the raster
    // has been seen.
    EXPECT_EQ(FeedFirst(*reader, file, c.Header), TEndState::Ended) << "known from the header alone";
    EXPECT_EQ(reader->End(), file.size());
  }
}

struct THeaderCase {
  const char* What;
  std::string Header;
  std::uint64_t Raster;
};

TEST(NetpbmEndTest, ReadsEveryWayTheHeaderCanBeWritten) {
  // Exactly one blank separates the last number from the raster, so after "255\r\n" the LF already
  // counts as a sample. PBM widths round up to bytes: 9 pixels take 2, so 10 rows make 20, and 17
  // take 3, so 3 rows make 9. Going from maxval 255 to 256 doubles 18 bytes to 36. The widest row
  // ends at 20 + 4294967295, which doesn't fit in 32 bits.
  const std::vector<THeaderCase> cases{
      {"one line", "P6 64 48 255\n", 64 * 48 * 3},
      {"a line each", "P6\n64\n48\n255\n", 64 * 48 * 3},
      {"tabs and several blanks", "P5\t 64  \t48\n\n255 ", 64 * 48},
      {"CR LF line ends: CR is the blank, LF the raster's first byte", "P5\r\n64 48\r\n255\r", 64 * 48},
      {"vertical tab and form feed", "P5\v64\f48\v255\f", 64 * 48},
      {"comments between every number", "P6\n# made by hand\n64 # width\n48\n# maxval next\n255\n", 64 * 48 * 3},
      {"a comment right after the magic number", "P6#comment\n64 48 255\n", 64 * 48 * 3},
      {"a comment right after a number", "P5\n64#width\n48 255\n", 64 * 48},
      {"a comment ended by CR", "P5\n#comment\r64 48 255\n", 64 * 48},
      {"an empty comment", "P5\n#\n64 48 255\n", 64 * 48},
      {"leading zeros", "P5\n0064 048\n0255\n", 64 * 48},
      {"maxval 255: one byte a sample", "P6\n3 2\n255\n", 3 * 2 * 3},
      {"maxval 256: two bytes a sample", "P6\n3 2\n256\n", 3 * 2 * 3 * 2},
      {"maxval 1", "P5\n3 2\n1\n", 3 * 2},
      {"maxval 65535 in a PGM", "P5\n3 2\n65535\n", 3 * 2 * 2},
      {"PBM of one pixel a row", "P4\n1 10\n", 10},
      {"PBM of 8 pixels a row", "P4\n8 10\n", 10},
      {"PBM of 9 pixels a row: two bytes", "P4\n9 10\n", 20},
      {"PBM of 17 pixels a row, comment before the height", "P4\n17\n#x\n3\n", 9},
      {"a single pixel", "P6\n1 1\n255\n", 3},
      {"a width of 2^32 - 1", "P5\n4294967295 1\n255\n", 4294967295},
  };
  auto reader = Reader();
  for (const THeaderCase& c : cases) {
    const std::vector<std::uint8_t> header = Text(c.Header);
    for (const std::size_t piece : PieceSizes()) {
      // The 64 bytes after the header are fewer than many of these rasters hold, so the end has to
      // come from the numbers in the header and not from the data fed.
      const auto outcome = FeedInPieces(*reader, Joined(header, Filler(64)), piece);
      EXPECT_EQ(outcome.State, TEndState::Ended) << c.What << ", piece " << piece;
      EXPECT_EQ(outcome.End, header.size() + c.Raster) << c.What << ", piece " << piece;
    }
    // The last number could still gain a digit until the blank after it arrives, so one byte short
    // of the full header the reader can't settle the size.
    EXPECT_EQ(FeedFirst(*reader, header, header.size() - 1), TEndState::More) << c.What;
    EXPECT_FALSE(reader->Covers(header.size() - 1, {})) << c.What << ": nothing is known inside the header";
    EXPECT_FALSE(reader->Continues(header.size() - 1)) << c.What;
  }
}

TEST(NetpbmEndTest, HeadersNoImageHasAreNotThisFormat) {
  // The two headers with a NUL are given a length because a std::string made from a plain literal
  // stops at the first NUL, which would drop the very byte under test. 65536 is one above the
  // largest maxval. The raster of 4294967295 squared times 6 bytes is too large even for 64 bits,
  // so a product left to wrap around could pass for a usable size.
  const std::vector<std::pair<const char*, std::string>> cases{
      {"plain PPM", "P3\n64 48\n255\n"},
      {"plain PGM", "P2\n64 48\n255\n"},
      {"plain PBM", "P1\n64 48\n"},
      {"PAM", "P7\nWIDTH 64\n"},
      {"no P", "Q6\n64 48\n255\n"},
      {"lower case", "p6\n64 48\n255\n"},
      {"no blank after the magic number", "P664 48\n255\n"},
      {"a letter inside a number", "P6\n64x48\n255\n"},
      {"a sign", "P6\n-64 48\n255\n"},
      {"width 0", "P6\n0 48\n255\n"},
      {"height 0", "P5\n64 0\n255\n"},
      {"maxval 0", "P5\n64 48\n0\n"},
      {"maxval above 65535", "P5\n64 48\n65536\n"},
      {"a number too large for any image", "P5\n99999999999 48\n255\n"},
      {"a raster too large for any disk", "P6\n4294967295 4294967295\n65535\n"},
      {"a comment right after the last number", "P5\n64 48\n255#comment\n"},
      {"no blank after the last number", std::string("P5\n64 48\n255\0", 13)},
      {"a NUL between the numbers", std::string("P5\n64\0 48\n255\n", 14)},
  };
  auto reader = Reader();
  for (const auto& [what, header] : cases) {
    // SIZE_MAX hands over everything in one piece, while 1 and 7 split the numbers and comments;
    // the verdict must not depend on it.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, SIZE_MAX}) {
      const auto outcome = FeedInPieces(*reader, Joined(Text(header), Filler(64)), piece);
      EXPECT_EQ(outcome.State, TEndState::NotThis) << what << ", piece " << piece;
      EXPECT_FALSE(reader->Covers(outcome.FedWhenKnown, {})) << what;
      EXPECT_FALSE(reader->Continues(outcome.FedWhenKnown)) << what;
    }
  }
}

TEST(NetpbmEndTest, GivesUpOnAHeaderThatNeverEnds) {
  auto reader = Reader();
  // The comment has no line end, so without a limit the reader would ask for more bytes for as
  // long as there were any.
  std::string endless = "P6\n#";
  endless.append(70000, 'c');
  EXPECT_EQ(FeedInPieces(*reader, Text(endless), 512).State, TEndState::NotThis) << "a comment of 70000 bytes";
  std::string blanks = "P6\n";
  blanks.append(70000, ' ');
  EXPECT_EQ(FeedInPieces(*reader, Text(blanks), 512).State, TEndState::NotThis) << "70000 blanks";
  // A long comment that does end is still a header.
  std::string commented = "P5\n#";
  commented.append(4000, 'c');
  commented += "\n64 48\n255\n";
  const auto outcome = FeedInPieces(*reader, Text(commented), 512);
  EXPECT_EQ(outcome.State, TEndState::Ended);
  // The header is 4 + 4000 + 11 = 4015 bytes long and spans several pieces of 512. None of the
  // raster is fed, and the end is still 4015 + 3072 = 7087.
  EXPECT_EQ(outcome.End, commented.size() + 64 * 48);
}

TEST(NetpbmEndTest, AnImageRightAfterTheRasterIsTheNextFile) {
  const std::vector<std::uint8_t> first = WholeSample("netpbm.pgm");
  const std::vector<std::uint8_t> second = WholeSample("netpbm-comment.pgm");
  auto reader = Reader();
  // The second image starts with a valid header of its own right at the first one's end, 14 +
  // 12288 = 12302, and must not extend it.
  ExpectEndsWhereTheFileEnds(*reader, Joined(first, second), first.size());
  EXPECT_TRUE(reader->Covers(first.size() - 1, {})) << "inside the raster";
  EXPECT_TRUE(reader->Continues(first.size() - 1));
  EXPECT_FALSE(reader->Covers(first.size(), second));
  EXPECT_FALSE(reader->Continues(first.size()));
  // The file cut short: the header still says where it ends, and a start of
  // any format inside the raster is part of it.
  const auto outcome = FeedInPieces(*reader, Cut(first, 512), 512);
  EXPECT_EQ(outcome.State, TEndState::Ended);
  EXPECT_EQ(outcome.End, first.size());
  const std::vector<std::uint8_t> jpeg{0xFF, 0xD8, 0xFF, 0xE0};
  // 4096 lies beyond the 512 bytes fed but before the end at 12302, so the header alone has to
  // claim it. The JPEG bytes handed over don't matter there.
  EXPECT_TRUE(reader->Covers(4096, jpeg));
  EXPECT_TRUE(reader->Continues(4096));
}

}  // namespace
}  // namespace salvora
