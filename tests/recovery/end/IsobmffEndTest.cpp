// SPDX-License-Identifier: GPL-3.0-or-later
// The "isobmff" end reader: ISO media files end after their last top-level box.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "recovery/EndRules.h"
#include "tests/recovery/end/TrimRunTesting.h"
#include "tests/recovery/end/WholeSamples.h"
#include "tests/TestPaths.h"

namespace salvora {
namespace {

using test::Cut;
using test::ExpectEndsOnlyOnBytesThatAreNoMore;
using test::FeedFirst;
using test::FeedInPieces;
using test::Filler;
using test::Find;
using test::Joined;
using test::Patched;
using test::WholeSample;

std::unique_ptr<TEndReader> Reader() {
  auto reader = MakeEndReader("isobmff");
  EXPECT_NE(reader, nullptr);
  return reader;
}

// A box of `size` bytes (8 at least) of zeros after its header.
std::vector<std::uint8_t> Box(const char* type, std::uint32_t size) {
  std::vector<std::uint8_t> box(size < 8 ? 8 : size, 0);
  for (int i = 0; i < 4; ++i) {
    box[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(size >> (24 - 8 * i));
    box[static_cast<std::size_t>(4 + i)] = static_cast<std::uint8_t>(type[i]);
  }
  return box;
}

struct TSample {
  const char* File;
  const char* Layout;  // the top-level boxes, for the reader of the table
};

class IsobmffEndSample : public testing::TestWithParam<TSample> {};

TEST_P(IsobmffEndSample, EndsAfterItsLastBoxOnceTheBytesAfterItAreNoBox) {
  const std::vector<std::uint8_t> file = WholeSample(GetParam().File);
  auto reader = Reader();
  ExpectEndsOnlyOnBytesThatAreNoMore(*reader, file, file.size());
}

const TSample kSamples[] = {
    {"mp4.mp4", "ftyp free mdat moov"},
    {"isobmff-mov.mov", "ftyp wide mdat moov (QuickTime)"},
    {"isobmff-faststart.m4a", "ftyp moov free mdat"},
    {"isobmff-3gp.3gp", "ftyp free mdat moov"},
    {"isobmff-fragmented.mp4", "ftyp moov, moof and mdat five times, mfra"},
    {"isobmff-heic.heic", "ftyp meta mdat"},
    {"isobmff-avif.avif", "ftyp meta mdat"},
    {"isobmff-mjpeg-faststart.mov", "ftyp moov wide mdat (QuickTime, motion JPEG)"},
    {"../cr3.cr3.bin", "ftyp moov, a whole file of 56 bytes"},
};

std::string SampleName(const testing::TestParamInfo<TSample>& info) {
  std::string name = info.param.File;
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Samples, IsobmffEndSample, testing::ValuesIn(kSamples), SampleName);

// mp4.mp4: ftyp (28 bytes), free (8) at 28, mdat at 36, moov at 55759, 58015 bytes.
constexpr std::uint64_t kMdat = 36;
constexpr std::uint64_t kMoov = 55759;

TEST(IsobmffEndTest, WhatFollowsTheLastBoxDecidesTheEnd) {
  const std::vector<std::uint8_t> file = WholeSample("mp4.mp4");
  const std::uint64_t length = file.size();
  struct TCase {
    const char* What;
    std::vector<std::uint8_t> After;
    TEndState State;
    std::uint64_t End;
  };
  const std::vector<TCase> cases = {
      {"zeros", std::vector<std::uint8_t>(64, 0), TEndState::Ended, length},
      {"the next file", WholeSample("isobmff-heic.heic"), TEndState::Ended, length},
      {"a box of 4 bytes", Joined(Box("free", 4), Filler()), TEndState::Ended, length},
      {"a 64-bit size below 16", Joined({0, 0, 0, 1, 'f', 'r', 'e', 'e', 0, 0, 0, 0, 0, 0, 0, 8}, Filler()),
       TEndState::Ended, length},
      {"a 64-bit size of petabytes",
       Joined({0, 0, 0, 1, 'f', 'r', 'e', 'e', 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, Filler()),
       TEndState::Ended, length},
      {"a free box", Joined(Box("free", 40), Filler()), TEndState::Ended, length + 40},
      {"a box of a type no writer uses", Joined(Box("zzzz", 100), Filler()), TEndState::Ended, length + 100},
      {"a box to the end of the file", Joined(Box("free", 0), Filler()), TEndState::More, 0},
      {"half a box header", {0, 0, 0}, TEndState::More, 0},
  };
  auto reader = Reader();
  for (const TCase& c : cases) {
    for (const std::size_t piece : {std::size_t{1}, std::size_t{4096}}) {
      const auto outcome = FeedInPieces(*reader, Joined(file, c.After), piece);
      EXPECT_EQ(outcome.State, c.State) << c.What << ", piece " << piece;
      EXPECT_EQ(outcome.End, c.End) << c.What << ", piece " << piece;
      EXPECT_EQ(outcome.LastPossibleEnd, 0u) << c.What << ", piece " << piece;
    }
  }
}

TEST(IsobmffEndTest, AChainThatStopsBeforeItsIndexIsCutShortOrInPieces) {
  const std::vector<std::uint8_t> file = WholeSample("mp4.mp4");
  auto reader = Reader();
  // The movie's data, and then no moov box: the file is not all here.
  EXPECT_EQ(FeedInPieces(*reader, Joined(Cut(file, kMoov), Filler()), 512).State, TEndState::NotThis);
  // Cut short before its index, inside it, or right after it: every byte may be the file's.
  for (const std::uint64_t cut : {kMoov, kMoov + 100, std::uint64_t{file.size()}}) {
    const auto outcome = FeedInPieces(*reader, Cut(file, cut), 512);
    EXPECT_EQ(outcome.State, TEndState::More) << cut;
    EXPECT_EQ(outcome.LastPossibleEnd, 0u) << cut;
  }
  // The fragmented file may end after its moov, then after each moof/mdat pair.
  const std::vector<std::uint8_t> fragmented = WholeSample("isobmff-fragmented.mp4");
  for (const std::uint64_t end : {787u, 3501u}) {
    const auto outcome = FeedInPieces(*reader, Joined(Cut(fragmented, end), Filler()), 7);
    EXPECT_EQ(outcome.State, TEndState::Ended) << end;
    EXPECT_EQ(outcome.End, end);
  }
}

TEST(IsobmffEndTest, ABoxOfSizeZeroRunsToTheEndOfTheFile) {
  // The M4A's mdat is its last box: with size 0 it runs on to whatever ends the file.
  const std::vector<std::uint8_t> file = Patched(WholeSample("isobmff-faststart.m4a"), 942, {0, 0, 0, 0});
  auto reader = Reader();
  for (const std::vector<std::uint8_t>& bytes : {file, Joined(file, Filler())}) {
    const auto outcome = FeedInPieces(*reader, bytes, 512);
    EXPECT_EQ(outcome.State, TEndState::More);
    EXPECT_EQ(outcome.LastPossibleEnd, 0u) << "every byte may be the file's";
    EXPECT_FALSE(reader->Continues(bytes.size())) << "nothing tells where the box ends";
    EXPECT_FALSE(reader->Covers(bytes.size(), Filler(512))) << "nothing tells where the box ends";
  }
}

TEST(IsobmffEndTest, ReadsA64BitBoxSize) {
  // As a writer does for a mdat past 4 GiB: the free box before it becomes
  // part of a mdat header with size 1 and the 64-bit size after the type.
  std::vector<std::uint8_t> file = WholeSample("mp4.mp4");
  const std::uint64_t mdat = kMoov - 28;
  file = Patched(file, 28, {0, 0, 0, 1, 'm', 'd', 'a', 't', 0, 0, 0, 0});
  file = Patched(file, 40, {static_cast<std::uint8_t>(mdat >> 24), static_cast<std::uint8_t>(mdat >> 16),
                            static_cast<std::uint8_t>(mdat >> 8), static_cast<std::uint8_t>(mdat)});
  auto reader = Reader();
  ExpectEndsOnlyOnBytesThatAreNoMore(*reader, file, file.size());
  EXPECT_EQ(FeedFirst(*reader, file, 4096), TEndState::More);
  EXPECT_TRUE(reader->Continues(4096)) << "inside the mdat";
  EXPECT_TRUE(reader->Covers(4096, Filler(512))) << "inside the mdat";
}

TEST(IsobmffEndTest, AnOldQuickTimeMovieMayOpenWithItsMediaData) {
  // QuickTime movies from before the file type box open with an atom.
  const std::vector<std::uint8_t> mov = WholeSample("isobmff-mov.mov");  // ftyp (20), wide (8), mdat, moov
  const std::vector<std::uint8_t> old(mov.begin() + 28, mov.end());
  auto reader = Reader();
  ExpectEndsOnlyOnBytesThatAreNoMore(*reader, old, old.size());
  const auto outcome = FeedInPieces(*reader, Joined(Joined(Box("wide", 8), old), Filler()), 3);
  EXPECT_EQ(outcome.State, TEndState::Ended);
  EXPECT_EQ(outcome.End, old.size() + 8);
}

TEST(IsobmffEndTest, BytesThatCannotOpenAFileAreNotThisFormat) {
  const std::vector<std::uint8_t> file = WholeSample("mp4.mp4");
  struct TCase {
    const char* What;
    std::vector<std::uint8_t> Bytes;
  };
  const std::vector<TCase> cases = {
      {"a first box of another type", Patched(file, 4, {'m', 'o', 'o', 'f'})},
      {"a first box no writer uses", Patched(file, 4, {'a', 'b', 'c', 'd'})},
      {"a file type box of 8 bytes", Patched(file, 0, {0, 0, 0, 8})},
      {"a file type box of kilobytes", Patched(file, 0, {0, 0, 0x20, 0})},
      {"a major brand that is no code", Patched(file, 8, {0, 1, 2, 3})},
      {"a first box of 4 bytes", Patched(file, 0, {0, 0, 0, 4, 'm', 'd', 'a', 't'})},
      {"a first box with a 64-bit size of 8", Joined({0, 0, 0, 1, 'm', 'd', 'a', 't', 0, 0, 0, 0, 0, 0, 0, 8},
                                                     Filler())},
  };
  auto reader = Reader();
  for (const TCase& c : cases) {
    const auto outcome = FeedInPieces(*reader, c.Bytes, 512);
    EXPECT_EQ(outcome.State, TEndState::NotThis) << c.What;
    EXPECT_FALSE(reader->Continues(4096)) << c.What;
    EXPECT_FALSE(reader->Covers(4096, c.Bytes)) << c.What;
  }
}

TEST(IsobmffEndTest, AStartFoundInsideAKnownBoxIsItsContentAndOneBetweenBoxesIsTheNextFile) {
  const std::vector<std::uint8_t> file = WholeSample("mp4.mp4");
  const std::vector<std::uint8_t> picture = Joined({0xFF, 0xD8, 0xFF, 0xE0}, Filler(508));  // a start of any format
  auto reader = Reader();
  struct TCase {
    std::uint64_t Fed;
    bool Continues;  // and Covers
  };
  for (const TCase& c : std::vector<TCase>{{kMdat + 4, false},  // inside the mdat's header
                                           {kMdat + 8, true},
                                           {512, true},
                                           {kMoov - 1, true},
                                           {kMoov, false},  // a file type box there opens another file
                                           {kMoov + 4, false},
                                           {kMoov + 8, true},
                                           {file.size() - 1, true},
                                           {file.size(), false}}) {
    EXPECT_EQ(FeedFirst(*reader, file, c.Fed), TEndState::More) << c.Fed;
    EXPECT_EQ(reader->Continues(c.Fed), c.Continues) << "after " << c.Fed << " bytes";
    EXPECT_EQ(reader->Covers(c.Fed, picture), c.Continues) << "after " << c.Fed << " bytes";
    EXPECT_EQ(reader->LastPossibleEnd(), 0u) << "after " << c.Fed << " bytes";
  }
  // A box of a type no writer uses vouches for nothing inside it.
  const std::vector<std::uint8_t> odd = Joined(Joined(file, Box("zzzz", 4096)), Filler());
  EXPECT_EQ(FeedFirst(*reader, odd, file.size() + 512), TEndState::More);
  EXPECT_FALSE(reader->Continues(file.size() + 512));
  EXPECT_FALSE(reader->Covers(file.size() + 512, picture));
  EXPECT_EQ(reader->LastPossibleEnd(), 0u) << "it may be a box of the file";
  // Text reads as such a box of hundreds of megabytes ("abcdefgh": 1.6 GB of
  // type "efgh"), which no maker's own box is: the file ends before it.
  const std::vector<std::uint8_t> text = Joined(Joined(file, test::Text("abcdefgh and more text")), Filler());
  EXPECT_EQ(FeedFirst(*reader, text, file.size() + 512), TEndState::Ended);
  EXPECT_EQ(reader->End(), file.size());
  // Once ended, the bytes before the end are the file's.
  const std::vector<std::uint8_t> followed = Joined(file, Filler());
  EXPECT_EQ(FeedFirst(*reader, followed, followed.size()), TEndState::Ended);
  EXPECT_TRUE(reader->Continues(file.size() - 1));
  EXPECT_FALSE(reader->Continues(file.size()));
  EXPECT_FALSE(reader->Covers(file.size(), picture));
}

// A fast-start movie: its index first, then an mdat of motion JPEG frames,
// whose every picture is a start the catalogue finds when it begins a sector.
TEST(IsobmffEndTest, AFastStartMovieInterruptedInsideItsMediaDataKeepsEveryByte) {
  const std::vector<std::uint8_t> movie = WholeSample("isobmff-mjpeg-faststart.mov");
  const std::uint64_t moov = Find(movie, "moov") - 4;
  const std::uint64_t mdat = Find(movie, "mdat") - 4;
  ASSERT_EQ(moov, 20u);
  ASSERT_EQ(mdat, moov + 713 + 8) << "ftyp (20), moov (713), wide (8), mdat";
  const std::vector<std::uint8_t> picture(movie.begin() + static_cast<std::ptrdiff_t>(mdat + 8), movie.end());
  auto reader = Reader();
  // Every sector inside the mdat, each a picture's start when one begins there.
  for (std::uint64_t fed = 1024; fed < movie.size(); fed += 512) {
    EXPECT_EQ(FeedFirst(*reader, movie, fed), TEndState::More) << fed;
    EXPECT_EQ(reader->LastPossibleEnd(), 0u) << "after " << fed << " bytes";
    EXPECT_TRUE(reader->Covers(fed, picture)) << "after " << fed << " bytes";
  }
  struct TCase {
    std::uint64_t Fed;
    bool Covers;
  };
  for (const TCase& c : std::vector<TCase>{{512, true},         // inside the moov
                                           {moov + 713, false},  // where the wide box begins
                                           {mdat, false},
                                           {mdat + 4, false},    // inside the mdat's header
                                           {mdat + 8, true},
                                           {movie.size(), false}}) {
    EXPECT_EQ(FeedFirst(*reader, movie, c.Fed), TEndState::More) << c.Fed;
    EXPECT_EQ(reader->Covers(c.Fed, picture), c.Covers) << "after " << c.Fed << " bytes";
    EXPECT_EQ(reader->LastPossibleEnd(), 0u) << "after " << c.Fed << " bytes";
  }
}

// A fast-start movie whose index places its samples (chunks of frames of
// one size): a frame that begins a sector is known for what it is, and no
// other sector inside the media data is.
TEST(IsobmffEndTest, TheIndexOfAFastStartMovieTellsWhereItsFramesBegin) {
  std::vector<std::uint8_t> movie = test::ReadWholeFile(std::string(SALVORA_TEST_DATA_DIR) + "/samples/trim/faststart-head.mov");
  const std::vector<std::uint8_t> frame =
      test::ReadWholeFile(std::string(SALVORA_TEST_DATA_DIR) + "/samples/trim/faststart-frame.jpg");
  ASSERT_FALSE(movie.empty());
  ASSERT_FALSE(frame.empty());
  const std::size_t head = movie.size();
  for (int i = 0; i < 75; ++i) movie.insert(movie.end(), frame.begin(), frame.end());
  const std::vector<std::uint8_t> picture(frame.begin(), frame.begin() + 512);
  auto reader = Reader();
  std::size_t known = 0;
  for (std::uint64_t fed = (head + 511) / 512 * 512; fed < movie.size(); fed += 512) {
    ASSERT_EQ(FeedFirst(*reader, movie, fed), TEndState::More) << fed;
    const bool frameStart = (fed - head) % frame.size() == 0;
    EXPECT_EQ(reader->Knows(fed, picture), frameStart) << "after " << fed << " bytes";
    EXPECT_TRUE(reader->Covers(fed, picture)) << "inside the media data";
    known += frameStart ? 1 : 0;
  }
  EXPECT_GT(known, 0u) << "the layout puts frames on sector boundaries";
  // With its index after the media data, nothing is placed while the frames are fed.
  const std::vector<std::uint8_t> late =
      test::ReadWholeFile(std::string(SALVORA_TEST_DATA_DIR) + "/samples/trim/mjpeg.mov");
  ASSERT_LT(Find(late, "mdat"), Find(late, "moov"));
  for (std::uint64_t fed = 512; fed < Find(late, "moov"); fed += 512) {
    ASSERT_EQ(FeedFirst(*reader, late, fed), TEndState::More) << fed;
    EXPECT_FALSE(reader->Knows(fed, picture)) << "after " << fed << " bytes";
  }
}

// Through the run: a fast-start movie whose medium ends inside its mdat
// keeps every byte, and a picture that begins a sector inside the mdat, where
// ffmpeg put no frame (its first bytes are written there), begins a file of
// its own that overlaps the movie: the reader has not placed the samples.
// Whole and followed by other bytes, the same movie is cut where it ends.
TEST(IsobmffEndRunTest, AMovieInterruptedInsideItsMediaDataLosesNothingInTrimMode) {
  constexpr std::uint64_t kSectors = 20;
  const std::vector<std::uint8_t> movie =
      Patched(WholeSample("isobmff-mjpeg-faststart.mov"), 10 * 512, {0xFF, 0xD8, 0xFF, 0xE0});
  ASSERT_LT(Find(movie, "mdat"), 10 * 512u);
  ASSERT_GT(movie.size(), kSectors * 512);
  test::TMedium cut;
  cut.Put(0, Cut(movie, kSectors * 512));
  std::vector<test::TRecovered> files = test::RecoverFrom(cut, true);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].Title, "QuickTime Movie");
  EXPECT_FALSE(files[0].EndFound);
  EXPECT_EQ(files[0].Bytes, cut.Bytes) << "every sector of the drive";
  EXPECT_EQ(files[1].Title, "JPEG");
  EXPECT_EQ(files[1].FirstSector, 10u);

  test::TMedium whole;
  whole.Put(0, movie);
  whole.Extend(movie.size() / 512 + 3);
  files = test::RecoverFrom(whole, true);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_TRUE(files[0].EndFound);
  EXPECT_EQ(files[0].Bytes, movie);
}

}  // namespace
}  // namespace salvora
