// SPDX-License-Identifier: GPL-3.0-or-later
// End rules: the rule names, the generic footer and length rules, and the
// record walk the built-in readers share.
#include "recovery/EndRules.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recovery/end/RecordReader.h"
#include "tests/recovery/EndReaderTesting.h"

namespace salvora {
namespace {

using test::FeedInPieces;
using test::PieceSizes;
using test::TEndOutcome;

// Rule strings are turned into readers by MakeEndReader, and the readers are fed short hand-made
// byte strings through FeedInPieces, in several piece sizes, so that an answer may not depend on
// where a read was split. FeedInPieces resets the reader first, which lets one reader serve many
// inputs in a row. The record walk is tested through a small reader derived from TRecordReader,
// whose recorded header offsets show the path taken.
std::vector<std::uint8_t> Bytes(std::initializer_list<int> values) {
  std::vector<std::uint8_t> bytes;
  for (const int value : values) bytes.push_back(static_cast<std::uint8_t>(value));
  return bytes;
}

TEST(EndRulesTest, UnknownAndMalformedRulesHaveNoReader) {
  // Refused footers have no digits, an odd digit, a non-hex digit, a byte split by a space, or 33
  // bytes. Refused lengths lack a part or have one too many, have a field size of 0 or 9, an
  // offset of -1 or 65536, or an unknown byte order.
  for (const char* rule : {"", "nosuchformat", "footer:", "footer:F", "footer:FG", "footer: F F", "footer:" "00112233445566778899AABBCCDDEEFF00112233445566778899AABBCCDDEEFF00",
                           "length:", "length:1", "length:1,2", "length:1,9,le", "length:1,0,le", "length:1,2,middle",
                           "length:-1,2,le", "length:65536,2,le", "length:1,2,le,x", "length:1,2,le,3,4", "size:1,2,le"}) {
    EXPECT_EQ(MakeEndReader(rule), nullptr) << rule;
  }
  // Case and surrounding spaces do not matter, spaces may stand between footer bytes, and the
  // fourth part of a length rule is optional.
  for (const char* rule : {"footer:FFD9", " Footer: ff d9 ", "length:4,4,le", "LENGTH: 4 , 4 , BE , 8"}) {
    EXPECT_NE(MakeEndReader(rule), nullptr) << rule;
  }
}

// The end shows only in hindsight, and only zeros after the last footer let
// the file be cut back there: any other byte may be more of the file.
TEST(EndRulesTest, FooterEndsAfterTheLastFooterOnlyWhenZerosFollow) {
  const auto reader = MakeEndReader("footer:FFD9");
  struct TCase {
    std::vector<std::uint8_t> Bytes;
    std::uint64_t LastPossibleEnd;
    const char* Why;
  };
  // In the first row the second FF D9 lies at offsets 5 and 6, so the end is 7. The FF before it
  // makes the reader keep a possible footer start when a match breaks off. A LastPossibleEnd of 0
  // means there is no place to cut.
  const TCase cases[] = {
      {Bytes({1, 0xFF, 0xD9, 2, 0xFF, 0xFF, 0xD9}), 7, "ends with its footer"},
      {Bytes({1, 0xFF, 0xD9, 2, 0xFF, 0xFF, 0xD9, 0, 0, 0}), 7, "zeros after the last footer"},
      {Bytes({1, 0xFF, 0xD9, 2, 0xFF, 0xFF, 0xD9, 0, 3, 0}), 0, "data after the last footer"},
      {Bytes({1, 0xFF, 0xD9, 2, 0xFF, 0xFF, 0xD9, 0, 0xFF}), 0, "the beginning of a footer is data"},
      {Bytes({1, 2, 0xFF}), 0, "no footer seen"},
      {Bytes({0, 0, 0}), 0, "no footer seen"},
  };
  for (const TCase& row : cases) {
    for (const std::size_t piece : PieceSizes()) {
      const TEndOutcome outcome = FeedInPieces(*reader, row.Bytes, piece);
      EXPECT_EQ(outcome.State, TEndState::More) << row.Why << ", piece " << piece;
      EXPECT_EQ(outcome.LastPossibleEnd, row.LastPossibleEnd) << row.Why << ", piece " << piece;
      EXPECT_FALSE(reader->Continues(row.Bytes.size()));
      EXPECT_FALSE(reader->Covers(row.Bytes.size(), {})) << "nothing of the format is known but its footer";
    }
  }
  // A footer that overlaps itself is found at every place it ends.
  const auto overlapping = MakeEndReader("footer:4141");
  // The footers end at 2 and 3; a search that dropped its progress after the first match would
  // miss the second.
  EXPECT_EQ(FeedInPieces(*overlapping, Bytes({0x41, 0x41, 0x41}), 1).LastPossibleEnd, 3u);
}

TEST(EndRulesTest, LengthFieldGivesTheEndAheadOfTheBytesFed) {
  // The four bytes at offset 4 read 0x2710 = 10000, and the last part adds 8, which gives 10008
  // although only 12 bytes are fed.
  const auto reader = MakeEndReader("length:4,4,le,8");  // a RIFF header
  std::vector<std::uint8_t> file = Bytes({'R', 'I', 'F', 'F', 0x10, 0x27, 0, 0, 'W', 'A', 'V', 'E'});
  for (const std::size_t piece : PieceSizes()) {
    const TEndOutcome outcome = FeedInPieces(*reader, file, piece);
    EXPECT_EQ(outcome.State, TEndState::Ended) << piece;
    EXPECT_EQ(outcome.End, 10000u + 8u) << piece;
  }
  // These checks use the state left by the last feed of the loop, so they must come before the
  // reader is reset or fed again.
  EXPECT_TRUE(reader->Continues(5000)) << "inside the announced length";
  EXPECT_TRUE(reader->Covers(5000, {})) << "a start of any format inside the announced length is the file's";
  EXPECT_FALSE(reader->Continues(10008));
  EXPECT_FALSE(reader->Covers(10008, {}));
  const auto big = MakeEndReader("length:0,2,be");
  EXPECT_EQ(FeedInPieces(*big, Bytes({0x01, 0x02}), 1).End, 0x0102u);
  EXPECT_EQ(FeedInPieces(*big, Bytes({0x00, 0x00}), 1).State, TEndState::NotThis) << "a length of 0";
  // The field takes bytes 0 and 1, so an end of 1 would fall within it.
  EXPECT_EQ(FeedInPieces(*big, Bytes({0x00, 0x01}), 1).State, TEndState::NotThis) << "ends inside its own field";
  EXPECT_EQ(FeedInPieces(*big, Bytes({0x01}), 1).State, TEndState::More) << "the field is not all in";
}

// A chain of records "len byte, then len bytes", ended by a record of length 0.
class TChainReader final : public end::TRecordReader {
 public:
  std::vector<std::uint64_t> Offsets;
  [[nodiscard]] bool Continues(std::uint64_t offset) const override { return offset == NextHeaderAt(); }

