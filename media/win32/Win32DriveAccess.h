// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up of the Windows drive access: the family test and the choice of reader.
#pragma once

#include <memory>

#include "media/IORoutines.h"
#include "media/win32/WinApi.h"

namespace salvora::win32 {

/// Text and caption of the one message the drive access shows, at start-up,
/// when the VWIN32 device of Windows 95, 98 and ME cannot be opened.
inline constexpr char kVwin32ErrorText[] = "Error loading \"VWIN32.VXD (INT25/26)\"";
inline constexpr char kVwin32ErrorCaption[] = "Error";
/// The VWIN32 device.
inline constexpr char kVwin32Path[] = "\\\\.\\vwin32";

/// True when GetVersionExA succeeds and reports the NT platform (2).
[[nodiscard]] bool IsWinNT(TWinApi& api);

/// True on the Win9x platform (1) when the version is 4.x with a minor version
/// other than 0 (98: 4.10, ME: 4.90), or exactly 4.0 with the service-pack
/// string "B" (cut at its first NUL, trimmed of blanks and control characters).
/// GetVersionExA's own result is not examined.
[[nodiscard]] bool HasExtendedRead(TWinApi& api);

/// Start-up: settles the access method once. The NT family gets a
/// TNtDriveAccess. Otherwise the VWIN32 device is opened; when that fails the
/// warning box is shown (no owner, kVwin32ErrorText, kVwin32ErrorCaption,
/// warning icon, OK) and start-up carries on with an access whose every call
/// fails. The caller installs the result (IORoutinesStartup) and runs its
/// CloseDevices once at exit.
[[nodiscard]] std::unique_ptr<TDriveAccess> StartWin32DriveAccess(std::shared_ptr<TWinApi> api);

/// StartWin32DriveAccess over the system's own calls. Windows builds only.
[[nodiscard]] std::unique_ptr<TDriveAccess> NewSystemDriveAccess();

}  // namespace salvora::win32
