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
#include <map>
#include <string>
#include <vector>

#include "fakes/TempFolder.h"
#include "media/LoopDevice.h"
#include "media/posix/Platform.h"

namespace salvora::posix {
namespace {

namespace fs = std::filesystem;

// Each test works in a temporary folder of its own, so image names may repeat from test to test.
class ImageFileSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "salvora-media-XXXXXX").string();
    // mkdtemp replaces the six X in place, so it needs a writable string, and `pattern` holds the
    // real name only after the call.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    m_Dir = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code overload does not throw when something cannot be removed. Symbolic links are
    // removed and not followed, so the links that tests make in here lead to nothing outside being
    // deleted.
    fs::remove_all(m_Dir, ec);
  }

  // An image of `size` bytes whose byte k is (k / 512 * 7 + k) mod 251.
  std::string MakeImage(const std::string& name, std::size_t size) {
    const fs::path path = m_Dir / name;
    std::vector<char> bytes(size);
    // The factor 7 shifts the pattern from sector to sector: sector 0 begins with 0, sector 1 with
    // (7 + 512) mod 251 = 17, sector 2 with 34. A read from a neighbouring sector is therefore
    // wrong from its first byte.
    for (std::size_t k = 0; k < size; ++k) bytes[k] = static_cast<char>((k / 512 * 7 + k) % 251);
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // a test opens the path.
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(size));
    return path.string();
  }

  // The byte at offset `k` from the start of the image, not of the buffer. The formula must stay
  // the same as in MakeImage.
  static std::uint8_t Expected(std::size_t k) { return static_cast<std::uint8_t>((k / 512 * 7 + k) % 251); }

  fs::path m_Dir;
};

TEST_F(ImageFileSourceTest, ReadsTheRequestedSectorsInOrder) {
  const std::string path = MakeImage("card.img", 8 * 512);
  // Starts at a value other than 0, so the check below shows that a successful Open sets it.
  int error = -1;
  auto source = TImageFileSource::Open(path, 0, error);
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(error, 0);
  EXPECT_FALSE(source->IsBlockDevice());

  std::vector<std::uint8_t> buffer(3 * 512, 0xEE);
  // Sectors 2 to 4 are bytes 1024 to 2559 of the image, so buffer byte k is image byte 1024 + k.
  ASSERT_TRUE(source->ReadSectors(2, 3, buffer.data(), buffer.size()));
  for (std::size_t k = 0; k < buffer.size(); ++k) ASSERT_EQ(buffer[k], Expected(2 * 512 + k)) << "byte " << k;

  // Sector 7 is the last of the eight. The buffer may be larger than the read needs; here it has
  // room for three sectors.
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
    // A planted value: an image has no cylinders, so the call must overwrite the field with 0 and
    // not leave it as it was.
    geometry.Cylinders = 99;
    ASSERT_TRUE(source->GetDriveGeometry(geometry));
    // Asked of the source, because a 0 in the table only stands for the default.
    const std::uint32_t size = source->SectorSize();
    EXPECT_EQ(geometry.BytesPerSector, size);
    EXPECT_EQ(geometry.TotalSectors, c.Sectors);
    EXPECT_EQ(geometry.Cylinders, 0U);

    // The last two sectors in one read: the image's bytes, then zeros.
    const std::uint64_t first = c.Sectors >= 2 ? c.Sectors - 2 : 0;
    // Two sectors, or one if the image has no more. For 1636 bytes there are 4 sectors, so sectors
    // 2 and 3 are read, bytes 1024 to 2047; the image ends at 1636, so the buffer must be zero
    // from offset 612 on.
    const auto count = static_cast<std::uint32_t>(c.Sectors - first);
    // Filled with a value other than 0, so the zeros after the image's end must have been written
    // by the read.
    std::vector<std::uint8_t> buffer(count * size, 0xEE);
    ASSERT_TRUE(source->ReadSectors(first, count, buffer.data(), buffer.size()));
    for (std::size_t k = 0; k < buffer.size(); ++k) {
      const std::size_t position = first * size + k;
      ASSERT_EQ(buffer[k], position < c.Bytes ? Expected(position) : 0) << "byte " << position;
    }
    // Sectors count from 0, so the total is itself the first number past the end.
    EXPECT_FALSE(source->ReadSectors(c.Sectors, 1, buffer.data(), buffer.size())) << "past the last sector";
    EXPECT_EQ(source->LastErrorCode(), EINVAL);
  }
}

