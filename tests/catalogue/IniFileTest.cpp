// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the INI reader and writer: names, values, duplicates, where writes land, saving in one step.
#include "catalogue/IniFile.h"
#include "fakes/TempFolder.h"
#include "tests/TestPaths.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace salvora {
namespace {

namespace fs = std::filesystem;

using TScratchFolder = test::TTempFolder;

// Binary mode keeps CR LF as two bytes on every platform, which the byte comparisons below depend
// on. A file that cannot be opened gives an empty string, not an error.
std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Replaces whatever the file held. The stream closes when the function returns, so the bytes are
// on file before the caller loads them.
void WriteBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// One document and one lookup, with the answer of both read methods. Raw and Value differ where an
// enclosing quote pair is removed or the key is absent: for K="quoted" Raw keeps the quotes and
// Value is quoted without them.
struct TReadCase {
  const char* Name;
  std::string Text;
  const char* Section;
  const char* Key;
  std::optional<std::string> Raw;  // nullopt: absent
  std::string Value;               // ReadString with default "<default>"
};

// GoogleTest finds this by argument lookup, so it has to stay in the namespace of TReadCase.
// Without it a failing row would be printed as raw bytes.
void PrintTo(const TReadCase& row, std::ostream* out) { *out << row.Name; }

class IniFileRead : public testing::TestWithParam<TReadCase> {};

// ReadRaw is compared as an optional, so a key with an empty value (present, "") and an absent key
// (nullopt) cannot be mistaken for each other. ReadString shows the same difference through its
// default.
TEST_P(IniFileRead, FindsValueByTheRules) {
  const TReadCase& c = GetParam();
  TIniFile ini;
  ini.LoadFromText(c.Text);
  EXPECT_EQ(ini.ReadRaw(c.Section, c.Key), c.Raw);
  EXPECT_EQ(ini.ReadString(c.Section, c.Key, "<default>"), c.Value);
}

// Longer than the 2047 characters that some INI readers keep of a value, so a reader with such a
// limit would fail the LongValueReadWhole row.
const std::string kLongValue(5000, 'x');

// Blanks are trimmed before quotes are looked at, so K=  " padded "  loses the outer blanks and
// keeps the inner ones. One matching pair goes at most: ""x"" becomes "x" with its quotes. The
// first section of a name hides later ones completely, even when only a later one holds the key.
// Case is ignored for ASCII letters, while bytes such as C9 and E9 stay different. A line with an
// opening bracket but no closing one does not end the current section.
INSTANTIATE_TEST_SUITE_P(
    Ini, IniFileRead,
    testing::Values(
        TReadCase{"Plain", "[Sec]\r\nKey=Value\r\n", "Sec", "Key", "Value", "Value"},
        TReadCase{"SectionAndKeyIgnoreCase", "[SeC]\r\nkEy=Value\r\n", "sEc", "KEY", "Value", "Value"},
        TReadCase{"BlanksAroundNamesAndValue", " [ Sec ] \r\n Key \t= \t two words \t\r\n", "Sec", "Key",
                  "two words", "two words"},
        TReadCase{"DoubleQuotesRemoved", "[S]\r\nK=\"quoted\"\r\n", "S", "K", "\"quoted\"", "quoted"},
        TReadCase{"SingleQuotesRemoved", "[S]\r\nK='quoted'\r\n", "S", "K", "'quoted'", "quoted"},
        TReadCase{"QuotesRemovedAfterTrimKeepInnerBlanks", "[S]\r\nK=  \" padded \"  \r\n", "S", "K",
                  "\" padded \"", " padded "},
        TReadCase{"OnlyOnePairRemoved", "[S]\r\nK=\"\"x\"\"\r\n", "S", "K", "\"\"x\"\"", "\"x\""},
        TReadCase{"OuterPairRemovedEvenWithQuoteInside", "[S]\r\nK=\"a\"b\"\r\n", "S", "K", "\"a\"b\"", "a\"b"},
        TReadCase{"MixedQuotesKept", "[S]\r\nK=\"mixed'\r\n", "S", "K", "\"mixed'", "\"mixed'"},
        TReadCase{"LoneQuoteKept", "[S]\r\nK=\"\r\n", "S", "K", "\"", "\""},
        TReadCase{"EmptyQuotesGiveEmpty", "[S]\r\nK=\"\"\r\n", "S", "K", "\"\"", ""},
        TReadCase{"EmptyValueIsPresent", "[S]\r\nK=\r\n", "S", "K", "", ""},
        TReadCase{"ValueHoldsEquals", "[S]\r\nK=a=b\r\n", "S", "K", "a=b", "a=b"},
        TReadCase{"MissingSection", "[S]\r\nK=v\r\n", "T", "K", std::nullopt, "<default>"},
        TReadCase{"MissingKey", "[S]\r\nK=v\r\n", "S", "L", std::nullopt, "<default>"},
        TReadCase{"EmptyDocument", "", "S", "K", std::nullopt, "<default>"},
        TReadCase{"KeyOfAnotherSection", "[S]\r\nA=1\r\n[T]\r\nK=v\r\n", "S", "K", std::nullopt, "<default>"},
        TReadCase{"KeyBeforeAnySection", "K=v\r\n[S]\r\n", "S", "K", std::nullopt, "<default>"},
        TReadCase{"LineWithoutEqualsIsNoKey", "[S]\r\nK\r\nK v\r\n", "S", "K", std::nullopt, "<default>"},
        TReadCase{"FirstKeyCounts", "[S]\r\nK=first\r\nk=second\r\n", "S", "K", "first", "first"},
        TReadCase{"FirstSectionCounts", "[S]\r\nK=first\r\n[s]\r\nK=second\r\n", "S", "K", "first", "first"},
        TReadCase{"KeyOnlyInLaterDuplicateSection", "[S]\r\nA=1\r\n[S]\r\nK=v\r\n", "S", "K", std::nullopt,
                  "<default>"},
        TReadCase{"LfLineEnds", "[S]\nA=1\nK=v\n", "S", "K", "v", "v"},
        TReadCase{"LoneCrLineEnds", "[S]\rK=v\rL=w", "S", "K", "v", "v"},
        TReadCase{"LastLineWithoutLineEnd", "[S]\r\nK=v", "S", "K", "v", "v"},
        TReadCase{"LongValueReadWhole", "[S]\r\nK=" + kLongValue + "\r\n", "S", "K", kLongValue, kLongValue},
        TReadCase{"SectionNameWithBrackets", "[[a]b]]\r\nK=v\r\n", "[a]b]", "K", "v", "v"},
        TReadCase{"SectionNameWithEquals", "[a=b]\r\nK=v\r\n", "a=b", "K", "v", "v"},
        TReadCase{"EmptySectionName", "[]\r\nK=v\r\n", "", "K", "v", "v"},
        TReadCase{"OpenBracketWithoutCloseIsNoSection", "[S]\r\n[T\r\nK=v\r\n", "S", "K", "v", "v"},
        TReadCase{"ByteOrderMarkIgnored", "\xEF\xBB\xBF[S]\r\nK=v\r\n", "S", "K", "v", "v"},
        TReadCase{"HighBytesCompareExactly", "[\xC9t\xE9]\r\nK=v\r\n", "\xE9t\xE9", "K", std::nullopt,
                  "<default>"}),
    [](const testing::TestParamInfo<TReadCase>& row) { return std::string(row.param.Name); });

// The arguments of one WriteString call.
struct TWrite {
  const char* Section;
  const char* Key;
  const char* Value;
};

// After is the complete expected text and not just the changed line, so a write that touches any
// other byte fails the row.
struct TWriteCase {
  const char* Name;
  std::string Before;
  // Applied in this order to one document. A row should not write two different values to one key,
  // because every write is read back after the last one.
  std::vector<TWrite> Writes;
  std::string After;
};

void PrintTo(const TWriteCase& row, std::ostream* out) { *out << row.Name; }

class IniFileWrite : public testing::TestWithParam<TWriteCase> {};

// Checks two things: the text after all writes, and that each written value can be found again
// under the names used to write it, whatever their case.
TEST_P(IniFileWrite, ChangesOnlyWhatItWrites) {
  const TWriteCase& c = GetParam();
  TIniFile ini;
  ini.LoadFromText(c.Before);
  for (const TWrite& w : c.Writes) ini.WriteString(w.Section, w.Key, w.Value);
  EXPECT_EQ(ini.Text(), c.After);
  for (const TWrite& w : c.Writes) {
    // ReadRaw trims the value, so the expectation is trimmed too: a value written as blank, "x",
    // blank reads back as "x" with its quotes. For a value of blanks alone the first search finds
    // nothing and the erase empties the string; the second then gets npos + 1, which is 0, and
    // erases nothing more.
    std::string value = w.Value;
    value.erase(0, value.find_first_not_of(' '));
    value.erase(value.find_last_not_of(' ') + 1);
    EXPECT_EQ(ini.ReadRaw(w.Section, w.Key), value) << w.Section << "/" << w.Key;
  }
}

// A replaced line keeps everything up to its equals sign, so "Key = old " becomes "Key =new". A
// new key goes after the last key line of its section, ahead of blank lines, notes and junk, or
// right below the header if the section has no keys. A new section gets one blank line before it,
// unless the text already ends in one or is empty. Added lines end in CR LF even among LF lines,
// and an unfinished last line is completed first.
INSTANTIATE_TEST_SUITE_P(
    Ini, IniFileWrite,
    testing::Values(
        TWriteCase{"ReplacesValueKeepsKeySpelling", "[Sec]\r\nKey = old \r\n", {{"SEC", "KEY", "new"}},
                   "[Sec]\r\nKey =new\r\n"},
        TWriteCase{"ReplacesOnlyFirstOfDuplicateKeys", "[S]\r\nK=1\r\nK=2\r\n", {{"S", "K", "9"}},
                   "[S]\r\nK=9\r\nK=2\r\n"},
        TWriteCase{"WritesIntoFirstOfDuplicateSections",
                   "[S]\r\nA=1\r\n\r\n[s]\r\nK=2\r\n",
                   {{"S", "K", "9"}},
                   "[S]\r\nA=1\r\nK=9\r\n\r\n[s]\r\nK=2\r\n"},
        TWriteCase{"AddsKeyAfterLastEntryBeforeBlankLines",
                   "[S]\r\nA=1\r\n\r\n\r\n[T]\r\nC=3\r\n",
                   {{"S", "B", "2"}},
                   "[S]\r\nA=1\r\nB=2\r\n\r\n\r\n[T]\r\nC=3\r\n"},
        TWriteCase{"AddsKeyBeforeNoteOnNextSection",
                   "[S]\r\nA=1\r\n; about T\r\n[T]\r\n",
                   {{"S", "B", "2"}},
                   "[S]\r\nA=1\r\nB=2\r\n; about T\r\n[T]\r\n"},
        TWriteCase{"AddsKeysInWriteOrder", "[S]\r\nA=1\r\n", {{"S", "B", "2"}, {"S", "C", "3"}},
                   "[S]\r\nA=1\r\nB=2\r\nC=3\r\n"},
        TWriteCase{"AddsKeyRightAfterHeaderOfSectionWithoutKeys",
                   "[S]\r\n\r\n; nothing yet\r\n[T]\r\n",
                   {{"S", "B", "2"}},
                   "[S]\r\nB=2\r\n\r\n; nothing yet\r\n[T]\r\n"},
        TWriteCase{"AddsKeyAfterLastLineWithoutLineEnd", "[S]\r\nA=1", {{"S", "B", "2"}},
                   "[S]\r\nA=1\r\nB=2\r\n"},
        TWriteCase{"AddsKeyWithCrLfAmongLfLines", "[S]\nA=1\n\n[T]\n", {{"S", "B", "2"}},
                   "[S]\nA=1\nB=2\r\n\n[T]\n"},
        TWriteCase{"AddsSectionAfterBlankLine", "[S]\r\nA=1\r\n", {{"T", "K", "v"}},
                   "[S]\r\nA=1\r\n\r\n[T]\r\nK=v\r\n"},
        TWriteCase{"AddsSectionWithoutSecondBlankLine", "[S]\r\nA=1\r\n\r\n", {{"T", "K", "v"}},
                   "[S]\r\nA=1\r\n\r\n[T]\r\nK=v\r\n"},
        TWriteCase{"AddsSectionAfterLastLineWithoutLineEnd", "[S]\r\nA=1", {{"T", "K", "v"}},
                   "[S]\r\nA=1\r\n\r\n[T]\r\nK=v\r\n"},
        TWriteCase{"AddsSectionToEmptyDocument", "", {{"T", "K", "v"}, {"t", "L", "w"}},
                   "[T]\r\nK=v\r\nL=w\r\n"},
        TWriteCase{"KeepsByteOrderMark", "\xEF\xBB\xBF[S]\r\nK=1\r\n", {{"S", "K", "2"}},
                   "\xEF\xBB\xBF[S]\r\nK=2\r\n"},
        TWriteCase{"KeepsEveryOtherLineByteForByte",
                   ";  top note \r\nstray=before any section\n[S]\r\n  A = 1\t\r\njunk line\r\n[T]\rC=3\r\n",
                   {{"T", "C", "4"}, {"S", "B", "2"}},
                   ";  top note \r\nstray=before any section\n[S]\r\n  A = 1\t\r\nB=2\r\njunk line\r\n[T]\rC=4\r\n"},
        TWriteCase{"ValueWrittenAsGiven", "[S]\r\nK=1\r\n", {{"S", "K", " \"x\" "}}, "[S]\r\nK= \"x\" \r\n"}),
    [](const testing::TestParamInfo<TWriteCase>& row) { return std::string(row.param.Name); });

// The text mixes a byte order mark, CR LF, a lone LF, a CR directly before a CR LF and a last line
// without an end. It comes back whole only if each line keeps its own line end; joining the lines
// with one fixed separator would fail here.
TEST(IniFileText, UnchangedDocumentGivesItsTextBack) {
  const std::string text = "\xEF\xBB\xBF; c\r\n[S]\nK = \"v\" \r\r\n\r\n[T]\r\nx";
  TIniFile ini;
  ini.LoadFromText(text);
  EXPECT_EQ(ini.Text(), text);
}

TEST(IniFileFile, MissingFileLoadsEmpty) {
  TScratchFolder folder;
  TIniFile ini;
  // Filled first, so the test shows that loading a missing file also clears what the object held
  // before.
  ini.LoadFromText("[S]\r\nK=v\r\n");
  EXPECT_EQ(ini.LoadFromFile((folder.Path() / "none.ini").string()), TIniLoad::Missing);
  EXPECT_EQ(ini.Text(), "");
  EXPECT_EQ(ini.ReadString("S", "K", "d"), "d");
}

// A path that exists but cannot be read as a file is reported apart from a missing one, so a
// caller can tell "nothing there yet" from "could not read it". The document is empty in both
// cases.
TEST(IniFileFile, FolderIsUnreadable) {
  TScratchFolder folder;
  TIniFile ini;
  EXPECT_EQ(ini.LoadFromFile(folder.Path().string()), TIniLoad::Unreadable);
  EXPECT_EQ(ini.Text(), "");
}

TEST(IniFileFile, FixtureKeepsItsBytesThroughLoadWriteSave) {
  const fs::path fixture = fs::path(SALVORA_TEST_DATA_DIR) / "ini" / "HandEdited.ini";
  const std::string original = ReadBytes(fixture);
  // Stops early if the fixture's line ends were converted, for instance by a version control
  // checkout. The search for "Author=someone" with CR LF further down would then find nothing, and
  // replace would throw on npos.
  ASSERT_NE(original.find("\r\n"), std::string::npos) << "fixture lost its CR LF line ends";

  TScratchFolder folder;
  // The save goes to a copy, so the fixture in the source tree is never changed by a test run.
  const fs::path copy = folder.Path() / "catalogue.ini";
  WriteBytes(copy, original);

  TIniFile ini;
  ASSERT_EQ(ini.LoadFromFile(copy.string()), TIniLoad::Loaded);
  EXPECT_EQ(ini.ReadString("JPEG IMAGE", "author", ""), "someone");
  // Section and key are written in a different case from the file's. The expected text still has
  // "Author=", because a write keeps the spelling that is already there.
  ini.WriteString("jpeg image", "Author", "someone else");
  ASSERT_TRUE(ini.SaveToFile(copy.string()));

  std::string expected = original;
  const std::string before = "Author=someone\r\n";
  expected.replace(expected.find(before), before.size(), "Author=someone else\r\n");
  EXPECT_EQ(ReadBytes(copy), expected);
  // The saved file is the sole entry, so the save left no helper file beside it.
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"catalogue.ini"});
}

