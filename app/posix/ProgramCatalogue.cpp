// SPDX-License-Identifier: GPL-3.0-or-later
// The catalogue's places on POSIX systems: the XDG configuration home, and
// the data folder of the installation prefix.
#include "app/ProgramCatalogue.h"

#include <unistd.h>

#include <filesystem>

#include "app/Utils.h"
#include "settings/posix/XdgDirs.h"

namespace salvora {

std::string UserCatalogueFile() {
  const std::string config = posix::ConfigHome();
  return config.empty() ? std::string() : config + "/Salvora/Salvora.ini";
}

std::string InstalledCatalogueFile() {
  const std::string folder = GetExeDir();
  if (folder.empty()) return {};
  return (std::filesystem::path(folder) / ".." / "share" / "salvora" / "Salvora.ini").lexically_normal().string();
}

bool FolderWritable(const std::string& folder) {
  return !folder.empty() && ::access(folder.c_str(), W_OK | X_OK) == 0;
}

}  // namespace salvora
