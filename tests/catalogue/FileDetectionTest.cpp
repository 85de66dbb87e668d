// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of recovery-script matching.

#include "catalogue/FileDetection.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace salvora {
namespace {

// Checks script matching from several sides: tables of single scripts, catalogues of several
// formats, the integer parser, the script check, and random scripts compared with a slow
// reference. The usual path builds formats in a TDataStorage, lets TFileMatcher::Prepare() sort
// them, count their lines and collect problems, and then passes sectors to Detect(). Prepare() has
// to come before any expected match, and the reference depends on it too, since it reads the
// sorted order and LineCount from the same storage. A malformed entry ends the whole search once
// the walk reaches it, so many cases are about which entries a sector can reach.
std::vector<std::uint8_t> Sector(std::initializer_list<int> head, std::size_t size = 512) {
  // The 0x5A filler gives bytes a case leaves out a known non-zero value, so a comparison with 0
  // or 255 cannot succeed there by accident.
  std::vector<std::uint8_t> bytes(size, 0x5A);
  std::size_t i = 0;
  // at() throws if a case lists more head bytes than the sector holds, instead of writing past the
  // buffer.
  for (const int b : head) bytes.at(i++) = static_cast<std::uint8_t>(b);
  return bytes;
}

// Prefix and extension are derived from the title, so a test can tell from the output strings
// which format matched: title "B" must give "pre_B" and "ext_B".
TFormat Format(std::string title, std::string script, std::int32_t order = 0, bool search = true) {
  TFormat f;
  f.Title = std::move(title);
  f.ScanBytes = std::move(script);
  f.Order = order;
  f.Search = search;
  f.FilePrefix = "pre_" + f.Title;
  f.FileExtension = "ext_" + f.Title;
  return f;
}

// The matcher's rules, read from the script text for every sector exactly as
// they are stated. The compiled matcher must agree with it on every input.
const TFormat* ReferenceDetect(const TDataStorage& storage, const std::uint8_t* sector, std::uint32_t size) {
  // Blank means every character up to and including the space, so tabs and line breaks count. The
  // unsigned cast keeps bytes from 0x80 up from turning negative and passing as blank.
  auto isBlank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
  auto trim = [&](std::string s) {
    while (!s.empty() && isBlank(s.front())) s.erase(s.begin());
    while (!s.empty() && isBlank(s.back())) s.pop_back();
    return s;
  };
  // isBreak returns the length of the break starting at i, or 0 for an ordinary character. Empty
  // pieces between breaks are kept.
  auto cut = [](const std::string& s, auto isBreak) {
    std::vector<std::string> parts;
    std::string piece;
    for (std::size_t i = 0; i < s.size(); ++i) {
      const int len = isBreak(s, i);
      if (len == 0) {
        piece += s[i];
        continue;
      }
      parts.push_back(piece);
      piece.clear();
      // The loop adds one itself, so only the rest of the break is skipped here: 1 more for CR LF,
      // 0 for a single character.
      i += static_cast<std::size_t>(len) - 1;
    }
    // An empty last piece is dropped, so one trailing comma is harmless: "0=#255," gives one
    // entry. "0=#255,," gives two, the second empty, and that empty last entry keeps the line from
    // matching.
    if (!piece.empty()) parts.push_back(piece);
    return parts;
  };
  // CR LF is one break of length 2, but LF CR is two breaks with an empty line between them.
  auto lineBreak = [](const std::string& s, std::size_t i) {
    if (s[i] == '\r') return (i + 1 < s.size() && s[i + 1] == '\n') ? 2 : 1;
    return s[i] == '\n' ? 1 : 0;
  };
  auto comma = [](const std::string& s, std::size_t i) { return s[i] == ',' ? 1 : 0; };

  for (int f = 0; f < storage.Formats.Count(); ++f) {
    const TFormat& format = storage.Formats[f];
    // Skipped before its script is read, so a malformed entry in a format that is not searched
    // cannot end the search.
    if (!format.Search) continue;
    // Trimming the whole script before cutting removes blank lines at both ends, while those in
    // the middle stay and count as lines.
    const auto lines = cut(trim(format.ScanBytes), lineBreak);
    // at() below throws if LineCount exceeds the lines cut here, so a count that is too high shows
    // up as a failure.
    for (int l = 0; l < format.LineCount; ++l) {
      const auto entries = cut(lines.at(static_cast<std::size_t>(l)), comma);
      for (std::size_t e = 0; e < entries.size(); ++e) {
        const std::string& entry = entries[e];
        const auto eq = entry.find('=');
        // An entry without "=" compares nothing and is passed over. As the last entry of a line it
        // still prevents a match, because only a successful comparison can return the format.
        if (eq == std::string::npos) continue;
        std::int32_t offset = 0;
        // The offset is read before "#" is looked for, so "q=5" is malformed although it has no
        // value to compare. Returning here, not just leaving the line, is what hides all later
        // formats.
        if (!ParseScriptInteger(entry.substr(0, eq), offset)) return nullptr;
        // The search starts after "=", so "0=byte#255" compares with 255, while in "0#9=#255" the
        // first "#" belongs to the offset text and makes it malformed.
        const auto hash = entry.find('#', eq + 1);
        if (hash == std::string::npos) continue;
        std::int32_t value = 0;
        // The value is parsed before the offset is checked against the sector, so a bad value ends
        // the search even when its offset lies outside.
        if (!ParseScriptInteger(entry.substr(hash + 1), value)) return nullptr;
        // The sign test must come first: cast to unsigned, -1 would become 4294967295. A false
        // result also stops the next line from reading the sector at all.
        const bool inside = offset >= 0 && static_cast<std::uint32_t>(offset) < size;
        // Only the low eight bits of the value count: -1 and 511 both compare as 255, and 256
        // compares as 0. A mismatch gives up this line only; the next line is an alternative.
        if (!inside || sector[offset] != static_cast<std::uint8_t>(value)) break;
        if (e + 1 == entries.size()) return &format;
      }
    }
  }
  return nullptr;
}

struct TRuleCase {
  // Used as the test's name suffix, so it must be unique in the table and made of characters
  // GoogleTest accepts in names.
  const char* Name;
  const char* Script;
  std::vector<std::uint8_t> Sector;
  bool Expected;
};

class FileDetectionRules : public ::testing::TestWithParam<TRuleCase> {};

TEST_P(FileDetectionRules, SingleFormat) {
  const TRuleCase& c = GetParam();
  TDataStorage storage;
  storage.Formats.Add(Format("A", c.Script));
  TFileMatcher matcher;
  matcher.Prepare(storage);

  // Preset so the checks below can tell that a failed detection leaves both output strings as they
  // were.
  std::string prefix = "untouched", extension = "untouched";
  const bool found =
      matcher.DetectFileStart(c.Sector.data(), static_cast<std::uint32_t>(c.Sector.size()), prefix, extension);
  EXPECT_EQ(found, c.Expected);
  EXPECT_EQ(prefix, c.Expected ? "pre_A" : "untouched");
  EXPECT_EQ(extension, c.Expected ? "ext_A" : "untouched");
}

// A false result has two different causes here. "OffsetPastSector" passes 0=#1 and then fails
// because 600 is not below 512; "DecimalOverflowMalformed" ends the search because 2147483648 does
// not fit a signed 32-bit integer. "DecimalMinimum" matches a zero byte, since the low eight bits
// of -2147483648 are 0. In "LfAndCrBreaks" the sector holds 3, so two lines fail before the third
// matches.
INSTANTIATE_TEST_SUITE_P(
    Table, FileDetectionRules,
    ::testing::Values(
        TRuleCase{"Plain", "0=#255,1=#216,2=#255", Sector({0xFF, 0xD8, 0xFF, 0xE0}), true},
        TRuleCase{"ThirdDiffers", "0=#255,1=#216,2=#255", Sector({0xFF, 0xD8, 0x00}), false},
        TRuleCase{"Trimmed", "0 = #255 , 1=# 216", Sector({0xFF, 0xD8}), true},
        TRuleCase{"TrimmedTabs", "\t0\t=#\t255\t", Sector({0xFF}), true},
        TRuleCase{"Hex", "0=#$FF,1=#xD8,2=#0XFF,3=#0x1f,4=#X0a", Sector({0xFF, 0xD8, 0xFF, 0x1F, 0x0A}), true},
        TRuleCase{"HexOffset", "$10=#1", Sector({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}), true},
        TRuleCase{"MinusOne", "0=#-1", Sector({0xFF}), true},
        TRuleCase{"Wraps511", "0=#511", Sector({0xFF}), true},
        TRuleCase{"Wraps256", "0=#256", Sector({0x00}), true},
        TRuleCase{"HexPatternAllOnes", "0=#$FFFFFFFF", Sector({0xFF}), true},
        TRuleCase{"PlusSign", "+1=#+2", Sector({0, 2}), true},
        TRuleCase{"TextBetweenIgnored", "0=byte#255", Sector({0xFF}), true},
        TRuleCase{"HashBeforeEqualsIgnored", "0#9=#255", Sector({0xFF}), false},
        TRuleCase{"EntryWithoutEqualsSkipped", "0=#255,note,1=#216", Sector({0xFF, 0xD8}), true},
        TRuleCase{"LastEntryWithoutHash", "0=#255,1=216", Sector({0xFF, 0xD8}), false},
        TRuleCase{"TrailingComma", "0=#255,1=#216,", Sector({0xFF, 0xD8}), true},
        TRuleCase{"TwoTrailingCommas", "0=#255,1=#216,,", Sector({0xFF, 0xD8}), false},
        TRuleCase{"LeadingComma", ",0=#255", Sector({0xFF}), true},
        TRuleCase{"MalformedValueReached", "0=#255,1=#abc", Sector({0xFF, 0xD8}), false},
        TRuleCase{"MalformedOffset", "x=#1", Sector({1}), false},
        TRuleCase{"SignedHexMalformed", "0=#-$1", Sector({0xFF}), false},
        TRuleCase{"InnerSpaceMalformed", "0=#2 55", Sector({0xFF}), false},
        TRuleCase{"DecimalOverflowMalformed", "0=#2147483648", Sector({0x00}), false},
        TRuleCase{"DecimalMinimum", "0=#-2147483648", Sector({0x00}), true},
        TRuleCase{"HexOverflowMalformed", "0=#$100000000", Sector({0x00}), false},
        TRuleCase{"OffsetPastSector", "0=#1,600=#0", Sector({1}), false},
        TRuleCase{"NegativeOffset", "-1=#0", Sector({0}), false},
        TRuleCase{"LastByteOfSector", "511=#7", [] { auto s = Sector({}); s[511] = 7; return s; }(), true},
        TRuleCase{"SecondLineMatches", "0=#1\r\n0=#2", Sector({2}), true},
        TRuleCase{"LfAndCrBreaks", "0=#1\n0=#2\r0=#3", Sector({3}), true},
        TRuleCase{"EmptyLineBetween", "0=#1\n\n0=#3", Sector({3}), true},
        TRuleCase{"SurroundingBlankLines", "\r\n\r\n 0=#3 \r\n\r\n", Sector({3}), true},
        TRuleCase{"OnlyBlankLines", "\r\n \t\r\n", Sector({0}), false},
        TRuleCase{"EmptyScript", "", Sector({0}), false},
        TRuleCase{"NoComparingEntries", "0=,note", Sector({0}), false}),
    [](const auto& param) { return std::string(param.param.Name); });

// Both sectors hold 0xD8, which is 216, at offset 1, so "Later" would match either one. Only the
// first byte decides whether the walk gets as far as "#abc".
TEST(FileDetection, MalformedEntryOnlyEndsTheTestWhenReached) {
  TDataStorage storage;
  storage.Formats.Add(Format("Broken", "0=#255,1=#abc", 1));
  storage.Formats.Add(Format("Later", "1=#216", 2));
  TFileMatcher matcher;
  matcher.Prepare(storage);

  // The walk reaches the malformed value: no later format is tried.
  const auto reached = Sector({0xFF, 0xD8});
  EXPECT_EQ(matcher.Detect(reached.data(), 512), nullptr);
  // The line fails at its first entry: the later format is tried and matches.
  const auto passedBy = Sector({0x00, 0xD8});
  const TFormat* found = matcher.Detect(passedBy.data(), 512);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->Title, "Later");
}

