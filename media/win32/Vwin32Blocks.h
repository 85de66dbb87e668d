// SPDX-License-Identifier: GPL-3.0-or-later
// Byte layouts exchanged with the system: the VWIN32 register block and packets, and DISK_GEOMETRY.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace salvora::win32 {

/// Little-endian reads and writes at `offset` of a byte block.
[[nodiscard]] std::uint16_t Get16(const std::uint8_t* bytes, std::size_t offset) noexcept;
[[nodiscard]] std::uint32_t Get32(const std::uint8_t* bytes, std::size_t offset) noexcept;
[[nodiscard]] std::uint64_t Get64(const std::uint8_t* bytes, std::size_t offset) noexcept;
void Put16(std::uint8_t* bytes, std::size_t offset, std::uint16_t value) noexcept;
void Put32(std::uint8_t* bytes, std::size_t offset, std::uint32_t value) noexcept;
void Put64(std::uint8_t* bytes, std::size_t offset, std::uint64_t value) noexcept;

/// DIOC_REGISTERS: seven 32-bit fields, 28 bytes, passed in and out of the
/// VWIN32 device. Field names as the system spells them.
inline constexpr std::size_t kDiocRegistersBytes = 28;
struct TDiocRegisters {
  std::uint32_t reg_EBX = 0;    // offset 0
  std::uint32_t reg_EDX = 0;    // offset 4
  std::uint32_t reg_ECX = 0;    // offset 8
  std::uint32_t reg_EAX = 0;    // offset 12
  std::uint32_t reg_EDI = 0;    // offset 16
  std::uint32_t reg_ESI = 0;    // offset 20
  std::uint32_t reg_Flags = 0;  // offset 24; bit 0 is the carry flag
};
using TDiocRegistersBlock = std::array<std::uint8_t, kDiocRegistersBytes>;
[[nodiscard]] TDiocRegistersBlock PackRegisters(const TDiocRegisters& registers) noexcept;
[[nodiscard]] TDiocRegisters UnpackRegisters(const std::uint8_t* block) noexcept;
inline constexpr std::uint32_t kCarryFlag = 0x0001;

/// DISKIO: the 10-byte packet of both absolute reads.
inline constexpr std::size_t kDiskIoBytes = 10;
struct TDiskIo {
  std::uint32_t StartSector = 0;  // offset 0: logical sector on the drive
  std::uint16_t Sectors = 0;      // offset 4
  std::uint32_t Buffer = 0;       // offset 6: address of the caller's buffer
};
using TDiskIoBlock = std::array<std::uint8_t, kDiskIoBytes>;
[[nodiscard]] TDiskIoBlock PackDiskIo(const TDiskIo& packet) noexcept;
[[nodiscard]] TDiskIo UnpackDiskIo(const std::uint8_t* block) noexcept;

/// DEVICEPARAMS: the 38-byte block of Get Device Parameters (special fields,
/// then the BIOS parameter block). Only the fields the drive access reads, and
/// the special-functions byte it sets, are named.
inline constexpr std::size_t kDeviceParamsBytes = 38;
struct TDeviceParams {
  std::uint8_t SpecialFunctions = 0;   // offset 0: 1 the medium in the drive, 0 the device's default
  std::uint8_t DeviceType = 0;         // offset 1
  std::uint16_t DeviceAttributes = 0;  // offset 2: bit 0 set = not removable
  std::uint16_t Cylinders = 0;         // offset 4
  std::uint8_t MediaType = 0;          // offset 6
  std::uint16_t BytesPerSector = 0;    // offset 7
  std::uint16_t TotalSectors16 = 0;    // offset 15
  std::uint16_t SectorsPerTrack = 0;   // offset 20
  std::uint16_t Heads = 0;             // offset 22
  std::uint32_t HiddenSectors = 0;     // offset 24
  std::uint32_t TotalSectors32 = 0;    // offset 28
};
using TDeviceParamsBlock = std::array<std::uint8_t, kDeviceParamsBytes>;
/// Named fields at their offsets; every other byte 0.
[[nodiscard]] TDeviceParamsBlock PackDeviceParams(const TDeviceParams& params) noexcept;
[[nodiscard]] TDeviceParams UnpackDeviceParams(const std::uint8_t* block) noexcept;

/// DISK_GEOMETRY, the 24-byte answer of the disk-geometry control.
struct TDiskGeometry {
  std::uint64_t Cylinders = 0;          // offset 0
  std::uint32_t MediaType = 0;          // offset 8: MEDIA_TYPE
  std::uint32_t TracksPerCylinder = 0;  // offset 12
  std::uint32_t SectorsPerTrack = 0;    // offset 16
  std::uint32_t BytesPerSector = 0;     // offset 20
};
using TDiskGeometryBlock = std::array<std::uint8_t, 24>;
[[nodiscard]] TDiskGeometryBlock PackDiskGeometry(const TDiskGeometry& geometry) noexcept;
[[nodiscard]] TDiskGeometry UnpackDiskGeometry(const std::uint8_t* block) noexcept;

}  // namespace salvora::win32
