// SPDX-License-Identifier: GPL-3.0-or-later
// The PDF end reader: the last "%%EOF" line, known only in hindsight.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recovery/EndRules.h"
#include "tests/recovery/EndReaderTesting.h"
#include "tests/recovery/end/WholeSamples.h"

namespace salvora {
namespace {

using test::FeedInPieces;
using test::PieceSizes;
using test::TBytes;
using test::TEndOutcome;

/// Feeds `bytes` in every piece size: the reader never ends nor rejects, and
/// its last possible end is `expected` whatever the pieces.
void ExpectLastPossibleEnd(TEndReader& reader, const TBytes& bytes, std::uint64_t expected, const std::string& what) {
  for (const std::size_t piece : PieceSizes()) {
    const TEndOutcome outcome = FeedInPieces(reader, bytes, piece);
    EXPECT_EQ(outcome.State, TEndState::More) << what << ", piece " << piece;
    EXPECT_EQ(outcome.LastPossibleEnd, expected) << what << ", piece " << piece;
    EXPECT_FALSE(reader.Continues(bytes.size())) << what;
  }
}

struct TPdfFile {
  const char* File;
  std::size_t Revisions;      // "%%EOF" markers in it
  const char* FirstLineEnd;   // after the first marker
  const char* LastLineEnd;    // after the last one
};

std::string PdfFileName(const testing::TestParamInfo<TPdfFile>& info) {
  std::string name = info.param.File;
  for (char& c : name) c = c == '.' ? '_' : c;
  return name;
}

class PdfEndFile : public testing::TestWithParam<TPdfFile> {};

// Every revision of a real file ends a possible file; the last one ends the whole file.
TEST_P(PdfEndFile, EndsAfterTheLastMarkerSeenSoFar) {
  const TBytes file = test::WholeSample(GetParam().File);
  ASSERT_FALSE(file.empty()) << GetParam().File;
  const auto reader = MakeEndReader("pdf");
  ASSERT_NE(reader, nullptr);
  std::vector<std::size_t> markers;
  for (std::size_t at = test::Find(file, "%%EOF"); at < file.size(); at = test::Find(file, "%%EOF", at + 1)) {
    markers.push_back(at);
  }
  ASSERT_EQ(markers.size(), GetParam().Revisions);
  const std::size_t firstEnd = markers.front() + 5 + std::string(GetParam().FirstLineEnd).size();
  const std::size_t lastEnd = markers.back() + 5 + std::string(GetParam().LastLineEnd).size();
  ASSERT_EQ(lastEnd, file.size()) << "the sample ends with its last marker's line";

  ExpectLastPossibleEnd(*reader, file, file.size(), "whole");
  TBytes followed = file;
  test::PutText(followed, "garbage after the file, without a marker\n");
  ExpectLastPossibleEnd(*reader, followed, file.size(), "followed");
  // Cut inside the last marker, the file could still end after the first revision.
  ExpectLastPossibleEnd(*reader, test::Prefix(file, markers.back() + 4), firstEnd, "cut inside the last marker");
  ExpectLastPossibleEnd(*reader, test::Prefix(file, markers.back() + 5), markers.back() + 5, "cut after it");
  ExpectLastPossibleEnd(*reader, test::Prefix(file, firstEnd), firstEnd, "first revision");
  ExpectLastPossibleEnd(*reader, test::Prefix(file, markers.front() + 4), 0, "first marker cut");
  // A broken last marker leaves the first revision's end.
  TBytes broken = file;
  broken[markers.back() + 2] = 'X';
  ExpectLastPossibleEnd(*reader, broken, firstEnd, "last marker broken");
}

INSTANTIATE_TEST_SUITE_P(Samples, PdfEndFile,
                         testing::Values(
                             // groff's page with an incremental update appended, its last line ended by CR LF.
                             TPdfFile{"updated.pdf", 2, "\n", "\r\n"},
                             // qpdf's linearized page: a marker after the first-page section.
                             TPdfFile{"linearized.pdf", 2, "\n", "\n"}),
                         PdfFileName);

struct TLineEndCase {
  const char* Bytes;
  std::uint64_t LastPossibleEnd;
  const char* Why;
};

TEST(PdfEndTest, TakesTheMarkersEndOfLineOnlyWhenItIsThere) {
  const auto reader = MakeEndReader("pdf");
  const std::vector<TLineEndCase> cases{
      {"%PDF-1.4\n%%EOF", 14, "no end of line"},
      {"%PDF-1.4\n%%EOF\n", 15, "LF"},
      {"%PDF-1.4\n%%EOF\r", 15, "CR"},
      {"%PDF-1.4\n%%EOF\r\n", 16, "CR LF"},
      {"%PDF-1.4\n%%EOF\n\r", 15, "LF CR: the CR starts something else"},
      {"%PDF-1.4\n%%EOF\n\n", 15, "one end of line only"},
      {"%PDF-1.4\n%%EOF\r\r", 15, "CR CR: one end of line only"},
      {"%PDF-1.4\n%%EOF  \n", 14, "blanks are no end of line"},
      {"%PDF-1.4\n%%%EOF\n", 16, "a third percent sign"},
      {"%PDF-1.4\n%%EO%%EOF\n", 19, "a broken marker before one"},
      {"%PDF-1.4\n%%EOF%%EOF\n", 20, "two markers together"},
      {"%PDF-1.4\n%%EOF\n1 0 obj\n", 15, "an update begun but not ended"},
      {"%PDF-1.4\n%%EOF\nxref\n%%EOF\r\n", 27, "two revisions"},
      {"%PDF-1.4\n%EOF\n%%EO\n%%eof\n", 0, "nothing like a marker"},
      {"", 0, "nothing fed"},
  };
  for (const TLineEndCase& c : cases) ExpectLastPossibleEnd(*reader, test::Text(c.Bytes), c.LastPossibleEnd, c.Why);
}

TEST(PdfEndTest, ResetForgetsTheLastFile) {
  const auto reader = MakeEndReader("pdf");
  const TBytes first = test::Text("%PDF-1.4\n%%EOF\n");
  ASSERT_EQ(reader->Feed(first.data(), first.size()), TEndState::More);
  EXPECT_EQ(reader->LastPossibleEnd(), 15u);
  reader->Reset();
  EXPECT_EQ(reader->LastPossibleEnd(), 0u);
  // A marker split by the reset is no marker: the second file's bytes count from 0.
  const TBytes start = test::Text("%%E");
  const TBytes rest = test::Text("OF\n");
  reader->Reset();
  ASSERT_EQ(reader->Feed(start.data(), start.size()), TEndState::More);
  reader->Reset();
  ASSERT_EQ(reader->Feed(rest.data(), rest.size()), TEndState::More);
  EXPECT_EQ(reader->LastPossibleEnd(), 0u);
}

}  // namespace
}  // namespace salvora
