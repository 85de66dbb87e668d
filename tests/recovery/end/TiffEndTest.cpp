// SPDX-License-Identifier: GPL-3.0-or-later
// The TIFF end reader: directories, their values, strips and tiles, SubIFDs
// and Exif/GPS directories, in TIFF, BigTIFF and the raw formats built on them.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "recovery/EndRules.h"
#include "tests/recovery/EndReaderTesting.h"
#include "tests/recovery/end/TrimRunTesting.h"
#include "tests/TestPaths.h"

namespace salvora {
namespace {

using test::ExpectEndsWhereTheFileEnds;
using test::FeedInPieces;
using test::PieceSizes;
using test::ReadWholeFile;
using test::TEndOutcome;

// Checks the "tiff" end reader on sample files and on files laid out byte by byte with TTiff. A
// test writes a header, directories, value arrays and filler at chosen offsets, feeds the result
// in pieces and compares the end found with the furthest byte that a directory names or occupies.
// Bytes put after the file make sure that the end comes from the directories and not from the
// input running out. Further tests ask Covers and Continues about offsets not read yet, where what
// counts is which directories have been read by then. One test goes through the whole recovery of
// a small medium, to see that a torn header leaves the files after it alone.
const std::string kWhole = std::string(SALVORA_TEST_DATA_DIR) + "/samples/whole/";

using TBytes = std::vector<std::uint8_t>;

// Type codes of the TIFF format, with values of 1, 1, 2 and 4 bytes. The tests write rarer types
// as plain numbers: 7 is UNDEFINED, 12 is DOUBLE with 8 bytes, and 16 is BigTIFF's LONG8.
constexpr std::uint16_t kByte = 1;
constexpr std::uint16_t kAscii = 2;
constexpr std::uint16_t kShort = 3;
constexpr std::uint16_t kLong = 4;

// One directory entry. TTiff writes Field as it is given, so the test has to choose its meaning:
// values that fit into 4 bytes (8 in BigTIFF) stand in the field itself, longer ones need an
// offset there.
struct TEntry {
  std::uint16_t Tag;
  std::uint16_t Type;
  std::uint64_t Count;
  std::uint64_t Field;  // the value in line (little-endian), or where the values are
};

// A little-endian classic TIFF, or BigTIFF, laid out by hand.
class TTiff {
 public:
  explicit TTiff(bool big = false) : m_Big(big) {}

  // Has to come first, as it replaces what Bytes held. It leaves 8 bytes, or 16 for BigTIFF, so a
  // directory written next starts at offset 8 or 16.
  void Header(std::uint64_t firstIfd) {
    Bytes = {'I', 'I'};
    if (m_Big) {
      Number(43, 2);
      // BigTIFF states the width of its offsets, 8, followed by a number that has to be 0.
      Number(8, 2);
      Number(0, 2);
      Number(firstIfd, 8);
    } else {
      Number(42, 2);
      Number(firstIfd, 4);
    }
  }
  // Filler up to `offset`.
  void At(std::size_t offset) {
    // A layout is written front to back. Going back would make resize cut off bytes already
    // written, so this reports it as a failure.
    EXPECT_GE(offset, Bytes.size());
    // The filler also serves as strip, tile and thumbnail data.
    Bytes.resize(offset, 0xA5);
  }
  void Number(std::uint64_t value, std::size_t width) {
    // Lowest byte first: 300 in a width of 2 becomes 2C 01.
    for (std::size_t i = 0; i < width; ++i) Bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  }
  void Values(const std::vector<std::uint64_t>& values, std::size_t width) {
    for (const std::uint64_t value : values) Number(value, width);
  }
  // A directory at the end of the bytes so far.
  void Ifd(const std::vector<TEntry>& entries, std::uint64_t next = 0) {
    // A directory takes 2 + 12n + 4 bytes for n entries, or 8 + 20n + 8 in BigTIFF; many offsets
    // in the tests below are worked out from this.
    Number(entries.size(), m_Big ? 8 : 2);
    for (const TEntry& entry : entries) {
      Number(entry.Tag, 2);
      Number(entry.Type, 2);
      Number(entry.Count, m_Big ? 8 : 4);
      // Written at full width. In little-endian order a smaller value in line then lies in the
      // first bytes of the field, where TIFF wants it.
      Number(entry.Field, m_Big ? 8 : 4);
    }
    // A next offset of 0 ends the chain of directories.
    Number(next, m_Big ? 8 : 4);
  }
  [[nodiscard]] std::size_t IfdSize(std::size_t entries) const {
    return m_Big ? 8 + 20 * entries + 8 : 2 + 12 * entries + 4;
  }

