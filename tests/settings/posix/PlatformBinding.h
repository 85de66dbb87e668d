// SPDX-License-Identifier: GPL-3.0-or-later
// The settings tests' view of the POSIX binding: the registry-export file in a
// fresh folder, looked at by reading the file itself.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "fakes/TempFolder.h"
#include "settings/RegFile.h"
#include "settings/posix/RegFileRegistry.h"

namespace salvora::test {

/// The registry-export file, looked at by reading the file itself.
class TPlatformBinding {
 public:
  TRegistry& Registry() { return m_Registry; }
  void Put(const std::string& path, const std::string& name, TRegValue value) {
    TRegFile file = Read();
    file.AddKey("HKEY_CURRENT_USER\\" + path).SetValue(name, std::move(value));
    ASSERT_TRUE(posix::ReplaceFileContents(m_File, FormatRegFile(file)));
  }
  [[nodiscard]] std::optional<TRegValue> Stored(const std::string& path, const std::string& name) const {
    const TRegFile file = Read();
    const TRegFileKey* key = file.FindKey("HKEY_CURRENT_USER\\" + path);
    const TRegFileValue* value = key != nullptr ? key->FindValue(name) : nullptr;
    return value != nullptr ? std::optional<TRegValue>(value->Value) : std::nullopt;
  }
  [[nodiscard]] bool HasKey(const std::string& path) const {
    return Read().FindKey("HKEY_CURRENT_USER\\" + path) != nullptr;
  }
  [[nodiscard]] std::size_t ValueCount(const std::string& path) const {
    const TRegFile file = Read();
    const TRegFileKey* key = file.FindKey("HKEY_CURRENT_USER\\" + path);
    return key != nullptr ? key->Values.size() : 0;
  }

 private:
  [[nodiscard]] TRegFile Read() const {
    std::ifstream in(m_File, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return ParseRegFile(text.str()).File;
  }

  test::TTempFolder m_Folder;
  std::string m_File = (m_Folder.Path() / "Salvora" / "settings.reg").string();
  posix::TRegFileRegistry m_Registry{m_File};
};

}  // namespace salvora::test
