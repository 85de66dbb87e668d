// SPDX-License-Identifier: GPL-3.0-or-later
// A scripted stand-in for the Windows calls: drives, images, VWIN32 answers, and a record of every call.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "media/win32/Vwin32Blocks.h"
#include "media/win32/WinApi.h"

namespace salvora::win32::test {

/// Byte `position` of every fake image: differs from sector to sector and within one.
[[nodiscard]] std::uint8_t PatternByte(std::uint64_t position) noexcept;

/// One drive letter as the fake system knows it.
struct TFakeDrive {
  bool Opens = true;                            // CreateFileA on "\\.\X:" succeeds
  std::uint32_t DriveType = kDriveFixed;        // GetDriveTypeA
  std::optional<TDiskGeometry> Geometry;        // empty: the geometry control fails
  std::uint32_t GeometryError = 1;              // its error then (ERROR_INVALID_FUNCTION)
  std::optional<std::uint64_t> Length;          // empty: the length control fails
  /// GetFileSizeEx on a volume handle; empty: it fails, as on Windows (Wine
  /// answers the size of a disk image file behind the letter).
  std::optional<std::uint64_t> VolumeFileSize;
  /// GetDiskFreeSpaceExA's total bytes; empty: Length.
  std::optional<std::uint64_t> FileSystemBytes;
  std::uint64_t ImageBytes = 0;                 // bytes ReadFile can deliver (PatternByte)
  std::optional<std::uint32_t> WritableError;   // empty: the writable query succeeds; else its error
  bool VolumeAnswers = true;                    // GetVolumeInformationA
  std::string Label;
  std::uint32_t SerialNumber = 0;
  std::uint32_t FileSystemFlags = 0;
};

/// What one CreateFileA call asked for.
struct TOpenCall {
  std::string Path;
  std::uint32_t Access = 0;
  std::uint32_t ShareMode = 0;
  std::uint32_t Disposition = 0;
  std::uint32_t Flags = 0;
  TWinHandle Handle = kInvalidHandleValue;
};

struct TSeekCall {
  TWinHandle Handle = 0;
  std::int32_t Low = 0;
  std::int32_t High = 0;
  std::uint32_t Method = 0;
};

struct TReadCall {
  TWinHandle Handle = 0;
  std::uint32_t Size = 0;
  std::uint64_t Position = 0;
};

struct TIoctlCall {
  TWinHandle Handle = 0;
  std::uint32_t Code = 0;
  std::vector<std::uint8_t> Input;  // the input block as it arrived
  std::uint32_t OutputSize = 0;
  // VWIN32 requests: the DISKIO packet or DEVICEPARAMS block the registers pointed at, as it arrived.
  std::vector<std::uint8_t> Packet;
};

struct TMessageCall {
  std::string Text;
  std::string Caption;
  std::uint32_t Type = 0;
};

class TFakeWinApi final : public TWinApi {
 public:
  // The script.
  TOsVersionInfo Version;
  bool VersionAnswers = true;
  std::map<char, TFakeDrive> Drives;
  /// ReadFile call number (from 0) → the bytes it delivers at most.
  std::map<std::size_t, std::uint32_t> ShortReads;
  bool Vwin32Opens = true;
  /// VWIN32 reads: sector size for the bytes written; false: DeviceIoControl fails.
  std::uint32_t Vwin32SectorBytes = 512;
  bool Vwin32Answers = true;
  /// Reads: set the carry flag in the answer.
  bool Vwin32ReadCarry = false;
  /// Get Device Parameters answers for special functions 1 and 0; empty: carry set.
  std::optional<TDeviceParams> MediumParams;
  std::optional<TDeviceParams> DefaultParams;
  std::uint32_t LogicalDrives = 0;
  /// Files (disk images) by path → their size in bytes; their bytes are PatternByte.
  std::map<std::string, std::uint64_t> Files;
  std::string ThousandsSeparator = ",";
  /// QueryDosDeviceA's answers by device ("E:"); others fail.
  std::map<std::string, std::string> DosDevices;

