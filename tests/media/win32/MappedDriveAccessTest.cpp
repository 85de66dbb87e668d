// SPDX-License-Identifier: GPL-3.0-or-later
// Images named by the user at drive letters in front of the system's drives, against a scripted fake.
#include "media/win32/MappedDriveAccess.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "media/FakeDriveFacts.h"
#include "media/win32/NtDriveAccess.h"
#include "tests/media/win32/FakeWinApi.h"

namespace salvora::win32 {
namespace {

using test::PatternByte;
using test::TFakeWinApi;

// Most tests here build an access whose mapped letters are served from image files, then check its
// answers and, where it matters, the calls the fake recorded. The mapped access wraps a second
// access that stands for the system: a letter with a mapping is answered from its image and hides
// a system drive of the same letter, while other letters are passed on. SetUp scripts one image
// and one system drive, C:. Make puts both layers on the same fake, so seeks, reads and opens of
// either layer land in one record.
class WinMappedDriveAccessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // 512,100 bytes are 1001 sectors of 512 bytes, or 126 of 4096 bytes (125 whole ones make
    // 512,000), so the last sector holds 100 bytes at either size.
    m_Api->Files["C:\\images\\card.img"] = 1000 * 512 + 100;  // a partial last sector
    m_Api->LogicalDrives = 1U << 2;                            // C:
    test::TFakeDrive system;
    system.Geometry = TDiskGeometry{10, 12, 16, 63, 512};
    system.ImageBytes = 1 << 20;
    // The length gives 1,048,576 / 512 = 2048 sectors, while the geometry's product is 10 * 16 *
    // 63 = 10,080, so a sector count shows which of the two it came from.
    system.Length = 1 << 20;
    m_Api->Drives['C'] = system;
  }

  // A refused mapping gives null and a sentence in `error`, so callers check the pointer before
  // any use and print the sentence.
  std::unique_ptr<TDriveAccess> Make(const std::vector<TDriveMapping>& mappings, std::string& error) {
    return NewMappedDriveAccess(m_Api, std::make_unique<TNtDriveAccess>(m_Api), mappings, error);
  }

  std::shared_ptr<TFakeWinApi> m_Api = std::make_shared<TFakeWinApi>();
};

// Sector 8388608 * 512 is exactly 2^32, the first offset that needs the high half of the seek:
// high 1, low 0. An offset cut to 32 bits would read the start of the image instead.
TEST_F(WinMappedDriveAccessTest, MappedLetterReadsTheImageAtSixtyFourBitOffsets) {
  m_Api->Files["D:\\big.img"] = 5ULL << 30;
  std::string error;
  std::unique_ptr<TDriveAccess> access = Make({{'X', "D:\\big.img", 0}}, error);
  ASSERT_NE(access, nullptr) << error;
  std::vector<std::uint8_t> buffer(3 * 512);
  ASSERT_TRUE(access->ReadSectors(DriveNumberOf('X'), 8388608, 3, buffer.data(), buffer.size()));
  EXPECT_EQ(m_Api->Seeks.back().High, 1);
  EXPECT_EQ(m_Api->Seeks.back().Low, 0);
  for (std::size_t k = 0; k < buffer.size(); ++k) ASSERT_EQ(buffer[k], PatternByte(4294967296ULL + k)) << k;
  // The first open is that of the image, because nothing has been read from a system drive before
  // it.
  const test::TOpenCall& open = m_Api->Opens.front();
  EXPECT_EQ(open.Access, kGenericRead);
  EXPECT_EQ(open.Disposition, kOpenExisting);
}

// A sector size of 0 in a mapping stands for 512. The two letters carry different sizes to show
// that each mapping keeps its own.
TEST_F(WinMappedDriveAccessTest, GeometryCountsAPartialLastSectorAsOneOfTheGivenSize) {
  m_Api->Files["C:\\images\\big-sectors.img"] = 4096 * 77;
  std::string error;
  std::unique_ptr<TDriveAccess> access =
      Make({{'E', "C:\\images\\card.img", 0}, {'F', "C:\\images\\big-sectors.img", 4096}}, error);
  ASSERT_NE(access, nullptr) << error;
  // The nines make a field that was left unwritten visible, such as the cylinder count, which has
  // to come back as 0.
  TDriveGeometry geometry{9, 9, 9, 9, 9, 9, 9};
  ASSERT_TRUE(access->GetDriveGeometry(5, geometry));
  EXPECT_EQ(geometry.BytesPerSector, 512U);
  EXPECT_EQ(geometry.TotalSectors, 1001U) << "the last 100 bytes make a sector";
  EXPECT_EQ(geometry.Kind, 3);
  EXPECT_EQ(geometry.Removable, 0);
  EXPECT_EQ(geometry.Cylinders, 0U);
  ASSERT_TRUE(access->GetDriveGeometry(6, geometry));
  EXPECT_EQ(geometry.BytesPerSector, 4096U);
  EXPECT_EQ(geometry.TotalSectors, 77U);
}

