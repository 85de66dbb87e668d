// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the format catalogue: comma text, numbers, scripts, loading, saving, sorting, its path.
#include "catalogue/Catalogue.h"
#include "fakes/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "catalogue/CommaText.h"
#include "tests/TestPaths.h"

namespace salvora {
namespace {

namespace fs = std::filesystem;

using TTitles = std::vector<std::string>;

using TScratchFolder = test::TTempFolder;

// Binary mode keeps every \r\n as it is in the file, which the byte-for-byte comparisons need. A
// missing file reads as an empty text.
std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The stream closes on return, so a load right after this sees the whole text. The folder must
// exist already, since a failed open is not reported here.
void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

TTitles TitlesOf(const TDataStorage& storage) {
  TTitles titles;
  for (int i = 0; i < storage.Formats.Count(); ++i) titles.push_back(storage.Formats[i].Title);
  return titles;
}

// Compares field by field so that a failure names the field, with the title added to tell which
// format it was. LineCount is checked against 0 and not against the expected format, because it is
// not among the keys of the file.
void ExpectSameFields(const TFormat& actual, const TFormat& expected) {
  EXPECT_EQ(actual.Title, expected.Title);
  EXPECT_EQ(actual.Category, expected.Category) << expected.Title;
  EXPECT_EQ(actual.Order, expected.Order) << expected.Title;
  EXPECT_EQ(actual.FileExtension, expected.FileExtension) << expected.Title;
  EXPECT_EQ(actual.TypeDescription, expected.TypeDescription) << expected.Title;
  EXPECT_EQ(actual.FilePrefix, expected.FilePrefix) << expected.Title;
  EXPECT_EQ(actual.Search, expected.Search) << expected.Title;
  EXPECT_EQ(actual.ScanBytes, expected.ScanBytes) << expected.Title;
  EXPECT_EQ(actual.FileEnd, expected.FileEnd) << expected.Title;
  EXPECT_EQ(actual.LineCount, 0) << expected.Title;
}

// Fields not given here keep the values of a new format, such as the extension UNKNOWN and the
// prefix file, so expected formats only set what differs.
TFormat Format(std::string title, std::int32_t order = 0) {
  TFormat format;
  format.Title = std::move(title);
  format.Order = order;
  return format;
}

// ---- Comma text --------------------------------------------------------------

struct TJoinCase {
  // Becomes the last part of the test's name, so it may hold only letters, digits and underscores
  // and must be unique within its table.
  const char* Name;
  TTitles Titles;
  std::string Text;
};

// GoogleTest finds this by the argument's namespace and prints the row's name instead of its raw
// contents.
void PrintTo(const TJoinCase& row, std::ostream* out) { *out << row.Name; }

class CommaTextJoin : public testing::TestWithParam<TJoinCase> {};

TEST_P(CommaTextJoin, WritesTitles) { EXPECT_EQ(JoinCommaText(GetParam().Titles), GetParam().Text); }

// A title is quoted when it holds a blank, a comma, a double quote or a control character, and
// quotes inside are doubled. Empty titles stay bare between commas, so two of them give a single
// comma. One empty title alone must be written as a pair of quotes, because an empty text stands
// for an empty list.
INSTANTIATE_TEST_SUITE_P(
    Comma, CommaTextJoin,
    testing::Values(TJoinCase{"Plain", {"JPEG", "GIF"}, "JPEG,GIF"},
                    TJoinCase{"SpaceQuoted", {"JPEG Image", "GIF"}, "\"JPEG Image\",GIF"},
                    TJoinCase{"CommaQuoted", {"a,b"}, "\"a,b\""},
                    TJoinCase{"QuoteDoubled", {"x", "say \"hi\"", "y"}, "x,\"say \"\"hi\"\"\",y"},
                    TJoinCase{"ControlCharacterQuoted", {"a\tb", "c\x7F"}, "\"a\tb\",\"c\x7F\""},
                    TJoinCase{"SingleQuoteAndSemicolonPlain", {"it's", ";"}, "it's,;"},
                    TJoinCase{"HighBytesPlain", {"\xE9t\xE9"}, "\xE9t\xE9"},
                    TJoinCase{"EmptyTitlesPlain", {"", "a", ""}, ",a,"},
                    TJoinCase{"TwoEmptyTitles", {"", ""}, ","},
                    TJoinCase{"SingleEmptyTitle", {""}, "\"\""},
                    TJoinCase{"EmptyList", {}, ""}),
    [](const testing::TestParamInfo<TJoinCase>& row) { return std::string(row.param.Name); });

struct TSplitCase {
  const char* Name;
  std::string Text;
  TTitles Titles;
};

void PrintTo(const TSplitCase& row, std::ostream* out) { *out << row.Name; }

class CommaTextSplit : public testing::TestWithParam<TSplitCase> {};

TEST_P(CommaTextSplit, ReadsTitles) { EXPECT_EQ(SplitCommaText(GetParam().Text), GetParam().Titles); }

// Blanks and control characters end an unquoted item just as commas do, and a closing quote ends
// its item even with text right behind it. A comma at the very end adds an empty item, but a comma
// followed only by a blank does not. The literal with \x01 is cut in pieces because a hex escape
// swallows every hex digit that follows, and b and c are hex digits.
INSTANTIATE_TEST_SUITE_P(
    Comma, CommaTextSplit,
    testing::Values(TSplitCase{"Plain", "JPEG,GIF", {"JPEG", "GIF"}},
                    TSplitCase{"SpaceSplitsUnquoted", "JPEG Image,GIF", {"JPEG", "Image", "GIF"}},
                    TSplitCase{"BlanksAroundSkipped", " \t a ,  b \r\n", {"a", "b"}},
                    TSplitCase{"QuotedWithDoubledQuote", "\"say \"\"hi\"\"\",x", {"say \"hi\"", "x"}},
                    TSplitCase{"QuotedKeepsSpacesAndCommas", "\" a, b \"", {" a, b "}},
                    TSplitCase{"QuoteInsideUnquotedKept", "a\"b,c", {"a\"b", "c"}},
                    TSplitCase{"TextAfterClosingQuoteIsNextItem", "\"ab\"cd,e", {"ab", "cd", "e"}},
                    TSplitCase{"UnterminatedQuoteRunsToEnd", "x,\"a,b", {"x", "a,b"}},
                    TSplitCase{"TrailingCommaAddsEmpty", "a,", {"a", ""}},
                    TSplitCase{"CommaThenBlankAddsNothing", "a, ", {"a"}},
                    TSplitCase{"LeadingComma", ",a", {"", "a"}},
                    TSplitCase{"OnlyCommas", ",,", {"", "", ""}},
                    TSplitCase{"EmptyQuotes", "\"\"", {""}},
                    TSplitCase{"Empty", "", {}},
                    TSplitCase{"OnlyBlanks", " \t ", {}},
                    TSplitCase{"ControlCharacterSplits", "a\x01" "b\x7F" "c", {"a", "b", "c"}},
                    TSplitCase{"HighBytesKept", "\xE9t\xE9,\xA0", {"\xE9t\xE9", "\xA0"}}),
    [](const testing::TestParamInfo<TSplitCase>& row) { return std::string(row.param.Name); });

// Splitting must undo joining exactly, or titles would change or shift at every save and load.
TEST(CommaTextRoundTrip, EveryListComesBackWhole) {
  const TTitles tricky = {"JPEG", "Windows Bitmap", "say \"hi\"", "a,b", "", " lead", "trail ", "\"",
                          "\"\"", "x\ty", ",", "it's", ";", "options", "\xE9t\xE9"};
  std::vector<TTitles> lists = {{}, {""}, {"", ""}, tricky};
  // Besides the four fixed lists, each title is tried alone and next to its neighbour, first and
  // last in turn. That covers the single empty title, whose text differs from that of an empty
  // title in a longer list. With 15 titles this makes 4 + 15 + 14 = 33 lists.
  for (const std::string& title : tricky) lists.push_back({title});
  for (std::size_t i = 0; i + 1 < tricky.size(); ++i) lists.push_back({tricky[i], tricky[i + 1]});
  for (const TTitles& list : lists) {
    const std::string text = JoinCommaText(list);
    EXPECT_EQ(SplitCommaText(text), list) << "text: " << text;
  }
}

// ---- Numbers and scripts -------------------------------------------------------

struct TNumberCase {
  const char* Text;
  // No value means the whole text is refused. There is no partial reading: 12abc is not 12.
  std::optional<std::int32_t> Value;
};

void PrintTo(const TNumberCase& row, std::ostream* out) { *out << "\"" << row.Text << "\""; }

class CatalogueNumber : public testing::TestWithParam<TNumberCase> {};

TEST_P(CatalogueNumber, Reads) {
  EXPECT_EQ(ParseCatalogueInteger(GetParam().Text), GetParam().Value) << "text: " << GetParam().Text;
}

// Decimal numbers must fit a signed 32-bit integer. Hex numbers, after 0x, 0X or $, may fill all
// 32 bits and are then taken as signed, so 0xFFFFFFFF gives -1 and 0x80000000 gives INT32_MIN.
// Leading zeros do not count towards the size, but 0x100000000 needs a 33rd bit and is refused.
// One sign may stand before the prefix.
INSTANTIATE_TEST_SUITE_P(
    Catalogue, CatalogueNumber,
    testing::Values(TNumberCase{"0", 0}, TNumberCase{"42", 42}, TNumberCase{"-17", -17}, TNumberCase{"+5", 5},
                    TNumberCase{"00012", 12}, TNumberCase{"2147483647", INT32_MAX},
                    TNumberCase{"-2147483648", INT32_MIN}, TNumberCase{"2147483648", std::nullopt},
                    TNumberCase{"-2147483649", std::nullopt}, TNumberCase{"99999999999999999999", std::nullopt},
                    TNumberCase{"0x10", 16}, TNumberCase{"0X1f", 31}, TNumberCase{"$FF", 255},
                    TNumberCase{"$7fffffff", INT32_MAX}, TNumberCase{"0xFFFFFFFF", -1},
                    TNumberCase{"0x80000000", INT32_MIN}, TNumberCase{"-0x10", -16}, TNumberCase{"-$1", -1},
                    TNumberCase{"0x000000010", 16}, TNumberCase{"0x100000000", std::nullopt},
                    TNumberCase{"0x", std::nullopt}, TNumberCase{"$", std::nullopt}, TNumberCase{"", std::nullopt},
                    TNumberCase{"-", std::nullopt}, TNumberCase{"+-1", std::nullopt},
                    TNumberCase{"12abc", std::nullopt}, TNumberCase{"0x1g", std::nullopt},
                    TNumberCase{"x10", std::nullopt}, TNumberCase{"ff", std::nullopt},
                    TNumberCase{"1 2", std::nullopt}, TNumberCase{"yes", std::nullopt},
                    TNumberCase{"1.5", std::nullopt}));

TEST(CatalogueScript, DecodesPercentDollarLeftToRight) {
  EXPECT_EQ(DecodeScanBytes("0=#1%$1=#2"), "0=#1\r\n1=#2");
  // Only the pair % then $ is a line break. The first % is followed by another % and stays, the
  // second pairs with the first $, and the last $ is left over. The reversed pair and a lone % are
  // plain text.
  EXPECT_EQ(DecodeScanBytes("%%$$"), "%\r\n$");
  EXPECT_EQ(DecodeScanBytes("%$%$"), "\r\n\r\n");
  EXPECT_EQ(DecodeScanBytes("$%"), "$%");
  EXPECT_EQ(DecodeScanBytes("a%"), "a%");
  EXPECT_EQ(DecodeScanBytes(""), "");
}

TEST(CatalogueScript, EncodesEveryLineBreak) {
  EXPECT_EQ(EncodeScanBytes("0=#1\r\n1=#2"), "0=#1%$1=#2");
  EXPECT_EQ(EncodeScanBytes("\r\n\r\n"), "%$%$");
  EXPECT_EQ(EncodeScanBytes("a\nb\rc"), "a%$b%$c");
  // A lone \r, a lone \n and the pair \r\n each count as one break. Here the first \r stands alone
  // and the second belongs to the \n, which makes two breaks and not three.
  EXPECT_EQ(EncodeScanBytes("a\r\r\nb"), "a%$%$b");
  // The pair has no escape, so a script that already holds it is written unchanged and reads back
  // as a line break.
  EXPECT_EQ(EncodeScanBytes("%$"), "%$");
}

// ---- Loading ---------------------------------------------------------------------

TEST(CatalogueLoad, MissingFileGivesEmptyCatalogue) {
  TScratchFolder folder;
  TDataStorage storage;
  // A missing file is no error: the load reports nothing and leaves an empty, unmodified
  // catalogue, as at a first start.
  storage.LoadFromIni(folder.File("Salvora.ini"));
  EXPECT_TRUE(storage.Formats.Empty());
  EXPECT_FALSE(storage.Modified);
}

TEST(CatalogueLoad, ReadsEveryFieldOfListedFormats) {
  TScratchFolder folder;
  const std::string path = folder.File("Salvora.ini");
  // Only sections named in formats_list are read, so [Unlisted] must not show up. The key ends at
  // the first equals sign, which lets ScanBytes hold more of them. A pair of single or double
  // quotes around a whole value is dropped, as for the type description and prefix of the second
  // format.
  WriteBytes(path,
             "[options]\r\nformats_list=JPEG,\"Windows Bitmap\"\r\n\r\n"
             "[JPEG]\r\nCategory=Images\r\nOrder=10\r\nFileExtension=jpg\r\nTypeDescription=JPEG image\r\n"
             "FilePrefix=img\r\nSearch=1\r\nScanBytes=0=#255,1=#216,2=#255,3=#224%$0=#255,1=#216\r\n\r\n"
             "[Windows Bitmap]\r\nCategory=Images\r\nOrder=-20\r\nFileExtension=bmp\r\n"
             "TypeDescription=\"Windows bitmap\"\r\nFilePrefix='bmp'\r\nSearch=0\r\nScanBytes=0=#66,1=#77\r\n\r\n"
             "[Unlisted]\r\nCategory=Never read\r\n");
  TDataStorage storage;
  storage.LoadFromIni(path);
  ASSERT_EQ(storage.Formats.Count(), 2);

  TFormat jpeg = Format("JPEG", 10);
  jpeg.Category = "Images";
  jpeg.FileExtension = "jpg";
  jpeg.TypeDescription = "JPEG image";
  jpeg.FilePrefix = "img";
  jpeg.Search = true;
  jpeg.ScanBytes = "0=#255,1=#216,2=#255,3=#224\r\n0=#255,1=#216";
  ExpectSameFields(storage.Formats[0], jpeg);

  TFormat bmp = Format("Windows Bitmap", -20);
  bmp.Category = "Images";
  bmp.FileExtension = "bmp";
  bmp.TypeDescription = "Windows bitmap";
  bmp.FilePrefix = "bmp";
  bmp.ScanBytes = "0=#66,1=#77";
  ExpectSameFields(storage.Formats[1], bmp);
  EXPECT_FALSE(storage.Modified);
}

struct TLoadCase {
  const char* Name;
  // Put into the file as it stands, quotes included, so each row decides the exact text the loader
  // sees.
  std::string FormatsList;  // the line's value, as in the file
  TTitles Titles;
};

void PrintTo(const TLoadCase& row, std::ostream* out) { *out << row.Name; }

class CatalogueLoadList : public testing::TestWithParam<TLoadCase> {};

TEST_P(CatalogueLoadList, TitlesFollowTheList) {
  TScratchFolder folder;
  const std::string path = folder.File("Salvora.ini");
  // Section and key are in capitals to show that both are found whatever their case. No title has
  // a section of its own, which does not keep it from being listed.
  WriteBytes(path, "[OPTIONS]\r\nFORMATS_LIST=" + GetParam().FormatsList + "\r\n");
  TDataStorage storage;
  storage.LoadFromIni(path);
  EXPECT_EQ(TitlesOf(storage), GetParam().Titles);
}

// The list must be split as raw text. Dropping the outer quotes first, as is done for other
// values, would turn the second row into one broken title. The entries options and ; are skipped,
// the latter even with blanks around it, while Options in another case is an ordinary title.
INSTANTIATE_TEST_SUITE_P(
    Catalogue, CatalogueLoadList,
    testing::Values(TLoadCase{"UnquotedSpaceSplits", "JPEG Image,GIF", {"JPEG", "Image", "GIF"}},
                    TLoadCase{"FirstAndLastQuotedKeepTheirQuotes", "\"JPEG Image\",\"Windows Bitmap\"",
                              {"JPEG Image", "Windows Bitmap"}},
                    TLoadCase{"OnlyTitleQuoted", "\"JPEG Image\"", {"JPEG Image"}},
                    TLoadCase{"OnlyTitleEmpty", "\"\"", {""}},
                    TLoadCase{"Empty", "", {}},
                    TLoadCase{"OptionsAndSemicolonSkipped", "options,A,;,\" ; \",B", {"A", "B"}},
                    TLoadCase{"OptionsSkippedOnlyInLowerCase", "Options,OPTIONS", {"Options", "OPTIONS"}},
                    TLoadCase{"SemicolonWithTextKept", ";x,;;", {";x", ";;"}},
                    TLoadCase{"TitleKeptUntrimmed", "\" lead \"", {" lead "}},
                    TLoadCase{"TrailingComma", "A,", {"A", ""}}),
    [](const testing::TestParamInfo<TLoadCase>& row) { return std::string(row.param.Name); });

TEST(CatalogueLoad, MissingSectionGivesNewFormat) {
  TScratchFolder folder;
  const std::string path = folder.File("Salvora.ini");
  WriteBytes(path, "[options]\r\nformats_list=Ghost\r\n");
  TDataStorage storage;
  storage.LoadFromIni(path);
  ASSERT_EQ(storage.Formats.Count(), 1);
  // A listed title without a section still becomes a format, with every other field at its
  // default.
  ExpectSameFields(storage.Formats[0], Format("Ghost"));
  EXPECT_EQ(storage.Formats[0].Category, "Miscelaneous");
  EXPECT_FALSE(storage.Formats[0].Search);
}

struct TValueCase {
  const char* Order;   // nullptr: no such key
  const char* Search;  // nullptr: no such key
  std::int32_t ExpectedOrder;
  bool ExpectedSearch;
};

void PrintTo(const TValueCase& row, std::ostream* out) { *out << "Order=" << (row.Order ? row.Order : "<none>") << " Search=" << (row.Search ? row.Search : "<none>"); }

class CatalogueLoadNumbers : public testing::TestWithParam<TValueCase> {};

TEST_P(CatalogueLoadNumbers, UnreadableNumbersGiveDefaults) {
  const TValueCase& c = GetParam();
  std::string text = "[options]\r\nformats_list=F\r\n[F]\r\n";
  // A null pointer leaves the whole line out, while an empty text writes the key with no value.
  // Both have to end in the default.
  if (c.Order != nullptr) text += std::string("Order=") + c.Order + "\r\n";
  if (c.Search != nullptr) text += std::string("Search=") + c.Search + "\r\n";
  TScratchFolder folder;
  const std::string path = folder.File("Salvora.ini");
  WriteBytes(path, text);
  TDataStorage storage;
  storage.LoadFromIni(path);
  ASSERT_EQ(storage.Formats.Count(), 1);
  EXPECT_EQ(storage.Formats[0].Order, c.ExpectedOrder);
  EXPECT_EQ(storage.Formats[0].Search, c.ExpectedSearch);
}

// Both keys are read as numbers after blanks and outer quotes are dropped. Any number but 0 turns
// Search on, so 2 and -1 do, whereas yes and true are not numbers and leave it off. 3000000000 is
// beyond 32 bits, so Order falls back to 0 and is not cut short.
INSTANTIATE_TEST_SUITE_P(Catalogue, CatalogueLoadNumbers,
                         testing::Values(TValueCase{"0x10", "yes", 16, false}, TValueCase{"12abc", "2", 0, true},
                                         TValueCase{"$ff", "-1", 255, true}, TValueCase{"-5", "0", -5, false},
                                         TValueCase{"\"7\"", "'1'", 7, true}, TValueCase{" 8 ", "0x0", 8, false},
                                         TValueCase{"", "", 0, false}, TValueCase{"3000000000", "true", 0, false},
                                         TValueCase{nullptr, nullptr, 0, false}));

TEST(CatalogueLoad, HandEditedFile) {
  TDataStorage storage;
  storage.LoadFromIni((fs::path(SALVORA_TEST_DATA_DIR) / "ini" / "HandEdited.ini").string());
  // The titles and values expected here mirror HandEdited.ini. The save test further down starts
  // from the same file, so a change to it has to be carried through to both tests and to
  // HandEdited.saved.ini.
  ASSERT_EQ(TitlesOf(storage), (TTitles{"JPEG Image", "png", "Stale"}));

  TFormat jpeg = Format("JPEG Image", 16);
  jpeg.Category = "Images";
  jpeg.FileExtension = "jpg";
  jpeg.TypeDescription = "JPEG image";
  jpeg.FilePrefix = "img";
  jpeg.ScanBytes = "0=#255,1=#216\r\n0=#255,1=#217";
  ExpectSameFields(storage.Formats[0], jpeg);

  TFormat png = Format("png", 0);  // its second section, with its Category, is never read
  png.Search = true;
  ExpectSameFields(storage.Formats[1], png);
  ExpectSameFields(storage.Formats[2], Format("Stale"));
}

// ---- Saving ----------------------------------------------------------------------

TEST(CatalogueSave, UnmodifiedTouchesNothing) {
  TScratchFolder folder;
  const std::string path = folder.File("Salvora.ini");
  TDataStorage storage;
  // Adding a format leaves Modified off, as that flag is up to the caller. The save then reports
  // success without creating a file here, and without touching the existing one below.
  storage.Formats.Add(Format("JPEG"));
  EXPECT_TRUE(storage.SaveToIni(path).Ok);
  EXPECT_FALSE(fs::exists(path));

  const std::string before = "[options]\r\nformats_list=Other\r\n";
  WriteBytes(path, before);
  EXPECT_TRUE(storage.SaveToIni(path).Ok);
  EXPECT_EQ(ReadBytes(path), before);
}

TEST(CatalogueSave, CreatesFileWithEveryKeyInOrder) {
  TScratchFolder folder;
  const std::string path = folder.File("Salvora.ini");
  TDataStorage storage;
  TFormat& jpeg = storage.Formats.Add(Format("JPEG", 10));
  jpeg.Category = "Images";
  jpeg.FileExtension = "jpg";
  jpeg.TypeDescription = "JPEG image";
  jpeg.FilePrefix = "img";
  jpeg.Search = true;
  jpeg.ScanBytes = "0=#255,1=#216\r\n0=#255,1=#217";
  storage.Formats.Add(Format("Windows Bitmap", -20));
  storage.Modified = true;

  const TSaveResult result = storage.SaveToIni(path);
  EXPECT_TRUE(result.Ok);
  EXPECT_EQ(result.Error, "");
  // Pins the exact layout: the list first, the keys in a fixed order, one empty line between
  // sections and none at the end. Keys with an empty value are still written, except FileEnd,
  // which is left out for formats that never had one.
  EXPECT_EQ(ReadBytes(path),
            "[options]\r\nformats_list=JPEG,\"Windows Bitmap\"\r\n\r\n"
            "[JPEG]\r\nCategory=Images\r\nOrder=10\r\nFileExtension=jpg\r\nTypeDescription=JPEG image\r\n"
            "FilePrefix=img\r\nSearch=1\r\nScanBytes=0=#255,1=#216%$0=#255,1=#217\r\n\r\n"
            "[Windows Bitmap]\r\nCategory=Miscelaneous\r\nOrder=-20\r\nFileExtension=UNKNOWN\r\n"
            "TypeDescription=\r\nFilePrefix=file\r\nSearch=0\r\nScanBytes=\r\n");
  // The folder must hold the catalogue and nothing else, so a save may not leave any helper file
  // behind.
  EXPECT_EQ(folder.Names(), TTitles{"Salvora.ini"});
}

TEST(CatalogueSave, KeepsHandEditedLinesAndChangesOnlyTheCatalogue) {
  TScratchFolder folder;
  const std::string path = folder.File("Salvora.ini");
  const fs::path data = fs::path(SALVORA_TEST_DATA_DIR) / "ini";
  // Works on a copy, so the save cannot alter the test data that other tests read.
  WriteBytes(path, ReadBytes((data / "HandEdited.ini").string()));

  TDataStorage storage;
  storage.LoadFromIni(path);
  ASSERT_EQ(storage.Formats.Count(), 3);
  // Remove hands the format back to the caller. Nothing keeps the result here, so the format is
  // destroyed at the end of the statement. It is the last one, so the index used on the next line
  // still means the same format.
  EXPECT_NE(storage.Formats.Remove(&storage.Formats[2]), nullptr);
  storage.Formats[1].Category = "Images";
  storage.Modified = true;
  ASSERT_TRUE(storage.SaveToIni(path).Ok);

  // Compared byte for byte, so comments, spacing and keys the program does not know have to
  // survive wherever the catalogue had nothing to change.
  EXPECT_EQ(ReadBytes(path), ReadBytes((data / "HandEdited.saved.ini").string()));
  EXPECT_EQ(folder.Names(), TTitles{"Salvora.ini"});
}

TEST(CatalogueSave, RoundTripKeepsEveryField) {
  TScratchFolder folder;
  const std::string path = folder.File("Salvora.ini");
  TDataStorage saved;
  // Titles that could be mistaken for part of the file's syntax: quotes, brackets, an equals sign,
  // a leading semicolon, outer blanks and no text at all. No two of them are equal, since equal
  // titles would share a section.
  const TTitles titles = {"say \"hi\"", "a,b", " spaced ", "", "[x]", "a=b", "\xE9t\xE9", "'quoted'", ";x"};
  for (std::size_t i = 0; i < titles.size(); ++i) {
    // Gives orders from -3000 for the first to 5000 for the ninth, so negative, zero and positive
    // values are all saved. The first two are replaced below by the limits of the type.
    TFormat& format = saved.Formats.Add(Format(titles[i], static_cast<std::int32_t>(i) * 1000 - 3000));
    format.Category = "Cat " + std::to_string(i);
    format.FileExtension = "e" + std::to_string(i);
    format.TypeDescription = "it's \"described\"";
    format.FilePrefix = "p" + std::to_string(i);
    format.Search = i % 2 == 0;
    format.ScanBytes = "0=#" + std::to_string(i) + "\r\n1=$FF,2=x1F\r\n";
    // Takes turns between no end rule, a plain one and one with outer blanks, so that the blanks
    // are seen to survive the file.
    format.FileEnd = i % 3 == 0 ? "" : i % 3 == 1 ? "jpeg" : " length:4,4,le,8 ";
  }
  saved.Formats[0].Order = INT32_MIN;
  saved.Formats[1].Order = INT32_MAX;
  saved.Formats[2].ScanBytes = "100%$";  // comes back as a line break
  saved.Modified = true;
  ASSERT_TRUE(saved.SaveToIni(path).Ok);

  TDataStorage loaded;
  loaded.LoadFromIni(path);
  ASSERT_EQ(loaded.Formats.Count(), saved.Formats.Count());
  for (int i = 0; i < saved.Formats.Count(); ++i) {
    TFormat expected = saved.Formats[i];
    // The script 100%$ went into the file unchanged, and the load then decoded its last two
    // characters.
    if (i == 2) expected.ScanBytes = "100\r\n";
    ExpectSameFields(loaded.Formats[i], expected);
  }
  EXPECT_FALSE(loaded.Modified);
}

TEST(CatalogueTitle, RefusesWhatTheFileCannotKeepApart) {
  TFormatsList formats;
  // The references are kept while more formats are added and are compared by address below. This
  // works because the list does not move its formats when it grows.
  const TFormat& jpeg = formats.Add(Format("JPEG"));
  const TFormat& spaced = formats.Add(Format("Canon Raw"));
  struct TCase {
    const char* Title;
    TTitleFault Fault;
    // The format the title clashes with, set only for Duplicate. For every other result it must be
    // null.
    const TFormat* Other;
  } cases[] = {
      {"GIF", TTitleFault::None, nullptr},
      {"JPEG 2000", TTitleFault::None, nullptr},
      {"a]b", TTitleFault::None, nullptr},  // a header's name runs to its last "]"
      {"[x]", TTitleFault::None, nullptr},
      {"a=b", TTitleFault::None, nullptr},
      {"say \"hi\"", TTitleFault::None, nullptr},
      {";x", TTitleFault::None, nullptr},
      {"optionsX", TTitleFault::None, nullptr},
      {"\xC9T\xC9", TTitleFault::None, nullptr},  // only ASCII letters are folded
      {"", TTitleFault::Empty, nullptr},
      {" \t ", TTitleFault::Empty, nullptr},
      {"\r\n", TTitleFault::Empty, nullptr},
      {"two\r\nlines", TTitleFault::LineBreak, nullptr},
      {"end\n", TTitleFault::LineBreak, nullptr},
      {"options", TTitleFault::Reserved, nullptr},
      {"Options", TTitleFault::None, nullptr},  // read back, from the list's own section
      {";", TTitleFault::Reserved, nullptr},
      {" ; ", TTitleFault::Reserved, nullptr},
      {"JPEG", TTitleFault::Duplicate, &jpeg},
      {"jpeg", TTitleFault::Duplicate, &jpeg},
      {" JPEG\t", TTitleFault::Duplicate, &jpeg},
      {"canon RAW", TTitleFault::Duplicate, &spaced},
      {"Canon  Raw", TTitleFault::None, nullptr},  // blanks inside count
  };
  for (const TCase& c : cases) {
    // The last argument is the format being renamed, and null stands for a new one, so here every
    // format in the list can clash.
    const TTitleCheck check = CheckFormatTitle(c.Title, formats, nullptr);
    EXPECT_EQ(check.Fault, c.Fault) << "\"" << c.Title << "\"";
    EXPECT_EQ(check.Other, c.Other) << "\"" << c.Title << "\"";
  }
  // A format keeps its own title, or changes its case, without clashing with itself.
  EXPECT_EQ(CheckFormatTitle("JPEG", formats, &jpeg).Fault, TTitleFault::None);
  EXPECT_EQ(CheckFormatTitle("Jpeg", formats, &jpeg).Fault, TTitleFault::None);
  // Only the format passed as the own one is exempt: renaming the other format to JPEG still
  // clashes.
  EXPECT_EQ(CheckFormatTitle("JPEG", formats, &spaced).Other, &jpeg);
}

// What the check lets through comes back from the file as itself; what it
// refuses as a clash or a name the file reserves does not.
TEST(CatalogueTitle, AcceptedTitlesComeBackFromTheFileAndRefusedOnesDoNot) {
  const TTitles existing = {"JPEG", "Canon Raw", "options2"};
  const TTitles titles = {"GIF", "a]b", "[x]", "a=b", "say \"hi\"", ";x", " lead", "Canon  Raw",
                          "JPEG", "jpeg", " JPEG", "options", "Options", ";", "two\nlines"};
  for (const std::string& title : titles) {
    TScratchFolder folder;
    const std::string path = folder.File("Salvora.ini");
    TDataStorage saved;
    // Old and new formats differ in prefix and order, so a shared section shows. With JPEG and
    // jpeg both titles come back, but the single section holds the later values, and the first
    // format returns with the prefix new and order 2 in place of old and 1.
    for (const std::string& name : existing) saved.Formats.Add(Format(name, 1)).FilePrefix = "old";
    const bool accepted = CheckFormatTitle(title, saved.Formats, nullptr).Fault == TTitleFault::None;
    TFormat& added = saved.Formats.Add(Format(title, 2));
    added.FilePrefix = "new";
    saved.Modified = true;
    ASSERT_TRUE(saved.SaveToIni(path).Ok);
    TDataStorage loaded;
    loaded.LoadFromIni(path);
    // The counts are compared first and the loop stops as soon as whole is false, so no index goes
    // past the end of the loaded list. A title such as options is skipped by the load, which gives
    // 3 formats against 4 and fails right here.
    bool whole = loaded.Formats.Count() == saved.Formats.Count();
    for (int i = 0; whole && i < saved.Formats.Count(); ++i) {
      whole = loaded.Formats[i].Title == saved.Formats[i].Title &&
              loaded.Formats[i].FilePrefix == saved.Formats[i].FilePrefix &&
              loaded.Formats[i].Order == saved.Formats[i].Order;
    }
    // Holds in both directions: a title the check accepts must survive the file, and one it
    // refuses must really be damaged by it. A looser or a stricter check fails on some row.
    EXPECT_EQ(whole, accepted) << "\"" << title << "\"";
  }
}

// The end rule is optional: a catalogue without it saves without it, and a
// rule given up keeps its key, empty, so that it does not come back.
TEST(CatalogueSave, FileEndKeyOnlyWhereItIsOrWas) {
  TScratchFolder folder;
  const std::string path = folder.File("Salvora.ini");
  TDataStorage storage;
  storage.Formats.Add(Format("Plain"));
  TFormat& ended = storage.Formats.Add(Format("Ended"));
  ended.FileEnd = "zip";
  storage.Modified = true;
  ASSERT_TRUE(storage.SaveToIni(path).Ok);
  std::ifstream first(path, std::ios::binary);
  // The extra brackets around the first argument are needed. Without them the line would declare a
  // function called text.
  const std::string text((std::istreambuf_iterator<char>(first)), std::istreambuf_iterator<char>());
  first.close();  // Windows replaces no file that is still open
  const std::size_t plain = text.find("[Plain]");
  const std::size_t next = text.find("[Ended]");
  // Also guards the substr below: had [Plain] not been found, its position would be npos, which
  // fails here instead of throwing there.
  ASSERT_LT(plain, next);
  EXPECT_EQ(text.substr(plain, next - plain).find("FileEnd"), std::string::npos) << text;
  EXPECT_NE(text.find("ScanBytes=\r\nFileEnd=zip\r\n"), std::string::npos) << text;

  // Modified is not set again, so the second save counts on the flag still being on after the
  // first. If the save skipped the emptied rule, the old zip would stay in the file and be loaded
  // again.
  storage.Formats[1].FileEnd.clear();
  ASSERT_TRUE(storage.SaveToIni(path).Ok);
  TDataStorage loaded;
  loaded.LoadFromIni(path);
  EXPECT_EQ(loaded.Formats[1].FileEnd, "");
  EXPECT_EQ(loaded.Formats[0].FileEnd, "");
}

TEST(CatalogueSave, ValuesTheReaderWouldTrimOrUnquoteComeBackWhole) {
  // The reader trims blanks and drops one pair of outer quotes, so values that have these
  // themselves need protection when written. The empty text and the lone quote are the shortest
  // cases.
  const TTitles values = {" padded ", "\"\"", "\"quoted\"", "'single'", "\t", " ", "lead", "\"a\" b \"c\"",
                          "\"", "it's \"x\"", ""};
  TScratchFolder folder;
  const std::string path = folder.File("Salvora.ini");
  TDataStorage saved;
  for (std::size_t i = 0; i < values.size(); ++i) {
    TFormat& format = saved.Formats.Add(Format("F" + std::to_string(i)));
    format.Category = values[i];
    // The index wraps round, so over the 11 formats each of the five fields meets each value once.
    // The last format, F10, has the empty text as its category and the first value, with its
    // blanks, as its extension.
    format.FileExtension = values[(i + 1) % values.size()];
    format.TypeDescription = values[(i + 2) % values.size()];
    format.FilePrefix = values[(i + 3) % values.size()];
    format.ScanBytes = values[(i + 4) % values.size()];
  }
  saved.Modified = true;
  ASSERT_TRUE(saved.SaveToIni(path).Ok);

  TDataStorage loaded;
  loaded.LoadFromIni(path);
  ASSERT_EQ(loaded.Formats.Count(), saved.Formats.Count());
  for (int i = 0; i < saved.Formats.Count(); ++i) ExpectSameFields(loaded.Formats[i], saved.Formats[i]);
  // Saved once more, the file stays as it is.
  const std::string text = ReadBytes(path);
  // The load leaves the flag off. Without setting it, the save would not write at all and the
  // comparison below would prove nothing.
  loaded.Modified = true;
  ASSERT_TRUE(loaded.SaveToIni(path).Ok);
  EXPECT_EQ(ReadBytes(path), text);
}

// A value takes one line in the file, so a break inside it would cut it off or start a new line.
// The pair \r\n gives one space, not two. ScanBytes is the exception, as its breaks are encoded
// and come back as \r\n.
TEST(CatalogueSave, LineBreaksInValuesAreSavedAsSpaces) {
  TScratchFolder folder;
  const std::string path = folder.File("Salvora.ini");
  TDataStorage saved;
  TFormat& format = saved.Formats.Add(Format("Two\r\nLines"));
  format.Category = "a\nb";
  format.TypeDescription = "ends in a break\r\n";
  format.FilePrefix = "\rx";
  format.ScanBytes = "0=#1\r\n1=#2\n";
  saved.Formats.Add(Format("After")).Category = "kept";
  saved.Modified = true;
  ASSERT_TRUE(saved.SaveToIni(path).Ok);
  const std::string text = ReadBytes(path);
  // The text before the first Category key holds both the list and the first header. The title
  // must be changed in the same way in both, or the load would look for a section that is not
  // there.
  EXPECT_EQ(text.substr(0, text.find("Category=")),
            "[options]\r\nformats_list=\"Two Lines\",After\r\n\r\n[Two Lines]\r\n");
  EXPECT_NE(text.find("\r\nScanBytes=0=#1%$1=#2%$\r\n"), std::string::npos);

  TDataStorage loaded;
  loaded.LoadFromIni(path);
  ASSERT_EQ(TitlesOf(loaded), (TTitles{"Two Lines", "After"}));
  // The saved format still has its line breaks, as the save changes only what goes into the file.
  // The reference is valid even though another format was added after it was taken.
  TFormat expected = format;
  expected.Title = "Two Lines";
  expected.Category = "a b";
  expected.TypeDescription = "ends in a break ";
  expected.FilePrefix = " x";
  expected.ScanBytes = "0=#1\r\n1=#2\r\n";
  ExpectSameFields(loaded.Formats[0], expected);
  ExpectSameFields(loaded.Formats[1], saved.Formats[1]);
}

// Section names ignore case, so the three formats write to one section in turn and the last one
// wins. Its empty script and its Search of 0 have to replace the earlier values too, so defaults
// must be written and not skipped.
TEST(CatalogueSave, TitlesEqualButForCaseShareTheLaterValues) {
  TScratchFolder folder;
  const std::string path = folder.File("Salvora.ini");
  TDataStorage saved;
  TFormat& first = saved.Formats.Add(Format("Jpeg", 1));
  first.Category = "First";
  first.Search = true;
  TFormat& second = saved.Formats.Add(Format("JPEG", 2));
  second.Category = "Second";
  second.ScanBytes = "0=#1";
  TFormat& twin = saved.Formats.Add(Format("JPEG", 3));
  twin.Category = "Third";
  saved.Modified = true;
  ASSERT_TRUE(saved.SaveToIni(path).Ok);

  const std::string text = ReadBytes(path);
  EXPECT_EQ(text.find("[JPEG]"), std::string::npos) << "one section, under the first spelling";

  TDataStorage loaded;
  loaded.LoadFromIni(path);
  ASSERT_EQ(TitlesOf(loaded), (TTitles{"Jpeg", "JPEG", "JPEG"}));
  for (int i = 0; i < 3; ++i) {
    // Every loaded format has the values of the third one. Only the title differs, because it is
    // taken from the list and not from the section.
    TFormat expected = saved.Formats[2];
    expected.Title = saved.Formats[i].Title;
    ExpectSameFields(loaded.Formats[i], expected);
  }
}

TEST(CatalogueSave, FormatTitledOptionsIsWrittenButNotLoaded) {
  TScratchFolder folder;
  const std::string path = folder.File("Salvora.ini");
  TDataStorage saved;
  saved.Formats.Add(Format("options", 7)).Category = "Odd";
  saved.Formats.Add(Format("A"));
  saved.Modified = true;
  ASSERT_TRUE(saved.SaveToIni(path).Ok);
  // The format's section has the same name as the list's own, so its keys land behind
  // formats_list. At load the title options is skipped, which leaves only A.
  const std::string start = "[options]\r\nformats_list=options,A\r\nCategory=Odd\r\nOrder=7\r\n";
  EXPECT_EQ(ReadBytes(path).substr(0, start.size()), start);

  TDataStorage loaded;
  loaded.LoadFromIni(path);
  EXPECT_EQ(TitlesOf(loaded), TTitles{"A"});
}

TEST(CatalogueSave, EmptyCatalogueKeepsOldSections) {
  TScratchFolder folder;
  const std::string path = folder.File("Salvora.ini");
  WriteBytes(path, "[options]\r\nformats_list=A,B\r\n\r\n[A]\r\nOrder=1\r\n\r\n[B]\r\nOrder=2\r\n");
  TDataStorage storage;
  storage.LoadFromIni(path);
  ASSERT_EQ(storage.Formats.Count(), 2);
  storage.Formats.Clear();
  storage.Modified = true;
  ASSERT_TRUE(storage.SaveToIni(path).Ok);
  // Formats that are gone lose their place in the list, but their sections stay in the file. This
  // does no harm at load, because a section that is not listed is not read.
  EXPECT_EQ(ReadBytes(path), "[options]\r\nformats_list=\r\n\r\n[A]\r\nOrder=1\r\n\r\n[B]\r\nOrder=2\r\n");

  TDataStorage loaded;
  loaded.LoadFromIni(path);
  EXPECT_TRUE(loaded.Formats.Empty());
}

TEST(CatalogueSave, SingleEmptyTitleComesBack) {
  TScratchFolder folder;
  const std::string path = folder.File("Salvora.ini");
  TDataStorage saved;
  saved.Formats.Add(Format("", 4));
  saved.Modified = true;
  ASSERT_TRUE(saved.SaveToIni(path).Ok);
  // The pair of quotes tells a list with one empty title from an empty list. The section of that
  // format is found again under an empty name.
  const std::string start = "[options]\r\nformats_list=\"\"\r\n\r\n[]\r\n";
  EXPECT_EQ(ReadBytes(path).substr(0, start.size()), start);

  TDataStorage loaded;
  loaded.LoadFromIni(path);
  ASSERT_EQ(loaded.Formats.Count(), 1);
  ExpectSameFields(loaded.Formats[0], saved.Formats[0]);
}

TEST(CatalogueSave, MissingFolderFailsWithFullPath) {
  TScratchFolder folder;
  const std::string path = folder.File("absent/Salvora.ini");
  TDataStorage storage;
  storage.Formats.Add(Format("A"));
  storage.Modified = true;
  const TSaveResult result = storage.SaveToIni(path);
  EXPECT_FALSE(result.Ok);
  EXPECT_EQ(result.Error, "Unable to write to " + path);
  // The save does not create the missing folder and leaves nothing else behind either.
  EXPECT_TRUE(folder.Names().empty());
}

TEST(CatalogueSave, RelativePathNamedInFullInError) {
  const std::string relative = "salvora-no-such-folder-4d1f/Salvora.ini";
  // The folder is looked up from the current directory. If it happened to exist, the save could
  // succeed, so the test stops here in that case.
  ASSERT_FALSE(fs::exists(fs::path(relative).parent_path()));
  TDataStorage storage;
  // The catalogue has no formats, but with the flag on the save still tries to write, which is
  // what has to fail.
  storage.Modified = true;
  const TSaveResult result = storage.SaveToIni(relative);
  EXPECT_FALSE(result.Ok);
  const std::string lead = "Unable to write to ";
  // Ends the test if the message begins otherwise, since the substr below would throw on a message
  // shorter than the lead.
  ASSERT_EQ(result.Error.substr(0, lead.size()), lead);
  // Compared as paths: Windows may write either separator.
  EXPECT_EQ(fs::path(result.Error.substr(lead.size())), fs::current_path() / relative);
}

TEST(CatalogueSave, TargetThatIsAFolderFailsAndStays) {
  TScratchFolder folder;
  const std::string path = folder.File("Salvora.ini");
  fs::create_directory(path);
  // A file inside the folder shows that the failed save neither removed nor emptied what was in
  // its way.
  WriteBytes(path + "/inside.txt", "keep");
  TDataStorage storage;
  storage.Formats.Add(Format("A"));
  storage.Modified = true;
  const TSaveResult result = storage.SaveToIni(path);
  EXPECT_FALSE(result.Ok);
  EXPECT_EQ(result.Error, "Unable to write to " + path);
  EXPECT_EQ(ReadBytes(path + "/inside.txt"), "keep");
  EXPECT_EQ(folder.Names(), TTitles{"Salvora.ini"});
}

// ---- The list and its path -------------------------------------------------------------

TEST(CatalogueList, NewFormatValues) {
  // These defaults are what a listed title without a section gets and what a save writes for
  // fields nobody set, so changing one also changes loaded and saved catalogues.
  const TFormat format;
  EXPECT_EQ(format.Category, "Miscelaneous");
  EXPECT_EQ(format.Title, "Untitled");
  EXPECT_EQ(format.Order, 0);
  EXPECT_EQ(format.FileExtension, "UNKNOWN");
  EXPECT_EQ(format.TypeDescription, "");
  EXPECT_EQ(format.FilePrefix, "file");
  EXPECT_FALSE(format.Search);
  EXPECT_EQ(format.ScanBytes, "");
  EXPECT_EQ(format.LineCount, 0);
}

TEST(CatalogueList, AddAndRemoveHandOverOwnership) {
  TFormatsList list;
  TFormat& a = list.Add(Format("A"));
  // Add takes a format by value or by owning pointer, and both return a reference to the one now
  // in the list.
  TFormat& b = list.Add(std::make_unique<TFormat>(Format("B")));
  TFormat& c = list.Add(Format("C"));
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(&list[0], &a);
  EXPECT_EQ(&list[2], &c);

  // The format is found by its address, not by its title, and comes back alive with its ownership.
  // The ones behind it move up, so C goes from index 2 to 1 but keeps its address.
  std::unique_ptr<TFormat> taken = list.Remove(&b);
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(taken.get(), &b);
  EXPECT_EQ(taken->Title, "B");
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(&list[0], &a);
  EXPECT_EQ(&list[1], &c);

  // The format still exists, owned by taken, but is no longer in the list. Null and unknown
  // pointers are answered with null and change nothing.
  EXPECT_EQ(list.Remove(taken.get()), nullptr);
  EXPECT_EQ(list.Remove(nullptr), nullptr);
  EXPECT_EQ(list.Count(), 2);
}

struct TPathCase {
  const char* ExePath;
  const char* Catalogue;
};

void PrintTo(const TPathCase& row, std::ostream* out) { *out << row.ExePath; }

class CataloguePath : public testing::TestWithParam<TPathCase> {};

TEST_P(CataloguePath, BesideTheExecutable) { EXPECT_EQ(CataloguePathFor(GetParam().ExePath), GetParam().Catalogue); }

// Only a dot in the last part of the path starts an extension, so the dot in v1.2 is left alone
// and .ini is added. Of several dots the last one counts. In .hidden the whole name is the
// extension, which leaves just .ini.
INSTANTIATE_TEST_SUITE_P(Catalogue, CataloguePath,
                         testing::Values(TPathCase{"/opt/salvora/Salvora.exe", "/opt/salvora/Salvora.ini"},
                                         TPathCase{"/opt/salvora/salvora", "/opt/salvora/salvora.ini"},
                                         TPathCase{"/opt/v1.2/salvora", "/opt/v1.2/salvora.ini"},
                                         TPathCase{"/opt/a.b.exe", "/opt/a.b.ini"},
                                         TPathCase{"/opt/name.", "/opt/name.ini"},
                                         TPathCase{"/opt/.hidden", "/opt/.ini"},
                                         TPathCase{"Salvora.exe", "Salvora.ini"},
                                         TPathCase{"./bin/salvora-cli", "./bin/salvora-cli.ini"}));

// ---- Sorting ---------------------------------------------------------------------------

TEST(SortByOrder, EqualOrdersSwapAtEverySort) {
  TDataStorage storage;
  storage.Formats.Add(Format("A", 5));
  storage.Formats.Add(Format("B", 1));
  storage.Formats.Add(Format("C", 5));
  storage.Formats.SortByOrder();
  // B has the lowest order and goes first, while A and C, both 5, change places at every sort. The
  // order of equal formats is pinned on purpose here, so a stable sort would fail.
  EXPECT_EQ(TitlesOf(storage), (TTitles{"B", "C", "A"}));
  storage.Formats.SortByOrder();
  EXPECT_EQ(TitlesOf(storage), (TTitles{"B", "A", "C"}));
  // Sorting changes the sequence of the formats but does not mark the catalogue as changed.
  EXPECT_FALSE(storage.Modified);
}

TEST(SortByOrder, FourEqualOrders) {
  TDataStorage storage;
  for (const char* title : {"A", "B", "C", "D"}) storage.Formats.Add(Format(title, 7));
  storage.Formats.SortByOrder();
  // A stable sort would leave A, B, C, D. A quicksort that swaps equal items around a middle pivot
  // gives the expected result: the first pass turns the list into D, C, B, A, and then each half
  // is swapped, into C, D and A, B.
  EXPECT_EQ(TitlesOf(storage), (TTitles{"C", "D", "A", "B"}));
}

TEST(SortByOrder, EmptyAndSingle) {
  TFormatsList list;
  list.SortByOrder();
  EXPECT_TRUE(list.Empty());
  list.Add(Format("A", 3));
  list.SortByOrder();
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list[0].Title, "A");
}

TEST(SortByOrder, RandomListsComeOutAscendingWithTheSameFormats) {
  // The fixed seed makes a failing round come back in the next run. The lists may still differ
  // between standard libraries, which are free in how they map random numbers to a range.
  std::mt19937 random(20240611);
  for (int round = 0; round < 500; ++round) {
    const int count = std::uniform_int_distribution<int>(0, 40)(random);
    const bool fewValues = round % 2 == 0;  // many equal Orders, or the whole 32-bit range
    std::uniform_int_distribution<std::int32_t> value(fewValues ? -3 : INT32_MIN, fewValues ? 3 : INT32_MAX);
    TFormatsList list;
    std::vector<const TFormat*> before;
    std::vector<std::int32_t> orders;
    for (int i = 0; i < count; ++i) {
      std::int32_t order = value(random);
      // Puts both limits of the type into lists of two or more. A comparison by subtraction would
      // go wrong there, as INT32_MAX minus INT32_MIN does not fit in 32 bits.
      if (!fewValues && i == 0) order = INT32_MIN;
      if (!fewValues && i == 1) order = INT32_MAX;
      // Keeps the address of each format inside the list, so that the formats themselves can be
      // recognised after the sort, not just their values.
      before.push_back(&list.Add(Format(std::to_string(i), order)));
      orders.push_back(order);
    }
    std::stable_sort(orders.begin(), orders.end());
    list.SortByOrder();

    std::vector<std::int32_t> sorted;
    std::vector<const TFormat*> after;
    for (int i = 0; i < list.Count(); ++i) {
      sorted.push_back(list[i].Order);
      after.push_back(&list[i]);
    }
    ASSERT_EQ(sorted, orders) << "round " << round;
    // Both address lists are brought into the same sequence, so they are equal only if every
    // format is there exactly once. The check of the orders alone would miss a lost format
    // replaced by another of the same order.
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    ASSERT_EQ(after, before) << "round " << round << ": formats lost or duplicated";
  }
}

}  // namespace
}  // namespace salvora
