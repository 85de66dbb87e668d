// SPDX-License-Identifier: GPL-3.0-or-later
// A readable run of sectors: a logical drive, a disk image or a test fake.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace salvora {

/// The geometry of a drive as its reader reports it. Only BytesPerSector and
/// TotalSectors drive a recovery run; the rest describes the drive.
struct TDriveGeometry {
  std::uint16_t Kind = 0;  // 0 unidentified, 1 floppy, 2 removable, 3 fixed disk, 4 CD-ROM
  std::uint16_t Removable = 0;
  std::uint32_t Cylinders = 0;
  std::uint32_t TracksPerCylinder = 0;
  std::uint32_t SectorsPerTrack = 0;
  std::uint32_t BytesPerSector = 0;
  std::uint64_t TotalSectors = 0;  // 0: nothing to read
};

/// Sectors [First, First + Count) of a drive.
struct TSectorRange {
  std::uint64_t First = 0;
  std::uint64_t Count = 0;
  friend bool operator==(const TSectorRange&, const TSectorRange&) = default;
};

/// Where a recovery run's sectors come from. Implementations never show anything.
class TSectorSource {
 public:
  virtual ~TSectorSource() = default;

  /// True: `count` sectors from `first` now lie in `dest`, in order, from its
  /// first byte. False: `dest` may hold anything; LastErrorCode() says why.
  /// `destBytes` is the size of `dest`: a read of `count` sectors of the size
  /// the medium has now that would not fit is refused, and nothing is written
  /// past it (a medium swapped for one with larger sectors).
  [[nodiscard]] virtual bool ReadSectors(std::uint64_t first, std::uint32_t count, std::uint8_t* dest,
                                         std::size_t destBytes) = 0;

  /// Fills `geometry`. False when it cannot be queried; `geometry` then holds
  /// no sectors (TotalSectors 0).
  [[nodiscard]] virtual bool GetDriveGeometry(TDriveGeometry& geometry) = 0;

  /// True when `folder` (or the nearest of its ancestors that exists) lies on
  /// this medium, so that writing there would overwrite what is being recovered.
  [[nodiscard]] virtual bool HoldsFolder(const std::string& folder) const = 0;

  /// The system's error code of the last failure (errno, GetLastError()), or 0.
  [[nodiscard]] virtual int LastErrorCode() const { return 0; }
};

}  // namespace salvora
