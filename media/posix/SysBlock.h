// SPDX-License-Identifier: GPL-3.0-or-later
// What sysfs tells of block devices by their device numbers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace salvora::posix {

/// Where sysfs is mounted. Tests point the functions below at a tree of their
/// own laid out the same way: block/NAME for each disk (with loop/backing_file
/// for a loop device), dev/block/MAJOR:MINOR for every device and partition,
/// each folder with its dev file, its partitions' folders and holders/.
inline constexpr const char* kSysRoot = "/sys";

/// The device number in a sysfs "dev" file ("8:1\n"); empty when the file
/// cannot be read or holds anything else.
[[nodiscard]] std::optional<std::uint64_t> ReadDevNumber(const std::string& file);

/// The folder of the block device `device`: `sysRoot`/dev/block/MAJOR:MINOR.
[[nodiscard]] std::string SysDevBlockDir(std::uint64_t device, const std::string& sysRoot = kSysRoot);

/// Whether a file system with device number `fsDevice` lies on the block
/// device `device` or on what is stored on it: its partitions and the devices
/// that hold them (device mapper, RAID), as `sysRoot`/dev/block tells.
[[nodiscard]] bool DeviceContains(std::uint64_t device, std::uint64_t fsDevice, const std::string& sysRoot = kSysRoot);

/// The device numbers of the loop devices whose backing file is the file with
/// device number `fileDevice` and inode `inode`, as `sysRoot`/block/*/loop/
/// backing_file names them. The named file is looked up and matched by device
/// and inode: another path to the same file (a link, a relative spelling)
/// matches, and another file by the same name does not.
[[nodiscard]] std::vector<std::uint64_t> LoopDevicesBackedBy(std::uint64_t fileDevice, std::uint64_t inode,
                                                             const std::string& sysRoot = kSysRoot);

}  // namespace salvora::posix
