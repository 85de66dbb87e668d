// SPDX-License-Identifier: GPL-3.0-or-later
// Registry-export text: written, read back, edited by hand, or not one at all;
// and the POSIX settings file built on it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "fakes/TempFolder.h"
#include "settings/RegFile.h"
#include "settings/RegistryValues.h"
#include "settings/Settings.h"
#include "settings/posix/RegFileRegistry.h"
#include "settings/posix/XdgDirs.h"

namespace salvora {
namespace {

using test::Dword;
using test::Raw;
using test::Text;

// Checks the text form of registry exports and the settings file that is built on it. The first
// tests turn keys and values into text with FormatRegFile and back with ParseRegFile, including
// text with mistakes in it. The fixture then loads and saves settings through a real file in a
// temporary folder, opening a new registry each time, so that whatever comes back has gone through
// the disk. The last tests point HOME and XDG_CONFIG_HOME at values of their own and check the
// folders derived from them, up to the load at startup and the save at shutdown.
constexpr char kRecoveryKey[] = "HKEY_CURRENT_USER\\Software\\Varrow\\Salvora\\Recovery";
constexpr char kGlobalKey[] = "HKEY_CURRENT_USER\\Software\\Varrow\\Salvora\\Global";

// Binary mode keeps line ends and zero bytes as they are. A file that cannot be opened gives an
// empty string and no error, so a comparison with the expected text is what reveals it.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Creates missing parent folders and replaces an existing file. The stream closes on return, so
// the text can be read back at once.
void WriteFile(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// Pins the exact text. Values keep the order in which they were set, 5000 becomes the eight hex
// digits 00001388, the value without a name is written as @, and a key without values still gets
// its line. The expandable string is written as bytes, with its closing zero as the last 00.
TEST(RegFile, WritesTheRegistryExportForm) {
  TRegFile file;
  TRegFileKey& key = file.AddKey(kRecoveryKey);
  key.SetValue("RecoveryTargetFolder", Text("C:\\Found \"old\""));
  key.SetValue("RecoverySectorsToRead", Dword(5000));
  key.SetValue("Expand", Text("%TEMP%", TRegType::ExpandString));
  key.SetValue("Blob", Raw(TRegType::Binary, {1, 0xAB}));
  key.SetValue("", Text("default"));
  file.AddKey(kGlobalKey);
  EXPECT_EQ(FormatRegFile(file),
            "REGEDIT4\n"
            "\n"
            "[HKEY_CURRENT_USER\\Software\\Varrow\\Salvora\\Recovery]\n"
            "\"RecoveryTargetFolder\"=\"C:\\\\Found \\\"old\\\"\"\n"
            "\"RecoverySectorsToRead\"=dword:00001388\n"
            "\"Expand\"=hex(2):25,54,45,4d,50,25,00\n"
            "\"Blob\"=hex:01,ab\n"
            "@=\"default\"\n"
            "\n"
            "[HKEY_CURRENT_USER\\Software\\Varrow\\Salvora\\Global]\n"
            "\n");
}

// The values are picked so that a simpler text form would lose something. Text("") holds a closing
// zero while NoData holds no byte at all, NoZero lacks the closing zero, InnerZero has one in the
// middle, and ShortDword has two bytes where a dword has four. Each must come back with the same
// type and the same bytes.
TEST(RegFile, RoundTripKeepsEveryTypeAndByte) {
  TRegFile file;
  TRegFileKey& key = file.AddKey(kRecoveryKey);
  key.SetValue("Text", Text("a \\ b \" c"));
  key.SetValue("Empty", Text(""));
  key.SetValue("NoData", Raw(TRegType::String, {}));
  key.SetValue("NoZero", Raw(TRegType::String, {'a', 'b'}));
  key.SetValue("Lines", Text("one\r\ntwo"));
  key.SetValue("InnerZero", Raw(TRegType::String, {'a', 0, 'b', 0}));
  key.SetValue("MinusOne", Dword(0xFFFFFFFFU));
  key.SetValue("ShortDword", Raw(TRegType::Dword, {1, 2}));
  key.SetValue("Qword", Raw(TRegType::Qword, {1, 2, 3, 4, 5, 6, 7, 8}));
  key.SetValue("Odd", Raw(static_cast<TRegType>(0x1234), {9}));
  std::vector<std::uint8_t> big(300);
  // The cast wraps at 256, so the list runs through all byte values and then from 0 to 43.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i);
  key.SetValue("Big", Raw(TRegType::Binary, big));
  file.AddKey("HKEY_LOCAL_MACHINE\\Other").SetValue("x", Dword(1));

  const std::string text = FormatRegFile(file);
  const TRegFileParse parsed = ParseRegFile(text);
  EXPECT_TRUE(parsed.Recognised);
  EXPECT_EQ(parsed.SkippedLines, 0U);
  EXPECT_EQ(parsed.File, file);
  // Writing the parsed file again must give the same text, so that loading and saving alone never
  // changes it.
  EXPECT_EQ(FormatRegFile(parsed.File), text);
  // Long hex lists go on over lines of at most 80 characters.
  std::istringstream lines(text);
  // The 300 bytes need 600 digits and 299 commas, far more than a line may hold, so this value has
  // to be split.
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80U) << line;
}

// The text has a byte order mark, CRLF line ends, blanks around names and values, prefixes in
// capitals, a short dword and a hex list that a backslash carries on to the next line. All of this
// must be read as if the program had written it.
TEST(RegFile, ReadsAFileEditedByHand) {
  const std::string text =
      "\xEF\xBB\xBF\r\n"
      "  REGEDIT4  \r\n"
      "\r\n"
      "; kept by hand\r\n"
      "[hkey_current_user\\software\\varrow\\salvora\\recovery]\r\n"
      "  \"RecoverySectorsToRead\" =  DWORD:1388 \r\n"
      "\"RecoveryTargetFolder\"= \"/media/card/found\"\r\n"
      "\"Blob\"=HEX:01,\\\r\n"
      "    02 , 0A\r\n"
      "\"Expand\"=hex(2):41,00\r\n"
      "\r\n";
  const TRegFileParse parsed = ParseRegFile(text);
  ASSERT_TRUE(parsed.Recognised);
  // Blank lines and the line with only the byte order mark do not count as skipped.
  EXPECT_EQ(parsed.SkippedLines, 1U);  // the comment
  // The key stands in the text in small letters and is looked up in mixed case, and the first
  // value the other way round, as neither comparison may depend on case.
  const TRegFileKey* key = parsed.File.FindKey(kRecoveryKey);
  ASSERT_NE(key, nullptr);
  // The digits are hexadecimal: 0x1388 is 5000.
  EXPECT_EQ(key->FindValue("recoverysectorstoread")->Value, Dword(5000));
  EXPECT_EQ(key->FindValue("RecoveryTargetFolder")->Value, Text("/media/card/found"));
  EXPECT_EQ(key->FindValue("Blob")->Value, Raw(TRegType::Binary, {1, 2, 10}));
  EXPECT_EQ(key->FindValue("Expand")->Value, Text("A", TRegType::ExpandString));
}

// The heading decides alone. The second text has a proper key and value but no REGEDIT4 before
// them, so nothing of it is taken over. The binary text is given its length of 10 because it
// starts with a zero byte, which would make it an empty string.
TEST(RegFile, TextThatIsNotAnExportReadsAsEmpty) {
  for (const std::string& text : {std::string(), std::string("garbage\n[x]\n\"a\"=dword:1\n"),
                                 std::string("REGEDIT5\n"), std::string("\0\xFF\x01 binary", 10),
                                 std::string("Windows Registry Editor Version 5.00\r\n")}) {
    const TRegFileParse parsed = ParseRegFile(text);
    EXPECT_FALSE(parsed.Recognised);
    EXPECT_TRUE(parsed.File.Keys.empty());
  }
}

// A line that cannot be read costs only itself, and reading goes on with the next one.
TEST(RegFile, SkipsWhatItDoesNotUnderstandAndKeepsTheRest) {
  const TRegFileParse parsed = ParseRegFile(
      "REGEDIT4\n"
      "\"Orphan\"=dword:1\n"                     // before any key
      "[HKEY_CURRENT_USER\\K]\n"
      "\"Bad\"=dword:123456789\n"                // nine digits
      "\"Worse\"=dword:xyz\n"
      "\"Unclosed\"=\"text\n"
      "\"Deleted\"=-\n"
      "\"Trailing\"=\"a\" b\n"
      "\"Bytes\"=hex:1,,2\n"
      "\"Kind\"=hex(zz):01\n"
      "\"Good\"=dword:00000002\n"
      "[-HKEY_CURRENT_USER\\Gone]\n"
      "\"AfterDeletion\"=dword:1\n"
      "[HKEY_CURRENT_USER\\k]\n"                 // the same key again
      "\"Good\"=dword:00000003\n");
  EXPECT_TRUE(parsed.Recognised);
  // The ten are the orphan, the seven faulty values from Bad to Kind, the key line with the minus
  // sign and the value after it. That last value is well formed, but a deletion line leaves no key
  // open, so it must not land in the key before.
  EXPECT_EQ(parsed.SkippedLines, 10U);
  // K and k are the same key, so the second key line adds to the first one's values and makes no
  // new key.
  ASSERT_EQ(parsed.File.Keys.size(), 1U);
  ASSERT_EQ(parsed.File.Keys[0].Values.size(), 1U);
  EXPECT_EQ(parsed.File.Keys[0].FindValue("Good")->Value, Dword(3));  // the last one wins
}

TEST(RegFile, ParsesTheEscapesOfQuotedText) {
  const TRegFileParse parsed = ParseRegFile("REGEDIT4\n[K]\n\"a\\\"b\\\\\"=\"x\\\\\\\"y\\\\\"\n");
  ASSERT_EQ(parsed.SkippedLines, 0U);
  const TRegFileValue* value = parsed.File.FindKey("K")->FindValue("a\"b\\");
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->Value, Text("x\\\"y\\"));
}

// Key lines as a hand may write them: what reading takes, writing must give back.
struct TKeyLineCase {
  std::string Line;
  std::optional<std::string> Path;  // nullopt: the line is skipped, its values go nowhere
};

TEST(RegFile, KeyPathsReadWrittenAndReadAgainStayTheSame) {
  // Only a minus sign directly after the bracket means deletion, so a blank before it makes it
  // part of the path. The last bracket on the line closes the path, and blanks around the path are
  // dropped. [ ] names the key with the empty path, while [] is no key line.
  const std::vector<TKeyLineCase> cases = {
      {"[HKEY_CURRENT_USER\\K]", "HKEY_CURRENT_USER\\K"},
      {"[ ]", ""},
      {"[\t\t]", ""},
      {"[ -Keep]", "-Keep"},
      {"[\t-Keep ]", "-Keep"},
      {"[ - ]", "-"},
      {"[  padded  ]", "padded"},
      {"[a]b]", "a]b"},
      {"[[x]", "[x"},
      {"[]", std::nullopt},
      {"[-Gone]", std::nullopt},
      {"[-]", std::nullopt},
      {"[open", std::nullopt},
  };
  for (const TKeyLineCase& row : cases) {
    const TRegFileParse first = ParseRegFile("REGEDIT4\n\n" + row.Line + "\n\"v\"=dword:00000007\n");
    // A refused key line must also close the key before it, so the value below it is skipped too,
    // which makes two lines.
    if (!row.Path) {
      EXPECT_TRUE(first.File.Keys.empty()) << row.Line;
      EXPECT_EQ(first.SkippedLines, 2U) << row.Line;  // the key line and its value
      continue;
    }
    ASSERT_EQ(first.File.Keys.size(), 1U) << row.Line;
    EXPECT_EQ(first.File.Keys[0].Path, *row.Path) << row.Line;
    // The writer has to guard paths such as -Keep and the empty one. Written plainly they would
    // become [-Keep] and [], and the key would be lost on the next read.
    const TRegFileParse again = ParseRegFile(FormatRegFile(first.File));
    EXPECT_EQ(again.SkippedLines, 0U) << row.Line;
    EXPECT_EQ(again.File, first.File) << row.Line << " written as " << FormatRegFile(first.File);
  }
}

class RegFileRegistryTest : public ::testing::Test {
 protected:
  // Opens a registry of its own, as Save does, so nothing is carried from one to the other in
  // memory. The folder given here is the default for a file that names no target folder.
  [[nodiscard]] TSettings Load() {
    posix::TRegFileRegistry registry(m_File.string());
    TSettings settings;
    LoadSettings(registry, "/docs/Recovered Multimedia Files", settings);
    return settings;
  }
  [[nodiscard]] bool Save(const TSettings& settings) {
    posix::TRegFileRegistry registry(m_File.string());
    return SaveSettings(registry, settings);
  }
  // Sorted, because a directory iterator gives the names in no fixed order. The folder must exist,
  // or the iterator throws.
  [[nodiscard]] std::vector<std::string> FolderEntries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(m_File.parent_path())) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // Must stay above m_File, whose initialiser reads its path, as members are set up in the order
  // they are declared.
  test::TTempFolder m_Folder;
  // Neither the file nor the two folders above it are created here, so a test starts without them
  // unless it makes them itself.
  std::filesystem::path m_File = m_Folder.Path() / "config" / "Salvora" / "settings.reg";
};

