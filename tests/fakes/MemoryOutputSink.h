// SPDX-License-Identifier: GPL-3.0-or-later
// An output sink that keeps the recovered files in memory.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "recovery/OutputSink.h"

namespace salvora::test {

/// Files by full path; every operation succeeds. A file's bytes stay in
/// Files after it is closed.
class TMemoryOutputSink : public TOutputSink {
 public:
  bool CreateFolders(const std::string& /*folder*/, std::error_code& error) override {
    error.clear();
    return true;
  }
  [[nodiscard]] bool Exists(const std::string& path) override { return Files.contains(path); }
  [[nodiscard]] std::unique_ptr<TOutputFile> Create(const std::string& path, TCreateMode mode,
                                                    std::error_code& error) override {
    if (mode == TCreateMode::New && Files.contains(path)) {
      error = std::make_error_code(std::errc::file_exists);
      return nullptr;
    }
    std::vector<std::uint8_t>& bytes = Files[path];
    bytes.clear();
    Times.erase(path);
    error.clear();
    return std::make_unique<TFile>(bytes, Times[path]);
  }
  bool Remove(const std::string& path, std::error_code& error) override {
    error.clear();
    Times.erase(path);
    if (Files.erase(path) != 0) return true;
    error = std::make_error_code(std::errc::no_such_file_or_directory);
    return false;
  }

  std::map<std::string, std::vector<std::uint8_t>> Files;
  /// Modification times given to files, by path; 0 where none was given.
  std::map<std::string, std::int64_t> Times;

 private:
  class TFile : public TOutputFile {
   public:
    TFile(std::vector<std::uint8_t>& bytes, std::int64_t& time) : m_Bytes(bytes), m_Time(time) {}
    [[nodiscard]] bool Write(const std::uint8_t* data, std::size_t size) override {
      m_Bytes.insert(m_Bytes.end(), data, data + size);
      return true;
    }
    [[nodiscard]] bool Truncate(std::uint64_t size) override {
      m_Bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(size, m_Bytes.size())));
      return true;
    }
    [[nodiscard]] bool ReadBack(std::uint64_t offset, std::uint8_t* data, std::size_t size) override {
      if (offset > m_Bytes.size() || size > m_Bytes.size() - offset) return false;
      std::copy_n(m_Bytes.begin() + static_cast<std::ptrdiff_t>(offset), size, data);
      return true;
    }
    [[nodiscard]] bool SetModifiedTime(std::int64_t unixSeconds) override {
      m_Time = unixSeconds;
      return true;
    }
    [[nodiscard]] bool Close() override { return true; }
    [[nodiscard]] std::uint64_t Written() const noexcept override { return m_Bytes.size(); }
    [[nodiscard]] std::error_code Error() const noexcept override { return {}; }

   private:
    std::vector<std::uint8_t>& m_Bytes;  // a node of Files: its address stays
    std::int64_t& m_Time;                // a node of Times
  };
};

}  // namespace salvora::test
