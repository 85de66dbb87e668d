// SPDX-License-Identifier: GPL-3.0-or-later
// The settings tests' view of the Windows binding: the real registry of the
// current user, with the product key removed before and after each test.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "settings/Registry.h"

namespace salvora::test {

/// Deletes "Software\Varrow\Salvora" with everything below it.
void DeleteProductKey();
/// Whether `path` exists below the current user's hive (opened, never created).
[[nodiscard]] bool CurrentUserKeyExists(const std::string& path);
/// The number of values of `path`; 0 when it does not exist.
[[nodiscard]] std::size_t CurrentUserValueCount(const std::string& path);

class TPlatformBinding {
 public:
  TPlatformBinding() { DeleteProductKey(); }
  TPlatformBinding(const TPlatformBinding&) = delete;
  TPlatformBinding& operator=(const TPlatformBinding&) = delete;
  ~TPlatformBinding() { DeleteProductKey(); }

  TRegistry& Registry() { return *m_Registry; }
  void Put(const std::string& path, const std::string& name, const TRegValue& value) {
    std::unique_ptr<TRegistryKey> key = m_Registry->CreateKey(path);
    ASSERT_NE(key, nullptr);
    ASSERT_TRUE(key->SetValue(name, value.Type, value.Data));
    ASSERT_TRUE(key->Close());
  }
  [[nodiscard]] std::optional<TRegValue> Stored(const std::string& path, const std::string& name) const {
    if (!CurrentUserKeyExists(path)) return std::nullopt;
    std::unique_ptr<TRegistryKey> key = m_Registry->CreateKey(path);
    if (!key) return std::nullopt;
    std::optional<TRegValue> value = key->QueryValue(name);
    (void)key->Close();
    return value;
  }
  [[nodiscard]] bool HasKey(const std::string& path) const { return CurrentUserKeyExists(path); }
  [[nodiscard]] std::size_t ValueCount(const std::string& path) const { return CurrentUserValueCount(path); }

 private:
  std::unique_ptr<TRegistry> m_Registry = NewPlatformRegistry();
};

}  // namespace salvora::test
