// SPDX-License-Identifier: GPL-3.0-or-later
// The font end reader: table directories of fonts and collections.
#include <gtest/gtest.h>

#include <algorithm>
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

// Builds small fonts and collections byte by byte and checks where the "ttf" end reader sets their
// end, which offsets it covers and which headers it refuses. The Put helpers write big-endian
// fields into a growing byte vector, and Font and Collection use them to lay out a directory or a
// collection header with filler behind it. The tests feed the result, or a sample font from this
// folder, to a reader from MakeEndReader. Most feeds go through FeedInPieces, so that the answer
// is also checked against how the bytes are split.
const std::string kWhole = std::string(SALVORA_TEST_DATA_DIR) + "/samples/whole/";

using TBytes = std::vector<std::uint8_t>;

void PutBe(TBytes& bytes, std::size_t at, std::uint64_t value, std::size_t width) {
  // Growing fills the gap with zeros and keeps what is already there, so fields can be written in
  // any order, even a far directory before a near one.
  if (bytes.size() < at + width) bytes.resize(at + width, 0);
  for (std::size_t i = 0; i < width; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * (width - 1 - i)));
}

// Copies exactly four characters and doesn't stop at a zero, so a version such as "\0\1\0\0" goes
// in whole. A shorter string would be read past its end.
void PutTag(TBytes& bytes, std::size_t at, const char* tag) {
  if (bytes.size() < at + 4) bytes.resize(at + 4, 0);
  std::copy(tag, tag + 4, bytes.begin() + static_cast<std::ptrdiff_t>(at));
}

// Offset counts from the start of the file, also for a font inside a collection, not from that
// font's directory.
struct TTable {
  const char* Tag;
  std::uint32_t Offset;
  std::uint32_t Length;
};

// A table directory at `at`: version, table count, search fields, records.
void PutDirectory(TBytes& bytes, std::size_t at, const char* version, const std::vector<TTable>& tables) {
  PutTag(bytes, at, version);
  PutBe(bytes, at + 4, tables.size(), 2);
  PutBe(bytes, at + 6, 16, 2);
  PutBe(bytes, at + 8, 0, 2);
  PutBe(bytes, at + 10, tables.size() * 16 - 16, 2);
  for (std::size_t i = 0; i < tables.size(); ++i) {
    // A directory of n tables takes 12 + 16 * n bytes: 28 for one table, 44 for two, 60 for three.
    // The table offsets in the tests start from these sizes.
    const std::size_t record = at + 12 + 16 * i;
    PutTag(bytes, record, tables[i].Tag);
    // The checksum is a fixed number that isn't worked out from the table's bytes; fonts carrying
    // it are still expected to end normally.
    PutBe(bytes, record + 4, 0x12345678, 4);
    PutBe(bytes, record + 8, tables[i].Offset, 4);
    PutBe(bytes, record + 12, tables[i].Length, 4);
  }
}

// A file that holds `directories` and whose tables' bytes are filler, `length` bytes long.
TBytes Font(const char* version, const std::vector<TTable>& tables, std::size_t length) {
  TBytes bytes;
  PutDirectory(bytes, 0, version, tables);
  // This also cuts, so `length` must be at least the size of the directory for it to stay whole.
  bytes.resize(length, 0x5A);
  return bytes;
}

// A collection header of `version` listing the directories at `offsets`, then those directories.
TBytes Collection(std::uint32_t version, const std::vector<std::uint32_t>& offsets,
                  const std::vector<std::vector<TTable>>& fonts, std::size_t length) {
  TBytes bytes;
  PutTag(bytes, 0, "ttcf");
  PutBe(bytes, 4, version, 4);
  PutBe(bytes, 8, offsets.size(), 4);
  for (std::size_t i = 0; i < offsets.size(); ++i) PutBe(bytes, 12 + 4 * i, offsets[i], 4);
  // There may be fewer fonts than offsets: an offset without a font is listed in the header, but
  // no directory is written there. More fonts than offsets would read past the list.
  for (std::size_t i = 0; i < fonts.size(); ++i) PutDirectory(bytes, offsets[i], "\0\1\0\0", fonts[i]);
  // Unlike Font this never cuts: a length of 0 keeps just the header and the directories.
  bytes.resize(std::max(bytes.size(), length), 0x5A);
  return bytes;
}

TEST(TtfEndTest, EndsAfterTheFurthestTableOfRealFonts) {
  for (const char* name : {"font-truetype.ttf", "font-opentype.otf", "font-collection.ttc"}) {
    SCOPED_TRACE(name);
    const auto file = ReadWholeFile(kWhole + name);
    ASSERT_GT(file.size(), 700u);
    const auto reader = MakeEndReader("ttf");
    ExpectEndsWhereTheFileEnds(*reader, file, file.size());
  }
}

