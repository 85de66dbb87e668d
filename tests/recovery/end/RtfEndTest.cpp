// SPDX-License-Identifier: GPL-3.0-or-later
// The "rtf" end reader: an RTF document ends with the brace that closes its
// first group, and one line end after it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "recovery/EndRules.h"
#include "tests/recovery/end/CoverCases.h"
#include "tests/recovery/end/EndSamples.h"

namespace salvora {
namespace {

using test::Cut;
using test::ExpectEndsInHindsight;
using test::ExpectEndsWhereTheFileEnds;
using test::FeedFirst;
using test::FeedInPieces;
using test::Filler;
using test::Joined;
using test::PieceSizes;
using test::WholeSample;

using TBytes = std::vector<std::uint8_t>;

// Feeds whole, cut and handmade documents to the "rtf" end reader and checks the state it reports,
// the end it gives and what it says of positions it has not read yet. Each test gets one reader
// from Reader() and uses it again for all its cases and piece sizes, so state left over from an
// earlier document would show up as a wrong answer. Feeding comes first in each check: Covers,
// Continues and LastPossibleEnd are then asked about the document fed last. The cases fall into
// three groups: documents that end, bytes refused as no RTF, and cut documents that stay
// undecided.
std::unique_ptr<TEndReader> Reader() {
  auto reader = MakeEndReader("rtf");
  EXPECT_NE(reader, nullptr);
  return reader;
}

TBytes Text(const std::string& text) { return {text.begin(), text.end()}; }

// Gives the offset of the first match. A pattern that is absent gives bytes.size(), because
// std::search then returns the end, so a caller has to compare the result with the size before
// using it.
std::size_t Find(const TBytes& bytes, const std::string& pattern) {
  const auto at = std::search(bytes.begin(), bytes.end(), pattern.begin(), pattern.end());
  return static_cast<std::size_t>(at - bytes.begin());
}

TEST(RtfEndTest, EndsWithTheClosingBraceOfRealDocuments) {
  auto reader = Reader();
  // LibreOffice ends its documents with the brace alone: the end shows in hindsight.
  const TBytes libreoffice = WholeSample("rtf-libreoffice.rtf");
  // The hindsight check needs a sample that stops at the brace; a line end after it would settle
  // the end at once.
  ASSERT_EQ(libreoffice.back(), '}');
  ExpectEndsInHindsight(*reader, libreoffice, libreoffice.size());
  // Written by hand, with CR LF after the brace: known once the LF is read.
  const TBytes binary = WholeSample("rtf-binary.rtf");
  // Brace, CR and LF are the last three bytes, so the brace is at size - 3.
  ASSERT_EQ(binary[binary.size() - 3], '}');
  ExpectEndsWhereTheFileEnds(*reader, binary, binary.size());
}

TEST(RtfEndTest, BinaryDataIsPassedOverWhateverItHolds) {
  const TBytes file = WholeSample("rtf-binary.rtf");
  const std::size_t bin = Find(file, "\\bin1203 ");
  // Find returns the size when the word is absent, and the offsets derived below would then lie
  // outside the file.
  ASSERT_LT(bin, file.size());
  // The word is 9 bytes long: a backslash, three letters, four digits and the one space that
  // belongs to the word, not to the data.
  const std::size_t data = bin + 9;
  const TBytes picture(file.begin() + static_cast<std::ptrdiff_t>(data),
                       file.begin() + static_cast<std::ptrdiff_t>(data + 1203));
  // Shows that the sample can tell the two readings apart: with more closing than opening braces
  // in the picture, a reader that counted them would lose track of the groups.
  ASSERT_GT(std::count(picture.begin(), picture.end(), '}'), std::count(picture.begin(), picture.end(), '{'))
      << "the picture's bytes would close the document if they were read as text";
  auto reader = Reader();
  // A start inside the picture, of any format, is part of the document.
  test::ExpectCovers(*reader, file,
                     {
                         {"at \\bin", bin, false},
                         {"at the binary data", data, true},
                         {"inside it", data + 600, true},
                         {"at its last byte", data + 1202, true},
                         {"after it", data + 1203, false},
                         {"after the closing brace", file.size() - 2, false},
                     });
  // Every byte fed is kept: the brace closes the document, a line end may follow.
  EXPECT_EQ(FeedFirst(*reader, file, file.size() - 2), TEndState::More);
  // The bytes fed stop right after the closing brace, which is at size - 3, so the possible end
  // equals the number of bytes fed. With the CR fed as well it moves on by one.
  EXPECT_EQ(reader->LastPossibleEnd(), file.size() - 2) << "after the brace";
  EXPECT_EQ(FeedFirst(*reader, file, file.size() - 1), TEndState::More);
  EXPECT_EQ(reader->LastPossibleEnd(), file.size() - 1) << "after the brace and the CR";
  // The most a 32-bit parameter announces is passed over too.
  const TBytes largest = Text("{\\rtf1{\\pict\\bin2147483647 ");
  EXPECT_EQ(FeedFirst(*reader, largest, largest.size()), TEndState::More);
  // The data would begin at largest.size(), so its last byte is at that offset plus 2147483646,
  // and one further is text again. None of the data is fed: the answers rest on the parameter
  // alone.
  EXPECT_TRUE(reader->Covers(largest.size() + 2147483646, {}));
  EXPECT_TRUE(reader->Continues(largest.size() + 2147483646));
  EXPECT_FALSE(reader->Covers(largest.size() + 2147483647, {}));
  EXPECT_FALSE(reader->Continues(largest.size() + 2147483647));
  // Without \bin's number the picture is read as text, which it is not.
  TBytes unsized = file;
  // Offset 4 from the backslash is the first digit, so the word becomes \binx with the parameter
  // 203 and no longer announces any data.
  unsized[bin + 4] = 'x';
  EXPECT_EQ(FeedInPieces(*reader, unsized, 512).State, TEndState::NotThis);
}

struct TBraceCase {
  const char* What;
  std::string Document;  // its end is that of the string; a byte follows
};

// Many rows are built so that counting raw braces gives a wrong end. In the row with \bin4, a
// space and six closing braces, the first four are data and the last two close the picture group
// and the document; a raw count would stop at the second.
TEST(RtfEndTest, CountsOnlyTheBracesThatOpenAndCloseGroups) {
  const std::vector<TBraceCase> cases{
      {"the smallest document", "{\\rtf1}"},
      {"groups inside", "{\\rtf1{\\fonttbl{\\f0 Times;}}{\\*\\generator x;}text}"},
      {"escaped braces", "{\\rtf1 \\{\\{\\{ text \\}}"},
      {"an escaped backslash before a brace", "{\\rtf1 a\\\\}"},
      {"escaped backslashes and braces", "{\\rtf1 \\\\\\{\\\\\\}}"},
      {"a hex escape of a brace is text", "{\\rtf1 \\'7d\\'7b}"},
      {"a control word ended by a brace", "{\\rtf1{\\b}}"},
      {"a negative parameter ended by a brace", "{\\rtf1{\\li-360}}"},
      {"a word of 32 letters", "{\\rtf1\\abcdefghijklmnopqrstuvwxyzabcdef}"},
      {"binary data after the space", "{\\rtf1{\\pict\\bin4 }}}}}}"},
      {"binary data without a space", "{\\rtf1{\\pict\\bin4}}}}}}"},
      {"binary data of one byte", "{\\rtf1\\bin1}}"},
      {"binary data of a backslash and a brace", "{\\rtf1\\bin2 \\{}"},
      {"\\bin0 announces nothing", "{\\rtf1{\\bin0 }}"},
      {"\\bin without a number is no binary data", "{\\rtf1\\bin }"},
      {"\\binary is another word", "{\\rtf1\\binary4 }"},
      {"\\bi is another word", "{\\rtf1\\bi4 }"},
      {"a word after \\bin data", "{\\rtf1\\bin2 }}\\par}"},
      {"tabs, form feeds and line ends in the text", "{\\rtf1\ta\fb\r\nc\\\r\n}"},
      {"eight-bit text", "{\\rtf1 caf\xe9 na\xefve}"},
  };
  auto reader = Reader();
  for (const TBraceCase& c : cases) {
    const TBytes document = Text(c.Document);
    // The same document cut into different pieces has to give the same end, so a word, an escape
    // or binary data split between two pieces must be carried over.
    for (const std::size_t piece : PieceSizes()) {
      // The X settles the end. After a bare closing brace the state would stay More, as a line end
      // might follow; X is none, so it is not counted in.
      const auto outcome = FeedInPieces(*reader, Joined(document, Text("X")), piece);
      EXPECT_EQ(outcome.State, TEndState::Ended) << c.What << ", piece " << piece;
      EXPECT_EQ(outcome.End, document.size()) << c.What << ", piece " << piece;
    }
  }
}

struct TLineEndCase {
  const char* After;
  TEndState State;
  std::uint64_t End;  // where it ends, or may end
  const char* Why;
};

TEST(RtfEndTest, TakesOneLineEndAfterTheBrace) {
  const std::string document = "{\\rtf1 x}";  // 9 bytes
  const std::vector<TLineEndCase> cases{
      {"", TEndState::More, 9, "nothing after it yet"},
      {"\n", TEndState::Ended, 10, "LF"},
      {"\r", TEndState::More, 10, "CR: an LF may follow"},
      {"\r\n", TEndState::Ended, 11, "CR LF"},
      {"\n\n", TEndState::Ended, 10, "one line end only"},
      {"\n\r", TEndState::Ended, 10, "LF CR: the CR is no part of it"},
      {"\r\r", TEndState::Ended, 10, "CR CR"},
      {"\rx", TEndState::Ended, 10, "CR then text"},
      {" \n", TEndState::Ended, 9, "a blank is no line end"},
      {"{\\rtf1 y}", TEndState::Ended, 9, "another document"},
  };
  auto reader = Reader();
  for (const TLineEndCase& c : cases) {
    const TBytes bytes = Text(document + c.After);
    for (const std::size_t piece : PieceSizes()) {
      const auto outcome = FeedInPieces(*reader, bytes, piece);
      EXPECT_EQ(outcome.State, c.State) << c.Why << ", piece " << piece;
      // While the state is More there is no final end, so the expected number is compared with the
      // last possible one: for a lone CR that is 10, the CR included.
      EXPECT_EQ(c.State == TEndState::Ended ? outcome.End : outcome.LastPossibleEnd, c.End)
          << c.Why << ", piece " << piece;
      // The end is the first offset outside the document, and this holds even while an LF could
      // still move it.
      EXPECT_FALSE(reader->Continues(c.End)) << c.Why;
    }
  }
  // The CR's end is known once anything follows it.
  const auto followed = FeedInPieces(*reader, Joined(Text(document + "\r"), Filler()), 512);
  EXPECT_EQ(followed.State, TEndState::Ended);
  EXPECT_EQ(followed.End, 10u);
  // Offset 9 is the CR itself, one before the end at 10, so it still belongs to the document.
  EXPECT_TRUE(reader->Continues(9));
}

TEST(RtfEndTest, BytesThatAreNoRtfDocumentAreNotThisFormat) {
  // The strings holding a NUL are given with their length, as a plain literal would stop at the
  // NUL. Several rows lie just past a limit that other tests here accept: 33 letters against 32,
  // and 2147483648 against 2147483647.
  const std::vector<std::pair<const char*, std::string>> cases{
      {"no brace first", "\\rtf1 x}"},
      {"a blank before the word", "{ \\rtf1 x}"},
      {"another word first", "{\\rtx1 x}"},
      {"upper case", "{\\RTF1 x}"},
      {"a NUL in the text", std::string("{\\rtf1 a\0b}", 11)},
      {"an escape character in the text", "{\\rtf1 a\x1b[0m}"},
      {"a NUL after a backslash", std::string("{\\rtf1 \\\0}", 10)},
      {"a control word of 33 letters", "{\\rtf1\\abcdefghijklmnopqrstuvwxyzabcdefg}"},
      {"a parameter of 11 digits", "{\\rtf1\\fs12345678901 x}"},
      {"binary data of a negative length", "{\\rtf1\\bin-4 abcd}"},
      {"binary data longer than a 32-bit parameter gives", "{\\rtf1\\bin2147483648 abcd}"},
      {"filler", ""},
  };
  auto reader = Reader();
  for (const auto& [what, document] : cases) {
    for (const std::size_t piece : {std::size_t{1}, std::size_t{512}}) {
      // Filler follows so that the reader has bytes left to decide on; in the last row it is the
      // whole input.
      const auto outcome = FeedInPieces(*reader, Joined(Text(document), Filler()), piece);
      EXPECT_EQ(outcome.State, TEndState::NotThis) << what << ", piece " << piece;
      // Once refused, the reader claims nothing further on and keeps no possible end, even where
      // braces have gone by.
      EXPECT_FALSE(reader->Continues(outcome.FedWhenKnown)) << what;
      EXPECT_EQ(reader->LastPossibleEnd(), 0u) << what;
    }
  }
}

TEST(RtfEndTest, ADocumentCutShortOrMissingABraceNeverEnds) {
  const TBytes file = WholeSample("rtf-libreoffice.rtf");
  auto reader = Reader();
  // The cuts fall inside the first control word, further on in the document, and just before the
  // closing brace.
  for (const std::uint64_t cut : {std::uint64_t{5}, std::uint64_t{600}, file.size() - 1}) {
    const auto outcome = FeedInPieces(*reader, Cut(file, cut), 512);
    EXPECT_EQ(outcome.State, TEndState::More) << cut;
    // Zero means that no closing brace of the first group has been seen, so there is no place to
    // cut at.
    EXPECT_EQ(outcome.LastPossibleEnd, 0u) << cut;
    EXPECT_FALSE(reader->Continues(cut)) << cut << ": only binary data is known to go on";
  }
  // The last brace lost: the bytes after it decide; here the next document's.
  const TBytes unclosed = Joined(Cut(file, file.size() - 1), WholeSample("rtf-binary.rtf"));
  // The second document closes as many groups as it opens, so the depth comes back to one, not to
  // zero. Whether the reader then waits or refuses is left open.
  EXPECT_NE(FeedInPieces(*reader, unclosed, 512).State, TEndState::Ended) << "one group stays open";
}

}  // namespace
}  // namespace salvora
