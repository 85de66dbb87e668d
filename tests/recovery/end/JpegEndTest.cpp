// SPDX-License-Identifier: GPL-3.0-or-later
// The JPEG end reader: segments, scans and the EOI that closes the image.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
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

// Ends in a slash, so a test gets a sample's path by appending its bare file name.
const std::string kWhole = std::string(SALVORA_TEST_DATA_DIR) + "/samples/whole/";

// Takes ints so that hex values, characters and computed values can be mixed in one list; each is
// cut to its low 8 bits, so a value above 0xFF loses its upper part without notice.
std::vector<std::uint8_t> Bytes(std::initializer_list<int> values) {
  std::vector<std::uint8_t> bytes;
  for (const int value : values) bytes.push_back(static_cast<std::uint8_t>(value));
  return bytes;
}

std::vector<std::uint8_t> Join(std::initializer_list<std::vector<std::uint8_t>> parts) {
  std::vector<std::uint8_t> joined;
  for (const auto& part : parts) joined.insert(joined.end(), part.begin(), part.end());
  return joined;
}

// The offset of the first `needle` at or after `from`; the file's size when none.
std::size_t Find(const std::vector<std::uint8_t>& bytes, const std::vector<std::uint8_t>& needle, std::size_t from) {
  // A search without a match returns the end iterator, whose distance from the start is the file's
  // size. `from` must not be past the end; after a two-byte match `at + 2` is at most the size, so
  // loops may go on from there.
  return static_cast<std::size_t>(std::search(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end(),
                                              needle.begin(), needle.end()) -
                                  bytes.begin());
}

TEST(JpegEndTest, EndsAtTheEoiOfRealFiles) {
  for (const char* name : {"photo.jpg", "jpeg-progressive.jpg", "jpeg-thumbnail.jpg", "jpeg-restart.jpg"}) {
    SCOPED_TRACE(name);
    const auto file = ReadWholeFile(kWhole + name);
    // Besides guarding against a missing or trivial sample, this keeps `file.size() - 2` below
    // from wrapping around on an empty vector.
    ASSERT_GT(file.size(), 4000u);
    ASSERT_EQ(file[file.size() - 2], 0xFF);
    ASSERT_EQ(file[file.size() - 1], 0xD9);
    const auto reader = MakeEndReader("jpeg");
    ExpectEndsWhereTheFileEnds(*reader, file, file.size());
  }
}

TEST(JpegEndTest, SamplesHoldTheCasesTheyStandFor) {
  // Guards the samples themselves: each must keep the structure its test relies on.
  const auto progressive = ReadWholeFile(kWhole + "jpeg-progressive.jpg");
  EXPECT_NE(Find(progressive, Bytes({0xFF, 0xC2}), 0), progressive.size()) << "a progressive frame";
  std::size_t scans = 0;
  // Steps by two, the length of the marker just found, and stops once Find returns the file's
  // size. The bytes are searched without parsing, so this counts FF DA wherever it stands.
  for (std::size_t at = Find(progressive, Bytes({0xFF, 0xDA}), 0); at < progressive.size();
       at = Find(progressive, Bytes({0xFF, 0xDA}), at + 2))
    ++scans;
  EXPECT_GE(scans, 3u);
  const auto restart = ReadWholeFile(kWhole + "jpeg-restart.jpg");
  EXPECT_NE(Find(restart, Bytes({0xFF, 0xD0}), 0), restart.size()) << "restart markers";
  const auto thumbnail = ReadWholeFile(kWhole + "jpeg-thumbnail.jpg");
  // The first FF D9 must lie before the file's last two bytes. If it were the closing EOI itself,
  // the thumbnail tests would have no earlier EOI to be misled by.
  EXPECT_LT(Find(thumbnail, Bytes({0xFF, 0xD9}), 0), thumbnail.size() - 2) << "the thumbnail's own EOI";
}

TEST(JpegEndTest, TheExifThumbnailNeitherEndsTheFileNorStartsAnother) {
  const auto file = ReadWholeFile(kWhole + "jpeg-thumbnail.jpg");
  // The search starts at 2 to step over the file's own SOI, so the first match is the start of the
  // embedded thumbnail.
  const std::size_t thumbnail = Find(file, Bytes({0xFF, 0xD8, 0xFF}), 2);
  const std::size_t thumbnailEnd = Find(file, Bytes({0xFF, 0xD9}), thumbnail) + 2;
  ASSERT_LT(thumbnailEnd, file.size());
  const auto reader = MakeEndReader("jpeg");
  reader->Reset();
  ASSERT_EQ(reader->Feed(file.data(), thumbnail), TEndState::More);
  EXPECT_TRUE(reader->Continues(thumbnail)) << "the thumbnail lies inside the APP1 segment";
  // The feeds in this test follow on from each other: up to the thumbnail, 100 bytes of it, the
  // rest of it, then the remainder of the file. Each Continues call asks about exactly the number
  // of bytes fed so far. The subtraction two lines on needs a thumbnail longer than 100 bytes.
  ASSERT_EQ(reader->Feed(file.data() + thumbnail, 100), TEndState::More);
  EXPECT_TRUE(reader->Continues(thumbnail + 100));
  ASSERT_EQ(reader->Feed(file.data() + thumbnail + 100, thumbnailEnd - thumbnail - 100), TEndState::More)
      << "the thumbnail's EOI ends nothing";
  // This thumbnail closes its APP1 segment: the main image's next marker follows.
  ASSERT_EQ(file[thumbnailEnd], 0xFF);
  // All bytes that the APP1 length declared are now read, so a start found here would be at a
  // border between segments, not inside one.
  EXPECT_FALSE(reader->Continues(thumbnailEnd));
  ASSERT_EQ(reader->Feed(file.data() + thumbnailEnd, file.size() - thumbnailEnd), TEndState::Ended);
  EXPECT_EQ(reader->End(), file.size());
  EXPECT_FALSE(reader->Continues(file.size()));
}