TEST(TtfEndTest, TheFurthestTableSetsTheEndPaddedToFourBytes) {
  struct TCase {
    const char* What;
    TBytes File;
    std::uint64_t End;
  };
  // glyf ends at 80 + 1001 = 1081, padded to 1084 where head begins; head ends at 1084 + 54 =
  // 1138, padded to 1140.
  const std::vector<TTable> three{{"cmap", 60, 20}, {"glyf", 80, 1001}, {"head", 1084, 54}};
  TBytes signedCollection = Collection(0x00020000, {32, 100}, {{{"glyf", 200, 10}}, {{"glyf", 200, 10}}}, 0);
  // In version 2.0 the signature's tag, length and offset follow the offset list. With two fonts
  // they stand at 20, 24 and 28, and the header ends at 32, where the first directory begins. The
  // tables end by 210, so the end of 7000 can only come from the signature, 4000 + 3000.
  PutTag(signedCollection, 12 + 8, "DSIG");
  PutBe(signedCollection, 12 + 12, 3000, 4);   // length
  PutBe(signedCollection, 12 + 16, 4000, 4);   // offset
  signedCollection.resize(7000, 0x5A);
  const std::vector<TCase> cases{
      {"TrueType, the last table padded", Font("\0\1\0\0", three, 1140), 1140},
      {"CFF outlines, the furthest table listed first",
       Font("OTTO", {{"CFF ", 200, 801}, {"OS/2", 44, 96}}, 1004), 1004},
      {"Apple 'true'", Font("true", {{"glyf", 28, 100}}, 128), 128},
      {"a table of length 0 last", Font("\0\1\0\0", {{"glyf", 44, 100}, {"zero", 144, 0}}, 144), 144},
      {"collection, directories listed in order",
       Collection(0x00010000, {20, 48}, {{{"glyf", 92, 100}}, {{"glyf", 92, 100}, {"loca", 192, 6}}}, 200), 200},
      {"collection, the second directory after the first font's tables",
       Collection(0x00010000, {20, 300}, {{{"glyf", 48, 200}}, {{"glyf", 48, 200}, {"head", 344, 54}}}, 400), 400},
      {"collection, directories listed backwards",
       Collection(0x00010000, {300, 20}, {{{"glyf", 48, 200}, {"head", 344, 54}}, {{"glyf", 48, 200}}}, 400), 400},
      {"collection 2.0 with a signature beyond the tables", signedCollection, 7000},
  };
  const auto reader = MakeEndReader("ttf");
  for (const TCase& c : cases) {
    TBytes followed = c.File;
    // Each case is exactly as long as its expected end. The 50 bytes added behind it make sure the
    // end is taken from the tables and not from where the input stops.
    followed.resize(c.File.size() + 50, 0x77);
    for (const std::size_t piece : PieceSizes()) {
      const TEndOutcome outcome = FeedInPieces(*reader, followed, piece);
      EXPECT_EQ(outcome.State, TEndState::Ended) << c.What << ", piece " << piece;
      EXPECT_EQ(outcome.End, c.End) << c.What << ", piece " << piece;
    }
  }
}

// A font of a collection begins with a font's start: the run offers it to
// the collection where its header lists it, with the bytes found there.
TEST(TtfEndTest, CoversTheTablesReadAndTheFontsTheCollectionLists) {
  const auto file = ReadWholeFile(kWhole + "font-collection.ttc");
  ASSERT_EQ(std::string(file.begin(), file.begin() + 4), "ttcf");
  // The offset list begins at 12 with four bytes per font, so the second font's offset is the
  // big-endian number at 16 to 19.
  const std::size_t second = static_cast<std::size_t>(file[16] << 24 | file[17] << 16 | file[18] << 8 | file[19]);
  ASSERT_GT(second, 1024u) << "the sample's second directory lies after the first font's tables";
  // Bytes that are no table directory: being listed by the collection is not enough, the bytes
  // found there must begin a font too.
  const TBytes noFont(512, 0x77);
  const auto reader = MakeEndReader("ttf");
  test::ExpectCovers(*reader, file,
                     {
                         {"inside the collection header, not checked yet", 8, false},
                         {"inside the first font's tables", 512, true},
                         {"the second font, where the collection lists it", second, true},
                         {"no font where the collection lists one", second, false, noFont},
                         {"inside the second font's tables", file.size() - 4, true},
                         {"after the last table", file.size(), false},
                     });
  // Past the tables read so far a listing is followed only where it points.
  reader->Reset();
  // Stops right before the second directory, so the reader still waits for it and knows only the
  // first font's tables.
  ASSERT_EQ(reader->Feed(file.data(), second), TEndState::More);
  // The bytes offered are the real start of the second font, so only the place, 512 bytes beyond
  // the listed one, can be the reason to refuse them.
  EXPECT_FALSE(reader->Covers(second + 512, TBytes(file.begin() + static_cast<std::ptrdiff_t>(second), file.end())));
  EXPECT_FALSE(reader->Continues(second + 512));
}

