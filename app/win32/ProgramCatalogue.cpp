// SPDX-License-Identifier: GPL-3.0-or-later
// The catalogue's places on Windows: the roaming application data folder;
// the installed copy lies beside the program.
#include "app/ProgramCatalogue.h"

#include <windows.h>

#include <cstdlib>

namespace salvora {

std::string UserCatalogueFile() {
  const char* appData = std::getenv("APPDATA");
  if (appData == nullptr || *appData == '\0') return {};
  std::string folder = appData;
  if (folder.back() != '\\' && folder.back() != '/') folder += '\\';
  return folder + "Salvora\\Salvora.ini";
}

std::string InstalledCatalogueFile() { return {}; }

bool FolderWritable(const std::string& folder) {
  if (folder.empty()) return false;
  // Access rights under Program Files are not in the file attributes: a file
  // made and dropped at once is the only sure answer.
  std::string probe = folder;
  if (probe.back() != '\\' && probe.back() != '/') probe += '\\';
  probe += "salvora-write-test-" + std::to_string(::GetCurrentProcessId()) + ".tmp";
  const HANDLE file = ::CreateFileA(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  ::CloseHandle(file);
  return true;
}

}  // namespace salvora