// The bad offset opens its line, so no comparison can turn a sector away before it. "Early" still
// wins because it is tried first; the second sector would satisfy "Later" but never gets there.
TEST(FileDetection, MalformedOffsetHidesEveryLaterFormat) {
  TDataStorage storage;
  storage.Formats.Add(Format("Early", "0=#7", 1));
  storage.Formats.Add(Format("Broken", "x=#1", 2));
  storage.Formats.Add(Format("Later", "1=#1", 3));
  TFileMatcher matcher;
  matcher.Prepare(storage);

  const auto early = Sector({7, 1});
  ASSERT_NE(matcher.Detect(early.data(), 512), nullptr);
  EXPECT_EQ(matcher.Detect(early.data(), 512)->Title, "Early");
  const auto later = Sector({0, 1});
  EXPECT_EQ(matcher.Detect(later.data(), 512), nullptr);
}

// The malformed entries a sector can reach, one per format, with what they hide.
struct TProblemCase {
  const char* Script;         // of format "B", between "A" (before) and "C", "D" (after, D not searched)
  int Line;                   // 0: no problem reported
  const char* Entry;
  // True where the bad entry opens its line, with no comparison before it to fail. Sectors matched
  // by an earlier line or format still stop before reaching it.
  bool EverySector;
};

class FileDetectionProblems : public ::testing::TestWithParam<TProblemCase> {};

