// SPDX-License-Identifier: GPL-3.0-or-later
// The "mp3" end reader: MPEG audio ends after its last frame, or after the
// APE, Lyrics3 and ID3v1 tags that follow it.
#include <gtest/gtest.h>

#include <string>
#include <utility>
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
using test::Id3v2WithPicture;
using test::Inserted;
using test::JpegLike;
using test::Joined;
using test::Patched;
using test::WholeSample;

// GoogleTest's fatal assertions need a function that returns void, so a missing reader is reported
// here with EXPECT_NE. Each test builds one reader and runs all its cases through it, so the
// expectations also hold only if nothing learnt from one file carries over into the next.
std::unique_ptr<TEndReader> Reader() {
  auto reader = MakeEndReader("mp3");
  EXPECT_NE(reader, nullptr);
  return reader;
}

// song.mp3: an ID3v2.4 tag of 39 bytes, then MPEG-2 layer III frames at 39, 247, 455...
constexpr std::uint64_t kFirstFrame = 39;
// 247 - 39 = 208, the length of the first frame; the second is as long, since 455 - 247 is also
// 208.
constexpr std::uint64_t kSecondFrame = 247;
constexpr std::uint64_t kThirdFrame = 455;

// Copies by the string's length, so no terminating NUL is added. Tags that need one append it
// themselves.
std::vector<std::uint8_t> Text(const std::string& text) { return {text.begin(), text.end()}; }