// Loading alone writes the file, with both keys and no values: the defaults stay in the program
// until they are saved.
TEST_F(RegFileRegistryTest, FirstStartCreatesTheFolderTheFileAndBothKeys) {
  (void)Load();
  EXPECT_EQ(ReadFile(m_File),
            "REGEDIT4\n\n"
            "[HKEY_CURRENT_USER\\Software\\Varrow\\Salvora\\Global]\n\n"
            "[HKEY_CURRENT_USER\\Software\\Varrow\\Salvora\\Recovery]\n\n");
  EXPECT_EQ(FolderEntries(), std::vector<std::string>{"settings.reg"});
}

// The folder has quotes and a backslash in it to go through the escapes. The count of -1 is stored
// as the unsigned ffffffff and must come back as -1.
TEST_F(RegFileRegistryTest, SavedSettingsReadBackAndLeaveNoTemporaryFile) {
  TSettings settings = Load();
  settings.RecoveryTargetFolder = "/media/usb/\"quoted\" \\ folder/";
  settings.RecoveryRetryCount = -1;
  settings.RecoveryAdvancedMode = true;
  ASSERT_TRUE(Save(settings));
  EXPECT_EQ(Load(), settings);
  EXPECT_EQ(FolderEntries(), std::vector<std::string>{"settings.reg"});
  EXPECT_NE(ReadFile(m_File).find("\"RecoveryRetryCount\"=dword:ffffffff\n"), std::string::npos);
}

