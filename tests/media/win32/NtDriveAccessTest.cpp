// SPDX-License-Identifier: GPL-3.0-or-later
// The NT family's reads and geometry against a scripted fake of the system calls.
#include "media/win32/NtDriveAccess.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "tests/media/win32/FakeWinApi.h"

namespace salvora::win32 {
namespace {

using test::PatternByte;
using test::TFakeWinApi;

// The tests script drives in a fake system, call the NT access by drive number (1 is A:) and
// compare the data, the geometry and the recorded calls with what is expected. A sector read opens
// the volume, learns its sector size, seeks once and then reads in pieces; the handle and the
// sector size are kept for the next read of the same drive. Geometry queries use short-lived
// handles of their own and leave that cached one alone. If the disk geometry request is not
// supported, the volume's length serves instead, with 512-byte sectors.
constexpr std::uint8_t kDriveC = 3;
constexpr std::uint8_t kDriveD = 4;

class WinNtDriveAccessTest : public ::testing::Test {
 protected:
  // A fixed disk of `bytesPerSector`-byte sectors whose image holds `imageBytes`.
  void AddDisk(char letter, std::uint32_t bytesPerSector, std::uint64_t imageBytes, std::uint32_t mediaType = 12) {
    test::TFakeDrive drive;
    drive.Geometry = TDiskGeometry{1000, mediaType, 255, 63, bytesPerSector};
    drive.ImageBytes = imageBytes;
    m_Api->Drives[letter] = drive;
  }

  // These are the sizes asked of ReadFile, not the bytes delivered, so a piece that came back
  // short still shows its full size.
  std::vector<std::uint32_t> ReadSizes() const {
    std::vector<std::uint32_t> sizes;
    for (const test::TReadCall& read : m_Api->Reads) sizes.push_back(read.Size);
    return sizes;
  }