// Lowest byte first, whatever the machine's own order, as APE tags store their numbers: 2000 is
// 0x7D0 and becomes D0 07 00 00.
std::vector<std::uint8_t> Le32(std::uint32_t value) {
  return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
          static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

// An ID3v1 tag has a fixed size of 128 bytes: the 10 characters of "TAGSalvora" are followed by
// 118 zeros, which leave the remaining fields empty.
std::vector<std::uint8_t> Id3v1() {
  std::vector<std::uint8_t> tag = Text("TAGSalvora");
  tag.resize(128, 0);
  return tag;
}

// An APE item: the value's length, flags (1: binary), the key and its NUL, the value.
std::vector<std::uint8_t> ApeItem(const std::string& key, const std::vector<std::uint8_t>& value,
                                  std::uint32_t flags = 0) {
  // The length counts the value alone, neither the key nor its NUL. "Title" with "Salvora" states
  // 7 but takes 8 + 6 + 7 = 21 bytes.
  std::vector<std::uint8_t> item = Joined(Le32(static_cast<std::uint32_t>(value.size())), Le32(flags));
  item = Joined(Joined(item, Text(key)), {0});
  return Joined(item, value);
}

// "APETAGEX", version, size of items and footer, item count, flags (bit 31:
// a header is present, bit 29: this is the header), 8 reserved bytes.
std::vector<std::uint8_t> ApeFrame(std::uint32_t version, std::uint32_t size, std::uint32_t items,
                                   std::uint32_t flags) {
  std::vector<std::uint8_t> bytes = Text("APETAGEX");
  // The order fixes the offsets that other tests patch: version at 8, size at 12, item count at
  // 16, flags at 20. Since numbers are stored lowest byte first, bit 31 of the flags sits in byte
  // 23.
  for (const std::uint32_t value : {version, size, items, flags}) bytes = Joined(bytes, Le32(value));
  // The magic and four numbers make 24 bytes; growing to 32 adds the 8 reserved ones as zeros.
  bytes.resize(32, 0);
  return bytes;
}

// An APE tag of the given items, with or without its header.
std::vector<std::uint8_t> ApeTag(bool withHeader, const std::vector<std::uint8_t>& items, std::uint32_t count,
                                 std::uint32_t version = 2000) {
  // The stated size covers the items and the footer but leaves the header out, even when there is
  // one. The 21-byte "Title" item gives 53, while the whole tag takes 53 bytes without a header
  // and 85 with it.
  const auto size = static_cast<std::uint32_t>(items.size() + 32);
  // Bit 31 goes into the footer too, so a tag read from its end also tells that a header comes
  // first. Bit 29 is set in the header's copy only.
  const std::uint32_t present = withHeader ? 0x80000000u : 0;
  std::vector<std::uint8_t> tag =
      withHeader ? ApeFrame(version, size, count, present | 0x20000000u) : std::vector<std::uint8_t>{};
  return Joined(Joined(tag, items), ApeFrame(version, size, count, present));
}

// The plain tag for cases where the content doesn't matter: one 21-byte item, and a count of 1
// that agrees with it.
std::vector<std::uint8_t> ApeTag(bool withHeader) { return ApeTag(withHeader, ApeItem("Title", Text("Salvora")), 1); }

// Lyrics3 v1: "LYRICSBEGIN", the text, "LYRICSEND".
std::vector<std::uint8_t> Lyrics1(const std::string& text) { return Text("LYRICSBEGIN" + text + "LYRICSEND"); }

// Lyrics3 v2: "LYRICSBEGIN", fields (a name of 3 letters, a size of 5 digits,
// the data), the size of all that in 6 digits, "LYRICS200".
std::vector<std::uint8_t> Lyrics2(const std::vector<std::pair<std::string, std::string>>& fields, int sizeError = 0) {
  // These 11 characters are part of the size stated at the end, so the string is built up from
  // them and measured once the fields are in.
  std::string tag = "LYRICSBEGIN";
  for (const auto& [name, data] : fields) {
    const std::string size = std::to_string(data.size());
    // Zeros pad the size to exactly 5 digits, so "IND" with "10" becomes "IND0000210". The data
    // must stay below 100000 bytes, or its size would no longer fit the field.
    tag += name + std::string(5 - size.size(), '0') + size + data;
  }
  // The size is taken before its own 6 digits and "LYRICS200" are added, because it doesn't count
  // them. A sizeError of -1 makes the tag state one byte less than it holds while its layout stays
  // intact.
  const std::string size = std::to_string(static_cast<int>(tag.size()) + sizeError);
  return Text(tag + std::string(6 - size.size(), '0') + size + "LYRICS200");
}

// A well-formed tag of 58 bytes: 11 for "LYRICSBEGIN", 10 for the IND field and 22 for the LYR
// field give the stated size 000043, then come 6 digits and 9 characters.
std::vector<std::uint8_t> Lyrics2() { return Lyrics2({{"IND", "10"}, {"LYR", "[00:01]Salvora"}}); }

// The footer of an APE tag that holds no item, alone.
std::vector<std::uint8_t> ApeFooterAlone() {
  std::vector<std::uint8_t> bytes = Text("APETAGEX");
  // A size of 32 is the footer itself, with 0 items before it, and flags of 0 deny a header. The
  // reader thus meets the magic of a footer right where a header could also stand.
  for (const std::uint32_t value : {2000u, 32u, 0u, 0u}) bytes = Joined(bytes, Le32(value));
  bytes.resize(32, 0);
  return bytes;
}

TEST(Mp3EndTest, EndsAfterTheLastFrameOnceTheBytesAfterItAreNoFrame) {
  auto reader = Reader();
  // An ID3v2.4 tag and MPEG-2 layer III; MPEG-2.5 layer III from its first
  // frame; MPEG-1 layer II with CRCs; MPEG-1 layer III with a Xing frame,
  // and with a VBRI frame.
  for (const char* name : {"song.mp3", "mp3-bare.mp3", "mp3-layer2.mp2", "xing.mp3", "vbri.mp3"}) {
    SCOPED_TRACE(name);
    const std::vector<std::uint8_t> file = WholeSample(name);
    // The expected end is the sample's full length: the last frame has to be kept whole, though
    // only the bytes after it can show that it was the last.
    ExpectEndsOnlyOnBytesThatAreNoMore(*reader, file, file.size());
  }
}

TEST(Mp3EndTest, AnId3v1TagIsTheVeryLastAndEndsTheFile) {
  const std::vector<std::uint8_t> file = WholeSample("mp3-tagged.mp3");  // ID3v2.3, MPEG-1 layer III, ID3v1
  auto reader = Reader();
  ExpectEndsWhereTheFileEnds(*reader, file, file.size());
  // All but 124 bytes leaves 4 of the tag's 128, enough to hold "TAG". Because the tag has a fixed
  // size and nothing may follow it, the reader can end before seeing the rest.
  EXPECT_EQ(FeedFirst(*reader, file, file.size() - 124), TEndState::Ended) << "known from the tag's first bytes";
  // The end lies 124 bytes past what was fed, so it has to be worked out from the tag's start and
  // not from the count of bytes seen.
  EXPECT_EQ(reader->End(), file.size());
}

// The song's second frame made stereo (channel mode 0).
std::vector<std::uint8_t> StereoFrame(const std::vector<std::uint8_t>& song) {
  std::vector<std::uint8_t> frame(song.begin() + kSecondFrame, song.begin() + kThirdFrame);
  // The top two bits of a frame header's fourth byte are the channel mode, and 3 means mono. Were
  // the sample not mono, clearing them might change nothing and the stereo case would prove
  // nothing.
  EXPECT_EQ(frame[3] >> 6, 3) << "mono";
  // Bit rate, sample rate and padding stay as they were, so the frame keeps its length of 208
  // bytes and differs from its neighbours in the channel mode alone.
  frame[3] &= 0x3F;
  return frame;
}

// Each case appends bytes to the same song and is fed three ways: alone, followed by filler, and
// cut short inside the tags. The end must come out as the song's length plus the bytes of the tags
// that belong to it, or the bare song's length where the bytes begin no acceptable tag.
TEST(Mp3EndTest, TagsAfterTheFramesBelongToTheFile) {
  const std::vector<std::uint8_t> song = WholeSample("song.mp3");
  const std::uint64_t length = song.size();
  const std::vector<std::uint8_t> ape = ApeTag(true);
  const std::vector<std::uint8_t> bare = ApeTag(false);
  // The value of an APE cover item is a file name, a NUL and then the image, so the JPEG doesn't
  // start where the value does.
  const std::vector<std::uint8_t> picture = Joined(Text("cover.jpg"), Joined({0}, JpegLike(700)));
  // Flags of 2 mark the second item's value as binary. The count of 2 has to match the items,
  // since a footer that disagrees with them makes the reader reject the whole file.
  const std::vector<std::uint8_t> cover =
      ApeTag(false, Joined(ApeItem("Title", Text("Salvora")), ApeItem("Cover Art (Front)", picture, 2)), 2);
  const std::vector<std::uint8_t> version1 = ApeTag(false, ApeItem("Artist", Text("Sample")), 1, 1000);
  // The text holds the word "LYRICS" on purpose: version 1 states no size, so its end must be
  // found by looking for "LYRICSEND", and a partial match must not stop the search.
  const std::vector<std::uint8_t> lyrics1 = Lyrics1("[00:01]Salvora\r\nLYRICS in the text\r\n");
  const std::vector<std::uint8_t> lyrics2 = Lyrics2();
  const std::vector<std::uint8_t> item = ApeItem("Title", Text("Salvora"));
  struct TCase {
    const char* What;
    std::vector<std::uint8_t> After;
    std::uint64_t Tags;  // bytes of After that belong to the file
    bool Known;          // the end is known without more bytes: an ID3v1 tag, or bytes that begin no tag
  };
  // The rows with 0 tag bytes break before any sized data was passed over, so the file can still
  // end at its last frame. Lyrics3 v1 belongs there even with text before the break, as it has no
  // sizes to pass over by. Of two APE tags in a row only the first is the song's, so its end is
  // known as soon as the second begins.
  const std::vector<TCase> cases = {
      {"an ID3v1 tag", Id3v1(), 128, true},
      {"an APE tag", ape, ape.size(), false},
      {"an APE tag and an ID3v1 tag", Joined(ape, Id3v1()), ape.size() + 128, true},
      {"an APE tag of no items, its footer alone", ApeFooterAlone(), 32, false},
      {"an APE tag without its header", bare, bare.size(), false},
      {"an APE tag without its header holding a picture, and an ID3v1 tag", Joined(cover, Id3v1()),
       cover.size() + 128, true},
      {"an APE tag of version 1", version1, version1.size(), false},
      {"Lyrics3 v1 and an ID3v1 tag", Joined(lyrics1, Id3v1()), lyrics1.size() + 128, true},
      {"Lyrics3 v2 and an ID3v1 tag", Joined(lyrics2, Id3v1()), lyrics2.size() + 128, true},
      {"Lyrics3 v2, an APE tag and an ID3v1 tag", Joined(Joined(lyrics2, ape), Id3v1()),
       lyrics2.size() + ape.size() + 128, true},
      {"an APE tag without its header, then Lyrics3 v2", Joined(bare, lyrics2), bare.size() + lyrics2.size(), false},
      {"an APE tag after an APE tag", Joined(ape, ape), ape.size(), true},
      {"Lyrics3 v2 of empty fields whose size is one short", Lyrics2({{"IND", ""}}, -1), 0, true},
      {"Lyrics3 v1 with zeros before its LYRICSEND", Joined(Text("LYRICSBEGIN[00:01]Sal"), Joined({0}, Lyrics1(""))),
       0, true},
      {"an empty APE item, then zeros", Joined(ApeItem("Title", {}), std::vector<std::uint8_t>(40, 0)), 0, true},
      {"an APE tag of version 3000", ApeTag(true, item, 1, 3000), 0, true},
      {"another file", WholeSample("mp3-tagged.mp3"), 0, true},
      {"zeros", std::vector<std::uint8_t>(256, 0), 0, true},
      {"a frame of another sample rate", Cut(From(WholeSample("mp3-tagged.mp3"), 57), 208), 0, true},
      {"a stereo frame after mono ones", StereoFrame(song), 0, true},
  };
  auto reader = Reader();
  for (const TCase& c : cases) {
    const std::vector<std::uint8_t> file = Joined(song, c.After);
    const std::uint64_t end = length + c.Tags;
    // Pieces of 7 bytes split the magics, numbers and keys of the tags across feeds, so the reader
    // has to keep its place between calls.
    const auto alone = FeedInPieces(*reader, file, 7);
    if (c.Known) {
      EXPECT_EQ(alone.State, TEndState::Ended) << c.What;
      EXPECT_EQ(alone.End, end) << c.What;
    } else {
      EXPECT_EQ(alone.State, TEndState::More) << c.What << ": more tags may follow";
      // 0 stands for no earlier end to fall back on: if the input simply stops here, all its bytes
      // are kept.
      EXPECT_EQ(alone.LastPossibleEnd, 0u) << c.What;
    }
    for (const std::size_t piece : {std::size_t{1}, std::size_t{512}}) {
      // The filler begins neither a frame nor a tag, so the cases that were still open must now
      // end too, and at the same place as before. The filler itself must not be counted in.
      const auto followed = FeedInPieces(*reader, Joined(file, Filler()), piece);
      EXPECT_EQ(followed.State, TEndState::Ended) << c.What << ", followed, piece " << piece;
      EXPECT_EQ(followed.End, end) << c.What << ", followed, piece " << piece;
    }
    // Cut short inside the tags: no end but theirs, no byte cut off.
    for (std::uint64_t cut = length + 1; cut < end; cut += 13) {
      // For rows with 0 tag bytes the end equals the song's length and this loop doesn't run. For
      // the others, steps of 13 bytes drop the cut into magics, sizes, keys and values in turn.
      const auto part = FeedInPieces(*reader, Cut(file, cut), 512);
      // Either state is allowed, since a cut inside an ID3v1 tag may leave enough of it to know
      // the end. A state of Ended must then give the end of the whole tags, which lies beyond the
      // cut.
      if (part.State == TEndState::Ended) {
        EXPECT_EQ(part.End, end) << c.What << ", cut at " << cut;
      } else {
        EXPECT_EQ(part.State, TEndState::More) << c.What << ", cut at " << cut;
        EXPECT_EQ(part.LastPossibleEnd, 0u) << c.What << ", cut at " << cut;
      }
    }
  }
}

TEST(Mp3EndTest, ATagBrokenAfterSomeOfItsDataWasPassedOverIsNotThisFormat) {
  // A start found in that data was taken for the file's: the file must not
  // end before it.
  const std::vector<std::uint8_t> song = WholeSample("song.mp3");
  const std::vector<std::uint8_t> item = ApeItem("Title", Text("Salvora"));
  struct TCase {
    const char* What;
    std::vector<std::uint8_t> After;
  };
  // The patches aim at fields of the footer, which starts at item.size(): 12 is the low byte of
  // its size, where 99 replaces 21 + 32 = 53, and 23 is the top byte of its flags, where 0x80
  // claims a header. Cutting 15 bytes off the lyrics takes away the 6 digits and "LYRICS200".
  // Unlike the empty field and empty item of the previous test, these tags hold data that was
  // already passed over when the break shows.
  const std::vector<TCase> cases = {
      {"APE items whose footer counts another number of them", ApeTag(false, item, 2)},
      {"APE items whose footer counts other bytes", Patched(ApeTag(false, item, 1), item.size() + 12, {99})},
      {"an APE footer that says a header comes first", Patched(ApeTag(false, item, 1), item.size() + 23, {0x80})},
      {"an APE item, then zeros", Joined(item, std::vector<std::uint8_t>(40, 0))},
      {"an APE item, then a key with a control character", Joined(item, ApeItem("Ti\ttle", Text("x")))},
      {"Lyrics3 v2 whose size is one short", Lyrics2({{"LYR", "Salvora"}}, -1)},
      {"Lyrics3 v2 with no size after its fields", Joined(Cut(Lyrics2(), Lyrics2().size() - 15), Filler())},
  };
  auto reader = Reader();
  for (const TCase& c : cases) {
    const auto outcome = FeedInPieces(*reader, Joined(Joined(song, c.After), Filler()), 512);
    // The song's frames alone would make a valid file, yet the answer has to be NotThis and not an
    // end at the last frame, because that end would lie before data already claimed.
    EXPECT_EQ(outcome.State, TEndState::NotThis) << c.What;
  }
}

TEST(Mp3EndTest, ZerosAfterTheId3v2TagAndItsFooterComeBeforeTheFirstFrame) {
  const std::vector<std::uint8_t> song = WholeSample("song.mp3");
  auto reader = Reader();
  // The zeros go in after the tag's 39 bytes without changing its stated size, so they are padding
  // the tag doesn't account for. The reader has to step over them to the first frame.
  const std::vector<std::uint8_t> padded = Inserted(song, kFirstFrame, std::vector<std::uint8_t>(1000, 0));
  ExpectEndsOnlyOnBytesThatAreNoMore(*reader, padded, padded.size());
  // An ID3v2.4 tag with a footer: 10 more bytes, "3DI" and the header's fields.
  std::vector<std::uint8_t> footed = Patched(song, 5, {0x10});
  // The footer repeats the header's size bytes unchanged, because an ID3v2 size counts neither
  // header nor footer. The first frame therefore moves from 39 to 49, which only the footer flag
  // in byte 5 tells.
  footed = Inserted(footed, kFirstFrame, {'3', 'D', 'I', 4, 0, 0x10, song[6], song[7], song[8], song[9]});
  ExpectEndsOnlyOnBytesThatAreNoMore(*reader, footed, footed.size());
  // An ID3v2.3 tag: the same size has no footer.
  const std::vector<std::uint8_t> old = Patched(footed, 3, {3});
  // With the version byte set to 3 the flag no longer means a footer, so the first frame is due at
  // 39, where "3DI" stands instead.
  EXPECT_EQ(FeedInPieces(*reader, old, 512).State, TEndState::NotThis) << "no frame after the tag";
}

TEST(Mp3EndTest, BytesThatAreNoMpegAudioAreNotThisFormat) {
  const std::vector<std::uint8_t> song = WholeSample("song.mp3");
  const std::vector<std::uint8_t> bare = WholeSample("mp3-bare.mp3");
  // The upper four bits are the bit rate index. Masking with 0x0F makes it 0, a free bit rate
  // whose frame length the header doesn't give, and OR with 0xF0 makes it 15, which isn't allowed.
  const std::uint8_t rates = song[kFirstFrame + 2];  // bit rate, sample rate, padding
  struct TCase {
    const char* What;
    std::vector<std::uint8_t> Bytes;
  };
  // Each row breaks one thing and leaves the rest valid. The tag's size is 39 - 10 = 29, or 0x1D,
  // so 0x9D is the same value with the top bit set, which a syncsafe byte must not have. In the
  // second header byte, 0xEB sets the version bits to the reserved 01 and 0xE1 the layer bits to
  // the reserved 00. Zeros before the first frame are accepted in the previous test at 1000 bytes,
  // but not here at 70000.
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
    // The added filler makes sure that the verdict comes from the bytes and not from a lack of
    // them, above all for the lone frame, which needs a second one after it.
    const auto outcome = FeedInPieces(*reader, Joined(c.Bytes, Filler()), 512);
    EXPECT_EQ(outcome.State, TEndState::NotThis) << c.What;
    // FedWhenKnown is used as the position to ask about: once the format is refused, the reader
    // must claim nothing there, or a start found at that place would be lost to it.
    EXPECT_FALSE(reader->Continues(outcome.FedWhenKnown)) << c.What;
  }
}

