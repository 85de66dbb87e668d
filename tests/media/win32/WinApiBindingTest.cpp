// SPDX-License-Identifier: GPL-3.0-or-later
// The real Windows binding: raw reads of a disk-image drive letter and the survey calls (Windows builds only).
//
// The image tests need a drive letter whose device is a disk image (no stand-in
// answers for the system: they meet what a person mapping an image meets), named by
// the environment (tools/test-windows sets them up under Wine):
//   SALVORA_TEST_IMAGE_DRIVE          the letter, such as X
//   SALVORA_TEST_IMAGE_MARKER_SECTOR  a 512-byte sector that begins with the marker
//   SALVORA_TEST_IMAGE_MARKER         the marker text
//   SALVORA_TEST_IMAGE_DRIVE_TYPE     optional: the drive type the system should report
//   SALVORA_TEST_IMAGE_FILE           optional: the same image as a file path, for a drive mapping
// Without them those tests are skipped.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "media/FileUtils.h"
#include "media/IORoutines.h"
#include "media/win32/NtDriveAccess.h"
#include "media/win32/VolumeFacts.h"
#include "media/win32/Vwin32Blocks.h"
#include "media/win32/Win32DriveAccess.h"
#include "media/win32/WinApi.h"
#include "media/win32/WinDriveFacts.h"

namespace salvora::win32 {
namespace {

// Treats an unset variable like an empty one, so callers need a single empty() test, and no
// std::string is ever built from a null pointer.
std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

// The system's calls, passed on untouched, counted where the tests look.
class TCountingApi final : public TWinApi {
 public:
  // The wrapped system object is shared with the fixture, so a test can go on using it directly
  // next to the counting one.
  explicit TCountingApi(std::shared_ptr<TWinApi> system) : m_System(std::move(system)) {}

  bool GetVersionExA(TOsVersionInfo& info) override { return m_System->GetVersionExA(info); }
  TWinHandle CreateFileA(const std::string& path, std::uint32_t access, std::uint32_t shareMode,
                         std::uint32_t creationDisposition, std::uint32_t flags) override {
    return m_System->CreateFileA(path, access, shareMode, creationDisposition, flags);
  }
  bool DeviceIoControl(TWinHandle handle, std::uint32_t controlCode, const void* input, std::uint32_t inputSize,
                       void* output, std::uint32_t outputSize, std::uint32_t& bytesReturned) override {
    // Counted before the call is passed on, so a geometry request that the system rejects is
    // counted too.
    if (controlCode == kIoctlDiskGetDriveGeometry) ++GeometryQueries;
    return m_System->DeviceIoControl(handle, controlCode, input, inputSize, output, outputSize, bytesReturned);
  }
  std::uint32_t GetDriveTypeA(const std::string& root) override { return m_System->GetDriveTypeA(root); }
  std::uint32_t SetFilePointer(TWinHandle handle, std::int32_t low, std::int32_t* high,
                               std::uint32_t moveMethod) override {
    return m_System->SetFilePointer(handle, low, high, moveMethod);
  }
  bool ReadFile(TWinHandle handle, void* buffer, std::uint32_t size, std::uint32_t& bytesRead) override {
    // One count per system call, whatever its size or result; this is how a test sees the pieces
    // into which a long read was split.
    ++ReadFileCalls;
    return m_System->ReadFile(handle, buffer, size, bytesRead);
  }
  void CloseHandle(TWinHandle handle) override { m_System->CloseHandle(handle); }
  bool GetFileSizeEx(TWinHandle handle, std::uint64_t& size) override { return m_System->GetFileSizeEx(handle, size); }
  void MessageBoxA(const std::string& text, const std::string& caption, std::uint32_t type) override {
    m_System->MessageBoxA(text, caption, type);
  }
  std::uint32_t GetLastError() override { return m_System->GetLastError(); }
  std::uint32_t BufferAddress(void* buffer) override { return m_System->BufferAddress(buffer); }
  std::uint32_t GetLogicalDrives() override { return m_System->GetLogicalDrives(); }
  bool GetVolumeInformationA(const std::string& root, std::string& label, std::uint32_t& serialNumber,
                             std::uint32_t& fileSystemFlags) override {
    return m_System->GetVolumeInformationA(root, label, serialNumber, fileSystemFlags);
  }
  bool GetDiskFreeSpaceExA(const std::string& root, std::uint64_t& freeToCaller, std::uint64_t& totalBytes) override {
    return m_System->GetDiskFreeSpaceExA(root, freeToCaller, totalBytes);
  }
  bool GetNumberFormatA(std::int64_t value, std::string& text) override {
    return m_System->GetNumberFormatA(value, text);
  }
  std::uint32_t SetErrorMode(std::uint32_t mode) override { return m_System->SetErrorMode(mode); }

