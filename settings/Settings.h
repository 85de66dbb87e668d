// SPDX-License-Identifier: GPL-3.0-or-later
// The user's settings: one record for the whole program, read from the
// registry once at start-up and written back once at shut-down.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "settings/Registry.h"
#include "settings/SettingsRecord.h"

namespace salvora {

/// Where the settings live below the current user's hive. The subkey names
/// are appended to the product key as they stand.
inline constexpr std::string_view kRegistryKey = "\\Software\\Varrow\\Salvora";
inline constexpr std::string_view kGlobalSubkey = "\\Global";
inline constexpr std::string_view kRecoverySubkey = "\\Recovery";

/// Value names: the field names.
inline constexpr std::string_view kValueGlobalLastTip = "GlobalLastTip";
inline constexpr std::string_view kValueGlobalFirstStart = "GlobalFirstStart";
inline constexpr std::string_view kValueGlobalLanguage = "GlobalLanguage";
inline constexpr std::string_view kValueRecoveryTargetFolder = "RecoveryTargetFolder";
inline constexpr std::string_view kValueRecoveryFilenamePrefix = "RecoveryFilenamePrefix";
inline constexpr std::string_view kValueRecoveryRetryCount = "RecoveryRetryCount";
inline constexpr std::string_view kValueRecoverySectorsToRead = "RecoverySectorsToRead";
inline constexpr std::string_view kValueRecoveryAdvancedMode = "RecoveryAdvancedMode";
inline constexpr std::string_view kValueRecoveryTrimFiles = "RecoveryTrimFiles";
inline constexpr std::string_view kValueRecoveryUseFileSystem = "RecoveryUseFileSystem";

/// The path handed to the registry for `subkey`: the product key and the
/// subkey without the leading backslash, "Software\Varrow\Salvora\Global".
[[nodiscard]] std::string SettingsKeyPath(std::string_view subkey);

/// `folder` and `name` joined by one `separator`: none is added when `folder`
/// already ends in a separator (with '\\' as `separator`, '/' counts too, as
/// Windows takes both). An empty `folder` gives the separator and the name.
[[nodiscard]] std::string JoinFolderPath(std::string_view folder, std::string_view name, char separator);

/// The default destination: JoinFolderPath(`documentsFolder`,
/// "Recovered Multimedia Files", `separator`). An empty documents folder
/// gives the separator and the name alone.
[[nodiscard]] std::string DefaultTargetFolder(std::string_view documentsFolder, char separator);

// Reading one value. Each call opens (creating it when missing) the key of
// `subkey`, reads, and closes the key again; nothing is kept between calls.
// Nothing is reported: whatever cannot be read gives `defaultValue`.

/// The number of a REG_DWORD value of at most four bytes (a shorter one is
/// padded with zero bytes at its most significant end); otherwise the default.
[[nodiscard]] std::int32_t ReadRegInteger(TRegistry& registry, std::string_view subkey,
                                          std::string_view name, std::int32_t defaultValue) noexcept;
/// True for any non-zero number read as by ReadRegInteger, false for zero;
/// the default when that read fails.
[[nodiscard]] bool ReadRegBool(TRegistry& registry, std::string_view subkey, std::string_view name,
                               bool defaultValue) noexcept;
/// The default when the value does not exist; the empty text when it exists
/// with no data (whatever its type); the text up to the first zero byte of a
/// REG_SZ or REG_EXPAND_SZ value (taken literally, references unexpanded);
/// the default for any other type.
[[nodiscard]] std::string ReadRegString(TRegistry& registry, std::string_view subkey,
                                        std::string_view name, const std::string& defaultValue) noexcept;

/// Fills every field of `settings` from `registry`, each value independently,
/// in the record's order. `defaultTargetFolder` is the default of
/// RecoveryTargetFolder. Cannot fail; creates both subkeys when missing.
void LoadSettings(TRegistry& registry, const std::string& defaultTargetFolder, TSettings& settings) noexcept;

/// Writes every field of `settings`, changed or not: the three "\Global"
/// values, then the seven "\Recovery" values. Integers and Booleans as
/// REG_DWORD (1 or 0), strings as REG_SZ with their terminating zero byte.
/// True when everything was written and both keys closed cleanly. A value
/// that fails does not stop the ones after it. Never throws.
[[nodiscard]] bool SaveSettings(TRegistry& registry, const TSettings& settings) noexcept;

// The program's record and registry.

/// The process-wide settings record.
extern TSettings Settings;

/// Start-up hook: installs `registry` (null: the platform's) as the program's
/// and runs LoadSettings(), with the documents folder of the platform.
void SettingsStartup(std::unique_ptr<TRegistry> registry = nullptr);
/// Shut-down hook: runs SaveSettings(), then releases the record's strings and
/// the registry. Returns what SaveSettings() returned. Never throws.
[[nodiscard]] bool SettingsShutdown() noexcept;

/// LoadSettings over the program's registry and record: the default folder is
/// the documents folder (GetSpecialFolderPath(kCsidlPersonal)) joined with
/// "Recovered Multimedia Files" by the platform's separator. Does nothing
/// when no registry is installed.
void LoadSettings() noexcept;
/// SaveSettings over the program's registry and record; false when no
/// registry is installed or something could not be written.
[[nodiscard]] bool SaveSettings() noexcept;

/// The three read operations over the program's registry; the default when
/// none is installed.
[[nodiscard]] std::int32_t ReadRegInteger(std::string_view subkey, std::string_view name,
                                          std::int32_t defaultValue) noexcept;
[[nodiscard]] bool ReadRegBool(std::string_view subkey, std::string_view name, bool defaultValue) noexcept;
[[nodiscard]] std::string ReadRegString(std::string_view subkey, std::string_view name,
                                        const std::string& defaultValue) noexcept;

}  // namespace salvora
