// SPDX-License-Identifier: GPL-3.0-or-later
// A fresh folder under the system's temporary folder, removed with its contents.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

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

 private:
  std::filesystem::path m_Path;
};

}  // namespace salvora::test
