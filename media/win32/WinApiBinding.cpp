// SPDX-License-Identifier: GPL-3.0-or-later
// The real Windows calls behind TWinApi: a thin pass-through, built for Windows only.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
#include <winioctl.h>

#include <cstring>
#include <utility>
#include <string>
#include <vector>

#include "media/FileUtils.h"
#include "media/IORoutines.h"
#include "media/win32/MappedDriveAccess.h"
#include "media/win32/Win32DriveAccess.h"
#include "media/win32/WinApi.h"

namespace salvora::win32 {

namespace {

// These checks tie the constants in WinApi.h to the SDK's own definitions, so a wrong value stops
// the build. The 148 bytes are five 32-bit fields and the 128-character service-pack string, which
// is why CSDVersion can be filled with a plain 128-byte copy.
static_assert(sizeof(OSVERSIONINFOA) == 148, "OSVERSIONINFOA is 148 bytes");
static_assert(IOCTL_DISK_GET_DRIVE_GEOMETRY == kIoctlDiskGetDriveGeometry);
static_assert(IOCTL_DISK_GET_LENGTH_INFO == kIoctlDiskGetLengthInfo);
static_assert(IOCTL_DISK_IS_WRITABLE == kIoctlDiskIsWritable);
static_assert(FILE_READ_ONLY_VOLUME == kFileReadOnlyVolume);
static_assert(sizeof(DISK_GEOMETRY) == kDiskGeometryBytes);
static_assert(sizeof(GET_LENGTH_INFORMATION) == kLengthInfoBytes);

// On a 32-bit build the cast drops the upper half, so kInvalidHandleValue becomes 0xFFFFFFFF,
// which is INVALID_HANDLE_VALUE again.
HANDLE ToHandle(TWinHandle handle) { return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(handle)); }

// The invalid handle is mapped by name because widening it would go wrong on a 32-bit build:
// 0xFFFFFFFF would become 0x00000000FFFFFFFF, which does not equal the 64-bit kInvalidHandleValue
// that callers compare with.
TWinHandle FromHandle(HANDLE handle) {
  return handle == INVALID_HANDLE_VALUE ? kInvalidHandleValue
                                        : static_cast<TWinHandle>(reinterpret_cast<std::uintptr_t>(handle));
}

// Holds no state, so one object can be shared by several owners. The reason for a failure stays in
// the thread's last-error value; a caller must fetch it with GetLastError before another system
// call replaces it.
class TSystemWinApi final : public TWinApi {
 public:
  bool GetVersionExA(TOsVersionInfo& info) override {
    OSVERSIONINFOA version;
    std::memset(&version, 0, sizeof version);
    // The system reads this size to learn which version of the structure it was given, so it has
    // to be set before the call.
    version.dwOSVersionInfoSize = sizeof version;
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#endif
    const BOOL ok = ::GetVersionExA(&version);  // deprecated, but the only call that names the family
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
    // Copied without looking at `ok`: after a failure the zeros from the memset arrive.
    // HasExtendedRead, which ignores the result, then sees platform 0 and answers false.
    info.MajorVersion = version.dwMajorVersion;
    info.MinorVersion = version.dwMinorVersion;
    info.BuildNumber = version.dwBuildNumber;
    info.PlatformId = version.dwPlatformId;
    std::memcpy(info.CSDVersion.data(), version.szCSDVersion, info.CSDVersion.size());
    return ok != FALSE;
  }

  TWinHandle CreateFileA(const std::string& path, std::uint32_t access, std::uint32_t shareMode,
                         std::uint32_t creationDisposition, std::uint32_t flags) override {
    return FromHandle(::CreateFileA(path.c_str(), access, shareMode, nullptr, creationDisposition, flags, nullptr));
  }

  bool DeviceIoControl(TWinHandle handle, std::uint32_t controlCode, const void* input, std::uint32_t inputSize,
                       void* output, std::uint32_t outputSize, std::uint32_t& bytesReturned) override {
    // Without an overlapped structure the system requires a place for the returned count, so a
    // local always supplies one. The const_cast is needed only because the system declares its
    // input pointer non-const.
    DWORD returned = 0;
    const BOOL ok = ::DeviceIoControl(ToHandle(handle), controlCode, const_cast<void*>(input), inputSize, output,
                                      outputSize, &returned, nullptr);
    bytesReturned = returned;
    return ok != FALSE;
  }