  // Plain totals since construction. Nothing resets them, so a test that wants exact figures needs
  // its own instance or must check them before reading more.
  int GeometryQueries = 0;
  int ReadFileCalls = 0;

 private:
  std::shared_ptr<TWinApi> m_System;
};

// Gathers the drive letter, marker sector and marker text from the environment, and skips the test
// when one of them is absent. Skipping in SetUp keeps the test body from running, so the bodies
// can rely on all three values.
class WinSystemImageDriveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string drive = Environment("SALVORA_TEST_IMAGE_DRIVE");
    const std::string sector = Environment("SALVORA_TEST_IMAGE_MARKER_SECTOR");
    m_Marker = Environment("SALVORA_TEST_IMAGE_MARKER");
    // The letter must be a single character: "X:" leads to a skip, just like an unset variable.
    if (drive.size() != 1 || sector.empty() || m_Marker.empty()) {
      GTEST_SKIP() << "no disk-image drive letter named by SALVORA_TEST_IMAGE_DRIVE";
    }
    m_Letter = drive[0];
    // Text that is not a number turns into 0 here, which the 4 GiB check of the first test then
    // rejects.
    m_MarkerSector = std::strtoull(sector.c_str(), nullptr, 10);
  }

  char m_Letter = '\0';
  std::uint64_t m_MarkerSector = 0;
  std::string m_Marker;
  std::shared_ptr<TWinApi> m_System = NewSystemWinApi();
};

TEST_F(WinSystemImageDriveTest, RawVolumeReadsTheMarkerPastFourGibibytes) {
  // Sector 8,388,608 is the first that qualifies, as its byte offset is exactly 4,294,967,296.
  // Below that the high half of the offset would be zero, and losing it would go unnoticed.
  ASSERT_GT(m_MarkerSector * 512, 0xFFFFFFFFULL) << "the marker must lie past 4 GiB";
  // Sharing both reading and writing lets the open succeed while others have the volume in use.
  const TWinHandle handle = m_System->CreateFileA(VolumePath(m_Letter), kGenericRead, kFileShareRead | kFileShareWrite,
                                                  kOpenExisting, kFileFlagWriteThrough);
  ASSERT_NE(handle, kInvalidHandleValue) << "error " << m_System->GetLastError();
  const std::uint64_t offset = m_MarkerSector * 512;
  // The offset is passed in two halves. For sector 8,388,609 it is 4,294,967,808, giving a high
  // half of 1 and a low half of 512. The variable is also an output: the call replaces it with the
  // high half of the new position.
  auto high = static_cast<std::int32_t>(offset >> 32);
  const std::uint32_t low =
      m_System->SetFilePointer(handle, static_cast<std::int32_t>(offset & 0xFFFFFFFFU), &high, kFileBegin);
  // 0xFFFFFFFF is the failure value of SetFilePointer, but a multiple of 512 can never have that
  // low half, so plain equality is enough to prove success.
  EXPECT_EQ(low, static_cast<std::uint32_t>(offset & 0xFFFFFFFFU));
  EXPECT_EQ(static_cast<std::uint32_t>(high), static_cast<std::uint32_t>(offset >> 32));
  std::vector<std::uint8_t> sector(512);
  std::uint32_t got = 0;
  // Raw volumes are read in whole sectors from sector boundaries, so a request for just the
  // marker's length would not do.
  ASSERT_TRUE(m_System->ReadFile(handle, sector.data(), 512, got)) << "error " << m_System->GetLastError();
  m_System->CloseHandle(handle);
  ASSERT_EQ(got, 512U);
  // The marker has to be no longer than the sector, or this range would run past the end of the
  // vector.
  EXPECT_EQ(std::string(sector.begin(), sector.begin() + static_cast<std::ptrdiff_t>(m_Marker.size())), m_Marker);
}

