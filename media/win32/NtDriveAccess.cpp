// SPDX-License-Identifier: GPL-3.0-or-later
// Drive access on the Windows NT family: raw volumes, one cached read handle, the disk-geometry control.
#include "media/win32/NtDriveAccess.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "media/DriveRoot.h"
#include "media/win32/VolumeFacts.h"
#include "media/win32/Vwin32Blocks.h"

namespace salvora::win32 {

namespace {

// Every NT-family read passes through this one buffer, never reallocated.
// Aligned for volume handles, which read into sector-aligned memory.
alignas(4096) std::uint8_t BounceBuffer[kBounceBufferBytes];

}  // namespace

std::optional<std::uint8_t> SectorShiftOf(std::uint32_t bytesPerSector) noexcept {
  if (bytesPerSector == 0 || (bytesPerSector & (bytesPerSector - 1)) != 0 || bytesPerSector > kBounceBufferBytes) {
    return std::nullopt;
  }
  std::uint8_t shift = 0;
  while ((std::uint32_t{1} << shift) != bytesPerSector) ++shift;
  return shift;
}

void ApplyMediaType(std::uint32_t mediaType, TDriveGeometry& geometry) noexcept {
  if (mediaType == 0) {
    geometry.Kind = 0;
    geometry.Removable = 0;
  } else if ((mediaType >= 1 && mediaType <= 10) || (mediaType >= 13 && mediaType <= 22)) {
    geometry.Kind = 1;
    geometry.Removable = 1;
  } else if (mediaType == 11) {
    geometry.Kind = 2;
    geometry.Removable = 1;
  } else if (mediaType == 12) {
    geometry.Kind = 3;
    geometry.Removable = 0;
  } else {
    geometry.Removable = 0;  // a type this table does not know: Kind stays as it was
  }
}

TNtDriveAccess::TNtDriveAccess(std::shared_ptr<TWinApi> api) : m_Api(std::move(api)) {}

void TNtDriveAccess::NoteError() { m_LastError = static_cast<int>(m_Api->GetLastError()); }

bool TNtDriveAccess::OpenDriveHandle(std::uint8_t drive) {
  if (m_DriveHandle != kInvalidHandleValue && m_HandleDrive == drive) return true;
  if (m_DriveHandle != kInvalidHandleValue) m_Api->CloseHandle(m_DriveHandle);
  const char letter = DriveLetterOf(drive);
  m_DriveHandle = letter == '\0' ? kInvalidHandleValue
                                 : m_Api->CreateFileA(VolumePath(letter), kGenericRead, kFileShareRead | kFileShareWrite,
                                                      kOpenExisting, kFileFlagWriteThrough);
  m_HandleDrive = drive;  // kept even when the open failed: the next read opens again
  if (m_DriveHandle == kInvalidHandleValue) {
    if (letter != '\0') NoteError();
    m_SectorShift.reset();
    return false;
  }
  QueryCachedGeometry();
  return true;
}

void TNtDriveAccess::QueryCachedGeometry() {
  // Start from nothing, so that a failed query leaves no other drive's sector size behind.
  m_Geometry = TDriveGeometry{};
  m_SectorShift.reset();
  if (GetDriveGeometry(m_HandleDrive, m_Geometry)) m_SectorShift = SectorShiftOf(m_Geometry.BytesPerSector);
}

bool TNtDriveAccess::ReadSectors(std::uint8_t drive, std::uint64_t first, std::uint32_t count, std::uint8_t* buffer,
                                 std::size_t bufferBytes) {
  if (!OpenDriveHandle(drive)) return false;
  // A drive that opened but told no sector size is asked again; without one
  // there is no byte offset to seek to, so the read fails.
  if (!m_SectorShift) QueryCachedGeometry();
  if (!m_SectorShift) {
    m_LastError = 0;
    return false;
  }
  const std::uint8_t shift = *m_SectorShift;
  const std::uint32_t bytesPerSector = std::uint32_t{1} << shift;
  if ((static_cast<std::uint64_t>(count) << shift) > bufferBytes) {
    m_LastError = static_cast<int>(kErrorInsufficientBuffer);
    return false;
  }

  // The byte offset must fit the system's signed 64-bit file position.
  if (first > (static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) >> shift)) {
    m_LastError = 0;
    return false;
  }
  const std::uint64_t offset = first << shift;
  const auto low = static_cast<std::int32_t>(static_cast<std::uint32_t>(offset & 0xFFFFFFFFU));
  auto high = static_cast<std::int32_t>(static_cast<std::uint32_t>(offset >> 32));
  // The low part is a whole number of sectors, so it is all ones only for
  // 1-byte sectors; the marker alone then tells a failed seek.
  if (m_Api->SetFilePointer(m_DriveHandle, low, &high, kFileBegin) == kInvalidSetFilePointer) {
    NoteError();
    return false;
  }

