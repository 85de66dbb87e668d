// SPDX-License-Identifier: GPL-3.0-or-later
// The "ogg" end reader: an Ogg file ends after the page that ends the last
// stream it began, unless a new group of streams (the next link of a
// chained file) begins right there.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "recovery/EndRules.h"
#include "tests/recovery/end/AudioSamples.h"
#include "tests/recovery/end/EndSamples.h"

namespace salvora {
namespace {

using test::Cut;
using test::ExpectEndsOnlyOnBytesThatAreNoMore;
using test::FeedFirst;
using test::FeedInPieces;
using test::Filler;
using test::Flipped;
using test::From;
using test::Inserted;
using test::Joined;
using test::OggChainOnASectorBoundary;
using test::Patched;
using test::WholeSample;

// The check is an EXPECT because GoogleTest's ASSERT macros return without a value, which a
// function with a result cannot do; a null reader still reaches the caller.
std::unique_ptr<TEndReader> Reader() {
  auto reader = MakeEndReader("ogg");
  EXPECT_NE(reader, nullptr);
  return reader;
}

// Where each page begins, from the page headers' segment tables.
std::vector<std::uint64_t> PageStarts(const std::vector<std::uint8_t>& file) {
  // Goes from page to page by length alone, looking at no signature or checksum, so the bytes must
  // be whole pages from offset 0. A page is 27 header bytes, the segment table whose entry count
  // stands at byte 26, and as much data as those entries add up to: one segment of 30 bytes makes
  // 27 + 1 + 30 = 58, where the next page starts.
  std::vector<std::uint64_t> starts;
  std::uint64_t at = 0;
  while (at + 27 <= file.size()) {
    starts.push_back(at);
    const std::size_t segments = file[at + 26];
    std::uint64_t length = 27 + segments;
    for (std::size_t i = 0; i < segments; ++i) length += file[at + 27 + i];
    at += length;
  }
  return starts;
}

class OggEndSample : public testing::TestWithParam<const char*> {};

TEST_P(OggEndSample, EndsAfterThePageThatEndsItsLastStreamOnceTheBytesAfterItAreSeen) {
  const std::vector<std::uint8_t> file = WholeSample(GetParam());
  auto reader = Reader();
  // The expected end is the whole sample's size, so for the chained sample a reader that stopped
  // after the first link's 4504 bytes would fail here.
  ExpectEndsOnlyOnBytesThatAreNoMore(*reader, file, file.size());
}

// ogg-chained.ogg: a Vorbis link of 4504 bytes, then an Opus link.
constexpr std::uint64_t kFirstLink = 4504;

// One Vorbis stream; Theora and Vorbis, multiplexed; a chained file.
const char* const kSamples[] = {"vorbis.ogg", "ogg-theora.ogv", "ogg-chained.ogg"};

// GoogleTest takes only letters, digits and underscores in these names, so "ogg-chained.ogg"
// becomes ogg_chained_ogg. Without the cast, std::isalnum would be undefined for a negative char.
std::string SampleName(const testing::TestParamInfo<const char*>& info) {
  std::string name = info.param;
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Samples, OggEndSample, testing::ValuesIn(kSamples), SampleName);

// The page of `bytes` that begins at starts[n].
std::vector<std::uint8_t> PageAt(const std::vector<std::uint8_t>& bytes, const std::vector<std::uint64_t>& starts,
                                 std::size_t n) {
  // The last page has no next start to bound it, so it runs to the end of `bytes`; n must be below
  // starts.size().
  return {bytes.begin() + static_cast<std::ptrdiff_t>(starts[n]),
          bytes.begin() + static_cast<std::ptrdiff_t>(n + 1 < starts.size() ? starts[n + 1] : bytes.size())};
}

// Puts different bytes after a complete first link and checks whether the end stays at 4504 or
// moves to the end of what follows. A link counts when its first page is intact, begins a stream
// and is not marked continued. A serial number used before is no obstacle, as that stream has
// already ended.
TEST(OggEndTest, ANewGroupOfStreamsRightAfterTheLastOneEndedGoesOnWithTheFile) {
  const std::vector<std::uint8_t> chained = WholeSample("ogg-chained.ogg");
  const std::vector<std::uint8_t> first = Cut(chained, kFirstLink);
  const std::vector<std::uint8_t> second = From(chained, kFirstLink);
  const std::vector<std::uint8_t> vorbis = WholeSample("vorbis.ogg");
  const std::vector<std::uint8_t> theora = WholeSample("ogg-theora.ogv");
  const std::vector<std::uint64_t> pages = PageStarts(vorbis);
  struct TCase {
    const char* What;
    std::vector<std::uint8_t> After;  // the bytes after the first link
    std::uint64_t End;
  };
  // Byte 5 of a page holds its flags: 0x02 begins a stream and 0x01 continues a packet from the
  // page before, so 0x03 claims both at once.
  const std::vector<TCase> cases = {
      {"the next link", second, chained.size()},
      {"a link of two streams", theora, kFirstLink + theora.size()},
      {"a link whose stream has the serial number of one before", vorbis, kFirstLink + vorbis.size()},
      {"zeros", std::vector<std::uint8_t>(64, 0), kFirstLink},
      {"a page that begins no stream", PageAt(vorbis, pages, 2), kFirstLink},
      {"a first page whose checksum fails", Flipped(second, 30), kFirstLink},
      {"a first page marked continued", Patched(second, 5, {0x03}), kFirstLink},
  };
  auto reader = Reader();
  for (const TCase& c : cases) {
    // One byte at a time, in sector-sized pieces or in a single call, the end must come out the
    // same, though a page header may be split between calls.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{512}, SIZE_MAX}) {
      const auto outcome = FeedInPieces(*reader, Joined(Joined(first, c.After), Filler()), piece);
      EXPECT_EQ(outcome.State, TEndState::Ended) << c.What << ", piece " << piece;
      EXPECT_EQ(outcome.End, c.End) << c.What << ", piece " << piece;
    }
  }
  // Decided at the first byte that begins no page.
  const auto zeros = FeedInPieces(*reader, Joined(first, std::vector<std::uint8_t>(64, 0)), 1);
  // The end is 4504, but it takes 4505 bytes to know it: the first zero already differs from the
  // "O" of "OggS".
  EXPECT_EQ(zeros.FedWhenKnown, kFirstLink + 1);
  // Fed to the end of the first link: the file may go on, every byte its own.
  EXPECT_EQ(FeedFirst(*reader, chained, kFirstLink), TEndState::More);
  EXPECT_EQ(reader->LastPossibleEnd(), 0u);
  EXPECT_TRUE(reader->Covers(kFirstLink, second)) << "the next link's first page";
  EXPECT_TRUE(reader->Covers(kFirstLink, theora));
  EXPECT_FALSE(reader->Continues(kFirstLink)) << "known only from the bytes there";
  EXPECT_FALSE(reader->Covers(kFirstLink, PageAt(vorbis, pages, 2))) << "a page that begins no stream";
  EXPECT_FALSE(reader->Covers(kFirstLink, Flipped(second, 30))) << "its checksum fails";
  EXPECT_FALSE(reader->Covers(kFirstLink, Filler()));
  // Inside the next link's first page, before its checksum is checked: the
  // file would end before the start if it failed.
  EXPECT_EQ(FeedFirst(*reader, chained, kFirstLink + 30), TEndState::More);
  EXPECT_FALSE(reader->Covers(kFirstLink + 30, Filler()));
  const std::vector<std::uint64_t> secondPages = PageStarts(second);
  ASSERT_GE(secondPages.size(), 3u);
  // One byte short of the third page, the link's first page has been read whole and its checksum
  // has passed, so even filler is covered here, unlike at kFirstLink + 30.
  EXPECT_EQ(FeedFirst(*reader, chained, kFirstLink + secondPages[2] - 1), TEndState::More);
  EXPECT_TRUE(reader->Covers(kFirstLink + secondPages[2] - 1, Filler())) << "inside the next link's second page";
  // The second link is a file of its own.
  ExpectEndsOnlyOnBytesThatAreNoMore(*reader, second, second.size());
}

TEST(OggEndTest, TheNextLinkOnASectorBoundaryIsCheckedInTheBytesFoundThere) {
  const std::vector<std::uint8_t> chain = OggChainOnASectorBoundary();
  auto reader = Reader();
  ExpectEndsOnlyOnBytesThatAreNoMore(*reader, chain, chain.size());
  EXPECT_EQ(FeedFirst(*reader, chain, 1024), TEndState::More);
  EXPECT_TRUE(reader->Covers(1024, From(chain, 1024)));
  // What is due at 1024 is a page that begins a stream, so the page found 58 bytes further on is
  // refused although it comes from the same file.
  EXPECT_FALSE(reader->Covers(1024, From(chain, 1024 + 58))) << "the next link's second page";
  EXPECT_EQ(FeedFirst(*reader, chain, 512), TEndState::More);
  EXPECT_TRUE(reader->Covers(512, From(chain, 512))) << "inside a page";
  EXPECT_EQ(FeedFirst(*reader, chain, 58), TEndState::More);
  EXPECT_TRUE(reader->Covers(58, From(chain, 58))) << "the first link's second page";
}

TEST(OggEndTest, AMultiplexedFileGoesOnUntilEveryStreamHasEnded) {
  const std::vector<std::uint8_t> file = WholeSample("ogg-theora.ogv");
  const std::vector<std::uint64_t> pages = PageStarts(file);
  ASSERT_GE(pages.size(), 3u);
  // The video's last page comes before the sound's.
  const std::uint64_t videoEnd = pages[pages.size() - 1];
  // Bit 0x04 of the flags marks a stream's last page. Without it here, the checks below would not
  // show one stream ended while another is open.
  EXPECT_EQ(file[pages[pages.size() - 2] + 5] & 0x04, 0x04) << "the page before the last ends a stream";
  auto reader = Reader();
  EXPECT_EQ(FeedFirst(*reader, file, videoEnd), TEndState::More);
  EXPECT_TRUE(reader->Covers(videoEnd, From(file, videoEnd))) << "the sound's last page";
  EXPECT_FALSE(reader->Covers(videoEnd, WholeSample("vorbis.ogg"))) << "a new group before the sound ended";
  // With the sound still open, filler where its page is due makes the input NotThis, not a file
  // that ended at videoEnd.
  EXPECT_EQ(FeedInPieces(*reader, Joined(Cut(file, videoEnd), Filler()), 512).State, TEndState::NotThis);
}

TEST(OggEndTest, BrokenOrForeignPagesAreNotThisFormat) {
  const std::vector<std::uint8_t> file = WholeSample("vorbis.ogg");
  const std::vector<std::uint64_t> pages = PageStarts(file);
  ASSERT_GE(pages.size(), 5u);
  const std::vector<std::uint8_t> chained = WholeSample("ogg-chained.ogg");
  const std::vector<std::uint64_t> otherPages = PageStarts(chained);
  // Unlike PageAt, this reads starts[n + 1], so n must not be the last page. The largest index
  // used is opus + 2, which the ASSERT_LT on opus + 3 allows for.
  auto page = [](const std::vector<std::uint8_t>& bytes, const std::vector<std::uint64_t>& starts, std::size_t n) {
    return std::vector<std::uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(starts[n]),
                                     bytes.begin() + static_cast<std::ptrdiff_t>(starts[n + 1]));
  };
  std::size_t opus = 0;  // the Opus link's first page
  while (otherPages[opus] < kFirstLink) ++opus;
  ASSERT_LT(opus + 3, otherPages.size());
  // The remaining pages are intact, so the only thing wrong is the jump from page 1 to page 3.
  std::vector<std::uint8_t> withoutPage2 = file;
  withoutPage2.erase(withoutPage2.begin() + static_cast<std::ptrdiff_t>(pages[2]),
                     withoutPage2.begin() + static_cast<std::ptrdiff_t>(pages[3]));
  struct TCase {
    const char* What;
    std::vector<std::uint8_t> Bytes;
  };
  // Within a page, byte 4 is the version, byte 5 the flags and bytes 22 to 25 the checksum. The
  // pages inserted from the chained file are undamaged, so they have to be refused for their
  // stream and their place.
  const std::vector<TCase> cases = {
      {"a byte changed in a page's data", Flipped(file, pages[3] + 100)},
      {"a byte changed in the checksum", Flipped(file, pages[2] + 22)},
      {"a page missing", withoutPage2},
      {"a page of a stream the file did not begin", Inserted(file, pages[3], page(chained, otherPages, opus + 2))},
      {"a stream begun after other pages", Inserted(file, pages[3], page(chained, otherPages, opus))},
      {"a first page that begins no stream", Patched(file, 5, {0x00})},
      {"version 1", Patched(file, 4, {0x01})},
      {"flags beyond the three known", Patched(file, pages[2] + 5, {0x08})},
      {"no page", Filler()},
  };
  auto reader = Reader();
  for (const TCase& c : cases) {
    const auto outcome = FeedInPieces(*reader, c.Bytes, 512);
    EXPECT_EQ(outcome.State, TEndState::NotThis) << c.What;
    EXPECT_FALSE(reader->Continues(outcome.FedWhenKnown)) << c.What;
  }
}