// Checks the splitting of a long read and the placing of each piece in the buffer. The marker sits
// in the last sector of the last piece, so an error in the offset of any earlier piece would push
// it out of place.
TEST_F(WinSystemImageDriveTest, NtReadPathReadsPiecesAroundTheMarker) {
  auto api = std::make_shared<TCountingApi>(m_System);
  TNtDriveAccess access(api);
  const std::uint8_t drive = DriveNumberOf(m_Letter);
  // 300 sectors ending just past the marker: pieces of 128, 128 and 44 sectors.
  const std::uint64_t first = m_MarkerSector - 299;
  // The 0xEE filling cannot be mistaken for the marker, so bytes left unread would make the
  // comparison fail.
  std::vector<std::uint8_t> buffer(300 * 512, 0xEE);
  ASSERT_TRUE(access.ReadSectors(drive, first, 300, buffer.data(), buffer.size())) << "error " << access.LastErrorCode();
  EXPECT_EQ(api->ReadFileCalls, 3);
  // The sector size is kept as a power of two: 1 << 9 is 512.
  EXPECT_EQ(access.SectorShift(), std::optional<std::uint8_t>(9));
  // The marker is at index 299 of the run, which is sector 43 of the third piece, since the first
  // two pieces hold 256 sectors.
  const auto marker = buffer.begin() + 299 * 512;
  EXPECT_EQ(std::string(marker, marker + static_cast<std::ptrdiff_t>(m_Marker.size())), m_Marker);
  // A second read of the same drive reuses the cached handle and seeks again.
  std::vector<std::uint8_t> one(512);
  // After the first read the file position lies past the marker, so reading it again without a new
  // seek would return the following sector.
  ASSERT_TRUE(access.ReadSectors(drive, m_MarkerSector, 1, one.data(), one.size()));
  EXPECT_EQ(std::string(one.begin(), one.begin() + static_cast<std::ptrdiff_t>(m_Marker.size())), m_Marker);
  access.CloseDevices();
  // The geometry is asked for at least once, even though the size in use may come from another
  // source when that request goes unanswered.
  EXPECT_GT(api->GeometryQueries, 0);
}

// A letter whose device is a disk image file, as Wine maps one, answers no
// disk-geometry request: the volume's own size gives 512-byte sectors, and
// the drive list shows the bytes the run reads.
TEST_F(WinSystemImageDriveTest, GeometryOfAnImageLetterIsItsSizeInSectors) {
  TNtDriveAccess access(m_System);
  const std::uint8_t drive = DriveNumberOf(m_Letter);
  TDriveGeometry geometry;
  ASSERT_TRUE(access.GetDriveGeometry(drive, geometry)) << SystemErrorText(access.LastErrorCode());
  EXPECT_EQ(geometry.BytesPerSector, 512U);
  EXPECT_GT(geometry.TotalSectors, m_MarkerSector);
  ASSERT_NE(access.Facts(), nullptr);
  // The drive list and the reads have to agree on the size; otherwise the user would be shown a
  // total that differs from what can be read.
  EXPECT_EQ(access.Facts()->TotalSize(m_Letter), static_cast<std::int64_t>(geometry.TotalSectors * 512));
  TViewDriveParams params;
  GetDriveParams(*access.Facts(), m_Letter, params);
  EXPECT_TRUE(params.Ready);
  std::vector<std::uint8_t> last(512);
  // Sector numbers start at 0, so the last valid one is TotalSectors - 1. Reading it and failing
  // on the next one shows that the reported size is exact, neither rounded up nor cut short.
  EXPECT_TRUE(access.ReadSectors(drive, geometry.TotalSectors - 1, 1, last.data(), last.size()));
  EXPECT_FALSE(access.ReadSectors(drive, geometry.TotalSectors, 1, last.data(), last.size()));
  access.CloseDevices();
}

TEST_F(WinSystemImageDriveTest, ReadPastTheImageEndFails) {
  auto api = std::make_shared<TCountingApi>(m_System);
  TNtDriveAccess access(api);
  std::vector<std::uint8_t> buffer(512);
  // Far beyond any image the test makes (2^40 sectors = 512 TiB).
  EXPECT_FALSE(access.ReadSectors(DriveNumberOf(m_Letter), 1ULL << 40, 1, buffer.data(), buffer.size()));
  access.CloseDevices();
}

TEST_F(WinSystemImageDriveTest, SurveyCallsAnswerOnTheMappedLetter) {
  TWinDriveFacts facts(m_System);
  // Bit 0 stands for A, so X is bit 23. The letter must be upper case, because a lower-case one
  // would shift by 32 or more, which is undefined for a 32-bit value.
  const std::uint32_t bit = 1U << (m_Letter - 'A');
  EXPECT_NE(facts.LogicalDrives() & bit, 0U);
  const std::string type = Environment("SALVORA_TEST_IMAGE_DRIVE_TYPE");
  // The expected type is optional because it depends on how the letter was mapped.
  if (!type.empty()) {
    EXPECT_EQ(facts.DriveType(m_Letter), static_cast<std::uint32_t>(std::atoi(type.c_str())));
  }
  EXPECT_GT(facts.TotalSize(m_Letter), 0);
  // Zero is accepted: an image may be full, while a negative size would not make sense.
  EXPECT_GE(facts.FreeSize(m_Letter), 0);
}

