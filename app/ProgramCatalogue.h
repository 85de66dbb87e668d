// SPDX-License-Identifier: GPL-3.0-or-later
// The catalogue files of this program on this system: ChooseCatalogueFiles
// over the real file system and the user's folders of the platform.
#pragma once

#include <string>

#include "catalogue/CatalogueFiles.h"

namespace salvora {

/// The user's own catalogue: on Windows "%APPDATA%\Salvora\Salvora.ini",
/// elsewhere ConfigHome() + "/Salvora/Salvora.ini" (beside the settings);
/// empty when the folder is unknown.
[[nodiscard]] std::string UserCatalogueFile();

/// The catalogue installed with the program: "<exe dir>/../share/salvora/Salvora.ini"
/// on POSIX systems (/usr/share/salvora for a program in /usr/bin); empty on Windows,
/// where the installed copy lies beside the program.
[[nodiscard]] std::string InstalledCatalogueFile();

/// True when this user can create and replace files in `folder`; false for "".
[[nodiscard]] bool FolderWritable(const std::string& folder);

/// ChooseCatalogueFiles with UserCatalogueFile(), `besideProgram` and
/// InstalledCatalogueFile(), asking the file system.
[[nodiscard]] TCatalogueFiles ProgramCatalogueFiles(const std::string& besideProgram);

/// Creates the missing folders above `file`. True when its folder is there.
bool MakeFolderOf(const std::string& file);

}  // namespace salvora