TEST_P(FileDetectionProblems, NamesFormatLineEntryAndHiddenFormats) {
  TDataStorage storage;
  // Added out of order on purpose: Prepare() sorts by Order to A, B, C, D, and the hidden formats
  // must follow that order, not the order of adding.
  storage.Formats.Add(Format("C", "0=#3", 30));
  storage.Formats.Add(Format("B", GetParam().Script, 20));
  storage.Formats.Add(Format("A", "0=#1", 10));
  storage.Formats.Add(Format("D", "0=#4", 40, false));
  TFileMatcher matcher;
  matcher.Prepare(storage);
  if (GetParam().Line == 0) {
    EXPECT_TRUE(matcher.Problems().empty()) << GetParam().Script;
    return;
  }
  // ASSERT, not EXPECT, because the next line indexes the list; the same holds for Hidden below.
  ASSERT_EQ(matcher.Problems().size(), 1u) << GetParam().Script;
  const TScriptProblem& problem = matcher.Problems()[0];
  EXPECT_EQ(problem.Format->Title, "B");
  EXPECT_EQ(problem.Line, GetParam().Line);
  EXPECT_EQ(problem.Entry, GetParam().Entry);
  EXPECT_EQ(problem.ReachedByEverySector, GetParam().EverySector);
  ASSERT_EQ(problem.Hidden.size(), 1u) << "C only: D is not searched";
  EXPECT_EQ(problem.Hidden[0]->Title, "C");
  const std::string text = DescribeScriptProblem(problem);
  EXPECT_NE(text.find("format \"B\", line " + std::to_string(GetParam().Line)), std::string::npos) << text;
  EXPECT_NE(text.find("\"" + std::string(GetParam().Entry) + "\""), std::string::npos) << text;
  // The wording depends on reach: a bad entry met by every remaining sector means C is never
  // found, while one behind a comparison hides C only for sectors that pass it.
  EXPECT_NE(text.find(GetParam().EverySector ? "never found: \"C\"." : "not tried there: \"C\"."),
            std::string::npos)
      << text;
}