 protected:
  void Start() override {
    // The same reader is fed once per piece size, so offsets from the previous pass must go or the
    // ElementsAre check would see them too.
    Offsets.clear();
    // Asked for once only: later headers also arrive one byte long, though OnHeader never calls
    // Need again.
    Need(1);
  }
  void OnHeader(const std::uint8_t* header, std::size_t size, std::uint64_t offset) override {
    EXPECT_EQ(size, 1u);
    Offsets.push_back(offset);
    if (header[0] == 0) {
      EndAt(offset + 1);
    } else if (header[0] == 0xFF) {
      Fail();
    } else {
      // The skip counts from behind the header: a 2 at offset 0 passes over bytes 1 and 2, and the
      // next header is at 3.
      Skip(header[0]);
    }
  }
};

TEST(RecordReaderTest, WalksHeadersAndSkipsAcrossPiecesOfAnySize) {
  TChainReader reader;
  // Headers lie at 0, 3 and 7. The zero at 7 closes the chain at 8, so the two trailing 7s are not
  // part of it.
  const std::vector<std::uint8_t> file = Bytes({2, 9, 9, 3, 9, 9, 9, 0, 7, 7});
  for (const std::size_t piece : PieceSizes()) {
    const TEndOutcome outcome = FeedInPieces(reader, file, piece);
    EXPECT_EQ(outcome.State, TEndState::Ended) << piece;
    EXPECT_EQ(outcome.End, 8u) << piece;
    EXPECT_THAT(reader.Offsets, ::testing::ElementsAre(0u, 3u, 7u)) << piece;
  }
  EXPECT_EQ(FeedInPieces(reader, Bytes({2, 9, 9, 0xFF}), 1).State, TEndState::NotThis);
  reader.Reset();
  // Four bytes end right behind the header at 3, whose length of 3 puts the next header at 4 + 3 =
  // 7, beyond what was fed.
  EXPECT_EQ(reader.Feed(file.data(), 4), TEndState::More);
  EXPECT_EQ(reader.NextHeaderAt(), 7u) << "the second record runs to byte 7";
  EXPECT_TRUE(reader.Continues(7));
  EXPECT_FALSE(reader.Continues(5));
}

}  // namespace
}  // namespace salvora