TEST(JpegEndTest, ContinuesOnlyInsideASegment) {
  const auto file = ReadWholeFile(kWhole + "photo.jpg");
  // A scan header's length is 6 + 2 per component, so 12 for three components. The 2 is for the
  // marker, which the length does not count, and the sum is the first entropy-coded byte.
  const std::size_t scanData = Find(file, Bytes({0xFF, 0xDA}), 0) + 2 + 12;  // past a 3-component scan header
  const auto reader = MakeEndReader("jpeg");
  reader->Reset();
  // Eight bytes are the SOI (2), the APP0 marker (2), its length (2) and two bytes of payload, so
  // the reader knows the segment's length and stands inside it.
  ASSERT_EQ(reader->Feed(file.data(), 8), TEndState::More);
  EXPECT_TRUE(reader->Continues(8)) << "inside the JFIF APP0 segment";
  reader->Reset();
  ASSERT_EQ(reader->Feed(file.data(), scanData + 100), TEndState::More);
  EXPECT_FALSE(reader->Continues(scanData + 100)) << "inside entropy-coded data FF D8 cannot appear";
  reader->Reset();
  // After the SOI an FF must follow. The 00 rules the data out as a JPEG, and a rejected reader no
  // longer claims any position.
  EXPECT_EQ(reader->Feed(Bytes({0xFF, 0xD8, 0x00}).data(), 3), TEndState::NotThis);
  EXPECT_FALSE(reader->Continues(3));
}

// A small baseline JPEG in the layout of a real one: SOF0 of one component,
// a scan whose data holds the byte sequences a scan may hold, then EOI.
std::vector<std::uint8_t> SmallJpeg(const std::vector<std::uint8_t>& scanData) {
  // Offsets that the tests below rely on: SOI at 0, APP0 at 2, DRI at 20, SOF0 at 26, SOS at 39
  // and scan data at 49. With two bytes of scan data the file is 49 + 2 + 2 = 53 bytes long.
  return Join({Bytes({0xFF, 0xD8}),
               Bytes({0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0}),
               Bytes({0xFF, 0xDD, 0x00, 0x04, 0x00, 0x01}),                                      // DRI
               Bytes({0xFF, 0xC0, 0x00, 0x0B, 0x08, 0x00, 0x10, 0x00, 0x10, 0x01, 0x01, 0x11, 0x00}),  // SOF0
               Bytes({0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00}),              // SOS
               scanData, Bytes({0xFF, 0xD9})});
}

TEST(JpegEndTest, EntropyCodedDataEndsOnlyAtARealMarker) {
  struct TCase {
    const char* What;
    std::vector<std::uint8_t> ScanData;
  };
  // Each entry holds an FF, or the lack of any data, that a simple search for a marker could take
  // wrongly. FF 00 is a data byte FF, FF D0 to FF D7 are restart markers within the scan, and
  // further FFs before a marker are fill.
  const std::vector<TCase> cases{
      {"plain data", Bytes({0x12, 0x34, 0x56})},
      {"stuffed FF 00", Bytes({0x12, 0xFF, 0x00, 0xFF, 0x00, 0x56})},
      {"restart markers", Bytes({0x12, 0xFF, 0xD0, 0x34, 0xFF, 0xD7, 0x56})},
      {"fill bytes before a restart marker", Bytes({0x12, 0xFF, 0xFF, 0xFF, 0xD1, 0x56})},
      {"FF D9 split from its FF by stuffing", Bytes({0xFF, 0x00, 0xD9, 0xFF, 0x00, 0xD9})},
      {"no data", {}},
  };
  const auto reader = MakeEndReader("jpeg");
  for (const TCase& c : cases) {
    const auto file = SmallJpeg(c.ScanData);
    for (const std::size_t piece : PieceSizes()) {
      auto followed = file;
      // A second EOI and the start of another SOI follow the file, so a reader that runs past the
      // first real EOI, or takes the last one, reports a larger end. For the plain data the right
      // answer is 49 + 3 + 2 = 54.
      followed.insert(followed.end(), {0xFF, 0xD9, 0xFF, 0xD8, 0x00});
      const TEndOutcome outcome = FeedInPieces(*reader, followed, piece);
      EXPECT_EQ(outcome.State, TEndState::Ended) << c.What << ", piece " << piece;
      EXPECT_EQ(outcome.End, file.size()) << c.What << ", piece " << piece;
    }
  }
}

TEST(JpegEndTest, ProgressiveScansBetweenTablesReachTheLastEoi) {
  // Two scans, a Huffman table segment between them: the first scan's data
  // ends at the DHT marker, not at the file's end.
  const auto file = Join({Bytes({0xFF, 0xD8}),
                          Bytes({0xFF, 0xC2, 0x00, 0x0B, 0x08, 0x00, 0x10, 0x00, 0x10, 0x01, 0x01, 0x11, 0x00}),
                          Bytes({0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00}),
                          Bytes({0xAA, 0xFF, 0x00}),
                          Bytes({0xFF, 0xC4, 0x00, 0x05, 0x10, 0x00, 0x00}),
                          Bytes({0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x01, 0x3F, 0x00}), Bytes({0xBB, 0xCC}),
                          Bytes({0xFF, 0xD9})});
  const auto reader = MakeEndReader("jpeg");
  for (const std::size_t piece : PieceSizes()) {
    const TEndOutcome outcome = FeedInPieces(*reader, file, piece);
    EXPECT_EQ(outcome.State, TEndState::Ended) << piece;
    EXPECT_EQ(outcome.End, file.size()) << piece;
  }
}

