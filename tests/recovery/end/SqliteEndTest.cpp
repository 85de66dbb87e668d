// SPDX-License-Identifier: GPL-3.0-or-later
// The SQLite end reader: page size times page count, from the 100-byte header.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "recovery/EndRules.h"
#include "tests/recovery/EndReaderTesting.h"
#include "tests/recovery/end/CoverCases.h"
#include "tests/recovery/end/WholeSamples.h"

namespace salvora {
namespace {

using test::FeedInPieces;
using test::SetBe;
using test::TBytes;

// A database header as sqlite3 writes it: 4096-byte pages, 3 pages, the
// change counter and the "version valid for" number both 7.
TBytes Header() {
  // The length of 16 takes in the literal's terminating zero, which is part of the magic; one row
  // below replaces it with a blank.
  TBytes header = test::Text(std::string("SQLite format 3", 16));
  header.resize(100, 0);
  // Numbers in this header are big-endian. Two bytes cannot hold 65536, so that page size is
  // stored as 1.
  SetBe(header, 16, 4096, 2);
  header[18] = 1;
  header[19] = 1;
  // The format fixes these three payload fractions at 64, 32 and 32, so other values speak against
  // a database.
  header[21] = 64;
  header[22] = 32;
  header[23] = 32;
  SetBe(header, 24, 7, 4);
  SetBe(header, 28, 3, 4);
  // Must equal the change counter at 24. A writer that does not maintain the page count at 28
  // leaves this copy behind, and the count cannot be relied on then.
  SetBe(header, 92, 7, 4);
  SetBe(header, 96, 3040001, 4);
  return header;
}

// GoogleTest allows letters, digits and underscores in these names, so "small-pages.sqlite"
// becomes "small_pages_sqlite".
std::string SampleName(const testing::TestParamInfo<const char*>& info) {
  std::string name = info.param;
  // The cast is needed because std::isalnum is undefined for negative values, which a plain char
  // can have.
  for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

// Databases by the sqlite3 shell: 4096-byte pages, and 512-byte pages.
class SqliteEndFile : public testing::TestWithParam<const char*> {};

TEST_P(SqliteEndFile, EndsWhereTheFileEnds) {
  const TBytes file = test::WholeSample(GetParam());
  ASSERT_FALSE(file.empty()) << GetParam();
  const auto reader = MakeEndReader("sqlite");
  ASSERT_NE(reader, nullptr);
  test::ExpectEndsWhereTheFileEnds(*reader, file, file.size());
}

// The header alone says where the file ends: the end lies ahead, and the
// file goes on up to there.
TEST_P(SqliteEndFile, KnowsTheEndFromTheHeader) {
  const TBytes file = test::WholeSample(GetParam());
  const auto reader = MakeEndReader("sqlite");
  for (const std::size_t piece : test::PieceSizes()) {
    // Just the 100 header bytes are fed, so the size of the whole file can come from nothing but
    // page size times page count.
    const test::TEndOutcome outcome = FeedInPieces(*reader, test::Prefix(file, 100), piece);
    EXPECT_EQ(outcome.State, TEndState::Ended) << piece;
    EXPECT_EQ(outcome.End, file.size()) << piece;
  }
  // Pages may hold files of any format (blobs).
  test::ExpectCovers(*reader, file,
                     {
                         {"inside the header, its size not checked yet", 50, false},
                         {"where the change counter's copy is still to come", 92, false},
                         {"right after the header", 100, true},
                         {"inside the last page", file.size() - 1, true},
                         {"after the last page", file.size(), false},
                     });
}

INSTANTIATE_TEST_SUITE_P(Samples, SqliteEndFile, testing::Values("notes.sqlite", "small-pages.sqlite"), SampleName);

struct THeaderCase {
  const char* Why;
  // Edits a valid header in place, so each row differs from an accepted one by the named change
  // alone.
  std::function<void(TBytes&)> Change;
  TEndState State;
  std::uint64_t End;  // when Ended
};

// The unchanged header gives 3 * 4096 = 12288. Reserved bytes lie inside the pages and leave that
// end as it is. The largest page count makes a product far beyond 32 bits, hence the 64-bit
// constant in its row.
TEST(SqliteEndTest, TrustsOnlyAHeaderWhoseSizeIsKeptUpToDate) {
  const std::vector<THeaderCase> cases{
      {"as written", [](TBytes&) {}, TEndState::Ended, 3 * 4096},
      {"page size 1 means 65536", [](TBytes& h) { SetBe(h, 16, 1, 2); }, TEndState::Ended, 3 * 65536},
      {"512-byte pages", [](TBytes& h) { SetBe(h, 16, 512, 2); }, TEndState::Ended, 3 * 512},
      {"the most pages", [](TBytes& h) { SetBe(h, 28, 0xFFFFFFFF, 4); }, TEndState::Ended, 0xFFFFFFFFull * 4096},
      {"reserved bytes per page", [](TBytes& h) { h[20] = 32; }, TEndState::Ended, 3 * 4096},
      {"write-ahead log versions", [](TBytes& h) { h[18] = h[19] = 2; }, TEndState::Ended, 3 * 4096},
      {"size from an older writer", [](TBytes& h) { SetBe(h, 92, 6, 4); }, TEndState::NotThis, 0},
      {"no size", [](TBytes& h) { SetBe(h, 28, 0, 4); }, TEndState::NotThis, 0},
      {"page size not a power of two", [](TBytes& h) { SetBe(h, 16, 1000, 2); }, TEndState::NotThis, 0},
      {"page size too small", [](TBytes& h) { SetBe(h, 16, 256, 2); }, TEndState::NotThis, 0},
      {"page size 0", [](TBytes& h) { SetBe(h, 16, 0, 2); }, TEndState::NotThis, 0},
      {"too little usable space",
       [](TBytes& h) {
         // 512 - 33 leaves 479 usable bytes per page, one less than the 480 that SQLite requires.
         SetBe(h, 16, 512, 2);
         h[20] = 33;
       },
       TEndState::NotThis, 0},
      {"unknown file format version", [](TBytes& h) { h[18] = 3; }, TEndState::NotThis, 0},
      {"payload fraction", [](TBytes& h) { h[21] = 63; }, TEndState::NotThis, 0},
      {"leaf payload fraction", [](TBytes& h) { h[23] = 0; }, TEndState::NotThis, 0},
      {"no SQLite version", [](TBytes& h) { SetBe(h, 96, 0, 4); }, TEndState::NotThis, 0},
      {"another magic", [](TBytes& h) { h[7] = 'F'; }, TEndState::NotThis, 0},
      {"the magic without its zero", [](TBytes& h) { h[15] = ' '; }, TEndState::NotThis, 0},
  };
  const auto reader = MakeEndReader("sqlite");
  for (const THeaderCase& c : cases) {
    // Built anew for each row, so that changes do not pile up.
    TBytes header = Header();
    c.Change(header);
    for (const std::size_t piece : test::PieceSizes()) {
      const test::TEndOutcome outcome = FeedInPieces(*reader, header, piece);
      EXPECT_EQ(outcome.State, c.State) << c.Why << ", piece " << piece;
      EXPECT_EQ(outcome.End, c.End) << c.Why << ", piece " << piece;
    }
    if (c.State == TEndState::NotThis) {
      // Offset 100 is right after the header, where an accepted database does cover a start.
      EXPECT_FALSE(reader->Covers(100, {})) << c.Why;
      EXPECT_FALSE(reader->Continues(100)) << c.Why;
    }
  }
}

TEST(SqliteEndTest, AChangedSampleIsNotTrusted) {
  TBytes file = test::WholeSample("notes.sqlite");
  ASSERT_FALSE(file.empty());
  // Byte 27 is the lowest byte of the big-endian counter at 24. Flipping one bit makes it differ
  // from the copy at 92, although page size and page count still give the right length.
  file[27] ^= 1;  // the change counter no longer matches
  const auto reader = MakeEndReader("sqlite");
  EXPECT_EQ(test::StateAfter(*reader, file), TEndState::NotThis);
}

}  // namespace
}  // namespace salvora