// In "-1=#2,3=#$EO" the negative offset fails for every sector, so the bad value behind it is
// unreachable and not reported. 4294967296 is 2 to the power 32, one more than 32 bits can hold.
// "$EO" ends in the letter O, which is not a hex digit.
INSTANTIATE_TEST_SUITE_P(
    Scripts, FileDetectionProblems,
    ::testing::Values(TProblemCase{"0=#2", 0, "", false},
                      TProblemCase{"0=#2,3=#$EO", 1, "3=#$EO", false},             // a bad value
                      TProblemCase{"0=#2\r\n4294967296=#1", 2, "4294967296=#1", true},  // an offset past 4 GiB
                      TProblemCase{"0=#2\n 1=#2, zz=#1 ,2=#3", 2, "zz=#1", false},   // trimmed entry
                      TProblemCase{"-1=#2,3=#$EO", 0, "", false},                   // never reached
                      TProblemCase{"0=#2,5=#x\n7=#q", 1, "5=#x", false}));           // the first per format

// The first entry of "A" already stops every sector, so none can reach "1=#zz" in "B" and only one
// problem is listed. The second Prepare() must replace the list, not append to it.
TEST(FileDetection, ProblemOfAFormatHiddenByAnEarlierOneIsNotReported) {
  TDataStorage storage;
  storage.Formats.Add(Format("A", "x=#1", 10));
  storage.Formats.Add(Format("B", "0=#1,1=#zz", 20));
  TFileMatcher matcher;
  matcher.Prepare(storage);
  ASSERT_EQ(matcher.Problems().size(), 1u);
  EXPECT_EQ(matcher.Problems()[0].Format->Title, "A");
  EXPECT_TRUE(matcher.Problems()[0].ReachedByEverySector);
  matcher.Prepare(storage);
  EXPECT_EQ(matcher.Problems().size(), 1u) << "found afresh by every Prepare()";
}

