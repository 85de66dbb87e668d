// SPDX-License-Identifier: GPL-3.0-or-later
// Output sinks for tests: a forwarding wrapper and one that injects failures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "recovery/OutputSink.h"

namespace salvora::test {

/// Forwards every call to `target`, so that a fake overrides only what it changes.
class TOutputSinkWrapper : public TOutputSink {
 public:
  explicit TOutputSinkWrapper(TOutputSink& target) : m_Target(target) {}
  bool CreateFolders(const std::string& folder) override { return m_Target.CreateFolders(folder); }
  [[nodiscard]] bool Exists(const std::string& path) override { return m_Target.Exists(path); }
  [[nodiscard]] std::unique_ptr<TOutputFile> Create(const std::string& path) override {
    return m_Target.Create(path);
  }

 private:
  TOutputSink& m_Target;
};

/// Fails chosen operations and records the writes. Names are file names
/// without their folder.
class TFaultOutputSink : public TOutputSinkWrapper {
 public:
  using TOutputSinkWrapper::TOutputSinkWrapper;

  [[nodiscard]] bool Exists(const std::string& path) override;
  [[nodiscard]] std::unique_ptr<TOutputFile> Create(const std::string& path) override;

  bool AllExist = false;                // every name counts as taken
  std::set<std::string> FailCreateOf;   // Create() answers null
  std::set<std::string> FailCloseOf;    // Close() closes, then answers false
  std::size_t FailWriteNumber = 0;      // 1-based write call, over all files, that fails; 0: none

  std::uint64_t ExistsCalls = 0;
  std::vector<std::pair<std::string, std::size_t>> Writes;  // (name, bytes) of every write call
};

}  // namespace salvora::test
