// SPDX-License-Identifier: GPL-3.0-or-later
// The GIF end reader: colour tables, extensions, images and their sub-blocks,
// up to the trailer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recovery/EndRules.h"
#include "tests/recovery/EndReaderTesting.h"
#include "tests/recovery/end/CoverCases.h"
#include "tests/TestPaths.h"

namespace salvora {
namespace {

using test::ExpectEndsWhereTheFileEnds;
using test::FeedInPieces;
using test::PieceSizes;
using test::ReadWholeFile;
using test::TEndOutcome;

// Ends in a slash because the tests append bare file names to it.
const std::string kWhole = std::string(SALVORA_TEST_DATA_DIR) + "/samples/whole/";

using TBytes = std::vector<std::uint8_t>;

// Concatenates the parts in order, so a GIF reads as a list of its blocks and the joined size is
// the expected end offset.
TBytes Join(std::initializer_list<TBytes> parts) {
  TBytes joined;
  for (const auto& part : parts) joined.insert(joined.end(), part.begin(), part.end());
  return joined;
}

// Sub-blocks of `sizes` bytes each, filled with the trailer byte 3B, then the 0 that closes them.
TBytes SubBlocks(std::initializer_list<int> sizes) {
  // Each size must be 1 to 255: it is written as one byte, and a 0 in the list would itself close
  // the chain. An empty list gives just the closing 0.
  TBytes blocks;
  for (const int size : sizes) {
    blocks.push_back(static_cast<std::uint8_t>(size));
    blocks.insert(blocks.end(), static_cast<std::size_t>(size), 0x3B);
  }
  blocks.push_back(0);
  return blocks;
}

// "GIF89a", a 16x16 logical screen with a global colour table of 2^(bits+1) entries.
TBytes Screen(const char* version, int bits) {
  // `version` must hold at least six characters, and `bits` must be 0 to 7 to fit the low three
  // bits of the flags byte. The result is 13 + 3 * 2^(bits+1) bytes: 19 for bits 0, 781 for bits
  // 7.
  TBytes screen(version, version + 6);
  screen.insert(screen.end(), {16, 0, 16, 0, static_cast<std::uint8_t>(0x80 | bits), 0, 0});
  // The table is filled with 2C, the byte that introduces an image, so a reader that fails to skip
  // the whole table takes a colour for a block.
  screen.insert(screen.end(), static_cast<std::size_t>(3 << (bits + 1)), 0x2C);
  return screen;
}

// An image descriptor of 16x16, with a local colour table of 2^(bits+1) entries when bits >= 0.
TBytes Image(int localBits, int codeSize, std::initializer_list<int> blocks) {
  // A negative `localBits` leaves the flags byte 0, meaning no local table. Image(-1, 2, {}) is
  // then 12 bytes: the 10 of the descriptor, the code size and the closing 0.
  TBytes image{0x2C, 0, 0, 0, 0, 16, 0, 16, 0, static_cast<std::uint8_t>(localBits >= 0 ? 0x80 | localBits : 0)};
  // Filled with 21, the extension introducer, to mislead a reader that miscounts the table's
  // length.
  if (localBits >= 0) image.insert(image.end(), static_cast<std::size_t>(3 << (localBits + 1)), 0x21);
  image.push_back(static_cast<std::uint8_t>(codeSize));
  const TBytes data = SubBlocks(blocks);
  image.insert(image.end(), data.begin(), data.end());
  return image;
}

// An extension is 21, its label and a sub-block chain: Extension(0xF9, {4}) gives 21 F9 04 3B 3B
// 3B 3B 00.
TBytes Extension(std::uint8_t label, std::initializer_list<int> blocks) {
  return Join({TBytes{0x21, label}, SubBlocks(blocks)});
}

const TBytes kTrailer{0x3B};

TEST(GifEndTest, EndsAtTheTrailerOfRealFiles) {
  for (const char* name : {"gif87a.gif", "gif89a-comment.gif", "gif-animated.gif"}) {
    SCOPED_TRACE(name);
    const auto file = ReadWholeFile(kWhole + name);
    ASSERT_GT(file.size(), 2000u);
    // The last byte must be the trailer, or the file's size would not be the right end to expect
    // below.
    ASSERT_EQ(file.back(), 0x3B);
    const auto reader = MakeEndReader("gif");
    ExpectEndsWhereTheFileEnds(*reader, file, file.size());
  }
}

TEST(GifEndTest, TrailerBytesInsideTablesAndSubBlocksDoNotEndTheFile) {
  struct TCase {
    const char* What;
    TBytes File;
  };
  // In the comment extension of two 59-byte sub-blocks even the size bytes equal the trailer,
  // since 59 is 3B.
  const std::vector<TCase> cases{
      {"GIF87a, one image", Join({Screen("GIF87a", 0), Image(-1, 2, {3, 255, 1}), kTrailer})},
      {"GIF89a, graphic control and comment",
       Join({Screen("GIF89a", 7), Extension(0xF9, {4}), Extension(0xFE, {59, 59}), Image(-1, 8, {200}), kTrailer})},
      {"an application extension and two frames with local colour tables",
       Join({Screen("GIF89a", 1), Extension(0xFF, {11, 3}), Extension(0xF9, {4}), Image(3, 4, {10}),
             Extension(0xF9, {4}), Image(7, 8, {255, 255, 17}), kTrailer})},
      {"a plain text extension and an unknown one", Join({Screen("GIF89a", 0), Extension(0x01, {12, 5}),
                                                          Extension(0x99, {1}), Image(-1, 2, {}), kTrailer})},
      {"an empty image data", Join({Screen("GIF89a", 0), Image(-1, 2, {}), kTrailer})},
  };
  const auto reader = MakeEndReader("gif");
  for (const TCase& c : cases) {
    TBytes followed = c.File;
    // What follows looks like more GIF: a second trailer, an extension and an image introducer.
    // The end must still be just after the first trailer.
    followed.insert(followed.end(), {0x3B, 0x21, 0x2C, 0x00});
    for (const std::size_t piece : PieceSizes()) {
      const TEndOutcome outcome = FeedInPieces(*reader, followed, piece);
      EXPECT_EQ(outcome.State, TEndState::Ended) << c.What << ", piece " << piece;
      EXPECT_EQ(outcome.End, c.File.size()) << c.What << ", piece " << piece;
    }
    // Without its last byte the file is still well formed, so the reader has to ask for more
    // instead of reporting an end or an error.
    const TBytes cut(c.File.begin(), c.File.end() - 1);
    EXPECT_EQ(FeedInPieces(*reader, cut, 1).State, TEndState::More) << c.What << ": no trailer yet";
  }
}

TEST(GifEndTest, BrokenBlocksAreNotAGif) {
  struct TCase {
    const char* What;
    TBytes File;
  };
  TBytes badVersion = Join({Screen("GIF89a", 0), Image(-1, 2, {3}), kTrailer});
  // Index 4 is the 9 of "GIF89a"; the rest stays valid, so the version alone must cause the
  // rejection.
  badVersion[4] = '8';
  // Each case has a single defect and still finishes with a trailer, which the reader must not
  // reach and accept.
  const std::vector<TCase> cases{
      {"GIF88a", badVersion},
      {"an unknown block introducer", Join({Screen("GIF89a", 0), TBytes{0x2A}, Image(-1, 2, {3}), kTrailer})},
      {"a zero byte where a block begins", Join({Screen("GIF89a", 0), TBytes{0x00}, kTrailer})},
      {"an image of width 0", Join({Screen("GIF89a", 0), TBytes{0x2C, 0, 0, 0, 0, 0, 0, 16, 0, 0, 2, 0}, kTrailer})},
      {"an LZW code size of 0", Join({Screen("GIF89a", 0), Image(-1, 0, {3}), kTrailer})},
      {"an LZW code size of 13", Join({Screen("GIF89a", 0), Image(-1, 13, {3}), kTrailer})},
  };
  const auto reader = MakeEndReader("gif");
  for (const TCase& c : cases) {
    // One-byte pieces split every multi-byte field, and SIZE_MAX exceeds any file's length.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, SIZE_MAX}) {
      EXPECT_EQ(FeedInPieces(*reader, c.File, piece).State, TEndState::NotThis) << c.What << ", piece " << piece;
    }
  }
}

TEST(GifEndTest, CoversColourTablesAndSubBlocks) {
  const TBytes file = Join({Screen("GIF89a", 7), Image(6, 8, {200, 200}), kTrailer});
  // The 13 bytes of header and logical screen, then 256 colours of 3 bytes: the image descriptor
  // is at 781.
  const std::size_t image = 13 + 768;
  // The first sub-block's size byte is at 1176. Its 200 data bytes follow, so the next size byte
  // is at 1176 + 201 = 1377.
  const std::size_t blocks = image + 10 + 384 + 1;  // after the local colour table and the code size
  const auto reader = MakeEndReader("gif");
  test::ExpectCovers(*reader, file,
                     {
                         {"inside the logical screen, not checked yet", 10, false},
                         {"inside the global colour table", 400, true},
                         {"at the image", image, false},
                         {"inside the local colour table", image + 10 + 100, true},
                         {"at the code size", blocks - 1, false},
                         {"inside a sub-block", blocks + 1 + 100, true},
                         {"at the next sub-block's size", blocks + 201, false},
                         {"after the trailer", file.size(), false},
                     });
}

TEST(GifEndTest, ACutOrBrokenRealFileNeverEndsEarly) {
  const auto file = ReadWholeFile(kWhole + "gif-animated.gif");
  const auto reader = MakeEndReader("gif");
  // The first cut leaves just the header and logical screen. The trailer is missing from every
  // cut, as `cut` stays below the file's size.
  for (std::size_t cut = 13; cut < file.size(); cut += 97) {
    const TBytes cutFile(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut));
    EXPECT_EQ(FeedInPieces(*reader, cutFile, 512).State, TEndState::More) << cut;
  }
  // Zeros from the middle of the file on: an empty sub-block list closes the
  // image, then a zero is no block introducer.
  TBytes zeroed = file;
  std::fill(zeroed.begin() + static_cast<std::ptrdiff_t>(file.size() / 2), zeroed.end(), 0);
  // The extra zeros carry the run past the old end. A sub-block that the midpoint splits has at
  // most 255 bytes left to skip before a zero is read as a size.
  zeroed.insert(zeroed.end(), 512, 0);
  EXPECT_EQ(FeedInPieces(*reader, zeroed, 512).State, TEndState::NotThis);
}

}  // namespace
}  // namespace salvora