TEST(JpegEndTest, JpegLsStuffingIsNotAMarker) {
  // In JPEG-LS scans an FF is followed by a byte below 80 that carries data.
  const auto file = Join({Bytes({0xFF, 0xD8}),
                          Bytes({0xFF, 0xF7, 0x00, 0x0B, 0x08, 0x00, 0x10, 0x00, 0x10, 0x01, 0x01, 0x11, 0x00}),
                          Bytes({0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00}),
                          Bytes({0x12, 0xFF, 0x7F, 0xFF, 0x3A, 0x00}), Bytes({0xFF, 0xD9})});
  const auto reader = MakeEndReader("jpeg");
  // Fed one byte at a time, so that each FF and the byte that gives it meaning arrive in different
  // calls and the reader has to remember the FF.
  const TEndOutcome outcome = FeedInPieces(*reader, file, 1);
  EXPECT_EQ(outcome.State, TEndState::Ended);
  EXPECT_EQ(outcome.End, file.size());
  // The same bytes in a baseline scan are a reserved marker.
  auto baseline = file;
  // Byte 3 is the code of the frame marker: FF F7 becomes FF C0. The rest of the file is
  // unchanged, so only the frame type decides how FF 7F in the scan is read.
  baseline[3] = 0xC0;
  EXPECT_EQ(FeedInPieces(*reader, baseline, 1).State, TEndState::NotThis);
}

TEST(JpegEndTest, BrokenStructureIsNotAJpeg) {
  // The fixed offsets in the table come from SmallJpeg's layout: 5 is the low byte of the APP0
  // length, 20 and 21 are the DRI marker and 23 is the low byte of its length. Adding or resizing
  // a segment before the frame shifts them.
  const auto good = SmallJpeg(Bytes({0x12, 0x34}));
  const std::size_t sof = Find(good, Bytes({0xFF, 0xC0}), 0);
  const std::size_t sos = Find(good, Bytes({0xFF, 0xDA}), 0);
  struct TCase {
    const char* What;
    std::size_t At;
    std::uint8_t Byte;
  };
  // Each case changes a single byte. The frame's length must be 8 + 3 per component, 11 here, and
  // the scan's 6 + 2 per component, 8 here, so changing either the count or the length alone makes
  // them disagree.
  const std::vector<TCase> cases{
      {"no SOI", 1, 0xD9},
      {"a segment length of 1", 5, 0x01},
      {"a byte that is no marker between segments", 20, 0x00},
      {"FF 00 between segments", 21, 0x00},
      {"a restart marker outside a scan", 21, 0xD3},
      {"a second SOI", 21, 0xD8},
      {"a reserved marker code", 21, 0x45},
      {"DRI of the wrong length", 23, 0x05},
      {"a frame of zero components", sof + 9, 0x00},
      {"a frame whose length does not match its components", sof + 3, 0x0E},
      {"a frame of precision 0", sof + 4, 0x00},
      {"a scan of five components", sos + 4, 0x05},
      {"a scan whose length does not match its components", sos + 3, 0x0A},
      {"a scan before any frame", sof + 1, 0xFE},  // the frame turned into a comment
  };
  const auto reader = MakeEndReader("jpeg");
  // The unchanged file must be accepted first; otherwise the rejections below would prove nothing
  // about the changed byte.
  ASSERT_EQ(FeedInPieces(*reader, good, 1).End, good.size());
  for (const TCase& c : cases) {
    auto bad = good;
    ASSERT_LT(c.At, bad.size()) << c.What;
    bad[c.At] = c.Byte;
    // One byte at a time and everything in one call: the verdict must not depend on how the input
    // was split.
    for (const std::size_t piece : {std::size_t{1}, SIZE_MAX}) {
      EXPECT_EQ(FeedInPieces(*reader, bad, piece).State, TEndState::NotThis) << c.What << ", piece " << piece;
    }
  }
}

TEST(JpegEndTest, ACutOrBrokenRealFileNeverEndsEarly) {
  const auto file = ReadWholeFile(kWhole + "jpeg-thumbnail.jpg");
  const auto reader = MakeEndReader("jpeg");
  // Cut inside the thumbnail, just after its EOI, and just before the main EOI.
  const std::size_t thumbnailEnd = Find(file, Bytes({0xFF, 0xD9}), 0) + 2;
  // The first cut splits the thumbnail's FF D9 and the last splits the main one. At every cut the
  // reader must ask for more, as neither the thumbnail's EOI nor a lone FF closes the image.
  for (const std::size_t cut : {thumbnailEnd - 1, thumbnailEnd, thumbnailEnd + 1, file.size() - 1}) {
    const std::vector<std::uint8_t> cutFile(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut));
    EXPECT_EQ(FeedInPieces(*reader, cutFile, 512).State, TEndState::More) << cut;
  }
  // A sector of zeros where the frame header was: no marker where one must be.
  auto broken = file;
  // Starts behind the thumbnail's EOI, since the thumbnail can have an FF C0 frame of its own. The
  // fill needs that marker to be found with at least 512 bytes after it.
  const std::size_t sof = Find(file, Bytes({0xFF, 0xC0}), thumbnailEnd);
  std::fill_n(broken.begin() + static_cast<std::ptrdiff_t>(sof), 512, 0);
  EXPECT_EQ(FeedInPieces(*reader, broken, 512).State, TEndState::NotThis);
}

