// SPDX-License-Identifier: GPL-3.0-or-later
// The Windows 95/98/ME reads and geometry: register blocks, packets and passes, against a scripted fake.
#include "media/win32/Vwin32DriveAccess.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "tests/media/win32/FakeWinApi.h"

namespace salvora::win32 {
namespace {

using test::PatternByte;
using test::TFakeWinApi;

// The fixture keeps a reference to the same fake that it gives to the access object. A test can
// therefore change how the fake answers after MakeAccess, and can inspect the recorded requests
// after each call.
class WinVwin32DriveAccessTest : public ::testing::Test {
 protected:
  // The VWIN32 handle as start-up would have opened it.
  TVwin32DriveAccess MakeAccess(bool extendedRead) {
    // This open is recorded by the fake as well, so the handle counts at the end of a test include
    // it.
    const TWinHandle vwin32 = m_Api->CreateFileA("\\\\.\\vwin32", 0, 0, 0, kFileFlagDeleteOnClose);
    return TVwin32DriveAccess(m_Api, vwin32, extendedRead);
  }

  // Decodes the register block as it was sent in the given request. The at() call throws when no
  // such request was made, so a wrong index ends the test instead of reading stray memory.
  TDiocRegisters RegistersOf(std::size_t call) const { return UnpackRegisters(m_Api->Ioctls.at(call).Input.data()); }

