// SPDX-License-Identifier: GPL-3.0-or-later
// POSIX drives: letters for images and devices, survey facts, reads through the façade.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fakes/TempFolder.h"
#include "media/LoopDevice.h"
#include "media/FileUtils.h"
#include "media/IORoutines.h"
#include "media/posix/DriveTable.h"
#include "media/posix/PosixDriveAccess.h"
#include "media/posix/VolumeInfo.h"

namespace salvora::posix {
namespace {

namespace fs = std::filesystem;

// Byte k of every test medium.
std::uint8_t PatternByte(std::size_t k) { return static_cast<std::uint8_t>((k / 512 * 13 + k) % 253); }

// Byte k depends on k alone, so a test can check a read that starts anywhere by computing
// PatternByte(offset + k), with no copy of the file at hand. The temporary stream closes at the
// end of its statement, so the bytes are in the file when this returns. A size of 0 leaves an
// empty file, which the tests use for a drive without a disc.
void WritePattern(const fs::path& path, std::size_t size) {
  std::vector<char> bytes(size);
  for (std::size_t k = 0; k < size; ++k) bytes[k] = static_cast<char>(PatternByte(k));
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(size));
}

// Replaces what the file held and ends the text with a newline, as sysfs does with its values.
void WriteText(const fs::path& path, const std::string& text) { std::ofstream(path) << text << "\n"; }

// A FAT volume of `bytes` bytes made by mkfs.vfat; false when it is not installed.
bool MakeFatImage(const fs::path& path, std::size_t bytes, const std::string& label, const std::string& serial) {
  // The serial goes in as eight hex digits without a dash: "1A2B3C4D" is expected back as the
  // number 0x1A2B3C4D.
  return test::MakeFileSystemImage(path, bytes, "vfat", "-n " + label + " -i " + serial);
}

// A block-device tree laid out as sysfs lays it out, with device nodes that
// are plain files: class/NAME links to devices/NAME (a partition's folder lies
// inside its disk's), and dev/NAME holds the medium.
class TFakeSystem {
 public:
  // AddDevice relies on these folders: neither making a link nor opening an output file creates a
  // missing parent folder.
  TFakeSystem() {
    fs::create_directories(m_Folder.Path() / "class");
    fs::create_directories(m_Folder.Path() / "devices");
    fs::create_directories(m_Folder.Path() / "dev");
  }

  // Points the table at this tree instead of the host's /sys and /dev, so the machine's own
  // devices stay out of the result.
  [[nodiscard]] TSystemPaths Paths() const {
    TSystemPaths paths;
    paths.SysClassBlock = (m_Folder.Path() / "class").string();
    paths.DevDir = (m_Folder.Path() / "dev").string();
    return paths;
  }
  // Only forms the path; the node need not exist. Tests use it to put a medium in place before
  // AddDevice or long after it.
  [[nodiscard]] fs::path Node(const std::string& name) const { return m_Folder.Path() / "dev" / name; }
  [[nodiscard]] fs::path Folder() const { return m_Folder.Path(); }

  /// `sectors` 512-byte units in sysfs; `removable` < 0 writes no such file
  /// (as for a partition); `nodeBytes` < 0 makes no node.
  void AddDevice(const std::string& name, std::uint64_t sectors, int removable = 0, int readOnly = 0,
                 const std::string& disk = "", long nodeBytes = -1) {
    // A partition lies one level below its disk, as in devices/vda/vda1. Add the disk itself
    // first: this call would make the disk's folder if it were missing, but not the files in it
    // nor its link in class.
    const fs::path folder = disk.empty() ? m_Folder.Path() / "devices" / name
                                         : m_Folder.Path() / "devices" / disk / name;
    fs::create_directories(folder);
    // Numbers run 259:0, 259:1 and so on in the order of the calls, so no two devices of one tree
    // share a number.
    WriteText(folder / "dev", "259:" + std::to_string(m_NextMinor++));
    WriteText(folder / "size", std::to_string(sectors));
    WriteText(folder / "ro", std::to_string(readOnly));
    // A partition gets no such file, so whether it is removable has to come from its disk.
    if (removable >= 0) WriteText(folder / "removable", std::to_string(removable));
    if (!disk.empty()) WriteText(folder / "partition", "1");
    // The link is flat even for a partition: class/sdb1 leads to devices/sdb/sdb1. Making a link
    // that exists already throws, so a name can be added only once per tree.
    fs::create_directory_symlink(folder, m_Folder.Path() / "class" / name);
    // With the default of -1 a node that the test made beforehand stays as it is;
    // LabelAndSerialOfAFatVolume depends on that to keep its FAT volume.
    if (nodeBytes >= 0) WritePattern(Node(name), static_cast<std::size_t>(nodeBytes));
  }

