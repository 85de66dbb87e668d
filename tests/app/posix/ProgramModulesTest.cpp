// SPDX-License-Identifier: GPL-3.0-or-later
// The real start-up and shut-down steps, with the user's folders and the
// catalogue file moved into a temporary folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ProgramCatalogue.h"
#include "app/Startup.h"
#include "app/Utils.h"
#include "catalogue/Catalogue.h"
#include "fakes/TempFolder.h"
#include "media/IORoutines.h"
#include "settings/Settings.h"

namespace salvora {
namespace {

/// A drive access with no drives, counting how often it was closed.
class TNoDrives final : public TDriveAccess {
 public:
  // The counter is the fixture's and is only referred to here, so a test can still read it after
  // the modules have taken this object over.
  explicit TNoDrives(int& closed) : m_Closed(closed) {}
  bool ReadSectors(std::uint8_t, std::uint64_t, std::uint32_t, std::uint8_t*, std::size_t) override { return false; }
  bool GetDriveGeometry(std::uint8_t, TDriveGeometry&) override { return false; }
  bool HoldsFolder(std::uint8_t, const std::string&) const override { return false; }
  void CloseDevices() override { ++m_Closed; }

 private:
  int& m_Closed;
};

// Start-up and shut-down work on process-wide state, so every test gets its own folder and
// TearDown puts the two environment variables back. A test that calls RunStartup must also call
// RunShutdown, or its globals would reach the next test in the same process.
class StartupProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    Remember("HOME");
    Remember("XDG_CONFIG_HOME");
    ::setenv("HOME", (m_Folder.Path() / "home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (m_Folder.Path() / "config").c_str(), 1);
  }
  void TearDown() override {
    for (const auto& [name, value] : m_Saved) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }
  // Must run before setenv changes the variable. The text is copied because the pointer from
  // getenv need not survive a later change of the environment. A variable that was not set is kept
  // as nullopt, so that TearDown unsets it instead of leaving it set to an empty text.
  void Remember(const char* name) {
    const char* value = std::getenv(name);
    m_Saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
  }
  // An empty path makes the modules look in the system's own places, which SetUp has pointed into
  // the temporary folder. The drive access is handed over by unique_ptr, while its counter stays
  // in the fixture and adds up over all modules that one test makes.
  [[nodiscard]] TProgramModules Modules(const std::string& cataloguePath) {
    TProgramModules::TEnvironment environment;
    environment.CataloguePath = cataloguePath;
    environment.DriveAccess = std::make_unique<TNoDrives>(m_DevicesClosed);
    return TProgramModules(std::move(environment));
  }

  test::TTempFolder m_Folder;
  int m_DevicesClosed = 0;
  std::vector<std::pair<std::string, std::optional<std::string>>> m_Saved;
};

TEST_F(StartupProgram, ModulesComeUpAndGoDownWithTheirState) {
  TProgramModules modules = Modules((m_Folder.Path() / "Salvora.ini").string());
  ASSERT_TRUE(RunStartup(modules).empty());
  EXPECT_EQ(ProductName, "Salvora");
  ASSERT_NE(DriveAccess(), nullptr);
  ASSERT_NE(DataStorage, nullptr);
  EXPECT_TRUE(DataStorage->Formats.Empty());
  // The config folder is new for this test, so no settings file from an earlier run can supply
  // another number.
  EXPECT_EQ(Settings.RecoverySectorsToRead, 5000);

  EXPECT_TRUE(RunShutdown(modules).empty());
  EXPECT_EQ(m_DevicesClosed, 1);
  EXPECT_EQ(DriveAccess(), nullptr);
  EXPECT_EQ(DataStorage, nullptr);
  EXPECT_EQ(ProductName, "");
  // The globals are back at their defaults, yet the settings file exists: shut-down has to save
  // the settings before it resets them.
  EXPECT_EQ(Settings, TSettings{});
  EXPECT_TRUE(std::filesystem::exists(m_Folder.Path() / "config" / "Salvora" / "settings.reg"));
  EXPECT_FALSE(std::filesystem::exists(m_Folder.Path() / "Salvora.ini"));  // unchanged catalogue
}

TEST_F(StartupProgram, CatalogueThatCannotBeWrittenIsReportedAndTheSettingsAreStillSaved) {
  const std::string catalogue = (m_Folder.Path() / "missing-folder" / "Salvora.ini").string();
  TProgramModules modules = Modules(catalogue);
  ASSERT_TRUE(RunStartup(modules).empty());
  DataStorage->Formats.Add(TFormat{});
  // Adding a format does not mark the catalogue as changed. Without this flag the save would do
  // nothing and succeed, and no failure would be reported.
  DataStorage->Modified = true;
  Settings.RecoveryRetryCount = 7;

  std::vector<TStepFailure> reported;
  RunShutdown(modules, [&](const TStepFailure& failure) { reported.push_back(failure); });
  // One failed step does not stop the others: the catalogue is reported once, and the checks below
  // show that the storage and the product name were still cleared.
  ASSERT_EQ(reported.size(), 1U);
  EXPECT_EQ(reported[0].Step, "catalogue");
  EXPECT_EQ(reported[0].Error, "Unable to write to " + catalogue);
  EXPECT_EQ(DataStorage, nullptr);
  EXPECT_EQ(ProductName, "");

  // The settings written after the failed catalogue are there at the next start.
  TProgramModules again = Modules((m_Folder.Path() / "Salvora.ini").string());
  ASSERT_TRUE(RunStartup(again).empty());
  EXPECT_EQ(Settings.RecoveryRetryCount, 7);
  EXPECT_TRUE(RunShutdown(again).empty());
}

// A file that cannot be opened gives an empty text, so a search in it finds nothing and the check
// fails.
std::string ReadText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(StartupProgram, UserCopyOfTheCatalogueIsReadAndWrittenBackInItsPlace) {
  const std::filesystem::path userCopy = m_Folder.Path() / "config" / "Salvora" / "Salvora.ini";
  std::filesystem::create_directories(userCopy.parent_path());
  // The stream is a temporary that closes at the end of this statement, so the text is on disk
  // before start-up reads it.
  std::ofstream(userCopy, std::ios::binary) << "[options]\r\nformats_list=Mine\r\n[Mine]\r\nFileExtension=min\r\n";
  TProgramModules modules = Modules("");  // the places of this system, not a path handed in
  ASSERT_TRUE(RunStartup(modules).empty());
  ASSERT_EQ(DataStorage->Formats.Count(), 1);
  EXPECT_EQ(DataStorage->Formats[0].Title, "Mine");
  TFormat added;
  added.Title = "Added";
  DataStorage->Formats.Add(added);
  DataStorage->Modified = true;
  EXPECT_TRUE(RunShutdown(modules).empty());
  EXPECT_NE(ReadText(userCopy).find("[Added]"), std::string::npos);
}

TEST_F(StartupProgram, EditsOfACatalogueTheUserCannotReplaceGoToAFolderOfTheirOwn) {
  // The user's copy is missing: the first save makes its folder.
  const std::filesystem::path userCopy = m_Folder.Path() / "config" / "Salvora" / "Salvora.ini";
  ASSERT_EQ(ProgramCatalogueFiles((m_Folder.Path() / "no-such-folder" / "Salvora.ini").string()).Save,
            userCopy.string());
  // Takes the path of the file and makes the folders above it. SetUp only names the config folder,
  // so both it and the Salvora folder inside may have to be made here.
  ASSERT_TRUE(MakeFolderOf(userCopy.string()));
  EXPECT_TRUE(std::filesystem::is_directory(userCopy.parent_path()));
  EXPECT_TRUE(FolderWritable(userCopy.parent_path().string()));
  EXPECT_FALSE(FolderWritable(""));
  EXPECT_FALSE(FolderWritable((m_Folder.Path() / "no-such-folder").string()));
}

TEST_F(StartupProgram, PlacesOfTheCatalogueOnThisSystem) {
  EXPECT_EQ(UserCatalogueFile(), (m_Folder.Path() / "config" / "Salvora" / "Salvora.ini").string());
  ::unsetenv("XDG_CONFIG_HOME");
  // With XDG_CONFIG_HOME gone, the place is derived from HOME by adding .config. TearDown restores
  // the variable that was unset.
  EXPECT_EQ(UserCatalogueFile(), (m_Folder.Path() / "home" / ".config" / "Salvora" / "Salvora.ini").string());
  // The data folder of the prefix the program is installed in: /usr/bin gives /usr/share.
  const std::filesystem::path prefix = std::filesystem::path(GetExePath()).parent_path().parent_path();
  EXPECT_EQ(InstalledCatalogueFile(), (prefix / "share" / "salvora" / "Salvora.ini").string());
}

TEST(InstalledHelp, PagesMissingBesideTheProgramAreTakenFromTheDataFolder) {
  const std::filesystem::path prefix = std::filesystem::path(GetExePath()).parent_path().parent_path();
  const std::filesystem::path data = prefix / "share" / "salvora";
  // This test writes beside the running test program and under its prefix, not in a temporary
  // folder. The process number keeps runs at the same time from sharing a folder.
  const std::string name = "help-test-" + std::to_string(::getpid());
  const std::string beside = GetExeDir() + name + "/index.html";
  EXPECT_EQ(InstalledHelpFile(beside), beside);  // nowhere: left as it is, and not shown
  std::filesystem::create_directories(data / name);
  std::ofstream(data / name / "index.html") << "<html></html>";
  EXPECT_EQ(InstalledHelpFile(beside), (data / name / "index.html").string());
  // The data folder holds a page of this name by now, but a path outside the program's folder is
  // still returned unchanged.
  EXPECT_EQ(InstalledHelpFile("/elsewhere/" + name + "/index.html"), "/elsewhere/" + name + "/index.html");
  std::filesystem::create_directories(GetExeDir() + name);
  std::ofstream(beside) << "<html></html>";
  EXPECT_EQ(InstalledHelpFile(beside), beside);  // beside the program comes first
  // The checks above are all EXPECT, which carry on after a failure, so this clean-up is still
  // reached when one of them fails.
  std::filesystem::remove_all(GetExeDir() + name);
  std::filesystem::remove_all(data / name);
  std::error_code error;  // the folders made for the test, when they are empty now
  std::filesystem::remove(data, error);
  std::filesystem::remove(data.parent_path(), error);
}

}  // namespace
}  // namespace salvora
