// SPDX-License-Identifier: GPL-3.0-or-later
// What sysfs tells of block devices by their device numbers.
#include "media/posix/SysBlock.h"

#include <sys/sysmacros.h>

#include <fstream>

namespace salvora::posix {

std::optional<std::uint64_t> ReadDevNumber(const std::string& file) {
  std::ifstream in(file);
  unsigned int major = 0;
  unsigned int minor = 0;
  char colon = 0;
  if (!(in >> major >> colon >> minor) || colon != ':') return std::nullopt;
  return makedev(major, minor);
}

}  // namespace salvora::posix