// The file holds a foreign value inside the program's own key and a whole foreign key. Saving must
// change only the values the store knows. As the file could be read, no backup is made.
TEST_F(RegFileRegistryTest, KeepsKeysAndValuesThatAreNotTheStores) {
  WriteFile(m_File,
            "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Varrow\\Salvora\\Recovery]\n"
            "\"Window\"=hex:01,02\n\n[HKEY_CURRENT_USER\\Software\\Other]\n\"x\"=\"y\"\n");
  ASSERT_TRUE(Save(Load()));
  const TRegFileParse parsed = ParseRegFile(ReadFile(m_File));
  EXPECT_EQ(parsed.File.FindKey(kRecoveryKey)->FindValue("Window")->Value, Raw(TRegType::Binary, {1, 2}));
  EXPECT_EQ(parsed.File.FindKey("HKEY_CURRENT_USER\\Software\\Other")->FindValue("x")->Value, Text("y"));
  EXPECT_FALSE(std::filesystem::exists(m_File.string() + ".bak"));
}

// The text lacks the heading, so its 100 is not taken and the default of 5000 holds. When the file
// is replaced, its old bytes must be found unchanged in the .bak file.
TEST_F(RegFileRegistryTest, FileThatIsNotAnExportGivesDefaultsAndIsKeptAsBackupWhenReplaced) {
  WriteFile(m_File, "RecoverySectorsToRead=100\n");
  const TSettings settings = Load();
  EXPECT_EQ(settings.RecoverySectorsToRead, 5000);
  ASSERT_TRUE(Save(settings));
  EXPECT_EQ(ReadFile(m_File.string() + ".bak"), "RecoverySectorsToRead=100\n");
  EXPECT_TRUE(ParseRegFile(ReadFile(m_File)).Recognised);
  EXPECT_EQ(Load(), settings);
}

