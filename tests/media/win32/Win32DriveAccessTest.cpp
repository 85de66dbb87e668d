// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up of the Windows drive access: the version test, the family choice and the VWIN32 warning.
#include "media/win32/Win32DriveAccess.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "media/win32/NtDriveAccess.h"
#include "media/win32/Vwin32DriveAccess.h"
#include "tests/media/win32/FakeWinApi.h"

namespace salvora::win32 {
namespace {

using test::TFakeWinApi;

// Builds a version answer for the fake. With servicePackBytes left at 0 the text is measured with
// strlen; a given count copies exactly that many bytes and so can carry a NUL inside. The
// terminator is not copied, and the text must fit CSDVersion because nothing checks its length.
TOsVersionInfo Version(std::uint32_t platform, std::uint32_t major, std::uint32_t minor, const char* servicePack,
                       std::size_t servicePackBytes = 0) {
  TOsVersionInfo info;
  info.PlatformId = platform;
  info.MajorVersion = major;
  info.MinorVersion = minor;
  std::memcpy(info.CSDVersion.data(), servicePack, servicePackBytes == 0 ? std::strlen(servicePack) : servicePackBytes);
  return info;
}

bool ExtendedReadFor(const TOsVersionInfo& info) {
  TFakeWinApi api;
  api.Version = info;
  return HasExtendedRead(api);
}

// Version 4.0 is shared by early and later Windows 95, so only the service pack text tells them
// apart. Blanks, tabs and line ends around the letter are dropped before it is compared.
TEST(WinVersionTest, Windows95WithServicePackBSelectsTheExtendedRead) {
  EXPECT_TRUE(ExtendedReadFor(Version(1, 4, 0, " B ")));
  EXPECT_TRUE(ExtendedReadFor(Version(1, 4, 0, "B")));
  EXPECT_TRUE(ExtendedReadFor(Version(1, 4, 0, "\tB\r\n")));
  // The explicit length of 4 brings the X into the buffer; strlen would have stopped before it.
  EXPECT_TRUE(ExtendedReadFor(Version(1, 4, 0, " B\0X", 4)));  // cut at the first NUL
}

TEST(WinVersionTest, Windows95WithoutServicePackBSelectsTheAbsoluteRead) {
  EXPECT_FALSE(ExtendedReadFor(Version(1, 4, 0, " C")));
  EXPECT_FALSE(ExtendedReadFor(Version(1, 4, 0, "")));
  EXPECT_FALSE(ExtendedReadFor(Version(1, 4, 0, " A ")));
  // The trimmed text must equal a capital B: neither a leading B nor a lower-case one is enough.
  EXPECT_FALSE(ExtendedReadFor(Version(1, 4, 0, "BB")));
  EXPECT_FALSE(ExtendedReadFor(Version(1, 4, 0, "b")));
}

TEST(WinVersionTest, Windows98AndMeSelectTheExtendedRead) {
  EXPECT_TRUE(ExtendedReadFor(Version(1, 4, 10, "")));
  EXPECT_TRUE(ExtendedReadFor(Version(1, 4, 90, " ")));
  // A high minor number does not help when the major version is below 4.
  EXPECT_FALSE(ExtendedReadFor(Version(1, 3, 95, "")));
}

TEST(WinVersionTest, NtFamilyIsNtAndHasNoExtendedRead) {
  TFakeWinApi api;
  api.Version = Version(2, 5, 1, "Service Pack 3");
  EXPECT_TRUE(IsWinNT(api));
  EXPECT_FALSE(HasExtendedRead(api));
  api.Version = Version(1, 4, 10, "");
  EXPECT_FALSE(IsWinNT(api));
  api.Version = Version(2, 10, 0, "");
  // The stored version still says NT, but a failed version call must count as not NT, so the
  // platform field may not be used without checking the result.
  api.VersionAnswers = false;
  EXPECT_FALSE(IsWinNT(api));
}

// On the NT family start-up only picks the class. Volumes are opened later, on demand, so a drive
// that cannot be opened causes no trouble here.
TEST(WinStartupTest, NtFamilyReadsRawVolumesAndOpensNoDevice) {
  auto api = std::make_shared<TFakeWinApi>();
  api->Version = Version(2, 10, 0, "");
  std::unique_ptr<TDriveAccess> access = StartWin32DriveAccess(api);
  EXPECT_NE(dynamic_cast<TNtDriveAccess*>(access.get()), nullptr);
  EXPECT_TRUE(api->Opens.empty());
  EXPECT_TRUE(api->Messages.empty());
}

TEST(WinStartupTest, Windows98OpensVwin32AndReadsWithTheExtendedRead) {
  auto api = std::make_shared<TFakeWinApi>();
  api->Version = Version(1, 4, 10, "");
  std::unique_ptr<TDriveAccess> access = StartWin32DriveAccess(api);
  ASSERT_NE(dynamic_cast<TVwin32DriveAccess*>(access.get()), nullptr);
  ASSERT_EQ(api->Opens.size(), 1U);
  EXPECT_EQ(api->Opens[0].Path, "\\\\.\\vwin32");
  EXPECT_EQ(api->Opens[0].Access, 0U);
  EXPECT_EQ(api->Opens[0].ShareMode, 0U);
  EXPECT_EQ(api->Opens[0].Disposition, 0U);
  EXPECT_EQ(api->Opens[0].Flags, kFileFlagDeleteOnClose);
  EXPECT_TRUE(api->Messages.empty());
  std::vector<std::uint8_t> buffer(512);
  ASSERT_TRUE(access->ReadSectors(1, 0, 1, buffer.data(), buffer.size()));
  EXPECT_EQ(api->Ioctls.back().Code, kVwin32DiocDosDriveInfo);
  // The read must go through the very handle opened at start-up, and CloseDevices below must
  // release that one and no other.
  EXPECT_EQ(api->Ioctls.back().Handle, api->Opens[0].Handle);
  access->CloseDevices();
  EXPECT_EQ(api->Closed, std::vector<TWinHandle>{api->Opens[0].Handle});
}

TEST(WinStartupTest, FirstWindows95ReadsWithTheAbsoluteRead) {
  auto api = std::make_shared<TFakeWinApi>();
  api->Version = Version(1, 4, 0, " C");
  std::unique_ptr<TDriveAccess> access = StartWin32DriveAccess(api);
  std::vector<std::uint8_t> buffer(512);
  ASSERT_TRUE(access->ReadSectors(1, 0, 1, buffer.data(), buffer.size()));
  // Both families of the 9x read use the same class; the request code shows that the version test
  // reached it.
  EXPECT_EQ(api->Ioctls.back().Code, kVwin32DiocDosInt25);
}

// Start-up still returns an object when the driver cannot be opened. The user is told once, at
// start-up, and afterwards the calls simply report failure.
TEST(WinStartupTest, MissingVwin32WarnsOnceAndEveryLaterCallFails) {
  auto api = std::make_shared<TFakeWinApi>();
  api->Version = Version(1, 4, 90, "");
  api->Vwin32Opens = false;
  // With both parameter blocks set, the fake has geometry to give, so the failures below come from
  // the unopened driver.
  api->MediumParams = TDeviceParams{};
  api->DefaultParams = TDeviceParams{};
  std::unique_ptr<TDriveAccess> access = StartWin32DriveAccess(api);
  ASSERT_EQ(api->Messages.size(), 1U);
  EXPECT_EQ(api->Messages[0].Text, "Error loading \"VWIN32.VXD (INT25/26)\"");
  EXPECT_EQ(api->Messages[0].Caption, "Error");
  EXPECT_EQ(api->Messages[0].Type, 0x30U);  // warning icon, OK button
  std::vector<std::uint8_t> buffer(512);
  TDriveGeometry geometry;
  // Repeating the calls shows that none of them warns again.
  for (int k = 0; k < 3; ++k) {
    EXPECT_FALSE(access->ReadSectors(3, 0, 1, buffer.data(), buffer.size()));
    EXPECT_FALSE(access->GetDriveGeometry(3, geometry));
  }
  EXPECT_EQ(api->Messages.size(), 1U);
  access->CloseDevices();
  // The failed open left no valid handle, so nothing may be passed to CloseHandle.
  EXPECT_TRUE(api->Closed.empty());
}

TEST(WinPathsTest, VolumeAndRootPaths) {
  // Without a trailing backslash the path names the volume device itself; with one it would name
  // the root directory. The root path needs its backslash for the drive calls.
  EXPECT_EQ(VolumePath('X'), "\\\\.\\X:");
  EXPECT_EQ(RootPath('X'), "X:\\");
}

}  // namespace
}  // namespace salvora::win32
