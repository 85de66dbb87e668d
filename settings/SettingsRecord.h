// SPDX-License-Identifier: GPL-3.0-or-later
// The user's settings record and its defaults, without the store that reads
// and writes it (settings/Settings.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace salvora {

/// Every field holds zero, false or the empty string until the settings are loaded.
struct TSettings {
  std::int32_t GlobalLastTip = 0;
  bool GlobalFirstStart = false;
  std::string GlobalLanguage;
  std::string RecoveryTargetFolder;
  std::string RecoveryFilenamePrefix;
  std::int32_t RecoveryRetryCount = 0;
  std::int32_t RecoverySectorsToRead = 0;
  bool RecoveryAdvancedMode = false;
  bool RecoveryTrimFiles = false;  // cut recovered files where their format ends
  bool RecoveryUseFileSystem = false;  // files a file system lists come back under their own paths

  friend bool operator==(const TSettings&, const TSettings&) = default;
};

/// Defaults a fresh installation starts from (the folder is the caller's to build).
inline constexpr std::int32_t kDefaultRetryCount = 1;
inline constexpr std::int32_t kDefaultSectorsToRead = 5000;
inline constexpr std::int32_t kDefaultLastTip = 0;
inline constexpr bool kDefaultFirstStart = true;
inline constexpr bool kDefaultAdvancedMode = false;
inline constexpr bool kDefaultTrimFiles = false;
inline constexpr bool kDefaultUseFileSystem = false;
inline constexpr std::string_view kDefaultFilenamePrefix = "file";
/// Appended to the documents folder, after the platform's separator.
inline constexpr std::string_view kDefaultTargetFolderName = "Recovered Multimedia Files";

}  // namespace salvora