// A missing file is a normal start: the empty document takes writes and can be saved to the same
// path. The first section of an empty document gets no blank line above it.
TEST(IniFileFile, SaveCreatesFile) {
  TScratchFolder folder;
  const fs::path path = folder.Path() / "new.ini";
  TIniFile ini;
  EXPECT_EQ(ini.LoadFromFile(path.string()), TIniLoad::Missing);
  ini.WriteString("options", "formats_list", "A");
  ASSERT_TRUE(ini.SaveToFile(path.string()));
  EXPECT_EQ(ReadBytes(path), "[options]\r\nformats_list=A\r\n");
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"new.ini"});
}

// Saving does not create parent folders. It reports failure and leaves the disk as it was, with
// neither the folder nor a stray file next to it.
TEST(IniFileFile, SaveIntoMissingFolderFailsAndCreatesNothing) {
  TScratchFolder folder;
  const fs::path path = folder.Path() / "absent" / "x.ini";
  TIniFile ini;
  ini.WriteString("S", "K", "v");
  EXPECT_FALSE(ini.SaveToFile(path.string()));
  EXPECT_FALSE(fs::exists(folder.Path() / "absent"));
  EXPECT_TRUE(folder.Names().empty());
}

TEST(IniFileFile, FailedReplaceLeavesTargetAndNoTemporaryFile) {
  // A folder that holds a file cannot be replaced by a rename, even by root.
  TScratchFolder folder;
  const fs::path target = folder.Path() / "target.ini";
  fs::create_directory(target);
  // The inner file is what makes the replace fail, since a rename may succeed over an empty
  // folder. It also shows afterwards that the target's content was not touched.
  WriteBytes(target / "inside.txt", "keep");

  TIniFile ini;
  ini.WriteString("S", "K", "v");
  EXPECT_FALSE(ini.SaveToFile(target.string()));
  EXPECT_TRUE(fs::is_directory(target));
  EXPECT_EQ(ReadBytes(target / "inside.txt"), "keep");
  // A temporary file left behind by the failed save would appear as a second name here.
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"target.ini"});
}