  std::shared_ptr<TFakeWinApi> m_Api = std::make_shared<TFakeWinApi>();
};

// Pins the older read path, where extendedRead is false. The registers carry only the drive and a
// pointer to the packet; the start sector, sector count and buffer address travel inside that
// packet.
TEST_F(WinVwin32DriveAccessTest, AbsoluteReadOfDriveAFillsTheRegistersForInt25) {
  TVwin32DriveAccess access = MakeAccess(false);
  std::vector<std::uint8_t> buffer(4 * 512);
  ASSERT_TRUE(access.ReadSectors(1, 100, 4, buffer.data(), buffer.size()));
  ASSERT_EQ(m_Api->Ioctls.size(), 1U);
  const test::TIoctlCall& call = m_Api->Ioctls[0];
  EXPECT_EQ(call.Code, kVwin32DiocDosInt25);
  EXPECT_EQ(call.Input.size(), 28U);
  EXPECT_EQ(call.OutputSize, 28U);
  const TDiocRegisters registers = RegistersOf(0);
  EXPECT_NE(m_Api->Resolve(registers.reg_EBX), nullptr);  // the DISKIO packet
  EXPECT_EQ(registers.reg_EDX, 0U);
  // In the Int 25h convention a CX of 0xFFFF says that a packet holds the request, rather than the
  // registers themselves.
  EXPECT_EQ(registers.reg_ECX, 0xFFFFU);
  EXPECT_EQ(registers.reg_EAX, 0U);  // drive A: counts from 0 here
  EXPECT_EQ(registers.reg_EDI, 0U);
  EXPECT_EQ(registers.reg_ESI, 0U);
  EXPECT_EQ(registers.reg_Flags, 0U);
  const TDiskIo packet = UnpackDiskIo(call.Packet.data());
  EXPECT_EQ(packet.StartSector, 100U);
  EXPECT_EQ(packet.Sectors, 4U);
  EXPECT_EQ(m_Api->Resolve(packet.Buffer), buffer.data());  // the caller's buffer, no copy
  // The fake fills data by absolute byte position on the drive. Sector 100 starts at byte 51,200,
  // so buffer[0] must equal PatternByte(51200), and a read from the wrong sector would show up at
  // once.
  for (std::size_t k = 0; k < buffer.size(); ++k) ASSERT_EQ(buffer[k], PatternByte(100 * 512 + k)) << k;
}

TEST_F(WinVwin32DriveAccessTest, AbsoluteReadPutsDriveNumberMinusOneInEax) {
  TVwin32DriveAccess access = MakeAccess(false);
  std::vector<std::uint8_t> buffer(512);
  // Drive 3 must arrive as 2, which proves the subtraction; the drive A: case alone would also
  // pass with a constant zero.
  ASSERT_TRUE(access.ReadSectors(3, 0, 1, buffer.data(), buffer.size()));
  EXPECT_EQ(RegistersOf(0).reg_EAX, 2U);
}

TEST_F(WinVwin32DriveAccessTest, ExtendedReadOfDriveAFillsTheRegistersFor7305) {
  TVwin32DriveAccess access = MakeAccess(true);
  std::vector<std::uint8_t> buffer(2 * 512);
  // Sector 70,000 does not fit in 16 bits, so a start sector cut to a word would read the wrong
  // place and fail the pattern check below.
  ASSERT_TRUE(access.ReadSectors(1, 70000, 2, buffer.data(), buffer.size()));
  ASSERT_EQ(m_Api->Ioctls.size(), 1U);
  EXPECT_EQ(m_Api->Ioctls[0].Code, kVwin32DiocDosDriveInfo);
  const TDiocRegisters registers = RegistersOf(0);
  EXPECT_NE(m_Api->Resolve(registers.reg_EBX), nullptr);
  EXPECT_EQ(registers.reg_EDX, 1U);  // drive A: is 1 here
  // The extended call wants all 32 bits set, unlike the 0xFFFF of the absolute read.
  EXPECT_EQ(registers.reg_ECX, 0xFFFFFFFFU);
  EXPECT_EQ(registers.reg_EAX, 0x7305U);
  EXPECT_EQ(registers.reg_EDI, 0U);
  EXPECT_EQ(registers.reg_ESI, 0U);
  EXPECT_EQ(registers.reg_Flags, 0U);
  const TDiskIo packet = UnpackDiskIo(m_Api->Ioctls[0].Packet.data());
  EXPECT_EQ(packet.StartSector, 70000U);
  EXPECT_EQ(packet.Sectors, 2U);
  EXPECT_EQ(m_Api->Resolve(packet.Buffer), buffer.data());
  EXPECT_EQ(buffer[0], PatternByte(70000ULL * 512));
}

TEST_F(WinVwin32DriveAccessTest, DiskIoPacketBytesAreLittleEndianAndPacked) {
  TVwin32DriveAccess access = MakeAccess(true);
  // The count 0x0102 (258 sectors) and the start 0x00345678 have differing bytes, so a swapped or
  // shifted field cannot pass unnoticed. The buffer must really hold 258 sectors, or the read
  // would be refused before any request.
  std::vector<std::uint8_t> buffer(0x0102 * 512);
  ASSERT_TRUE(access.ReadSectors(4, 0x00345678, 0x0102, buffer.data(), buffer.size()));
  const std::vector<std::uint8_t>& bytes = m_Api->Ioctls[0].Packet;
  ASSERT_EQ(bytes.size(), 10U);
  // The comparison relies on the fake giving this buffer the same 32-bit address that it gave when
  // the packet was built.
  const std::uint32_t address = m_Api->BufferAddress(buffer.data());
  // Four bytes of start sector, two of count and four of address make ten. Natural alignment would
  // put two padding bytes before the address and give twelve, which the driver would misread.
  const std::vector<std::uint8_t> expected{0x78, 0x56, 0x34, 0x00, 0x02, 0x01,
                                           static_cast<std::uint8_t>(address), static_cast<std::uint8_t>(address >> 8),
                                           static_cast<std::uint8_t>(address >> 16),
                                           static_cast<std::uint8_t>(address >> 24)};
  EXPECT_EQ(bytes, expected);
  const std::vector<std::uint8_t>& block = m_Api->Ioctls[0].Input;
  // Bytes 4 to 15 are EDX, ECX and EAX in that order: drive 4, then the all-ones marker, then
  // 0x7305 stored low byte first as 05 73.
  EXPECT_EQ(std::vector<std::uint8_t>(block.begin() + 4, block.begin() + 16),
            (std::vector<std::uint8_t>{4, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x05, 0x73, 0, 0}));
}

TEST_F(WinVwin32DriveAccessTest, ReadThatWouldNotFitTheBufferIsRefusedWithoutARequest) {
  TVwin32DriveAccess access = MakeAccess(false);
  std::vector<std::uint8_t> buffer(2 * 512);
  // Three sectors need 1,536 bytes and the buffer has 1,024. The refusal has to come before the
  // request, because the driver gets only an address and cannot know where the buffer ends.
  EXPECT_FALSE(access.ReadSectors(1, 0, 3, buffer.data(), buffer.size())) << "512-byte sectors before any query";
  EXPECT_EQ(access.LastErrorCode(), static_cast<int>(kErrorInsufficientBuffer));
  EXPECT_TRUE(m_Api->Ioctls.empty());
}

TEST_F(WinVwin32DriveAccessTest, CarryFlagInTheAnswerFailsTheRead) {
  TVwin32DriveAccess access = MakeAccess(false);
  // DOS reports its own errors through the carry flag in the returned registers, so the outcome of
  // DeviceIoControl alone does not tell whether the sectors were read.
  m_Api->Vwin32ReadCarry = true;
  std::vector<std::uint8_t> buffer(512);
  EXPECT_FALSE(access.ReadSectors(1, 0, 1, buffer.data(), buffer.size()));
  EXPECT_EQ(access.LastErrorCode(), 2);
}

TEST_F(WinVwin32DriveAccessTest, FailedDeviceIoControlFailsTheRead) {
  TVwin32DriveAccess access = MakeAccess(true);
  // Here the request itself fails, so there are no returned registers to judge by.
  m_Api->Vwin32Answers = false;
  std::vector<std::uint8_t> buffer(512);
  EXPECT_FALSE(access.ReadSectors(1, 0, 1, buffer.data(), buffer.size()));
}

TEST_F(WinVwin32DriveAccessTest, RunsThePacketCannotCarryFailWithoutARequest) {
  TVwin32DriveAccess access = MakeAccess(true);
  std::vector<std::uint8_t> buffer(512);
  // The packet has 32 bits for the start sector; 1 << 32 would be cut to sector 0.
  EXPECT_FALSE(access.ReadSectors(1, 1ULL << 32, 1, buffer.data(), buffer.size()));
  // The start still fits, but the second sector would be number 0x100000000, one past the last
  // that can be addressed.
  EXPECT_FALSE(access.ReadSectors(1, 0xFFFFFFFFULL, 2, buffer.data(), buffer.size()));
  // The count field has 16 bits, so 0x10000 would be cut to a request for zero sectors.
  EXPECT_FALSE(access.ReadSectors(1, 0, 0x10000, buffer.data(), buffer.size()));
  // Drive numbers count from 1, which leaves 0 naming no drive; subtracting one from it for the
  // absolute read would wrap around.
  EXPECT_FALSE(access.ReadSectors(0, 0, 1, buffer.data(), buffer.size()));
  EXPECT_FALSE(access.ReadSectors(1, ~std::uint64_t{0}, 1, buffer.data(), buffer.size()));  // no wrap-around to sector 0
  EXPECT_TRUE(m_Api->Ioctls.empty());
  // The limit is inclusive: the very last 32-bit sector can be read when the run ends there.
  EXPECT_TRUE(access.ReadSectors(1, 0xFFFFFFFFULL, 1, buffer.data(), buffer.size()));
}

// A disk whose candidates for the total differ: the cylinder product is 64 sectors short of
// TotalSectors32, and TotalSectors16 is zero. A test can thus tell from the result which one was
// used.
TDeviceParams FixedDisk() {
  TDeviceParams params;
  params.DeviceType = 5;
  params.DeviceAttributes = 1;
  params.Cylinders = 992;
  params.Heads = 16;
  params.SectorsPerTrack = 63;  // 999,936 sectors
  params.BytesPerSector = 512;
  params.TotalSectors16 = 0;
  params.TotalSectors32 = 1000000;
  return params;
}

// The geometry query asks twice with the same registers, changing only the first byte of the
// parameter block. The fake serves the first pass from MediumParams and the second from
// DefaultParams, so the later tests can make either pass fail by leaving its parameters unset.
TEST_F(WinVwin32DriveAccessTest, GetDeviceParametersRunsTwoPassesWithTheirRegisters) {
  m_Api->MediumParams = FixedDisk();
  m_Api->DefaultParams = FixedDisk();
  TVwin32DriveAccess access = MakeAccess(true);
  TDriveGeometry geometry;
  ASSERT_TRUE(access.GetDriveGeometry(1, geometry));
  ASSERT_EQ(m_Api->Ioctls.size(), 2U);
  for (std::size_t pass = 0; pass < 2; ++pass) {
    EXPECT_EQ(m_Api->Ioctls[pass].Code, kVwin32DiocDosIoctl);
    const TDiocRegisters registers = RegistersOf(pass);
    EXPECT_EQ(registers.reg_EBX, 1U);  // drive A: is 1 here
    EXPECT_NE(m_Api->Resolve(registers.reg_EDX), nullptr);
    EXPECT_EQ(registers.reg_ECX, 0x860U);
    EXPECT_EQ(registers.reg_EAX, 0x440DU);
    // Bit 0 is the x86 carry flag. It goes in set for this call, while both sector reads send zero
    // flags.
    EXPECT_EQ(registers.reg_Flags, 1U);
    const std::vector<std::uint8_t>& block = m_Api->Ioctls[pass].Packet;
    ASSERT_EQ(block.size(), 38U);
    // A 1 here asks for the medium now in the drive, a 0 for the device's defaults.
    EXPECT_EQ(block[0], pass == 0 ? 1 : 0);
    // The rest of the block must be zero in both passes, so nothing returned by the first pass may
    // leak into the second request.
    for (std::size_t k = 1; k < block.size(); ++k) EXPECT_EQ(block[k], 0) << k;
  }
}

TEST_F(WinVwin32DriveAccessTest, TotalSectorsIsTheLargestCandidate) {
  m_Api->MediumParams = FixedDisk();
  m_Api->DefaultParams = FixedDisk();
  TVwin32DriveAccess access = MakeAccess(true);
  TDriveGeometry geometry;
  ASSERT_TRUE(access.GetDriveGeometry(3, geometry));
  // The candidates are 0, 1,000,000 and 992 * 16 * 63 = 999,936, and the largest wins.
  EXPECT_EQ(geometry.TotalSectors, 1000000U);
  EXPECT_EQ(geometry.BytesPerSector, 512U);
  EXPECT_EQ(geometry.Cylinders, 992U);
  EXPECT_EQ(geometry.TracksPerCylinder, 16U);
  EXPECT_EQ(geometry.SectorsPerTrack, 63U);
  EXPECT_EQ(geometry.Kind, 3);
  // Bit 0 of the attributes is set in FixedDisk, which marks the medium as not removable.
  EXPECT_EQ(geometry.Removable, 0);
}

TEST_F(WinVwin32DriveAccessTest, CylinderProductWinsWhenItIsLargest) {
  TDeviceParams floppy;
  floppy.DeviceType = 7;
  floppy.Cylinders = 80;
  floppy.Heads = 2;
  floppy.SectorsPerTrack = 18;
  floppy.BytesPerSector = 512;
  // The product is 80 * 2 * 18 = 2,880, more than the 2,000 given here, so the stated total must
  // lose.
  floppy.TotalSectors16 = 2000;
  m_Api->MediumParams = floppy;
  m_Api->DefaultParams = floppy;
  TVwin32DriveAccess access = MakeAccess(false);
  TDriveGeometry geometry;
  ASSERT_TRUE(access.GetDriveGeometry(1, geometry));
  EXPECT_EQ(geometry.TotalSectors, 2880U);
  EXPECT_EQ(geometry.Kind, 1);
  EXPECT_EQ(geometry.Removable, 1);
}

// The return value follows the second pass, but the totals do not wait for it. A caller that
// ignores the false result finds a half-filled structure: fresh sector figures next to old values
// in the other fields.
TEST_F(WinVwin32DriveAccessTest, SecondPassFailingGivesFalseWithTheFirstPassMaxima) {
  m_Api->MediumParams = FixedDisk();
  TVwin32DriveAccess access = MakeAccess(true);
  // Every field starts at 6, a value none of the parameters would produce, so an untouched field
  // can be told from a written one.
  TDriveGeometry geometry{6, 6, 6, 6, 6, 6, 6};
  EXPECT_FALSE(access.GetDriveGeometry(3, geometry));
  EXPECT_EQ(m_Api->Ioctls.size(), 2U);
  EXPECT_EQ(geometry.TotalSectors, 1000000U);
  EXPECT_EQ(geometry.BytesPerSector, 512U);
  EXPECT_EQ(geometry.Kind, 6);
  EXPECT_EQ(geometry.Removable, 6);
  EXPECT_EQ(geometry.Cylinders, 6U);
  EXPECT_EQ(geometry.TracksPerCylinder, 6U);
  EXPECT_EQ(geometry.SectorsPerTrack, 6U);
}

// The mirror of the previous case: a failure in the first pass is not final, and the second pass
// alone is enough for success and for all the fields.
TEST_F(WinVwin32DriveAccessTest, FirstPassFailingStillRunsTheSecond) {
  m_Api->DefaultParams = FixedDisk();
  TVwin32DriveAccess access = MakeAccess(true);
  TDriveGeometry geometry;
  EXPECT_TRUE(access.GetDriveGeometry(3, geometry));
  EXPECT_EQ(geometry.TotalSectors, 1000000U);
  EXPECT_EQ(geometry.Kind, 3);
}

// Sector size and total are maximised separately, so the two results may stem from different
// passes. Here 2,048 comes from the medium and 1,000,000 from the defaults, a pair that neither
// block holds by itself.
TEST_F(WinVwin32DriveAccessTest, MaximaAreTakenAcrossBothPasses) {
  TDeviceParams medium = FixedDisk();
  medium.BytesPerSector = 2048;
  medium.TotalSectors32 = 500;
  medium.Cylinders = 1;
  TDeviceParams fallback = FixedDisk();
  fallback.BytesPerSector = 512;
  m_Api->MediumParams = medium;
  m_Api->DefaultParams = fallback;
  TVwin32DriveAccess access = MakeAccess(true);
  TDriveGeometry geometry;
  ASSERT_TRUE(access.GetDriveGeometry(3, geometry));
  EXPECT_EQ(geometry.BytesPerSector, 2048U);
  EXPECT_EQ(geometry.TotalSectors, 1000000U);
  EXPECT_EQ(geometry.Cylinders, 992U);  // the second pass's block
  // Reads of that drive are sized by the sector the query found.
  std::vector<std::uint8_t> buffer(2048);
  // Two sectors now need 4,096 bytes, so the read is refused. With the initial 512-byte assumption
  // it would have been let through, and the driver could write past the buffer.
  EXPECT_FALSE(access.ReadSectors(3, 0, 2, buffer.data(), buffer.size()));
  EXPECT_TRUE(access.ReadSectors(3, 0, 1, buffer.data(), buffer.size()));
}

// The running maxima begin at zero and are stored whatever happens, so total failure overwrites
// the caller's sector figures with zeros, while the descriptive fields keep what they held.
TEST_F(WinVwin32DriveAccessTest, BothPassesFailingLeaveZeroTotalsAndTheRestUntouched) {
  TVwin32DriveAccess access = MakeAccess(true);
  TDriveGeometry geometry{6, 6, 6, 6, 6, 6, 6};
  EXPECT_FALSE(access.GetDriveGeometry(3, geometry));
  EXPECT_EQ(geometry.TotalSectors, 0U);
  EXPECT_EQ(geometry.BytesPerSector, 0U);
  EXPECT_EQ(geometry.Kind, 6);
  EXPECT_EQ(geometry.Cylinders, 6U);
}

// One row of the mapping table: the device type and attributes go in, the expected Kind and
// Removable come out.
struct TDeviceTypeCase {
  std::uint8_t DeviceType;
  std::uint16_t Attributes;
  std::uint16_t Kind;
  std::uint16_t Removable;
};

class WinVwin32DeviceTypeTest : public ::testing::TestWithParam<TDeviceTypeCase> {};

TEST_P(WinVwin32DeviceTypeTest, MapsToKindAndRemovable) {
  auto api = std::make_shared<TFakeWinApi>();
  TDeviceParams params = FixedDisk();
  params.DeviceType = GetParam().DeviceType;
  params.DeviceAttributes = GetParam().Attributes;
  api->MediumParams = params;
  api->DefaultParams = params;
  TVwin32DriveAccess access(api, api->CreateFileA("\\\\.\\vwin32", 0, 0, 0, kFileFlagDeleteOnClose), true);
  TDriveGeometry geometry;
  // A starting value that no mapped type yields. Where the table expects 9, Kind must have been
  // left alone.
  geometry.Kind = 9;
  ASSERT_TRUE(access.GetDriveGeometry(2, geometry));
  EXPECT_EQ(geometry.Kind, GetParam().Kind);
  EXPECT_EQ(geometry.Removable, GetParam().Removable);
}

// In each row Removable is the inverse of attribute bit 0. Types 6 and 9 also change Kind with it:
// 2 when removable, 0 when fixed. Type 10 has no mapping, so Kind keeps its 9 while Removable is
// still set.
INSTANTIATE_TEST_SUITE_P(
    WinTable, WinVwin32DeviceTypeTest,
    ::testing::Values(TDeviceTypeCase{0, 0, 1, 1}, TDeviceTypeCase{2, 0, 1, 1}, TDeviceTypeCase{4, 0, 1, 1},
                      TDeviceTypeCase{7, 0, 1, 1}, TDeviceTypeCase{8, 0, 1, 1}, TDeviceTypeCase{5, 1, 3, 0},
                      TDeviceTypeCase{5, 0, 3, 1}, TDeviceTypeCase{6, 0, 2, 1}, TDeviceTypeCase{6, 1, 0, 0},
                      TDeviceTypeCase{9, 0, 2, 1}, TDeviceTypeCase{9, 1, 0, 0}, TDeviceTypeCase{10, 1, 9, 0},
                      TDeviceTypeCase{10, 0, 9, 1}));

// The second call must find nothing left to close, since closing a handle value twice could hit an
// unrelated handle that has since been given the same number.
TEST_F(WinVwin32DriveAccessTest, CloseDevicesClosesTheDeviceOnce) {
  TVwin32DriveAccess access = MakeAccess(true);
  access.CloseDevices();
  access.CloseDevices();
  EXPECT_EQ(m_Api->Closed.size(), 1U);
  EXPECT_EQ(m_Api->OpenHandles(), 0U);
}

TEST(WinVwin32Blocks, RegisterBlockIsSevenLittleEndianWordsInOrder) {
  TDiocRegisters registers;
  // Each byte value equals its offset plus one, so the loop below checks field order and byte
  // order together. EBX comes first and EAX fourth, which is the order the driver reads.
  registers.reg_EBX = 0x04030201;
  registers.reg_EDX = 0x08070605;
  registers.reg_ECX = 0x0C0B0A09;
  registers.reg_EAX = 0x100F0E0D;
  registers.reg_EDI = 0x14131211;
  registers.reg_ESI = 0x18171615;
  registers.reg_Flags = 0x1C1B1A19;
  const TDiocRegistersBlock block = PackRegisters(registers);
  ASSERT_EQ(block.size(), 28U);
  for (std::size_t k = 0; k < block.size(); ++k) EXPECT_EQ(block[k], k + 1) << k;
  EXPECT_EQ(UnpackRegisters(block.data()).reg_Flags, 0x1C1B1A19U);
}

// Several fields start at odd offsets, such as 7 and 15, so the block has to be taken apart byte
// by byte rather than overlaid with a naturally aligned structure.
TEST(WinVwin32Blocks, DeviceParamsFieldsSitAtTheirOffsets) {
  TDeviceParamsBlock block{};
  block[1] = 5;
  block[2] = 0x01;
  block[4] = 0xE0;
  // Low byte first: 0x03E0 is 992.
  block[5] = 0x03;  // 992 cylinders
  block[7] = 0x00;
  block[8] = 0x02;  // 512 bytes per sector
  block[15] = 0x40;
  block[16] = 0x0B;  // 2880
  block[20] = 63;
  block[22] = 16;
  block[28] = 0x40;
  block[29] = 0x42;
  // The three bytes make 0x0F4240, and the fourth stays zero.
  block[30] = 0x0F;  // 1,000,000
  const TDeviceParams params = UnpackDeviceParams(block.data());
  EXPECT_EQ(params.DeviceType, 5);
  EXPECT_EQ(params.DeviceAttributes, 1);
  EXPECT_EQ(params.Cylinders, 992);
  EXPECT_EQ(params.BytesPerSector, 512);
  EXPECT_EQ(params.TotalSectors16, 2880);
  EXPECT_EQ(params.SectorsPerTrack, 63);
  EXPECT_EQ(params.Heads, 16);
  EXPECT_EQ(params.TotalSectors32, 1000000U);
  // Packing must return the identical block, which also proves that bytes belonging to no field
  // come out as zero.
  EXPECT_EQ(PackDeviceParams(params), block);
  EXPECT_EQ(block.size(), 38U);
}

TEST(WinVwin32Blocks, DiskGeometryIsTwentyFourBytes) {
  // The cylinder count is 64 bits wide, so its 2 lands in byte 0 and its 1 in byte 4. The four
  // 32-bit fields follow from byte 8, and 512 is 0x200, which puts the 2 in byte 21.
  const TDiskGeometryBlock block = PackDiskGeometry({0x0000000100000002ULL, 12, 255, 63, 512});
  ASSERT_EQ(block.size(), 24U);
  EXPECT_EQ(block[0], 2);
  EXPECT_EQ(block[4], 1);
  EXPECT_EQ(block[8], 12);
  EXPECT_EQ(block[12], 255);
  EXPECT_EQ(block[16], 63);
  EXPECT_EQ(block[21], 2);
}

}  // namespace
}  // namespace salvora::win32
