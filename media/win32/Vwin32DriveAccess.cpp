// SPDX-License-Identifier: GPL-3.0-or-later
// Drive access on Windows 95, 98 and ME: MS-DOS disk services through the VWIN32 device.
#include "media/win32/Vwin32DriveAccess.h"

#include <utility>

#include "media/DriveRoot.h"

namespace salvora::win32 {

namespace {

constexpr std::uint32_t kDosExtendedReadFunction = 0x7305;
constexpr std::uint32_t kDosIoctlFunction = 0x440D;
constexpr std::uint32_t kGetDeviceParameters = 0x860;  // category 08h, minor code 60h

}  // namespace

// Sets Kind alone. GetDriveGeometry derives Removable itself from the same attribute bit.
void ApplyDeviceType(std::uint8_t deviceType, std::uint16_t deviceAttributes, TDriveGeometry& geometry) noexcept {
  const bool fixedMedium = (deviceAttributes & 1U) != 0;
  switch (deviceType) {
    case 0: case 1: case 2: case 3: case 4: case 7: case 8:
      geometry.Kind = 1;
      break;
    case 5:
      geometry.Kind = 3;
      break;
    case 6: case 9:
      // Bit 0 decides for these two types: attributes 0x0001 give Kind 0, attributes 0x0000 give
      // Kind 2.
      geometry.Kind = fixedMedium ? 0 : 2;
      break;
    default:
      break;  // a type this table does not know: Kind stays as it was
  }
}

// The handle arrives already open, and CloseDevices closes it. The choice of read service is fixed
// here for the object's life.
TVwin32DriveAccess::TVwin32DriveAccess(std::shared_ptr<TWinApi> api, TWinHandle vwin32, bool extendedRead)
    : m_Api(std::move(api)), m_Vwin32(vwin32), m_ExtendedRead(extendedRead) {}

// A call can fail at two levels: the device control itself, or the MS-DOS service behind it, which
// reports through the carry flag. The registers are left alone in the first case but updated in
// the second. A success does not clear m_LastError.
bool TVwin32DriveAccess::CallVwin32(std::uint32_t controlCode, TDiocRegisters& registers) {
  TDiocRegistersBlock block = PackRegisters(registers);
  std::uint32_t returned = 0;
  const bool ok = m_Api->DeviceIoControl(m_Vwin32, controlCode, block.data(), kDiocRegistersBytes, block.data(),
                                         kDiocRegistersBytes, returned);
  if (!ok) {
    m_LastError = static_cast<int>(m_Api->GetLastError());
    return false;
  }
  registers = UnpackRegisters(block.data());
  if ((registers.reg_Flags & kCarryFlag) != 0) {
    // Only the low 16 bits, AX, hold the code: an EAX of 0x00010015 is recorded as 0x15.
    m_LastError = static_cast<int>(registers.reg_EAX & 0xFFFF);  // the MS-DOS error code
    return false;
  }
  return true;
}

bool TVwin32DriveAccess::ReadSectors(std::uint8_t drive, std::uint64_t first, std::uint32_t count,
                                     std::uint8_t* buffer, std::size_t bufferBytes) {
  // DISKIO carries a 32-bit first sector and a 16-bit count; the run must end
  // within the 32-bit sector numbers.
  if (DriveLetterOf(drive) == '\0' || count > 0xFFFF || first > 0xFFFFFFFFU ||
      first + count > (std::uint64_t{1} << 32)) {
    // No system call was made, so there is no error code to report. First sector 0xFFFFFFFF with a
    // count of 1 ends exactly at the limit and passes; a count of 2 is refused here.
    m_LastError = 0;
    return false;
  }
  // The size is the one GetDriveGeometry last recorded for this drive, and a recorded 0 counts as
  // 512. The letter check above must come first, since the drive number is the index.
  const std::uint32_t sectorBytes = m_SectorBytes[drive] != 0 ? m_SectorBytes[drive] : 512;
  // Checked here because the DISKIO packet carries an address and a sector count but no buffer
  // length.
  if (std::uint64_t{count} * sectorBytes > bufferBytes) {
    m_LastError = static_cast<int>(kErrorInsufficientBuffer);
    return false;
  }
  const auto first32 = static_cast<std::uint32_t>(first);
  const auto count16 = static_cast<std::uint16_t>(count);
  // A failed read is not tried again with the other service.
  return m_ExtendedRead ? ReadSectorsExtended(drive, first32, count16, buffer)
                        : ReadSectorsInt25(drive, first32, count16, buffer);
}

// EBX points to the packet and the packet points to the buffer, so the local packet must live
// until CallVwin32 returns.
bool TVwin32DriveAccess::ReadSectorsInt25(std::uint8_t drive, std::uint32_t first, std::uint16_t count,
                                          std::uint8_t* buffer) {
  TDiskIoBlock packet = PackDiskIo({first, count, m_Api->BufferAddress(buffer)});
  TDiocRegisters registers;
  registers.reg_EBX = m_Api->BufferAddress(packet.data());
  // This count tells INT 25h that EBX points to a DISKIO packet.
  registers.reg_ECX = 0xFFFF;
  registers.reg_EAX = static_cast<std::uint32_t>(drive) - 1;  // INT 25h counts from 0 = A:
  return CallVwin32(kVwin32DiocDosInt25, registers);
}

bool TVwin32DriveAccess::ReadSectorsExtended(std::uint8_t drive, std::uint32_t first, std::uint16_t count,
                                             std::uint8_t* buffer) {
  TDiskIoBlock packet = PackDiskIo({first, count, m_Api->BufferAddress(buffer)});
  TDiocRegisters registers;
  registers.reg_EBX = m_Api->BufferAddress(packet.data());
  // This service counts from 1 = A:, so C: stays 3 here, while ReadSectorsInt25 passes 2.
  registers.reg_EDX = drive;
  registers.reg_ECX = 0xFFFFFFFFU;
  registers.reg_EAX = kDosExtendedReadFunction;
  registers.reg_ESI = 0;  // 0 = read
  return CallVwin32(kVwin32DiocDosDriveInfo, registers);
}

// Asks twice and keeps the larger sector count and sector size. On success the other fields come
// from the second answer, the device's default.
bool TVwin32DriveAccess::GetDriveGeometry(std::uint8_t drive, TDriveGeometry& geometry) {
  if (DriveLetterOf(drive) == '\0') {
    m_LastError = 0;
    return false;
  }
  // Both fields are running maxima below, so they must start at 0. They are overwritten even when
  // the queries then fail.
  geometry.TotalSectors = 0;
  geometry.BytesPerSector = 0;
  bool ok = false;
  TDeviceParams params;
  // First the medium now in the drive, then the device's default.
  for (const std::uint8_t specialFunctions : {std::uint8_t{1}, std::uint8_t{0}}) {
    TDeviceParamsBlock block{};
    block[0] = specialFunctions;
    TDiocRegisters registers;
    registers.reg_EBX = drive;
    registers.reg_EDX = m_Api->BufferAddress(block.data());
    registers.reg_ECX = kGetDeviceParameters;
    registers.reg_EAX = kDosIoctlFunction;
    registers.reg_Flags = kCarryFlag;  // set in advance: a call that does nothing fails
    ok = CallVwin32(kVwin32DiocDosIoctl, registers);
    if (!ok) continue;
    params = UnpackDeviceParams(block.data());
    // Widened to 64 bits before multiplying. With 80 cylinders, 2 heads and 18 sectors this gives
    // 2,880; if the 16-bit count is also 2,880 and the 32-bit one 0, the total stays 2,880.
    const std::uint64_t chs = std::uint64_t{params.Cylinders} * params.Heads * params.SectorsPerTrack;
    for (const std::uint64_t candidate : {chs, std::uint64_t{params.TotalSectors16}, std::uint64_t{params.TotalSectors32}}) {
      if (candidate > geometry.TotalSectors) geometry.TotalSectors = candidate;
    }
    if (params.BytesPerSector > geometry.BytesPerSector) geometry.BytesPerSector = params.BytesPerSector;
  }
  // Stored before the result is tested, so when neither query answers, a 0 replaces the earlier
  // size and ReadSectors goes back to 512.
  m_SectorBytes[drive] = geometry.BytesPerSector;
  if (!ok) return false;
  geometry.Removable = 0;
  geometry.Cylinders = params.Cylinders;
  geometry.TracksPerCylinder = params.Heads;
  geometry.SectorsPerTrack = params.SectorsPerTrack;
  // For an unknown device type, Kind keeps the value the caller's record came with.
  ApplyDeviceType(params.DeviceType, params.DeviceAttributes, geometry);
  if ((params.DeviceAttributes & 1U) == 0) geometry.Removable = 1;
  return true;
}

bool TVwin32DriveAccess::HoldsFolder(std::uint8_t drive, const std::string& folder) const {
  const char letter = DriveLetterOf(drive);
  return letter != '\0' && DriveRootInFolder(letter, folder);
}

void TVwin32DriveAccess::CloseDevices() {
  if (m_Vwin32 != kInvalidHandleValue) m_Api->CloseHandle(m_Vwin32);
  // Makes a second call harmless, as the handle is closed only once. No method here opens it
  // again.
  m_Vwin32 = kInvalidHandleValue;
}

}  // namespace salvora::win32