// What a start found at `Offset` (after that many bytes fed) is to a JPEG
// whose APP1 segment holds an Exif thumbnail: inside a segment whose length
// is read it is the file's; in entropy-coded data, which declares no length,
// or at a segment's border, it is not.
TEST(JpegEndTest, StartsInsideASegmentOfDeclaredLengthArePartOfTheFile) {
  const auto file = ReadWholeFile(kWhole + "jpeg-thumbnail.jpg");
  const std::size_t app1 = Find(file, Bytes({0xFF, 0xE1}), 2);
  ASSERT_LT(app1, 100u) << "after the JFIF segment";
  // The big-endian length counts its own two bytes but not the marker, hence the 2. A length of 01
  // 20 is 288, which puts the end at app1 + 290.
  const std::size_t app1End = app1 + 2 + (std::size_t{file[app1 + 2]} << 8 | file[app1 + 3]);
  const std::size_t thumbnail = Find(file, Bytes({0xFF, 0xD8, 0xFF}), 2);
  // Searched from the end of APP1, so that the thumbnail's own FF DA is not taken for the main
  // scan.
  const std::size_t scanData = Find(file, Bytes({0xFF, 0xDA}), app1End) + 2 + 12;
  struct TStartCase {
    std::size_t Offset;
    bool Inside;
    const char* Why;
  };
  // The cases go through APP1 byte by byte where the answer changes: it turns true once both
  // length bytes are read, at app1 + 4, stays true through the last byte, and turns false at the
  // border.
  const std::vector<TStartCase> cases{
      {app1, false, "the APP1 marker is not read"},     {app1 + 3, false, "the segment's length is half read"},
      {app1 + 4, true, "the segment's length is read"}, {thumbnail, true, "the thumbnail inside APP1"},
      {app1End - 1, true, "the segment's last byte"},   {app1End, false, "the next marker"},
      {scanData + 100, false, "entropy-coded data"},    {file.size(), false, "the EOI"},
  };
  const auto reader = MakeEndReader("jpeg");
  // Every case is offered the same convincing start of a JPEG, so the answer must come from the
  // reader's position in the file and not from the bytes offered.
  const std::vector<std::uint8_t> next(file.begin(), file.begin() + 512);  // a JPEG's first sector
  for (const TStartCase& c : cases) {
    for (const std::size_t piece : {std::size_t{1}, SIZE_MAX}) {
      const std::vector<std::uint8_t> fed(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(c.Offset));
      const TEndOutcome outcome = FeedInPieces(*reader, fed, piece);
      // Only NotThis is excluded, because the states differ by case: the last one feeds the whole
      // file and ends it, while the others stop short of the EOI.
      ASSERT_NE(outcome.State, TEndState::NotThis) << c.Why;
      EXPECT_EQ(reader->Covers(c.Offset, next), c.Inside) << c.Why << ", piece " << piece;
      EXPECT_EQ(outcome.LastPossibleEnd, 0u) << c.Why;
    }
  }
  // A declared length of 0 cannot even hold the two length bytes, so the reader rejects the data
  // and then covers nothing.
  EXPECT_EQ(FeedInPieces(*reader, Bytes({0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x00}), 1).State, TEndState::NotThis);
  EXPECT_FALSE(reader->Covers(6, next)) << "not a JPEG";
}

// Segments and the parts of a file laid out after the primary image, by the
// Multi-Picture Format (CIPA DC-007) and the motion photo XMP.
std::vector<std::uint8_t> Segment(std::uint8_t marker, const std::vector<std::uint8_t>& payload) {
  // The length is big-endian and counts itself but not the marker: a payload of 11 bytes gives 00
  // 0D. The payload may have at most 65533 bytes, as a larger length would lose its upper bits.
  return Join({Bytes({0xFF, marker, static_cast<int>((payload.size() + 2) >> 8),
                      static_cast<int>((payload.size() + 2) & 0xFF)}),
               payload});
}

std::vector<std::uint8_t> Text(std::string_view text) { return {text.begin(), text.end()}; }

// `jpeg` with `segment` right after its SOI.
std::vector<std::uint8_t> WithSegment(const std::vector<std::uint8_t>& jpeg, const std::vector<std::uint8_t>& segment) {
  // Drops the first two bytes of `jpeg`, its SOI, and writes a new one, so the result still has a
  // single SOI with `segment` directly behind it.
  return Join({Bytes({0xFF, 0xD8}), segment, std::vector<std::uint8_t>(jpeg.begin() + 2, jpeg.end())});
}

std::vector<std::uint8_t> Xmp(std::string_view packet) {
  // The length 29 is given by hand to keep the NUL that ends the namespace: 28 characters and the
  // NUL. A view made from the literal alone would stop before it.
  return Segment(0xE1, Join({Text(std::string_view("http://ns.adobe.com/xap/1.0/\0", 29)), Text(packet)}));
}

struct TMpImage {
  std::uint64_t Size;
  std::uint64_t Offset;  // from the index's byte order mark; 0 for the primary image
};