// Read equals Value in every row except those with line breaks, which a single line cannot hold.
struct TQuoteCase {
  std::string Value;
  std::string Written;  // what QuoteIniValue gives
  std::string Read;     // what ReadString gives after writing that
};

// Quotes are added just where reading would otherwise lose something: a blank at either end, or a
// matching pair that reading would strip. So "x" is written as ""x"" and comes back as "x", while
// "mixed' needs nothing. Line breaks turn into spaces before that decision: "end" with CR LF
// becomes "end " and is therefore quoted. CR LF counts as one break, LF CR as two, which gives two
// spaces.
TEST(IniFileQuotes, QuotedValueReadsBackAsGiven) {
  const std::vector<TQuoteCase> cases = {
      {"plain", "plain", "plain"},
      {"two words", "two words", "two words"},
      {"", "", ""},
      {" padded ", "\" padded \"", " padded "},
      {"\tlead", "\"\tlead\"", "\tlead"},
      {"trail ", "\"trail \"", "trail "},
      {" ", "\" \"", " "},
      {"\"\"", "\"\"\"\"", "\"\""},
      {"\"x\"", "\"\"x\"\"", "\"x\""},
      {"'x'", "\"'x'\"", "'x'"},
      {"\"x\" and \"y\"", "\"\"x\" and \"y\"\"", "\"x\" and \"y\""},
      {"\"mixed'", "\"mixed'", "\"mixed'"},
      {"\"", "\"", "\""},
      {"say \"hi\" now", "say \"hi\" now", "say \"hi\" now"},
      {"a=b", "a=b", "a=b"},
      {"%$", "%$", "%$"},
      // No line holds a line break: each one becomes a space.
      {"one\ntwo", "one two", "one two"},
      {"one\r\ntwo\rthree", "one two three", "one two three"},
      {"end\r\n", "\"end \"", "end "},
      {"\n\r", "\"  \"", "  "},
  };
  for (const TQuoteCase& row : cases) {
    EXPECT_EQ(QuoteIniValue(row.Value), row.Written) << row.Value;
    TIniFile ini;
    ini.LoadFromText("[S]\r\nK=old\r\n");
    // The three writes take the three ways a value can enter a document: replacing an old value,
    // adding a key to an existing section, and adding a section.
    ini.WriteString("S", "K", QuoteIniValue(row.Value));
    ini.WriteString("S", "New", QuoteIniValue(row.Value));
    ini.WriteString("T", "K", QuoteIniValue(row.Value));
    for (const auto& [section, key] : {std::pair{"S", "K"}, std::pair{"S", "New"}, std::pair{"T", "K"}}) {
      EXPECT_EQ(ini.ReadString(section, key, "<default>"), row.Read) << row.Value << " in " << section << "/" << key;
    }
    // Reading and saving the text again keeps every line.
    TIniFile again;
    again.LoadFromText(ini.Text());
    EXPECT_EQ(again.Text(), ini.Text());
    EXPECT_EQ(again.ReadString("T", "K", "<default>"), row.Read) << row.Value;
  }
}