// "Generic" accepts every sector "Specific" does, so trying it first would leave "Specific"
// unreachable. "Ignored" sorts to the front and its 0=#82 fits both sectors, yet it is never
// returned because it is not searched.
TEST(FileDetection, LowerOrderWinsAndPrepareSortsTheCatalogue) {
  TDataStorage storage;
  storage.Formats.Add(Format("Generic", "0=#82,1=#73", 20));
  storage.Formats.Add(Format("Specific", "0=#82,1=#73,8=#87", 10));
  storage.Formats.Add(Format("Ignored", "0=#82", 5, /*search=*/false));
  TFileMatcher matcher;
  matcher.Prepare(storage);

  // Prepare() reorders the caller's own storage, so indexes into Formats taken before it may name
  // another format afterwards.
  EXPECT_EQ(storage.Formats[0].Title, "Ignored");
  EXPECT_EQ(storage.Formats[1].Title, "Specific");
  EXPECT_EQ(storage.Formats[2].Title, "Generic");

  const auto wave = Sector({82, 73, 0, 0, 0, 0, 0, 0, 87});
  EXPECT_EQ(matcher.Detect(wave.data(), 512)->Title, "Specific");
  const auto other = Sector({82, 73, 0, 0, 0, 0, 0, 0, 65});
  EXPECT_EQ(matcher.Detect(other.data(), 512)->Title, "Generic");
}

TEST(FileDetection, FormatNotSearchedIsNeverReported) {
  TDataStorage storage;
  storage.Formats.Add(Format("Off", "0=#1", 0, false));
  TFileMatcher matcher;
  matcher.Prepare(storage);
  const auto sector = Sector({1});
  EXPECT_EQ(matcher.Detect(sector.data(), 512), nullptr);
}

TEST(FileDetection, EmptyCatalogueMatchesNothing) {
  TDataStorage storage;
  TFileMatcher matcher;
  matcher.Prepare(storage);
  const auto sector = Sector({});
  EXPECT_EQ(matcher.Detect(sector.data(), 512), nullptr);
  // Detect() may be called on a matcher that was never prepared; it answers nullptr, as for an
  // empty catalogue.
  TFileMatcher unprepared;
  EXPECT_EQ(unprepared.Detect(sector.data(), 512), nullptr);
}

// The formats are all marked as not searched, so this also pins that Prepare() sets LineCount for
// formats the matcher leaves out.
TEST(FileDetection, PrepareCountsLinesOfEveryFormat) {
  struct TCase {
    const char* Script;
    int Lines;
  } cases[] = {{"", 0},          {"\r\n \r\n", 0},   {"0=#1", 1},       {"0=#1\r\n", 1},
               {"a\r\nb", 2},    {"a\n\nb", 3},      {"a\r\rb", 3},     {"a\n\rb", 3},
               {"a\r\n\r\nb", 3}, {"  a \r\n b  ", 2}, {"\ta\r\n", 1}};
  TDataStorage storage;
  std::int32_t order = 0;
  // Rising order values keep the sorted catalogue in step with cases[], which the loop below
  // relies on when it uses one index for both.
  for (const TCase& c : cases) storage.Formats.Add(Format("t", c.Script, order++, /*search=*/false));
  TFileMatcher matcher;
  matcher.Prepare(storage);
  for (int i = 0; i < storage.Formats.Count(); ++i) {
    EXPECT_EQ(storage.Formats[i].LineCount, cases[i].Lines) << "script #" << i;
    EXPECT_EQ(ScriptLineCount(cases[i].Script), cases[i].Lines) << "script #" << i;
  }
}

