// SPDX-License-Identifier: GPL-3.0-or-later
// The "ogg" end reader: an Ogg file ends after the page that ends the last
// stream it began; a chained file's next link is accepted where it is due.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "recovery/EndRules.h"
#include "tests/recovery/end/EndSamples.h"

namespace salvora {
namespace {

using test::Cut;
using test::ExpectEndsWhereTheFileEnds;
using test::FeedFirst;
using test::FeedInPieces;
using test::Filler;
using test::Flipped;
using test::From;
using test::Inserted;
using test::Joined;
using test::Patched;
using test::WholeSample;

std::unique_ptr<TEndReader> Reader() {
  auto reader = MakeEndReader("ogg");
  EXPECT_NE(reader, nullptr);
  return reader;
}

// Where each page begins, from the page headers' segment tables.
std::vector<std::uint64_t> PageStarts(const std::vector<std::uint8_t>& file) {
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

struct TSample {
  const char* File;
  std::uint64_t Length;  // where the file ends; 0: its own length
};

class OggEndSample : public testing::TestWithParam<TSample> {};

TEST_P(OggEndSample, EndsAfterThePageThatEndsItsLastStream) {
  const std::vector<std::uint8_t> file = WholeSample(GetParam().File);
  auto reader = Reader();
  ExpectEndsWhereTheFileEnds(*reader, file, GetParam().Length != 0 ? GetParam().Length : file.size());
}

// ogg-chained.ogg: a Vorbis link of 4504 bytes, then an Opus link.
constexpr std::uint64_t kFirstLink = 4504;

const TSample kSamples[] = {
    {"vorbis.ogg", 0},        // one Vorbis stream
    {"ogg-theora.ogv", 0},    // Theora and Vorbis, multiplexed
    {"ogg-chained.ogg", kFirstLink},
};

std::string SampleName(const testing::TestParamInfo<TSample>& info) {
  std::string name = info.param.File;
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Samples, OggEndSample, testing::ValuesIn(kSamples), SampleName);

TEST(OggEndTest, TheNextLinkOfAChainedFileIsAcceptedWhereItIsDue) {
  const std::vector<std::uint8_t> chained = WholeSample("ogg-chained.ogg");
  auto reader = Reader();
  EXPECT_EQ(FeedFirst(*reader, chained, chained.size()), TEndState::Ended);
  EXPECT_EQ(reader->End(), kFirstLink);
  EXPECT_TRUE(reader->Continues(kFirstLink)) << "the next link";
  EXPECT_TRUE(reader->Continues(kFirstLink - 1));
  EXPECT_FALSE(reader->Continues(kFirstLink + 1));
  // The second link is a file of its own.
  const std::vector<std::uint8_t> second = From(chained, kFirstLink);
  ExpectEndsWhereTheFileEnds(*reader, second, second.size());
  // A link of two streams after one of one.
  const std::vector<std::uint8_t> vorbis = WholeSample("vorbis.ogg");
  const auto outcome = FeedInPieces(*reader, Joined(vorbis, WholeSample("ogg-theora.ogv")), 512);
  EXPECT_EQ(outcome.State, TEndState::Ended);
  EXPECT_EQ(outcome.End, vorbis.size());
  EXPECT_TRUE(reader->Continues(vorbis.size()));
}

TEST(OggEndTest, AMultiplexedFileGoesOnUntilEveryStreamHasEnded) {
  const std::vector<std::uint8_t> file = WholeSample("ogg-theora.ogv");
  const std::vector<std::uint64_t> pages = PageStarts(file);
  ASSERT_GE(pages.size(), 3u);
  // The video's last page comes before the sound's.
  const std::uint64_t videoEnd = pages[pages.size() - 1];
  EXPECT_EQ(file[pages[pages.size() - 2] + 5] & 0x04, 0x04) << "the page before the last ends a stream";
  auto reader = Reader();
  EXPECT_EQ(FeedFirst(*reader, file, videoEnd), TEndState::More);
  EXPECT_TRUE(reader->Continues(videoEnd));
  EXPECT_EQ(FeedInPieces(*reader, Joined(Cut(file, videoEnd), Filler()), 512).State, TEndState::NotThis);
}

TEST(OggEndTest, BrokenOrForeignPagesAreNotThisFormat) {
  const std::vector<std::uint8_t> file = WholeSample("vorbis.ogg");
  const std::vector<std::uint64_t> pages = PageStarts(file);
  ASSERT_GE(pages.size(), 5u);
  const std::vector<std::uint8_t> chained = WholeSample("ogg-chained.ogg");
  const std::vector<std::uint64_t> otherPages = PageStarts(chained);
  auto page = [](const std::vector<std::uint8_t>& bytes, const std::vector<std::uint64_t>& starts, std::size_t n) {
    return std::vector<std::uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(starts[n]),
                                     bytes.begin() + static_cast<std::ptrdiff_t>(starts[n + 1]));
  };
  std::size_t opus = 0;  // the Opus link's first page
  while (otherPages[opus] < kFirstLink) ++opus;
  ASSERT_LT(opus + 3, otherPages.size());
  std::vector<std::uint8_t> withoutPage2 = file;
  withoutPage2.erase(withoutPage2.begin() + static_cast<std::ptrdiff_t>(pages[2]),
                     withoutPage2.begin() + static_cast<std::ptrdiff_t>(pages[3]));
  struct TCase {
    const char* What;
    std::vector<std::uint8_t> Bytes;
  };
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

TEST(OggEndTest, AStartFoundWhereThePageIsDueOrInsideOneBelongsToTheFile) {
  const std::vector<std::uint8_t> file = WholeSample("vorbis.ogg");
  const std::vector<std::uint64_t> pages = PageStarts(file);
  auto reader = Reader();
  for (std::size_t i = 1; i < pages.size(); ++i) {
    EXPECT_EQ(FeedFirst(*reader, file, pages[i]), TEndState::More) << pages[i];
    EXPECT_TRUE(reader->Continues(pages[i])) << "page " << i;
    EXPECT_EQ(FeedFirst(*reader, file, pages[i] + 10), TEndState::More);
    EXPECT_FALSE(reader->Continues(pages[i] + 10)) << "inside page " << i << "'s header";
    const std::uint64_t inside = pages[i] - 1;
    EXPECT_EQ(FeedFirst(*reader, file, inside), TEndState::More);
    EXPECT_TRUE(reader->Continues(inside)) << "inside page " << i - 1 << "'s data";
  }
}

}  // namespace
}  // namespace salvora