TEST_F(RegFileRegistryTest, UnreadableFileOpensNoKeyAndIsNeverReplaced) {
  // With a folder at this path the file can be neither read nor written, whatever rights the user
  // running the test has.
  std::filesystem::create_directories(m_File);  // a folder where the file should be
  const TSettings settings = Load();
  EXPECT_EQ(settings.RecoverySectorsToRead, 5000);
  EXPECT_EQ(settings.RecoveryTargetFolder, "/docs/Recovered Multimedia Files");
  // The save has to report the failure, while the load before it still gave usable defaults.
  EXPECT_FALSE(Save(settings));
  EXPECT_TRUE(std::filesystem::is_directory(m_File));
}

TEST_F(RegFileRegistryTest, FolderThatCannotBeCreatedFailsTheSaveOnly) {
  // blocker is a plain file, so no folder of that name can be made for the settings file. The load
  // still fills in the defaults, and only the save fails.
  WriteFile(m_Folder.Path() / "config" / "blocker", "x");
  posix::TRegFileRegistry registry((m_Folder.Path() / "config" / "blocker" / "settings.reg").string());
  TSettings settings;
  LoadSettings(registry, "/d", settings);
  EXPECT_EQ(settings.RecoveryFilenamePrefix, "file");
  EXPECT_FALSE(SaveSettings(registry, settings));
}

