// SPDX-License-Identifier: GPL-3.0-or-later
// The program's settings: its record and registry, and the start-up and
// shut-down hooks of the settings store.
#include <memory>
#include <string>
#include <utility>

#include "settings/Registry.h"
#include "settings/Settings.h"

namespace salvora {

// Holds the program's settings and the registry they are loaded from and saved to.
// SettingsStartup() installs the registry and fills Settings; the functions without a registry
// argument then pass g_Registry to their overloads. Before start-up and after shut-down, reads
// return the caller's default and saving returns false.
TSettings Settings;

namespace {

std::unique_ptr<TRegistry> g_Registry;  // installed by SettingsStartup

}  // namespace

void SettingsStartup(std::unique_ptr<TRegistry> registry) {
  // The registry must be in place before LoadSettings(), which returns without loading when there
  // is none.
  g_Registry = registry ? std::move(registry) : NewPlatformRegistry();
  LoadSettings();
}

bool SettingsShutdown() noexcept {
  // Saving comes first, since the next two steps discard the values and the registry.
  const bool saved = SaveSettings();
  Settings = TSettings{};  // the strings are released
  g_Registry.reset();
  return saved;
}

void LoadSettings() noexcept {
  if (!g_Registry) return;
  std::string defaultFolder;
  try {
    defaultFolder = DefaultTargetFolder(GetSpecialFolderPath(kCsidlPersonal), PlatformPathSeparator());
  } catch (...) {
    // The function is noexcept, so a failed folder lookup must not escape; loading goes on with an
    // empty default folder.
    defaultFolder.clear();
  }
  LoadSettings(*g_Registry, defaultFolder, Settings);
}

bool SaveSettings() noexcept {
  return g_Registry ? SaveSettings(*g_Registry, Settings) : false;
}

std::int32_t ReadRegInteger(std::string_view subkey, std::string_view name, std::int32_t defaultValue) noexcept {
  return g_Registry ? ReadRegInteger(*g_Registry, subkey, name, defaultValue) : defaultValue;
}

bool ReadRegBool(std::string_view subkey, std::string_view name, bool defaultValue) noexcept {
  return g_Registry ? ReadRegBool(*g_Registry, subkey, name, defaultValue) : defaultValue;
}

std::string ReadRegString(std::string_view subkey, std::string_view name, const std::string& defaultValue) noexcept {
  // Copying the default can run out of memory, and an exception leaving a noexcept function would
  // end the program.
  try {
    return g_Registry ? ReadRegString(*g_Registry, subkey, name, defaultValue) : defaultValue;
  } catch (...) {
    return {};
  }
}

}  // namespace salvora
