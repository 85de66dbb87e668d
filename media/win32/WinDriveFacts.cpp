// SPDX-License-Identifier: GPL-3.0-or-later
// The drive survey's questions answered by the Windows drive and volume calls.
#include "media/win32/WinDriveFacts.h"

#include <limits>
#include <optional>

#include "media/win32/VolumeFacts.h"

namespace salvora::win32 {

namespace {

// Switches critical-error boxes off for its lifetime, then restores the mode.
class TQuietErrors {
 public:
  explicit TQuietErrors(TWinApi& api) : m_Api(api), m_Previous(api.SetErrorMode(kSemFailCriticalErrors)) {}
  ~TQuietErrors() { m_Api.SetErrorMode(m_Previous); }
  TQuietErrors(const TQuietErrors&) = delete;
  TQuietErrors& operator=(const TQuietErrors&) = delete;

 private:
  TWinApi& m_Api;
  std::uint32_t m_Previous;
};

std::int64_t AsSize(std::uint64_t bytes) {
  return bytes > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
             ? std::numeric_limits<std::int64_t>::max()
             : static_cast<std::int64_t>(bytes);
}

}  // namespace

std::uint32_t TWinDriveFacts::LogicalDrives() { return m_Api->GetLogicalDrives(); }

std::uint32_t TWinDriveFacts::DriveType(char letter) { return m_Api->GetDriveTypeA(RootPath(letter)); }

bool TWinDriveFacts::VolumeInformation(char letter, std::string& label, std::uint32_t& serial) {
  std::uint32_t flags = 0;
  return m_Api->GetVolumeInformationA(RootPath(letter), label, serial, flags);
}

std::int64_t TWinDriveFacts::TotalSize(char letter) {
  const TQuietErrors quiet(*m_Api);
  // What a run reads: the volume itself, which a file system need not fill
  // and which, for a disk image behind a letter, is not the host's disk.
  if (const std::optional<std::uint64_t> length = VolumeLength(*m_Api, letter)) {
    return *length == 0 ? -1 : AsSize(*length);
  }
  std::uint64_t freeToCaller = 0;
  std::uint64_t total = 0;
  return m_Api->GetDiskFreeSpaceExA(RootPath(letter), freeToCaller, total) ? AsSize(total) : -1;
}

std::int64_t TWinDriveFacts::FreeSize(char letter) {
  const TQuietErrors quiet(*m_Api);
  std::uint64_t freeToCaller = 0;
  std::uint64_t total = 0;
  return m_Api->GetDiskFreeSpaceExA(RootPath(letter), freeToCaller, total) ? AsSize(freeToCaller) : -1;
}

bool TWinDriveFacts::ReadOnlyFlag(char letter) {
  const TQuietErrors quiet(*m_Api);
  return IsVolumeReadOnly(*m_Api, letter);
}

std::string TWinDriveFacts::Location(char letter) { return m_Api->QueryDosDeviceA(std::string(1, letter) + ":"); }

}  // namespace salvora::win32
