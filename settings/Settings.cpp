// SPDX-License-Identifier: GPL-3.0-or-later
// The settings store: the record's values read from and written to the registry.
#include "settings/Settings.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "settings/Registry.h"

namespace salvora {

namespace {

/// The key of `subkey`, closed on every path.
class TOpenKey {
 public:
  // Opens or creates the key at once through SettingsKeyPath. The registry may answer null, so
  // test the object before using `->` or `*`; neither operator checks the pointer.
  TOpenKey(TRegistry& registry, std::string_view subkey)
      : m_Key(registry.CreateKey(SettingsKeyPath(subkey))) {}
  // A copy would close the same key a second time, and TRegistryKey allows Close() once.
  TOpenKey(const TOpenKey&) = delete;
  TOpenKey& operator=(const TOpenKey&) = delete;
  ~TOpenKey() {
    // Reached with a key still held on early returns and exceptions. The result is dropped here,
    // so a writer that needs it calls Close() itself first.
    if (m_Key) (void)m_Key->Close();
  }
  [[nodiscard]] TRegistryKey* operator->() const noexcept { return m_Key.get(); }
  [[nodiscard]] TRegistryKey& operator*() const noexcept { return *m_Key; }
  [[nodiscard]] explicit operator bool() const noexcept { return m_Key != nullptr; }
  /// Closes now and says whether the close succeeded.
  [[nodiscard]] bool Close() {
    // False both for a key that was never opened and for one already closed through here.
    if (!m_Key) return false;
    const bool closed = m_Key->Close();
    // Dropping the pointer keeps the destructor from closing the key again.
    m_Key.reset();
    return closed;
  }

