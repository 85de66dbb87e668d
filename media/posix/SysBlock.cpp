// SPDX-License-Identifier: GPL-3.0-or-later
// What sysfs tells of block devices by their device numbers.
#include "media/posix/SysBlock.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <set>
#include <system_error>

namespace salvora::posix {

namespace fs = std::filesystem;

// Tells from the sysfs tree how block devices relate: what is stored on a device, and which loop
// devices serve a given file. Device numbers link the steps: a "dev" file yields a number, the
// number leads to a folder under dev/block, and that folder leads to further "dev" files. An entry
// that cannot be read is left out, so it means fewer matches and not an error.
std::optional<std::uint64_t> ReadDevNumber(const std::string& file) {
  std::ifstream in(file);
  unsigned int major = 0;
  unsigned int minor = 0;
  char colon = 0;
  if (!(in >> major >> colon >> minor) || colon != ':') return std::nullopt;
  return makedev(major, minor);
}

std::string SysDevBlockDir(std::uint64_t device, const std::string& sysRoot) {
  return sysRoot + "/dev/block/" + std::to_string(major(device)) + ":" + std::to_string(minor(device));
}

bool DeviceContains(std::uint64_t device, std::uint64_t fsDevice, const std::string& sysRoot) {
  // Walk down from the device through its partitions and their holders.
  constexpr std::size_t kMaxDevices = 1024;
  // Starting with the device itself makes a file system on an unpartitioned disk match at once.
  // For one on device mapper the walk may go 8:0, its partition 8:1, then the holder 253:0. `seen`
  // keeps a device reached by two ways, such as a RAID over two partitions of one disk, from being
  // queued twice.
  std::set<std::uint64_t> seen{device};
  std::deque<std::uint64_t> pending{device};
  while (!pending.empty()) {
    const std::uint64_t current = pending.front();
    pending.pop_front();
    if (current == fsDevice) return true;
    const fs::path dir = SysDevBlockDir(current, sysRoot);
    std::vector<std::uint64_t> next;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
      std::error_code entryEc;
      if (!entry.is_directory(entryEc)) continue;
      // Only a partition's folder has a file of this name, so "queue", "holders" and the like are
      // skipped.
      if (!fs::exists(entry.path() / "partition", entryEc)) continue;
      if (const auto child = ReadDevNumber((entry.path() / "dev").string())) next.push_back(*child);
    }
    for (const auto& entry : fs::directory_iterator(dir / "holders", ec)) {
      if (const auto holder = ReadDevNumber((entry.path() / "dev").string())) next.push_back(*holder);
    }
    for (const std::uint64_t candidate : next) {
      // The size is tested before the insertion, so at the limit nothing more is queued and the
      // loop ends with what is pending.
      if (seen.size() < kMaxDevices && seen.insert(candidate).second) pending.push_back(candidate);
    }
  }
  return false;
}

std::vector<std::uint64_t> LoopDevicesBackedBy(std::uint64_t fileDevice, std::uint64_t inode,
                                                const std::string& sysRoot) {
  std::vector<std::uint64_t> devices;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(fs::path(sysRoot) / "block", ec)) {
    std::ifstream in(entry.path() / "loop" / "backing_file");
    std::string backing;
    if (!std::getline(in, backing) || backing.empty()) continue;  // no loop device, or nothing attached
    struct stat st {};
    // Both numbers must match, since inode numbers repeat across file systems. A backing file no
    // longer found at its path fails stat and is skipped.
    if (::stat(backing.c_str(), &st) != 0 || st.st_dev != fileDevice || st.st_ino != inode) continue;
    if (const auto device = ReadDevNumber((entry.path() / "dev").string())) devices.push_back(*device);
  }
  return devices;
}

}  // namespace salvora::posix