// The same path is tried with and without the backslash, so the refusal can only come from the
// backslash.
TEST_F(RegFileRegistryTest, RefusesALeadingBackslashAsTheRegistryDoes) {
  posix::TRegFileRegistry registry(m_File.string());
  EXPECT_EQ(registry.CreateKey("\\Software\\Varrow\\Salvora\\Global"), nullptr);
  EXPECT_NE(registry.CreateKey("Software\\Varrow\\Salvora\\Global"), nullptr);
}

/// Sets an environment variable for the length of a test.
class TScopedEnvironment {
 public:
  // Keeps the pointer to the name and not a copy, so the name must outlive the object, as a string
  // literal does. The old value is copied before setenv, which may invalidate the pointer that
  // getenv gave.
  TScopedEnvironment(const char* name, const std::string& value) : m_Name(name) {
    if (const char* old = std::getenv(name)) m_Old = old;
    ::setenv(name, value.c_str(), 1);
  }
  // A copy would put the old value back a second time, perhaps in the middle of another test.
  TScopedEnvironment(const TScopedEnvironment&) = delete;
  TScopedEnvironment& operator=(const TScopedEnvironment&) = delete;
  ~TScopedEnvironment() {
    if (m_Old) {
      ::setenv(m_Name, m_Old->c_str(), 1);
    } else {
      ::unsetenv(m_Name);
    }
  }

 private:
  const char* m_Name;
  // Empty when the variable was not set before. The destructor then removes it, since setting it
  // to an empty string would not be the same.
  std::optional<std::string> m_Old;
};

