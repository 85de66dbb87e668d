// SPDX-License-Identifier: GPL-3.0-or-later
// The user's settings: one record for the whole program.
#pragma once

#include <cstdint>
#include <string>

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
};

/// Defaults a fresh installation starts from (the folder is the caller's to build).
inline constexpr std::int32_t kDefaultRetryCount = 1;
inline constexpr std::int32_t kDefaultSectorsToRead = 5000;

}  // namespace salvora
