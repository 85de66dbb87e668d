// SPDX-License-Identifier: GPL-3.0-or-later
// Facts about a Windows volume that the drive survey needs, found without writing to it.
#include "media/win32/VolumeFacts.h"

#include <cstdint>
#include <string>

#include "media/win32/Vwin32Blocks.h"

namespace salvora::win32 {

bool IsVolumeReadOnly(TWinApi& api, char letter) {
  std::string label;
  std::uint32_t serialNumber = 0;
  std::uint32_t flags = 0;
  const bool volumeAnswered = api.GetVolumeInformationA(RootPath(letter), label, serialNumber, flags);
  if (volumeAnswered && (flags & kFileReadOnlyVolume) != 0) return true;

  // Access 0 suffices for the writable query, and opens no way to write.
  const TWinHandle handle = api.CreateFileA(VolumePath(letter), 0, kFileShareRead | kFileShareWrite, kOpenExisting, 0);
  if (handle != kInvalidHandleValue) {
    std::uint32_t returned = 0;
    const bool writable = api.DeviceIoControl(handle, kIoctlDiskIsWritable, nullptr, 0, nullptr, 0, returned);
    const std::uint32_t error = writable ? kErrorSuccess : api.GetLastError();
    api.CloseHandle(handle);
    if (writable) return false;
    if (error == kErrorWriteProtect) return true;
  }
  return !volumeAnswered;
}

std::optional<std::uint64_t> VolumeLength(TWinApi& api, char letter) {
  // Both questions need read access.
  const TWinHandle handle =
      api.CreateFileA(VolumePath(letter), kGenericRead, kFileShareRead | kFileShareWrite, kOpenExisting, 0);
  if (handle == kInvalidHandleValue) return std::nullopt;
  std::uint8_t length[kLengthInfoBytes] = {};
  std::uint32_t returned = 0;
  std::uint64_t bytes = 0;
  bool known = api.DeviceIoControl(handle, kIoctlDiskGetLengthInfo, nullptr, 0, length, sizeof length, returned) &&
               returned >= sizeof length;
  if (known) {
    bytes = Get64(length, 0);
  } else {
    known = api.GetFileSizeEx(handle, bytes);
  }
  api.CloseHandle(handle);
  if (!known || bytes >= (std::uint64_t{1} << 63)) return std::nullopt;
  return bytes;
}

}  // namespace salvora::win32