TEST_F(ImageFileSourceTest, ReadThatWouldNotFitTheBufferIsRefused) {
  const std::string path = MakeImage("card.img", 8 * 512);
  int error = 0;
  auto source = TImageFileSource::Open(path, 4096, error);  // sectors larger than the caller expects
  ASSERT_NE(source, nullptr);
  // Room for two sectors of 512 bytes but not for one of 4096. The buffer size has to be checked
  // against the source's own sector size.
  std::vector<std::uint8_t> buffer(2 * 512 + 1, 0xEE);
  EXPECT_FALSE(source->ReadSectors(0, 1, buffer.data(), buffer.size()));
  EXPECT_EQ(source->LastErrorCode(), ENOBUFS);
  EXPECT_EQ(buffer[0], 0xEE) << "nothing is read";
  // The image is exactly one sector of 4096 bytes, so with a large enough buffer the same source
  // can read it.
  buffer.resize(4096);
  EXPECT_TRUE(source->ReadSectors(0, 1, buffer.data(), buffer.size()));
}

TEST_F(ImageFileSourceTest, ReadsPastTheEndFail) {
  const std::string path = MakeImage("small.img", 4 * 512);
  int error = 0;
  auto source = TImageFileSource::Open(path, 0, error);
  ASSERT_NE(source, nullptr);
  std::vector<std::uint8_t> buffer(8 * 512);
  // Sector 3 exists but sector 4 does not. The read fails as a whole and is not shortened to the
  // part that exists.
  EXPECT_FALSE(source->ReadSectors(3, 2, buffer.data(), buffer.size()));
  EXPECT_EQ(source->LastErrorCode(), EINVAL);
  EXPECT_FALSE(source->ReadSectors(4, 1, buffer.data(), buffer.size()));
  // Here first + count wraps round to 0, so a range check that adds the two would let the read
  // through.
  EXPECT_FALSE(source->ReadSectors(UINT64_MAX, 1, buffer.data(), buffer.size()));
  // A read of no sectors counts as a failure, not as a success with nothing to do.
  EXPECT_FALSE(source->ReadSectors(0, 0, buffer.data(), buffer.size()));
  // A failure leaves the source usable.
  EXPECT_TRUE(source->ReadSectors(0, 4, buffer.data(), buffer.size()));
  // The code describes the latest call: a successful read sets it back to 0 after the failures
  // above.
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
  // With sectors of 2048 bytes, sector 4 starts at byte 8192 and is the last full one; sector 5
  // holds the remaining 512 bytes.
  ASSERT_TRUE(source->ReadSectors(4, 1, buffer.data(), buffer.size()));
  EXPECT_EQ(buffer[0], Expected(4 * 2048));
  EXPECT_EQ(buffer[2047], Expected(5 * 2048 - 1));
  EXPECT_FALSE(source->ReadSectors(6, 1, buffer.data(), buffer.size()));
}

TEST_F(ImageFileSourceTest, RejectsSectorSizesThatAreNoPowerOfTwoOrOutOfRange) {
  const std::string path = MakeImage("any.img", 4096);
  // 1 and 64 are powers of two but too small, 131072 is one but too large, and 513 and 1000 lie
  // between but are no powers of two.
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
  // Reset, so that the next check cannot pass on the code left by the first call.
  error = 0;
  EXPECT_EQ(OpenSectorSource((m_Dir / "absent.img").string(), 0, error), nullptr);
  EXPECT_EQ(error, ENOENT);
}

// On Linux a folder can be opened for reading, so a successful open alone does not make a source.
// The refusal carries a code of its own.
TEST_F(ImageFileSourceTest, FolderIsNoSource) {
  int error = 0;
  EXPECT_EQ(TImageFileSource::Open(m_Dir.string(), 0, error), nullptr);
  EXPECT_EQ(error, EISDIR);
}

// An image of no bytes still opens and reports a geometry; with no sectors, even sector 0 lies
// past the end.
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

// Lying in the same folder as the image is not being held by it. The answer is the same for a
// folder that exists, one not made yet and a relative path.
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
  // Major number 7 belongs to Linux's loop devices. Major 0 is used for file systems without a
  // block device, so no device can contain it.
  EXPECT_TRUE(DeviceContains(makedev(7, 0), makedev(7, 0)));
  EXPECT_FALSE(DeviceContains(makedev(7, 0), makedev(0, 0)));
}

