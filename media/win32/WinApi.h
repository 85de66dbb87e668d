// SPDX-License-Identifier: GPL-3.0-or-later
// The Windows system calls the drive access uses, behind an interface of our own types.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "media/FileUtils.h"

namespace salvora::win32 {

/// A system handle as an opaque integer; only the binding turns it into a pointer.
using TWinHandle = std::uint64_t;

// Values as the system documents them.
inline constexpr TWinHandle kInvalidHandleValue = ~TWinHandle{0};  // INVALID_HANDLE_VALUE, (HANDLE)-1

inline constexpr std::uint32_t kGenericRead = 0x80000000U;
inline constexpr std::uint32_t kFileShareRead = 0x00000001U;
inline constexpr std::uint32_t kFileShareWrite = 0x00000002U;
inline constexpr std::uint32_t kOpenExisting = 3;
inline constexpr std::uint32_t kFileFlagWriteThrough = 0x80000000U;
inline constexpr std::uint32_t kFileFlagDeleteOnClose = 0x04000000U;
inline constexpr std::uint32_t kFileBegin = 0;
inline constexpr std::uint32_t kInvalidSetFilePointer = 0xFFFFFFFFU;

// Drive type codes (kDriveFixed, kDriveCdrom ...) are the survey's, media/FileUtils.h.

inline constexpr std::uint32_t kIoctlDiskGetDriveGeometry = 0x00070000U;
inline constexpr std::uint32_t kIoctlDiskIsWritable = 0x00070024U;
inline constexpr std::uint32_t kIoctlDiskGetLengthInfo = 0x0007405CU;
inline constexpr std::size_t kDiskGeometryBytes = 24;  // DISK_GEOMETRY
inline constexpr std::size_t kLengthInfoBytes = 8;     // GET_LENGTH_INFORMATION

inline constexpr std::uint32_t kFileReadOnlyVolume = 0x00080000U;  // file system flag

inline constexpr std::uint32_t kMbOk = 0x00000000U;
inline constexpr std::uint32_t kMbIconWarning = 0x00000030U;

inline constexpr std::uint32_t kSemFailCriticalErrors = 0x0001U;

inline constexpr std::uint32_t kVerPlatformWin32Windows = 1;  // Windows 95, 98 and ME
inline constexpr std::uint32_t kVerPlatformWin32Nt = 2;

inline constexpr std::uint32_t kVwin32DiocDosIoctl = 1;
inline constexpr std::uint32_t kVwin32DiocDosInt25 = 2;
inline constexpr std::uint32_t kVwin32DiocDosDriveInfo = 6;

inline constexpr std::uint32_t kErrorSuccess = 0;
inline constexpr std::uint32_t kErrorInvalidFunction = 1;
inline constexpr std::uint32_t kErrorNotSupported = 50;
inline constexpr std::uint32_t kErrorWriteProtect = 19;
inline constexpr std::uint32_t kErrorInsufficientBuffer = 122;

/// What GetVersionExA reports, from a zeroed OSVERSIONINFOA of size 148.
struct TOsVersionInfo {
  std::uint32_t MajorVersion = 0;
  std::uint32_t MinorVersion = 0;
  std::uint32_t BuildNumber = 0;
  std::uint32_t PlatformId = 0;
  std::array<char, 128> CSDVersion{};  // service-pack string, NUL-terminated unless full
};

/// The Windows operations of the drive access and the drive survey. Each method
/// passes its arguments to the call of the same name and reports what it
/// answered; none shows anything except MessageBoxA. The real binding lives in
/// WinApiBinding.cpp (Windows only); tests use a scripted fake.
class TWinApi {
 public:
  virtual ~TWinApi() = default;

  /// True when the call succeeded; `info` then holds its answer, else zeros.
  virtual bool GetVersionExA(TOsVersionInfo& info) = 0;
  /// A handle, or kInvalidHandleValue. No security attributes, no template.
  virtual TWinHandle CreateFileA(const std::string& path, std::uint32_t access, std::uint32_t shareMode,
                                 std::uint32_t creationDisposition, std::uint32_t flags) = 0;
  /// Nonzero result as true. `output` receives at most `outputSize` bytes and
  /// `bytesReturned` their count. No overlapped structure.
  virtual bool DeviceIoControl(TWinHandle handle, std::uint32_t controlCode, const void* input,
                               std::uint32_t inputSize, void* output, std::uint32_t outputSize,
                               std::uint32_t& bytesReturned) = 0;
  /// The drive type code (kDrive…) of `root` ("E:\").
  virtual std::uint32_t GetDriveTypeA(const std::string& root) = 0;
  /// The new low part, or kInvalidSetFilePointer; `high` is read and written.
  virtual std::uint32_t SetFilePointer(TWinHandle handle, std::int32_t low, std::int32_t* high,
                                       std::uint32_t moveMethod) = 0;
  /// Nonzero result as true; `bytesRead` the count that arrived. No overlapped structure.
  virtual bool ReadFile(TWinHandle handle, void* buffer, std::uint32_t size, std::uint32_t& bytesRead) = 0;
  virtual void CloseHandle(TWinHandle handle) = 0;
  /// The size in bytes of the file behind `handle`; false when the call failed.
  virtual bool GetFileSizeEx(TWinHandle handle, std::uint64_t& size) = 0;
  /// No owner window.
  virtual void MessageBoxA(const std::string& text, const std::string& caption, std::uint32_t type) = 0;
  virtual std::uint32_t GetLastError() = 0;

  /// The 32-bit address under which the system sees `buffer`, as the register
  /// blocks of the VWIN32 device carry it. Only 32-bit Windows 95, 98 and ME
  /// run those requests; a fake maps its own numbers back to the buffers.
  virtual std::uint32_t BufferAddress(void* buffer) = 0;

  // The drive survey.
  /// Bit 0 = A: ... bit 25 = Z:.
  virtual std::uint32_t GetLogicalDrives() = 0;
  /// Label (at most 261 characters), serial number and file system flags of
  /// `root`. False when the call failed; the outputs are then 0 and empty.
  virtual bool GetVolumeInformationA(const std::string& root, std::string& label, std::uint32_t& serialNumber,
                                     std::uint32_t& fileSystemFlags) = 0;
  /// Bytes free to the caller and total bytes of `root`; false when the call failed.
  virtual bool GetDiskFreeSpaceExA(const std::string& root, std::uint64_t& freeToCaller,
                                   std::uint64_t& totalBytes) = 0;
  /// `value` as a whole number with the user's thousands separator between
  /// groups of three digits (an explicit format with grouping 3). False when
  /// the call failed; `text` is then empty.
  virtual bool GetNumberFormatA(std::int64_t value, std::string& text) = 0;
  /// The previous mode.
  virtual std::uint32_t SetErrorMode(std::uint32_t mode) = 0;
  /// The first name QueryDosDeviceA gives for `device` ("E:"): the system's
  /// device behind the letter ("\Device\HarddiskVolume3"); empty when the
  /// call fails. Systems and fakes that do not tell answer empty.
  virtual std::string QueryDosDeviceA(const std::string& /*device*/) { return {}; }
};

/// The device path of drive `letter`: "\\.\" followed by the letter and ":".
[[nodiscard]] std::string VolumePath(char letter);
/// The root of drive `letter`: the letter followed by ":\".
[[nodiscard]] std::string RootPath(char letter);

/// The system's own calls. Windows builds only; the caller owns the result.
[[nodiscard]] std::shared_ptr<TWinApi> NewSystemWinApi();

}  // namespace salvora::win32
