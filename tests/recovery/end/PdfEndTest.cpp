// SPDX-License-Identifier: GPL-3.0-or-later
// The PDF end reader: the last "%%EOF" line, known only once the bytes after
// it cannot begin an update, and the streams of known length inside.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "recovery/EndRules.h"
#include "tests/recovery/EndReaderTesting.h"
#include "tests/recovery/end/TrimRunTesting.h"
#include "tests/recovery/end/WholeSamples.h"

namespace salvora {
namespace {

using namespace std::string_view_literals;
using test::FeedInPieces;
using test::PieceSizes;
using test::TBytes;
using test::TEndOutcome;

/// Feeds `bytes` in every piece size: the reader never ends nor rejects, and
/// its last possible end is `expected` whatever the pieces.
void ExpectLastPossibleEnd(TEndReader& reader, const TBytes& bytes, std::uint64_t expected, const std::string& what) {
  for (const std::size_t piece : PieceSizes()) {
    // Binary bytes after the last marker end the file at once; text leaves
    // the end where it would be were the file interrupted there.
    const TEndOutcome outcome = FeedInPieces(reader, bytes, piece);
    EXPECT_NE(outcome.State, TEndState::NotThis) << what << ", piece " << piece;
    if (expected == 0) {
      EXPECT_EQ(outcome.State, TEndState::More) << what << ", piece " << piece;
    }
    const std::uint64_t known = outcome.State == TEndState::Ended ? outcome.End : outcome.LastPossibleEnd;
    EXPECT_EQ(known, expected) << what << ", piece " << piece;
    EXPECT_FALSE(reader.Continues(bytes.size())) << what;
  }
}

struct TPdfFile {
  const char* File;
  std::size_t Revisions;     // "%%EOF" markers in it
  const char* FirstLineEnd;  // after the first marker
  const char* LastLineEnd;   // after the last one
};

std::string PdfFileName(const testing::TestParamInfo<TPdfFile>& info) {
  std::string name = info.param.File;
  for (char& c : name) c = c == '.' || c == '-' ? '_' : c;
  return name;
}

class PdfEndFile : public testing::TestWithParam<TPdfFile> {};

// A real file ends after its last marker once bytes follow that no update
// begins with; until then, or after a marker an update follows, every byte
// may still be the file's.
TEST_P(PdfEndFile, EndsAfterTheLastMarkerOnceNoUpdateCanFollow) {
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
  const TBytes zeros(700, 0);

  ExpectLastPossibleEnd(*reader, file, 0, "whole: an update may follow");
  ExpectLastPossibleEnd(*reader, test::Joined(file, zeros), file.size(), "followed by zeros");
  ExpectLastPossibleEnd(*reader, test::Joined(file, test::Text("garbage after the file, without a marker\n")),
                        file.size(), "followed by text");
  ExpectLastPossibleEnd(*reader, test::Joined(test::Prefix(file, firstEnd), zeros), firstEnd,
                        "the first revision, then zeros");
  if (markers.size() > 1) {
    // An update begun after the first marker: cut inside it, every byte may be the file's.
    ExpectLastPossibleEnd(*reader, test::Joined(test::Prefix(file, markers.back() + 4), zeros), 0,
                          "cut inside the last marker");
    TBytes broken = file;
    broken[markers.back() + 2] = 'X';
    ExpectLastPossibleEnd(*reader, test::Joined(broken, zeros), 0, "last marker broken");
  }
}

INSTANTIATE_TEST_SUITE_P(Samples, PdfEndFile,
                         testing::Values(
                             // groff's page with an incremental update appended, its last line ended by CR LF.
                             TPdfFile{"updated.pdf", 2, "\n", "\r\n"},
                             // qpdf's linearized page: a marker after the first-page section.
                             TPdfFile{"linearized.pdf", 2, "\n", "\n"},
                             // img2pdf's page of one JPEG.
                             TPdfFile{"pdf-image.pdf", 1, "\n", "\n"}),
                         PdfFileName);

struct TAfterCase {
  std::string_view Bytes;
  std::uint64_t LastPossibleEnd;
  const char* Why;
};

// "%PDF-1.4\n" is 9 bytes: a first marker ends at 14, its line at 15 or 16.
TEST(PdfEndTest, TheBytesAfterTheLastMarkerTellWhetherAnUpdateMayFollow) {
  const auto reader = MakeEndReader("pdf");
  const std::vector<TAfterCase> cases{
      {"%PDF-1.4\n%%EOF"sv, 0, "nothing after the marker"},
      {"%PDF-1.4\n%%EOF\n"sv, 0, "its end of line"},
      {"%PDF-1.4\n%%EOF\n\0"sv, 15, "LF, then a zero byte"},
      {"%PDF-1.4\n%%EOF\r\0"sv, 15, "CR"},
      {"%PDF-1.4\n%%EOF\r\n\0"sv, 16, "CR LF"},
      {"%PDF-1.4\n%%EOF\n\r\0"sv, 15, "LF CR: the CR is white space after the line"},
      {"%PDF-1.4\n%%EOF\r\r\0"sv, 15, "CR CR: one end of line only"},
      {"%PDF-1.4\n%%EOF\0"sv, 14, "no end of line"},
      {"%PDF-1.4\n%%EOF  \n\0"sv, 14, "blanks are no end of line"},
      {"%PDF-1.4\n%%EOF\n\n \t\r\n\f\x7F"sv, 15, "white space, then a binary byte"},
      {"%PDF-1.4\n%%%EOF\n\0"sv, 16, "a third percent sign"},
      {"%PDF-1.4\n%%EO%%EOF\n\0"sv, 19, "a broken marker before one"},
      {"%PDF-1.4\n%%EOF%%EOF\n\0"sv, 20, "two markers together"},
      {"%PDF-1.4\n%%EOF\n1 0 obj\n"sv, 0, "an update begun"},
      {"%PDF-1.4\n%%EOF\n12 3 obj<<>>\0\0"sv, 0, "an update begun, then anything"},
      {"%PDF-1.4\n%%EOF\n1 0 ob"sv, 0, "an object's head cut short"},
      {"%PDF-1.4\n%%EOF\nxref\n0 1\n"sv, 0, "a cross-reference section"},
      {"%PDF-1.4\n%%EOF\ntrailer<<>>"sv, 0, "a trailer"},
      {"%PDF-1.4\n%%EOF\r\nstartxref\n9\n"sv, 0, "startxref"},
      {"%PDF-1.4\n%%EOF\nx"sv, 0, "a keyword's first letter"},
      {"%PDF-1.4\n%%EOF\n% a comment\n"sv, 0, "a comment may come before an update"},
      {"%PDF-1.4\n%%EOF\n% a comment\n\0"sv, 15, "a comment, then a zero byte"},
      {"%PDF-1.4\n%%EOF\nxrefs"sv, 15, "a longer word than the keyword"},
      {"%PDF-1.4\n%%EOF\nxray"sv, 15, "no keyword"},
      {"%PDF-1.4\n%%EOF\n1 0 R\n"sv, 15, "a reference is no object"},
      {"%PDF-1.4\n%%EOF\n1 obj"sv, 15, "no generation"},
      {"%PDF-1.4\n%%EOF\nGarbage"sv, 15, "text no update begins with"},
      {"%PDF-1.4\n%%EOF\nGarbage\n%%EOF\n"sv, 0, "text, then another marker, then nothing"},
      {"%PDF-1.4\n%%EOF\nGarbage\n%%EOF\n\0"sv, 29, "after text a later marker counts"},
      {"%PDF-1.4\n%%EOF\n\0\0%%EOF\n\0"sv, 15, "after binary bytes no marker is the file's"},
      {"%PDF-1.4\n%%EOF\nxref\n%%EOF\r\n\0"sv, 27, "two revisions"},
      {"%PDF-1.4\n%EOF\n%%EO\n%%eof\n\0"sv, 0, "nothing like a marker"},
      {""sv, 0, "nothing fed"},
  };
  for (const TAfterCase& c : cases) ExpectLastPossibleEnd(*reader, test::Text(c.Bytes), c.LastPossibleEnd, c.Why);
}

TEST(PdfEndTest, ResetForgetsTheLastFile) {
  const auto reader = MakeEndReader("pdf");
  const TBytes first = test::Text("%PDF-1.4\n%%EOF\n\0"sv);
  ASSERT_EQ(reader->Feed(first.data(), first.size()), TEndState::Ended) << "a binary byte after the marker's line";
  EXPECT_EQ(reader->End(), 15u);
  reader->Reset();
  EXPECT_EQ(reader->LastPossibleEnd(), 0u);
  EXPECT_EQ(reader->End(), 0u);
  // A marker split by the reset is no marker: the second file's bytes count from 0.
  const TBytes start = test::Text("%%E");
  const TBytes rest = test::Text("OF\n\0"sv);
  reader->Reset();
  ASSERT_EQ(reader->Feed(start.data(), start.size()), TEndState::More);
  reader->Reset();
  ASSERT_EQ(reader->Feed(rest.data(), rest.size()), TEndState::More);
  EXPECT_EQ(reader->LastPossibleEnd(), 0u);
}

struct TStreamCase {
  std::string Dictionary;
  std::string LineEnd;  // after "stream"
  bool Known;           // the data's length is known
  const char* Why;
};

// One object whose stream holds 600 bytes (a JPEG's first bytes among them),
// then the file's marker and zeros. A start inside the data is part of the
// file when the dictionary gives the length directly.
TEST(PdfEndTest, StartsInsideAStreamOfDirectLengthArePartOfTheFile) {
  const std::vector<TStreamCase> cases{
      {"<< /Length 600 >>", "\n", true, "a direct length"},
      {"<< /Length 600 >>", "\r\n", true, "CR LF after the keyword"},
      {"<</Length 600/Filter/DCTDecode>>", "\n", true, "no blanks"},
      {"<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
       "/Filter /DCTDecode /Length 600 >>",
       "\n", true, "an image's dictionary"},
      {"<< /DecodeParms << /Length 3 >> /Length 600 >>", "\n", true, "a /Length inside a dictionary inside"},
      {"<< /Length 600 /Title (a >> b \\) (stream)) /ID [<0A1B> <2C3D>] >>", "\n", true,
       "strings, arrays and hex strings"},
      {"<< /Length 600 % a comment >>\n>>", "\n", true, "a comment"},
      {"<< /Length 5 0 R >>", "\n", false, "an indirect length"},
      {"<< /Length1 600 >>", "\n", false, "only /Length1"},
      {"<< /Length 600.0 >>", "\n", false, "a real number"},
      {"<< /Length -600 >>", "\n", false, "a negative number"},
      {"<< /Length 600 >>", "\r", false, "CR alone: where the data begins is not sure"},
      {"<< /Length 600 " + std::string(3000, ' ') + ">>", "\n", false, "a dictionary too long to keep"},
      {"<< /Length 600 ", "\n", false, "a dictionary not closed"},
      {"<< /Length 600 >> 7", "\n", false, "more than a dictionary"},
  };
  std::string data = "\xFF\xD8\xFF\xE0";
  data.resize(600, 'x');
  const auto reader = MakeEndReader("pdf");
  const TBytes next(512, 0xFF);
  for (const TStreamCase& c : cases) {
    std::string text = "%PDF-1.4\n1 0 obj\n" + c.Dictionary + "\nstream" + c.LineEnd;
    const std::size_t dataAt = text.size();
    text += data + "\nendstream\nendobj\nstartxref\n9\n%%EOF\n";
    const std::size_t end = text.size();
    text += std::string(10, '\0');
    const TBytes file = test::Text(text);
    for (const std::size_t offset : {dataAt, dataAt + 1, dataAt + 599}) {
      ASSERT_EQ(FeedInPieces(*reader, test::Prefix(file, offset), 7).State, TEndState::More);
      EXPECT_EQ(reader->Covers(offset, next), c.Known) << c.Why << ", offset " << offset - dataAt;
      EXPECT_EQ(reader->LastPossibleEnd(), 0u) << c.Why;
    }
    FeedInPieces(*reader, test::Prefix(file, dataAt + 600), 7);
    EXPECT_FALSE(reader->Covers(dataAt + 600, next)) << c.Why << ": after the data";
    ExpectLastPossibleEnd(*reader, file, end, c.Why);
  }
  // No object around the stream: its dictionary is not known.
  const TBytes bare = test::Text("%PDF-1.4\n<< /Length 600 >>\nstream\n" + data);
  FeedInPieces(*reader, test::Prefix(bare, bare.size() - 100), 512);
  EXPECT_FALSE(reader->Covers(bare.size() - 100, next));
}

// A stream of known length is passed over whole: a marker in its data, even
// one followed by zeros, is data; the file is not cut there.
TEST(PdfEndTest, AMarkerInsideAStreamOfKnownLengthIsData) {
  const std::string data = std::string("%%EOF\n", 6) + std::string(200, '\0') + "%%EOF\nGarbage";
  std::string text = "%PDF-1.4\n1 0 obj\n<< /Length " + std::to_string(data.size()) + " >>\nstream\n";
  const std::size_t dataAt = text.size();
  text += data + "\nendstream\nendobj\n%%EOF\n";
  const std::size_t end = text.size();
  const auto reader = MakeEndReader("pdf");
  ExpectLastPossibleEnd(*reader, test::Text(text.substr(0, dataAt + 100)), 0, "interrupted inside the stream");
  ExpectLastPossibleEnd(*reader, test::Text(text + std::string(20, '\0')), end, "whole, then zeros");
  // After text no update begins with, a stream of known length still holds every byte fed inside it.
  const std::string odd = "%PDF-1.4\n%%EOF\nGarbage\n1 0 obj\n<< /Length 300 >>\nstream\n" + std::string(300, 'x');
  ExpectLastPossibleEnd(*reader, test::Text(odd.substr(0, odd.size() - 100)), 0, "inside a stream after text");
  ExpectLastPossibleEnd(*reader, test::Text(odd), 15, "after the stream");
}

// img2pdf's page of one JPEG, its title as long as puts the image's data at 1024.
TEST(PdfEndTest, AJpegStreamOnASectorIsPartOfTheFile) {
  const TBytes pdf = test::WholeSample("pdf-image.pdf");
  const TBytes jpeg = test::WholeSample("photo.jpg");
  ASSERT_TRUE(std::equal(jpeg.begin(), jpeg.end(), pdf.begin() + 1024)) << "the JPEG at 1024";
  const TBytes sector(jpeg.begin(), jpeg.begin() + 512);
  const auto reader = MakeEndReader("pdf");
  for (const std::size_t offset : {std::size_t{1024}, 1024 + jpeg.size() - 1}) {
    ASSERT_EQ(FeedInPieces(*reader, test::Prefix(pdf, offset), 512).State, TEndState::More);
    EXPECT_TRUE(reader->Covers(offset, sector)) << offset;
  }
  FeedInPieces(*reader, test::Prefix(pdf, 1024 + jpeg.size()), 512);
  EXPECT_FALSE(reader->Covers(1024 + jpeg.size(), sector));
  FeedInPieces(*reader, test::Prefix(pdf, 1023), 512);
  EXPECT_FALSE(reader->Covers(1023, sector)) << "before the keyword's end of line is read";
}

// Through the run: a PDF whose JPEG image begins on a sector, then a ZIP whose
// stored JPEG does. Without trimming each JPEG begins a file of its own and
// cuts its container short; trimmed, each container is one file, whole.
TEST(ContainerRunTest, AJpegOnASectorInsideAPdfOrAZipIsPartOfIt) {
  const TBytes pdf = test::WholeSample("pdf-image.pdf");
  const TBytes zip = test::WholeSample("jpeg-stored.zip");
  test::TMedium medium;
  medium.Put(0, pdf);
  const std::size_t zipAt = pdf.size() / 512 + 3;
  medium.Put(zipAt, zip);
  medium.Extend(zipAt + zip.size() / 512 + 3);

  const std::vector<test::TRecovered> plain = test::RecoverFrom(medium, false);
  ASSERT_EQ(plain.size(), 4u);
  EXPECT_EQ(plain[1].FirstSector, 2u) << "the PDF's JPEG";
  EXPECT_EQ(plain[3].FirstSector, zipAt + 1) << "the ZIP's JPEG";

  const std::vector<test::TRecovered> trimmed = test::RecoverFrom(medium, true);
  ASSERT_EQ(trimmed.size(), 2u);
  EXPECT_EQ(trimmed[0].FirstSector, 0u);
  EXPECT_EQ(trimmed[0].Bytes, pdf) << "cut after its marker's line: zeros follow";
  EXPECT_TRUE(trimmed[0].EndFound);
  EXPECT_EQ(trimmed[1].FirstSector, zipAt);
  EXPECT_EQ(trimmed[1].Bytes, zip);
  EXPECT_TRUE(trimmed[1].EndFound);
}

}  // namespace
}  // namespace salvora
