// SPDX-License-Identifier: GPL-3.0-or-later
// Drive access on the Windows NT family: raw volumes, one cached read handle, the disk-geometry control.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "media/IORoutines.h"
#include "media/win32/WinApi.h"
#include "media/win32/WinDriveFacts.h"

namespace salvora::win32 {

/// The sector size of a volume whose device tells no geometry.
inline constexpr std::uint32_t kSectorBytesWithoutGeometry = 512;
/// Size of BounceBuffer, through which every read passes.
inline constexpr std::uint32_t kBounceBufferBytes = 65536;
/// The most sectors one ReadFile call asks for.
inline constexpr std::uint32_t kMaxPieceSectors = 128;

/// The NT family's access. Reads open the volume "\\.\X:" for reading only and
/// keep that one handle until another drive is read or CloseDevices runs.
/// Not thread-safe: the handle cache and BounceBuffer are unguarded.
class TNtDriveAccess final : public TDriveAccess {
 public:
  explicit TNtDriveAccess(std::shared_ptr<TWinApi> api);

  /// ReadSectorsNT. Seeks to `first` × BytesPerSector (64-bit) and reads in
  /// pieces of at most 128 sectors and at most 65,536 bytes. False at the first
  /// piece that fails or comes back short; the pieces before it stay in
  /// `buffer`, the failed one is not copied. False without seeking when the
  /// drive's sector size is unknown (its geometry could not be queried), and
  /// with ERROR_INSUFFICIENT_BUFFER when `count` sectors of that size would
  /// not fit in `bufferBytes`.
  [[nodiscard]] bool ReadSectors(std::uint8_t drive, std::uint64_t first, std::uint32_t count,
                                 std::uint8_t* buffer, std::size_t bufferBytes) override;

  /// Opens its own handle (access 0), never the cached one. CD-ROM drives:
  /// the record zeroed, then Kind 4, Removable 1, BytesPerSector 2048.
  /// Others: from the disk-geometry control and the MEDIA_TYPE table.
  /// TotalSectors is the volume's length (VolumeLength) / BytesPerSector when
  /// it is known, else Cylinders × TracksPerCylinder × SectorsPerTrack. When
  /// the control is not supported (IsUnsupportedRequest) but the volume's
  /// length is known: the record zeroed, then BytesPerSector 512 and
  /// TotalSectors the whole 512-byte sectors of that length.
  /// False (record untouched, LastErrorCode the open's or the control's
  /// error) when the drive cannot be opened or the control fails otherwise.
  [[nodiscard]] bool GetDriveGeometry(std::uint8_t drive, TDriveGeometry& geometry) override;

  /// True when the drive's root ("E:\") occurs in `folder`.
  [[nodiscard]] bool HoldsFolder(std::uint8_t drive, const std::string& folder) const override;
  /// GetLastError() of the last failed call, or 0.
  [[nodiscard]] int LastErrorCode() const override { return m_LastError; }
  /// Closes the cached read handle if one is open.
  void CloseDevices() override;
  /// The drive survey's questions, over the same system calls.
  [[nodiscard]] TDriveFacts* Facts() noexcept override { return &m_Facts; }

  /// True when a valid read handle of `drive` is cached, opening it (and
  /// querying its geometry and SectorShift) unless it already is. A failed
  /// open is cached too, with its drive number; the next call opens again.
  [[nodiscard]] bool OpenDriveHandle(std::uint8_t drive);

  /// log2 of the cached drive's BytesPerSector; empty when it has no sound value.
  [[nodiscard]] std::optional<std::uint8_t> SectorShift() const noexcept { return m_SectorShift; }

 private:
  void QueryCachedGeometry();
  [[nodiscard]] std::uint64_t VolumeSectors(char letter, const TDriveGeometry& geometry);
  void NoteError();

  std::shared_ptr<TWinApi> m_Api;
  TWinDriveFacts m_Facts{m_Api};
  TWinHandle m_DriveHandle = kInvalidHandleValue;
  std::uint8_t m_HandleDrive = 0;             // drive of m_DriveHandle, kept even when its open failed
  TDriveGeometry m_Geometry;                  // of m_HandleDrive, refreshed only when it is opened
  std::optional<std::uint8_t> m_SectorShift;  // log2(m_Geometry.BytesPerSector), when a power of two
  int m_LastError = 0;
};

/// log2 of `bytesPerSector` when it is a power of two from 1 to 65,536; else empty.
[[nodiscard]] std::optional<std::uint8_t> SectorShiftOf(std::uint32_t bytesPerSector) noexcept;

/// Kind and Removable from MEDIA_TYPE: 0 unknown (0, 0); 1 to 10 and 13 to 22
/// floppy formats (1, 1); 11 removable (2, 1); 12 fixed (3, 0); above 22 Kind
/// stays as it was and Removable becomes 0.
void ApplyMediaType(std::uint32_t mediaType, TDriveGeometry& geometry) noexcept;

}  // namespace salvora::win32