 private:
  test::TTempFolder m_Folder;
  int m_NextMinor = 0;
};

// Puts the whole table into one string, such as "C=loop2 D=card.img ", so a single comparison
// checks letters, order and which devices were left out. A drive without a sysfs name shows the
// file name of its path. Each entry ends with a space, the last one too.
std::string Letters(const TDriveTable& table) {
  std::string text;
  for (const TPosixDrive& drive : table.Drives()) {
    text += drive.Letter;
    text += "=" + (drive.SysName.empty() ? fs::path(drive.Path).filename().string() : drive.SysName) + " ";
  }
  return text;
}

// A sector size of 0 stands for none chosen; the tests below expect an image mapped that way to
// have 512-byte sectors.
TDriveMapping Mapping(char letter, const fs::path& path, std::uint32_t sectorSize = 0) {
  TDriveMapping mapping;
  mapping.Letter = letter;
  mapping.Path = path.string();
  mapping.SectorSize = sectorSize;
  return mapping;
}

// Each test gets a fixture of its own and with it an empty device tree. Devices and images have to
// be in place before Build or BuildError is called, since the table is made from what the tree
// holds at that moment.
class PosixDrivesTest : public ::testing::Test {
 protected:
  // The drive access given to IORoutinesStartup is shared by the whole process. Ending it here
  // keeps one test's drives from reaching the next; it also runs after tests that never started
  // the routines.
  void TearDown() override { IORoutinesShutdown(); }

  // A refused mapping is recorded as a failure with its message, but the test goes on with an
  // empty table, so an empty optional is never dereferenced.
  TDriveTable Build(const std::vector<TDriveMapping>& mappings) {
    std::string error;
    std::optional<TDriveTable> table = TDriveTable::Build(mappings, m_System.Paths(), error);
    EXPECT_TRUE(table.has_value()) << error;
    return table ? *table : TDriveTable{};
  }

  // Passes the message on for the caller to compare. If the build is wrongly accepted, the failure
  // is recorded here.
  std::string BuildError(const std::vector<TDriveMapping>& mappings) {
    std::string error;
    EXPECT_FALSE(TDriveTable::Build(mappings, m_System.Paths(), error).has_value());
    return error;
  }

