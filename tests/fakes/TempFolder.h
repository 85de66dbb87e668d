// SPDX-License-Identifier: GPL-3.0-or-later
// A fresh folder under the system's temporary folder, removed with its contents.
#pragma once

#include <atomic>
#include <chrono>
#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>
#include <vector>

namespace salvora::test {

class TTempFolder {
 public:
  TTempFolder() {
    static std::atomic<unsigned> serial{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    std::random_device random;
    m_Path = std::filesystem::temp_directory_path() /
             ("salvora-test-" + std::to_string(stamp) + "-" + std::to_string(random()) + "-" +
              std::to_string(serial++));
    std::filesystem::create_directories(m_Path);
  }
  TTempFolder(const TTempFolder&) = delete;
  TTempFolder& operator=(const TTempFolder&) = delete;
  ~TTempFolder() {
    std::error_code error;
    std::filesystem::remove_all(m_Path, error);
  }

  [[nodiscard]] const std::filesystem::path& Path() const noexcept { return m_Path; }
  /// The full path of `name` inside the folder.
  [[nodiscard]] std::string File(const std::string& name) const { return (m_Path / name).string(); }
  /// The names of the folder's entries, sorted.
  [[nodiscard]] std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(m_Path)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::filesystem::path m_Path;
};

}  // namespace salvora::test
