// SPDX-License-Identifier: GPL-3.0-or-later
// The "mpeg-ps" end reader: a program stream ends with its end code, or
// where the bytes at which its next pack or packet is due begin none; a start
// inside a packet, or a pack where the next is due, belongs to it.
#include <gtest/gtest.h>

#include <vector>

#include "recovery/EndRules.h"
#include "tests/recovery/end/AudioSamples.h"
#include "tests/recovery/end/EndSamples.h"

namespace salvora {
namespace {

using test::Cut;
using test::ExpectEndsOnlyOnBytesThatAreNoMore;
using test::ExpectEndsWhereTheFileEnds;
using test::FeedFirst;
using test::FeedInPieces;
using test::Filler;
using test::From;
using test::Inserted;
using test::Joined;
using test::Patched;
using test::WholeSample;

// Reports an unknown format name through EXPECT_NE, as a fatal assertion can't be used in a
// function that returns a value. The tests feed one reader file after file, so each feed has to
// start clean.
std::unique_ptr<TEndReader> Reader() {
  auto reader = MakeEndReader("mpeg-ps");
  EXPECT_NE(reader, nullptr);
  return reader;
}

// The start code prefix 00 00 01 with the code B9. It has no length or data after it, so the file
// ends right behind these 4 bytes.
const std::vector<std::uint8_t> kEndCode{0, 0, 1, 0xB9};

// mpeg1.mpg: a 12-byte pack header, a system header at 12, a video packet
// at 30 up to 2048, then packets of 2048 bytes, a pack header at 12288.
constexpr std::uint64_t kFirstPacket = 30;
constexpr std::uint64_t kSecondPacket = 2048;
// Six units of 2048 bytes into the file: the place to test a pack in the middle of the stream,
// with its 12-byte header ending at 12300.
constexpr std::uint64_t kLaterPack = 12288;

TEST(MpegPsEndTest, EndsAfterTheProgramEndCode) {
  auto reader = Reader();
  // mplex writes the end code: a generic MPEG-1 stream, and a DVD stream
  // with navigation packs.
  for (const char* name : {"mpeg-ps-mplex.mpg", "mpeg-ps-dvd.vob"}) {
    SCOPED_TRACE(name);
    const std::vector<std::uint8_t> file = WholeSample(name);
    // Makes sure that the sample does close with the end code. Otherwise only the bytes after the
    // stream could show its end, which is the subject of the next test.
    ASSERT_EQ(From(file, file.size() - 4), kEndCode);
    ExpectEndsWhereTheFileEnds(*reader, file, file.size());
  }
}

TEST(MpegPsEndTest, AStreamWithoutEndCodeEndsWhereItsPacksStop) {
  auto reader = Reader();
  // ffmpeg leaves the end code out; mpeg2.vob is also cut after a pack.
  for (const char* name : {"mpeg1.mpg", "mpeg2.vob"}) {
    SCOPED_TRACE(name);
    const std::vector<std::uint8_t> file = WholeSample(name);
    ExpectEndsOnlyOnBytesThatAreNoMore(*reader, file, file.size());
  }
}

TEST(MpegPsEndTest, PacksOnSectorBoundariesContinueTheStream) {
  auto reader = Reader();
  const std::vector<std::uint8_t> mpeg1 = WholeSample("mpeg1.mpg");
  const std::vector<std::uint8_t> mpeg2 = WholeSample("mpeg2.vob");
  // Every pack of a VOB is 2048 bytes; a start is found at each pack that
  // repeats the system header (the 41st of mpeg2.vob, the navigation packs).
  for (const char* name : {"mpeg2.vob", "mpeg-ps-dvd.vob", "mpeg-ps-mplex.mpg", "mpeg1.mpg"}) {
    const std::vector<std::uint8_t> file = WholeSample(name);
    // Byte 4 follows the pack start code. An MPEG-2 header has 01 in its top two bits and a marker
    // at bit 2, so masking with 0xC4 gives 0x44; an MPEG-1 header starts with 0010 and gives 0.
    // The other kind is then picked as the stream that must not be taken for a continuation.
    const std::vector<std::uint8_t>& other = (file[4] & 0xC4) == 0x44 ? mpeg1 : mpeg2;
    // Starts at 2048 because position 0 is the file's own beginning and not a continuation of
    // anything.
    for (std::uint64_t at = 2048; at < file.size(); at += 2048) {
      EXPECT_EQ(FeedFirst(*reader, file, at), TEndState::More) << name << " at " << at;
      const std::vector<std::uint8_t> next = From(file, at);
      // In mpeg1.mpg many of these positions hold a packet and no pack. They are expected not to
      // be covered, so the start code found there decides what to expect.
      const bool pack = next[3] == 0xBA;
      EXPECT_EQ(reader->Covers(at, next), pack) << name << " at " << at << ": the pack due";
      EXPECT_FALSE(reader->Covers(at, other)) << name << " at " << at << ": a pack of the other MPEG";
      // Byte 6 holds a marker bit in the pack headers of both MPEG versions. Zeroing it shows that
      // the whole header is checked and not just its start code.
      EXPECT_FALSE(reader->Covers(at, Patched(next, 6, {0x00}))) << name << " at " << at << ": a marker bit missing";
      EXPECT_FALSE(reader->Continues(at)) << name << " at " << at << ": known only from the bytes there";
    }
  }
  const std::vector<std::uint8_t> dvd = WholeSample("mpeg-ps-dvd.vob");
  EXPECT_EQ(FeedFirst(*reader, dvd, dvd.size()), TEndState::Ended);
  EXPECT_TRUE(reader->Covers(dvd.size() - 2048, From(dvd, dvd.size() - 2048)));
  // With the end known, position alone is enough, so Continues now holds at a pack boundary where
  // it was false while the stream was still open.
  EXPECT_TRUE(reader->Continues(dvd.size() - 2048));
  EXPECT_FALSE(reader->Covers(dvd.size(), dvd)) << "a stream after the end code is another file";
  EXPECT_FALSE(reader->Continues(dvd.size()));
}

TEST(MpegPsEndTest, WhatFollowsTheLastPacketDecidesTheEnd) {
  const std::vector<std::uint8_t> file = WholeSample("mpeg1.mpg");
  const std::uint64_t length = file.size();
  struct TCase {
    const char* What;
    std::vector<std::uint8_t> After;
    TEndState State;
    std::uint64_t End;  // when ended; LastPossibleEnd otherwise
  };
  // The second copy of the file starts with a valid pack of the same MPEG version, so only its
  // clock, lower than the one reached, sets it apart. Two zero bytes could still grow into a start
  // code, so that row stays open with 0 as its last possible end.
  const std::vector<TCase> cases = {
      {"zeros", std::vector<std::uint8_t>(64, 0), TEndState::Ended, length},
      {"a video sequence header", {0, 0, 1, 0xB3, 0x0A, 0x00, 0x78, 0x13}, TEndState::Ended, length},
      {"the end code", kEndCode, TEndState::Ended, length + 4},
      {"an MPEG-2 stream", WholeSample("mpeg2.vob"), TEndState::Ended, length},
      {"the same file again: its clock goes back, another stream", file, TEndState::Ended, length},
      {"half a start code", {0, 0}, TEndState::More, 0},
  };
  auto reader = Reader();
  for (const TCase& c : cases) {
    // Fed byte by byte, each start code after the last packet arrives in parts, and the end must
    // still be put before it, or behind it for the end code.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{512}}) {
      const auto outcome = FeedInPieces(*reader, Joined(file, c.After), piece);
      EXPECT_EQ(outcome.State, c.State) << c.What << ", piece " << piece;
      EXPECT_EQ(c.State == TEndState::Ended ? outcome.End : outcome.LastPossibleEnd, c.End)
          << c.What << ", piece " << piece;
    }
  }
}

TEST(MpegPsEndTest, PassesOverThePackHeadersStuffing) {
  // The first pack header of mpeg2.vob with 3 stuffing bytes.
  const std::vector<std::uint8_t> file = WholeSample("mpeg2.vob");
  // The low three bits of byte 13 count the stuffing bytes after an MPEG-2 pack header's fixed 14
  // bytes. 0xF8 counts none, so the sample can be given some.
  ASSERT_EQ(file[13], 0xF8) << "no stuffing";
  // 0xFB counts 3, and exactly three 0xFF bytes go in at 14. A reader that took the header for 14
  // bytes would look for the next start code at the stuffing.
  const std::vector<std::uint8_t> stuffed = Inserted(Patched(file, 13, {0xFB}), 14, {0xFF, 0xFF, 0xFF});
  auto reader = Reader();
  ExpectEndsOnlyOnBytesThatAreNoMore(*reader, stuffed, stuffed.size());
}

TEST(MpegPsEndTest, BytesThatBreakTheStructureAreNotThisFormat) {
  const std::vector<std::uint8_t> mpeg1 = WholeSample("mpeg1.mpg");
  const std::vector<std::uint8_t> mpeg2 = WholeSample("mpeg2.vob");
  struct TCase {
    const char* What;
    std::vector<std::uint8_t> Bytes;
  };
  // A packet's length follows its 4-byte start code, hence the patches at 30 + 4 and, for the
  // system header at 12, at 16. The multiplex rate 80 00 01 keeps the marker bits at both ends, so
  // only the 22 rate bits between them are 0. The last row has a pack start code with a broken
  // header behind it, which refuses the whole stream instead of ending it at 12288.
  const std::vector<TCase> cases = {
      {"a system header first", From(mpeg1, 12)},
      {"the end code first", kEndCode},
      {"a pack header of neither MPEG", Patched(mpeg1, 4, {0x20})},
      {"a marker bit missing in an MPEG-1 pack header",
       Patched(mpeg1, 6, {static_cast<std::uint8_t>(mpeg1[6] & 0xFE)})},
      {"a multiplex rate of 0", Patched(mpeg1, 9, {0x80, 0x00, 0x01})},
      {"a marker bit missing in an MPEG-2 pack header",
       Patched(mpeg2, 12, {static_cast<std::uint8_t>(mpeg2[12] & 0xFC)})},
      {"a video packet of length 0", Patched(mpeg1, kFirstPacket + 4, {0, 0})},
      {"a system header of 2 bytes", Patched(mpeg1, 16, {0, 2})},
      {"other bytes before any packet", Patched(mpeg1, kFirstPacket, {0x12})},
      {"a broken pack header later on", Patched(mpeg1, kLaterPack + 4, {0x20})},
  };
  auto reader = Reader();
  for (const TCase& c : cases) {
    const auto outcome = FeedInPieces(*reader, Joined(c.Bytes, Filler()), 512);
    EXPECT_EQ(outcome.State, TEndState::NotThis) << c.What;
    // A refused stream must not hold on to the position reached, so that a file starting there can
    // stand on its own.
    EXPECT_FALSE(reader->Continues(outcome.FedWhenKnown)) << c.What;
  }
}

TEST(MpegPsEndTest, AStartInsideAPacketOrWhereAPackIsDueIsPartOfTheStream) {
  const std::vector<std::uint8_t> file = WholeSample("mpeg1.mpg");
  const std::vector<std::uint8_t> jpeg = test::JpegLike(600);
  auto reader = Reader();
  struct TCase {
    const char* What;
    std::uint64_t Fed;
    std::vector<std::uint8_t> Next;
    bool Covers;
    bool Continues;  // without the bytes found there
  };
  // Inside a packet or the system header the length already read covers the position, whatever
  // bytes are there. At a boundary the bytes decide: a pack is taken as the stream's next one,
  // while a packet isn't, even the file's own at 2048. Within a start code or pack header no
  // length reaches on yet, so nothing is covered.
  const std::vector<TCase> cases = {
      {"inside the system header", 20, jpeg, true, true},
      {"inside the first packet", kSecondPacket - 1, jpeg, true, true},
      {"where the second packet is due", kSecondPacket, From(file, kSecondPacket), false, false},
      {"inside the second packet's start code", kSecondPacket + 2, jpeg, false, false},
      {"inside the second packet", 3000, jpeg, true, true},
      {"the pack due", kLaterPack, From(file, kLaterPack), true, false},
      {"other bytes where the pack is due", kLaterPack, jpeg, false, false},
      {"inside a pack header", kLaterPack + 6, jpeg, false, false},
      {"after a pack header", kLaterPack + 12, From(file, kLaterPack + 12), false, false},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(FeedFirst(*reader, file, c.Fed), TEndState::More) << c.What;
    EXPECT_EQ(reader->Covers(c.Fed, c.Next), c.Covers) << c.What;
    EXPECT_EQ(reader->Continues(c.Fed), c.Continues) << c.What;
    // Without an end code, running out of input doesn't show where the stream was meant to stop,
    // so no earlier end is offered.
    EXPECT_EQ(reader->LastPossibleEnd(), 0u) << c.What << ": a stream that just stops keeps every byte";
  }
}

}  // namespace
}  // namespace salvora