  // The record.
  std::vector<TOpenCall> Opens;
  std::vector<TSeekCall> Seeks;
  std::vector<TReadCall> Reads;
  std::vector<TIoctlCall> Ioctls;
  std::vector<TWinHandle> Closed;
  std::vector<TMessageCall> Messages;
  std::vector<std::string> DriveTypeQueries;
  /// The error mode in force at each GetDiskFreeSpaceExA and GetVolumeInformationA call.
  std::vector<std::uint32_t> ErrorModesSeen;

  /// The drive letter a live handle was opened for, or '\0'.
  [[nodiscard]] char LetterOf(TWinHandle handle) const;
  /// Handles opened and not closed.
  [[nodiscard]] std::size_t OpenHandles() const { return m_Handles.size(); }
  /// Opens of "\\.\X:" made for reading with write-through (the read handle).
  [[nodiscard]] std::vector<char> ReadHandleOpens() const;
  /// Geometry controls issued on a handle of `letter`.
  [[nodiscard]] int GeometryQueries(char letter) const;
  /// The buffer behind an address BufferAddress gave, or null.
  [[nodiscard]] void* Resolve(std::uint32_t address) const;

  bool GetVersionExA(TOsVersionInfo& info) override;
  TWinHandle CreateFileA(const std::string& path, std::uint32_t access, std::uint32_t shareMode,
                         std::uint32_t creationDisposition, std::uint32_t flags) override;
  bool DeviceIoControl(TWinHandle handle, std::uint32_t controlCode, const void* input, std::uint32_t inputSize,
                       void* output, std::uint32_t outputSize, std::uint32_t& bytesReturned) override;
  std::uint32_t GetDriveTypeA(const std::string& root) override;
  std::uint32_t SetFilePointer(TWinHandle handle, std::int32_t low, std::int32_t* high,
                               std::uint32_t moveMethod) override;
  bool ReadFile(TWinHandle handle, void* buffer, std::uint32_t size, std::uint32_t& bytesRead) override;
  void CloseHandle(TWinHandle handle) override;
  bool GetFileSizeEx(TWinHandle handle, std::uint64_t& size) override;
  void MessageBoxA(const std::string& text, const std::string& caption, std::uint32_t type) override;
  std::uint32_t GetLastError() override { return m_LastError; }
  std::uint32_t BufferAddress(void* buffer) override;
  std::uint32_t GetLogicalDrives() override { return LogicalDrives; }
  bool GetVolumeInformationA(const std::string& root, std::string& label, std::uint32_t& serialNumber,
                             std::uint32_t& fileSystemFlags) override;
  bool GetDiskFreeSpaceExA(const std::string& root, std::uint64_t& freeToCaller, std::uint64_t& totalBytes) override;
  bool GetNumberFormatA(std::int64_t value, std::string& text) override;
  std::uint32_t SetErrorMode(std::uint32_t mode) override;
  std::string QueryDosDeviceA(const std::string& device) override {
    const auto found = DosDevices.find(device);
    return found != DosDevices.end() ? found->second : std::string();
  }

 private:
  struct THandleState {
    char Letter = '\0';  // the drive of "\\.\X:", else '\0'
    std::string File;    // the file opened, else empty
    bool Vwin32 = false;
    std::uint64_t Position = 0;
  };
  bool Vwin32Request(std::uint32_t controlCode, TDiocRegisters& registers, TIoctlCall& call);

  std::map<TWinHandle, THandleState> m_Handles;
  TWinHandle m_NextHandle = 0x100;
  std::map<std::uint32_t, void*> m_Buffers;
  std::uint32_t m_NextAddress = 0x10000;
  std::uint32_t m_LastError = 0;
  std::uint32_t m_ErrorMode = 0;
};

}  // namespace salvora::win32::test