// A sysfs tree of our own, laid out as the kernel lays it out: devices/NAME
// for each device (a partition's folder inside its disk's), block/NAME and
// dev/block/MAJOR:MINOR linking to them, holders/ linking to the devices built
// on one.
class TFakeSysfs {
 public:
  explicit TFakeSysfs(fs::path root) : m_Root(std::move(root)) {
    fs::create_directories(m_Root / "devices");
    fs::create_directories(m_Root / "block");
    fs::create_directories(m_Root / "dev" / "block");
  }

  [[nodiscard]] std::string Root() const { return m_Root.string(); }

  /// A device `name` with number `device`; with `disk`, a partition of it.
  void AddDevice(const std::string& name, std::uint64_t device, const std::string& disk = "") {
    // A partition's disk must have been added before it; otherwise at() throws std::out_of_range.
    const fs::path folder = disk.empty() ? m_Root / "devices" / name : m_Folders.at(disk) / name;
    // Every device gets a holders folder, if only an empty one, because AddHolder puts its links
    // there.
    fs::create_directories(folder / "holders");
    std::ofstream(folder / "dev") << major(device) << ":" << minor(device) << "\n";
    // Only a whole disk is linked from block/. A partition is marked by its "partition" file
    // instead, the same file the block device test looks for in the real sysfs.
    if (disk.empty()) {
      fs::create_directory_symlink(folder, m_Root / "block" / name);
    } else {
      std::ofstream(folder / "partition") << "1\n";
    }
    // The link's name is the number, such as "7:201", so a device number alone is enough to find
    // the folder.
    fs::create_directory_symlink(folder, m_Root / "dev" / "block" /
                                             (std::to_string(major(device)) + ":" + std::to_string(minor(device))));
    m_Folders[name] = folder;
  }
  /// `holder` is built on `name` (device mapper, RAID).
  void AddHolder(const std::string& name, const std::string& holder) {
    // Both devices must have been added already. The link sits in the lower device's folder and
    // points to the one above it.
    fs::create_directory_symlink(m_Folders.at(holder), m_Folders.at(name) / "holders" / holder);
  }
  /// The loop device `name` reads the file at `text`, as the kernel writes it.
  void SetBackingFile(const std::string& name, const std::string& text) {
    // The loop folder is made only here, so a device without this call looks like one with no file
    // attached.
    fs::create_directories(m_Folders.at(name) / "loop");
    std::ofstream(m_Folders.at(name) / "loop" / "backing_file") << text << "\n";
  }

 private:
  fs::path m_Root;
  std::map<std::string, fs::path> m_Folders;
};