// An APP2 MPF segment: the byte order mark and the offset of the index IFD,
// the IFD (MPFVersion, NumberOfImages, MPEntry), then the MP entries.
std::vector<std::uint8_t> Mpf(const std::vector<TMpImage>& images, bool little) {
  // The explicit 4 keeps the NUL after MPF. Offsets within the index count from the byte order
  // mark that comes next, not from the start of the segment.
  std::vector<std::uint8_t> out = Text(std::string_view("MPF\0", 4));
  // Appends the low `width` bytes of `value` in the chosen order. For 0xB000 in two bytes,
  // little-endian gives 00 B0 and big-endian B0 00.
  const auto number = [&](std::uint64_t value, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) {
      const std::size_t shift = 8 * (little ? i : width - 1 - i);
      out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
  };
  if (little) {
    out.insert(out.end(), {'I', 'I', 0x2A, 0x00});
  } else {
    out.insert(out.end(), {'M', 'M', 0x00, 0x2A});
  }
  // The IFD begins 8 bytes from the byte order mark, directly after this header of mark, 42 and
  // offset, and holds three entries.
  number(8, 4);
  number(3, 2);
  // An entry takes 12 bytes: tag, type, count, then the value or its offset. The version's four
  // characters fit into the value field, so they stand there directly.
  number(0xB000, 2), number(7, 2), number(4, 4), out.insert(out.end(), {'0', '1', '0', '0'});
  number(0xB001, 2), number(4, 2), number(1, 4), number(images.size(), 4);
  // The MP entries do not fit into the value field, so it holds their offset: 8 for the header, 2
  // for the entry count, 36 for three entries and 4 for the next-IFD field make 50. The fields
  // written must keep adding up to that.
  number(0xB002, 2), number(7, 2), number(16 * images.size(), 4), number(8 + 2 + 3 * 12 + 4, 4);
  number(0, 4);
  // Each MP entry is 16 bytes, matching the count written above: attributes, size and offset of 4
  // bytes each, and two 2-byte fields left at zero. Only the first entry gets non-zero attributes.
  for (std::size_t i = 0; i < images.size(); ++i) {
    number(i == 0 ? 0x20030000 : 0x00000000, 4);
    number(images[i].Size, 4);
    number(images[i].Offset, 4);
    number(0, 2), number(0, 2);
  }
  return Segment(0xE2, out);
}

// An image the MPF index lists: `After` bytes after the primary's end
// (before it when negative), `Size` bytes long.
struct TListed {
  std::int64_t After;
  std::uint64_t Size;
};

// A primary image: SOI, the `before` segments, an MPF index listing itself and
// the `listed` images, the `after` segments, then the segments, scan and EOI
// of a small JPEG.
std::vector<std::uint8_t> MpfPrimary(const std::vector<TListed>& listed,
                                     const std::vector<std::vector<std::uint8_t>>& before = {},
                                     const std::vector<std::vector<std::uint8_t>>& after = {}, bool little = false,
                                     std::uint64_t firstOffset = 0) {
  // The SOI is cut off because MpfPrimary writes its own and puts its segments between it and the
  // rest of the small JPEG.
  const std::vector<std::uint8_t> small = SmallJpeg(Bytes({0x12, 0x34}));
  const std::vector<std::uint8_t> body(small.begin() + 2, small.end());
  std::vector<TMpImage> images(listed.size() + 1, {0, 0});
  std::uint64_t mark = 2 + 4 + 4;  // SOI, the index segment's marker and length, "MPF\0"
  // The index must state the size of the file it is part of. This works because Mpf's length
  // depends only on the number of images, so an index filled with zeros already has the final
  // size: 4 + 4 + 50 + 16 per image.
  std::uint64_t size = 2 + Mpf(images, little).size() + body.size();
  // Segments before the index move the byte order mark and also make the file longer; those after
  // it only do the latter.
  for (const auto& segment : before) mark += segment.size();
  for (const auto& segment : before) size += segment.size();
  for (const auto& segment : after) size += segment.size();
  images[0] = {size, firstOffset};
  for (std::size_t i = 0; i < listed.size(); ++i) {
    // Turns a position relative to the primary's end into one relative to the byte order mark.
    // With one listed image and no other segments the primary is 2 + 90 + 51 = 143 bytes and the
    // mark is at 10, so `After` 0 gives 133. The sum is signed so that a negative `After` works.
    images[i + 1] = {listed[i].Size,
                     static_cast<std::uint64_t>(static_cast<std::int64_t>(size) + listed[i].After) - mark};
  }
  std::vector<std::uint8_t> out = Bytes({0xFF, 0xD8});
  for (const auto& segment : before) out = Join({out, segment});
  out = Join({out, Mpf(images, little)});
  for (const auto& segment : after) out = Join({out, segment});
  return Join({out, body});
}

// Leaves rdf:Description open, so a test's body goes between this head and the tail as its
// content. The camera namespace has the prefix Camera here, while the sample file uses GCamera;
// the tests declare a video under both.
const std::string kXmpHead =
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
    "<rdf:Description rdf:about=\"\" xmlns:Camera=\"http://ns.google.com/photos/1.0/camera/\"\n"
    " xmlns:Container=\"http://ns.google.com/photos/1.0/container/\"\n"
    " xmlns:Item=\"http://ns.google.com/photos/1.0/container/item/\"\n"
    " Camera:MotionPhoto=\"1\" Camera:MotionPhotoVersion=\"1\" Camera:MotionPhotoPresentationTimestampUs=\"0\">\n";
const std::string kXmpTail = "</rdf:Description></rdf:RDF></x:xmpmeta>";

struct TItem {
  std::string Mime;
  std::string Semantic;
  std::uint64_t Length;
  std::uint64_t Padding;
};