TEST(Mp3EndTest, AStartInsideATagOrFrameOrWhereTheFirstFrameIsDueIsPartOfTheFile) {
  const std::vector<std::uint8_t> song = WholeSample("song.mp3");
  const std::vector<std::uint8_t> frames = From(song, kFirstFrame);  // an Info frame first
  const std::vector<std::uint8_t> jpeg = JpegLike(600);
  auto reader = Reader();
  struct TCase {
    const char* What;
    std::uint64_t Fed;
    std::vector<std::uint8_t> Next;
    bool Covers;
    bool Continues;  // without the bytes found there
  };
  // Covers judges a position together with the bytes found there, Continues the position alone.
  // They differ only at the first frame: there the position proves nothing, but frames that follow
  // on do. At the second frame even valid frames aren't covered, so that a file beginning there is
  // kept apart. Two bytes into a header the frame's length isn't known yet; 100 bytes in, it is.
  const std::vector<TCase> cases = {
      {"inside the ID3v2 tag", 20, jpeg, true, true},
      {"the first frame right after the tag", kFirstFrame, frames, true, false},
      {"other bytes where the first frame is due", kFirstFrame, jpeg, false, false},
      {"another ID3v2 tag where the first frame is due", kFirstFrame, WholeSample("mp3-tagged.mp3"), false, false},
      {"a frame and no frame after it where the first is due", kFirstFrame,
       Joined(Cut(frames, kSecondFrame - kFirstFrame), jpeg), false, false},
      {"inside the first frame's header", kFirstFrame + 2, jpeg, false, false},
      {"inside the first frame", kFirstFrame + 100, jpeg, true, true},
      {"where the second frame is due: a start there is the next file", kSecondFrame, frames, false, false},
      {"inside the second frame", kSecondFrame + 100, jpeg, true, true},
      {"where the third frame is due", kThirdFrame, jpeg, false, false},
      {"after the last frame", song.size(), jpeg, false, false},
  };
  for (const TCase& c : cases) {
    // The song is fed only up to the position asked about, so the answers rest on what comes
    // before it and, for Covers, on the bytes handed over.
    EXPECT_EQ(FeedFirst(*reader, song, c.Fed), TEndState::More) << c.What;
    EXPECT_EQ(reader->Covers(c.Fed, c.Next), c.Covers) << c.What;
    EXPECT_EQ(reader->Continues(c.Fed), c.Continues) << c.What;
    EXPECT_EQ(reader->LastPossibleEnd(), 0u) << c.What << ": every byte may be the file's";
  }
  // Before the end found, and not at or after it.
  const std::vector<std::uint8_t> followed = Joined(song, Filler());
  EXPECT_EQ(FeedFirst(*reader, followed, followed.size()), TEndState::Ended);
  // Once the end is known, the last byte before it still belongs to the file, and the end itself
  // is the first position that doesn't.
  EXPECT_TRUE(reader->Covers(song.size() - 1, jpeg));
  EXPECT_FALSE(reader->Covers(song.size(), jpeg));
  EXPECT_FALSE(reader->Continues(song.size()));
  const std::vector<std::uint8_t> tagged = WholeSample("mp3-tagged.mp3");
  EXPECT_EQ(FeedFirst(*reader, tagged, tagged.size() - 124), TEndState::Ended) << "the ID3v1 tag's first bytes";
  // Only 4 bytes of the tag have been fed, but its fixed size already claims the other 124,
  // whatever seems to start among them.
  EXPECT_TRUE(reader->Covers(tagged.size() - 124, jpeg)) << "inside the ID3v1 tag";
  EXPECT_FALSE(reader->Covers(tagged.size(), jpeg));
  // Not this format: nothing.
  EXPECT_EQ(FeedFirst(*reader, jpeg, jpeg.size()), TEndState::NotThis);
  // Position 100 lies within the bytes fed, so this shows that a refused format gives up its claim
  // on earlier positions as well.
  EXPECT_FALSE(reader->Covers(100, jpeg));
}