  TFakeSystem m_System;
};

// The devices are added out of order and the user's D: lies in the middle of the range. In natural
// order they are loop2, loop10, mmcblk0, ram0, sr0, vda, vda1: the first takes C:, D: is stepped
// over, and the rest go on from E:.
TEST_F(PosixDrivesTest, NamedDrivesFirstThenDevicesInNaturalOrderFromC) {
  m_System.AddDevice("vda", 1000);
  m_System.AddDevice("vda1", 900, -1, 0, "vda");
  m_System.AddDevice("loop0", 0);   // nothing attached: left out
  m_System.AddDevice("loop10", 64);
  m_System.AddDevice("loop2", 64);
  m_System.AddDevice("sr0", 0, 1);  // empty optical drive: listed
  m_System.AddDevice("zram0", 0);   // unused: left out
  m_System.AddDevice("ram0", 8192);
  m_System.AddDevice("mmcblk0", 0, 1);  // empty card reader: listed
  const fs::path image = m_System.Folder() / "card.img";
  WritePattern(image, 4096);

  const TDriveTable table = Build({Mapping('D', image)});
  EXPECT_EQ(Letters(table), "C=loop2 D=card.img E=loop10 F=mmcblk0 G=ram0 H=sr0 I=vda J=vda1 ");
  // The lookup takes a small letter as well as a capital one.
  ASSERT_NE(table.Find('d'), nullptr);
  EXPECT_TRUE(table.Find('D')->Named);
  EXPECT_TRUE(table.Find('D')->SysName.empty());
  EXPECT_FALSE(table.Find('C')->Named);
  EXPECT_EQ(table.Find('I')->Path, m_System.Node("vda").string());
  EXPECT_EQ(table.Find('K'), nullptr);
  // Bit 0 is A:, so the eight drives from C: to J: set bits 2 to 9: 1024 - 4 = 1020 = 0x3FC.
  EXPECT_EQ(table.LetterMask(), 0x3FCU);  // C: to J:
}

// Devices start at C: even when A: and B: are free, so only a mapping can use those two. One image
// may stand behind several letters. Here C: is taken by the user, so sda moves on to D: and B:
// stays empty.
TEST_F(PosixDrivesTest, UserMayTakeAAndBAndLettersAreNeverGivenTwice) {
  m_System.AddDevice("sda", 100);
  m_System.AddDevice("sdb", 100);
  const fs::path image = m_System.Folder() / "floppy.img";
  WritePattern(image, 1474560);
  const TDriveTable table = Build({Mapping('A', image), Mapping('C', image)});
  EXPECT_EQ(Letters(table), "A=floppy.img C=floppy.img D=sda E=sdb ");
}

// The mapping names the device's node by its path. The table has to recognise it as sdb, leave it
// out of the automatic letters and still keep its sysfs name, from which the removable flag is
// found. That leaves C: for sdc.
TEST_F(PosixDrivesTest, DeviceNamedByTheUserIsNotListedAgain) {
  m_System.AddDevice("sdb", 2048, 1, 0, "", 2048 * 512);
  m_System.AddDevice("sdc", 2048);
  const TDriveTable table = Build({Mapping('E', m_System.Node("sdb"))});
  EXPECT_EQ(Letters(table), "C=sdc E=sdb ");
  EXPECT_EQ(table.Find('E')->SysName, "sdb") << "the named device keeps its sysfs facts";
  TPosixDriveFacts facts(table);
  EXPECT_EQ(facts.DriveType('E'), kDriveRemovable);
}

// C: to Z: are 24 letters, so of 30 devices the last six in natural order, loop24 to loop29, are
// dropped without making the build fail.
TEST_F(PosixDrivesTest, DevicesBeyondZHaveNoLetter) {
  for (int i = 0; i < 30; ++i) m_System.AddDevice("loop" + std::to_string(i), 8);
  const TDriveTable table = Build({});
  ASSERT_EQ(table.Drives().size(), 24U);
  EXPECT_EQ(table.Drives().front().SysName, "loop0");
  EXPECT_EQ(table.Drives().front().Letter, 'C');
  EXPECT_EQ(table.Drives().back().SysName, "loop23");
  EXPECT_EQ(table.Drives().back().Letter, 'Z');
}

TEST_F(PosixDrivesTest, MappingErrors) {
  const fs::path image = m_System.Folder() / "card.img";
  WritePattern(image, 4096);
  EXPECT_EQ(BuildError({Mapping('E', image), Mapping('E', image)}), "drive E: is mapped twice");
  const fs::path absent = m_System.Folder() / "absent.img";
  EXPECT_EQ(BuildError({Mapping('E', absent)}), "cannot open " + absent.string() + ": No such file or directory");
  EXPECT_EQ(BuildError({Mapping('E', m_System.Folder())}),
            m_System.Folder().string() + " is neither a disk image file nor a block device");
  // Both halves of the rule are tried: 1000 and 513 lie in the range but are no powers of two,
  // while 64 and 131072 are powers of two one step outside it.
  for (const std::uint32_t size : {1000U, 64U, 131072U, 513U}) {
    EXPECT_NE(BuildError({Mapping('E', image, size)}).find("no power of two from 128 to 65536"), std::string::npos)
        << size;
  }
  // The digit is no drive letter. Only the presence of a message is checked, not its wording.
  EXPECT_FALSE(BuildError({Mapping('1', image)}).empty());
  std::string error;
  // The counterpart of the refusals above: the same image with a valid size is accepted, so it was
  // the size that they turned down.
  EXPECT_TRUE(TDriveTable::Build({Mapping('E', image, 4096)}, m_System.Paths(), error).has_value()) << error;
}

// Comparing character by character would put loop10 before loop2; here the runs 2 and 10 count as
// numbers. A name that is the beginning of another comes first, so a disk stands before its
// partitions.
TEST(NaturalOrderTest, DigitRunsCompareByValue) {
  // Each pair in order: the first sorts before the second and not the other way.
  const std::pair<const char*, const char*> ordered[] = {
      {"loop2", "loop10"},
      {"sda", "sda1"},
      {"sda1", "sda2"},
      {"sda9", "sda10"},
      {"sda10", "sdb"},
      {"nvme0n1", "nvme0n1p1"},
      {"nvme0n1p2", "nvme1n1"},
      {"mmcblk0p1", "sr0"},
      // Leading zeros make a run a fraction (strverscmp): 010 reads 0.10, so it
      // sorts before 09 and before 9, though its value is larger. The kernel
      // names no block device with a leading zero.
      {"loop010", "loop09"},
      {"loop09", "loop9"},
      {"sda00", "sda0"},
  };
  // Checking both directions matters because sorting needs a strict order: a comparison that
  // answered true both ways would pass the first check alone.
  for (const auto& [first, second] : ordered) {
    EXPECT_TRUE(NaturalLess(first, second)) << first << " < " << second;
    EXPECT_FALSE(NaturalLess(second, first)) << second << " < " << first;
  }
  // Equal names must not sort before one another either.
  EXPECT_FALSE(NaturalLess("vda", "vda"));
}

// In table order the devices are fd0, ram0, sda, sdb, sdb1, sr0, zram0, from C: to I:. The name
// decides for fd0, which counts as removable though its flag is 0, and for ram0, zram0 and sr0.
// For sda and sdb the removable flag decides. An image file counts as fixed.
TEST_F(PosixDrivesTest, DriveTypesFromTheKernelsNamesAndFlags) {
  m_System.AddDevice("sda", 1000);
  m_System.AddDevice("sdb", 1000, 1);
  m_System.AddDevice("sdb1", 900, -1, 0, "sdb");  // a partition answers for its disk
  m_System.AddDevice("sr0", 0, 1);
  m_System.AddDevice("ram0", 1000);
  m_System.AddDevice("zram0", 1000);
  m_System.AddDevice("fd0", 0, 0);
  const fs::path image = m_System.Folder() / "disk.img";
  WritePattern(image, 4096);
  const TDriveTable table = Build({Mapping('Y', image)});
  TPosixDriveFacts facts(table);
  std::string types;
  for (const TPosixDrive& drive : table.Drives()) {
    types += std::string(1, drive.Letter) + ":" + DriveTypeName(facts.DriveType(drive.Letter)) + " ";
  }
  EXPECT_EQ(types, "C:Removable D:RAM E:Fixed F:Removable G:Removable H:CDROM I:RAM Y:Fixed ");
  EXPECT_EQ(facts.DriveType('Q'), kDriveNoRootDir);
}

// A device answers with its ro file, an image with whether this user may write it. A letter
// without a drive counts as read-only.
TEST_F(PosixDrivesTest, ReadOnlyFlagOfDevicesAndImages) {
  m_System.AddDevice("sda", 8, 0, 1, "", 4096);
  m_System.AddDevice("sdb", 8, 0, 0, "", 4096);
  const fs::path image = m_System.Folder() / "card.img";
  WritePattern(image, 4096);
  const TDriveTable table = Build({Mapping('M', image)});
  TPosixDriveFacts facts(table);
  EXPECT_TRUE(facts.ReadOnlyFlag('C'));
  EXPECT_FALSE(facts.ReadOnlyFlag('D'));
  EXPECT_FALSE(facts.ReadOnlyFlag('M')) << "the user may write the image";
  EXPECT_TRUE(facts.ReadOnlyFlag('Q')) << "no drive";
  if (::geteuid() != 0) {  // root may write any file
    fs::permissions(image, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    // The same facts object said false a moment ago, so the answer has to follow the file's
    // present permissions and not a remembered result.
    EXPECT_TRUE(facts.ReadOnlyFlag('M'));
  }
}

// Sizes are rounded up to whole sectors. C: has 4196 bytes, that is 8 full sectors and 100 bytes,
// so 9 sectors or 4608 bytes. W: has 12800 bytes, that is 3 full sectors of 4096 and 512 bytes, so
// 4 sectors or 16384 bytes. A medium that does not open and one that is empty both give -1.
TEST_F(PosixDrivesTest, TotalSizeCountsTheSectorsOfAMediumThatOpens) {
  m_System.AddDevice("sda", 8, 0, 0, "", 4096 + 100);  // C: its node a file, so an image
  m_System.AddDevice("sdc", 8);                       // D: no node, cannot be opened
  m_System.AddDevice("sr0", 0, 1, 1, "", 0);          // E: no disc
  const fs::path big = m_System.Folder() / "big.img";
  WritePattern(big, 3 * 4096 + 512);
  const TDriveTable table = Build({Mapping('W', big, 4096)});
  TPosixDriveFacts facts(table);
  EXPECT_EQ(facts.TotalSize('C'), 4096 + 512) << "a partial last sector counts whole";
  EXPECT_EQ(facts.TotalSize('D'), -1);
  EXPECT_EQ(facts.TotalSize('E'), -1);
  EXPECT_EQ(facts.TotalSize('W'), 4 * 4096) << "4096-byte sectors as mapped";
  EXPECT_EQ(facts.FreeSize('W'), -1) << "an image file has no mounted file system";
  EXPECT_EQ(facts.Location('W'), big.string());
  EXPECT_EQ(facts.Location('Q'), "");
}

// When the node refuses the user, the size falls back to the sysfs count of 512-byte units: 2048 *
// 512 = 1,048,576 for sda and 64 * 512 = 32,768 for sdb. The nodes hold 4096 bytes, so the source
// of each figure can be told from the result.
TEST_F(PosixDrivesTest, DeviceTheUserMayNotOpenShowsNoAccessWithItsSysfsSize) {
  struct TCase {
    const char* Name;
    std::uint64_t SysSectors;  // sysfs size; the node holds 4096 bytes (a file here)
    int OpenError;             // what opening the node fails with; 0: it opens
    const char* TotalSpace;
    const char* Status;
  };
  const TCase cases[] = {
      {"sda", 2048, EACCES, "1,048,576", "No access"},    // C: a disk's node, to an ordinary user
      {"sdb", 64, EPERM, "32,768", "No access"},          // D: a container's device rule
      {"sdc", 0, EACCES, "not available", "No access"},   // E: closed, and no size known
      {"sdd", 2048, 0, "4,096", "Ready"},                 // F: opens; its own size, not sysfs's
      {"sde", 2048, ENOMEDIUM, "0", "No media"},          // G: an empty reader
      {"sdf", 2048, ENOENT, "0", "No media"},             // H: no node
  };
  // The opener below holds this map by reference, so it has to live as long as facts; being
  // declared earlier, it is destroyed later.
  std::map<std::string, int> openErrors;
  for (const TCase& c : cases) {
    m_System.AddDevice(c.Name, c.SysSectors, 1, 0, "", 4096);  // removable: listed even with no sectors
    openErrors[m_System.Node(c.Name).string()] = c.OpenError;
  }
  const fs::path image = m_System.Folder() / "locked.img";
  WritePattern(image, 4096);
  openErrors[image.string()] = EACCES;
  const TDriveTable table = Build({Mapping('Y', image)});
  // Stands in for opening the medium. A plain file cannot fail with ENOMEDIUM, and root passes
  // over permission bits, so the errors are scripted by path. A path with error 0 or not in the
  // map is really opened.
  TPosixDriveFacts facts(table, [&openErrors](const std::string& path, std::uint32_t sectorSize, int& error) {
    const auto found = openErrors.find(path);
    if (found != openErrors.end() && found->second != 0) {
      error = found->second;
      return std::unique_ptr<TImageFileSource>();
    }
    return TImageFileSource::Open(path, sectorSize, error);
  });

  const std::vector<TDriveListRow> rows = DriveListRows(facts, ",");
  // One row per case and one for the image at Y:. The names sort in the order of the cases, so
  // rows[i] belongs to cases[i]; the count has to be right before the loop indexes by it.
  ASSERT_EQ(rows.size(), std::size(cases) + 1);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const TCase& c = cases[i];
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(rows[i].Location, m_System.Node(c.Name).string());
    EXPECT_EQ(rows[i].TotalSpace, c.TotalSpace);
    EXPECT_EQ(rows[i].Status, c.Status);
    // Only EACCES and EPERM count as a refusal. ENOMEDIUM and ENOENT mean that there is nothing to
    // read, which the row shows as "No media" and a size of 0.
    EXPECT_EQ(facts.AccessDenied(rows[i].Params.Drive), c.OpenError == EACCES || c.OpenError == EPERM);
  }
  const TDriveListRow& locked = rows.back();
  EXPECT_EQ(locked.Params.Drive, 'Y');
  EXPECT_EQ(locked.Status, "No access");
  EXPECT_EQ(locked.TotalSpace, "not available") << "an image has no size in sysfs";
  EXPECT_FALSE(IsDriveReady(facts, 'C'));
  EXPECT_TRUE(IsDriveReady(facts, 'F'));
  EXPECT_FALSE(facts.AccessDenied('Q')) << "no drive";
}

TEST_F(PosixDrivesTest, LabelAndSerialOfAFatVolume) {
  const fs::path card = m_System.Node("mmcblk0");
  // The volume is made at the node's path first, and AddDevice is then called without nodeBytes;
  // otherwise the pattern would overwrite the file system. The 8192 units given to sysfs match its
  // 4 MiB.
  if (!MakeFatImage(card, 4 * 1024 * 1024, "CARD", "1A2B3C4D")) GTEST_SKIP() << "mkfs.vfat is not installed";
  m_System.AddDevice("mmcblk0", 8192, 1);
  m_System.AddDevice("sr0", 0, 1, 1, "", 0);
  m_System.AddDevice("sda", 8, 0, 0, "", 4096);  // no file system
  const TDriveTable table = Build({});
  TPosixDriveFacts facts(table);

  // C: mmcblk0, D: sda, E: sr0.
  std::string label = "stale";
  // The label and the serial start with values that no drive here has, so an output left unwritten
  // would show.
  std::uint32_t serial = 7;
  ASSERT_TRUE(facts.VolumeInformation('C', label, serial));
  EXPECT_EQ(label, "CARD");
  EXPECT_EQ(serial, 0x1A2B3C4DU);
  // A failed query must also clear its outputs: label and serial still hold the values of C: when
  // this call begins.
  EXPECT_FALSE(facts.VolumeInformation('D', label, serial)) << "no file system";
  EXPECT_EQ(label, "");
  EXPECT_EQ(serial, 0U);
  EXPECT_FALSE(facts.VolumeInformation('E', label, serial)) << "no disc";

  // The second argument separates the thousands, so 4194304 reads "4.194.304" here. Without a file
  // system the serial is shown as eight zeros.
  const std::vector<TDriveListRow> rows = DriveListRows(facts, ".");
  ASSERT_EQ(rows.size(), 3U);
  EXPECT_EQ(rows[0].Caption, "C (CARD)");
  EXPECT_EQ(rows[0].TypeName, "Removable");
  EXPECT_EQ(rows[0].TotalSpace, "4.194.304");
  EXPECT_EQ(rows[0].SerialNumber, "1A2B3C4D");
  EXPECT_EQ(rows[0].Status, "Ready");
  EXPECT_EQ(rows[0].Params.Access, "R/W");
  EXPECT_EQ(rows[0].Location, card.string());
  EXPECT_EQ(rows[1].Caption, "D");
  EXPECT_EQ(rows[1].TypeName, "Fixed");
  EXPECT_EQ(rows[1].TotalSpace, "4.096");
  EXPECT_EQ(rows[1].SerialNumber, "00000000");
  EXPECT_EQ(rows[1].Status, "Ready");
  EXPECT_EQ(rows[2].Caption, "E");
  EXPECT_EQ(rows[2].TypeName, "CDROM");
  EXPECT_EQ(rows[2].TotalSpace, "0");
  EXPECT_EQ(rows[2].SerialNumber, "00000000");
  EXPECT_EQ(rows[2].Status, "No media");
  EXPECT_EQ(rows[2].Params.Access, "");
}

// FAT and exFAT serials need four hex digits, a dash and four more, in either case. NTFS needs 16
// hex digits, of which the low 32 bits count: 0123456789ABCDEF gives 0x89ABCDEF. Other file
// systems give 0, and so does malformed text: a missing dash, a letter beyond F, 15 digits or
// nothing at all.
TEST(VolumeSerialTest, SerialsAsWindowsShowsThem) {
  EXPECT_EQ(VolumeSerialOf("vfat", "1A2B-3C4D"), 0x1A2B3C4DU);
  EXPECT_EQ(VolumeSerialOf("exfat", "abcd-1234"), 0xABCD1234U);
  EXPECT_EQ(VolumeSerialOf("ntfs", "0123456789ABCDEF"), 0x89ABCDEFU);
  EXPECT_EQ(VolumeSerialOf("ntfs", "FFFFFFFFFFFFFFFF"), 0xFFFFFFFFU);
  EXPECT_EQ(VolumeSerialOf("ext4", "3e6be9de-8139-11d1-9106-a43f08d823a6"), 0U);
  EXPECT_EQ(VolumeSerialOf("iso9660", "2023-04-01-12-00-00-00"), 0U);
  EXPECT_EQ(VolumeSerialOf("vfat", "1A2B3C4D"), 0U);
  EXPECT_EQ(VolumeSerialOf("vfat", "1A2B-3C4G"), 0U);
  EXPECT_EQ(VolumeSerialOf("ntfs", "0123456789ABCDE"), 0U);
  EXPECT_EQ(VolumeSerialOf("ntfs", "0123456789ABCDEX"), 0U);
  EXPECT_EQ(VolumeSerialOf("vfat", ""), 0U);
}

TEST_F(PosixDrivesTest, ImageReadThroughTheDriveSectorSource) {
  const fs::path image = m_System.Folder() / "card.img";
  WritePattern(image, 64 * 512 + 300);  // the partial sector at the end is sector 64
  // The routines take ownership of the access; from here on the test reaches the image by its
  // drive number alone.
  IORoutinesStartup(std::make_unique<TPosixDriveAccess>(Build({Mapping('E', image)})));

  TDriveSectorSource source(DriveNumberOf('E'));
  TDriveGeometry geometry;
  ASSERT_TRUE(source.GetDriveGeometry(geometry));
  EXPECT_EQ(geometry.BytesPerSector, 512U);
  EXPECT_EQ(geometry.TotalSectors, 65U);
  EXPECT_EQ(geometry.Kind, 0) << "an image file is of no kind";

  // Filled with 0xEE so that bytes a read leaves unwritten do not pass for zeros.
  std::vector<std::uint8_t> buffer(5 * 512, 0xEE);
  ASSERT_TRUE(source.ReadSectors(59, 5, buffer.data(), buffer.size()));
  for (std::size_t k = 0; k < buffer.size(); ++k) ASSERT_EQ(buffer[k], PatternByte(59 * 512 + k)) << k;
  // Sectors 60 to 64: four whole ones and the 300 bytes of the last. The first 4 * 512 + 300 =
  // 2348 bytes are the pattern, and the remaining 212 must be filled with zeros.
  ASSERT_TRUE(source.ReadSectors(60, 5, buffer.data(), buffer.size())) << "up to the partial last sector";
  for (std::size_t k = 0; k < buffer.size(); ++k) {
    ASSERT_EQ(buffer[k], k < 4 * 512 + 300 ? PatternByte(60 * 512 + k) : 0) << k;
  }
  // The request runs to sector 65 while 64 is the last, so it is refused as a whole instead of
  // being cut short.
  EXPECT_FALSE(source.ReadSectors(61, 5, buffer.data(), buffer.size())) << "past the last sector";
  EXPECT_EQ(source.LastErrorCode(), EINVAL);
  EXPECT_FALSE(source.HoldsFolder(m_System.Folder().string())) << "a folder beside an image is fine";

  // Closing drops the open media but not the drive table, so the next read has to open the image
  // again by itself.
  DriveAccess()->CloseDevices();
  ASSERT_TRUE(ReadSectors(DriveNumberOf('E'), 0, 1, buffer.data(), buffer.size())) << "opened again after closing";
  EXPECT_EQ(buffer[1], PatternByte(1));
}

// The chosen size governs both the count and the offsets: 40960 bytes are 10 sectors, and sector 9
// begins at byte 36864. With 512-byte sectors there would be 80.
TEST_F(PosixDrivesTest, ImageWithAChosenSectorSize) {
  const fs::path image = m_System.Folder() / "disk.img";
  WritePattern(image, 10 * 4096);
  IORoutinesStartup(std::make_unique<TPosixDriveAccess>(Build({Mapping('F', image, 4096)})));
  TDriveGeometry geometry;
  ASSERT_TRUE(GetDriveGeometry(DriveNumberOf('F'), geometry));
  EXPECT_EQ(geometry.BytesPerSector, 4096U);
  EXPECT_EQ(geometry.TotalSectors, 10U);
  std::vector<std::uint8_t> buffer(4096);
  ASSERT_TRUE(ReadSectors(DriveNumberOf('F'), 9, 1, buffer.data(), buffer.size()));
  EXPECT_EQ(buffer[0], PatternByte(9 * 4096));
}

TEST_F(PosixDrivesTest, LetterWithoutADriveFails) {
  IORoutinesStartup(std::make_unique<TPosixDriveAccess>(Build({})));
  TDriveSectorSource source(DriveNumberOf('Q'));
  TDriveGeometry geometry;
  // A value to be wiped: a failed query must leave no old geometry behind.
  geometry.TotalSectors = 99;
  EXPECT_FALSE(source.GetDriveGeometry(geometry));
  EXPECT_EQ(geometry.TotalSectors, 0U);
  EXPECT_EQ(source.LastErrorCode(), ENXIO);
  std::uint8_t buffer[512];
  EXPECT_FALSE(source.ReadSectors(0, 1, buffer, sizeof buffer));
}

// AddDevice makes no node here, so the first query fails with ENOENT. That failure must not be
// remembered: once the node exists, the same drive number opens without the table being built
// anew.
TEST_F(PosixDrivesTest, DeviceThatCannotBeOpenedNowOpensLater) {
  m_System.AddDevice("sdb", 16, 1);  // a card reader whose card is still out
  IORoutinesStartup(std::make_unique<TPosixDriveAccess>(Build({})));
  TDriveGeometry geometry;
  EXPECT_FALSE(GetDriveGeometry(DriveNumberOf('C'), geometry));
  EXPECT_EQ(DriveAccess()->LastErrorCode(), ENOENT);
  WritePattern(m_System.Node("sdb"), 16 * 512);  // the card goes in
  ASSERT_TRUE(GetDriveGeometry(DriveNumberOf('C'), geometry));
  EXPECT_EQ(geometry.TotalSectors, 16U);
}

// A real loop device over a FAT image, attached read-only. Needs root,
// losetup and mkfs.vfat; skipped elsewhere.
class LoopDeviceTest : public ::testing::Test {
 protected:
  // Checks root first, since attaching needs it. A skip here leaves out the test body, but
  // googletest still calls TearDown, so Detach has to succeed with nothing attached.
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    m_Image = m_Folder.Path() / "loop-card.img";
    if (!MakeFatImage(m_Image, 2 * 1024 * 1024, "LOOPCARD", "5EC70123")) GTEST_SKIP() << "no mkfs.vfat";
    std::string why;
    if (!m_Loop.Attach(m_Image, true, why)) GTEST_SKIP() << why;
    m_Device = m_Loop.Path();
    m_Name = m_Loop.Name();
  }
  // The shutdown comes first so that the drive access no longer holds the loop device open when it
  // is detached.
  void TearDown() override {
    IORoutinesShutdown();
    EXPECT_TRUE(m_Loop.Detach()) << "losetup -d " << m_Device;
  }