// A Container Directory of `items`, each in attribute form or in element form.
std::string Directory(const std::vector<TItem>& items, bool elements) {
  std::string xml = "<Container:Directory><rdf:Seq>\n";
  for (const TItem& item : items) {
    const std::string length = std::to_string(item.Length);
    const std::string padding = std::to_string(item.Padding);
    // The two forms also vary the spelling that a reader has to accept: spaces around the length
    // in element form, and single quotes and spaces around the equals sign in attribute form.
    if (elements) {
      xml += "<rdf:li rdf:parseType=\"Resource\"><Container:Item rdf:parseType=\"Resource\">\n <Item:Mime>" +
             item.Mime + "</Item:Mime>\n <Item:Semantic>" + item.Semantic + "</Item:Semantic>\n <Item:Length> " +
             length + " </Item:Length>\n <Item:Padding>" + padding + "</Item:Padding>\n</Container:Item></rdf:li>\n";
    } else {
      xml += "<rdf:li rdf:parseType=\"Resource\"><Container:Item Item:Mime=\"" + item.Mime + "\" Item:Semantic='" +
             item.Semantic + "' Item:Length=\"" + length + "\" Item:Padding = \"" + padding + "\"/></rdf:li>\n";
    }
  }
  return xml + "</rdf:Seq></Container:Directory>\n";
}

// The motion photo sample: photo.jpg with GCamera XMP written by exiftool,
// then a small MP4 written by ffmpeg.
struct TMotionSample {
  std::vector<std::uint8_t> File;
  std::size_t VideoAt = 0;
  [[nodiscard]] std::vector<std::uint8_t> Video() const {
    return {File.begin() + static_cast<std::ptrdiff_t>(VideoAt), File.end()};
  }
};
TMotionSample MotionSample() {
  TMotionSample sample;
  sample.File = ReadWholeFile(kWhole + "motion-photo.jpg");
  // An MP4 box starts with a 4-byte size followed by its type, so the video begins 4 bytes before
  // the first "ftyp" in the file.
  sample.VideoAt = Find(sample.File, Text("ftyp"), 0) - 4;
  return sample;
}

TEST(JpegEndTest, SamplesOfAppendedPartsHoldWhatTheyStandFor) {
  const TMotionSample sample = MotionSample();
  ASSERT_LT(sample.VideoAt, sample.File.size());
  EXPECT_EQ(sample.File[sample.VideoAt - 2], 0xFF);
  EXPECT_EQ(sample.File[sample.VideoAt - 1], 0xD9) << "the video follows the EOI";
  // The XMP counts the video's offset back from the end of the file, which makes it the video's
  // length. The closing "<" ensures that the whole number matches and not just its first digits.
  const std::string offset = "<GCamera:MicroVideoOffset>" + std::to_string(sample.File.size() - sample.VideoAt) + "<";
  EXPECT_LT(Find(sample.File, Text(offset), 0), sample.VideoAt) << "the XMP, in element form, gives the video's length";
}

TEST(JpegEndTest, AMotionPhotoEndsAfterItsVideo) {
  const TMotionSample sample = MotionSample();
  const auto reader = MakeEndReader("jpeg");
  ExpectEndsWhereTheFileEnds(*reader, sample.File, sample.File.size());
  // The video gone: the file ends at the EOI, whatever follows.
  const std::vector<std::uint8_t> stale(sample.File.begin(),
                                        sample.File.begin() + static_cast<std::ptrdiff_t>(sample.VideoAt));
  const std::vector<std::uint8_t> other = SmallJpeg(Bytes({0x77}));
  for (const auto& after : {std::vector<std::uint8_t>(4000, 0), other, std::vector<std::uint8_t>(3, 0)}) {
    for (const std::size_t piece : PieceSizes()) {
      const TEndOutcome outcome = FeedInPieces(*reader, Join({stale, after}), piece);
      // Eight bytes, a box size and its type, are needed to tell whether the declared video is
      // there. Three zeros are too few, so the reader keeps waiting; the 4000 zeros or another
      // JPEG settle it, and the end falls back to the EOI.
      EXPECT_EQ(outcome.State, after.size() < 8 ? TEndState::More : TEndState::Ended) << piece;
      if (outcome.State == TEndState::Ended) {
        EXPECT_EQ(outcome.End, sample.VideoAt) << piece;
      }
    }
  }
}

// A file laid out by a case: its bytes and where it ends.
struct TBuilt {
  std::vector<std::uint8_t> Bytes;
  std::uint64_t End;
};

struct TPartsCase {
  const char* What;
  // When false, something declared is absent or cannot be accepted, so the file is tested only
  // with filler behind it and not on its own.
  bool Whole;  // every part declared is there
  std::function<TBuilt()> Make;
};

