// SPDX-License-Identifier: GPL-3.0-or-later
// Output files through the standard library.
#include "recovery/OutputSink.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace salvora {
namespace {

namespace fs = std::filesystem;

class TStdOutputFile final : public TOutputFile {
 public:
  TStdOutputFile() = default;
  TStdOutputFile(const TStdOutputFile&) = delete;
  TStdOutputFile& operator=(const TStdOutputFile&) = delete;
  ~TStdOutputFile() override {
    if (m_File != nullptr) {
      static_cast<void>(std::fclose(m_File));
    }
  }

  /// Creates or empties `path`; false when it cannot.
  [[nodiscard]] bool Open(const std::string& path) {
    m_File = std::fopen(path.c_str(), "w+b");
    if (m_File == nullptr) {
      return false;
    }
    // Writes come in large blocks straight from the read buffer: no stdio copy.
    static_cast<void>(std::setvbuf(m_File, nullptr, _IONBF, 0));
    return true;
  }

  [[nodiscard]] bool Write(const std::uint8_t* data, std::size_t size) override {
    if (m_File == nullptr) {
      return false;
    }
    return size == 0 || std::fwrite(data, 1, size, m_File) == size;
  }

  [[nodiscard]] bool Close() override {
    if (m_File == nullptr) {
      return false;
    }
    const bool closed = std::fclose(m_File) == 0;
    m_File = nullptr;
    return closed;
  }

 private:
  std::FILE* m_File = nullptr;  // null before Open() and once closed
};

}  // namespace

bool TStdOutputSink::CreateFolders(const std::string& folder) {
  std::error_code error;
  fs::create_directories(fs::path(folder), error);
  return fs::is_directory(fs::path(folder), error);
}

bool TStdOutputSink::Exists(const std::string& path) {
  std::error_code error;
  return fs::exists(fs::symlink_status(fs::path(path), error));
}

std::unique_ptr<TOutputFile> TStdOutputSink::Create(const std::string& path) {
  std::error_code error;
  if (fs::is_symlink(fs::symlink_status(fs::path(path), error))) {
    fs::remove(fs::path(path), error);
  }
  auto file = std::make_unique<TStdOutputFile>();
  if (!file->Open(path)) {
    return nullptr;
  }
  return file;
}

}  // namespace salvora