TEST(FileDetection, ShortSectorReadsNothingOutsideIt) {
  TDataStorage storage;
  // "Far" has the lower order, so its offset 4 must be tried and rejected against size 2 before
  // "Near" can match.
  storage.Formats.Add(Format("Far", "4=#9", 1));
  storage.Formats.Add(Format("Near", "0=#9", 2));
  TFileMatcher matcher;
  matcher.Prepare(storage);
  // A 2-byte heap block: reading offset 4 would be caught by the sanitizer build.
  const std::vector<std::uint8_t> tiny{9, 0};
  EXPECT_EQ(matcher.Detect(tiny.data(), 2)->Title, "Near");
}

// Hex digits fill the 32-bit pattern, so "$80000000" is the lowest negative number, while decimals
// must fit the signed range. Leading zeros do not count towards the limit: "$000000000FF" is 255.
// A sign is accepted only before decimal digits, hence "+$1" fails.
TEST(FileDetection, IntegersTable) {
  struct TCase {
    const char* Text;
    bool Ok;
    std::int32_t Value;
  } cases[] = {
      {"0", true, 0},         {"-0", true, 0},        {"+17", true, 17},      {" 12 ", true, 12},
      {"$ff", true, 255},     {"x1F", true, 31},      {"X1f", true, 31},      {"0x10", true, 16},
      {"0X7fffffff", true, 2147483647},               {"$80000000", true, -2147483647 - 1},
      {"00000000001", true, 1},                       {"$000000000FF", true, 255},
      {"", false, 0},         {"+", false, 0},        {"-", false, 0},        {"$", false, 0},
      {"0x", false, 0},       {"12abc", false, 0},    {"1 2", false, 0},      {"+$1", false, 0},
      {"0b101", false, 0},    {"$G", false, 0},       {"2147483648", false, 0}, {"-2147483649", false, 0},
      {"1.5", false, 0},      {"#1", false, 0},
  };
  for (const TCase& c : cases) {
    // No row expects 12345, so a parse that reports success without storing a result is caught.
    std::int32_t value = 12345;
    EXPECT_EQ(ParseScriptInteger(c.Text, value), c.Ok) << '"' << c.Text << '"';
    // The output is compared only after success; what a failed parse leaves in it is not pinned
    // here.
    if (c.Ok) {
      EXPECT_EQ(value, c.Value) << '"' << c.Text << '"';
    }
  }
}

// The check of a script: its lines and its first malformed entry in reading
// order, reached by a sector or not, in the words the user reads.
struct TCheckCase {
  const char* Script;
  TEntryFault Fault;
  const char* Entry;  // the entry as the check names it, trimmed
  // The full sentence, compared exactly, so a change in wording, in "line" against "lines" or in
  // the counting breaks the case.
  const char* Shown;
};

class ScriptCheckTest : public ::testing::TestWithParam<TCheckCase> {};

TEST_P(ScriptCheckTest, FirstMalformedEntryInPlainWords) {
  const TScriptCheck check = CheckScript(GetParam().Script);
  EXPECT_EQ(check.Fault, GetParam().Fault);
  EXPECT_EQ(check.Text, GetParam().Entry);
  EXPECT_EQ(DescribeScriptCheck(check), GetParam().Shown);
  EXPECT_EQ(check.LineCount, ScriptLineCount(GetParam().Script));
}