TEST(JpegEndTest, TheFileEndsAfterThePartsItsIndexAndXmpDeclare) {
  const std::vector<std::uint8_t> video = MotionSample().Video();
  const std::vector<std::uint8_t> second = SmallJpeg(Bytes({0x55, 0x66}));
  const std::vector<std::uint8_t> third = SmallJpeg(Bytes({0x77}));
  const std::uint64_t g = second.size();
  const std::uint64_t v = video.size();
  // The file `parts` make; it ends after the first `whole` of them.
  const auto built = [](const std::vector<std::vector<std::uint8_t>>& parts, std::size_t whole) {
    TBuilt out{{}, 0};
    for (std::size_t i = 0; i < parts.size(); ++i) {
      out.Bytes = Join({out.Bytes, parts[i]});
      if (i < whole) out.End = out.Bytes.size();
    }
    return out;
  };
  const auto xmp = [](const std::string& body) { return Xmp(kXmpHead + body + kXmpTail); };
  const auto withXmp = [&](const std::string& body) { return WithSegment(SmallJpeg(Bytes({0x12})), xmp(body)); };
  // Puts the primary image first, as the Directory requires, with Length 0; its padding is the gap
  // between the EOI and the next item.
  const auto directory = [&](std::uint64_t padding, const std::vector<TItem>& items) {
    std::vector<TItem> all{{"image/jpeg", "Primary", 0, padding}};
    all.insert(all.end(), items.begin(), items.end());
    return Directory(all, false);
  };
  const TItem motion{"video/mp4", "MotionPhoto", v, 0};
  const std::vector<TPartsCase> cases{
      {"an MPF image right after the primary", true,
       [&] {
         return built({MpfPrimary({{0, g}}), second}, 2);
       }},
      {"an MPF index in little-endian order", true,
       [&] {
         return built({MpfPrimary({{0, g}}, {}, {}, true), second}, 2);
       }},
      {"an MPF image after padding", true,
       [&] {
         // The 100 zeros are the gap given as `After`, so the listed image starts 100 bytes behind
         // the EOI and the file's end includes the gap.
         return built({MpfPrimary({{100, g}}), std::vector<std::uint8_t>(100, 0), second}, 3);
       }},
      {"three MPF images", true,
       [&] {
         return built({MpfPrimary({{0, g}, {std::int64_t(g), third.size()}}), second, third}, 3);
       }},
      {"the MPF image missing", false,
       [&] {
         return built({MpfPrimary({{0, g}})}, 1);
       }},
      {"the last MPF image missing", false,
       [&] {
         // The index declares two more images but only the first is there. The file then ends
         // after the last one found, not back at the primary's EOI.
         return built({MpfPrimary({{0, g}, {std::int64_t(g), third.size()}}), second}, 2);
       }},
      {"an MPF image said to be inside the primary", false,
       [&] {
         // The listed position is 20 bytes before the primary's end. An index with such an entry
         // moves the end nowhere, although a complete JPEG follows.
         return built({MpfPrimary({{-20, g}}), second}, 1);
       }},
      {"an MPF index whose first image is not the primary", false,
       [&] {
         // The primary's own entry must have offset 0; the 4 makes the index disagree with the
         // file it stands in, so its other entry is not used either.
         return built({MpfPrimary({{0, g}}, {}, {}, false, 4), second}, 1);
       }},
      {"an MPF image too small to be one", false,
       [&] {
         return built({MpfPrimary({{0, 4}}), second}, 1);
       }},
      {"a Container Directory in attributes", true,
       [&] {
         return built({withXmp(directory(0, {motion})), video}, 2);
       }},
      {"a Container Directory in elements", true,
       [&] {
         return built({withXmp(Directory({{"image/jpeg", "Primary", 0, 0}, motion}, true)), video}, 2);
       }},
      {"the primary item padded", true,
       [&] {
         // The primary's padding of 8 stands before the video, so the video is looked for 8 bytes
         // after the EOI.
         return built({withXmp(directory(8, {motion})), std::vector<std::uint8_t>(8, 0), video}, 3);
       }},
      {"GCamera MicroVideoOffset in attributes", true,
       [&] {
         return built({withXmp("<rdf:Description GCamera:MicroVideo=\"1\" GCamera:MicroVideoOffset=\"" +
                               std::to_string(v) + "\"/>"),
                       video},
                      2);
       }},
      {"a gain map in MPF and the Directory, then the video", true,
       [&] {
         // The gain map is declared twice, by the index and by the Directory, but is one part of
         // the file. Its length must count once, or the video would be looked for `g` bytes too
         // far on.
         const auto segment = xmp(directory(0, {{"image/jpeg", "GainMap", g, 0}, motion}));
         return built({MpfPrimary({{0, g}}, {segment}), second, video}, 3);
       }},
      {"MicroVideoOffset after an MPF image", true,
       [&] {
         const auto segment = xmp("<Camera:MicroVideoOffset>" + std::to_string(v) + "</Camera:MicroVideoOffset>");
         // The XMP gives only the video's length, so the video has to be looked for behind the
         // listed image and not directly at the primary's EOI.
         return built({MpfPrimary({{0, g}}, {}, {segment}), second, video}, 3);
       }},
      {"a stale Directory: no video", false, [&] { return built({withXmp(directory(0, {motion}))}, 1); }},
      {"a stale Directory: a JPEG where the video should be", false,
       [&] {
         return built({withXmp(directory(0, {motion})), third}, 1);
       }},
      {"an item that cannot be checked before the video", false,
       [&] {
         // The video is really there, 100 bytes on, but the PNG item before it cannot be
         // confirmed, so nothing from that item on is counted and the file ends at the EOI.
         return built({withXmp(directory(0, {{"image/png", "Depth", 100, 0}, motion})),
                       std::vector<std::uint8_t>(100, 0), video},
                      1);
       }},
      {"a first item that is not the primary", false,
       [&] {
         return built({withXmp(Directory({motion, motion}, false)), video}, 1);
       }},
      {"more items than the reader keeps", false,
       [&] {
         // Together with the primary that `directory` adds, this makes nine items. The list is
         // then not used at all: the end stays at the EOI even though the first gain map follows
         // it.
         return built({withXmp(directory(0, std::vector<TItem>(8, {"image/jpeg", "GainMap", g, 0}))), second}, 1);
       }},
      {"a video whose ftyp box is too short", false,
       [&] {
         std::vector<std::uint8_t> broken = video;
         // Changes the last byte of the big-endian box size. For an ftyp box under 256 bytes this
         // declares 8, just the size and type with no room for a brand.
         broken[3] = 8;
         return built({withXmp(directory(0, {motion})), broken}, 1);
       }},
  };
  const auto reader = MakeEndReader("jpeg");
  std::vector<std::uint8_t> filler;
  // The filler begins 07 8A 0D, which is neither an SOI nor an ftyp box, so a missing part is not
  // mistaken for a present one. It also gives the reader enough bytes to decide that the part is
  // missing.
  for (int i = 0; i < 8192; ++i) filler.push_back(static_cast<std::uint8_t>(i * 131 + 7));
  for (const TPartsCase& c : cases) {
    SCOPED_TRACE(c.What);
    const TBuilt file = c.Make();
    for (const std::size_t piece : PieceSizes()) {
      const TEndOutcome outcome = FeedInPieces(*reader, Join({file.Bytes, filler}), piece);
      EXPECT_EQ(outcome.State, TEndState::Ended) << c.What << ", piece " << piece;
      EXPECT_EQ(outcome.End, file.End) << c.What << ", piece " << piece;
    }
    // A complete file is also tried without filler, as its end must be known from its own bytes
    // alone.
    if (c.Whole) {
      ASSERT_EQ(file.End, file.Bytes.size());
      ExpectEndsWhereTheFileEnds(*reader, file.Bytes, file.End);
    }
  }
}

