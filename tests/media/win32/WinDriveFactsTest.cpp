// SPDX-License-Identifier: GPL-3.0-or-later
// The drive survey's questions over the Windows calls, against a scripted fake.
#include "media/win32/WinDriveFacts.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/media/win32/FakeWinApi.h"

namespace salvora::win32 {
namespace {

using test::TFakeWinApi;

// Each test scripts the shared fake Windows API, asks m_Facts about a drive letter and compares
// the answer; some then read what the fake recorded, such as the paths queried or the access asked
// for. Because m_Facts and the test hold the same fake, a drive changed in mid-test changes the
// next answer. GoogleTest builds a new fixture for each test, so no scripted drive carries over.
class WinDriveFactsTest : public ::testing::Test {
 protected:
  std::shared_ptr<TFakeWinApi> m_Api = std::make_shared<TFakeWinApi>();
  // Must stay declared after m_Api: members are initialised in declaration order, and this one is
  // built from that pointer.
  TWinDriveFacts m_Facts{m_Api};
};

TEST_F(WinDriveFactsTest, PassesTheLogicalDriveMaskAndDriveTypes) {
  // Bit 0 stands for A, so 0xD, binary 1101, means drives A, C and D.
  m_Api->LogicalDrives = 0x0000000DU;
  m_Api->Drives['D'].DriveType = kDriveCdrom;
  EXPECT_EQ(m_Facts.LogicalDrives(), 0x0000000DU);
  EXPECT_EQ(m_Facts.DriveType('D'), kDriveCdrom);
  EXPECT_EQ(m_Api->DriveTypeQueries.back(), "D:\\");
}

TEST_F(WinDriveFactsTest, VolumeInformationGivesLabelAndSerial) {
  m_Api->Drives['C'].Label = "SYSTEM";
  m_Api->Drives['C'].SerialNumber = 0x1A2B3C4D;
  std::string label;
  std::uint32_t serial = 0;
  ASSERT_TRUE(m_Facts.VolumeInformation('C', label, serial));
  EXPECT_EQ(label, "SYSTEM");
  EXPECT_EQ(serial, 0x1A2B3C4DU);
  m_Api->Drives['C'].VolumeAnswers = false;
  EXPECT_FALSE(m_Facts.VolumeInformation('C', label, serial));
}

TEST_F(WinDriveFactsTest, LocationIsTheDeviceBehindTheLetter) {
  m_Api->DosDevices["E:"] = "\\Device\\HarddiskVolume3";
  EXPECT_EQ(m_Facts.Location('E'), "\\Device\\HarddiskVolume3");
  EXPECT_EQ(m_Facts.Location('F'), "") << "the query failed";
}

TEST_F(WinDriveFactsTest, SizesComeFromTheFreeSpaceQueryOrAreMinusOne) {
  m_Api->Drives['C'].Length = 80023191552ULL;
  EXPECT_EQ(m_Facts.TotalSize('C'), 80023191552LL);
  EXPECT_EQ(m_Facts.FreeSize('C'), 80023191552LL / 2);
  m_Api->Drives['A'] = test::TFakeDrive{};  // an empty floppy drive: the query fails
  EXPECT_EQ(m_Facts.TotalSize('A'), -1);
  EXPECT_EQ(m_Facts.FreeSize('A'), -1);
}

TEST_F(WinDriveFactsTest, TotalSizeIsWhatTheVolumeHoldsBeforeWhatItsFileSystemSays) {
  constexpr std::uint64_t kHostDisk = 270553174016ULL;
  // What an opened volume tells, by Length or VolumeFileSize, comes before the file system's
  // count: the partition row gives 512000000, not 511488000. A VolumeFileSize of 0 counts as an
  // answer and yields -1 instead of falling through to the host disk's size. With Opens false the
  // Length of 1048576 is out of reach, so 1000000 is reported.
  struct TCase {
    const char* Name;
    bool Opens;
    std::optional<std::uint64_t> Length;
    std::optional<std::uint64_t> VolumeFileSize;
    std::optional<std::uint64_t> FileSystemBytes;
    std::int64_t Total;
  } cases[] = {
      // Wine: the folder of E: lies on the host's disk, the image behind E:: is the volume.
      {"image under Wine", true, std::nullopt, 33554432, kHostDisk, 33554432},
      {"partition", true, 1000000ULL * 512, std::nullopt, 999000ULL * 512, 1000000LL * 512},
      {"empty image", true, std::nullopt, 0, kHostDisk, -1},
      {"volume tells no length", true, std::nullopt, std::nullopt, kHostDisk, static_cast<std::int64_t>(kHostDisk)},
      {"volume closed to the user", false, 1048576, std::nullopt, 1000000, 1000000},
      {"nothing answers", true, std::nullopt, std::nullopt, std::nullopt, -1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    test::TFakeDrive drive;
    drive.Opens = c.Opens;
    drive.Length = c.Length;
    drive.VolumeFileSize = c.VolumeFileSize;
    drive.FileSystemBytes = c.FileSystemBytes;
    m_Api->Drives['E'] = drive;
    EXPECT_EQ(m_Facts.TotalSize('E'), c.Total);
    // Checked in each row, so a handle left open is pinned to the path that opened it.
    EXPECT_EQ(m_Api->OpenHandles(), 0U);
  }
}

TEST_F(WinDriveFactsTest, SizeQueriesSwitchCriticalErrorBoxesOffAndRestoreTheMode) {
  m_Api->SetErrorMode(0x8000);
  (void)m_Facts.TotalSize('A');
  (void)m_Facts.FreeSize('A');
  (void)m_Facts.ReadOnlyFlag('A');
  EXPECT_EQ(m_Api->ErrorModesSeen, (std::vector<std::uint32_t>{kSemFailCriticalErrors, kSemFailCriticalErrors,
                                                                kSemFailCriticalErrors}));
  // SetErrorMode returns the mode it replaces, so setting it again is how the restored value is
  // read.
  EXPECT_EQ(m_Api->SetErrorMode(0x8000), 0x8000U);
}

TEST_F(WinDriveFactsTest, ReadOnlyFlagIsDecidedWithoutWriting) {
  m_Api->Drives['E'].WritableError = kErrorWriteProtect;
  m_Api->Drives['F'].FileSystemFlags = 0x3;
  EXPECT_TRUE(m_Facts.ReadOnlyFlag('E'));
  EXPECT_FALSE(m_Facts.ReadOnlyFlag('F'));
  for (const test::TOpenCall& open : m_Api->Opens) EXPECT_EQ(open.Access, 0U);
}

}  // namespace
}  // namespace salvora::win32
