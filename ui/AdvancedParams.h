// SPDX-License-Identifier: GPL-3.0-or-later
// The Advanced Parameters dialog's values: filled from the settings when it
// opens, copied back when it is confirmed.
#pragma once

#include <string>

#include "settings/SettingsRecord.h"
#include "ui/SpinEdit.h"

namespace salvora {

/// The ranges of the dialog's two spin edits.
inline constexpr TSpinRange kRetryCountRange{0, 0, false};     // any 32-bit number
inline constexpr TSpinRange kSectorsToReadRange{1, 10000, true};

/// The dialog's controls as texts and ticks.
struct TAdvancedParamsValues {
  std::string DestinationFolder;  // EditDestinationFolder
  std::string FilenamePrefix;     // EditFilenamePrefix
  std::string RetryCount;         // EditRetryCount
  std::string SectorsToRead;      // EditSectorsToRead
  bool AdvancedMode = false;      // CheckBoxAdvancedMode
  bool TrimFiles = false;         // CheckBoxTrimFiles
  bool UseFileSystem = false;     // CheckBoxUseFileSystem
  friend bool operator==(const TAdvancedParamsValues&, const TAdvancedParamsValues&) = default;
};

/// Opening: every control from the settings; the sectors brought into 1 to 10000.
[[nodiscard]] TAdvancedParamsValues AdvancedParamsFromSettings(const TSettings& settings);

/// OK: every control back into the settings. A retry count that is no whole
/// 32-bit number counts as 0; the sectors are brought into 1 to 10000, and
/// text that is no whole number counts as 1. The folder is taken as
/// AbsoluteFolder(text, home, separator), the empty text included.
/// UseFileSystem is taken only with `fileSystemPass` (the host can read file
/// systems, TWizardServices::FileSystemPass()): without it the dialog shows no
/// such check box and RecoveryUseFileSystem stays as it is.
void ApplyAdvancedParams(const TAdvancedParamsValues& values, TSettings& settings, const std::string& home,
                         char separator, bool fileSystemPass);

/// `folder` made absolute against the user's home folder `home`, in the style
/// of `separator`. An absolute folder stays as it is ("/media/card",
/// "D:\rescue", "\\server\share"); a relative one goes under `home`:
/// "holiday" and "./holiday" give home + separator + "holiday", "~" and
/// "~/holiday" (POSIX) home and home + "/holiday". In Windows style, "\holiday"
/// goes to the root of home's drive and "D:holiday" to "D:\holiday". The empty
/// text stays empty (a run refuses it); so does every folder when `home` is
/// empty or not absolute itself.
[[nodiscard]] std::string AbsoluteFolder(const std::string& folder, const std::string& home, char separator);

/// The folder browser's answer: a confirmed folder replaces the edit's text,
/// a cancelled browser leaves it. `chosen` is empty when cancelled.
[[nodiscard]] std::string BrowsedFolder(const std::string& current, const std::string& chosen);

}  // namespace salvora
