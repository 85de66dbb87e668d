// SPDX-License-Identifier: GPL-3.0-or-later
// What sysfs tells of block devices, read from trees of our own.
#include "media/posix/SysBlock.h"

#include <gtest/gtest.h>
#include <sys/sysmacros.h>

#include <fstream>
#include <optional>
#include <string>

#include "fakes/TempFolder.h"

namespace salvora::posix {
namespace {

// Each text replaces the last one in the same file. A device number needs digits on both sides of
// a colon, while a missing or doubled newline at the end does no harm. Broken text and an absent
// file both give nullopt, which cannot be mistaken for a device number.
TEST(SysBlockTest, DevFilesGiveDeviceNumbers) {
  struct TCase {
    const char* Text;
    std::optional<std::uint64_t> Expected;
  };
  const TCase cases[] = {
      {"8:1\n", makedev(8, 1)},
      {"259:12", makedev(259, 12)},
      {"7:0\n\n", makedev(7, 0)},
      {"8-1\n", std::nullopt},
      {":1\n", std::nullopt},
      {"8:\n", std::nullopt},
      {"", std::nullopt},
      {"sda\n", std::nullopt},
  };
  test::TTempFolder folder;
  const std::string file = folder.File("dev");
  for (const TCase& c : cases) {
    std::ofstream(file, std::ios::trunc) << c.Text;
    EXPECT_EQ(ReadDevNumber(file), c.Expected) << '"' << c.Text << '"';
  }
  EXPECT_EQ(ReadDevNumber(folder.File("absent")), std::nullopt);
}

}  // namespace
}  // namespace salvora::posix