TEST_F(ImageFileSourceTest, ImageHoldsAFolderOnTheLoopDeviceItBacks) {
  // The folder lies on a real file system; the fake tree puts that file
  // system on a loop device, on its partition or on a device built on it.
  const fs::path out = m_Dir / "out";
  fs::create_directories(out / "sub");
  struct stat folder {};
  ASSERT_EQ(::stat(out.c_str(), &folder), 0);
  // The real number of the file system under the temporary folder. Each layout gives it to a
  // different fake device, and so decides where the folder seems to lie.
  const std::uint64_t fsDevice = folder.st_dev;
  // Numbers for devices that must not be the folder's own; the assertions below stop the test if
  // the machine happens to use one of them.
  const std::uint64_t loopDevice = makedev(7, 201);
  const std::uint64_t otherDevice = makedev(7, 202);
  ASSERT_NE(fsDevice, loopDevice);
  ASSERT_NE(fsDevice, otherDevice);

  const std::string image = MakeImage("live.img", 8 * 512);
  // A second name for the same inode. The image and its backing file have to be matched as files,
  // since comparing paths would miss this case and the linked folder.
  fs::create_hard_link(image, m_Dir / "live-link.img");
  fs::create_directory_symlink(m_Dir, m_Dir / "alias");
  const std::string copy = MakeImage("copy.img", 8 * 512);  // the same bytes, another file

  enum class TLayout { FileSystemOnTheLoop, OnItsPartition, OnADeviceBuiltOnIt, Elsewhere, NothingAttached };
  struct TCase {
    const char* Name;
    std::string Backing;  // as backing_file names it
    TLayout Layout;
    // The expected answer for `out` and for everything below it.
    bool Holds;
  };
  const TCase cases[] = {
      {"by its own path", image, TLayout::FileSystemOnTheLoop, true},
      {"by a hard link", (m_Dir / "live-link.img").string(), TLayout::FileSystemOnTheLoop, true},
      {"through a linked folder", (m_Dir / "alias" / "." / "live.img").string(), TLayout::FileSystemOnTheLoop, true},
      {"on the loop's partition", image, TLayout::OnItsPartition, true},
      {"on a device built on the loop", image, TLayout::OnADeviceBuiltOnIt, true},
      {"another file with the same bytes", copy, TLayout::FileSystemOnTheLoop, false},
      {"a file that is gone", (m_Dir / "gone.img").string(), TLayout::FileSystemOnTheLoop, false},
      {"the loop holds another file system", image, TLayout::Elsewhere, false},
      {"nothing attached", "", TLayout::FileSystemOnTheLoop, false},
  };
  int index = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case builds a fresh tree, sys0, sys1 and so on, because making a link that already
    // exists would throw.
    TFakeSysfs sys(m_Dir / ("sys" + std::to_string(index++)));
    sys.AddDevice("sda", otherDevice);  // a disk that is no loop device
    switch (c.Layout) {
      case TLayout::FileSystemOnTheLoop:
        sys.AddDevice("loop3", fsDevice);
        break;
      case TLayout::OnItsPartition:
        sys.AddDevice("loop3", loopDevice);
        // The folder's number belongs to the partition, while the image backs the whole of loop3.
        // The answer has to be found by way of the partition's disk.
        sys.AddDevice("loop3p1", fsDevice, "loop3");
        break;
      case TLayout::OnADeviceBuiltOnIt:
        sys.AddDevice("loop3", loopDevice);
        sys.AddDevice("dm-0", fsDevice);
        // Follows both AddDevice calls, as it looks up both names. The folder lies on dm-0, and
        // only this link ties dm-0 to loop3.
        sys.AddHolder("loop3", "dm-0");
        break;
      case TLayout::Elsewhere:
      case TLayout::NothingAttached:
        // The folder's number now appears nowhere in the tree, so the attached image cannot be
        // what holds the folder.
        sys.AddDevice("loop3", loopDevice);
        break;
    }
    if (!c.Backing.empty()) sys.SetBackingFile("loop3", c.Backing);

    int error = 0;
    // The last argument makes the source look in the fake tree and not in the machine's own sysfs.
    auto source = TImageFileSource::Open(image, 0, error, sys.Root());
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->HoldsFolder(out.string()), c.Holds);
    EXPECT_EQ(source->HoldsFolder((out / "sub").string()), c.Holds);
    // None of these folders exist, so the answer has to come from the nearest parent that does,
    // `out`.
    EXPECT_EQ(source->HoldsFolder((out / "not" / "yet" / "made").string()), c.Holds);
  }
}

