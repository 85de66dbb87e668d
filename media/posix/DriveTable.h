// SPDX-License-Identifier: GPL-3.0-or-later
// Drive letters for disk images and block devices: the user's first, then the system's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "media/IORoutines.h"

namespace salvora::posix {

/// Where the system tells of its block devices. Tests point both at a tree of
/// their own.
struct TSystemPaths {
  /// One folder (or link to one) per block device, named by the kernel, with
  /// the files dev ("8:16"), size (512-byte units), removable and ro; a
  /// partition's folder holds a file "partition" and lies inside its disk's.
  std::string SysClassBlock = "/sys/class/block";
  /// The device nodes, by the same names ('!' in a name stands for '/').
  std::string DevDir = "/dev";
};

/// One lettered drive.
struct TPosixDrive {
  char Letter = '\0';            // 'A'..'Z'
  std::string Path;              // disk image file or device node
  std::string SysName;           // its folder under SysClassBlock; empty for an image file
  std::uint32_t SectorSize = 0;  // bytes; 0: the medium's own
  bool Named = false;            // named by the user
};

/// The drives of the program and their letters, fixed when built.
///
/// Letters: every drive the user mapped keeps its letter (any of A: to Z:).
/// Then come the block devices of SysClassBlock that the user did not name,
/// in natural order of their names (loop2 before loop10, sda before sda1
/// before sdb, sr0, vda, zram0), each at the next letter from C: upward that
/// is still free; devices left when Z: is taken get no letter. Left out as
/// well is a device with no sectors that can never hold a medium, neither
/// removable nor optical nor a floppy drive: a loop device with nothing
/// attached, an unused RAM disk or zram device. A device with no medium now
/// (an empty card reader or optical drive) is listed.
class TDriveTable {
 public:
  /// Builds the table. Empty, with `error` set to one sentence, when a letter
  /// is mapped twice, a sector size is no power of two from 128 to 65536, or a
  /// mapped path does not exist or is neither a regular file nor a block device.
  [[nodiscard]] static std::optional<TDriveTable> Build(const std::vector<TDriveMapping>& mappings,
                                                       const TSystemPaths& paths, std::string& error);

  /// The drive at `letter` (either case); null when there is none.
  [[nodiscard]] const TPosixDrive* Find(char letter) const noexcept;
  /// Every drive, by letter.
  [[nodiscard]] const std::vector<TPosixDrive>& Drives() const noexcept { return m_Drives; }
  /// Bit 0 for A: ... bit 25 for Z:.
  [[nodiscard]] std::uint32_t LetterMask() const noexcept;
  [[nodiscard]] const TSystemPaths& Paths() const noexcept { return m_Paths; }

 private:
  std::vector<TPosixDrive> m_Drives;  // ordered by Letter, no letter twice
  TSystemPaths m_Paths;
};

/// Device names in natural order, as strverscmp(3) sorts them: runs of
/// digits compare by value (loop2 before loop10), and a run with leading zeros
/// reads as a fraction, before every run without (sda010 before sda09 before
/// sda1).
[[nodiscard]] bool NaturalLess(const std::string& left, const std::string& right);

/// The node of the device `sysName` in `paths.DevDir`.
[[nodiscard]] std::string DeviceNodeOf(const TSystemPaths& paths, const std::string& sysName);
/// The decimal number at the start of a sysfs file; empty when unreadable.
[[nodiscard]] std::optional<std::uint64_t> ReadSysNumber(const std::string& file);
/// Whether the device of the sysfs folder `sysDir` takes removable media; a
/// partition answers for its disk.
[[nodiscard]] bool SysRemovable(const std::string& sysDir);
/// Kinds of device the kernel's names tell: optical drives (sr0), floppy
/// drives (fd0), RAM disks (ram0, zram0).
[[nodiscard]] bool IsOpticalName(const std::string& name);
[[nodiscard]] bool IsFloppyName(const std::string& name);
[[nodiscard]] bool IsRamDiskName(const std::string& name);

}  // namespace salvora::posix
