// SPDX-License-Identifier: GPL-3.0-or-later
// Looking at and clearing the current user's registry for the settings tests.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX  // the precompiled standard headers may have set it already
#define NOMINMAX
#endif
#include <windows.h>

#include "PlatformBinding.h"

namespace salvora::test {

void DeleteProductKey() { (void)::RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Varrow\\Salvora"); }

bool CurrentUserKeyExists(const std::string& path) {
  HKEY key = nullptr;
  if (::RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  ::RegCloseKey(key);
  return true;
}

std::size_t CurrentUserValueCount(const std::string& path) {
  HKEY key = nullptr;
  if (::RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
  DWORD values = 0;
  const LONG status = ::RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values,
                                         nullptr, nullptr, nullptr, nullptr);
  ::RegCloseKey(key);
  return status == ERROR_SUCCESS ? values : 0;
}

}  // namespace salvora::test
