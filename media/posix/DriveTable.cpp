// SPDX-License-Identifier: GPL-3.0-or-later
// Drive letters for disk images and block devices: the user's first, then the system's.
#include "media/posix/DriveTable.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "media/posix/ImageFileSource.h"
#include "media/posix/SysBlock.h"

namespace salvora::posix {

namespace {

namespace fs = std::filesystem;

// One block device as the system lists it.
struct TSysDevice {
  std::string Name;
  std::optional<std::uint64_t> Device;  // st_rdev of its node
  bool Listed = true;                    // false: nothing to read, ever
  bool Taken = false;                    // named by the user already
};

// Lists what the system has now. An unreadable class folder leaves the loop with nothing to visit,
// so the result is empty and Build can still go on with the user's own mappings.
std::vector<TSysDevice> ScanDevices(const TSystemPaths& paths) {
  std::vector<TSysDevice> devices;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(paths.SysClassBlock, ec)) {
    TSysDevice device;
    device.Name = entry.path().filename().string();
    const std::string dir = entry.path().string();
    device.Device = ReadDevNumber((entry.path() / "dev").string());
    const std::uint64_t size = ReadSysNumber(dir + "/size").value_or(0);
    // A size of 0 alone does not drop a device, because an empty reader also reports 0. sr0
    // without a disc stays listed, while loop0 with size 0 and removable 0 does not.
    device.Listed = size != 0 || SysRemovable(dir) || IsOpticalName(device.Name) || IsFloppyName(device.Name);
    devices.push_back(std::move(device));
  }
  // A directory is read in no fixed order, and Build hands out letters in the order of this list,
  // so the sort keeps letters the same from run to run.
  std::sort(devices.begin(), devices.end(),
            [](const TSysDevice& a, const TSysDevice& b) { return NaturalLess(a.Name, b.Name); });
  return devices;
}

// Only the character right after the prefix is tested: "sr0" passes, "sr" is too short and "sram"
// fails at its "a". The cast is needed because isdigit is undefined for negative char values.
bool HasPrefixAndNumber(const std::string& name, const std::string& prefix) {
  return name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
         std::isdigit(static_cast<unsigned char>(name[prefix.size()])) != 0;
}

}  // namespace

// A kernel name such as "cciss!c0d0" becomes the node "cciss/c0d0" under DevDir.
std::string DeviceNodeOf(const TSystemPaths& paths, const std::string& sysName) {
  std::string name = sysName;
  std::replace(name.begin(), name.end(), '!', '/');
  return paths.DevDir + "/" + name;
}

std::optional<std::uint64_t> ReadSysNumber(const std::string& file) {
  std::ifstream in(file);
  std::uint64_t value = 0;
  // Extraction fails alike for a missing file and for one that does not start with a number, and
  // it stops at the first character that is no digit.
  if (!(in >> value)) return std::nullopt;
  return value;
}

bool SysRemovable(const std::string& sysDir) {
  if (const auto removable = ReadSysNumber(sysDir + "/removable")) return *removable != 0;
  std::error_code ec;
  if (!fs::exists(fs::path(sysDir) / "partition", ec)) return false;
  // The class folder holds links, so the path is resolved first: the parent of the real sda1
  // folder is sda, while the parent of the link would be the class folder itself.
  const fs::path disk = fs::canonical(sysDir, ec).parent_path();  // a partition lies inside its disk
  if (ec) return false;
  return ReadSysNumber((disk / "removable").string()).value_or(0) != 0;
}

bool IsOpticalName(const std::string& name) { return HasPrefixAndNumber(name, "sr"); }
bool IsFloppyName(const std::string& name) { return HasPrefixAndNumber(name, "fd"); }
bool IsRamDiskName(const std::string& name) {
  return HasPrefixAndNumber(name, "ram") || HasPrefixAndNumber(name, "zram");
}

bool NaturalLess(const std::string& left, const std::string& right) {
  return ::strverscmp(left.c_str(), right.c_str()) < 0;
}

