// SPDX-License-Identifier: GPL-3.0-or-later
// The settings store's platform services on Windows: the current user's
// registry hive and the shell's special folders.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
#include <shlobj.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "settings/Registry.h"

namespace salvora {

namespace {

// Keeps settings in the current user's registry hive and finds the shell's special folders.
// TWin32Registry opens or creates a key and hands its handle to a TWin32RegistryKey, which owns it
// from then on and gives it back in Close() or, failing that, in the destructor. Strings pass
// through the ANSI variants of the Windows calls.
class TWin32RegistryKey final : public TRegistryKey {
 public:
  explicit TWin32RegistryKey(HKEY key) : m_Key(key) {}
  ~TWin32RegistryKey() override {
    // Close() leaves null here, so the handle is not released twice.
    if (m_Key != nullptr) ::RegCloseKey(m_Key);
  }

  std::optional<TRegValue> QueryValue(const std::string& name) override {
    // The size first, then the data; a value that grows in between is read again.
    for (int attempt = 0; attempt < 4; ++attempt) {
      DWORD type = 0;
      DWORD size = 0;
      // A null data pointer asks for the type and size only.
      LONG status = ::RegQueryValueExA(m_Key, name.c_str(), nullptr, &type, nullptr, &size);
      if (status != ERROR_SUCCESS) return std::nullopt;
      TRegValue value;
      value.Type = static_cast<TRegType>(type);
      if (size == 0) return value;
      value.Data.resize(size);
      status = ::RegQueryValueExA(m_Key, name.c_str(), nullptr, &type, value.Data.data(), &size);
      // The value outgrew the buffer; the next round asks for the size again. After four such
      // rounds the value counts as unreadable.
      if (status == ERROR_MORE_DATA) continue;
      if (status != ERROR_SUCCESS) return std::nullopt;
      value.Type = static_cast<TRegType>(type);
      // The value may have shrunk since its size was asked; `size` now holds the bytes really
      // read.
      value.Data.resize(size);
      return value;
    }
    return std::nullopt;
  }

  bool SetValue(const std::string& name, TRegType type, std::span<const std::uint8_t> data) override {
    return ::RegSetValueExA(m_Key, name.c_str(), 0, static_cast<DWORD>(type), data.data(),
                            static_cast<DWORD>(data.size())) == ERROR_SUCCESS;
  }

  bool Close() override {
    // Cleared before the handle is released, so the destructor leaves it alone even when
    // RegCloseKey() fails. A second Close() answers true.
    const HKEY key = m_Key;
    m_Key = nullptr;
    return key == nullptr || ::RegCloseKey(key) == ERROR_SUCCESS;
  }

 private:
  HKEY m_Key;  // null once closed
};

class TWin32Registry final : public TRegistry {
 public:
  std::unique_ptr<TRegistryKey> CreateKey(const std::string& path) override {
    HKEY key = nullptr;
    // Opens the key when it exists, otherwise creates it together with missing parent keys.
    const LONG status = ::RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                          KEY_ALL_ACCESS, nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS) return nullptr;
    return std::make_unique<TWin32RegistryKey>(key);
  }
};

}  // namespace

std::unique_ptr<TRegistry> NewPlatformRegistry() { return std::make_unique<TWin32Registry>(); }

std::string GetSpecialFolderPath(int csidl) {
  LPITEMIDLIST items = nullptr;
  // The shell allocates the item list and the caller must free it, which is done below whether or
  // not the conversion works.
  if (FAILED(::SHGetSpecialFolderLocation(nullptr, csidl, &items)) || items == nullptr) return {};
  char path[MAX_PATH + 1] = {};
  const BOOL converted = ::SHGetPathFromIDListA(items, path);
  ::CoTaskMemFree(items);
  return converted ? std::string(path) : std::string();
}

char PlatformPathSeparator() noexcept { return '\\'; }

}  // namespace salvora
