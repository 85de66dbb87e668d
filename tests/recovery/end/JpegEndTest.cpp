// SPDX-License-Identifier: GPL-3.0-or-later
// The JPEG end reader: segments, scans and the EOI that closes the image.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "recovery/EndRules.h"
#include "tests/recovery/EndReaderTesting.h"

namespace salvora {
namespace {

using test::ExpectEndsWhereTheFileEnds;
using test::FeedInPieces;
using test::PieceSizes;
using test::ReadWholeFile;
using test::TEndOutcome;

const std::string kWhole = SALVORA_TEST_DATA_DIR "/samples/whole/";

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
  return static_cast<std::size_t>(std::search(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end(),
                                              needle.begin(), needle.end()) -
                                  bytes.begin());
}

TEST(JpegEndTest, EndsAtTheEoiOfRealFiles) {
  for (const char* name : {"photo.jpg", "jpeg-progressive.jpg", "jpeg-thumbnail.jpg", "jpeg-restart.jpg"}) {
    SCOPED_TRACE(name);
    const auto file = ReadWholeFile(kWhole + name);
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
  for (std::size_t at = Find(progressive, Bytes({0xFF, 0xDA}), 0); at < progressive.size();
       at = Find(progressive, Bytes({0xFF, 0xDA}), at + 2))
    ++scans;
  EXPECT_GE(scans, 3u);
  const auto restart = ReadWholeFile(kWhole + "jpeg-restart.jpg");
  EXPECT_NE(Find(restart, Bytes({0xFF, 0xD0}), 0), restart.size()) << "restart markers";
  const auto thumbnail = ReadWholeFile(kWhole + "jpeg-thumbnail.jpg");
  EXPECT_LT(Find(thumbnail, Bytes({0xFF, 0xD9}), 0), thumbnail.size() - 2) << "the thumbnail's own EOI";
}

TEST(JpegEndTest, TheExifThumbnailNeitherEndsTheFileNorStartsAnother) {
  const auto file = ReadWholeFile(kWhole + "jpeg-thumbnail.jpg");
  const std::size_t thumbnail = Find(file, Bytes({0xFF, 0xD8, 0xFF}), 2);
  const std::size_t thumbnailEnd = Find(file, Bytes({0xFF, 0xD9}), thumbnail) + 2;
  ASSERT_LT(thumbnailEnd, file.size());
  const auto reader = MakeEndReader("jpeg");
  reader->Reset();
  ASSERT_EQ(reader->Feed(file.data(), thumbnail), TEndState::More);
  EXPECT_TRUE(reader->Continues(thumbnail)) << "the thumbnail lies inside the APP1 segment";
  ASSERT_EQ(reader->Feed(file.data() + thumbnail, 100), TEndState::More);
  EXPECT_TRUE(reader->Continues(thumbnail + 100));
  ASSERT_EQ(reader->Feed(file.data() + thumbnail + 100, thumbnailEnd - thumbnail - 100), TEndState::More)
      << "the thumbnail's EOI ends nothing";
  // This thumbnail closes its APP1 segment: the main image's next marker follows.
  ASSERT_EQ(file[thumbnailEnd], 0xFF);
  EXPECT_FALSE(reader->Continues(thumbnailEnd));
  ASSERT_EQ(reader->Feed(file.data() + thumbnailEnd, file.size() - thumbnailEnd), TEndState::Ended);
  EXPECT_EQ(reader->End(), file.size());
  EXPECT_FALSE(reader->Continues(file.size()));
}

TEST(JpegEndTest, ContinuesOnlyInsideASegment) {
  const auto file = ReadWholeFile(kWhole + "photo.jpg");
  const std::size_t scanData = Find(file, Bytes({0xFF, 0xDA}), 0) + 2 + 12;  // past a 3-component scan header
  const auto reader = MakeEndReader("jpeg");
  reader->Reset();
  ASSERT_EQ(reader->Feed(file.data(), 8), TEndState::More);
  EXPECT_TRUE(reader->Continues(8)) << "inside the JFIF APP0 segment";
  reader->Reset();
  ASSERT_EQ(reader->Feed(file.data(), scanData + 100), TEndState::More);
  EXPECT_FALSE(reader->Continues(scanData + 100)) << "inside entropy-coded data FF D8 cannot appear";
  reader->Reset();
  EXPECT_EQ(reader->Feed(Bytes({0xFF, 0xD8, 0x00}).data(), 3), TEndState::NotThis);
  EXPECT_FALSE(reader->Continues(3));
}

// A small baseline JPEG in the layout of a real one: SOF0 of one component,
// a scan whose data holds the byte sequences a scan may hold, then EOI.
std::vector<std::uint8_t> SmallJpeg(const std::vector<std::uint8_t>& scanData) {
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
  const TEndOutcome outcome = FeedInPieces(*reader, file, 1);
  EXPECT_EQ(outcome.State, TEndState::Ended);
  EXPECT_EQ(outcome.End, file.size());
  // The same bytes in a baseline scan are a reserved marker.
  auto baseline = file;
  baseline[3] = 0xC0;
  EXPECT_EQ(FeedInPieces(*reader, baseline, 1).State, TEndState::NotThis);
}

TEST(JpegEndTest, BrokenStructureIsNotAJpeg) {
  const auto good = SmallJpeg(Bytes({0x12, 0x34}));
  const std::size_t sof = Find(good, Bytes({0xFF, 0xC0}), 0);
  const std::size_t sos = Find(good, Bytes({0xFF, 0xDA}), 0);
  struct TCase {
    const char* What;
    std::size_t At;
    std::uint8_t Byte;
  };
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
  ASSERT_EQ(FeedInPieces(*reader, good, 1).End, good.size());
  for (const TCase& c : cases) {
    auto bad = good;
    ASSERT_LT(c.At, bad.size()) << c.What;
    bad[c.At] = c.Byte;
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
  for (const std::size_t cut : {thumbnailEnd - 1, thumbnailEnd, thumbnailEnd + 1, file.size() - 1}) {
    const std::vector<std::uint8_t> cutFile(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut));
    EXPECT_EQ(FeedInPieces(*reader, cutFile, 512).State, TEndState::More) << cut;
  }
  // A sector of zeros where the frame header was: no marker where one must be.
  auto broken = file;
  const std::size_t sof = Find(file, Bytes({0xFF, 0xC0}), thumbnailEnd);
  std::fill_n(broken.begin() + static_cast<std::ptrdiff_t>(sof), 512, 0);
  EXPECT_EQ(FeedInPieces(*reader, broken, 512).State, TEndState::NotThis);
}

}  // namespace
}  // namespace salvora
