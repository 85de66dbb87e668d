// SPDX-License-Identifier: GPL-3.0-or-later
// The drive survey's questions answered by the Windows drive and volume calls.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "media/FileUtils.h"
#include "media/win32/WinApi.h"

namespace salvora::win32 {

/// TDriveFacts over TWinApi. Sizes and the read-only decision are asked with
/// critical-error boxes switched off (SEM_FAILCRITICALERRORS), so an empty
/// drive brings up no "insert a disk" dialog. Nothing here writes to a drive.
class TWinDriveFacts final : public TDriveFacts {
 public:
  explicit TWinDriveFacts(std::shared_ptr<TWinApi> api) : m_Api(std::move(api)) {}

  /// GetLogicalDrives.
  [[nodiscard]] std::uint32_t LogicalDrives() override;
  /// GetDriveTypeA on the root ("E:\").
  [[nodiscard]] std::uint32_t DriveType(char letter) override;
  /// GetVolumeInformationA on the root: label and serial number.
  [[nodiscard]] bool VolumeInformation(char letter, std::string& label, std::uint32_t& serial) override;
  /// The volume's length (VolumeLength), -1 when that is 0; when the volume
  /// tells no length, GetDiskFreeSpaceExA's total bytes, -1 when it fails.
  [[nodiscard]] std::int64_t TotalSize(char letter) override;
  /// GetDiskFreeSpaceExA's bytes free to the caller; -1 when it fails.
  [[nodiscard]] std::int64_t FreeSize(char letter) override;
  /// IsVolumeReadOnly: the volume's read-only flag or the disk's write protection.
  [[nodiscard]] bool ReadOnlyFlag(char letter) override;
  /// QueryDosDeviceA on "E:": the device behind the letter.
  [[nodiscard]] std::string Location(char letter) override;

 private:
  std::shared_ptr<TWinApi> m_Api;
};

}  // namespace salvora::win32
