// SPDX-License-Identifier: GPL-3.0-or-later
// The mounted file systems, as libmount reads them from the mount table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace salvora::posix {

/// This process's mount table.
inline constexpr const char* kMountInfo = "/proc/self/mountinfo";

/// One mounted file system, its texts unescaped ("\040" is a space again).
struct TMountEntry {
  std::uint64_t Device = 0;  // st_dev of the files on it
  std::string Root;          // the folder of the file system mounted there; "/" for all of it
  std::string Target;        // where it is mounted
  std::string Source;        // what it was mounted from: a device path, or a name such as "tmpfs"
};

/// The file systems listed in `file` (in the form of /proc/self/mountinfo), in
/// its order. Lines that cannot be read are passed over; empty when the file
/// cannot be read at all.
[[nodiscard]] std::vector<TMountEntry> ReadMountTable(const std::string& file = kMountInfo);

}  // namespace salvora::posix