using F = TEntryFault;
// The faults separate a missing number, a text that is no number and a number too large for 32
// bits, each for offset and value. In "0=#1,, zz=#1 ,2=#3" the empty entry counts as the second,
// so the bad one is the third. Trimming "\r\n\r\n0=#1\n\n\r7=#q\r\n" leaves three breaks, LF, LF
// and CR, hence four lines.
INSTANTIATE_TEST_SUITE_P(
    Scripts, ScriptCheckTest,
    ::testing::Values(
        TCheckCase{"", F::None, "", "0 lines, no malformed entry"},
        TCheckCase{" \r\n\t", F::None, "", "0 lines, no malformed entry"},
        TCheckCase{"0=#255,1=#216", F::None, "", "1 line, no malformed entry"},
        // What the matcher skips or compares through eight bits is no fault.
        TCheckCase{"0=#255,note,1=216,,\r\n0=#-1,1=#256,2=#511,-7=#1,0=byte#$FF,", F::None, "",
                   "2 lines, no malformed entry"},
        TCheckCase{"0=#1\r\n0=#2,x=#1", F::OffsetNotANumber, "x=#1",
                   "2 lines; line 2, entry 2: offset is not a number"},
        TCheckCase{"0=#255,3=#$EO", F::ValueNotANumber, "3=#$EO",
                   "1 line; line 1, entry 2: value is not a number"},
        // The offset is read even when no "#" follows.
        TCheckCase{"0=#1,q=5", F::OffsetNotANumber, "q=5", "1 line; line 1, entry 2: offset is not a number"},
        TCheckCase{" =#1", F::OffsetEmpty, "=#1", "1 line; line 1, entry 1: no offset before \"=\""},
        TCheckCase{"0=#1,1= # ", F::ValueEmpty, "1= #", "1 line; line 1, entry 2: no value after \"#\""},
        TCheckCase{"4294967296=#1", F::OffsetOutOfRange, "4294967296=#1",
                   "1 line; line 1, entry 1: offset does not fit in 32 bits"},
        TCheckCase{"$100000000=#1", F::OffsetOutOfRange, "$100000000=#1",
                   "1 line; line 1, entry 1: offset does not fit in 32 bits"},
        TCheckCase{"0=#-2147483649", F::ValueOutOfRange, "0=#-2147483649",
                   "1 line; line 1, entry 1: value does not fit in 32 bits"},
        // Too many digits, then a letter: not a number at all.
        TCheckCase{"0=#$1FFFFFFFFZ", F::ValueNotANumber, "0=#$1FFFFFFFFZ",
                   "1 line; line 1, entry 1: value is not a number"},
        TCheckCase{"0=#1 2", F::ValueNotANumber, "0=#1 2", "1 line; line 1, entry 1: value is not a number"},
        // Empty entries and empty lines count; blank lines at the ends do not.
        TCheckCase{"0=#1,, zz=#1 ,2=#3", F::OffsetNotANumber, "zz=#1",
                   "1 line; line 1, entry 3: offset is not a number"},
        TCheckCase{"\r\n\r\n0=#1\n\n\r7=#q\r\n", F::ValueNotANumber, "7=#q",
                   "4 lines; line 4, entry 1: value is not a number"},
        // The first in reading order, even one no sector reaches.
        TCheckCase{"-1=#2,3=#$EO\r\n0=#1,5=#x", F::ValueNotANumber, "3=#$EO",
                   "2 lines; line 1, entry 2: value is not a number"}));

TEST(ScriptCheckTest, LineAndEntryAreCountedFromOne) {
  const TScriptCheck check = CheckScript("0=#1\r\n0=#1,1=#2,z=#3,w=#4");
  EXPECT_TRUE(check.Malformed());
  EXPECT_EQ(check.Line, 2);
  EXPECT_EQ(check.Entry, 3);
  EXPECT_FALSE(CheckScript("0=#1").Malformed());
  EXPECT_EQ(CheckScript("0=#1").Line, 0);
}

// The check and the matcher read entries alike: every malformed entry the
// matcher reports is one the check finds, at or after the check's first.
TEST(ScriptCheckTest, AgreesWithTheProblemsTheMatcherReports) {
  // The fixed seed replays the same scripts on every run, so a failure can be repeated.
  std::mt19937 random(7041);
  const std::vector<std::string> entries = {"0=#1", "1=#$FF", "note", "", "1=", "0=#bad", "q=#1", "-2=#1",
                                            "=#1",  "0=#",    "4294967296=#1", " 2 = # 2 ", "3=#256"};
  for (int round = 0; round < 500; ++round) {
    std::string script;
    // Zero lines is possible and yields an empty script, which must be free of problems on both
    // sides.
    const int lines = static_cast<int>(random() % 4);
    for (int l = 0; l < lines; ++l) {
      if (l > 0) script += (random() % 2) ? "\r\n" : "\n";
      const int count = 1 + static_cast<int>(random() % 4);
      for (int e = 0; e < count; ++e) {
        if (e > 0) script += ',';
        script += entries[random() % entries.size()];
      }
    }
    TDataStorage storage;
    storage.Formats.Add(Format("S", script));
    TFileMatcher matcher;
    matcher.Prepare(storage);
    const TScriptCheck check = CheckScript(script);
    // One direction is strict: if the check finds nothing malformed, the matcher may not report
    // anything.
    if (!check.Malformed()) {
      EXPECT_TRUE(matcher.Problems().empty()) << script;
      continue;
    }
    if (matcher.Problems().empty()) continue;  // no sector reaches a malformed entry
    const TScriptProblem& problem = matcher.Problems()[0];
    ASSERT_LE(check.Line, problem.Line) << script;
    // Within one line the entries are walked in order and the first malformed one ends the walk,
    // so both must name the same entry.
    if (check.Line == problem.Line) {
      EXPECT_EQ(check.Text, problem.Entry) << script;
    }
  }
}