TEST(Mp3EndTest, APictureInTheId3v2TagIsPartOfTheFile) {
  // An ID3v2.3 tag of 2048 bytes whose APIC frame's JPEG begins at 512 and
  // runs over two more sector boundaries, then the song's frames.
  const std::vector<std::uint8_t> song = WholeSample("song.mp3");
  // The song's own 39-byte tag is left off and the larger one takes its place, so the first frame
  // is due at 2048.
  const std::vector<std::uint8_t> file = Joined(Id3v2WithPicture(JpegLike(1200), 512, 2048), From(song, kFirstFrame));
  auto reader = Reader();
  ExpectEndsOnlyOnBytesThatAreNoMore(*reader, file, file.size());
  // The JPEG's 1200 bytes run from 512 to 1712, so 1024 and 1536 fall inside it. At 2048 the
  // frames themselves are handed over, which is what gets that position covered, and 2148 is 100
  // bytes into a frame of 208.
  for (const std::uint64_t at : {512, 1024, 1536, 2048, 2148}) {
    EXPECT_EQ(FeedFirst(*reader, file, at), TEndState::More) << at;
    EXPECT_TRUE(reader->Covers(at, From(file, at))) << at;
  }
  EXPECT_EQ(FeedFirst(*reader, file, 512), TEndState::More);
  // Continues is given no bytes, so whatever seems to begin at 512, even another tag, can't change
  // the answer: the tag's stated size reaches past it.
  EXPECT_TRUE(reader->Continues(512)) << "an ID3v2 tag inside the tag";
}

