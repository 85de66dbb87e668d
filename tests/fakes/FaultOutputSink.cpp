// SPDX-License-Identifier: GPL-3.0-or-later
// Output sinks for tests: a forwarding wrapper and one that injects failures.
#include "tests/fakes/FaultOutputSink.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace salvora::test {
namespace {

// Wraps the target sink's files so that chosen creates, writes and closes fail while calls are
// recorded. TFaultOutputSink::Create hands out TFaultOutputFile objects that hold the real file
// and log into the sink's public lists, so the sink must outlive them. Write numbering runs
// through that shared log, across all wrapped files. Tests set the failure fields before the call
// they should affect.
class TFaultOutputFile final : public TOutputFile {
 public:
  TFaultOutputFile(TFaultOutputSink& sink, std::unique_ptr<TOutputFile> file, std::string name)
      : m_Sink(sink), m_File(std::move(file)), m_Name(std::move(name)) {}

  [[nodiscard]] bool Write(const std::uint8_t* data, std::size_t size) override {
    m_Sink.Writes.emplace_back(m_Name, size);
    // The log's length is the number of this call. With FailWriteNumber 3, two writes to one file
    // and one to another make the last fail; a fourth passes through again.
    if (m_Sink.Writes.size() == m_Sink.FailWriteNumber) {
      // Leaves a partial write behind: with size 4096 and FailWriteTakes 1000, 1000 bytes are
      // passed on.
      static_cast<void>(m_File->Write(data, std::min(size, m_Sink.FailWriteTakes)));
      m_Error = m_Sink.WriteError;
      return false;
    }
    return m_File->Write(data, size);
  }

  [[nodiscard]] bool Truncate(std::uint64_t size) override {
    m_Sink.Truncates.emplace_back(m_Name, size);
    return m_File->Truncate(size);
  }

  [[nodiscard]] bool ReadBack(std::uint64_t offset, std::uint8_t* data, std::size_t size) override {
    return m_File->ReadBack(offset, data, size);
  }

  [[nodiscard]] bool Close() override {
    // The real file is closed first, so an injected failure does not leave it open.
    const bool closed = m_File->Close();
    if (m_Sink.FailCloseOf.count(m_Name) != 0) {
      m_Error = std::make_error_code(std::errc::io_error);
      return false;
    }
    return closed;
  }

  [[nodiscard]] std::uint64_t Written() const noexcept override { return m_File->Written(); }
  // An injected error takes precedence over the real file's and stays set.
  [[nodiscard]] std::error_code Error() const noexcept override { return m_Error ? m_Error : m_File->Error(); }

 private:
  TFaultOutputSink& m_Sink;
  std::unique_ptr<TOutputFile> m_File;
  std::string m_Name;
  std::error_code m_Error;
};

[[nodiscard]] std::string NameOf(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

// Searching backwards from position 0 can match only at the start, which makes this a prefix test.
[[nodiscard]] bool IsProbe(const std::string& name) { return name.rfind(kDestinationProbePrefix, 0) == 0; }

}  // namespace

bool TFaultOutputSink::CreateFolders(const std::string& folder, std::error_code& error) {
  FoldersCreated.push_back(folder);
  if (FoldersError) {
    error = FoldersError;
    return false;
  }
  return TOutputSinkWrapper::CreateFolders(folder, error);
}

bool TFaultOutputSink::Remove(const std::string& path, std::error_code& error) {
  if (IsProbe(NameOf(path))) ProbesRemoved.push_back(NameOf(path));
  return TOutputSinkWrapper::Remove(path, error);
}

bool TFaultOutputSink::Exists(const std::string& path) {
  ++ExistsCalls;
  // With AllExist set the target is not asked, but the call is still counted.
  return AllExist || TOutputSinkWrapper::Exists(path);
}

std::unique_ptr<TOutputFile> TFaultOutputSink::Create(const std::string& path, TCreateMode mode,
                                                      std::error_code& error) {
  const std::string name = NameOf(path);
  if (IsProbe(name)) {
    Probes.push_back(name);
    if (ProbeError) {
      error = ProbeError;
      return nullptr;
    }
    // Probe files are returned unwrapped, so their writes neither appear in Writes nor advance the
    // number that FailWriteNumber is compared with.
    return TOutputSinkWrapper::Create(path, mode, error);
  }
  Creates.emplace_back(name, mode);
  if (FailCreateOf.count(name) != 0) {
    error = CreateError;
    return nullptr;
  }
  // Erasing the name makes this happen once; a later Create() of the same name goes straight to
  // the target.
  if (TakenBeforeCreate.erase(name) != 0) {
    // The temporary stream closes at the end of this statement, before the target's Create() runs.
    std::ofstream(path, std::ios::binary) << "someone else's";
  }
  std::unique_ptr<TOutputFile> file = TOutputSinkWrapper::Create(path, mode, error);
  if (!file) {
    return nullptr;
  }
  return std::make_unique<TFaultOutputFile>(*this, std::move(file), name);
}

}  // namespace salvora::test
