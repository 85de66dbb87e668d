// SPDX-License-Identifier: GPL-3.0-or-later
// Sectors of a disk image file or a block device, read through POSIX calls.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "media/SectorSource.h"
#include "media/posix/SysBlock.h"

namespace salvora::posix {

/// A disk image file or a block device opened for reading only (nothing is
/// ever written to it). An image file has sectors of 512 bytes unless told
/// otherwise; a trailing partial sector counts as a sector, read as its bytes
/// followed by zeros up to the sector size. A block device has its logical
/// sector size and its size as the kernel reports them.
class TImageFileSource final : public TSectorSource {
 public:
  /// Sector sizes accepted by Open: a power of two in this range (bytes).
  static constexpr std::uint32_t kMinSectorSize = 128;
  static constexpr std::uint32_t kMaxSectorSize = 65536;
  static constexpr std::uint32_t kDefaultImageSectorSize = 512;
  /// Whether `size` is a sector size Open accepts (other than 0).
  [[nodiscard]] static bool IsValidSectorSize(std::uint32_t size) noexcept;

  /// Opens `path` read-only. `sectorSize` 0 takes the default: 512 bytes for a
  /// file, the logical sector size for a block device; any other value must lie
  /// between kMinSectorSize and kMaxSectorSize and be a power of two, and is
  /// used for both kinds. Null on failure, with `error` set to the errno
  /// (EINVAL for a bad sector size or a path that is neither a regular file nor
  /// a block device). `sysRoot` is where sysfs tells of the block devices
  /// (tests give a tree of their own). The caller owns the result.
  [[nodiscard]] static std::unique_ptr<TImageFileSource> Open(const std::string& path, std::uint32_t sectorSize,
                                                             int& error, const std::string& sysRoot = kSysRoot);

  ~TImageFileSource() override;
  TImageFileSource(const TImageFileSource&) = delete;
  TImageFileSource& operator=(const TImageFileSource&) = delete;

  /// Reads sectors [first, first + count). False, with LastErrorCode() set,
  /// when the range is empty, runs past the last sector (EINVAL), does
  /// not fit in `destBytes` (ENOBUFS), when a block device read with its own
  /// sector size now reports another one: the medium was swapped (EMEDIUMTYPE),
  /// or when the system call fails (its errno; EIO for an unexpected end of file).
  [[nodiscard]] bool ReadSectors(std::uint64_t first, std::uint32_t count, std::uint8_t* dest,
                                 std::size_t destBytes) override;

  /// BytesPerSector and TotalSectors; the other fields say removable (2) or
  /// fixed disk (3) for a block device and stay 0 for an image. False with
  /// TotalSectors 0 when the size cannot be queried.
  [[nodiscard]] bool GetDriveGeometry(TDriveGeometry& geometry) override;

  /// True when `folder`, or its nearest existing ancestor, lies on a file
  /// system stored on this block device, on one of its partitions or on a
  /// device built on top of them (device mapper, RAID). An image file holds
  /// the folder when a loop device backed by this very file (matched by device
  /// and inode, whatever path attached it) does; a destination beside the
  /// image is fine.
  [[nodiscard]] bool HoldsFolder(const std::string& folder) const override;

  [[nodiscard]] int LastErrorCode() const override { return m_LastError; }

  [[nodiscard]] bool IsBlockDevice() const noexcept { return m_BlockDevice; }
  [[nodiscard]] std::uint32_t SectorSize() const noexcept { return m_SectorSize; }
  [[nodiscard]] const std::string& Path() const noexcept { return m_Path; }

 private:
  TImageFileSource(int fd, std::string path, bool blockDevice, std::uint64_t device, std::uint32_t sectorSize,
                   bool ownSectorSize, std::string sysRoot);

  // The size in bytes now; false with m_LastError set when it cannot be queried.
  [[nodiscard]] bool QuerySize(std::uint64_t& bytes);
  // The sectors of `bytes`: an image's partial last sector counts, a device's does not.
  [[nodiscard]] std::uint64_t SectorsIn(std::uint64_t bytes) const noexcept;

  int m_Fd;                    // open read-only, owned
  std::string m_Path;
  bool m_BlockDevice;
  std::uint64_t m_Device;      // st_rdev of a block device, else 0
  std::uint32_t m_SectorSize;  // bytes, a power of two
  bool m_OwnSectorSize;        // the block device's logical sector size when opened
  std::string m_SysRoot;       // where sysfs is
  int m_LastError = 0;
};

}  // namespace salvora::posix