TEST(Mp3EndTest, AStartInsideAnApeItemOrLyricsFieldIsPartOfTheFile) {
  const std::vector<std::uint8_t> song = WholeSample("song.mp3");
  const std::uint64_t length = song.size();
  const std::vector<std::uint8_t> jpeg = JpegLike(1500);
  const std::string key = "Cover Art (Front)";
  // The value is 9 + 1 + 1500 = 1510 bytes and the whole item 8 + 17 + 1 + 1510 = 1536.
  const std::vector<std::uint8_t> item = ApeItem(key, Joined(Text("cover.jpg"), Joined({0}, jpeg)), 2);
  const std::vector<std::uint8_t> bare = ApeTag(false, item, 1);
  const std::vector<std::uint8_t> ape = ApeTag(true, item, 1);
  const std::vector<std::uint8_t> lyrics = Lyrics2({{"IND", "10"}, {"LYR", std::string(300, 'x')}});
  // The length and flags take 8 bytes, the key 17 and its NUL 1, so the value begins 26 bytes
  // after the song.
  const std::uint64_t value = length + 8 + key.size() + 1;  // where the item's value begins
  struct TCase {
    const char* What;
    std::vector<std::uint8_t> After;
    std::uint64_t Fed;
    bool Covers;
  };
  // A position is covered once a size that reaches past it has been read. Without a header that
  // takes the item's length, flags and complete key; a tag header gives the size of everything
  // after its 32 bytes. In the lyrics, 11 + 9 is one byte into the data of the first field, after
  // its 8 bytes of name and size. Lyrics3 v1 states no size, so its text is never covered here.
  const std::vector<TCase> cases = {
      {"where a tag without a header begins", bare, length, false},
      {"inside its first item's header", bare, length + 4, false},
      {"inside its first item's key", bare, length + 12, false},
      {"inside its first item's value", bare, value + 20, true},
      {"at the end of the value", bare, value + item.size() - 8 - key.size() - 1, false},
      {"inside its footer", bare, length + bare.size() - 10, false},
      {"inside a tag with a header", ape, length + 100, true},
      {"inside its header", ape, length + 10, false},
      {"inside Lyrics3 v2's first field", Joined(lyrics, std::vector<std::uint8_t>(128, 0)), length + 11 + 9, true},
      {"inside its second field", Joined(lyrics, std::vector<std::uint8_t>(128, 0)), length + 11 + 10 + 8 + 100,
       true},
      {"inside its LYRICSBEGIN", Joined(lyrics, std::vector<std::uint8_t>(128, 0)), length + 5, false},
      {"inside Lyrics3 v1: no sizes", Lyrics1(std::string(300, 'x')), length + 100, false},
  };
  auto reader = Reader();
  for (const TCase& c : cases) {
    const std::vector<std::uint8_t> file = Joined(song, c.After);
    EXPECT_EQ(FeedFirst(*reader, file, c.Fed), TEndState::More) << c.What;
    EXPECT_EQ(reader->Covers(c.Fed, jpeg), c.Covers) << c.What;
    // The same answer is expected from both calls: inside tags the JPEG bytes handed to Covers
    // make no difference, only the sizes read before them.
    EXPECT_EQ(reader->Continues(c.Fed), c.Covers) << c.What;
  }
}

}  // namespace
}  // namespace salvora
