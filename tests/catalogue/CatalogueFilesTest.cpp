// SPDX-License-Identifier: GPL-3.0-or-later
// The choice of the catalogue file read at start-up and written at shut-down,
// over a file system that is a list of files and writable folders.
#include "catalogue/CatalogueFiles.h"

#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>

namespace salvora {
namespace {

const std::string kUser = "/home/ann/.config/Salvora/Salvora.ini";
const std::string kBeside = "/opt/salvora/Salvora.ini";
const std::string kInstalled = "/opt/share/salvora/Salvora.ini";

class TFakeFiles final : public TCatalogueProbe {
 public:
  TFakeFiles(std::set<std::string> files, std::set<std::string> writableFolders)
      : m_Files(std::move(files)), m_Writable(std::move(writableFolders)) {}
  [[nodiscard]] bool FileExists(const std::string& file) const override { return m_Files.count(file) != 0; }
  [[nodiscard]] bool FolderWritable(const std::string& folder) const override { return m_Writable.count(folder) != 0; }

 private:
  std::set<std::string> m_Files;
  std::set<std::string> m_Writable;
};

struct TChoiceCase {
  const char* Name;
  std::set<std::string> Files;
  bool ProgramFolderWritable;
  std::string Load;
  std::string Save;
};

void PrintTo(const TChoiceCase& row, std::ostream* out) { *out << row.Name; }

class CatalogueFiles : public testing::TestWithParam<TChoiceCase> {};

TEST_P(CatalogueFiles, LoadAndSave) {
  const TChoiceCase& row = GetParam();
  std::set<std::string> writable{"/home/ann/.config/Salvora"};
  if (row.ProgramFolderWritable) writable.insert("/opt/salvora");
  const TCatalogueFiles files =
      ChooseCatalogueFiles(TCataloguePlaces{kUser, kBeside, kInstalled}, TFakeFiles(row.Files, writable));
  EXPECT_EQ(files.Load, row.Load);
  EXPECT_EQ(files.Save, row.Save);
}

INSTANTIATE_TEST_SUITE_P(
    Places, CatalogueFiles,
    testing::Values(
        // A portable copy: the catalogue stays beside the program.
        TChoiceCase{"portable", {kBeside, kInstalled}, true, kBeside, kBeside},
        // Beside a program in a folder the user cannot write: edits go to the user's copy.
        TChoiceCase{"read_only_beside", {kBeside}, false, kBeside, kUser},
        // Installed: only the shipped copy, read from share, edits to the user's copy.
        TChoiceCase{"installed_only", {kInstalled}, false, kInstalled, kUser},
        // Even where the program folder is writable (root), the installed copy is
        // never replaced by one beside the program.
        TChoiceCase{"installed_folder_writable", {kInstalled}, true, kInstalled, kUser},
        // The user's copy wins over every other one and is written back in place.
        TChoiceCase{"user_copy_installed", {kUser, kInstalled}, false, kUser, kUser},
        TChoiceCase{"user_copy_portable", {kUser, kBeside}, true, kUser, kUser},
        // Nothing anywhere: an empty catalogue, saved where it can be.
        TChoiceCase{"none_writable", {}, true, kBeside, kBeside},
        TChoiceCase{"none_read_only", {}, false, kBeside, kUser}),
    [](const testing::TestParamInfo<TChoiceCase>& row) { return std::string(row.param.Name); });

TEST(CatalogueFilesMissingPlace, NoHomeAndReadOnlyProgramFolderKeepsTheFileBesideIt) {
  // No user's copy is known: the save beside the program is all there is (and fails as it did).
  const TCatalogueFiles files =
      ChooseCatalogueFiles(TCataloguePlaces{"", kBeside, kInstalled}, TFakeFiles({kInstalled}, {}));
  EXPECT_EQ(files.Load, kInstalled);
  EXPECT_EQ(files.Save, kBeside);
}

TEST(CatalogueFilesMissingPlace, NoInstalledCopyOnThisSystem) {
  const TCatalogueFiles files =
      ChooseCatalogueFiles(TCataloguePlaces{kUser, kBeside, ""}, TFakeFiles({""}, {"/opt/salvora"}));
  EXPECT_EQ(files.Load, kBeside);
  EXPECT_EQ(files.Save, kBeside);
}

}  // namespace
}  // namespace salvora
