// SPDX-License-Identifier: GPL-3.0-or-later
// The POSIX sector source over image files and block devices.
#include "media/posix/ImageFileSource.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "media/posix/Platform.h"

namespace salvora::posix {
namespace {

namespace fs = std::filesystem;

class ImageFileSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "salvora-media-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    m_Dir = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(m_Dir, ec);
  }

  // An image of `size` bytes whose byte k is (k / 512 * 7 + k) mod 251.
  std::string MakeImage(const std::string& name, std::size_t size) {
    const fs::path path = m_Dir / name;
    std::vector<char> bytes(size);
    for (std::size_t k = 0; k < size; ++k) bytes[k] = static_cast<char>((k / 512 * 7 + k) % 251);
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(size));
    return path.string();
  }

  static std::uint8_t Expected(std::size_t k) { return static_cast<std::uint8_t>((k / 512 * 7 + k) % 251); }

  fs::path m_Dir;
};

TEST_F(ImageFileSourceTest, ReadsTheRequestedSectorsInOrder) {
  const std::string path = MakeImage("card.img", 8 * 512);
  int error = -1;
  auto source = TImageFileSource::Open(path, 0, error);
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(error, 0);
  EXPECT_FALSE(source->IsBlockDevice());

  std::vector<std::uint8_t> buffer(3 * 512, 0xEE);
  ASSERT_TRUE(source->ReadSectors(2, 3, buffer.data(), buffer.size()));
  for (std::size_t k = 0; k < buffer.size(); ++k) ASSERT_EQ(buffer[k], Expected(2 * 512 + k)) << "byte " << k;

  ASSERT_TRUE(source->ReadSectors(7, 1, buffer.data(), buffer.size()));
  EXPECT_EQ(buffer[0], Expected(7 * 512));
  EXPECT_EQ(buffer[511], Expected(8 * 512 - 1));
  EXPECT_EQ(source->LastErrorCode(), 0);
}

TEST_F(ImageFileSourceTest, GeometryOfAnImageCountsAPartialLastSectorAsOne) {
  struct TCase {
    std::size_t Bytes;
    std::uint32_t SectorSize;  // 0: the default
    std::uint64_t Sectors;
  };
  const TCase cases[] = {
      {3 * 512 + 100, 0, 4},  // the last sector: 100 bytes of the image, 412 zeros
      {3 * 512, 0, 3},
      {1, 0, 1},
      {511, 0, 1},
      {3 * 512 + 511, 0, 4},
      {5 * 2048 + 512, 2048, 6},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Bytes) + " bytes, sector size " + std::to_string(c.SectorSize));
    const std::string path = MakeImage("partial.img", c.Bytes);
    int error = 0;
    auto source = TImageFileSource::Open(path, c.SectorSize, error);
    ASSERT_NE(source, nullptr);
    TDriveGeometry geometry;
    geometry.Cylinders = 99;
    ASSERT_TRUE(source->GetDriveGeometry(geometry));
    const std::uint32_t size = source->SectorSize();
    EXPECT_EQ(geometry.BytesPerSector, size);
    EXPECT_EQ(geometry.TotalSectors, c.Sectors);
    EXPECT_EQ(geometry.Cylinders, 0U);

    // The last two sectors in one read: the image's bytes, then zeros.
    const std::uint64_t first = c.Sectors >= 2 ? c.Sectors - 2 : 0;
    const auto count = static_cast<std::uint32_t>(c.Sectors - first);
    std::vector<std::uint8_t> buffer(count * size, 0xEE);
    ASSERT_TRUE(source->ReadSectors(first, count, buffer.data(), buffer.size()));
    for (std::size_t k = 0; k < buffer.size(); ++k) {
      const std::size_t position = first * size + k;
      ASSERT_EQ(buffer[k], position < c.Bytes ? Expected(position) : 0) << "byte " << position;
    }
    EXPECT_FALSE(source->ReadSectors(c.Sectors, 1, buffer.data(), buffer.size())) << "past the last sector";
    EXPECT_EQ(source->LastErrorCode(), EINVAL);
  }
}