  const std::uint32_t maxPiece = std::min(kMaxPieceSectors * bytesPerSector, kBounceBufferBytes);
  std::uint64_t remaining = static_cast<std::uint64_t>(count) << shift;
  std::uint8_t* dest = buffer;
  while (remaining > 0) {
    const auto piece = static_cast<std::uint32_t>(std::min<std::uint64_t>(remaining, maxPiece));
    std::uint32_t got = 0;
    if (!m_Api->ReadFile(m_DriveHandle, BounceBuffer, piece, got)) {
      NoteError();
      return false;
    }
    if (got != piece) {
      m_LastError = 0;
      return false;
    }
    std::memcpy(dest, BounceBuffer, piece);
    dest += piece;
    remaining -= piece;
  }
  return true;
}

std::uint64_t TNtDriveAccess::VolumeSectors(char letter, const TDriveGeometry& geometry) {
  if (geometry.BytesPerSector == 0) return 0;
  const std::optional<std::uint64_t> bytes = VolumeLength(*m_Api, letter);
  return bytes ? *bytes / geometry.BytesPerSector : 0;
}

bool TNtDriveAccess::GetDriveGeometry(std::uint8_t drive, TDriveGeometry& geometry) {
  const char letter = DriveLetterOf(drive);
  if (letter == '\0') return false;
  const TWinHandle handle = m_Api->CreateFileA(VolumePath(letter), 0, kFileShareWrite, kOpenExisting, 0);
  if (handle == kInvalidHandleValue) {
    NoteError();
    return false;
  }

  if (m_Api->GetDriveTypeA(RootPath(letter)) == kDriveCdrom) {
    m_Api->CloseHandle(handle);
    geometry = TDriveGeometry{};
    geometry.Kind = 4;
    geometry.Removable = 1;
    geometry.BytesPerSector = 2048;
    geometry.TotalSectors = VolumeSectors(letter, geometry);  // 0 when the disc tells no length
    return true;
  }

  TDiskGeometryBlock block{};
  std::uint32_t returned = 0;
  const bool ok = m_Api->DeviceIoControl(handle, kIoctlDiskGetDriveGeometry, nullptr, 0, block.data(),
                                         static_cast<std::uint32_t>(block.size()), returned);
  const std::uint32_t error = ok ? kErrorSuccess : m_Api->GetLastError();
  m_Api->CloseHandle(handle);
  if (!ok) {
    m_LastError = static_cast<int>(error);
    if (!IsUnsupportedRequest(error)) return false;
    // A volume whose device knows no disk geometry (a disk image behind a
    // drive letter under Wine, some drivers): its length, in 512-byte sectors.
    const std::optional<std::uint64_t> bytes = VolumeLength(*m_Api, letter);
    if (!bytes) return false;
    geometry = TDriveGeometry{};
    geometry.BytesPerSector = kSectorBytesWithoutGeometry;
    geometry.TotalSectors = *bytes / kSectorBytesWithoutGeometry;
    return true;
  }
  if (returned < block.size()) return false;

  const TDiskGeometry disk = UnpackDiskGeometry(block.data());
  geometry.Removable = 0;
  geometry.Cylinders = static_cast<std::uint32_t>(disk.Cylinders & 0xFFFFFFFFU);
  geometry.TracksPerCylinder = disk.TracksPerCylinder;
  geometry.SectorsPerTrack = disk.SectorsPerTrack;
  geometry.BytesPerSector = disk.BytesPerSector;
  // The volume's own length: cylinders × heads × sectors describe the whole
  // physical disk and would run past the end of a smaller partition.
  geometry.TotalSectors = VolumeSectors(letter, geometry);
  if (geometry.TotalSectors == 0) {
    geometry.TotalSectors = disk.Cylinders * disk.TracksPerCylinder * disk.SectorsPerTrack;
  }
  ApplyMediaType(disk.MediaType, geometry);
  return true;
}

bool TNtDriveAccess::HoldsFolder(std::uint8_t drive, const std::string& folder) const {
  const char letter = DriveLetterOf(drive);
  return letter != '\0' && DriveRootInFolder(letter, folder);
}

void TNtDriveAccess::CloseDevices() {
  if (m_DriveHandle != kInvalidHandleValue) m_Api->CloseHandle(m_DriveHandle);
  m_DriveHandle = kInvalidHandleValue;
  m_HandleDrive = 0;
  m_SectorShift.reset();
}

}  // namespace salvora::win32
