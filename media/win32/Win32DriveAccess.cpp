// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up of the Windows drive access: the family test and the choice of reader.
#include "media/win32/Win32DriveAccess.h"

#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "media/win32/NtDriveAccess.h"
#include "media/win32/Vwin32DriveAccess.h"

namespace salvora::win32 {

namespace {

// The service-pack string up to its first NUL, without leading and trailing
// blanks and control characters.
std::string_view TrimmedServicePack(const TOsVersionInfo& info) {
  // The view spans all 128 bytes because a full array carries no terminator; the NUL search
  // therefore stays inside the array, and finding none keeps the whole text.
  std::string_view text(info.CSDVersion.data(), info.CSDVersion.size());
  const std::size_t nul = text.find('\0');
  if (nul != std::string_view::npos) text = text.substr(0, nul);
  // The cast matters where char is signed: bytes from 0x80 up would be negative there and count as
  // blank. Trimming both ends turns " B " into "B".
  const auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

std::string VolumePath(char letter) { return std::string("\\\\.\\") + letter + ':'; }

std::string RootPath(char letter) { return std::string(1, letter) + ":\\"; }

bool IsWinNT(TWinApi& api) {
  TOsVersionInfo info;
  // A failed call counts as not NT, so start-up then goes on to open the VWIN32 device.
  return api.GetVersionExA(info) && info.PlatformId == kVerPlatformWin32Nt;
}

bool HasExtendedRead(TWinApi& api) {
  TOsVersionInfo info;
  (void)api.GetVersionExA(info);
  if (info.PlatformId != kVerPlatformWin32Windows) return false;
  // Version 4.10 is accepted here; 4.0 has minor version 0 and falls through to the service-pack
  // test below.
  if (info.MajorVersion >= 4 && info.MinorVersion != 0) return true;
  return info.MajorVersion == 4 && info.MinorVersion == 0 && TrimmedServicePack(info) == "B";
}

std::unique_ptr<TDriveAccess> StartWin32DriveAccess(std::shared_ptr<TWinApi> api) {
  // Settled while `api` is still held, since either return below moves it away.
  const bool extendedRead = HasExtendedRead(*api);
  if (IsWinNT(*api)) return std::make_unique<TNtDriveAccess>(std::move(api));
  const TWinHandle vwin32 = api->CreateFileA(kVwin32Path, 0, 0, 0, kFileFlagDeleteOnClose);
  if (vwin32 == kInvalidHandleValue) {
    api->MessageBoxA(kVwin32ErrorText, kVwin32ErrorCaption, kMbIconWarning | kMbOk);
  }
  // The handle is passed on even when invalid, so the caller gets an object in every case.
  return std::make_unique<TVwin32DriveAccess>(std::move(api), vwin32, extendedRead);
}

}  // namespace salvora::win32