// Takes the other way to the same data: the image file is tied to the letter M by the program
// itself, without the system knowing of such a drive. Reads, geometry and facts must then behave
// as for a real letter.
TEST_F(WinSystemImageDriveTest, MappedImageFileReadsTheMarkerThroughItsLetter) {
  const std::string path = Environment("SALVORA_TEST_IMAGE_FILE");
  if (path.empty()) GTEST_SKIP() << "no image file named by SALVORA_TEST_IMAGE_FILE";
  std::string error;
  std::unique_ptr<TDriveAccess> access = NewPlatformDriveAccess({{'M', path, 0}}, error);
  ASSERT_NE(access, nullptr) << error;
  const std::uint8_t drive = DriveNumberOf('M');
  TDriveGeometry geometry;
  ASSERT_TRUE(access->GetDriveGeometry(drive, geometry));
  EXPECT_EQ(geometry.BytesPerSector, 512U);
  EXPECT_GT(geometry.TotalSectors, m_MarkerSector);
  std::vector<std::uint8_t> buffer(2 * 512);
  // Two sectors are requested, so the image needs at least one more sector after the marker's.
  ASSERT_TRUE(access->ReadSectors(drive, m_MarkerSector, 2, buffer.data(), buffer.size())) << "error " << access->LastErrorCode();
  EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(m_Marker.size())), m_Marker);
  EXPECT_FALSE(access->ReadSectors(drive, geometry.TotalSectors, 1, buffer.data(), buffer.size()));
  ASSERT_NE(access->Facts(), nullptr);
  // M is bit 12 of the mask, and the mapped letter must be listed among the system's own.
  EXPECT_NE(access->Facts()->LogicalDrives() & (1U << ('M' - 'A')), 0U);
  EXPECT_EQ(access->Facts()->Location('M'), path);
  access->CloseDevices();
}

TEST(WinSystemBinding, WineAndWindowsReportTheNtFamily) {
  std::shared_ptr<TWinApi> api = NewSystemWinApi();
  EXPECT_TRUE(IsWinNT(*api));
  EXPECT_FALSE(HasExtendedRead(*api));
  std::string error;
  // With no mappings given, the platform's own access object has to come back directly, which the
  // cast below confirms.
  std::unique_ptr<TDriveAccess> access = NewPlatformDriveAccess({}, error);
  ASSERT_NE(access, nullptr) << error;
  EXPECT_NE(dynamic_cast<TNtDriveAccess*>(access.get()), nullptr);
  EXPECT_NE(access->Facts(), nullptr);
  access->CloseDevices();
}

// Rests on the usual state of a test machine: C is a fixed disk and Q is not in use. A machine
// with something mapped to Q fails the last check although the binding works.
TEST(WinSystemBinding, SystemDriveIsListedAndFixed) {
  std::shared_ptr<TWinApi> api = NewSystemWinApi();
  EXPECT_NE(api->GetLogicalDrives() & (1U << ('C' - 'A')), 0U);
  EXPECT_EQ(api->GetDriveTypeA("C:\\"), kDriveFixed);
  std::uint64_t freeToCaller = 0;
  std::uint64_t total = 0;
  ASSERT_TRUE(api->GetDiskFreeSpaceExA("C:\\", freeToCaller, total));
  EXPECT_GT(total, 0U);
  // The first figure is what this caller may use, which a disk quota can make smaller than the
  // free space, but it can never exceed the total.
  EXPECT_LE(freeToCaller, total);
  EXPECT_EQ(api->GetDriveTypeA("Q:\\"), kDriveNoRootDir);  // a letter nothing is mapped to
}

// Runs the write-protection test against the real system drive, so it depends on C being writable
// for the system.
TEST(WinSystemBinding, WritableSystemDriveIsNotReadOnly) {
  std::shared_ptr<TWinApi> api = NewSystemWinApi();
  EXPECT_FALSE(IsVolumeReadOnly(*api, 'C'));
}

TEST(WinSystemBinding, NumbersAreGroupedByThreeWithTheUsersSeparator) {
  std::shared_ptr<TWinApi> api = NewSystemWinApi();
  // Taken from the user's settings instead of being written as a comma, so the test also passes
  // under other regional formats.
  const std::string separator = UserThousandsSeparator();
  // With an empty separator the expected text would be plain digits, and the test could no longer
  // tell whether grouping took place.
  ASSERT_FALSE(separator.empty());
  std::string text;
  ASSERT_TRUE(api->GetNumberFormatA(1474560, text));
  EXPECT_EQ(text, "1" + separator + "474" + separator + "560");
  // This value is above 2^32, so a conversion through 32 bits would change the digits. It also
  // needs three separators.
  ASSERT_TRUE(api->GetNumberFormatA(80023191552LL, text));
  EXPECT_EQ(text, "80" + separator + "023" + separator + "191" + separator + "552");
  // Zero must give a single digit, without decimals and not as an empty text.
  ASSERT_TRUE(api->GetNumberFormatA(0, text));
  EXPECT_EQ(text, "0");
}

}  // namespace
}  // namespace salvora::win32