  TBytes Bytes;

 private:
  // Fixed for the object's life, because header and directories must use the same widths.
  bool m_Big;
};

TEST(TiffEndTest, EndsAtTheFurthestByteOfRealFiles) {
  for (const char* name : {"image.tif", "tiff-be.tif", "bigtiff.tif", "bigtiff-tiled.tif", "tiff-pages.tif",
                           "tiff-exif.tif", "raw-cr2.cr2", "raw-nef.nef", "raw-dng.dng", "raw-orf.orf"}) {
    SCOPED_TRACE(name);
    const auto file = ReadWholeFile(kWhole + name);
    // Stops at a sample that is missing or far too short, before the end check could pass on it by
    // chance.
    ASSERT_GT(file.size(), 8000u);
    const auto reader = MakeEndReader("tiff");
    ExpectEndsWhereTheFileEnds(*reader, file, file.size());
  }
}

struct TCase {
  const char* What;
  // Builds the file when the test calls for it, so each row can carry its layout next to its
  // expected end.
  std::function<TBytes()> Make;
  std::uint64_t End;  // 0: not a TIFF this reader can end
};

// A table of `n` strips of 10 to 14 bytes one after the other from offset
// 1000 on, the last of 4 bytes, its arrays stored out of line at 200
// (offsets) and 200 + 4n (byte counts), or the other way round. With
// `lastListedFirst` the table lists the last strip first.
TBytes StripTable(std::size_t n, bool countsFirst, bool lastListedFirst) {
  std::vector<std::uint64_t> offsets;
  std::vector<std::uint64_t> counts;
  std::uint64_t at = 1000;
  for (std::size_t i = 0; i < n; ++i) {
    offsets.push_back(at);
    // With 20 strips the first 19 take 226 bytes, so the last one starts at 1226 and the file ends
    // at 1230.
    counts.push_back(i + 1 == n ? 4 : 10 + i % 5);
    at += counts.back();
  }
  if (lastListedFirst) {
    // Both arrays are swapped alike, so each offset keeps its own byte count; the file's length
    // stays the same while the furthest strip is now listed first.
    std::swap(offsets.front(), offsets.back());
    std::swap(counts.front(), counts.back());
  }
  // The second array starts right where the first one stops. With 100 strips the two fill 200 to
  // 1000 exactly and meet the first strip, so a larger n would run into the strips.
  const std::uint64_t offsetsAt = countsFirst ? 200 + 4 * n : 200;
  const std::uint64_t countsAt = countsFirst ? 200 : 200 + 4 * n;
  TTiff tiff;
  tiff.Header(8);
  tiff.Ifd({{256, kShort, 1, 10}, {273, kLong, n, offsetsAt}, {279, kLong, n, countsAt}});
  tiff.At(200);
  // Written in the order of their offsets, to match offsetsAt and countsAt in the directory.
  tiff.Values(countsFirst ? counts : offsets, 4);
  tiff.Values(countsFirst ? offsets : counts, 4);
  tiff.At(at);
  return tiff.Bytes;
}

TEST(TiffEndTest, StripTablesArePairedEitherWay) {
  // Ends says whether the reader can find the end; where it is false the table has to be refused
  // rather than given a wrong end.
  struct TTable {
    const char* What;
    std::size_t Strips;
    bool CountsFirst;
    bool LastListedFirst;
    bool Ends;
  };
  // In the last row the strip listed last is the one at 1000 with 10 bytes, while the furthest
  // runs from 2186 to 2190. The count kept belongs to the former, so the end at 2190 cannot be
  // worked out. The short table in the same order does end, as all its counts are at hand.
  const std::vector<TTable> tables{
      {"a short table, offsets first", 20, false, false, true},
      {"a short table, byte counts first", 20, true, false, true},
      {"a short table listing the last strip first", 20, true, true, true},
      {"a long table, offsets first", 100, false, false, true},
      {"a long table, offsets first, listing the last strip first", 100, false, true, true},
      {"a long table, byte counts first", 100, true, false, true},
      // Only the last byte count of a long table read first is kept: the
      // last strip listed must be the one that ends the file.
      {"a long table, byte counts first, listing the last strip first", 100, true, true, false},
  };
  const auto reader = MakeEndReader("tiff");
  for (const TTable& t : tables) {
    const TBytes file = StripTable(t.Strips, t.CountsFirst, t.LastListedFirst);
    for (const std::size_t piece : PieceSizes()) {
      TBytes followed = file;
      // The bytes that follow must not be counted, and the reader has to stop without seeing the
      // input run out.
      followed.resize(file.size() + 100, 0x11);
      const TEndOutcome outcome = FeedInPieces(*reader, followed, piece);
      EXPECT_EQ(outcome.State, t.Ends ? TEndState::Ended : TEndState::NotThis) << t.What << ", piece " << piece;
      if (t.Ends) {
        EXPECT_EQ(outcome.End, file.size()) << t.What << ", piece " << piece;
      }
    }
  }
}

TEST(TiffEndTest, EveryKindOfReferenceCountsTowardsTheEnd) {
  const std::vector<TCase> cases{
      {"tiles, SHORT values in line",
       [] {
         TTiff tiff;
         tiff.Header(8);
         // Two SHORT values share one 4-byte field, the first in its low half: tiles at 300 and
         // 400, of 50 and 20 bytes, so the second ends at 420.
         tiff.Ifd({{324, kShort, 2, 300 | 400u << 16}, {325, kShort, 2, 50 | 20u << 16}});
         tiff.At(420);
         return tiff.Bytes;
       },
       420},
      {"an empty strip pointing anywhere",
       [] {
         TTiff tiff;
         tiff.Header(8);
         // Two entries take 30 bytes, so the directory ends at 38 and the arrays follow at 38 and
         // 46. The first strip ends at 60 + 40 = 100; the second has no bytes, so its offset near
         // 4 GiB must not count.
         tiff.Ifd({{273, kLong, 2, 38}, {279, kLong, 2, 46}});
         tiff.Values({60, 0xFFFFFF00}, 4);
         tiff.Values({40, 0}, 4);
         tiff.At(100);
         return tiff.Bytes;
       },
       100},
      {"an empty JPEG thumbnail pointing anywhere",
       [] {
         TTiff tiff;
         tiff.Header(8);
         // Tags 513 and 514 give a thumbnail's offset and length. With length 0 the offset is
         // ignored, and the strip's end at 50 + 50 = 100 stays the furthest.
         tiff.Ifd({{273, kLong, 1, 50}, {279, kLong, 1, 50}, {513, kLong, 1, 0xFFFFFF00}, {514, kLong, 1, 0}});
         tiff.At(100);
         return tiff.Bytes;
       },
       100},
      {"an out-of-line string after the strips",
       [] {
         TTiff tiff;
         tiff.Header(8);
         // The strip ends at 150, so the string's 100 bytes at 500 decide the end.
         tiff.Ifd({{270, kAscii, 100, 500}, {273, kLong, 1, 100}, {279, kLong, 1, 50}});
         tiff.At(600);
         return tiff.Bytes;
       },
       600},
      {"a JPEG thumbnail of IFD1, next after IFD0",
       [] {
         TTiff tiff;
         tiff.Header(8);
         // The last argument is the next directory, at 200, whose thumbnail then ends at 300 + 700
         // = 1000.
         tiff.Ifd({{273, kLong, 1, 100}, {279, kLong, 1, 50}}, 200);
         tiff.At(200);
         tiff.Ifd({{513, kLong, 1, 300}, {514, kLong, 1, 700}});
         tiff.At(1000);
         return tiff.Bytes;
       },
       1000},
      {"Exif and GPS directories, an Exif value last",
       [] {
         TTiff tiff;
         tiff.Header(8);
         // The Exif directory at 400 is listed before the GPS directory at 200, so the walk cannot
         // simply follow the order of the entries.
         tiff.Ifd({{273, kLong, 1, 100}, {279, kLong, 1, 50}, {34665, kLong, 1, 400}, {34853, kLong, 1, 200}});
         tiff.At(200);
         tiff.Ifd({{1, kAscii, 2, 'N'}});
         tiff.At(400);
         // The value at 500 ends at 800. Tag 40965 leads to one more directory at 1000, whose
         // single entry makes it 18 bytes long, so that directory ends the file at 1018.
         tiff.Ifd({{37500, 7, 300, 500}, {40965, kLong, 1, 1000}});
         tiff.At(1000);
         tiff.Ifd({{1, kAscii, 4, 0x00383952}});  // the interoperability directory
         return tiff.Bytes;
       },
       1000 + 18},
      {"SubIFDs in an out-of-line array, reached in file order",
       [] {
         TTiff tiff;
         tiff.Header(8);
         tiff.Ifd({{330, kLong, 2, 100}});
         tiff.At(100);
         // The array names the later directory first. The one at 200 has to be read before the one
         // at 300, and it is the one whose strip ends the file at 2500.
         tiff.Values({300, 200}, 4);
         tiff.At(200);
         tiff.Ifd({{273, kLong, 1, 2000}, {279, kLong, 1, 500}});
         tiff.At(300);
         tiff.Ifd({{273, kLong, 1, 400}, {279, kLong, 1, 100}});
         tiff.At(2500);
         return tiff.Bytes;
       },
       2500},
      {"a chain of three pages, directories last",
       [] {
         TTiff tiff;
         tiff.Header(400);
         tiff.At(400);
         tiff.Ifd({{273, kLong, 1, 8}, {279, kLong, 1, 100}}, 500);
         tiff.At(500);
         tiff.Ifd({{273, kLong, 1, 108}, {279, kLong, 1, 100}}, 600);
         tiff.At(600);
         // The strips end at 308, so the end is that of this directory: 600 + 30 = 630.
         tiff.Ifd({{273, kLong, 1, 208}, {279, kLong, 1, 100}});
         return tiff.Bytes;
       },
       600 + 2 + 24 + 4},
      {"BigTIFF, LONG8 strips",
       [] {
         TTiff tiff(true);
         tiff.Header(16);
         // With two entries the directory runs from 16 to 72. Each array holds two 8-byte values,
         // at 100 and 116, and the second strip ends at 300 + 77 = 377.
         tiff.Ifd({{273, 16, 2, 100}, {279, 16, 2, 116}});
         tiff.At(100);
         tiff.Values({200, 300}, 8);
         tiff.Values({100, 77}, 8);
         tiff.At(377);
         return tiff.Bytes;
       },
       377},
  };
  const auto reader = MakeEndReader("tiff");
  for (const TCase& c : cases) {
    const TBytes file = c.Make();
    // Checks the layout itself: each file is built to stop at its expected end, so a slip in the
    // offsets shows here and not as a reader's error.
    ASSERT_EQ(file.size(), c.End) << c.What;
    for (const std::size_t piece : PieceSizes()) {
      TBytes followed = file;
      followed.resize(file.size() + 100, 0x11);
      const TEndOutcome outcome = FeedInPieces(*reader, followed, piece);
      EXPECT_EQ(outcome.State, TEndState::Ended) << c.What << ", piece " << piece;
      EXPECT_EQ(outcome.End, c.End) << c.What << ", piece " << piece;
    }
  }
}

TEST(TiffEndTest, WhatTheWalkCannotFollowIsNotATiff) {
  // Makes a builder for a file of one directory and filler up to 3000. The entries are captured by
  // value, since the builder is called after this call has returned.
  const auto simple = [](std::vector<TEntry> entries) {
    return [entries] {
      TTiff tiff;
      tiff.Header(8);
      tiff.Ifd(entries);
      tiff.At(3000);
      return tiff.Bytes;
    };
  };
  // The rows about 4 GiB use offsets that fit into 32 bits while their ends do not: 0xFFFFFF80 +
  // 0x100 is 128 bytes past 4 GiB, and 0xFFFFFFF0 + 0x20 is 16 past it. The huge count asks for
  // 0x40000000 values of 8 bytes, which is 8 GiB.
  std::vector<TCase> cases{
      {"strip offsets without byte counts", simple({{273, kLong, 1, 100}}), 0},
      {"byte counts without strip offsets", simple({{279, kLong, 1, 100}}), 0},
      {"tables of different lengths", simple({{273, kShort, 2, 100}, {279, kLong, 1, 100}}), 0},
      {"strip offsets of type BYTE", simple({{273, kByte, 1, 100}, {279, kLong, 1, 100}}), 0},
      {"a field type that does not exist", simple({{270, 14, 1, 0}}), 0},
      {"field type 0", simple({{270, 0, 1, 0}}), 0},
      {"a value past 4 GiB", simple({{270, kAscii, 0x100, 0xFFFFFF80}}), 0},
      {"a strip past 4 GiB", simple({{273, kLong, 1, 0xFFFFFFF0}, {279, kLong, 1, 0x20}}), 0},
      {"a count past any file", simple({{270, 12, 0x40000000, 100}}), 0},
      {"an Exif pointer of type ASCII", simple({{34665, kAscii, 4, 100}}), 0},
      {"a next directory behind the bytes read",
       [] {
         TTiff tiff;
         tiff.Header(100);
         tiff.At(100);
         // The bytes arrive once, in order, so when this directory at 100 has been read, one at 8
         // can no longer be reached.
         tiff.Ifd({{256, kShort, 1, 1}}, 8);
         return tiff.Bytes;
       },
       0},
      {"a directory pointing at itself",
       [] {
         TTiff tiff;
         tiff.Header(8);
         tiff.Ifd({{256, kShort, 1, 1}}, 8);
         return tiff.Bytes;
       },
       0},
      {"a directory of no entry",
       [] {
         TTiff tiff;
         tiff.Header(8);
         tiff.Ifd({});
         return tiff.Bytes;
       },
       0},
      {"a first directory inside the header",
       [] {
         TTiff tiff;
         // Offset 4 is where the header's own pointer is stored; the first directory can start at
         // 8 at the earliest.
         tiff.Header(4);
         tiff.At(100);
         return tiff.Bytes;
       },
       0},
      {"more SubIFDs than the walk keeps",
       [] {
         TTiff tiff;
         tiff.Header(8);
         tiff.Ifd({{330, kLong, 65, 100}});
         tiff.At(100);
         // The pointers run from 1000 to 2280 in rising order, so none of them points backwards.
         for (std::uint64_t i = 0; i < 65; ++i) tiff.Number(1000 + 20 * i, 4);
         tiff.At(3000);
         return tiff.Bytes;
       },
       0},
  };
  const auto reader = MakeEndReader("tiff");
  for (const TCase& c : cases) {
    // SIZE_MAX hands over the file in one piece, 1 splits every number in it.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{512}, SIZE_MAX}) {
      EXPECT_EQ(FeedInPieces(*reader, c.Make(), piece).State, TEndState::NotThis) << c.What << ", piece " << piece;
      EXPECT_FALSE(reader->Continues(8)) << c.What;
    }
  }
  // Headers.
  for (const TBytes& header : {TBytes{'I', 'M', 42, 0, 8, 0, 0, 0}, TBytes{'I', 'I', 41, 0, 8, 0, 0, 0},
                               TBytes{'M', 'M', 42, 0, 0, 0, 0, 8}, TBytes{'I', 'I', 43, 0, 4, 0, 0, 0},
                               TBytes{'I', 'I', 43, 0, 8, 0, 1, 0}}) {
    // The five headers fail in turn for mixed byte order marks, a wrong number, a number stored in
    // the other byte order, BigTIFF offsets of 4 bytes, and a nonzero number where BigTIFF needs
    // 0. Converting to int prints the bytes as numbers, not as characters.
    EXPECT_EQ(FeedInPieces(*reader, header, 1).State, TEndState::NotThis) << int{header[0]} << int{header[2]};
  }
}

TEST(TiffEndTest, TheKnownPartsOfTheFileContinueIt) {
  // The CR2 sample lists every image in its directories, which come first.
  const auto file = ReadWholeFile(kWhole + "raw-cr2.cr2");
  const auto reader = MakeEndReader("tiff");
  // This test calls Feed itself, so it also has to put the reader at the start of a file.
  reader->Reset();
  ASSERT_EQ(reader->Feed(file.data(), 16), TEndState::More);
  EXPECT_FALSE(reader->Continues(16)) << "IFD0 is expected here: only its entries tell what follows";
  // Goes on at byte 16 of the same file: offsets count from the last Reset, not from the start of
  // a piece.
  ASSERT_EQ(reader->Feed(file.data() + 16, 1024 - 16), TEndState::Ended) << "all directories are in";
  EXPECT_EQ(reader->End(), file.size());
  EXPECT_TRUE(reader->Continues(1024)) << "inside the preview JPEG that IFD0 names";
  EXPECT_TRUE(reader->Continues(file.size() - 1)) << "the raw data that IFD3 names";
  EXPECT_FALSE(reader->Continues(file.size()));
  // An uncompressed TIFF whose directory comes last is known only at the end:
  // its strips are named by a directory not read yet.
  const auto image = ReadWholeFile(kWhole + "tiff-be.tif");
  // Drops the directories of the CR2 file, which would otherwise answer for this one.
  reader->Reset();
  ASSERT_EQ(reader->Feed(image.data(), 4096), TEndState::More);
  EXPECT_FALSE(reader->Continues(4096)) << "before the directory the header points to";
  EXPECT_FALSE(reader->Covers(4096, {}));
}

// What a start found at `Offset` (after that many bytes fed) is to a TIFF
// whose IFD0 at 8 names a strip at 1000 to 3000 and points to IFD1 at 5000,
// which names a strip at 6000 to 7000. Only what a directory already read
// names holds a start; the places the walk still goes to hold none.
TEST(TiffEndTest, StartsInsideWhatADirectoryReadNamesArePartOfTheFile) {
  TTiff tiff;
  tiff.Header(8);
  // Three entries make IFD0 42 bytes long, from 8 to 50, so offset 20 in the cases lies inside it
  // with its count already read.
  tiff.Ifd({{256, kShort, 1, 10}, {273, kLong, 1, 1000}, {279, kLong, 1, 2000}}, 5000);
  tiff.At(5000);
  tiff.Ifd({{256, kShort, 1, 10}, {273, kLong, 1, 6000}, {279, kLong, 1, 1000}});
  tiff.At(7000);
  const TBytes file = tiff.Bytes;
  struct TStartCase {
    std::size_t Offset;
    bool Inside;
    const char* Why;
  };
  const std::vector<TStartCase> cases{
      {8, false, "the header is read, IFD0 only pointed to"},
      {20, true, "inside IFD0, whose count gives its size"},
      {600, true, "between IFD0 and the strip it names"},
      {1000, true, "the strip's first byte"},
      {2999, true, "the strip's last byte"},
      {3000, false, "after the strip: nothing read names it"},
      {4096, false, "before IFD1, which is only pointed to"},
      {5000, false, "IFD1 itself, not read yet"},
      {5100, true, "IFD1 is read: the file ends after its strip"},
      {6999, true, "the last strip's last byte"},
      {7000, false, "the end of the file"},
  };
  const auto reader = MakeEndReader("tiff");
  // The same bytes are offered as the start's content in all cases, so the offset alone makes the
  // difference.
  const TBytes next(512, 0xFF);
  for (const TStartCase& c : cases) {
    for (const std::size_t piece : {std::size_t{1}, std::size_t{512}, SIZE_MAX}) {
      // Exactly as many bytes are fed as lie before the start, so a later directory cannot
      // influence the answer.
      const TBytes fed(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(c.Offset));
      const TEndOutcome outcome = FeedInPieces(*reader, fed, piece);
      // The state may be More or, from the case at 5100 on, Ended; a refusal would make the
      // answers below meaningless.
      ASSERT_NE(outcome.State, TEndState::NotThis) << c.Why;
      EXPECT_EQ(reader->Covers(c.Offset, next), c.Inside) << c.Why << ", piece " << piece;
      EXPECT_EQ(reader->Continues(c.Offset), c.Inside) << c.Why << ", piece " << piece;
      EXPECT_EQ(outcome.LastPossibleEnd, 0u) << "every byte may still be the file's: " << c.Why;
    }
  }
  EXPECT_EQ(FeedInPieces(*reader, file, 512).End, 7000u);
}

// A TIFF header whose first directory lies 8 MiB ahead (what is left of a
// file whose other sectors are gone), then two whole TIFFs: the header
// claims neither, so each is a file of its own, cut at its end; the header
// keeps its sector, as it would without trimming.
TEST(TiffEndTest, ATornHeaderDoesNotTakeTheFilesAfterIt) {
  const TBytes first = ReadWholeFile(kWhole + "tiff-exif.tif");
  const TBytes second = ReadWholeFile(kWhole + "tiff-be.tif");
  TTiff torn;
  // 8 MiB is far beyond the end of the two files put after it, so the directory is never reached.
  torn.Header(8u << 20);
  const auto reader = MakeEndReader("tiff");
  reader->Reset();
  TBytes sector = torn.Bytes;
  // Zeros fill the rest of the sector, as they do on the medium below, where this sector is
  // expected back as the first file.
  sector.resize(512, 0);
  ASSERT_EQ(reader->Feed(sector.data(), sector.size()), TEndState::More);
  EXPECT_FALSE(reader->Covers(512, first));
  EXPECT_FALSE(reader->Continues(512));
  EXPECT_EQ(reader->LastPossibleEnd(), 0u);

  test::TMedium medium;
  medium.Put(0, torn.Bytes);
  const std::size_t firstAt = 1;
  // Rounds up to whole sectors: a file of 513 bytes takes two, so the next one starts on a sector
  // of its own.
  const std::size_t secondAt = firstAt + (first.size() + 511) / 512;
  medium.Put(firstAt, first);
  medium.Put(secondAt, second);
  medium.Extend(secondAt + (second.size() + 511) / 512 + 2);
  const std::vector<test::TRecovered> files = test::RecoverFrom(medium, true);
  // Has to stop the test on failure, because the entries are indexed below.
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[0].FirstSector, 0u);
  EXPECT_EQ(files[0].Bytes, sector) << "every byte up to the next start";
  EXPECT_FALSE(files[0].EndFound);
  EXPECT_EQ(files[1].FirstSector, firstAt);
  EXPECT_EQ(files[1].Bytes, first);
  EXPECT_TRUE(files[1].EndFound);
  EXPECT_EQ(files[2].FirstSector, secondAt);
  EXPECT_EQ(files[2].Bytes, second);
  EXPECT_TRUE(files[2].EndFound);
}

