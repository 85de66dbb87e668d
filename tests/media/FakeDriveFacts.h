// SPDX-License-Identifier: GPL-3.0-or-later
// Scripted survey facts for tests: drives by letter, every question recorded.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "media/FileUtils.h"
#include "media/IORoutines.h"

namespace salvora::test {

/// One drive as the fake system reports it.
struct TFakeDrive {
  std::uint32_t Type = kDriveFixed;
  bool VolumeAnswers = true;        // false: the volume query fails
  std::string Label;
  std::uint32_t Serial = 0;
  /// Answers of the total-size queries in turn; the last one repeats.
  std::vector<std::int64_t> Totals{-1};
  std::int64_t Free = -1;
  bool ReadOnly = false;
  bool Denied = false;  // the user may not open it
  std::string Location;
};

class TFakeDriveFacts final : public TDriveFacts {
 public:
  std::map<char, TFakeDrive> Drives;
  std::uint32_t ExtraMaskBits = 0;  // set in LogicalDrives() beside the drives' bits
  std::vector<std::string> Calls;   // "type C", "volume C", "total C", "access C", "readonly C", "free C"

  std::uint32_t LogicalDrives() override {
    std::uint32_t mask = ExtraMaskBits;
    for (const auto& [letter, drive] : Drives) mask |= std::uint32_t{1} << (letter - 'A');
    return mask;
  }
  std::uint32_t DriveType(char letter) override {
    Record("type", letter);
    const auto found = Drives.find(letter);
    return found != Drives.end() ? found->second.Type : kDriveNoRootDir;
  }
  bool VolumeInformation(char letter, std::string& label, std::uint32_t& serial) override {
    Record("volume", letter);
    const auto found = Drives.find(letter);
    // A failed query leaves rubbish behind, as a system call may.
    label = "RUBBISH";
    serial = 0xDEADBEEF;
    if (found == Drives.end() || !found->second.VolumeAnswers) return false;
    label = found->second.Label;
    serial = found->second.Serial;
    return true;
  }
  std::int64_t TotalSize(char letter) override {
    Record("total", letter);
    const auto found = Drives.find(letter);
    if (found == Drives.end()) return -1;
    std::vector<std::int64_t>& totals = found->second.Totals;
    const std::int64_t answer = totals.front();
    if (totals.size() > 1) totals.erase(totals.begin());
    return answer;
  }
  bool AccessDenied(char letter) override {
    Record("access", letter);
    const auto found = Drives.find(letter);
    return found != Drives.end() && found->second.Denied;
  }
  std::int64_t FreeSize(char letter) override {
    Record("free", letter);
    const auto found = Drives.find(letter);
    return found != Drives.end() ? found->second.Free : -1;
  }
  bool ReadOnlyFlag(char letter) override {
    Record("readonly", letter);
    const auto found = Drives.find(letter);
    return found == Drives.end() || found->second.ReadOnly;
  }
  std::string Location(char letter) override {
    const auto found = Drives.find(letter);
    return found != Drives.end() ? found->second.Location : std::string();
  }

 private:
  void Record(const char* what, char letter) { Calls.push_back(std::string(what) + " " + letter); }
};

/// A drive access that reads nothing and offers the scripted facts.
class TFakeFactsAccess final : public TDriveAccess {
 public:
  explicit TFakeFactsAccess(TFakeDriveFacts facts = {}) : Survey(std::move(facts)) {}
  bool ReadSectors(std::uint8_t, std::uint64_t, std::uint32_t, std::uint8_t*, std::size_t) override { return false; }
  bool GetDriveGeometry(std::uint8_t, TDriveGeometry&) override { return false; }
  bool HoldsFolder(std::uint8_t, const std::string&) const override { return false; }
  TDriveFacts* Facts() noexcept override { return &Survey; }

  TFakeDriveFacts Survey;
};

}  // namespace salvora::test
