// SPDX-License-Identifier: GPL-3.0-or-later
// The mount table read through libmount: a table of our own and this process's.
#include "media/posix/MountTable.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <fstream>
#include <string>
#include <vector>

#include "fakes/TempFolder.h"

namespace salvora::posix {
namespace {

struct TExpectedMount {
  unsigned Major;
  unsigned Minor;
  std::string Root;
  std::string Target;
  std::string Source;
};

TEST(MountTableTest, FieldsOfEachLineWithTheirEscapesUndone) {
  test::TTempFolder folder;
  const std::string file = folder.File("mountinfo");
  std::ofstream(file) << "22 28 0:21 / /proc rw,relatime - proc proc rw\n"
                         "28 1 254:0 / / rw,relatime - ext4 /dev/vda rw,discard\n"
                         "60 28 7:3 / /media/My\\040Card rw,nosuid shared:5 master:1 - vfat /dev/loop3 rw\n"
                         "61 28 8:17 /photos /srv/back\\134slash\\011tab rw - ext4 /dev/disk\\040one rw\n";
  const std::vector<TExpectedMount> expected = {
      {0, 21, "/", "/proc", "proc"},
      {254, 0, "/", "/", "/dev/vda"},
      {7, 3, "/", "/media/My Card", "/dev/loop3"},
      {8, 17, "/photos", "/srv/back\\slash\ttab", "/dev/disk one"},
  };
  const std::vector<TMountEntry> mounts = ReadMountTable(file);
  ASSERT_EQ(mounts.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE("line " + std::to_string(i + 1));
    EXPECT_EQ(mounts[i].Device, makedev(expected[i].Major, expected[i].Minor));
    EXPECT_EQ(mounts[i].Root, expected[i].Root);
    EXPECT_EQ(mounts[i].Target, expected[i].Target);
    EXPECT_EQ(mounts[i].Source, expected[i].Source);
  }
}

TEST(MountTableTest, MissingTableIsEmpty) {
  test::TTempFolder folder;
  EXPECT_TRUE(ReadMountTable(folder.File("no-such-mountinfo")).empty());
}

// Whether the kernel tells that this process's "/" is the root of a mount; a
// chroot into a plain folder is not, and its mount table then has no "/". The
// kernel's own answer, not the table under test; true when the kernel cannot tell.
bool RootIsMountRoot() {
  struct statx root {};
  if (::statx(AT_FDCWD, "/", 0, STATX_BASIC_STATS, &root) != 0) return true;
  if ((root.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) == 0) return true;
  return (root.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
}

TEST(MountTableTest, ThisProcessSeesTheFileSystemOfItsRoot) {
  if (!RootIsMountRoot()) GTEST_SKIP() << "/ is no mount point here (a chroot), so no mount table lists it";
  struct stat root {};
  ASSERT_EQ(::stat("/", &root), 0);
  bool found = false;
  for (const TMountEntry& mount : ReadMountTable()) {
    found = found || (mount.Target == "/" && mount.Device == root.st_dev);
  }
  EXPECT_TRUE(found) << "no mount of / with the device number stat() tells";
}

}  // namespace
}  // namespace salvora::posix
