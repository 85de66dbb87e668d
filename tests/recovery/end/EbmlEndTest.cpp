// SPDX-License-Identifier: GPL-3.0-or-later
// The "ebml" end reader: Matroska and WebM end with their Segment, or for a
// Segment of unknown size, before the first element that is none of its children.
#include <gtest/gtest.h>

#include <vector>

#include "recovery/EndRules.h"
#include "tests/recovery/end/EndSamples.h"

namespace salvora {
namespace {

using test::Cut;
using test::ExpectEndsInHindsight;
using test::ExpectEndsWhereTheFileEnds;
using test::FeedFirst;
using test::FeedInPieces;
using test::Filler;
using test::Inserted;
using test::Joined;
using test::Patched;
using test::WholeSample;

std::unique_ptr<TEndReader> Reader() {
  auto reader = MakeEndReader("ebml");
  EXPECT_NE(reader, nullptr);
  return reader;
}

// webm.webm: EBML header (36 bytes), Segment at 36 with an 8-byte size at 40, its data from 48.
constexpr std::uint64_t kSegmentSize = 40;
// ebml-live.mkv: EBML header (40 bytes), Segment of unknown size at 40, then
// SeekHead, Void, Info, Tracks at 256 (2-byte size at 260), Tags, and three
// Clusters at 3871, 8948 and 14296 (sizes of 2, 2 and 1 bytes after their ids).
constexpr std::uint64_t kTracks = 256;
constexpr std::uint64_t kClusters[] = {3871, 8948, 14296};

// The live file with the size of each Cluster made unknown, as a live writer leaves it.
std::vector<std::uint8_t> UnknownSizeClusters() {
  std::vector<std::uint8_t> file = WholeSample("ebml-live.mkv");
  file = Patched(file, kClusters[0] + 4, {0x7F, 0xFF});
  file = Patched(file, kClusters[1] + 4, {0x7F, 0xFF});
  return Patched(file, kClusters[2] + 4, {0xFF});
}

TEST(EbmlEndTest, ASegmentOfKnownSizeGivesTheEndAtOnce) {
  const std::vector<std::uint8_t> file = WholeSample("webm.webm");
  auto reader = Reader();
  ExpectEndsWhereTheFileEnds(*reader, file, file.size());
  // The size is read long before the bytes it covers.
  EXPECT_EQ(FeedFirst(*reader, file, 48), TEndState::Ended);
  EXPECT_EQ(reader->End(), file.size());
  EXPECT_TRUE(reader->Continues(4096)) << "inside the Segment";
  EXPECT_TRUE(reader->Continues(file.size() - 1));
  EXPECT_FALSE(reader->Continues(file.size()));
  EXPECT_EQ(FeedFirst(*reader, file, 47), TEndState::More) << "the size is not all in";
  // Void elements may stand before the Segment.
  const std::vector<std::uint8_t> voided = Inserted(file, 36, {0xEC, 0x82, 0, 0});
  ExpectEndsWhereTheFileEnds(*reader, voided, voided.size());
}

TEST(EbmlEndTest, ASegmentOfUnknownSizeEndsBeforeTheFirstElementThatIsNoneOfItsChildren) {
  const std::vector<std::uint8_t> live = WholeSample("ebml-live.mkv");
  auto reader = Reader();
  ExpectEndsInHindsight(*reader, live, live.size());
  // The next file's EBML header, zeros, a Cluster's child at the top level:
  // none is a child of the Segment.
  for (const std::vector<std::uint8_t>& after :
       {WholeSample("webm.webm"), std::vector<std::uint8_t>(64, 0), std::vector<std::uint8_t>{0xA3, 0x81, 0}}) {
    const auto outcome = FeedInPieces(*reader, Joined(live, after), 7);
    EXPECT_EQ(outcome.State, TEndState::Ended);
    EXPECT_EQ(outcome.End, live.size());
  }
  // One byte tells when it opens no id of 4 bytes or fewer.
  const auto oneByte = FeedInPieces(*reader, Joined(live, {0x08}), 1);
  EXPECT_EQ(oneByte.State, TEndState::Ended);
  EXPECT_EQ(oneByte.End, live.size());
  // A Cues element after the last Cluster belongs to the Segment.
  const std::vector<std::uint8_t> cues{0x1C, 0x53, 0xBB, 0x6B, 0x84, 0xBB, 0x82, 0xB3, 0x80};
  const auto outcome = FeedInPieces(*reader, Joined(Joined(live, cues), Filler()), 3);
  EXPECT_EQ(outcome.State, TEndState::Ended);
  EXPECT_EQ(outcome.End, live.size() + cues.size());
}

TEST(EbmlEndTest, ClustersOfUnknownSizeAreWalkedThroughTheirBlocks) {
  const std::vector<std::uint8_t> file = UnknownSizeClusters();
  auto reader = Reader();
  ExpectEndsInHindsight(*reader, file, file.size());
  // The file may end after any whole block (or a Cluster's header), not inside one.
  EXPECT_EQ(FeedFirst(*reader, file, kClusters[2] + 3), TEndState::More);
  EXPECT_EQ(reader->LastPossibleEnd(), kClusters[2]);
  EXPECT_EQ(FeedFirst(*reader, file, kClusters[2] + 5), TEndState::More);
  EXPECT_EQ(reader->LastPossibleEnd(), kClusters[2] + 5);
  EXPECT_EQ(FeedFirst(*reader, file, kClusters[1] - 1), TEndState::More);
  EXPECT_LT(reader->LastPossibleEnd(), kClusters[1] - 1);
  EXPECT_GT(reader->LastPossibleEnd(), kClusters[0]);
}

TEST(EbmlEndTest, TheEarliestEndIsAfterTheFirstCluster) {
  const std::vector<std::uint8_t> live = WholeSample("ebml-live.mkv");
  auto reader = Reader();
  struct TCase {
    std::uint64_t Fed;
    std::uint64_t LastPossibleEnd;
  };
  for (const TCase& c : std::vector<TCase>{{kClusters[0], 0},
                                           {kClusters[0] + 100, 0},
                                           {kClusters[1], kClusters[1]},
                                           {kClusters[1] + 100, kClusters[1]},
                                           {kClusters[2] + 3, kClusters[2]}}) {
    EXPECT_EQ(FeedFirst(*reader, live, c.Fed), TEndState::More) << c.Fed;
    EXPECT_EQ(reader->LastPossibleEnd(), c.LastPossibleEnd) << "after " << c.Fed << " bytes";
  }
  // Headers and no Cluster, then other bytes: a file in pieces.
  EXPECT_EQ(FeedInPieces(*reader, Joined(Cut(live, kClusters[0]), Filler()), 512).State, TEndState::NotThis);
}

TEST(EbmlEndTest, AStartFoundInsideAnElementIsItsContentAndOneBetweenElementsIsTheNextFile) {
  const std::vector<std::uint8_t> live = WholeSample("ebml-live.mkv");
  auto reader = Reader();
  struct TCase {
    std::uint64_t Fed;
    bool Continues;
  };
  for (const TCase& c : std::vector<TCase>{{20, true},  // inside the EBML header
                                           {kTracks + 100, true},
                                           {kClusters[0], false},
                                           {kClusters[0] + 2, false},  // inside the Cluster's id
                                           {kClusters[0] + 6, true},
                                           {kClusters[1] - 1, true},
                                           {kClusters[1], false},
                                           {live.size(), false}}) {
    EXPECT_EQ(FeedFirst(*reader, live, c.Fed), TEndState::More) << c.Fed;
    EXPECT_EQ(reader->Continues(c.Fed), c.Continues) << "after " << c.Fed << " bytes";
  }
}

TEST(EbmlEndTest, BytesThatBreakTheStructureAreNotThisFormat) {
  const std::vector<std::uint8_t> webm = WholeSample("webm.webm");
  const std::vector<std::uint8_t> live = WholeSample("ebml-live.mkv");
  struct TCase {
    const char* What;
    std::vector<std::uint8_t> Bytes;
  };
  const std::vector<TCase> cases = {
      {"no EBML header", Patched(webm, 0, {0x1B})},
      {"an EBML header of unknown size", Patched(webm, 4, {0xFF})},
      {"an EBML header of kilobytes", Joined({0x1A, 0x45, 0xDF, 0xA3, 0x50, 0x01}, Filler())},
      {"a Cluster where the Segment must be", Patched(webm, 36, {0x1F, 0x43, 0xB6, 0x75})},
      {"a Segment of size 0", Patched(webm, kSegmentSize, {0x01, 0, 0, 0, 0, 0, 0, 0})},
      {"a size longer than 8 bytes", Patched(webm, kSegmentSize, {0x00})},
      {"Tracks of unknown size", Patched(live, kTracks + 4, {0x7F, 0xFF})},
      {"an element of unknown size in a Cluster of unknown size",
       Patched(UnknownSizeClusters(), kClusters[0] + 7, {0xFF})},  // its first child, a CRC-32
  };
  auto reader = Reader();
  for (const TCase& c : cases) {
    const auto outcome = FeedInPieces(*reader, Joined(c.Bytes, Filler()), 512);
    EXPECT_EQ(outcome.State, TEndState::NotThis) << c.What;
    EXPECT_FALSE(reader->Continues(outcome.FedWhenKnown)) << c.What;
  }
}

}  // namespace
}  // namespace salvora
