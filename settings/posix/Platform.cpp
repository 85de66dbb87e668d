// SPDX-License-Identifier: GPL-3.0-or-later
// The settings store's platform services on POSIX systems.
#include <memory>
#include <string>

#include "settings/Registry.h"
#include "settings/posix/RegFileRegistry.h"
#include "settings/posix/XdgDirs.h"

namespace salvora {

// The registry here is a text file, and the services below supply the folders and the separator
// from which LoadSettings builds the default target folder.
std::unique_ptr<TRegistry> NewPlatformRegistry() {
  return std::make_unique<posix::TRegFileRegistry>(posix::SettingsFilePath());
}

std::string GetSpecialFolderPath(int csidl) {
  // Numbers are matched exactly; kCsidlPersonal (5), for example, asks for DOCUMENTS.
  switch (csidl) {
    case kCsidlPersonal:
      return posix::XdgUserDir("DOCUMENTS", "Documents");
    case kCsidlDesktopDirectory:
      return posix::XdgUserDir("DESKTOP", "Desktop");
    case kCsidlMyPictures:
      return posix::XdgUserDir("PICTURES", "Pictures");
    case kCsidlMyMusic:
      return posix::XdgUserDir("MUSIC", "Music");
    case kCsidlMyVideo:
      return posix::XdgUserDir("VIDEOS", "Videos");
    case kCsidlProfile:
      return posix::HomeFolder();
    default:
      // An empty result is not an error to JoinFolderPath, which then yields the separator and the
      // name.
      return {};
  }
}

char PlatformPathSeparator() noexcept { return '/'; }

}  // namespace salvora
