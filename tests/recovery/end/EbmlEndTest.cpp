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
using test::ExpectEndsOnlyOnBytesThatAreNoMore;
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
  const std::vector<std::uint8_t> next = Filler(512);
  EXPECT_TRUE(reader->Continues(4096)) << "inside the Segment";
  EXPECT_TRUE(reader->Covers(4096, next)) << "inside the Segment";
  EXPECT_TRUE(reader->Continues(file.size() - 1));
  EXPECT_TRUE(reader->Covers(file.size() - 1, next));
  EXPECT_FALSE(reader->Continues(file.size()));
  EXPECT_FALSE(reader->Covers(file.size(), next));
  EXPECT_EQ(FeedFirst(*reader, file, 47), TEndState::More) << "the size is not all in";
  // Void elements may stand before the Segment.
  const std::vector<std::uint8_t> voided = Inserted(file, 36, {0xEC, 0x82, 0, 0});
  ExpectEndsWhereTheFileEnds(*reader, voided, voided.size());
}

TEST(EbmlEndTest, ASegmentOfUnknownSizeEndsBeforeTheFirstElementThatIsNoneOfItsChildren) {
  const std::vector<std::uint8_t> live = WholeSample("ebml-live.mkv");
  auto reader = Reader();
  ExpectEndsOnlyOnBytesThatAreNoMore(*reader, live, live.size());
  // What follows the last Cluster decides, as soon as its bytes open no child of the Segment.
  struct TCase {
    const char* What;
    std::vector<std::uint8_t> After;
    std::uint64_t End;      // after the file
    std::uint64_t Decided;  // bytes after the file read when known
  };
  const std::vector<std::uint8_t> cues{0x1C, 0x53, 0xBB, 0x6B, 0x84, 0xBB, 0x82, 0xB3, 0x80};
  const std::vector<TCase> cases{
      {"the next file's EBML header", WholeSample("webm.webm"), 0, 1},
      {"zeros", std::vector<std::uint8_t>(64, 0), 0, 1},
      {"a Cluster's child at the top level", {0xA3, 0x81, 0}, 0, 1},
      {"no id of 4 bytes or fewer", {0x08}, 0, 1},
      {"a child of the EBML header (no child of the Segment opens with 0x42)", {0x42, 0x86, 0x81, 0x01}, 0, 1},
      {"a Cluster's id but for its third byte", Joined({0x1F, 0x43, 0x00}, Filler()), 0, 3},
      {"a Void element of petabytes", Joined({0xEC, 0x01, 0x04, 0, 0, 0, 0, 0, 0}, Filler()), 0, 9},
      {"a Void element of unknown size", Joined({0xEC, 0xFF}, Filler()), 0, 2},
      {"a size longer than 8 bytes", Joined({0xEC, 0x00}, Filler()), 0, 2},
      {"a CRC-32 element of 5 bytes", Joined({0xBF, 0x85, 1, 2, 3, 4, 5}, Filler()), 0, 2},
      {"a Cues element, then other bytes", Joined(cues, Filler()), cues.size(), cues.size() + 1},
  };
  for (const TCase& c : cases) {
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}}) {
      const auto outcome = FeedInPieces(*reader, Joined(live, c.After), piece);
      EXPECT_EQ(outcome.State, TEndState::Ended) << c.What << ", piece " << piece;
      EXPECT_EQ(outcome.End, live.size() + c.End) << c.What << ", piece " << piece;
      if (piece == 1) {
        EXPECT_EQ(outcome.FedWhenKnown, live.size() + c.Decided) << c.What;
      }
    }
  }
}

TEST(EbmlEndTest, ClustersOfUnknownSizeAreWalkedThroughTheirBlocks) {
  const std::vector<std::uint8_t> file = UnknownSizeClusters();
  auto reader = Reader();
  ExpectEndsOnlyOnBytesThatAreNoMore(*reader, file, file.size());
  // Other bytes end the file after any whole block or a Cluster's header, not inside them.
  struct TCase {
    std::uint64_t Cut;
    std::uint64_t End;
  };
  for (const TCase& c : std::vector<TCase>{{kClusters[2] + 3, kClusters[2]},  // inside the third Cluster's id
                                           {kClusters[2] + 5, kClusters[2] + 5},
                                           {kClusters[1], kClusters[1]}}) {
    const auto outcome = FeedInPieces(*reader, Joined(Cut(file, c.Cut), Filler()), 7);
    EXPECT_EQ(outcome.State, TEndState::Ended) << "cut at " << c.Cut;
    EXPECT_EQ(outcome.End, c.End) << "cut at " << c.Cut;
  }
  // Cut short inside a block, every byte may be the file's.
  const auto cut = FeedInPieces(*reader, Cut(file, kClusters[1] - 1), 512);
  EXPECT_EQ(cut.State, TEndState::More);
  EXPECT_EQ(cut.LastPossibleEnd, 0u);
}

TEST(EbmlEndTest, TheEarliestEndIsAfterTheFirstCluster) {
  const std::vector<std::uint8_t> live = WholeSample("ebml-live.mkv");
  auto reader = Reader();
  struct TCase {
    std::uint64_t Cut;  // then other bytes
    TEndState State;
  };
  for (const TCase& c : std::vector<TCase>{{kTracks, TEndState::NotThis},
                                           {kClusters[0], TEndState::NotThis},  // headers and no Cluster: in pieces
                                           {kClusters[1], TEndState::Ended},
                                           {kClusters[2], TEndState::Ended}}) {
    const auto outcome = FeedInPieces(*reader, Joined(Cut(live, c.Cut), Filler()), 512);
    EXPECT_EQ(outcome.State, c.State) << "cut at " << c.Cut;
    EXPECT_EQ(outcome.End, c.State == TEndState::Ended ? c.Cut : 0) << "cut at " << c.Cut;
  }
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
    EXPECT_EQ(reader->Covers(c.Fed, Filler(512)), c.Continues) << "after " << c.Fed << " bytes";
    EXPECT_EQ(reader->LastPossibleEnd(), 0u) << "after " << c.Fed << " bytes";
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
    EXPECT_FALSE(reader->Covers(outcome.FedWhenKnown, Filler(512))) << c.What;
  }
}

}  // namespace
}  // namespace salvora