// A start where the next part begins is the file's only when its first bytes
// are what that part begins with, whether they are all in the start's sector
// or some were fed before it.
TEST(JpegEndTest, TheNextPartIsCheckedWhereItBegins) {
  const std::vector<std::uint8_t> video = MotionSample().Video();
  const std::vector<std::uint8_t> second = SmallJpeg(Bytes({0x55, 0x66}));
  const std::vector<std::uint8_t> primary = MpfPrimary({{0, second.size()}});
  const std::uint64_t p = primary.size();
  const std::vector<std::uint8_t> gainMap = Join({primary, second});
  const std::vector<std::uint8_t> motion = Join(
      {WithSegment(SmallJpeg(Bytes({0x12})), Xmp(kXmpHead + "<Camera:MicroVideoOffset>" + std::to_string(video.size()) +
                                                 "</Camera:MicroVideoOffset>" + kXmpTail)),
       video});
  const std::uint64_t m = motion.size() - video.size();
  const std::vector<std::uint8_t> zeros(512, 0);
  struct TCheckCase {
    const char* What;
    const std::vector<std::uint8_t>* File;
    std::uint64_t PartAt;
    std::uint64_t Fed;  // of the part, before the start
    bool Wrong;         // `next` holds another file
    bool Covered;
  };
  // The cases point to `gainMap` and `motion`, which must outlive the table. With `Fed` above 0
  // the part's opening bytes are split: five bytes of the video are its box size and the "f", and
  // the rest has to come from `next`.
  const std::vector<TCheckCase> cases{
      {"the image the index lists", &gainMap, p, 0, false, true},
      {"zeros where the image should be", &gainMap, p, 0, true, false},
      {"the image, three bytes of it fed", &gainMap, p, 3, false, true},
      {"other bytes after three of the image", &gainMap, p, 3, true, false},
      {"the video the XMP declares", &motion, m, 0, false, true},
      {"zeros where the video should be", &motion, m, 0, true, false},
      {"the video, five bytes of it fed", &motion, m, 5, false, true},
      {"another file after five bytes of the video", &motion, m, 5, true, false},
  };
  const auto reader = MakeEndReader("jpeg");
  for (const TCheckCase& c : cases) {
    const std::vector<std::uint8_t>& file = *c.File;
    const std::uint64_t offset = c.PartAt + c.Fed;
    const TEndOutcome outcome =
        FeedInPieces(*reader, {file.begin(), file.begin() + static_cast<std::ptrdiff_t>(offset)}, 1);
    ASSERT_EQ(outcome.State, TEndState::More) << c.What;
    // Continues goes by the bytes already fed, and these do not yet confirm the part. Covers also
    // sees the bytes at the start, so only it can answer here.
    EXPECT_FALSE(reader->Continues(offset)) << c.What << ": nothing of the part is checked yet";
    EXPECT_EQ(outcome.LastPossibleEnd, 0u) << c.What;
    const std::vector<std::uint8_t> next =
        c.Wrong ? zeros : std::vector<std::uint8_t>(file.begin() + static_cast<std::ptrdiff_t>(offset), file.end());
    EXPECT_EQ(reader->Covers(offset, next), c.Covered) << c.What;
  }
  // Once the part is checked, a start inside it is the file's, up to its end.
  reader->Reset();
  // Eight bytes of the video are enough to confirm it, and the end then follows from the length in
  // the XMP, although the rest of the video was never fed.
  ASSERT_EQ(reader->Feed(motion.data(), m + 8), TEndState::Ended);
  EXPECT_EQ(reader->End(), motion.size());
  // Inside a confirmed part the bytes offered no longer matter, so even zeros are covered. At the
  // end itself nothing is, not even a proper video.
  EXPECT_TRUE(reader->Covers(m + 512, zeros));
  EXPECT_TRUE(reader->Covers(motion.size() - 1, zeros));
  EXPECT_FALSE(reader->Covers(motion.size(), video));
}

}  // namespace
}  // namespace salvora
