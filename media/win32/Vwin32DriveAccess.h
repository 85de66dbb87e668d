// SPDX-License-Identifier: GPL-3.0-or-later
// Drive access on Windows 95, 98 and ME: MS-DOS disk services through the VWIN32 device.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "media/IORoutines.h"
#include "media/win32/Vwin32Blocks.h"
#include "media/win32/WinApi.h"
#include "media/win32/WinDriveFacts.h"

namespace salvora::win32 {

/// The Win9x family's access. Every request is a DeviceIoControl on the VWIN32
/// handle with a DIOC_REGISTERS block, independent of the ones before it; the
/// caller's buffer goes to the system directly. With an invalid VWIN32 handle
/// every call fails.
class TVwin32DriveAccess final : public TDriveAccess {
 public:
  /// Takes ownership of `vwin32` (closed by CloseDevices). `extendedRead`
  /// chooses INT 21h 7305h over INT 25h for every read.
  TVwin32DriveAccess(std::shared_ptr<TWinApi> api, TWinHandle vwin32, bool extendedRead);

  /// ReadSectorsExtended or ReadSectorsInt25, as chosen at start-up. False,
  /// without a request, for a drive outside 1 to 26 or a run the 32-bit sector
  /// number and 16-bit count of DISKIO cannot carry. The system reads whole
  /// sectors of the medium's size, which only a geometry query tells: a read
  /// is refused with ERROR_INSUFFICIENT_BUFFER when `count` sectors of the
  /// size the drive's last geometry query gave (512 bytes before any) would
  /// not fit in `bufferBytes`.
  [[nodiscard]] bool ReadSectors(std::uint8_t drive, std::uint64_t first, std::uint32_t count,
                                 std::uint8_t* buffer, std::size_t bufferBytes) override;

  /// Get Device Parameters twice: the medium in the drive, then the device's
  /// default. TotalSectors and BytesPerSector become the largest values the
  /// successful passes gave (0 if none); the result is the second pass's
  /// success, and only then are the other fields written, from its block.
  [[nodiscard]] bool GetDriveGeometry(std::uint8_t drive, TDriveGeometry& geometry) override;

  [[nodiscard]] bool HoldsFolder(std::uint8_t drive, const std::string& folder) const override;
  [[nodiscard]] int LastErrorCode() const override { return m_LastError; }
  /// Closes the VWIN32 handle if it is valid.
  void CloseDevices() override;
  /// The drive survey's questions, over the same system calls.
  [[nodiscard]] TDriveFacts* Facts() noexcept override { return &m_Facts; }

  /// INT 25h: control code 2, reg_EAX the drive number − 1 (0 = A:).
  [[nodiscard]] bool ReadSectorsInt25(std::uint8_t drive, std::uint32_t first, std::uint16_t count,
                                      std::uint8_t* buffer);
  /// INT 21h 7305h: control code 6, reg_EDX the drive number (1 = A:), reading.
  [[nodiscard]] bool ReadSectorsExtended(std::uint8_t drive, std::uint32_t first, std::uint16_t count,
                                         std::uint8_t* buffer);

 private:
  /// DeviceIoControl(VWIN32, code, block, 28, block, 28); true when it
  /// answered nonzero and the returned carry flag is clear.
  [[nodiscard]] bool CallVwin32(std::uint32_t controlCode, TDiocRegisters& registers);

  std::shared_ptr<TWinApi> m_Api;
  TWinDriveFacts m_Facts{m_Api};
  TWinHandle m_Vwin32;
  bool m_ExtendedRead;
  std::array<std::uint32_t, 27> m_SectorBytes{};  // by drive number: the last geometry's sector size, 0 unknown
  int m_LastError = 0;
};

/// Kind from the device type of Get Device Parameters: 0 to 4, 7, 8 floppy (1);
/// 5 fixed (3); 6 and 9 removable (2) when bit 0 of the attributes is clear,
/// else 0; above 9 Kind stays as it was.
void ApplyDeviceType(std::uint8_t deviceType, std::uint16_t deviceAttributes, TDriveGeometry& geometry) noexcept;

}  // namespace salvora::win32
