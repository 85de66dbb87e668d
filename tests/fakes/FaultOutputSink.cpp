// SPDX-License-Identifier: GPL-3.0-or-later
// Output sinks for tests: a forwarding wrapper and one that injects failures.
#include "tests/fakes/FaultOutputSink.h"

#include <filesystem>

namespace salvora::test {
namespace {

class TFaultOutputFile final : public TOutputFile {
 public:
  TFaultOutputFile(TFaultOutputSink& sink, std::unique_ptr<TOutputFile> file, std::string name)
      : m_Sink(sink), m_File(std::move(file)), m_Name(std::move(name)) {}

  [[nodiscard]] bool Write(const std::uint8_t* data, std::size_t size) override {
    m_Sink.Writes.emplace_back(m_Name, size);
    if (m_Sink.Writes.size() == m_Sink.FailWriteNumber) {
      return false;
    }
    return m_File->Write(data, size);
  }

  [[nodiscard]] bool Close() override {
    const bool closed = m_File->Close();
    return closed && m_Sink.FailCloseOf.count(m_Name) == 0;
  }

 private:
  TFaultOutputSink& m_Sink;
  std::unique_ptr<TOutputFile> m_File;
  std::string m_Name;
};

[[nodiscard]] std::string NameOf(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

}  // namespace

bool TFaultOutputSink::Exists(const std::string& path) {
  ++ExistsCalls;
  return AllExist || TOutputSinkWrapper::Exists(path);
}

std::unique_ptr<TOutputFile> TFaultOutputSink::Create(const std::string& path) {
  const std::string name = NameOf(path);
  if (FailCreateOf.count(name) != 0) {
    return nullptr;
  }
  std::unique_ptr<TOutputFile> file = TOutputSinkWrapper::Create(path);
  if (!file) {
    return nullptr;
  }
  return std::make_unique<TFaultOutputFile>(*this, std::move(file), name);
}

}  // namespace salvora::test
