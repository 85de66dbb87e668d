// SPDX-License-Identifier: GPL-3.0-or-later
// The Advanced Parameters dialog's values.
#include "ui/AdvancedParams.h"

#include <algorithm>

namespace salvora {

// Carries the recovery settings into the dialog's texts and ticks and back, and makes a typed
// destination folder absolute. Numbers travel as decimal text, so the way back also has to settle
// what unreadable text means. Folder resolution works on the strings alone, without asking the
// file system, and the separator passed in, not the platform, decides whether Windows or POSIX
// rules apply.
TAdvancedParamsValues AdvancedParamsFromSettings(const TSettings& settings) {
  TAdvancedParamsValues values;
  values.DestinationFolder = settings.RecoveryTargetFolder;
  values.FilenamePrefix = settings.RecoveryFilenamePrefix;
  values.RetryCount = std::to_string(settings.RecoveryRetryCount);
  values.SectorsToRead = std::to_string(SpinEditClamp(settings.RecoverySectorsToRead, kSectorsToReadRange));
  values.AdvancedMode = settings.RecoveryAdvancedMode;
  values.TrimFiles = settings.RecoveryTrimFiles;
  values.UseFileSystem = settings.RecoveryUseFileSystem;
  return values;
}

void ApplyAdvancedParams(const TAdvancedParamsValues& values, TSettings& settings, const std::string& home,
                         char separator, bool fileSystemPass) {
  settings.RecoveryTargetFolder = AbsoluteFolder(values.DestinationFolder, home, separator);
  settings.RecoveryFilenamePrefix = values.FilenamePrefix;
  settings.RecoveryRetryCount = SpinEditNumber(values.RetryCount).value_or(0);
  const std::optional<std::int32_t> sectors = SpinEditNumber(values.SectorsToRead);
  // Two fallbacks meet here: a number outside the range is clamped, so "20000" is stored as 10000,
  // while text that gives no number is stored as 1.
  settings.RecoverySectorsToRead = sectors ? SpinEditClamp(*sectors, kSectorsToReadRange) : 1;
  settings.RecoveryAdvancedMode = values.AdvancedMode;
  settings.RecoveryTrimFiles = values.TrimFiles;
  if (fileSystemPass) settings.RecoveryUseFileSystem = values.UseFileSystem;
}

namespace {

[[nodiscard]] bool IsLetter(char c) noexcept { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Windows style: both slashes separate.
[[nodiscard]] bool IsWindowsSeparator(char c) noexcept { return c == '\\' || c == '/'; }

// "X:" at the front of `path`.
[[nodiscard]] bool HasDrive(const std::string& path) noexcept {
  return path.size() >= 2 && IsLetter(path[0]) && path[1] == ':';
}

[[nodiscard]] bool IsAbsolute(const std::string& path, char separator) noexcept {
  if (separator != '\\') return !path.empty() && path.front() == '/';
  // A drive alone is not enough: "D:holiday" is relative to a folder on D and must reach the drive
  // branch of AbsoluteFolder.
  if (HasDrive(path)) return path.size() >= 3 && IsWindowsSeparator(path[2]);
  return path.size() >= 2 && IsWindowsSeparator(path[0]) && IsWindowsSeparator(path[1]);
}

// `home` and `rest` joined by one separator.
[[nodiscard]] std::string Join(const std::string& home, const std::string& rest, char separator) {
  if (rest.empty()) return home;
  // back() needs a non-empty home, which AbsoluteFolder guarantees by joining only after
  // IsAbsolute(home) held. A home of "/" gives "/x", not "//x".
  const bool homeEnds = separator == '\\' ? IsWindowsSeparator(home.back()) : home.back() == '/';
  return homeEnds ? home + rest : home + separator + rest;
}

}  // namespace

std::string AbsoluteFolder(const std::string& folder, const std::string& home, char separator) {
  if (folder.empty() || IsAbsolute(folder, separator) || !IsAbsolute(home, separator)) return folder;
  const bool windows = separator == '\\';
  const auto isSeparator = [windows](char c) { return windows ? IsWindowsSeparator(c) : c == '/'; };
  if (windows) {
    if (HasDrive(folder)) return folder.substr(0, 2) + '\\' + folder.substr(2);  // "D:holiday"
    if (isSeparator(folder.front())) {
      return HasDrive(home) ? home.substr(0, 2) + folder : folder;  // "\\holiday": the root of home's drive
    }
  } else if (folder.front() == '~' && (folder.size() == 1 || folder[1] == '/')) {
    // The "~" and its slash are cut off; for a lone "~" the minimum is 1, which leaves an empty
    // rest and so home itself.
    return Join(home, folder.substr(std::min<std::size_t>(folder.size(), 2)), separator);
  }
  // "./holiday" is "holiday"; "." is the home folder itself.
  std::size_t start = 0;
  // Each round drops one leading "." with the separators after it, so "././/a" becomes "a". Names
  // such as ".hidden" and "../a" fail the test and are kept whole.
  while (start < folder.size() && folder[start] == '.' &&
         (start + 1 == folder.size() || isSeparator(folder[start + 1]))) {
    start += 2;
    while (start < folder.size() && isSeparator(folder[start])) ++start;
  }
  // After a final "." start lies one past the length, where substr would throw, hence the test.
  return Join(home, start < folder.size() ? folder.substr(start) : std::string(), separator);
}

std::string BrowsedFolder(const std::string& current, const std::string& chosen) {
  return chosen.empty() ? current : chosen;
}

}  // namespace salvora