  // Declared before m_Loop and so destroyed after it: the image's folder outlives the object that
  // attached the image.
  test::TTempFolder m_Folder;
  fs::path m_Image;
  test::TLoopDevice m_Loop;
  std::string m_Device;  // /dev/loopN
  std::string m_Name;    // loopN
};

TEST_F(LoopDeviceTest, ListedSurveyedAndRead) {
  std::string error;
  // Default paths, so this reads the machine's real sysfs. Other devices may be listed too, which
  // is why the letter is looked up by name.
  std::optional<TDriveTable> table = TDriveTable::Build({}, TSystemPaths{}, error);
  ASSERT_TRUE(table.has_value()) << error;
  char letter = '\0';
  for (const TPosixDrive& drive : table->Drives()) {
    if (drive.SysName == m_Name) letter = drive.Letter;
  }
  if (letter == '\0') GTEST_SKIP() << m_Name << " got no letter: more devices than letters";
  EXPECT_EQ(table->Find(letter)->Path, m_Device);

  // The table moves into the access and must not be used after this. The facts belong to the
  // access; the test uses them only before handing it over to IORoutinesStartup.
  auto access = std::make_unique<TPosixDriveAccess>(std::move(*table));
  TDriveFacts& facts = *access->Facts();
  TViewDriveParams params;
  GetDriveParams(facts, letter, params);
  EXPECT_EQ(params.TypeName, "Fixed");
  EXPECT_EQ(params.Access, "R/O") << "attached read-only";
  EXPECT_EQ(params.TotalSize, 2 * 1024 * 1024);
  EXPECT_EQ(params.VolumeLabel, "LOOPCARD");
  EXPECT_EQ(params.SerialNumber, 0x5EC70123U);
  EXPECT_TRUE(params.Ready);
  const TDriveListRow row = DriveListRow(params, ",");
  EXPECT_EQ(row.Caption, std::string(1, letter) + " (LOOPCARD)");
  EXPECT_EQ(row.TotalSpace, "2,097,152");
  EXPECT_EQ(row.SerialNumber, "5EC70123");

  IORoutinesStartup(std::move(access));
  TDriveSectorSource source(DriveNumberOf(letter));
  TDriveGeometry geometry;
  ASSERT_TRUE(source.GetDriveGeometry(geometry));
  EXPECT_EQ(geometry.BytesPerSector, 512U);
  EXPECT_EQ(geometry.TotalSectors, 4096U);
  EXPECT_EQ(geometry.Kind, 3);
  EXPECT_EQ(geometry.Removable, 0);

  std::vector<char> expected(4 * 512);
  // The content comes from mkfs.vfat and not from PatternByte, so the sectors are compared with
  // the image file read directly.
  std::ifstream(m_Image, std::ios::binary).read(expected.data(), static_cast<std::streamsize>(expected.size()));
  std::vector<std::uint8_t> buffer(4 * 512);
  ASSERT_TRUE(source.ReadSectors(0, 4, buffer.data(), buffer.size()));
  for (std::size_t k = 0; k < buffer.size(); ++k) {
    ASSERT_EQ(buffer[k], static_cast<std::uint8_t>(expected[k])) << "byte " << k;
  }
  // Sector 4095 is the last of the 4096, so a second sector would lie past the end.
  EXPECT_FALSE(source.ReadSectors(4095, 2, buffer.data(), buffer.size()));
}

TEST_F(LoopDeviceTest, NamedByTheUserKeepsItsLetterAndItsFacts) {
  std::string error;
  std::optional<TDriveTable> table = TDriveTable::Build({Mapping('E', m_Device)}, TSystemPaths{}, error);
  ASSERT_TRUE(table.has_value()) << error;
  int seen = 0;
  // Counts by path over all drives, since a second entry for the device would have another letter
  // and Find('E') would not show it.
  for (const TPosixDrive& drive : table->Drives()) seen += drive.Path == m_Device ? 1 : 0;
  EXPECT_EQ(seen, 1) << "not listed a second time";
  ASSERT_NE(table->Find('E'), nullptr);
  EXPECT_EQ(table->Find('E')->SysName, m_Name);
  TPosixDriveFacts facts(*table);
  EXPECT_TRUE(facts.ReadOnlyFlag('E'));
  EXPECT_EQ(facts.DriveType('E'), kDriveFixed);
  EXPECT_EQ(facts.TotalSize('E'), 2 * 1024 * 1024);
}

}  // namespace
}  // namespace salvora::posix
