// SPDX-License-Identifier: GPL-3.0-or-later
// Drive access and survey facts on POSIX: lettered disk images and block devices.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "media/FileUtils.h"
#include "media/IORoutines.h"
#include "media/posix/DriveTable.h"
#include "media/posix/ImageFileSource.h"

namespace salvora::posix {

/// The survey's facts about the drives of a table. Nothing is written and
/// every device is opened read-only.
///
/// - Type: "CDROM" for an optical drive (sr0), "RAM" for a RAM disk (ram0,
///   zram0), "Removable" for a floppy drive or a device that takes removable
///   media (sysfs removable; a partition asks its disk), "Fixed" for any other
///   device and for a disk image file.
/// - Ready: the device or image opens and holds at least one sector; its total
///   size is its sectors in bytes (an image's partial last sector counts whole).
/// - No access: opening it fails with EACCES or EPERM (a disk's node to an
///   ordinary user, a container's device rules); a device's total size is then
///   its sysfs size in 512-byte units, an image's is unknown.
/// - Read-only: a device's read-only flag (sysfs ro, else BLKROGET); an image
///   file when the user may not write it. Unknown counts as read-only.
/// - Label and serial number: from libblkid (see VolumeSerialOf).
/// - Free space: the free bytes of the file system mounted from the device, as
///   statvfs tells the user; -1 for an image or a device not mounted.
class TPosixDriveFacts final : public TDriveFacts {
 public:
  /// Opens a medium read-only as TImageFileSource::Open does: null, with
  /// `error` the errno, when it cannot.
  using TOpenMedium =
      std::function<std::unique_ptr<TImageFileSource>(const std::string& path, std::uint32_t sectorSize, int& error)>;

  /// `table` must outlive the facts. `open` opens the media; empty takes
  /// TImageFileSource::Open (tests make some opens fail).
  explicit TPosixDriveFacts(const TDriveTable& table, TOpenMedium open = {});

  [[nodiscard]] std::uint32_t LogicalDrives() override { return m_Table.LetterMask(); }
  [[nodiscard]] std::uint32_t DriveType(char letter) override;
  [[nodiscard]] bool VolumeInformation(char letter, std::string& label, std::uint32_t& serial) override;
  [[nodiscard]] std::int64_t TotalSize(char letter) override;
  [[nodiscard]] bool AccessDenied(char letter) override;
  [[nodiscard]] std::int64_t FreeSize(char letter) override;
  [[nodiscard]] bool ReadOnlyFlag(char letter) override;
  [[nodiscard]] std::string Location(char letter) override;

 private:
  const TDriveTable& m_Table;
  TOpenMedium m_Open;
};

/// The POSIX drive access over a drive table. Each drive is opened read-only
/// on its first read or geometry query and stays open until CloseDevices; a
/// failed open is tried again on the next call. A failed geometry query
/// leaves the record zeroed.
class TPosixDriveAccess final : public TDriveAccess {
 public:
  explicit TPosixDriveAccess(TDriveTable table);
  TPosixDriveAccess(const TPosixDriveAccess&) = delete;
  TPosixDriveAccess& operator=(const TPosixDriveAccess&) = delete;

  [[nodiscard]] bool ReadSectors(std::uint8_t drive, std::uint64_t first, std::uint32_t count,
                                 std::uint8_t* buffer, std::size_t bufferBytes) override;
  /// BytesPerSector and TotalSectors of the medium; Kind and Removable from
  /// the drive's type for a device (CD-ROM 4, floppy 1, removable 2, else 3),
  /// 0 for an image file; the other fields 0.
  [[nodiscard]] bool GetDriveGeometry(std::uint8_t drive, TDriveGeometry& geometry) override;
  [[nodiscard]] bool HoldsFolder(std::uint8_t drive, const std::string& folder) const override;
  /// errno of the last failure: ENXIO for a letter with no drive.
  [[nodiscard]] int LastErrorCode() const override { return m_LastError; }
  void CloseDevices() override { m_Sources.clear(); }
  [[nodiscard]] TDriveFacts* Facts() noexcept override { return &m_Facts; }

  [[nodiscard]] const TDriveTable& Table() const noexcept { return m_Table; }

 private:
  // The open source of `drive`, opened now if need be; null with m_LastError set.
  TImageFileSource* Source(std::uint8_t drive) const;

  TDriveTable m_Table;
  TPosixDriveFacts m_Facts{m_Table};
  mutable std::map<std::uint8_t, std::unique_ptr<TImageFileSource>> m_Sources;
  mutable int m_LastError = 0;
};

}  // namespace salvora::posix