 private:
  std::unique_ptr<TRegistryKey> m_Key;
};

/// The number of a REG_DWORD of at most four bytes, as the 4-byte buffer of
/// the query would hold it.
std::optional<std::int32_t> QueryInteger(TRegistry& registry, std::string_view subkey,
                                         std::string_view name) {
  TOpenKey key(registry, subkey);
  if (!key) return std::nullopt;
  const std::optional<TRegValue> value = key->QueryValue(std::string(name));
  // The type must be REG_DWORD and the data may be shorter than four bytes: no bytes at all give
  // 0, not a failure. More than four bytes are refused, which also keeps the shift below within 32
  // bits.
  if (!value || value->Type != TRegType::Dword || value->Data.size() > 4) return std::nullopt;
  std::uint32_t bits = 0;
  for (std::size_t i = 0; i < value->Data.size(); ++i) {
    // Least significant byte first: 88 13 00 00 gives 0x88 + 0x1300 = 0x1388, which is 5000. The
    // cast comes before the shift so that a high fourth byte is shifted as an unsigned number.
    bits |= static_cast<std::uint32_t>(value->Data[i]) << (8 * i);
  }
  return static_cast<std::int32_t>(bits);  // two's complement: all ones is -1
}

// The inverse of QueryInteger: 5000 is stored as 88 13 00 00 and -1 as four ff bytes. Shifting the
// unsigned copy gives the same byte order on every processor.
bool WriteDword(TRegistryKey& key, std::string_view name, std::int32_t number) {
  const auto bits = static_cast<std::uint32_t>(number);
  const std::array<std::uint8_t, 4> data{
      static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
      static_cast<std::uint8_t>(bits >> 16), static_cast<std::uint8_t>(bits >> 24)};
  return key.SetValue(std::string(name), TRegType::Dword, data);
}

bool WriteString(TRegistryKey& key, std::string_view name, const std::string& text) {
  // The terminating zero byte is part of the stored data.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.c_str());
  // c_str() guarantees the zero byte that the extra 1 takes in. An empty text is therefore stored
  // as one zero byte, and ReadRegString gives it back as the empty text.
  return key.SetValue(std::string(name), TRegType::String,
                      std::span<const std::uint8_t>(bytes, text.size() + 1));
}

}  // namespace

// `subkey` has to bring its own leading backslash, since none is put between the two parts:
// "Global" without it would end in "SalvoraGlobal".
std::string SettingsKeyPath(std::string_view subkey) {
  std::string path(kRegistryKey);
  path += subkey;
  // The registry refuses a path that starts with a backslash.
  const std::size_t first = path.find_first_not_of('\\');
  // Strips all leading backslashes, not just one. The npos case covers a path of nothing but
  // backslashes, where substr would throw.
  return first == std::string::npos ? std::string() : path.substr(first);
}

std::string JoinFolderPath(std::string_view folder, std::string_view name, char separator) {
  std::string path(folder);
  // The empty test comes first because back() on an empty string is undefined. With '\\' as
  // separator, "C:/" and "x" give "C:/x"; with '/', a trailing '\\' does not count as a separator
  // and "/" is still added.
  const bool endsInSeparator =
      !path.empty() && (path.back() == separator || (separator == '\\' && path.back() == '/'));
  if (!endsInSeparator) path += separator;
  path += name;
  return path;
}

std::string DefaultTargetFolder(std::string_view documentsFolder, char separator) {
  return JoinFolderPath(documentsFolder, kDefaultTargetFolderName, separator);
}

std::int32_t ReadRegInteger(TRegistry& registry, std::string_view subkey, std::string_view name,
                            std::int32_t defaultValue) noexcept {
  // Opening the key and copying the name can throw, for instance when memory runs out. The
  // function is noexcept, so an exception that got past this handler would end the program.
  try {
    return QueryInteger(registry, subkey, name).value_or(defaultValue);
  } catch (...) {
    return defaultValue;
  }
}

bool ReadRegBool(TRegistry& registry, std::string_view subkey, std::string_view name,
                 bool defaultValue) noexcept {
  try {
    // Goes to QueryInteger rather than ReadRegInteger, because the optional keeps a stored 0 apart
    // from a failed read: with a default of true, a stored 0 still gives false.
    const std::optional<std::int32_t> number = QueryInteger(registry, subkey, name);
    return number ? *number != 0 : defaultValue;
  } catch (...) {
    return defaultValue;
  }
}

std::string ReadRegString(TRegistry& registry, std::string_view subkey, std::string_view name,
                          const std::string& defaultValue) noexcept {
  try {
    TOpenKey key(registry, subkey);
    if (!key) return defaultValue;
    const std::optional<TRegValue> value = key->QueryValue(std::string(name));
    if (!value) return defaultValue;
    // A value without data is the empty text, not the default, whatever its type.
    if (value->Data.empty()) return {};
    if (value->Type != TRegType::String && value->Type != TRegType::ExpandString) return defaultValue;
    // Without a zero byte `end` is the end of the data and the whole of it is taken, so
    // unterminated text is read without running past the buffer.
    const auto end = std::find(value->Data.begin(), value->Data.end(), std::uint8_t{0});
    return std::string(value->Data.begin(), end);
  } catch (...) {
    return defaultValue;
  }
}

// Each read opens and closes its key on its own, so one unreadable value falls back to its default
// without touching its neighbours. The values are not range-checked: a negative retry or sector
// count arrives in the record as stored.
void LoadSettings(TRegistry& registry, const std::string& defaultTargetFolder, TSettings& settings) noexcept {
  settings.GlobalLastTip = ReadRegInteger(registry, kGlobalSubkey, kValueGlobalLastTip, kDefaultLastTip);
  settings.GlobalFirstStart = ReadRegBool(registry, kGlobalSubkey, kValueGlobalFirstStart, kDefaultFirstStart);
  settings.GlobalLanguage = ReadRegString(registry, kGlobalSubkey, kValueGlobalLanguage, std::string());
  settings.RecoveryTargetFolder =
      ReadRegString(registry, kRecoverySubkey, kValueRecoveryTargetFolder, defaultTargetFolder);
  settings.RecoveryFilenamePrefix = ReadRegString(registry, kRecoverySubkey, kValueRecoveryFilenamePrefix,
                                                  std::string(kDefaultFilenamePrefix));
  settings.RecoveryRetryCount =
      ReadRegInteger(registry, kRecoverySubkey, kValueRecoveryRetryCount, kDefaultRetryCount);
  settings.RecoverySectorsToRead =
      ReadRegInteger(registry, kRecoverySubkey, kValueRecoverySectorsToRead, kDefaultSectorsToRead);
  settings.RecoveryAdvancedMode =
      ReadRegBool(registry, kRecoverySubkey, kValueRecoveryAdvancedMode, kDefaultAdvancedMode);
  settings.RecoveryTrimFiles = ReadRegBool(registry, kRecoverySubkey, kValueRecoveryTrimFiles, kDefaultTrimFiles);
  settings.RecoveryUseFileSystem =
      ReadRegBool(registry, kRecoverySubkey, kValueRecoveryUseFileSystem, kDefaultUseFileSystem);
}

bool SaveSettings(TRegistry& registry, const TSettings& settings) noexcept {
  // Collects results with `&=`, which still evaluates its right side when `ok` is already false;
  // `ok = ok && ...` would skip the remaining writes after the first failure.
  bool ok = true;
  try {
    // The key lives inside this try block, so it is closed before the recovery key is opened. The
    // file-backed registry depends on that order: each of its keys holds a copy of the whole file,
    // and a recovery copy taken earlier would overwrite the global values just saved.
    TOpenKey global(registry, kGlobalSubkey);
    if (global) {
      ok &= WriteDword(*global, kValueGlobalLastTip, settings.GlobalLastTip);
      ok &= WriteDword(*global, kValueGlobalFirstStart, settings.GlobalFirstStart ? 1 : 0);
      ok &= WriteString(*global, kValueGlobalLanguage, settings.GlobalLanguage);
      // Closed explicitly for its result. The file-backed registry writes to disk only at this
      // point, so a full disk shows up here and not in the writes above.
      ok &= global.Close();
    } else {
      ok = false;
    }
  } catch (...) {
    ok = false;
  }
  // A separate try block, so that an exception while saving the global values does not keep these
  // from being written.
  try {
    TOpenKey recovery(registry, kRecoverySubkey);
    if (recovery) {
      TRegistryKey& key = *recovery;
      ok &= WriteString(key, kValueRecoveryTargetFolder, settings.RecoveryTargetFolder);
      ok &= WriteString(key, kValueRecoveryFilenamePrefix, settings.RecoveryFilenamePrefix);
      ok &= WriteDword(key, kValueRecoveryRetryCount, settings.RecoveryRetryCount);
      ok &= WriteDword(key, kValueRecoverySectorsToRead, settings.RecoverySectorsToRead);
      ok &= WriteDword(key, kValueRecoveryAdvancedMode, settings.RecoveryAdvancedMode ? 1 : 0);
      ok &= WriteDword(key, kValueRecoveryTrimFiles, settings.RecoveryTrimFiles ? 1 : 0);
      ok &= WriteDword(key, kValueRecoveryUseFileSystem, settings.RecoveryUseFileSystem ? 1 : 0);
      ok &= recovery.Close();
    } else {
      ok = false;
    }
  } catch (...) {
    ok = false;
  }
  return ok;
}

}  // namespace salvora