// Works in two passes that share `taken`: the mappings claim letters and mark their devices, then
// the remaining devices fill the gaps. The first bad mapping ends the build, so no partial table
// gets out.
std::optional<TDriveTable> TDriveTable::Build(const std::vector<TDriveMapping>& mappings, const TSystemPaths& paths,
                                              std::string& error) {
  TDriveTable table;
  table.m_Paths = paths;
  std::vector<TSysDevice> devices = ScanDevices(paths);

  std::uint32_t taken = 0;
  for (const TDriveMapping& mapping : mappings) {
    const std::uint8_t number = DriveNumberOf(mapping.Letter);
    if (number == 0) {
      error = std::string("'") + mapping.Letter + "' is no drive letter A to Z";
      return std::nullopt;
    }
    const char letter = DriveLetterOf(number);
    if ((taken & (std::uint32_t{1} << (number - 1))) != 0) {
      error = std::string("drive ") + letter + ": is mapped twice";
      return std::nullopt;
    }
    // One bit per letter, as in LetterMask: C: is number 3 and sets bit 2, value 4.
    taken |= std::uint32_t{1} << (number - 1);
    if (mapping.SectorSize != 0 && !TImageFileSource::IsValidSectorSize(mapping.SectorSize)) {
      error = "a sector size of " + std::to_string(mapping.SectorSize) +
              " bytes is no power of two from 128 to 65536";
      return std::nullopt;
    }
    struct stat st {};
    // stat follows links, so a link to a device node is judged by the device it leads to.
    if (::stat(mapping.Path.c_str(), &st) != 0) {
      error = "cannot open " + mapping.Path + ": " + std::strerror(errno);
      return std::nullopt;
    }
    if (!S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode)) {
      error = mapping.Path + " is neither a disk image file nor a block device";
      return std::nullopt;
    }
    TPosixDrive drive;
    drive.Letter = letter;
    drive.Path = mapping.Path;
    drive.SectorSize = mapping.SectorSize;
    drive.Named = true;
    for (TSysDevice& device : devices) {
      std::error_code ec;
      const bool sameDevice = S_ISBLK(st.st_mode) && device.Device && *device.Device == st.st_rdev;
      // Either the device number or the file identity proves a match, so a node reached by another
      // path or link is still recognised and gets no second letter. A failed comparison counts as
      // no match, and an image file normally matches nothing, which leaves SysName empty.
      if (sameDevice || fs::equivalent(mapping.Path, DeviceNodeOf(paths, device.Name), ec)) {
        device.Taken = true;
        drive.SysName = device.Name;
      }
    }
    table.m_Drives.push_back(std::move(drive));
  }

  // With C: and E: mapped by the user, the first two listed devices get D: and F:.
  char next = 'C';
  for (const TSysDevice& device : devices) {
    if (device.Taken || !device.Listed) continue;
    while (next <= 'Z' && (taken & (std::uint32_t{1} << (next - 'A'))) != 0) ++next;
    if (next > 'Z') break;  // no letter left
    taken |= std::uint32_t{1} << (next - 'A');
    TPosixDrive drive;
    drive.Letter = next;
    drive.Path = DeviceNodeOf(paths, device.Name);
    drive.SysName = device.Name;
    table.m_Drives.push_back(std::move(drive));
  }
  // Mapped drives stand in the order the user gave them, with system drives behind, so the table
  // is put in letter order here. No two letters are equal, so the order is unambiguous.
  std::sort(table.m_Drives.begin(), table.m_Drives.end(),
            [](const TPosixDrive& a, const TPosixDrive& b) { return a.Letter < b.Letter; });
  return table;
}

const TPosixDrive* TDriveTable::Find(char letter) const noexcept {
  const char upper = DriveLetterOf(DriveNumberOf(letter));
  for (const TPosixDrive& drive : m_Drives) {
    // Text that is no letter turns into '\0', which must not match a drive.
    if (drive.Letter == upper && upper != '\0') return &drive;
  }
  return nullptr;
}

std::uint32_t TDriveTable::LetterMask() const noexcept {
  std::uint32_t mask = 0;
  // Build admits only letters A to Z, so the shift stays within 0 to 25. Drives at A: and C: give
  // 1 + 4 = 5.
  for (const TPosixDrive& drive : m_Drives) mask |= std::uint32_t{1} << (drive.Letter - 'A');
  return mask;
}

}  // namespace salvora::posix