// The block device that holds the temporary folder, opened through a device
// node made beside it. Needs root (mknod); skipped elsewhere.
TEST_F(ImageFileSourceTest, BlockDeviceHoldsAFolderOnItsFileSystem) {
  struct stat folder {};
  ASSERT_EQ(::stat(m_Dir.c_str(), &folder), 0);
  const std::string sys = "/sys/dev/block/" + std::to_string(major(folder.st_dev)) + ":" +
                          std::to_string(minor(folder.st_dev));
  // File systems such as tmpfs report a device number that has no entry here, so there would be no
  // device to open.
  if (!fs::exists(sys)) GTEST_SKIP() << "the temporary folder is on no block device";
  const fs::path node = m_Dir / "disk";
  // The node carries the folder's own device number, so opening it opens the device under the file
  // system. It lies in the temporary folder and goes away with it.
  if (::mknod(node.c_str(), S_IFBLK | 0400, folder.st_dev) != 0) GTEST_SKIP() << "cannot make a device node";
  int error = 0;
  auto source = TImageFileSource::Open(node.string(), 0, error);
  // Making the node can succeed where opening it does not, for example on a file system mounted
  // with nodev.
  if (source == nullptr) GTEST_SKIP() << "cannot open the device: " << error;

  EXPECT_TRUE(source->IsBlockDevice());
  TDriveGeometry geometry;
  ASSERT_TRUE(source->GetDriveGeometry(geometry));
  EXPECT_GT(geometry.TotalSectors, 0U);
  EXPECT_GE(geometry.BytesPerSector, 512U);
  // Sized from the reported geometry, since the device's sectors may be larger than 512 bytes.
  std::vector<std::uint8_t> buffer(geometry.BytesPerSector * 2);
  EXPECT_TRUE(source->ReadSectors(0, 2, buffer.data(), buffer.size()));
  EXPECT_TRUE(source->HoldsFolder(m_Dir.string()));
  EXPECT_TRUE(source->HoldsFolder((m_Dir / "not" / "yet" / "made").string()));

  // A whole disk holds the folders of its partitions too.
  if (fs::exists(sys + "/partition")) {
    std::uint64_t disk = 0;
    // sysfs keeps a partition's folder inside its disk's. Once the link is resolved, the parent is
    // the disk, and its dev file holds the number as "major:minor".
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

// A disk image whose ext2 file system is mounted through a real loop device,
// the way a user mounts live.img. Needs root, losetup, mkfs.ext2 and a kernel
// with ext2; skipped elsewhere.
class MountedImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip leaves SetUp at once and the test body does not run, but TearDown still does. It may
    // therefore find nothing mounted or attached.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    m_Image = m_Folder.Path() / "live.img";
    m_Mount = m_Folder.Path() / "mnt";
    // The mount point has to exist before Mount is called.
    fs::create_directories(m_Mount);
    // An image of 8 MiB. -F makes mkfs.ext2 accept a regular file in place of a block device, and
    // -q keeps it quiet.
    if (!test::MakeFileSystemImage(m_Image, 8 * 1024 * 1024, "ext2", "-q -F")) GTEST_SKIP() << "no mkfs.ext2";
    std::string why;
    // Attached read-only, so that mounting cannot change the image while the tests copy and read
    // it.
    if (!m_Loop.Attach(m_Image, true, why)) GTEST_SKIP() << why;
    if (!m_Mounted.Mount(m_Loop.Path(), m_Mount, "ext2", why)) GTEST_SKIP() << why;
  }
  void TearDown() override {
    // Unmounting comes first, as the mounted file system still uses the loop device. Both calls
    // return true when there was nothing to undo, so a skipped test does not fail here.
    EXPECT_TRUE(m_Mounted.Unmount()) << m_Mount;
    EXPECT_TRUE(m_Loop.Detach()) << m_Loop.Path();
  }

  // Members are destroyed in reverse order: the mount, then the loop device, then this folder.
  // Moving it below them would take the folder away while the image in it is still in use.
  test::TTempFolder m_Folder;
  fs::path m_Image;
  fs::path m_Mount;
  test::TLoopDevice m_Loop;
  test::TReadOnlyMount m_Mounted;
};

TEST_F(MountedImageTest, ImageHoldsTheFoldersOfItsMountedFileSystem) {
  struct stat mounted {};
  ASSERT_EQ(::stat(m_Mount.c_str(), &mounted), 0);
  struct stat beside {};
  ASSERT_EQ(::stat(m_Folder.Path().c_str(), &beside), 0);
  // Without this check a mount that had no effect would leave both folders on one device, and the
  // cases below would fail for a misleading reason.
  ASSERT_NE(mounted.st_dev, beside.st_dev) << "the mount did not take";

  // The symbolic link leads to the attached file itself, so it must answer as live.img does. The
  // copy has the same bytes but backs no device.
  fs::create_symlink(m_Image, m_Folder.Path() / "alias.img");
  fs::copy_file(m_Image, m_Folder.Path() / "copy.img");
  struct TCase {
    const char* Name;
    bool Holds;  // the mounted folders
  };
  const TCase cases[] = {{"live.img", true}, {"alias.img", true}, {"copy.img", false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    int error = 0;
    auto source = TImageFileSource::Open(m_Folder.File(c.Name), 0, error);
    ASSERT_NE(source, nullptr) << error;
    EXPECT_EQ(source->HoldsFolder(m_Mount.string()), c.Holds);
    // These folders do not exist, and the mount is read-only, so nothing could make them. The
    // mount point is the nearest existing parent and decides the answer.
    EXPECT_EQ(source->HoldsFolder((m_Mount / "recovered" / "photos").string()), c.Holds);
    EXPECT_FALSE(source->HoldsFolder(m_Folder.Path().string())) << "a folder beside the image is fine";
  }
}

}  // namespace
}  // namespace salvora::posix
