// SPDX-License-Identifier: GPL-3.0-or-later
// The Advanced Parameters dialog's values.
#include "ui/AdvancedParams.h"

namespace salvora {

TAdvancedParamsValues AdvancedParamsFromSettings(const TSettings& settings) {
  TAdvancedParamsValues values;
  values.DestinationFolder = settings.RecoveryTargetFolder;
  values.FilenamePrefix = settings.RecoveryFilenamePrefix;
  values.RetryCount = std::to_string(settings.RecoveryRetryCount);
  values.SectorsToRead = std::to_string(SpinEditClamp(settings.RecoverySectorsToRead, kSectorsToReadRange));
  values.AdvancedMode = settings.RecoveryAdvancedMode;
  values.TrimFiles = settings.RecoveryTrimFiles;
  return values;
}

void ApplyAdvancedParams(const TAdvancedParamsValues& values, TSettings& settings) {
  settings.RecoveryTargetFolder = values.DestinationFolder;
  settings.RecoveryFilenamePrefix = values.FilenamePrefix;
  settings.RecoveryRetryCount = SpinEditNumber(values.RetryCount).value_or(0);
  const std::optional<std::int32_t> sectors = SpinEditNumber(values.SectorsToRead);
  settings.RecoverySectorsToRead = sectors ? SpinEditClamp(*sectors, kSectorsToReadRange) : 1;
  settings.RecoveryAdvancedMode = values.AdvancedMode;
  settings.RecoveryTrimFiles = values.TrimFiles;
}

std::string BrowsedFolder(const std::string& current, const std::string& chosen) {
  return chosen.empty() ? current : chosen;
}

}  // namespace salvora