  // This must stay declared before `m_Access`, whose initializer uses it; members are built in the
  // order of their declaration.
  std::shared_ptr<TFakeWinApi> m_Api = std::make_shared<TFakeWinApi>();
  TNtDriveAccess m_Access{m_Api};
};

// A piece holds at most 65,536 bytes, which is 128 sectors of 512. Starting at sector 10, the
// bytes must continue the pattern from offset 5120 without a gap at the piece borders.
TEST_F(WinNtDriveAccessTest, ReadsThreeHundredSectorsInPiecesOf128And128And44) {
  AddDisk('C', 512, 1 << 20);
  std::vector<std::uint8_t> buffer(300 * 512, 0xEE);
  ASSERT_TRUE(m_Access.ReadSectors(kDriveC, 10, 300, buffer.data(), buffer.size()));
  EXPECT_EQ(ReadSizes(), (std::vector<std::uint32_t>{128 * 512, 128 * 512, 44 * 512}));
  for (std::size_t k = 0; k < buffer.size(); ++k) ASSERT_EQ(buffer[k], PatternByte(10 * 512 + k)) << k;
}

TEST_F(WinNtDriveAccessTest, ShortSecondPieceFailsAndOnlyTheFirstPieceIsWritten) {
  AddDisk('C', 512, 1 << 20);
  // Calls are counted from 0, so this cuts the second ReadFile to 1000 of its 65,536 bytes.
  m_Api->ShortReads[1] = 1000;
  std::vector<std::uint8_t> buffer(300 * 512, 0xEE);
  EXPECT_FALSE(m_Access.ReadSectors(kDriveC, 0, 300, buffer.data(), buffer.size()));
  EXPECT_EQ(ReadSizes(), (std::vector<std::uint32_t>{65536, 65536}));
  for (std::size_t k = 0; k < 65536; ++k) ASSERT_EQ(buffer[k], PatternByte(k)) << k;
  // Even the 1000 bytes that did arrive stay out of the caller's buffer, and the recorded sizes
  // show that the third piece was not attempted.
  for (std::size_t k = 65536; k < buffer.size(); ++k) ASSERT_EQ(buffer[k], 0xEE) << k;
}

// Eight sectors of 4096 bytes need 32,768 bytes and the buffer has 4096. The size must be checked
// against the drive's real sector size before reading, or the read would run past the buffer. One
// sector fits exactly and succeeds.
TEST_F(WinNtDriveAccessTest, ReadThatWouldNotFitTheBufferIsRefusedWithoutSeeking) {
  AddDisk('C', 4096, 1 << 20);  // the caller sized its buffer for 512-byte sectors
  std::vector<std::uint8_t> buffer(8 * 512, 0xEE);
  EXPECT_FALSE(m_Access.ReadSectors(kDriveC, 0, 8, buffer.data(), buffer.size()));
  EXPECT_EQ(m_Access.LastErrorCode(), static_cast<int>(kErrorInsufficientBuffer));
  EXPECT_TRUE(m_Api->Reads.empty());
  EXPECT_TRUE(m_Access.ReadSectors(kDriveC, 0, 1, buffer.data(), buffer.size()));
}

// The image ends after 65,536 bytes, so the first piece is complete and the second gets nothing.
// The read fails as a whole, yet the first piece stays in the buffer.
TEST_F(WinNtDriveAccessTest, FailedReadFileStopsAtThatPiece) {
  AddDisk('C', 512, 128 * 512);  // the second piece finds the end of the image
  std::vector<std::uint8_t> buffer(256 * 512, 0xEE);
  EXPECT_FALSE(m_Access.ReadSectors(kDriveC, 0, 256, buffer.data(), buffer.size()));
  EXPECT_EQ(buffer[65535], PatternByte(65535));
  EXPECT_EQ(buffer[65536], 0xEE);
}

// 8388608 * 512 = 2^32, which splits into high part 1 and low part 0.
TEST_F(WinNtDriveAccessTest, SectorBeyondFourGibibytesSeeksWithHighPartOne) {
  AddDisk('C', 512, 5ULL << 30);
  std::vector<std::uint8_t> buffer(2 * 512);
  ASSERT_TRUE(m_Access.ReadSectors(kDriveC, 8388608, 2, buffer.data(), buffer.size()));
  ASSERT_EQ(m_Api->Seeks.size(), 1U);
  EXPECT_EQ(m_Api->Seeks[0].High, 1);
  EXPECT_EQ(m_Api->Seeks[0].Low, 0);
  EXPECT_EQ(m_Api->Seeks[0].Method, kFileBegin);
  EXPECT_EQ(m_Api->Reads[0].Position, 4294967296ULL);
  for (std::size_t k = 0; k < buffer.size(); ++k) ASSERT_EQ(buffer[k], PatternByte(4294967296ULL + k)) << k;
}

TEST_F(WinNtDriveAccessTest, SectorNumbersBeyondThirtyTwoBitsSeekTheirOwnOffset) {
  // The empty image makes the read itself useless, so its result is ignored; this test looks at
  // the seek alone.
  AddDisk('C', 512, 0);
  std::vector<std::uint8_t> buffer(512);
  (void)m_Access.ReadSectors(kDriveC, 0x123456789ULL, 1, buffer.data(), buffer.size());
  ASSERT_EQ(m_Api->Seeks.size(), 1U);
  // The offset is 0x2468ACF1200, so high is 0x246 and low is 0x8ACF1200. A sector number cut to 32
  // bits would give high 0x46. The low part is negative as a signed number, hence the comparison
  // as unsigned values.
  const std::uint64_t offset = 0x123456789ULL * 512;
  EXPECT_EQ(static_cast<std::uint32_t>(m_Api->Seeks[0].High), static_cast<std::uint32_t>(offset >> 32));
  EXPECT_EQ(static_cast<std::uint32_t>(m_Api->Seeks[0].Low), static_cast<std::uint32_t>(offset));
}

// 65,536 / 4096 = 16 sectors per piece, so 40 sectors go as 16, 16 and 8. The first seek is to 3 *
// 4096 = 12,288, and the shift is 12 because 2^12 = 4096.
TEST_F(WinNtDriveAccessTest, FourKibibyteSectorsReadInPiecesOfSixteenSectors) {
  AddDisk('C', 4096, 1 << 22);
  std::vector<std::uint8_t> buffer(40 * 4096);
  ASSERT_TRUE(m_Access.ReadSectors(kDriveC, 3, 40, buffer.data(), buffer.size()));
  EXPECT_EQ(ReadSizes(), (std::vector<std::uint32_t>{65536, 65536, 8 * 4096}));
  EXPECT_EQ(m_Api->Seeks[0].Low, 3 * 4096);
  EXPECT_EQ(m_Access.SectorShift(), std::optional<std::uint8_t>(12));
  for (std::size_t k = 0; k < buffer.size(); ++k) ASSERT_EQ(buffer[k], PatternByte(3 * 4096 + k)) << k;
}

// With 256-byte sectors 128 sectors are just 32,768 bytes, so a piece is limited by its sector
// count here and not by 65,536 bytes.
TEST_F(WinNtDriveAccessTest, SmallSectorsReadInPiecesOf128Sectors) {
  AddDisk('C', 256, 1 << 20);
  std::vector<std::uint8_t> buffer(300 * 256);
  ASSERT_TRUE(m_Access.ReadSectors(kDriveC, 0, 300, buffer.data(), buffer.size()));
  EXPECT_EQ(ReadSizes(), (std::vector<std::uint32_t>{128 * 256, 128 * 256, 44 * 256}));
}

TEST_F(WinNtDriveAccessTest, ReadHandleIsOpenedForReadingOnly) {
  AddDisk('C', 512, 1 << 20);
  std::vector<std::uint8_t> buffer(512);
  ASSERT_TRUE(m_Access.ReadSectors(kDriveC, 0, 1, buffer.data(), buffer.size()));
  std::vector<test::TOpenCall> reads;
  for (const test::TOpenCall& open : m_Api->Opens) {
    // Write-through marks the handle used for reading sectors; opens made for other queries carry
    // different flags.
    if (open.Flags == kFileFlagWriteThrough) reads.push_back(open);
  }
  ASSERT_EQ(reads.size(), 1U);
  EXPECT_EQ(reads[0].Path, "\\\\.\\C:");
  EXPECT_EQ(reads[0].Access, kGenericRead);
  EXPECT_EQ(reads[0].ShareMode, kFileShareRead | kFileShareWrite);
  EXPECT_EQ(reads[0].Disposition, kOpenExisting);
  // This covers every open, including those for geometry: none may ask for the generic write
  // right.
  for (const test::TOpenCall& open : m_Api->Opens) EXPECT_EQ(open.Access & 0x40000000U, 0U) << open.Path;
}

// The second read reuses both the handle and the sector size, hence one open and one geometry
// control. The seek is repeated for each read.
TEST_F(WinNtDriveAccessTest, ReadingOneDriveTwiceUsesOneHandle) {
  AddDisk('C', 512, 1 << 20);
  std::vector<std::uint8_t> buffer(512);
  ASSERT_TRUE(m_Access.ReadSectors(kDriveC, 0, 1, buffer.data(), buffer.size()));
  ASSERT_TRUE(m_Access.ReadSectors(kDriveC, 1, 1, buffer.data(), buffer.size()));
  EXPECT_EQ(m_Api->ReadHandleOpens(), std::vector<char>{'C'});
  EXPECT_EQ(m_Api->GeometryQueries('C'), 1);
  EXPECT_EQ(m_Api->OpenHandles(), 1U);
  EXPECT_EQ(m_Api->Seeks.size(), 2U);
}

// One read handle is cached at a time. Going to D: closes C:'s handle and drops its sector size,
// so the return to C: opens and asks again, and one handle is left until CloseDevices.
TEST_F(WinNtDriveAccessTest, ReadingDrivesThreeFourThreeOpensThreeHandles) {
  AddDisk('C', 512, 1 << 20);
  AddDisk('D', 512, 1 << 20);
  std::vector<std::uint8_t> buffer(512);
  ASSERT_TRUE(m_Access.ReadSectors(kDriveC, 0, 1, buffer.data(), buffer.size()));
  ASSERT_TRUE(m_Access.ReadSectors(kDriveD, 0, 1, buffer.data(), buffer.size()));
  ASSERT_TRUE(m_Access.ReadSectors(kDriveC, 0, 1, buffer.data(), buffer.size()));
  EXPECT_EQ(m_Api->ReadHandleOpens(), (std::vector<char>{'C', 'D', 'C'}));
  EXPECT_EQ(m_Api->GeometryQueries('C'), 2);
  EXPECT_EQ(m_Api->GeometryQueries('D'), 1);
  EXPECT_EQ(m_Api->OpenHandles(), 1U);
  m_Access.CloseDevices();
  EXPECT_EQ(m_Api->OpenHandles(), 0U);
}

// A failed open leaves an error code but does not block the drive: the next read tries the open
// again. The record counts failed attempts too, hence two entries for C:.
TEST_F(WinNtDriveAccessTest, FailedOpenIsRememberedAndTriedAgain) {
  AddDisk('C', 512, 1 << 20);
  m_Api->Drives['C'].Opens = false;
  std::vector<std::uint8_t> buffer(512);
  EXPECT_FALSE(m_Access.ReadSectors(kDriveC, 0, 1, buffer.data(), buffer.size()));
  EXPECT_NE(m_Access.LastErrorCode(), 0);
  m_Api->Drives['C'].Opens = true;
  EXPECT_TRUE(m_Access.ReadSectors(kDriveC, 0, 1, buffer.data(), buffer.size()));
  EXPECT_EQ(m_Api->ReadHandleOpens(), (std::vector<char>{'C', 'C'}));
}

TEST_F(WinNtDriveAccessTest, FailedReadKeepsTheHandleAndTheNextReadSeeksAgain) {
  AddDisk('C', 512, 1 << 20);
  // The first ReadFile delivers 0 bytes.
  m_Api->ShortReads[0] = 0;
  std::vector<std::uint8_t> buffer(512);
  EXPECT_FALSE(m_Access.ReadSectors(kDriveC, 5, 1, buffer.data(), buffer.size()));
  EXPECT_TRUE(m_Access.ReadSectors(kDriveC, 5, 1, buffer.data(), buffer.size()));
  EXPECT_EQ(m_Api->ReadHandleOpens().size(), 1U);
  ASSERT_EQ(m_Api->Seeks.size(), 2U);
  // The retry goes to 5 * 512 = 2560 again and does not rely on the file position left by the
  // failed read.
  EXPECT_EQ(m_Api->Seeks[1].Low, 5 * 512);
  EXPECT_EQ(buffer[0], PatternByte(5 * 512));
}

// The drive has neither a geometry nor a length of either kind, so no sector size can be found.
// Without one a sector number cannot become an offset, and both reads must stop before the seek.
TEST_F(WinNtDriveAccessTest, DriveWithoutGeometryNeverSeeksOrReads) {
  test::TFakeDrive drive;
  drive.ImageBytes = 1 << 20;  // opens, but the geometry control fails
  m_Api->Drives['C'] = drive;
  std::vector<std::uint8_t> buffer(512);
  EXPECT_FALSE(m_Access.ReadSectors(kDriveC, 0, 1, buffer.data(), buffer.size()));
  EXPECT_FALSE(m_Access.ReadSectors(kDriveC, 0, 1, buffer.data(), buffer.size()));
  EXPECT_TRUE(m_Api->Seeks.empty());
  EXPECT_TRUE(m_Api->Reads.empty());
  EXPECT_FALSE(m_Access.SectorShift().has_value());
}

// If C:'s 512 bytes were still in force after the switch, D: would be read with a sector size that
// is not known to be its own. The counts stay at the one seek and one read made for C:.
TEST_F(WinNtDriveAccessTest, DriveWithoutGeometryDoesNotBorrowThePreviousDrivesSectorSize) {
  AddDisk('C', 512, 1 << 20);
  test::TFakeDrive noGeometry;
  noGeometry.ImageBytes = 1 << 20;
  m_Api->Drives['D'] = noGeometry;
  std::vector<std::uint8_t> buffer(512);
  ASSERT_TRUE(m_Access.ReadSectors(kDriveC, 0, 1, buffer.data(), buffer.size()));
  EXPECT_FALSE(m_Access.ReadSectors(kDriveD, 0, 1, buffer.data(), buffer.size()));
  EXPECT_EQ(m_Api->Seeks.size(), 1U);
  EXPECT_EQ(m_Api->Reads.size(), 1U);
}

// The handle opened by the failed read is kept, but the missing sector size is not taken as final:
// the next read asks for the geometry again on that handle.
TEST_F(WinNtDriveAccessTest, GeometryThatAppearsLaterIsPickedUpOnTheCachedHandle) {
  test::TFakeDrive drive;
  drive.ImageBytes = 1 << 20;
  m_Api->Drives['C'] = drive;
  std::vector<std::uint8_t> buffer(512);
  EXPECT_FALSE(m_Access.ReadSectors(kDriveC, 0, 1, buffer.data(), buffer.size()));
  m_Api->Drives['C'].Geometry = TDiskGeometry{10, 12, 16, 63, 512};
  EXPECT_TRUE(m_Access.ReadSectors(kDriveC, 1, 1, buffer.data(), buffer.size()));
  EXPECT_EQ(m_Api->ReadHandleOpens().size(), 1U);
  EXPECT_EQ(buffer[0], PatternByte(512));
}

// Offsets are made by shifting, and 520 has no shift, so the drive answers its geometry but cannot
// be read.
TEST_F(WinNtDriveAccessTest, SectorSizeThatIsNoPowerOfTwoFailsTheRead) {
  AddDisk('C', 520, 1 << 20);
  std::vector<std::uint8_t> buffer(520);
  EXPECT_FALSE(m_Access.ReadSectors(kDriveC, 0, 1, buffer.data(), buffer.size()));
  EXPECT_TRUE(m_Api->Seeks.empty());
}

// Drive numbers run from 1 to 26. The values just outside are refused before a path is built from
// them, so nothing is opened.
TEST_F(WinNtDriveAccessTest, InvalidDriveNumberOpensNothing) {
  std::vector<std::uint8_t> buffer(512);
  EXPECT_FALSE(m_Access.ReadSectors(0, 0, 1, buffer.data(), buffer.size()));
  EXPECT_FALSE(m_Access.ReadSectors(27, 0, 1, buffer.data(), buffer.size()));
  TDriveGeometry geometry;
  EXPECT_FALSE(m_Access.GetDriveGeometry(0, geometry));
  EXPECT_TRUE(m_Api->Opens.empty());
}

TEST_F(WinNtDriveAccessTest, GeometryUsesAHandleOfItsOwnWithAccessZero) {
  AddDisk('C', 512, 1 << 20);
  std::vector<std::uint8_t> buffer(512);
  ASSERT_TRUE(m_Access.ReadSectors(kDriveC, 0, 1, buffer.data(), buffer.size()));
  // The opens so far belong to the read, so the entry at this index is the first one made by the
  // geometry query.
  const std::size_t before = m_Api->Opens.size();
  TDriveGeometry geometry;
  ASSERT_TRUE(m_Access.GetDriveGeometry(kDriveC, geometry));
  ASSERT_GT(m_Api->Opens.size(), before);
  const test::TOpenCall& open = m_Api->Opens[before];
  EXPECT_EQ(open.Path, "\\\\.\\C:");
  // Access 0 is enough on Windows to ask a device about itself, and asks for no right to its data.
  EXPECT_EQ(open.Access, 0U);
  EXPECT_EQ(open.ShareMode, kFileShareWrite);
  EXPECT_EQ(open.Disposition, kOpenExisting);
  EXPECT_EQ(open.Flags, 0U);
  EXPECT_EQ(m_Api->OpenHandles(), 1U);  // only the cached read handle stays open
  EXPECT_TRUE(m_Access.ReadSectors(kDriveC, 0, 1, buffer.data(), buffer.size()));
  EXPECT_EQ(m_Api->ReadHandleOpens().size(), 1U);
}

// The drive type is looked at first, and a CD-ROM is answered without the geometry control. The
// nines show that the fields without an answer are set to 0. No length is scripted, so the sector
// count is 0 as well.
TEST_F(WinNtDriveAccessTest, CdRomReportsKindFourRemovable2048ByteSectorsAndNothingElse) {
  m_Api->Drives['E'].DriveType = kDriveCdrom;
  TDriveGeometry geometry{9, 9, 9, 9, 9, 9, 9};
  ASSERT_TRUE(m_Access.GetDriveGeometry(5, geometry));
  EXPECT_EQ(geometry.Kind, 4);
  EXPECT_EQ(geometry.Removable, 1);
  EXPECT_EQ(geometry.BytesPerSector, 2048U);
  EXPECT_EQ(geometry.Cylinders, 0U);
  EXPECT_EQ(geometry.TracksPerCylinder, 0U);
  EXPECT_EQ(geometry.SectorsPerTrack, 0U);
  EXPECT_EQ(geometry.TotalSectors, 0U);
  EXPECT_EQ(m_Api->DriveTypeQueries, std::vector<std::string>{"E:\\"});
  EXPECT_EQ(m_Api->GeometryQueries('E'), 0);
  EXPECT_EQ(m_Api->OpenHandles(), 0U);
}

// The length of 614,400,000 bytes is divided by the CD-ROM's 2048-byte sectors, not by 512.
TEST_F(WinNtDriveAccessTest, CdRomWithALengthCountsItsSectors) {
  m_Api->Drives['E'].DriveType = kDriveCdrom;
  m_Api->Drives['E'].Length = 2048ULL * 300000;
  TDriveGeometry geometry;
  ASSERT_TRUE(m_Access.GetDriveGeometry(5, geometry));
  EXPECT_EQ(geometry.TotalSectors, 300000U);
  EXPECT_EQ(geometry.Kind, 4);
}

TEST_F(WinNtDriveAccessTest, GeometryFieldsComeFromTheControl) {
  test::TFakeDrive drive;
  // The cylinder count needs 33 bits while the record keeps 32, so 2^32 + 7 arrives as 7.
  drive.Geometry = TDiskGeometry{(1ULL << 32) + 7, 12, 255, 63, 512};
  m_Api->Drives['C'] = drive;
  TDriveGeometry geometry;
  geometry.Removable = 1;
  ASSERT_TRUE(m_Access.GetDriveGeometry(kDriveC, geometry));
  EXPECT_EQ(geometry.Cylinders, 7U);  // the low 32 bits
  EXPECT_EQ(geometry.TracksPerCylinder, 255U);
  EXPECT_EQ(geometry.SectorsPerTrack, 63U);
  EXPECT_EQ(geometry.BytesPerSector, 512U);
  EXPECT_EQ(geometry.Kind, 3);
  EXPECT_EQ(geometry.Removable, 0);
}

TEST_F(WinNtDriveAccessTest, TotalSectorsIsTheVolumesOwnLength) {
  test::TFakeDrive drive;
  drive.Geometry = TDiskGeometry{9729, 12, 255, 63, 512};  // the whole disk: 156,296,385 sectors
  // The 100 bytes over are dropped here: the count is 1,000,000, not 1,000,001.
  drive.Length = 1000000ULL * 512 + 100;                  // a smaller partition, with a partial sector
  m_Api->Drives['C'] = drive;
  TDriveGeometry geometry;
  ASSERT_TRUE(m_Access.GetDriveGeometry(kDriveC, geometry));
  EXPECT_EQ(geometry.TotalSectors, 1000000U);
  EXPECT_EQ(geometry.Cylinders, 9729U);
  bool askedForLength = false;
  for (const test::TIoctlCall& call : m_Api->Ioctls) {
    if (call.Code != kIoctlDiskGetLengthInfo) continue;
    askedForLength = true;
    for (const test::TOpenCall& open : m_Api->Opens) {
      // A control call records just its handle, so the matching open is looked up to see the
      // rights it was made with. On Windows the length request needs read access, which the handle
      // with access 0 does not have.
      if (open.Handle == call.Handle) {
        EXPECT_EQ(open.Access, kGenericRead);
        EXPECT_EQ(open.ShareMode, kFileShareRead | kFileShareWrite);
      }
    }
  }
  EXPECT_TRUE(askedForLength);
  EXPECT_EQ(m_Api->OpenHandles(), 0U);
}

// 300000 * 255 * 63 = 4,819,500,000. In 32 bits the product would wrap to 524,532,704.
TEST_F(WinNtDriveAccessTest, WithoutALengthTotalSectorsIsTheCylinderProductInSixtyFourBits) {
  test::TFakeDrive drive;
  drive.Geometry = TDiskGeometry{300000, 12, 255, 63, 512};
  m_Api->Drives['C'] = drive;
  TDriveGeometry geometry;
  ASSERT_TRUE(m_Access.GetDriveGeometry(kDriveC, geometry));
  EXPECT_EQ(geometry.TotalSectors, 300000ULL * 255 * 63);
  EXPECT_GT(geometry.TotalSectors, 0xFFFFFFFFULL);
}

TEST_F(WinNtDriveAccessTest, FailedOpenOrControlLeavesTheRecordUntouched) {
  // The values other than 0 make a partial write or a clearing visible after each of the two
  // failures.
  const TDriveGeometry preset{1, 1, 2, 3, 4, 5, 6};
  TDriveGeometry geometry = preset;
  m_Api->Drives['C'].Opens = false;
  EXPECT_FALSE(m_Access.GetDriveGeometry(kDriveC, geometry));
  m_Api->Drives['D'] = test::TFakeDrive{};  // opens, but the control fails
  EXPECT_FALSE(m_Access.GetDriveGeometry(kDriveD, geometry));
  EXPECT_EQ(geometry.Kind, preset.Kind);
  EXPECT_EQ(geometry.Removable, preset.Removable);
  EXPECT_EQ(geometry.Cylinders, preset.Cylinders);
  EXPECT_EQ(geometry.BytesPerSector, preset.BytesPerSector);
  EXPECT_EQ(geometry.TotalSectors, preset.TotalSectors);
  EXPECT_EQ(m_Api->OpenHandles(), 0U);
}

// The cases walk through the order of fallbacks. An unsupported geometry request leads to the
// length control, and if that fails to the size of the opened volume; with neither, the query
// fails. Another geometry error, such as 21, ends the query at once even though both lengths are
// there.
TEST_F(WinNtDriveAccessTest, VolumeWithoutDiskGeometryIsMeasuredByItsLengthIn512ByteSectors) {
  constexpr std::uint32_t kNotReady = 21;
  struct TCase {
    const char* Name;
    std::uint32_t GeometryError;
    std::optional<std::uint64_t> Length;          // the length control
    std::optional<std::uint64_t> VolumeFileSize;  // the opened volume's size
    bool Answers;
    std::uint64_t TotalSectors;
    int LastError;
  } cases[] = {
      // Wine, a disk image file behind the letter: only the opened volume's size.
      {"image under Wine", kErrorNotSupported, std::nullopt, 20ULL * 1048576 + 100, true, 40960, 0},
      {"driver without the request", kErrorInvalidFunction, 1048576, std::nullopt, true, 2048, 0},
      {"length before size", kErrorNotSupported, 1048576, 2097152, true, 2048, 0},
      {"empty image", kErrorNotSupported, std::nullopt, 0, true, 0, 0},
      {"no length either", kErrorNotSupported, std::nullopt, std::nullopt, false, 0, kErrorNotSupported},
      {"no medium", kNotReady, 1048576, 1048576, false, 0, kNotReady},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    m_Api = std::make_shared<TFakeWinApi>();
    // The fixture's own access was built on the fake that has just been replaced, so each case
    // needs an access on the new one.
    TNtDriveAccess access(m_Api);
    test::TFakeDrive drive;
    drive.GeometryError = c.GeometryError;
    drive.Length = c.Length;
    drive.VolumeFileSize = c.VolumeFileSize;
    m_Api->Drives['E'] = drive;
    const TDriveGeometry preset{1, 1, 2, 3, 4, 5, 6};
    TDriveGeometry geometry = preset;
    ASSERT_EQ(access.GetDriveGeometry(5, geometry), c.Answers);
    EXPECT_EQ(m_Api->OpenHandles(), 0U);
    if (!c.Answers) {
      // The later failures of the length queries must not replace the error of the geometry
      // control.
      EXPECT_EQ(access.LastErrorCode(), c.LastError) << "the geometry control's own reason";
      EXPECT_EQ(geometry.BytesPerSector, preset.BytesPerSector);
      EXPECT_EQ(geometry.TotalSectors, preset.TotalSectors);
      continue;
    }
    EXPECT_EQ(geometry.BytesPerSector, 512U);
    EXPECT_EQ(geometry.TotalSectors, c.TotalSectors);
    EXPECT_EQ(geometry.Kind, 0U) << "nothing is known of the device";
    EXPECT_EQ(geometry.Removable, 0U);
    EXPECT_EQ(geometry.Cylinders, 0U);
  }
}

// The volume has 1,048,576 / 512 = 2048 sectors. Reading 2045 to 2047 ends at its last byte, and
// sector 2048 is the first one beyond it.
TEST_F(WinNtDriveAccessTest, VolumeWithoutDiskGeometryIsReadUpToItsLength) {
  test::TFakeDrive drive;
  drive.GeometryError = kErrorNotSupported;
  drive.VolumeFileSize = 1048576;
  drive.ImageBytes = 1048576;
  m_Api->Drives['E'] = drive;
  std::vector<std::uint8_t> buffer(3 * 512);
  ASSERT_TRUE(m_Access.ReadSectors(5, 2045, 3, buffer.data(), buffer.size())) << m_Access.LastErrorCode();
  EXPECT_EQ(m_Access.SectorShift(), std::optional<std::uint8_t>(9));
  EXPECT_EQ(buffer[0], PatternByte(2045ULL * 512));
  EXPECT_EQ(buffer.back(), PatternByte(2048ULL * 512 - 1));
  EXPECT_FALSE(m_Access.ReadSectors(5, 2048, 1, buffer.data(), buffer.size())) << "past the image's end";
  // The drive list shows the size the run reads, not the host's disk under the letter's folder.
  m_Api->Drives['E'].FileSystemBytes = 270553174016ULL;
  ASSERT_NE(m_Access.Facts(), nullptr);
  EXPECT_EQ(m_Access.Facts()->TotalSize('E'), 1048576);
}

// A media type without an entry in the mapping leaves Kind as the caller had it, while Removable
// is cleared all the same.
TEST_F(WinNtDriveAccessTest, MediaType25KeepsKindAndClearsRemovable) {
  test::TFakeDrive drive;
  drive.Geometry = TDiskGeometry{80, 25, 2, 18, 512};
  m_Api->Drives['C'] = drive;
  TDriveGeometry geometry;
  geometry.Kind = 7;
  geometry.Removable = 1;
  ASSERT_TRUE(m_Access.GetDriveGeometry(kDriveC, geometry));
  EXPECT_EQ(geometry.Kind, 7);
  EXPECT_EQ(geometry.Removable, 0);
}

struct TMediaTypeCase {
  std::uint32_t MediaType;
  // The expected Kind; 9 is the value set before the call and so means that the field was left
  // alone.
  std::uint16_t Kind;
  std::uint16_t Removable;
};

class WinNtMediaTypeTest : public ::testing::TestWithParam<TMediaTypeCase> {};

TEST_P(WinNtMediaTypeTest, MapsToKindAndRemovable) {
  auto api = std::make_shared<TFakeWinApi>();
  test::TFakeDrive drive;
  drive.Geometry = TDiskGeometry{80, GetParam().MediaType, 2, 18, 512};
  api->Drives['A'] = drive;
  TNtDriveAccess access(api);
  TDriveGeometry geometry;
  // Both fields start at 9, a value the mapping does not produce, so a field that was not written
  // can be told from one set to 0.
  geometry.Kind = 9;
  geometry.Removable = 9;
  ASSERT_TRUE(access.GetDriveGeometry(1, geometry));
  EXPECT_EQ(geometry.Kind, GetParam().Kind);
  EXPECT_EQ(geometry.Removable, GetParam().Removable);
}

// The rows test the edges of the ranges: 1 to 10 and 13 to 22 give kind 1, with 11 (removable) and
// 12 (fixed) between them as kinds of their own. Type 0 sets kind 0, while 23 and 25 do not touch
// it.
INSTANTIATE_TEST_SUITE_P(WinTable, WinNtMediaTypeTest,
                         ::testing::Values(TMediaTypeCase{0, 0, 0}, TMediaTypeCase{1, 1, 1}, TMediaTypeCase{5, 1, 1},
                                           TMediaTypeCase{10, 1, 1}, TMediaTypeCase{11, 2, 1},
                                           TMediaTypeCase{12, 3, 0}, TMediaTypeCase{13, 1, 1},
                                           TMediaTypeCase{22, 1, 1}, TMediaTypeCase{23, 9, 0},
                                           TMediaTypeCase{25, 9, 0}));

TEST(WinNtSectorShift, IsTheLogarithmOfPowersOfTwoOnly) {
  EXPECT_EQ(SectorShiftOf(512), std::optional<std::uint8_t>(9));
  EXPECT_EQ(SectorShiftOf(2048), std::optional<std::uint8_t>(11));
  EXPECT_EQ(SectorShiftOf(4096), std::optional<std::uint8_t>(12));
  EXPECT_FALSE(SectorShiftOf(0).has_value());
  EXPECT_FALSE(SectorShiftOf(520).has_value());
  // 2^20 is a power of two but is refused as too large for a sector, so the function has an upper
  // limit as well.
  EXPECT_FALSE(SectorShiftOf(1U << 20).has_value());
}

// Drive 5 is E:, and its letter is compared without regard to case; the root itself counts as a
// folder on the drive. Number 0 has no letter and so matches no folder. The fake has no drives, so
// the answer does not depend on one being present.
TEST(WinHoldsFolder, IsTheDrivesRootInTheFolder) {
  TNtDriveAccess access(std::make_shared<TFakeWinApi>());
  EXPECT_TRUE(access.HoldsFolder(5, "e:\\Recovered"));
  EXPECT_TRUE(access.HoldsFolder(5, "E:\\"));
  EXPECT_FALSE(access.HoldsFolder(5, "C:\\Recovered"));
  EXPECT_FALSE(access.HoldsFolder(0, "C:\\Recovered"));
}

}  // namespace
}  // namespace salvora::win32