// The image has sectors 0 to 1000. Sectors 1000 and 1001 reach one past the end, and 1001 starts
// there; both reads are refused as a whole before the file position is touched.
TEST_F(WinMappedDriveAccessTest, ReadsPastTheImageEndFailWithoutSeeking) {
  std::string error;
  std::unique_ptr<TDriveAccess> access = Make({{'E', "C:\\images\\card.img", 0}}, error);
  ASSERT_NE(access, nullptr) << error;
  std::vector<std::uint8_t> buffer(2 * 512, 0xEE);
  EXPECT_FALSE(access->ReadSectors(5, 1000, 2, buffer.data(), buffer.size()));
  EXPECT_FALSE(access->ReadSectors(5, 1001, 1, buffer.data(), buffer.size()));
  EXPECT_TRUE(m_Api->Seeks.empty());
  EXPECT_TRUE(access->ReadSectors(5, 999, 1, buffer.data(), buffer.size()));
  EXPECT_EQ(buffer[0], PatternByte(999 * 512));
  // Three sectors need 1536 bytes and the buffer has 1024, so this fails on the buffer's size
  // although the sectors exist.
  EXPECT_FALSE(access->ReadSectors(5, 0, 3, buffer.data(), buffer.size())) << "three sectors do not fit";
  EXPECT_EQ(access->LastErrorCode(), static_cast<int>(kErrorInsufficientBuffer));
}

TEST_F(WinMappedDriveAccessTest, PartialLastSectorIsReadAsItsBytesThenZeros) {
  std::string error;
  std::unique_ptr<TDriveAccess> access =
      Make({{'E', "C:\\images\\card.img", 0}, {'F', "C:\\images\\card.img", 4096}}, error);
  ASSERT_NE(access, nullptr) << error;
  struct TCase {
    char Letter;
    std::uint32_t SectorSize;
    // For 512-byte sectors these are 999 and 1000; for 4096-byte sectors, 124 and 125.
    std::uint64_t First;  // the last two sectors
  };
  const std::uint64_t bytes = 1000 * 512 + 100;
  for (const TCase& c : {TCase{'E', 512, 999}, TCase{'F', 4096, 124}}) {
    SCOPED_TRACE(std::string(1, c.Letter) + ":");
    std::vector<std::uint8_t> buffer(2 * c.SectorSize, 0xEE);
    ASSERT_TRUE(access->ReadSectors(DriveNumberOf(c.Letter), c.First, 2, buffer.data(), buffer.size()));
    EXPECT_EQ(access->LastErrorCode(), 0);
    for (std::size_t k = 0; k < buffer.size(); ++k) {
      const std::uint64_t position = c.First * c.SectorSize + k;
      // The buffer starts out as 0xEE, so the zeros after the image's end must have been written
      // by the read itself.
      ASSERT_EQ(buffer[k], position < bytes ? PatternByte(position) : 0) << "byte " << position;
    }
  }
  // The last read is F:'s: it starts at 124 * 4096 = 507,904, which leaves 4196 of the 8192 bytes
  // requested by the caller.
  EXPECT_EQ(m_Api->Reads.back().Size, bytes - 124 * 4096) << "only the image's own bytes are asked for";
}

TEST_F(WinMappedDriveAccessTest, OtherLettersGoToTheSystem) {
  std::string error;
  std::unique_ptr<TDriveAccess> access = Make({{'E', "C:\\images\\card.img", 0}}, error);
  ASSERT_NE(access, nullptr) << error;
  std::vector<std::uint8_t> buffer(512);
  ASSERT_TRUE(access->ReadSectors(3, 7, 1, buffer.data(), buffer.size()));
  EXPECT_EQ(m_Api->ReadHandleOpens(), std::vector<char>{'C'});
  EXPECT_EQ(buffer[0], PatternByte(7 * 512));
  TDriveGeometry geometry;
  ASSERT_TRUE(access->GetDriveGeometry(3, geometry));
  // 2048 is the system drive's length in sectors, not its cylinder product.
  EXPECT_EQ(geometry.TotalSectors, 2048U);
  access->CloseDevices();
  EXPECT_EQ(m_Api->OpenHandles(), 0U);
}