TEST(TiffEndTest, OlympusRawMagicsAreTiff) {
  for (const char* magic : {"IIRO", "IIRS", "MMOR"}) {
    TTiff tiff;
    tiff.Header(8);
    // Replaces the four bytes of byte order and number and leaves the offset of the first
    // directory in place.
    std::copy(magic, magic + 4, tiff.Bytes.begin());
    const bool big = magic[0] == 'M';
    // One entry, in the file's byte order: ImageWidth.
    if (big) {
      // The header was written little-endian, with the 8 in byte 4. Big-endian order needs it in
      // byte 7.
      tiff.Bytes[4] = 0;
      tiff.Bytes[7] = 8;
      // TTiff writes little-endian numbers, so the big-endian directory is spelled out: one entry
      // with tag 256, type SHORT, count 1 and value 10 in the first two bytes of its field, then
      // no next directory.
      const TBytes ifd{0, 1, 1, 0, 0, 3, 0, 0, 0, 1, 0, 10, 0, 0, 0, 0, 0, 0};
      tiff.Bytes.insert(tiff.Bytes.end(), ifd.begin(), ifd.end());
    } else {
      tiff.Ifd({{256, kShort, 1, 10}});
    }
    // The reader is a temporary that lives until the end of this statement; the outcome is kept by
    // value.
    const TEndOutcome outcome = FeedInPieces(*MakeEndReader("tiff"), tiff.Bytes, 1);
    EXPECT_EQ(outcome.State, TEndState::Ended) << magic;
    // The width stands in the entry itself and no strips are named, so the file ends with its
    // directory, at 26.
    EXPECT_EQ(outcome.End, 8u + 2 + 12 + 4) << magic;
  }
}

}  // namespace
}  // namespace salvora
