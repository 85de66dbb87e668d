// SPDX-License-Identifier: GPL-3.0-or-later
// The choice of the catalogue files.
#include "catalogue/CatalogueFiles.h"

#include <filesystem>

namespace salvora {

TCatalogueFiles ChooseCatalogueFiles(const TCataloguePlaces& places, const TCatalogueProbe& probe) {
  const auto exists = [&probe](const std::string& file) { return !file.empty() && probe.FileExists(file); };
  TCatalogueFiles files;
  if (exists(places.UserCopy)) {
    files.Load = places.UserCopy;
    files.Save = places.UserCopy;
    return files;
  }
  if (exists(places.BesideProgram)) {
    files.Load = places.BesideProgram;
  } else if (exists(places.Installed)) {
    files.Load = places.Installed;
  } else {
    // No copy exists, yet Load still names a path; LoadFromIni reads a missing file as an empty
    // catalogue.
    files.Load = places.BesideProgram;
  }
  const std::string programFolder = std::filesystem::path(places.BesideProgram).parent_path().string();
  // The folder is probed only when Load is the copy beside the program. A catalogue loaded from
  // Installed is therefore saved to UserCopy, or beside the program when UserCopy is empty, even
  // if that folder is not writable.
  const bool besideWritable = files.Load == places.BesideProgram && probe.FolderWritable(programFolder);
  files.Save = (besideWritable || places.UserCopy.empty()) ? places.BesideProgram : places.UserCopy;
  return files;
}

}  // namespace salvora