TEST_F(WinMappedDriveAccessTest, SurveySeesMappedLettersAsReadOnlyFixedDisks) {
  std::string error;
  std::unique_ptr<TDriveAccess> access = Make({{'E', "C:\\images\\card.img", 0}}, error);
  ASSERT_NE(access, nullptr) << error;
  TDriveFacts* facts = access->Facts();
  ASSERT_NE(facts, nullptr);
  // Bit 0 is A:, so C: is bit 2 and the mapped E: adds bit 4 to the system's own mask.
  EXPECT_EQ(facts->LogicalDrives(), (1U << 2) | (1U << 4));
  EXPECT_EQ(facts->DriveType('E'), kDriveFixed);
  EXPECT_EQ(facts->TotalSize('E'), 1000 * 512 + 100);
  EXPECT_EQ(facts->FreeSize('E'), -1);
  EXPECT_TRUE(facts->ReadOnlyFlag('E'));
  EXPECT_EQ(facts->Location('E'), "C:\\images\\card.img");
  std::string label;
  std::uint32_t serial = 0;
  EXPECT_FALSE(facts->VolumeInformation('E', label, serial));
  // C: has no mapping, so its size comes from the wrapped access.
  EXPECT_EQ(facts->TotalSize('C'), 1 << 20);
}

// The wrapped access is replaced by a fake with scripted denials, since the question is which
// layer gives the answer for each letter.
TEST_F(WinMappedDriveAccessTest, SurveyAsksTheSystemWhetherItsDrivesAreClosed) {
  auto system = std::make_unique<salvora::test::TFakeFactsAccess>();
  system->Survey.Drives['C'].Denied = true;
  system->Survey.Drives['D'].Denied = false;
  system->Survey.Drives['E'].Denied = true;  // hidden by the mapping
  std::string error;
  std::unique_ptr<TDriveAccess> access =
      NewMappedDriveAccess(m_Api, std::move(system), {{'E', "C:\\images\\card.img", 0}}, error);
  ASSERT_NE(access, nullptr) << error;
  TDriveFacts* facts = access->Facts();
  EXPECT_TRUE(facts->AccessDenied('C'));
  EXPECT_FALSE(facts->AccessDenied('D'));
  EXPECT_FALSE(facts->AccessDenied('E')) << "a mapped image is open already";
}

// An image of 0 bytes is accepted as a mapping: geometry succeeds with 0 sectors, the size is -1,
// and even sector 0 cannot be read.
TEST_F(WinMappedDriveAccessTest, EmptyImageIsADriveWithoutAMedium) {
  m_Api->Files["C:\\images\\empty.img"] = 0;
  std::string error;
  std::unique_ptr<TDriveAccess> access = Make({{'F', "C:\\images\\empty.img", 0}}, error);
  ASSERT_NE(access, nullptr) << error;
  EXPECT_EQ(access->Facts()->TotalSize('F'), -1) << "the drive list's \"No media\"";
  TDriveGeometry geometry;
  // A starting value other than 0 proves that the count is written.
  geometry.TotalSectors = 7;
  EXPECT_TRUE(access->GetDriveGeometry(6, geometry));
  EXPECT_EQ(geometry.TotalSectors, 0U);
  std::uint8_t sector[512] = {};
  EXPECT_FALSE(access->ReadSectors(6, 0, 1, sector, sizeof sector));
}

TEST_F(WinMappedDriveAccessTest, BadMappingsAreRefusedWithOneSentence) {
  std::string error;
  EXPECT_EQ(Make({{'E', "C:\\missing.img", 0}}, error), nullptr);
  EXPECT_NE(error.find("cannot open C:\\missing.img"), std::string::npos) << error;
  // The same file twice would be harmless; it is the repeated letter E: that is refused.
  EXPECT_EQ(Make({{'E', "C:\\images\\card.img", 0}, {'E', "C:\\images\\card.img", 0}}, error), nullptr);
  EXPECT_NE(error.find("given twice"), std::string::npos) << error;
  EXPECT_EQ(Make({{'E', "C:\\images\\card.img", 520}}, error), nullptr);
  EXPECT_NE(error.find("power of two"), std::string::npos) << error;
  // A refused set of mappings leaves no image open, even where an earlier entry in the set was
  // good.
  EXPECT_EQ(m_Api->OpenHandles(), 0U);
}

}  // namespace
}  // namespace salvora::win32
