// SPDX-License-Identifier: GPL-3.0-or-later
// Byte layouts exchanged with the system, packed little-endian by hand.
#include "media/win32/Vwin32Blocks.h"

namespace salvora::win32 {

// Joins two bytes with the low one first, so 34 12 reads as 0x1234 whatever the host's byte order,
// and the block needs no alignment. Get32 and Get64 are built on this, as Put32 and Put64 are on
// Put16. None of them checks bounds, so the caller must leave room for the full width after the
// offset.
std::uint16_t Get16(const std::uint8_t* bytes, std::size_t offset) noexcept {
  return static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

std::uint32_t Get32(const std::uint8_t* bytes, std::size_t offset) noexcept {
  // Each half is widened before the shift. A 16-bit value would be promoted to signed int, where a
  // high half such as 0x8000 shifted by 16 does not fit.
  return static_cast<std::uint32_t>(Get16(bytes, offset)) |
         (static_cast<std::uint32_t>(Get16(bytes, offset + 2)) << 16);
}

std::uint64_t Get64(const std::uint8_t* bytes, std::size_t offset) noexcept {
  // The low half comes first: bytes 01 00 00 00 02 00 00 00 give 0x0000000200000001.
  return static_cast<std::uint64_t>(Get32(bytes, offset)) |
         (static_cast<std::uint64_t>(Get32(bytes, offset + 4)) << 32);
}

void Put16(std::uint8_t* bytes, std::size_t offset, std::uint16_t value) noexcept {
  bytes[offset] = static_cast<std::uint8_t>(value & 0xFF);
  bytes[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

void Put32(std::uint8_t* bytes, std::size_t offset, std::uint32_t value) noexcept {
  // For 0x12345678 the low half 0x5678 goes to the offset and 0x1234 two bytes later, leaving 78
  // 56 34 12.
  Put16(bytes, offset, static_cast<std::uint16_t>(value & 0xFFFF));
  Put16(bytes, offset + 2, static_cast<std::uint16_t>(value >> 16));
}

void Put64(std::uint8_t* bytes, std::size_t offset, std::uint64_t value) noexcept {
  Put32(bytes, offset, static_cast<std::uint32_t>(value & 0xFFFFFFFFU));
  Put32(bytes, offset + 4, static_cast<std::uint32_t>(value >> 32));
}

// Seven fields of four bytes fill all 28 bytes. The order is EBX, EDX, ECX, EAX, not alphabetical,
// and must match UnpackRegisters, because CallVwin32 passes one block both in and out.
TDiocRegistersBlock PackRegisters(const TDiocRegisters& registers) noexcept {
  TDiocRegistersBlock block{};
  Put32(block.data(), 0, registers.reg_EBX);
  Put32(block.data(), 4, registers.reg_EDX);
  Put32(block.data(), 8, registers.reg_ECX);
  Put32(block.data(), 12, registers.reg_EAX);
  Put32(block.data(), 16, registers.reg_EDI);
  Put32(block.data(), 20, registers.reg_ESI);
  Put32(block.data(), 24, registers.reg_Flags);
  return block;
}

// Reads 28 bytes from the pointer without a length, so the block must be complete.
TDiocRegisters UnpackRegisters(const std::uint8_t* block) noexcept {
  TDiocRegisters registers;
  registers.reg_EBX = Get32(block, 0);
  registers.reg_EDX = Get32(block, 4);
  registers.reg_ECX = Get32(block, 8);
  registers.reg_EAX = Get32(block, 12);
  registers.reg_EDI = Get32(block, 16);
  registers.reg_ESI = Get32(block, 20);
  registers.reg_Flags = Get32(block, 24);
  return registers;
}

TDiskIoBlock PackDiskIo(const TDiskIo& packet) noexcept {
  TDiskIoBlock block{};
  Put32(block.data(), 0, packet.StartSector);
  Put16(block.data(), 4, packet.Sectors);
  // Offset 6 directly follows the 16-bit count. A plain struct would normally align this field to
  // offset 8 and grow to 12 bytes, so copying TDiskIo as it lies in memory would misplace the
  // address.
  Put32(block.data(), 6, packet.Buffer);
  return block;
}

TDiskIo UnpackDiskIo(const std::uint8_t* block) noexcept {
  TDiskIo packet;
  packet.StartSector = Get32(block, 0);
  packet.Sectors = Get16(block, 4);
  packet.Buffer = Get32(block, 6);
  return packet;
}

// Bytes 9 to 14, 17 to 19 and 32 to 37 have no named field. Unpacking a block and packing it again
// therefore clears whatever they held.
TDeviceParamsBlock PackDeviceParams(const TDeviceParams& params) noexcept {
  TDeviceParamsBlock block{};
  block[0] = params.SpecialFunctions;
  block[1] = params.DeviceType;
  Put16(block.data(), 2, params.DeviceAttributes);
  Put16(block.data(), 4, params.Cylinders);
  block[6] = params.MediaType;
  Put16(block.data(), 7, params.BytesPerSector);
  Put16(block.data(), 15, params.TotalSectors16);
  Put16(block.data(), 20, params.SectorsPerTrack);
  Put16(block.data(), 22, params.Heads);
  Put32(block.data(), 24, params.HiddenSectors);
  Put32(block.data(), 28, params.TotalSectors32);
  return block;
}

TDeviceParams UnpackDeviceParams(const std::uint8_t* block) noexcept {
  TDeviceParams params;
  params.SpecialFunctions = block[0];
  params.DeviceType = block[1];
  params.DeviceAttributes = Get16(block, 2);
  params.Cylinders = Get16(block, 4);
  params.MediaType = block[6];
  params.BytesPerSector = Get16(block, 7);
  // Both sector counts are handed on as found; GetDriveGeometry chooses between them.
  params.TotalSectors16 = Get16(block, 15);
  params.SectorsPerTrack = Get16(block, 20);
  params.Heads = Get16(block, 22);
  params.HiddenSectors = Get32(block, 24);
  params.TotalSectors32 = Get32(block, 28);
  return params;
}

TDiskGeometryBlock PackDiskGeometry(const TDiskGeometry& geometry) noexcept {
  TDiskGeometryBlock block{};
  Put64(block.data(), 0, geometry.Cylinders);
  Put32(block.data(), 8, geometry.MediaType);
  Put32(block.data(), 12, geometry.TracksPerCylinder);
  Put32(block.data(), 16, geometry.SectorsPerTrack);
  Put32(block.data(), 20, geometry.BytesPerSector);
  return block;
}

// Needs all 24 bytes. TNtDriveAccess compares the returned length with the block size before it
// calls this, so a short answer is not taken for a geometry.
TDiskGeometry UnpackDiskGeometry(const std::uint8_t* block) noexcept {
  TDiskGeometry geometry;
  geometry.Cylinders = Get64(block, 0);
  geometry.MediaType = Get32(block, 8);
  geometry.TracksPerCylinder = Get32(block, 12);
  geometry.SectorsPerTrack = Get32(block, 16);
  geometry.BytesPerSector = Get32(block, 20);
  return geometry;
}

}  // namespace salvora::win32