TEST(FileDetection, GlobalFormsUseTheProgramCatalogue) {
  TDataStorage storage;
  storage.Formats.Add(Format("B", "0=#2", 2));
  storage.Formats.Add(Format("A", "0=#1", 1));
  DataStorage = &storage;
  // DataStorage must be set before this call, which sorts that catalogue and readies the matcher
  // behind the free DetectFileStart().
  PrepareFormats();
  // Cleared before detecting, so the calls below show that detection works without the global
  // pointer. The catalogue itself stays alive until the test ends.
  DataStorage = nullptr;
  EXPECT_EQ(storage.Formats[0].Title, "A");

  std::string prefix, extension;
  const auto sector = Sector({2});
  ASSERT_TRUE(DetectFileStart(sector.data(), 512, prefix, extension));
  EXPECT_EQ(prefix, "pre_B");
  EXPECT_EQ(extension, "ext_B");
}

// Random scripts built from a small alphabet of entries, good and bad, against
// sectors built to hit them: the index must never change an answer.
TEST(FileDetection, AgreesWithTheRulesOnRandomScripts) {
  std::mt19937 random(20261216);
  const std::vector<std::string> entries = {
      "0=#1", "0=#2", "1=#1", "1=#$FF", "2=#x02", "4=#-1", "3=#256", "1=", "note", "", "0=#bad",
      "q=#1", "700=#0", "-2=#1", " 2 = # 2 ", "$3=#3", "0=#1",
  };
  for (int round = 0; round < 300; ++round) {
    TDataStorage storage;
    const int formats = 1 + static_cast<int>(random() % 6);
    for (int f = 0; f < formats; ++f) {
      std::string script;
      const int lines = static_cast<int>(random() % 4);
      for (int l = 0; l < lines; ++l) {
        if (l > 0) script += (random() % 2) ? "\r\n" : "\n";
        const int count = 1 + static_cast<int>(random() % 4);
        for (int e = 0; e < count; ++e) {
          if (e > 0) script += ',';
          script += entries[random() % entries.size()];
        }
        // Now and then adds a trailing comma, which is dropped after a normal entry but leaves an
        // empty last entry when the one before it was empty.
        if (random() % 8 == 0) script += ',';
      }
      // With only four order values, ties are common. The reference walks the storage after
      // sorting, so it sees tied formats in the same order as the matcher.
      storage.Formats.Add(Format(std::to_string(f), script, static_cast<std::int32_t>(random() % 4),
                                 random() % 5 != 0));
    }
    TFileMatcher matcher;
    matcher.Prepare(storage);
    for (int s = 0; s < 40; ++s) {
      std::vector<std::uint8_t> sector(512);
      // The first six bytes stay within 0 to 3, the range of most values in the entries, so that
      // lines match often enough to test more than failure.
      for (int i = 0; i < 6; ++i) sector[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(random() % 4);
      // 255 lies outside that range, so it is planted here for "1=#$FF" and on the next line for
      // "4=#-1", which compares as 255.
      if (random() % 3 == 0) sector[1] = 0xFF;
      if (random() % 3 == 0) sector[4] = 0xFF;
      // With size 3, offsets 3 and 4 are outside the sector although the buffer still holds bytes
      // there, so a matcher that ignored the size could give a different answer.
      const auto size = (random() % 4 == 0) ? 3u : 512u;
      // Compares addresses, not titles: both sides must return the same element of
      // storage.Formats, or both nullptr.
      ASSERT_EQ(matcher.Detect(sector.data(), size), ReferenceDetect(storage, sector.data(), size))
          << "round " << round << " sector " << s;
    }
  }
}

}  // namespace
}  // namespace salvora
