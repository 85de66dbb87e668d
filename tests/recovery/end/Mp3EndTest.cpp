// SPDX-License-Identifier: GPL-3.0-or-later
// The "mp3" end reader: MPEG audio ends after its last frame, or after the
// APE and ID3v1 tags that follow it.
#include <gtest/gtest.h>

#include <string>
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
using test::From;
using test::Inserted;
using test::Joined;
using test::Patched;
using test::WholeSample;

std::unique_ptr<TEndReader> Reader() {
  auto reader = MakeEndReader("mp3");
  EXPECT_NE(reader, nullptr);
  return reader;
}

// song.mp3: an ID3v2.4 tag of 39 bytes, then MPEG-2 layer III frames at 39, 247, 455...
constexpr std::uint64_t kFirstFrame = 39;
constexpr std::uint64_t kSecondFrame = 247;
constexpr std::uint64_t kThirdFrame = 455;

std::vector<std::uint8_t> Text(const std::string& text) { return {text.begin(), text.end()}; }

std::vector<std::uint8_t> Le32(std::uint32_t value) {
  return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
          static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

std::vector<std::uint8_t> Id3v1() {
  std::vector<std::uint8_t> tag = Text("TAGSalvora");
  tag.resize(128, 0);
  return tag;
}

// An APE tag of one item: "APETAGEX", version, size of items and footer,
// item count, flags (bit 31: a header is present, bit 29: this is the
// header), 8 reserved bytes.
std::vector<std::uint8_t> ApeTag(bool withHeader) {
  std::vector<std::uint8_t> item = Le32(7);  // the value's length
  const std::vector<std::uint8_t> rest = Joined(Joined(Le32(0), Text("Title")), {0});
  item = Joined(Joined(item, rest), Text("Salvora"));
  const auto size = static_cast<std::uint32_t>(item.size() + 32);
  auto frame = [&](std::uint32_t flags) {
    std::vector<std::uint8_t> bytes = Text("APETAGEX");
    for (const std::uint32_t value : {std::uint32_t{2000}, size, std::uint32_t{1}, flags}) {
      bytes = Joined(bytes, Le32(value));
    }
    bytes.resize(32, 0);
    return bytes;
  };
  const std::uint32_t present = withHeader ? 0x80000000u : 0;
  std::vector<std::uint8_t> tag = withHeader ? frame(present | 0x20000000u) : std::vector<std::uint8_t>{};
  return Joined(Joined(tag, item), frame(present));
}

// The footer of an APE tag that holds no item, alone.
std::vector<std::uint8_t> ApeFooterAlone() {
  std::vector<std::uint8_t> bytes = Text("APETAGEX");
  for (const std::uint32_t value : {2000u, 32u, 0u, 0u}) bytes = Joined(bytes, Le32(value));
  bytes.resize(32, 0);
  return bytes;
}

TEST(Mp3EndTest, EndsAfterTheLastFrameOnceTheBytesAfterItAreNoFrame) {
  auto reader = Reader();
  // An ID3v2.4 tag and MPEG-2 layer III; MPEG-2.5 layer III from its first
  // frame; MPEG-1 layer II with CRCs.
  for (const char* name : {"song.mp3", "mp3-bare.mp3", "mp3-layer2.mp2"}) {
    SCOPED_TRACE(name);
    const std::vector<std::uint8_t> file = WholeSample(name);
    ExpectEndsInHindsight(*reader, file, file.size());
  }
}

TEST(Mp3EndTest, AnId3v1TagIsTheVeryLastAndEndsTheFile) {
  const std::vector<std::uint8_t> file = WholeSample("mp3-tagged.mp3");  // ID3v2.3, MPEG-1 layer III, ID3v1
  auto reader = Reader();
  ExpectEndsWhereTheFileEnds(*reader, file, file.size());
  EXPECT_EQ(FeedFirst(*reader, file, file.size() - 124), TEndState::Ended) << "known from the tag's first bytes";
  EXPECT_EQ(reader->End(), file.size());
}

// The song's second frame made stereo (channel mode 0).
std::vector<std::uint8_t> StereoFrame(const std::vector<std::uint8_t>& song) {
  std::vector<std::uint8_t> frame(song.begin() + kSecondFrame, song.begin() + kThirdFrame);
  EXPECT_EQ(frame[3] >> 6, 3) << "mono";
  frame[3] &= 0x3F;
  return frame;
}

TEST(Mp3EndTest, TagsAfterTheFramesBelongToTheFile) {
  const std::vector<std::uint8_t> song = WholeSample("song.mp3");
  const std::uint64_t length = song.size();
  const std::vector<std::uint8_t> ape = ApeTag(true);
  struct TCase {
    const char* What;
    std::vector<std::uint8_t> After;
    TEndState Alone;    // fed nothing more
    std::uint64_t End;  // where it ends (alone: may end), and followed by other bytes
  };
  const std::vector<TCase> cases = {
      {"an ID3v1 tag", Id3v1(), TEndState::Ended, length + 128},
      {"an APE tag", ape, TEndState::More, length + ape.size()},
      {"an APE tag and an ID3v1 tag", Joined(ape, Id3v1()), TEndState::Ended, length + ape.size() + 128},
      {"an APE tag of no items, its footer alone", ApeFooterAlone(), TEndState::More, length + 32},
      {"an APE tag without its header", ApeTag(false), TEndState::Ended, length},
      {"another file", WholeSample("mp3-tagged.mp3"), TEndState::Ended, length},
      {"zeros", std::vector<std::uint8_t>(256, 0), TEndState::Ended, length},
      {"a frame of another sample rate", Cut(From(WholeSample("mp3-tagged.mp3"), 57), 208), TEndState::Ended, length},
      {"a stereo frame after mono ones", StereoFrame(song), TEndState::Ended, length},
  };
  auto reader = Reader();
  for (const TCase& c : cases) {
    const std::vector<std::uint8_t> file = Joined(song, c.After);
    const auto alone = FeedInPieces(*reader, file, 7);
    EXPECT_EQ(alone.State, c.Alone) << c.What;
    EXPECT_EQ(c.Alone == TEndState::Ended ? alone.End : alone.LastPossibleEnd, c.End) << c.What;
    const auto followed = FeedInPieces(*reader, Joined(file, Filler()), 512);
    EXPECT_EQ(followed.State, TEndState::Ended) << c.What << ", followed";
    EXPECT_EQ(followed.End, c.End) << c.What << ", followed";
  }
}

TEST(Mp3EndTest, ZerosAfterTheId3v2TagAndItsFooterComeBeforeTheFirstFrame) {
  const std::vector<std::uint8_t> song = WholeSample("song.mp3");
  auto reader = Reader();
  const std::vector<std::uint8_t> padded = Inserted(song, kFirstFrame, std::vector<std::uint8_t>(1000, 0));
  ExpectEndsInHindsight(*reader, padded, padded.size());
  // An ID3v2.4 tag with a footer: 10 more bytes, "3DI" and the header's fields.
  std::vector<std::uint8_t> footed = Patched(song, 5, {0x10});
  footed = Inserted(footed, kFirstFrame, {'3', 'D', 'I', 4, 0, 0x10, song[6], song[7], song[8], song[9]});
  ExpectEndsInHindsight(*reader, footed, footed.size());
  // An ID3v2.3 tag: the same size has no footer.
  const std::vector<std::uint8_t> old = Patched(footed, 3, {3});
  EXPECT_EQ(FeedInPieces(*reader, old, 512).State, TEndState::NotThis) << "no frame after the tag";
}

TEST(Mp3EndTest, BytesThatAreNoMpegAudioAreNotThisFormat) {
  const std::vector<std::uint8_t> song = WholeSample("song.mp3");
  const std::vector<std::uint8_t> bare = WholeSample("mp3-bare.mp3");
  const std::uint8_t rates = song[kFirstFrame + 2];  // bit rate, sample rate, padding
  struct TCase {
    const char* What;
    std::vector<std::uint8_t> Bytes;
  };
  const std::vector<TCase> cases = {
      {"a first frame of free bit rate", Patched(song, kFirstFrame + 2, {static_cast<std::uint8_t>(rates & 0x0F)})},
      {"a bit rate index of 15", Patched(song, kFirstFrame + 2, {static_cast<std::uint8_t>(rates | 0xF0)})},
      {"no frame after the tag", Patched(song, kFirstFrame, {0x12})},
      {"an ID3v2 version 5", Patched(song, 3, {5})},
      {"a tag size not syncsafe", Patched(song, 9, {0x9D})},
      {"a lone frame", Joined(Cut(song, kSecondFrame), Filler())},
      {"a reserved MPEG version", Patched(bare, 1, {0xEB})},
      {"a reserved layer", Patched(bare, 1, {0xE1})},
      {"a reserved sample rate", Patched(bare, 2, {static_cast<std::uint8_t>(bare[2] | 0x0C)})},
      {"too many zeros after the tag", Inserted(song, kFirstFrame, std::vector<std::uint8_t>(70000, 0))},
      {"no sync", Filler()},
  };
  auto reader = Reader();
  for (const TCase& c : cases) {
    const auto outcome = FeedInPieces(*reader, Joined(c.Bytes, Filler()), 512);
    EXPECT_EQ(outcome.State, TEndState::NotThis) << c.What;
    EXPECT_FALSE(reader->Continues(outcome.FedWhenKnown)) << c.What;
  }
}

TEST(Mp3EndTest, AStartFoundInsideATagOrFrameIsItsContentAndOneBetweenFramesIsTheNextFile) {
  const std::vector<std::uint8_t> song = WholeSample("song.mp3");
  auto reader = Reader();
  struct TCase {
    std::uint64_t Fed;
    bool Continues;
    std::uint64_t LastPossibleEnd;
  };
  for (const TCase& c : std::vector<TCase>{{20, true, 0},  // inside the ID3v2 tag
                                           {kFirstFrame, false, 0},
                                           {kFirstFrame + 2, false, 0},  // inside the frame's header
                                           {kFirstFrame + 100, true, 0},
                                           {kSecondFrame, false, 0},
                                           {kSecondFrame + 100, true, 0},
                                           {kThirdFrame, false, kThirdFrame},
                                           {kThirdFrame + 100, true, kThirdFrame},
                                           {song.size(), false, song.size()}}) {
    EXPECT_EQ(FeedFirst(*reader, song, c.Fed), TEndState::More) << c.Fed;
    EXPECT_EQ(reader->Continues(c.Fed), c.Continues) << "after " << c.Fed << " bytes";
    EXPECT_EQ(reader->LastPossibleEnd(), c.LastPossibleEnd) << "after " << c.Fed << " bytes";
  }
  const std::vector<std::uint8_t> followed = Joined(song, Filler());
  EXPECT_EQ(FeedFirst(*reader, followed, followed.size()), TEndState::Ended);
  EXPECT_TRUE(reader->Continues(song.size() - 1));
  EXPECT_FALSE(reader->Continues(song.size()));
}

}  // namespace
}  // namespace salvora