// A line break in a section, key or value becomes a space, so a value cannot end its line and
// start a section or key of its own. The text a, CR LF, [Next], CR LF, K=injected ends up as the
// single value "a [Next] K=injected", and the real Next section still reads 2.
TEST(IniFileWriteLineBreaks, NoWriteBreaksALineOrAddsOne) {
  TIniFile ini;
  ini.LoadFromText("[S]\r\nK=1\r\n[Next]\r\nK=2\r\n");
  ini.WriteString("S", "K", "a\r\n[Next]\r\nK=injected");
  ini.WriteString("S", "New\nKey", "x\ry");
  ini.WriteString("New\r\nSection", "K", "v");
  EXPECT_EQ(ini.Text(),
            "[S]\r\nK=a [Next] K=injected\r\nNew Key=x y\r\n[Next]\r\nK=2\r\n\r\n[New Section]\r\nK=v\r\n");
  EXPECT_EQ(ini.ReadString("Next", "K", ""), "2");
  EXPECT_EQ(ini.ReadString("New Section", "K", ""), "v");
  EXPECT_EQ(ini.ReadString("New\r\nSection", "K", ""), "v");  // names are read as they were written
  // Written with LF and read with CR: both turn into "New Key", so they name the same key.
  EXPECT_EQ(ini.ReadString("s", "New\rKey", ""), "x y");
}

// A pair needs two characters, so a lone quote stays although it is both the first and the last
// character. The two ends must also be the same kind of quote. An empty text is returned as it is.
TEST(IniFileQuotes, RemoveQuotePair) {
  EXPECT_EQ(RemoveQuotePair("\"a\""), "a");
  EXPECT_EQ(RemoveQuotePair("'a'"), "a");
  EXPECT_EQ(RemoveQuotePair("''"), "");
  EXPECT_EQ(RemoveQuotePair("'"), "'");
  EXPECT_EQ(RemoveQuotePair("'a\""), "'a\"");
  EXPECT_EQ(RemoveQuotePair("a'"), "a'");
  EXPECT_EQ(RemoveQuotePair(""), "");
}

}  // namespace
}  // namespace salvora
