// SPDX-License-Identifier: GPL-3.0-or-later
// Output sinks for tests: a forwarding wrapper and one that injects failures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "recovery/OutputSink.h"

namespace salvora::test {

/// Forwards every call to `target`, so that a fake overrides only what it changes.
class TOutputSinkWrapper : public TOutputSink {
 public:
  explicit TOutputSinkWrapper(TOutputSink& target) : m_Target(target) {}
  bool CreateFolders(const std::string& folder, std::error_code& error) override {
    return m_Target.CreateFolders(folder, error);
  }
  [[nodiscard]] bool Exists(const std::string& path) override { return m_Target.Exists(path); }
  [[nodiscard]] std::unique_ptr<TOutputFile> Create(const std::string& path, TCreateMode mode,
                                                    std::error_code& error) override {
    return m_Target.Create(path, mode, error);
  }
  bool Remove(const std::string& path, std::error_code& error) override { return m_Target.Remove(path, error); }

 private:
  TOutputSink& m_Target;
};

/// Fails chosen operations and records the writes. Names are file names
/// without their folder. The destination check's probe files are recorded
/// apart (Probes, ProbesRemoved), not in Creates.
class TFaultOutputSink : public TOutputSinkWrapper {
 public:
  using TOutputSinkWrapper::TOutputSinkWrapper;

  bool CreateFolders(const std::string& folder, std::error_code& error) override;
  [[nodiscard]] bool Exists(const std::string& path) override;
  [[nodiscard]] std::unique_ptr<TOutputFile> Create(const std::string& path, TCreateMode mode,
                                                    std::error_code& error) override;
  bool Remove(const std::string& path, std::error_code& error) override;

  std::error_code FoldersError;         // set: CreateFolders() fails with it
  std::error_code ProbeError;           // set: creating a probe file fails with it

  bool AllExist = false;                // every name counts as taken
  std::set<std::string> FailCreateOf;   // Create() answers null with CreateError
  std::error_code CreateError = std::make_error_code(std::errc::permission_denied);
  /// Names that something else takes between the existence test and Create(),
  /// once each: a real file appears there and Create(New) meets it.
  std::set<std::string> TakenBeforeCreate;
  std::set<std::string> FailCloseOf;    // Close() closes, then answers false
  std::size_t FailWriteNumber = 0;      // 1-based write call, over all files, that fails; 0: none
  std::size_t FailWriteTakes = 0;       // bytes the failing write still hands on before failing
  std::error_code WriteError = std::make_error_code(std::errc::no_space_on_device);

  std::vector<std::string> FoldersCreated;
  std::vector<std::string> Probes;         // names of the probe files created or tried
  std::vector<std::string> ProbesRemoved;
  std::uint64_t ExistsCalls = 0;
  std::vector<std::pair<std::string, TCreateMode>> Creates;  // (name, mode) of every Create call
  std::vector<std::pair<std::string, std::size_t>> Writes;   // (name, bytes) of every write call
  std::vector<std::pair<std::string, std::uint64_t>> Truncates;  // (name, size) of every truncation
};

}  // namespace salvora::test