  std::uint32_t GetDriveTypeA(const std::string& root) override { return ::GetDriveTypeA(root.c_str()); }

  std::uint32_t SetFilePointer(TWinHandle handle, std::int32_t low, std::int32_t* high,
                               std::uint32_t moveMethod) override {
    // With `high` given, the two parts form one signed 64-bit distance: 0x180000000 is passed as
    // high 1 and low 0x80000000, negative as an int32. With a null `high`, `low` alone is a signed
    // 32-bit distance.
    LONG highPart = high != nullptr ? *high : 0;
    const DWORD result = ::SetFilePointer(ToHandle(handle), low, high != nullptr ? &highPart : nullptr, moveMethod);
    if (high != nullptr) *high = highPart;
    // When `high` is in use, 0xFFFFFFFF can also be the low part of a valid position; only
    // GetLastError tells that from a failure.
    return result;
  }

  bool ReadFile(TWinHandle handle, void* buffer, std::uint32_t size, std::uint32_t& bytesRead) override {
    // A true result does not promise `size` bytes: at the end of a file the call succeeds with
    // fewer or none, so callers have to check `bytesRead`.
    DWORD got = 0;
    const BOOL ok = ::ReadFile(ToHandle(handle), buffer, size, &got, nullptr);
    bytesRead = got;
    return ok != FALSE;
  }

  void CloseHandle(TWinHandle handle) override { ::CloseHandle(ToHandle(handle)); }

  bool GetFileSizeEx(TWinHandle handle, std::uint64_t& size) override {
    LARGE_INTEGER bytes{};
    const BOOL ok = ::GetFileSizeEx(ToHandle(handle), &bytes);
    // Negative sizes become 0 rather than wrapping to huge unsigned values.
    size = ok != FALSE && bytes.QuadPart > 0 ? static_cast<std::uint64_t>(bytes.QuadPart) : 0;
    return ok != FALSE;
  }

  void MessageBoxA(const std::string& text, const std::string& caption, std::uint32_t type) override {
    ::MessageBoxA(nullptr, text.c_str(), caption.c_str(), type);
  }

  std::uint32_t GetLastError() override { return ::GetLastError(); }

  std::uint32_t BufferAddress(void* buffer) override {
    // Linear addresses are 32-bit on the systems that carry out VWIN32 requests.
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(buffer));
  }

  std::uint32_t GetLogicalDrives() override { return ::GetLogicalDrives(); }

  bool GetVolumeInformationA(const std::string& root, std::string& label, std::uint32_t& serialNumber,
                             std::uint32_t& fileSystemFlags) override {
    // MAX_PATH + 1 gives the 261 characters that the interface states as the label's limit.
    char name[MAX_PATH + 1] = {};
    DWORD serial = 0;
    DWORD maxComponent = 0;
    DWORD flags = 0;
    const BOOL ok = ::GetVolumeInformationA(root.c_str(), name, sizeof name, &serial, &maxComponent, &flags, nullptr, 0);
    // Clearing all three outputs keeps a label or serial number from an earlier drive from
    // surviving a failed call.
    if (ok == FALSE) {
      label.clear();
      serialNumber = 0;
      fileSystemFlags = 0;
      return false;
    }
    label.assign(name, ::strnlen(name, sizeof name));
    serialNumber = serial;
    fileSystemFlags = flags;
    return true;
  }

  std::string QueryDosDeviceA(const std::string& device) override {
    // Room for 520 characters; a list of names that does not fit makes the call fail, which is
    // reported as an empty string.
    char target[MAX_PATH * 2] = {};
    // The answer is a list of names, each ended by a zero; the first is the one in use.
    if (::QueryDosDeviceA(device.c_str(), target, sizeof target) == 0) return {};
    return std::string(target, ::strnlen(target, sizeof target));
  }

  bool GetDiskFreeSpaceExA(const std::string& root, std::uint64_t& freeToCaller, std::uint64_t& totalBytes) override {
    ULARGE_INTEGER available{};
    ULARGE_INTEGER total{};
    // The first figure respects per-user quotas and can be below the volume's free space; the
    // volume-wide free count is not requested, hence the last null.
    const BOOL ok = ::GetDiskFreeSpaceExA(root.c_str(), &available, &total, nullptr);
    freeToCaller = ok != FALSE ? available.QuadPart : 0;
    totalBytes = ok != FALSE ? total.QuadPart : 0;
    return ok != FALSE;
  }

