// SPDX-License-Identifier: GPL-3.0-or-later
// Environment services: substring search, names, version strings, file-type
// icons and parameter splitting, on every platform.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/Utils.h"

namespace salvora {
namespace {

// Checks the environment services by example: text positions, version strings, file names,
// command-line splitting, message boxes and icon names. Most cases are plain calls with a literal
// answer. The version strings and the message-box handler are state shared by the whole program,
// so tests that change them clear them or put them back before they end.
struct TPosFromRow {
  const char* Sub;
  const char* Text;
  int Start;
  int Expected;
};

TEST(UtilsPos, PosFromTable) {
  // Positions count from 1, and 0 means not found. From 2, "ab" in "abab" is found at 3, since the
  // match at 1 starts too early. A start below 1 finds nothing, nor does an empty `Sub`, and case
  // matters. "aa" in "aaa" from 2 gives 2: a match may overlap an earlier one.
  const TPosFromRow rows[] = {
      {"ab", "abab", 2, 3}, {"ab", "xxab", 4, 0}, {"ab", "abab", 0, 0},  {"a", "a", 0, 0},
      {"ab", "abab", 1, 1}, {"ab", "abab", 3, 3}, {"ab", "abab", 4, 0},  {"", "abc", 1, 0},
      {"a", "", 1, 0},      {"abc", "ab", 1, 0},  {"b", "abc", -5, 0},   {"B", "abc", 1, 0},
      {"c", "abc", 3, 3},   {"abc", "abc", 1, 1}, {"x", "abc", 1, 0},    {"aa", "aaa", 2, 2},
  };
  for (const TPosFromRow& row : rows) {
    EXPECT_EQ(PosFrom(row.Sub, row.Text, row.Start), row.Expected)
        << '"' << row.Sub << "\" in \"" << row.Text << "\" from " << row.Start;
  }
}

TEST(UtilsPos, PosNthTable) {
  // The dots of "a.b.c" stand at 2 and 4; asking for a third gives 0.
  EXPECT_EQ(PosNth("a.b.c", ".", 2), 4);
  EXPECT_EQ(PosNth("a.b.c", ".", 3), 0);
  // Counts below 1 are taken as 1, unlike PosFrom(), where a start below 1 finds nothing.
  EXPECT_EQ(PosNth("a.b.c", ".", 0), 2);
  EXPECT_EQ(PosNth("a.b.c", ".", 1), 2);
  EXPECT_EQ(PosNth("a.b.c", ".", -3), 2);
  EXPECT_EQ(PosNth("aaaa", "aa", 3), 3);  // overlapping occurrences count
  EXPECT_EQ(PosNth("", ".", 1), 0);
  // The third dot is at 6, and what follows it is the "55" that the next test expects as build
  // number.
  EXPECT_EQ(PosNth("1.1.0.55", ".", 3), 6);
}

TEST(UtilsVersion, BuildNumberIsTheTextAfterTheThirdDot) {
  EXPECT_EQ(BuildNumberOf("1.1.0.55"), "55");
  // With fewer than three dots the whole text is the answer; later dots stay in it, as in "4.5"
  // below.
  EXPECT_EQ(BuildNumberOf("2.0"), "2.0");
  EXPECT_EQ(BuildNumberOf("1.2.3.4.5"), "4.5");
  EXPECT_EQ(BuildNumberOf(""), "");
  EXPECT_EQ(BuildNumberOf("1.2.3."), "");
}

TEST(UtilsVersion, CaptionAndAboutLineFromTheVersionBlock) {
  // Fills the version globals that the checks below read; ReleaseVersionInfo() empties them again.
  ReadVersionInfo();
  EXPECT_EQ(FileDescription, "Professional multimedia data recovery tool");
  EXPECT_EQ(FileVersion, "1.1.0.55");
  EXPECT_EQ(ProductName, "Salvora");
  EXPECT_EQ(ProductVersion, "1.1");
  EXPECT_EQ(BuildNumber, "55");
  EXPECT_EQ(VersionCaption(), "Salvora v. 1.1");
  // The version shown is the product version, while the build number comes from the end of the
  // file version.
  EXPECT_EQ(VersionWithBuild(), "1.1 (Build: 55)");
  ReleaseVersionInfo();
  // The separator stays even when name and version are both empty.
  EXPECT_EQ(VersionCaption(), " v. ");
  EXPECT_EQ(BuildNumber, "");
}

TEST(UtilsVersion, MissingEntriesStayEmpty) {
  // The second string is the file version and the third the product name. "2.0" has no third dot,
  // so it becomes the build number whole.
  SetVersionGlobals(TVersionStrings{"", "2.0", "Tool", ""});
  EXPECT_EQ(BuildNumber, "2.0");
  EXPECT_EQ(VersionCaption(), "Tool v. ");
  ReleaseVersionInfo();
}

// The flag says whether a backslash separates folders. A dot in a folder name is no extension:
// "/dir.d/tool" gives "tool". In ".hidden" the only dot comes first, so nothing is left before it.
TEST(UtilsNames, BaseNameDropsTheLastExtensionOnly) {
  EXPECT_EQ(BaseNameOf("/opt/x/my.tool.exe", false), "my.tool");
  EXPECT_EQ(BaseNameOf("/opt/x/tool", false), "tool");
  EXPECT_EQ(BaseNameOf("C:\\Program Files\\Salvora\\Salvora.exe", true), "Salvora");
  EXPECT_EQ(BaseNameOf("C:\\dir.d\\tool", true), "tool");
  EXPECT_EQ(BaseNameOf("/dir.d/tool", false), "tool");
  EXPECT_EQ(BaseNameOf("tool.", false), "tool");
  EXPECT_EQ(BaseNameOf(".hidden", false), "");
}

TEST(UtilsNames, DirectoryKeepsItsTrailingSeparator) {
  EXPECT_EQ(DirectoryOf("/opt/salvora/bin/salvora", false), "/opt/salvora/bin/");
  EXPECT_EQ(DirectoryOf("C:\\Tools\\Salvora.exe", true), "C:\\Tools\\");
  // Without the Windows flag the backslashes are ordinary characters, so the name has no folder
  // part.
  EXPECT_EQ(DirectoryOf("C:\\Tools\\Salvora.exe", false), "");
  EXPECT_EQ(DirectoryOf("salvora", false), "");
}

TEST(UtilsNames, TheRunningTestProgram) {
  // Ties the test to the name of its executable; renaming that program breaks this check.
  EXPECT_EQ(GetExeBaseName(), "salvora_tests");
  const std::string folder = GetExeDir();
  ASSERT_FALSE(folder.empty());
  EXPECT_TRUE(folder.back() == '/' || folder.back() == '\\');
  EXPECT_EQ(GetExePath().substr(0, folder.size()), folder);
}

TEST(UtilsExecute, ErrorTextNamesTheFile) {
  EXPECT_EQ(ExecuteFileErrorText("no-such-program"), "Unable to execute external program \"no-such-program\".");
  // A percent sign in the name must come out as it went in, not be read as a format.
  EXPECT_EQ(ExecuteFileErrorText("%s"), "Unable to execute external program \"%s\".");
}

TEST(UtilsExecute, ParametersSplitAsACommandLine) {
  using TArgs = std::vector<std::string>;
  EXPECT_EQ(SplitParameters(""), TArgs{});
  EXPECT_EQ(SplitParameters("  a  b\tc "), (TArgs{"a", "b", "c"}));
  EXPECT_EQ(SplitParameters("\"a b\" c"), (TArgs{"a b", "c"}));
  // Empty quotes make one empty argument, whereas empty text makes none.
  EXPECT_EQ(SplitParameters("\"\""), TArgs{""});
  EXPECT_EQ(SplitParameters("a\\\"b"), TArgs{"a\"b"});
  // Backslashes that do not stand before a quote are kept as they are.
  EXPECT_EQ(SplitParameters("C:\\dir\\ x"), (TArgs{"C:\\dir\\", "x"}));
  // Before a quote two backslashes become one and the quote still closes the argument, so a quoted
  // folder may end in a backslash.
  EXPECT_EQ(SplitParameters("\"C:\\dir\\\\\" x"), (TArgs{"C:\\dir\\", "x"}));
  // Shell syntax means nothing here; only the blanks split it.
  EXPECT_EQ(SplitParameters("$(rm -rf ~);x"), (TArgs{"$(rm", "-rf", "~);x"}));
}

// The shell splits explorer's parameters as a command line: a destination
// whose name holds blanks or commas must reach it as one folder.
TEST(UtilsExecute, ExplorerGetsTheFolderAsOneArgument) {
  for (const std::string folder : {"D:\\Recovered Multimedia Files", "D:\\Photos, 2026\\Card one",
                                   "D:\\a,b", "\\\\server\\share\\Recovered"}) {
    // Goes there and back: the text built for explorer, split again, must give exactly the folder.
    // The last sample also checks that the leading double backslash of a network path survives.
    EXPECT_EQ(SplitParameters(ExplorerParameters(folder)), std::vector<std::string>{folder}) << folder;
  }
}

// The file manager is not started for a folder that is not there: it would
// open another one (Windows) or fail without naming the folder.
TEST(UtilsExecute, ExploringAMissingFolderSaysSoWithoutStartingTheFileManager) {
  std::vector<TMessageBox> shown;
  TMessageBoxHandler old = SetMessageBoxHandler([&](const TMessageBox& box) { shown.push_back(box); });
  const std::string missing = GetExeDir() + "no-such-folder-of-salvora";
  const bool opened = OpenFolder(missing);
  // Put back before the checks: a failing ASSERT leaves the test at once, and the handler refers
  // to the local `shown`.
  SetMessageBoxHandler(std::move(old));
  EXPECT_FALSE(opened);
  ASSERT_EQ(shown.size(), 1U);
  EXPECT_EQ(shown[0].Text, "The folder \"" + missing + "\" does not exist.");
  EXPECT_EQ(shown[0].Caption, "Error");
  EXPECT_EQ(shown[0].Icon, TMessageIcon::Error);
}

TEST(UtilsMessages, HandlerIsReplacedAndGivenBack) {
  std::vector<std::string> shown;
  TMessageBoxHandler old = SetMessageBoxHandler([&](const TMessageBox& box) { shown.push_back(box.Text); });
  ShowMessageBox(TMessageBox{"one", "Error", TMessageIcon::Error});
  // Setting a handler returns the one it replaces, so this gives back the lambda. "two" then goes
  // to the old handler and must not reach `shown`.
  TMessageBoxHandler mine = SetMessageBoxHandler(std::move(old));
  ShowMessageBox(TMessageBox{"two", "Error", TMessageIcon::Error});
  EXPECT_EQ(shown, std::vector<std::string>{"one"});
  ASSERT_TRUE(mine);
}

TEST(UtilsIcons, MimeTypesAndIconNamesOfCatalogueExtensions) {
  // Masks and plain file names are both accepted, and the case of the extension does not matter.
  EXPECT_EQ(MimeTypeOfFileName("*.jpg"), "image/jpeg");
  EXPECT_EQ(MimeTypeOfFileName("*.JPG"), "image/jpeg");
  EXPECT_EQ(MimeTypeOfFileName("holiday.mp3"), "audio/mpeg");
  EXPECT_EQ(MimeTypeOfFileName("*.UNKNOWN"), "");
  EXPECT_EQ(MimeTypeOfFileName("noextension"), "");

  const TFileTypeIcon jpeg = IconOfMimeType("image/jpeg");
  EXPECT_EQ(jpeg.Name, "image-jpeg");
  EXPECT_EQ(jpeg.GenericName, "image-x-generic");
  EXPECT_EQ(IconOfMimeType("video/mp4").GenericName, "video-x-generic");
  // "application" has no common generic icon: a PDF counts as a document and a ZIP as a package,
  // while images and videos go by the first half of their type.
  EXPECT_EQ(IconOfMimeType("application/pdf").GenericName, "x-office-document");
  EXPECT_EQ(IconOfMimeType("application/zip").GenericName, "package-x-generic");
  // An unknown type still gets an icon name, the one for plain text.
  const TFileTypeIcon unknown = IconOfMimeType("");
  EXPECT_EQ(unknown.Name, "text-x-generic");
  EXPECT_EQ(unknown.GenericName, "text-x-generic");
}

}  // namespace
}  // namespace salvora