TEST_F(ImageFileSourceTest, ReadThatWouldNotFitTheBufferIsRefused) {
  const std::string path = MakeImage("card.img", 8 * 512);
  int error = 0;
  auto source = TImageFileSource::Open(path, 4096, error);  // sectors larger than the caller expects
  ASSERT_NE(source, nullptr);
  std::vector<std::uint8_t> buffer(2 * 512 + 1, 0xEE);
  EXPECT_FALSE(source->ReadSectors(0, 1, buffer.data(), buffer.size()));
  EXPECT_EQ(source->LastErrorCode(), ENOBUFS);
  EXPECT_EQ(buffer[0], 0xEE) << "nothing is read";
  buffer.resize(4096);
  EXPECT_TRUE(source->ReadSectors(0, 1, buffer.data(), buffer.size()));
}

TEST_F(ImageFileSourceTest, ReadsPastTheEndFail) {
  const std::string path = MakeImage("small.img", 4 * 512);
  int error = 0;
  auto source = TImageFileSource::Open(path, 0, error);
  ASSERT_NE(source, nullptr);
  std::vector<std::uint8_t> buffer(8 * 512);
  EXPECT_FALSE(source->ReadSectors(3, 2, buffer.data(), buffer.size()));
  EXPECT_EQ(source->LastErrorCode(), EINVAL);
  EXPECT_FALSE(source->ReadSectors(4, 1, buffer.data(), buffer.size()));
  EXPECT_FALSE(source->ReadSectors(UINT64_MAX, 1, buffer.data(), buffer.size()));
  EXPECT_FALSE(source->ReadSectors(0, 0, buffer.data(), buffer.size()));
  // A failure leaves the source usable.
  EXPECT_TRUE(source->ReadSectors(0, 4, buffer.data(), buffer.size()));
  EXPECT_EQ(source->LastErrorCode(), 0);
  EXPECT_EQ(buffer[4 * 512 - 1], Expected(4 * 512 - 1));
}

TEST_F(ImageFileSourceTest, SectorSizeCanBeChosen) {
  const std::string path = MakeImage("cd.img", 5 * 2048 + 512);
  int error = 0;
  auto source = TImageFileSource::Open(path, 2048, error);
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->SectorSize(), 2048U);
  TDriveGeometry geometry;
  ASSERT_TRUE(source->GetDriveGeometry(geometry));
  EXPECT_EQ(geometry.BytesPerSector, 2048U);
  EXPECT_EQ(geometry.TotalSectors, 6U) << "the last 512 bytes make a sector of their own";

  std::vector<std::uint8_t> buffer(2048);
  ASSERT_TRUE(source->ReadSectors(4, 1, buffer.data(), buffer.size()));
  EXPECT_EQ(buffer[0], Expected(4 * 2048));
  EXPECT_EQ(buffer[2047], Expected(5 * 2048 - 1));
  EXPECT_FALSE(source->ReadSectors(6, 1, buffer.data(), buffer.size()));
}

TEST_F(ImageFileSourceTest, RejectsSectorSizesThatAreNoPowerOfTwoOrOutOfRange) {
  const std::string path = MakeImage("any.img", 4096);
  for (const std::uint32_t size : {1U, 64U, 1000U, 513U, 131072U}) {
    int error = 0;
    EXPECT_EQ(TImageFileSource::Open(path, size, error), nullptr) << size;
    EXPECT_EQ(error, EINVAL) << size;
  }
  int error = 0;
  EXPECT_NE(TImageFileSource::Open(path, 4096, error), nullptr);
}

TEST_F(ImageFileSourceTest, MissingFileReportsTheSystemError) {
  int error = 0;
  EXPECT_EQ(TImageFileSource::Open((m_Dir / "absent.img").string(), 0, error), nullptr);
  EXPECT_EQ(error, ENOENT);
  error = 0;
  EXPECT_EQ(OpenSectorSource((m_Dir / "absent.img").string(), 0, error), nullptr);
  EXPECT_EQ(error, ENOENT);
}