  bool GetNumberFormatA(std::int64_t value, std::string& text) override {
    text.clear();
    // The default format groups wrongly on some systems: grouping 3 is given
    // explicitly, the separators are the user's.
    char thousands[8] = ",";
    char decimal[8] = ".";
    // The result counts the terminating zero, so 0 means failure and 1 an empty separator. Only
    // failure restores the comma; a user's empty separator is kept, and the digits then run
    // together.
    if (::GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, thousands, sizeof thousands) == 0) {
      std::strcpy(thousands, ",");
    }
    if (::GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, decimal, sizeof decimal) == 0) {
      std::strcpy(decimal, ".");
    }
    NUMBERFMTA format{};
    // With no decimals the decimal separator never appears, yet the structure must still point to
    // one. NegativeOrder 1 puts the minus sign directly before the number. With a comma as
    // separator, 1234567 becomes "1,234,567".
    format.NumDigits = 0;
    format.LeadingZero = 1;  // so that 0 is written "0"
    format.Grouping = 3;
    format.lpDecimalSep = decimal;
    format.lpThousandSep = thousands;
    format.NegativeOrder = 1;
    const std::string digits = std::to_string(value);
    // A fixed buffer: 19 digits, a sign and 6 separators of up to 7 bytes fit;
    // the size query (no buffer) answers too little on some systems.
    char buffer[128] = {};
    // The flags must be 0 when a format structure is passed. The count returned includes the
    // terminating zero.
    const int written = ::GetNumberFormatA(LOCALE_USER_DEFAULT, 0, digits.c_str(), &format, buffer, sizeof buffer);
    if (written <= 0) return false;
    text.assign(buffer, ::strnlen(buffer, sizeof buffer));
    return true;
  }

  std::uint32_t SetErrorMode(std::uint32_t mode) override { return ::SetErrorMode(mode); }
};

}  // namespace

std::shared_ptr<TWinApi> NewSystemWinApi() { return std::make_shared<TSystemWinApi>(); }

std::unique_ptr<TDriveAccess> NewSystemDriveAccess() { return StartWin32DriveAccess(NewSystemWinApi()); }

}  // namespace salvora::win32

namespace salvora {

std::unique_ptr<TDriveAccess> NewPlatformDriveAccess(const std::vector<TDriveMapping>& mappings, std::string& error) {
  // One binding serves both accesses: the system access receives a copy of the pointer, so `api`
  // is still usable for the mapped one.
  std::shared_ptr<win32::TWinApi> api = win32::NewSystemWinApi();
  std::unique_ptr<TDriveAccess> system = win32::StartWin32DriveAccess(api);
  // Without mappings the system access is returned as it is and `error` is left untouched.
  if (mappings.empty()) return system;
  return win32::NewMappedDriveAccess(api, std::move(system), mappings, error);
}

std::string SystemErrorText(int code) {
  // Code 0 is answered without asking the system, which would otherwise supply its text for
  // success.
  if (code == 0) return SystemMessageLine(code, {});
  char* text = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address through the buffer
  // argument, hence the cast of `&text`. IGNORE_INSERTS leaves placeholders such as %1 as they
  // are, since no arguments are supplied for them.
  const DWORD length = ::FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(code), 0, reinterpret_cast<char*>(&text), 0, nullptr);
  const std::string message = length > 0 && text != nullptr ? std::string(text, length) : std::string();
  // The text came from the system's local heap and must go back through LocalFree; `message`
  // already holds its own copy.
  if (text != nullptr) ::LocalFree(text);
  return SystemMessageLine(code, message);
}

bool IsAccessDeniedError(int code) noexcept { return code == ERROR_ACCESS_DENIED; }

std::string UserThousandsSeparator() {
  char separator[8] = {};
  // Both failure (0) and an empty separator (1, just the terminating zero) give a comma here,
  // unlike GetNumberFormatA above, which keeps an empty one.
  if (::GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, separator, sizeof separator) <= 1) return ",";
  return std::string(separator, ::strnlen(separator, sizeof separator));
}

}  // namespace salvora
