// SPDX-License-Identifier: GPL-3.0-or-later
// The catalogue files chosen over the real file system.
#include "app/ProgramCatalogue.h"

#include <filesystem>
#include <system_error>

namespace salvora {

namespace {

// Answers the choice of catalogue files from the real disk: the three candidate paths go to
// ChooseCatalogueFiles with a probe that queries the file system. A query that fails counts as no
// regular file, because the error code is taken and dropped.
class TFileSystemProbe final : public TCatalogueProbe {
 public:
  [[nodiscard]] bool FileExists(const std::string& file) const override {
    std::error_code error;
    return std::filesystem::is_regular_file(file, error);
  }
  [[nodiscard]] bool FolderWritable(const std::string& folder) const override {
    return salvora::FolderWritable(folder);
  }
};

}  // namespace

TCatalogueFiles ProgramCatalogueFiles(const std::string& besideProgram) {
  return ChooseCatalogueFiles(TCataloguePlaces{UserCatalogueFile(), besideProgram, InstalledCatalogueFile()},
                              TFileSystemProbe());
}

bool MakeFolderOf(const std::string& file) {
  const std::filesystem::path folder = std::filesystem::path(file).parent_path();
  // A bare name such as "Salvora.ini" has no folder part, so there is nothing to create.
  if (folder.empty()) return true;
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  // Asked afresh, so a folder that already existed also counts.
  return std::filesystem::is_directory(folder, error);
}

}  // namespace salvora
