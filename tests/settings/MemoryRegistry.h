// SPDX-License-Identifier: GPL-3.0-or-later
// An in-memory registry for the settings store's tests, counting opened and
// closed keys and failing the keys or values it is told to.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "settings/RegFile.h"
#include "settings/Registry.h"

namespace salvora::test {

/// The keys and values, shared by the registry and every key it opens.
struct TMemoryHive {
  TRegFile File;                      // paths below the hive, names as given
  std::set<std::string> FailingKeys;  // CreateKey of these paths answers null
  std::set<std::string> FailingValues;  // SetValue of these names answers false
  int Opened = 0;
  int Closed = 0;
  std::vector<std::string> Log;  // "open P", "set N", "close P"
};

class TMemoryRegistry final : public TRegistry {
 public:
  explicit TMemoryRegistry(std::shared_ptr<TMemoryHive> hive = std::make_shared<TMemoryHive>())
      : m_Hive(std::move(hive)) {}

  std::unique_ptr<TRegistryKey> CreateKey(const std::string& path) override {
    if (m_Hive->FailingKeys.count(path) != 0) return nullptr;
    m_Hive->File.AddKey(path);
    ++m_Hive->Opened;
    m_Hive->Log.push_back("open " + path);
    return std::make_unique<TKey>(m_Hive, path);
  }

  [[nodiscard]] TMemoryHive& Hive() const noexcept { return *m_Hive; }

 private:
  class TKey final : public TRegistryKey {
   public:
    TKey(std::shared_ptr<TMemoryHive> hive, std::string path) : m_Hive(std::move(hive)), m_Path(std::move(path)) {}
    std::optional<TRegValue> QueryValue(const std::string& name) override {
      const TRegFileValue* value = m_Hive->File.AddKey(m_Path).FindValue(name);
      if (value == nullptr) return std::nullopt;
      return value->Value;
    }
    bool SetValue(const std::string& name, TRegType type, std::span<const std::uint8_t> data) override {
      m_Hive->Log.push_back("set " + name);
      if (m_Hive->FailingValues.count(name) != 0) return false;
      m_Hive->File.AddKey(m_Path).SetValue(name, TRegValue{type, {data.begin(), data.end()}});
      return true;
    }
    bool Close() override {
      ++m_Hive->Closed;
      m_Hive->Log.push_back("close " + m_Path);
      return true;
    }

   private:
    std::shared_ptr<TMemoryHive> m_Hive;
    std::string m_Path;
  };

  std::shared_ptr<TMemoryHive> m_Hive;
};

}  // namespace salvora::test