// The name is passed without XDG_ and _DIR. A path must be in quotes, and $HOME counts only as a
// whole first part, so "$HOMEvideos" gives nothing. An entry that is absent and one that cannot be
// used both give nullopt.
TEST(SettingsXdg, UserDirsEntriesExpandHomeAndIgnoreWhatIsNotAPath) {
  const std::string text =
      "# written by xdg-user-dirs-update\n"
      "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
      "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n"
      "XDG_MUSIC_DIR=\"/srv/music\"\n"
      "XDG_PICTURES_DIR=relative/not/quoted\n"
      "XDG_VIDEOS_DIR=\"$HOMEvideos\"\n"
      "XDG_TEMPLATES_DIR=\"$HOME/My\\\"Templates\"\n";
  EXPECT_EQ(posix::ParseUserDirsEntry(text, "DOCUMENTS", "/home/ann"), "/home/ann/Dokumente");
  EXPECT_EQ(posix::ParseUserDirsEntry(text, "MUSIC", "/home/ann"), "/srv/music");
  EXPECT_EQ(posix::ParseUserDirsEntry(text, "PICTURES", "/home/ann"), std::nullopt);
  EXPECT_EQ(posix::ParseUserDirsEntry(text, "VIDEOS", "/home/ann"), std::nullopt);
  EXPECT_EQ(posix::ParseUserDirsEntry(text, "TEMPLATES", "/home/ann"), "/home/ann/My\"Templates");
  EXPECT_EQ(posix::ParseUserDirsEntry(text, "DOWNLOAD", "/home/ann"), std::nullopt);
}

TEST(SettingsXdg, DocumentsFolderComesFromUserDirsElseHomeDocuments) {
  test::TTempFolder folder;
  const TScopedEnvironment home("HOME", (folder.Path() / "home").string());
  const TScopedEnvironment config("XDG_CONFIG_HOME", (folder.Path() / "cfg").string());
  // There is no user-dirs.dirs yet, so the answer is Documents below HOME. The test never creates
  // that folder, so the path is given whether or not it exists.
  EXPECT_EQ(GetSpecialFolderPath(kCsidlPersonal), (folder.Path() / "home" / "Documents").string());
  WriteFile(folder.Path() / "cfg" / "user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Papiers\"\n");
  // The file was written after the first call, so the answer must be worked out anew each time and
  // not remembered.
  EXPECT_EQ(GetSpecialFolderPath(kCsidlPersonal), (folder.Path() / "home" / "Papiers").string());
  EXPECT_EQ(GetSpecialFolderPath(12345), "");
}

TEST(SettingsXdg, ConfigHomeIgnoresARelativePath) {
  const TScopedEnvironment home("HOME", "/home/ann");
  const TScopedEnvironment config("XDG_CONFIG_HOME", "relative");
  EXPECT_EQ(posix::ConfigHome(), "/home/ann/.config");
  EXPECT_EQ(posix::SettingsFilePath(), "/home/ann/.config/Salvora/settings.reg");
}

TEST(SettingsProgram, HooksLoadAndSaveThePlatformFileWithTheDocumentsDefault) {
  test::TTempFolder folder;
  // Both variables must be set before SettingsStartup, or the test would read and write the
  // settings of the user who runs it.
  const TScopedEnvironment home("HOME", (folder.Path() / "home").string());
  const TScopedEnvironment config("XDG_CONFIG_HOME", (folder.Path() / "cfg").string());
  SettingsStartup();
  EXPECT_EQ(Settings.RecoveryTargetFolder,
            (folder.Path() / "home" / "Documents" / "Recovered Multimedia Files").string());
  EXPECT_EQ(Settings.RecoverySectorsToRead, 5000);
  // The default of 5000 is in Settings only. The file has no such value yet, so a direct read
  // gives the caller's fallback of 77.
  EXPECT_EQ(ReadRegInteger(kRecoverySubkey, kValueRecoverySectorsToRead, 77), 77);
  // 128 is 0x80, which the file must show as 00000080 after the shutdown has saved it.
  Settings.RecoverySectorsToRead = 128;
  EXPECT_TRUE(SettingsShutdown());
  EXPECT_EQ(Settings, TSettings{});  // released
  const std::string text = ReadFile(folder.Path() / "cfg" / "Salvora" / "settings.reg");
  EXPECT_NE(text.find("\"RecoverySectorsToRead\"=dword:00000080\n"), std::string::npos);
  EXPECT_NE(text.find("\"GlobalFirstStart\"=dword:00000001\n"), std::string::npos);
  // Without an installed registry nothing is read or written.
  EXPECT_FALSE(SaveSettings());
  EXPECT_EQ(ReadRegString(kRecoverySubkey, kValueRecoveryFilenamePrefix, "none"), "none");
}

}  // namespace
}  // namespace salvora
