// SPDX-License-Identifier: GPL-3.0-or-later
// Facts about a Windows volume that the drive survey needs, found without writing to it.
#pragma once

#include <cstdint>
#include <optional>

#include "media/win32/WinApi.h"

namespace salvora::win32 {

/// True when drive `letter` ('A' to 'Z') cannot be written, decided without
/// writing anything: the volume's read-only file system flag
/// (GetVolumeInformationA), else the disk's writable query on the volume
/// (IOCTL_DISK_IS_WRITABLE, write protection as ERROR_WRITE_PROTECT). When
/// neither answers, the drive counts as read-only, as a drive did on which no
/// file could be created. Call it with critical-error boxes switched off.
[[nodiscard]] bool IsVolumeReadOnly(TWinApi& api, char letter);

/// The bytes of drive `letter`'s volume as a read handle of it sees them: the
/// length control (IOCTL_DISK_GET_LENGTH_INFO), else the size of the opened
/// volume (GetFileSizeEx, which Wine answers for a volume that is a disk image
/// file). Empty when the volume does not open for reading or neither answers,
/// or the length does not fit a signed 64-bit number. Opens a handle of its
/// own and closes it again.
[[nodiscard]] std::optional<std::uint64_t> VolumeLength(TWinApi& api, char letter);

/// True when a failed device control's error says that the device does not
/// know the request (ERROR_NOT_SUPPORTED, ERROR_INVALID_FUNCTION), rather
/// than that the medium is missing or cannot be read.
[[nodiscard]] constexpr bool IsUnsupportedRequest(std::uint32_t error) noexcept {
  return error == kErrorNotSupported || error == kErrorInvalidFunction;
}

}  // namespace salvora::win32