TEST(TtfEndTest, ABrokenDirectoryIsNotAFont) {
  struct TCase {
    const char* What;
    TBytes File;
  };
  TBytes duplicate = Collection(0x00010000, {20, 20}, {{{"glyf", 48, 10}}}, 100);
  TBytes badSignature = Collection(0x00020000, {28}, {{{"glyf", 56, 10}}}, 100);
  // With one font the signature fields begin at 16, and the directory follows the header at 28.
  // Tag, length and offset are all filled in, the tag with one wrong letter.
  PutTag(badSignature, 12 + 4, "DSIX");
  PutBe(badSignature, 12 + 8, 10, 4);
  PutBe(badSignature, 12 + 12, 60, 4);
  // The limits behind some cases: a directory of one table ends at 28, so a table at 20 lies
  // inside it. 28 + 0xFFFFFFF0 is 0x10000000C, which in 32 bits would wrap to a harmless looking
  // 12. A collection header with one font ends at 16, so a directory at 8 lies inside it, while
  // one at 16 is allowed there but finds only filler.
  const std::vector<TCase> cases{
      {"an unknown version", Font("\0\2\0\0", {{"glyf", 28, 100}}, 128)},
      {"no table", Font("\0\1\0\0", {}, 128)},
      {"a tag with a control character", Font("\0\1\0\0", {{"gl\tf", 28, 100}}, 128)},
      {"a table inside the directory", Font("\0\1\0\0", {{"glyf", 20, 100}}, 128)},
      {"a table reaching past 4 GiB", Font("\0\1\0\0", {{"glyf", 28, 0xFFFFFFF0}}, 128)},
      {"collection version 3", Collection(0x00030000, {20}, {{{"glyf", 48, 10}}}, 100)},
      {"a collection of no font", Collection(0x00010000, {}, {}, 100)},
      {"a directory inside the collection header", Collection(0x00010000, {8}, {}, 100)},
      {"two fonts at the same offset", duplicate},
      {"a signature with the wrong tag", badSignature},
      {"a collection of a font that is none", Collection(0x00010000, {16}, {}, 100)},
  };
  const auto reader = MakeEndReader("ttf");
  for (const TCase& c : cases) {
    for (const std::size_t piece : {std::size_t{1}, SIZE_MAX}) {
      EXPECT_EQ(FeedInPieces(*reader, c.File, piece).State, TEndState::NotThis) << c.What << ", piece " << piece;
      // After a refusal the reader must claim nothing more, even at 20, where some of these
      // collections list a directory.
      EXPECT_FALSE(reader->Covers(20, {})) << c.What;
      EXPECT_FALSE(reader->Continues(20)) << c.What;
    }
  }
}

TEST(TtfEndTest, TooManyFontsInACollectionIsNotAFont) {
  std::vector<std::uint32_t> offsets;
  // Directories of one table, 28 bytes each, back to back. The header of 257 fonts ends at 12 + 4
  // * 257 = 1040, well before the first one at 2000.
  for (std::uint32_t i = 0; i < 257; ++i) offsets.push_back(2000 + 28 * i);
  EXPECT_EQ(FeedInPieces(*MakeEndReader("ttf"), Collection(0x00010000, offsets, {}, 20000), 512).State,
            TEndState::NotThis);
  offsets.pop_back();
  // The 256 fonts all share one table, which is allowed. Their directories end at 2000 + 28 * 256
  // = 9168, before the table at 12000, and 12000 + 100 needs no padding.
  std::vector<std::vector<TTable>> fonts(offsets.size(), std::vector<TTable>{{"glyf", 12000, 100}});
  const TEndOutcome outcome = FeedInPieces(*MakeEndReader("ttf"), Collection(0x00010000, offsets, fonts, 20000), 512);
  EXPECT_EQ(outcome.State, TEndState::Ended) << "256 fonts are within bounds";
  EXPECT_EQ(outcome.End, 12100u);
}

TEST(TtfEndTest, ACutRealFontNeverEndsEarly) {
  const auto file = ReadWholeFile(kWhole + "font-collection.ttc");
  const auto reader = MakeEndReader("ttf");
  // A step of 257 moves each cut one byte further against a 256-byte grid, so the cuts fall at
  // varying places within the fields.
  for (std::size_t cut = 1; cut < file.size(); cut += 257) {
    const TBytes cutFile(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut));
    const TEndOutcome outcome = FeedInPieces(*reader, cutFile, 512);
    // Once the last directory is read the end is known, ahead of the bytes fed.
    if (outcome.State == TEndState::Ended) {
      EXPECT_EQ(outcome.End, file.size()) << cut;
    } else {
      // A cut file is unfinished, not broken: the reader has to ask for more and must not answer
      // NotThis.
      EXPECT_EQ(outcome.State, TEndState::More) << cut;
    }
  }
}

}  // namespace
}  // namespace salvora
