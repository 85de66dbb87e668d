// SPDX-License-Identifier: GPL-3.0-or-later
// Facts about a Windows volume that the drive survey needs, found without writing to it.
#pragma once

#include "media/win32/WinApi.h"

namespace salvora::win32 {

/// True when drive `letter` ('A' to 'Z') cannot be written, decided without
/// writing anything: the volume's read-only file system flag
/// (GetVolumeInformationA), else the disk's writable query on the volume
/// (IOCTL_DISK_IS_WRITABLE, write protection as ERROR_WRITE_PROTECT). When
/// neither answers, the drive counts as read-only, as a drive did on which no
/// file could be created. Call it with critical-error boxes switched off.
[[nodiscard]] bool IsVolumeReadOnly(TWinApi& api, char letter);

}  // namespace salvora::win32