TEST_F(ImageFileSourceTest, FolderIsNoSource) {
  int error = 0;
  EXPECT_EQ(TImageFileSource::Open(m_Dir.string(), 0, error), nullptr);
  EXPECT_EQ(error, EISDIR);
}

TEST_F(ImageFileSourceTest, EmptyImageHasNoSectors) {
  const std::string path = MakeImage("empty.img", 0);
  int error = 0;
  auto source = OpenSectorSource(path, 0, error);
  ASSERT_NE(source, nullptr);
  TDriveGeometry geometry;
  EXPECT_TRUE(source->GetDriveGeometry(geometry));
  EXPECT_EQ(geometry.TotalSectors, 0U);
  std::uint8_t sector[512];
  EXPECT_FALSE(source->ReadSectors(0, 1, sector, sizeof sector));
}

TEST_F(ImageFileSourceTest, ImageNeverHoldsAFolderBesideIt) {
  const std::string path = MakeImage("card.img", 4 * 512);
  int error = 0;
  auto source = OpenSectorSource(path, 0, error);
  ASSERT_NE(source, nullptr);
  EXPECT_FALSE(source->HoldsFolder(m_Dir.string()));
  EXPECT_FALSE(source->HoldsFolder((m_Dir / "recovered" / "deeper").string()));
  EXPECT_FALSE(source->HoldsFolder("relative/folder"));
}

TEST_F(ImageFileSourceTest, DeviceContainsItself) {
  EXPECT_TRUE(DeviceContains(makedev(7, 0), makedev(7, 0)));
  EXPECT_FALSE(DeviceContains(makedev(7, 0), makedev(0, 0)));
}

// The block device that holds the temporary folder, opened through a device
// node made beside it. Needs root (mknod); skipped elsewhere.
TEST_F(ImageFileSourceTest, BlockDeviceHoldsAFolderOnItsFileSystem) {
  struct stat folder {};
  ASSERT_EQ(::stat(m_Dir.c_str(), &folder), 0);
  const std::string sys = "/sys/dev/block/" + std::to_string(major(folder.st_dev)) + ":" +
                          std::to_string(minor(folder.st_dev));
  if (!fs::exists(sys)) GTEST_SKIP() << "the temporary folder is on no block device";
  const fs::path node = m_Dir / "disk";
  if (::mknod(node.c_str(), S_IFBLK | 0400, folder.st_dev) != 0) GTEST_SKIP() << "cannot make a device node";
  int error = 0;
  auto source = TImageFileSource::Open(node.string(), 0, error);
  if (source == nullptr) GTEST_SKIP() << "cannot open the device: " << error;

  EXPECT_TRUE(source->IsBlockDevice());
  TDriveGeometry geometry;
  ASSERT_TRUE(source->GetDriveGeometry(geometry));
  EXPECT_GT(geometry.TotalSectors, 0U);
  EXPECT_GE(geometry.BytesPerSector, 512U);
  std::vector<std::uint8_t> buffer(geometry.BytesPerSector * 2);
  EXPECT_TRUE(source->ReadSectors(0, 2, buffer.data(), buffer.size()));
  EXPECT_TRUE(source->HoldsFolder(m_Dir.string()));
  EXPECT_TRUE(source->HoldsFolder((m_Dir / "not" / "yet" / "made").string()));

  // A whole disk holds the folders of its partitions too.
  if (fs::exists(sys + "/partition")) {
    std::uint64_t disk = 0;
    std::ifstream in(fs::canonical(sys).parent_path() / "dev");
    unsigned int maj = 0;
    unsigned int min = 0;
    char colon = 0;
    ASSERT_TRUE(in >> maj >> colon >> min);
    disk = makedev(maj, min);
    EXPECT_TRUE(DeviceContains(disk, folder.st_dev));
    EXPECT_FALSE(DeviceContains(folder.st_dev, disk)) << "a partition does not hold its disk";
  }
}

}  // namespace
}  // namespace salvora::posix
