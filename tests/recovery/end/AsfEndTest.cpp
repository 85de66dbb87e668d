// SPDX-License-Identifier: GPL-3.0-or-later
// The "asf" end reader: an ASF file ends at the file size its File Properties
// Object gives, or, in a broadcast, after its last packet or index object.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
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
using test::Joined;
using test::Patched;
using test::WholeSample;

using TBytes = std::vector<std::uint8_t>;

std::unique_ptr<TEndReader> Reader() {
  auto reader = MakeEndReader("asf");
  EXPECT_NE(reader, nullptr);
  return reader;
}

std::uint64_t Le(const TBytes& bytes, std::uint64_t at, int width) {
  std::uint64_t value = 0;
  for (int i = width - 1; i >= 0; --i) value = value << 8 | bytes.at(at + static_cast<std::uint64_t>(i));
  return value;
}

TBytes LeBytes(std::uint64_t value, int width) {
  TBytes bytes;
  for (int i = 0; i < width; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  return bytes;
}

const TBytes kFilePropertiesGuid{0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                 0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};

// Where the objects of a sample lie, read from its bytes.
struct TLayout {
  std::uint64_t HeaderEnd = 0;   // the Header Object's size: where the Data Object begins
  std::uint64_t Properties = 0;  // the File Properties Object
  std::uint64_t DataEnd = 0;     // by the Data Object's size
};

TLayout LayoutOf(const TBytes& file) {
  TLayout layout;
  layout.HeaderEnd = Le(file, 16, 8);
  for (std::uint64_t at = 30; at < layout.HeaderEnd; at += Le(file, at + 16, 8)) {
    if (std::equal(kFilePropertiesGuid.begin(), kFilePropertiesGuid.end(),
                   file.begin() + static_cast<std::ptrdiff_t>(at))) {
      layout.Properties = at;
    }
  }
  EXPECT_NE(layout.Properties, 0u) << "no File Properties Object";
  layout.DataEnd = layout.HeaderEnd + Le(file, layout.HeaderEnd + 16, 8);
  return layout;
}

/// A copy with the broadcast flag of the File Properties Object set.
TBytes Broadcast(const TBytes& file) {
  const std::uint64_t flagsAt = LayoutOf(file).Properties + 88;
  return Patched(file, flagsAt, {static_cast<std::uint8_t>(file.at(flagsAt) | 1)});
}

TEST(AsfEndTest, EndsAtTheFileSizeOfFilesWrittenToADisk) {
  // ffmpeg: WMV2 video and WMA2 sound with a simple index after the data;
  // WMA2 sound alone, no index.
  for (const char* name : {"asf-video.wmv", "asf-audio.wma"}) {
    SCOPED_TRACE(name);
    const TBytes file = WholeSample(name);
    const TLayout layout = LayoutOf(file);
    ASSERT_EQ(Le(file, layout.Properties + 40, 8), file.size());
    auto reader = Reader();
    ExpectEndsWhereTheFileEnds(*reader, file, file.size());
    // Known once the Data Object's header agrees with the size.
    EXPECT_EQ(FeedFirst(*reader, file, layout.HeaderEnd + 49), TEndState::More);
    EXPECT_EQ(FeedFirst(*reader, file, layout.HeaderEnd + 50), TEndState::Ended);
    EXPECT_EQ(reader->End(), file.size());
    EXPECT_TRUE(reader->Continues(file.size() - 1));
    EXPECT_FALSE(reader->Continues(file.size()));
    EXPECT_TRUE(reader->Covers(file.size() - 1, Filler(512))) << "inside the size the file declares";
    EXPECT_FALSE(reader->Covers(file.size(), Filler(512)));
  }
}

TEST(AsfEndTest, ABroadcastEndsAfterItsLastObjectInHindsight) {
  auto reader = Reader();
  for (const char* name : {"asf-video.wmv", "asf-audio.wma"}) {
    SCOPED_TRACE(name);
    const TBytes file = Broadcast(WholeSample(name));
    ExpectEndsOnlyOnBytesThatAreNoMore(*reader, file, file.size());
    // The sound alone ends with its Data Object; the video has its index after it.
    const TLayout layout = LayoutOf(file);
    const auto cut = FeedInPieces(*reader, Joined(Cut(file, layout.DataEnd), Filler()), 512);
    EXPECT_EQ(cut.State, TEndState::Ended);
    EXPECT_EQ(cut.End, layout.DataEnd) << "the data is whole";
  }
}

TEST(AsfEndTest, AFileSizeThatCannotBeRightIsNotTrusted) {
  const TBytes video = WholeSample("asf-video.wmv");
  const TLayout layout = LayoutOf(video);
  const std::uint64_t sizeAt = layout.Properties + 40;
  struct TCase {
    const char* What;
    std::uint64_t FileSize;
  };
  const std::vector<TCase> walked{
      {"no file size", 0},
      {"a file size inside the header", layout.HeaderEnd},
      {"a file size a byte short of the data", layout.DataEnd - 1},
      {"a file size no disk holds", std::uint64_t{1} << 60},
  };
  auto reader = Reader();
  for (const TCase& c : walked) {
    SCOPED_TRACE(c.What);
    ExpectEndsOnlyOnBytesThatAreNoMore(*reader, Patched(video, sizeAt, LeBytes(c.FileSize, 8)), video.size());
  }
  // One that covers the header and the data is trusted: the index may be lost.
  for (const std::uint64_t size : {layout.DataEnd, video.size() + 4096}) {
    const auto outcome = FeedInPieces(*reader, Patched(video, sizeAt, LeBytes(size, 8)), 512);
    EXPECT_EQ(outcome.State, TEndState::Ended) << size;
    EXPECT_EQ(outcome.End, size);
  }
}

TEST(AsfEndTest, PacketsOfAStreamWhoseSizesWereNeverWrittenAreWalkedOneByOne) {
  // ffmpeg writing to a pipe: the broadcast flag, no file size, a Data Object
  // the size of its own header, three packets of 3200 bytes, a simple index,
  // then the streaming protocol's end chunk.
  const TBytes file = WholeSample("asf-pipe.wmv");
  const TLayout layout = LayoutOf(file);
  ASSERT_EQ(layout.DataEnd, layout.HeaderEnd + 50);
  ASSERT_EQ(Le(file, layout.Properties + 40, 8), 0u);
  const std::uint64_t packets = layout.HeaderEnd + 50;
  const std::uint64_t index = packets + 3 * 3200;
  ASSERT_EQ(file.at(index), 0x90);
  ASSERT_EQ(file.size(), index + Le(file, index + 16, 8) + 12);
  auto reader = Reader();
  ExpectEndsWhereTheFileEnds(*reader, file, file.size());
  // Without its end chunk it ends after the index, in hindsight; without the
  // index too, after the last packet.
  ExpectEndsOnlyOnBytesThatAreNoMore(*reader, Cut(file, file.size() - 12), file.size() - 12);
  ExpectEndsOnlyOnBytesThatAreNoMore(*reader, Cut(file, index), index);
  struct TCase {
    const char* What;
    TBytes Bytes;
    std::uint64_t End;
  };
  const std::vector<TCase> cases{
      {"the second packet's property flags changed", Patched(file, packets + 3200 + 4, {0x5C}), packets + 3200},
      {"the third packet opening otherwise", Patched(file, packets + 6400, {0x02}), packets + 6400},
      {"the index's GUID broken", Patched(file, index + 15, {0x00}), index},
      {"an end chunk of another length", Patched(file, file.size() - 10, {0x09}), file.size() - 12},
      {"another file after the packets", Joined(Cut(file, index), WholeSample("asf-audio.wma")), index},
      {"a Data Object of size 0", Patched(file, layout.HeaderEnd + 16, LeBytes(0, 8)), file.size()},
      {"a Data Object of no size a file has", Patched(file, layout.HeaderEnd + 16, LeBytes(~std::uint64_t{0}, 8)),
       file.size()},
  };
  for (const TCase& c : cases) {
    for (const std::size_t piece : {std::size_t{7}, std::size_t{512}, SIZE_MAX}) {
      const auto outcome = FeedInPieces(*reader, Joined(c.Bytes, Filler()), piece);
      EXPECT_EQ(outcome.State, TEndState::Ended) << c.What << ", piece " << piece;
      EXPECT_EQ(outcome.End, c.End) << c.What << ", piece " << piece;
    }
  }
  // The first byte after a whole packet or object tells when it opens none:
  // the next packet's, an index object's GUID's, an end chunk's.
  for (const std::uint64_t at : {packets + 3200, index}) {
    const auto outcome = FeedInPieces(*reader, Joined(Cut(file, at), WholeSample("asf-audio.wma")), 1);
    EXPECT_EQ(outcome.State, TEndState::Ended) << at;
    EXPECT_EQ(outcome.End, at);
    EXPECT_EQ(outcome.FedWhenKnown, at + 1);
  }
}

TEST(AsfEndTest, WhatIsNoAsfFileIsNotThisFormat) {
  const TBytes video = WholeSample("asf-video.wmv");
  const TBytes pipe = WholeSample("asf-pipe.wmv");
  const TLayout layout = LayoutOf(video);
  const std::uint64_t properties = layout.Properties;
  const std::uint64_t data = layout.HeaderEnd;
  const std::uint64_t pipeProperties = LayoutOf(pipe).Properties;
  const std::uint64_t firstChildSize = Le(video, 30 + 16, 8);
  struct TCase {
    const char* What;
    TBytes Bytes;
  };
  const std::vector<TCase> cases{
      {"not the Header Object's GUID", Patched(video, 3, {0x76})},
      {"a header too small for its File Properties", Patched(video, 16, LeBytes(100, 8))},
      {"a header of a gigabyte", Patched(video, 16, LeBytes(std::uint64_t{1} << 30, 8))},
      {"no child object", Patched(video, 24, LeBytes(0, 4))},
      {"more children than fit", Patched(video, 24, LeBytes(1000, 4))},
      {"one child more than there are", Patched(video, 24, {static_cast<std::uint8_t>(video[24] + 1)})},
      {"one child fewer", Patched(video, 24, {static_cast<std::uint8_t>(video[24] - 1)})},
      {"reserved byte 1 not 1", Patched(video, 28, {0})},
      {"reserved byte 2 not 2", Patched(video, 29, {0})},
      {"a child smaller than its own header", Patched(video, 30 + 16, LeBytes(23, 8))},
      {"a child running past the header", Patched(video, 30 + 16, LeBytes(firstChildSize + 1000000, 8))},
      {"no File Properties Object", Patched(video, properties, {0xA2})},
      {"a File Properties Object cut short", Patched(video, properties + 16, LeBytes(100, 8))},
      {"no Data Object after the header", Patched(video, data, {0x37})},
      {"a Data Object of another file", Patched(video, data + 24, {0x01})},
      {"the Data Object's reserved bytes", Patched(video, data + 48, {0x00})},
      {"packets of no one size", Patched(pipe, pipeProperties + 96, LeBytes(3300, 4))},
      {"packets of 16 bytes",
       Patched(Patched(pipe, pipeProperties + 92, LeBytes(16, 4)), pipeProperties + 96, LeBytes(16, 4))},
      {"a first packet with opaque data", Patched(pipe, LayoutOf(pipe).HeaderEnd + 50, {0x92})},
      {"filler", Filler()},
  };
  auto reader = Reader();
  for (const TCase& c : cases) {
    for (const std::size_t piece : {std::size_t{1}, std::size_t{512}, SIZE_MAX}) {
      const auto outcome = FeedInPieces(*reader, Joined(c.Bytes, Filler()), piece);
      EXPECT_EQ(outcome.State, TEndState::NotThis) << c.What << ", piece " << piece;
      EXPECT_FALSE(reader->Continues(outcome.FedWhenKnown)) << c.What;
      EXPECT_FALSE(reader->Covers(outcome.FedWhenKnown, Filler(512))) << c.What;
    }
  }
}

TEST(AsfEndTest, AStartFoundInsideTheHeaderDataOrAPacketIsPartOfTheFile) {
  const TBytes pipe = WholeSample("asf-pipe.wmv");
  const TLayout layout = LayoutOf(pipe);
  const std::uint64_t packets = layout.HeaderEnd + 50;
  const std::uint64_t index = packets + 3 * 3200;
  struct TCase {
    std::uint64_t Fed;
    bool Covers;  // and Continues
  };
  auto reader = Reader();
  for (const TCase& c : std::vector<TCase>{{30, true},  // inside the Header Object
                                           {layout.HeaderEnd - 1, true},
                                           {layout.HeaderEnd, false},  // where the Data Object must be
                                           {packets, false},
                                           {packets + 512, true},  // inside the first packet
                                           {packets + 3200, false},
                                           {packets + 3201, false},  // the packet's first byte only
                                           {packets + 4000, true},
                                           {index, false},
                                           {index + 20, false},  // inside the index object's header
                                           {index + 50, true},
                                           {pipe.size() - 12, false}}) {
    EXPECT_EQ(FeedFirst(*reader, pipe, c.Fed), TEndState::More) << c.Fed;
    EXPECT_EQ(reader->Covers(c.Fed, Filler(512)), c.Covers) << "after " << c.Fed << " bytes";
    EXPECT_EQ(reader->Continues(c.Fed), c.Covers) << "after " << c.Fed << " bytes";
    EXPECT_EQ(reader->LastPossibleEnd(), 0u) << "after " << c.Fed << " bytes: every byte may be the file's";
  }
  // A sized Data Object goes on to its end.
  const TBytes broadcast = Broadcast(WholeSample("asf-audio.wma"));
  const TLayout audio = LayoutOf(broadcast);
  EXPECT_EQ(FeedFirst(*reader, broadcast, audio.HeaderEnd + 1024), TEndState::More);
  EXPECT_TRUE(reader->Continues(audio.HeaderEnd + 1024));
  EXPECT_TRUE(reader->Covers(audio.HeaderEnd + 1024, Filler(512)));
  EXPECT_EQ(reader->LastPossibleEnd(), 0u);
  EXPECT_EQ(FeedFirst(*reader, broadcast, audio.DataEnd), TEndState::More);
  EXPECT_FALSE(reader->Covers(audio.DataEnd, Filler(512))) << "where the Data Object ends";
}

}  // namespace
}  // namespace salvora