TEST(OggEndTest, AStartInsideAPageOrWhereThePageDueBeginsIsPartOfTheFile) {
  const std::vector<std::uint8_t> chained = WholeSample("ogg-chained.ogg");
  const std::vector<std::uint8_t> foreign = From(chained, kFirstLink);  // a first page of another serial number
  auto reader = Reader();
  for (const char* name : {"vorbis.ogg", "ogg-theora.ogv"}) {
    const std::vector<std::uint8_t> file = WholeSample(name);
    const std::vector<std::uint64_t> pages = PageStarts(file);
    bool firstPages = true;  // every page so far begins a stream
    for (std::size_t i = 1; i < pages.size(); ++i) {
      // Until a page without the begin flag 0x02 has gone by, more streams may join the group, so
      // another stream's first page is accepted. In a file of one stream that holds at i = 1; at i
      // = 2 page 1 has cleared the value, and it stays false.
      firstPages = firstPages && (file[pages[i - 1] + 5] & 0x02) != 0;
      EXPECT_EQ(FeedFirst(*reader, file, pages[i]), TEndState::More) << name << " " << pages[i];
      EXPECT_TRUE(reader->Covers(pages[i], From(file, pages[i]))) << name << ", page " << i;
      EXPECT_FALSE(reader->Continues(pages[i])) << name << ", page " << i;
      EXPECT_FALSE(reader->Covers(pages[i], From(file, pages[i - 1]))) << name << ", page " << i - 1 << " again";
      EXPECT_EQ(reader->Covers(pages[i], foreign), firstPages) << name << ", page " << i << ": another stream's first";
      EXPECT_EQ(reader->LastPossibleEnd(), 0u);
      EXPECT_EQ(FeedFirst(*reader, file, pages[i] + 10), TEndState::More);
      // Ten bytes into a page, the segment count at byte 26 has not been read, so the page's
      // length is not known yet.
      EXPECT_FALSE(reader->Covers(pages[i] + 10, From(file, pages[i] + 10))) << name << ", inside page " << i << "'s header";
      // The last data byte of page i - 1 is still due at this offset. Whatever lies there belongs
      // to that page, which is why both Covers with foreign bytes and Continues, which is given no
      // bytes, say yes.
      const std::uint64_t inside = pages[i] - 1;
      EXPECT_EQ(FeedFirst(*reader, file, inside), TEndState::More);
      EXPECT_TRUE(reader->Covers(inside, foreign)) << name << ", inside page " << i - 1 << "'s data";
      EXPECT_TRUE(reader->Continues(inside)) << name << ", inside page " << i - 1 << "'s data";
    }
  }
}

}  // namespace
}  // namespace salvora
