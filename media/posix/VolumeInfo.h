// SPDX-License-Identifier: GPL-3.0-or-later
// The label and serial number of the volume on a device or image, through libblkid.
#pragma once

#include <cstdint>
#include <string>

namespace salvora::posix {

/// What libblkid reads from a file system's superblock.
struct TVolumeId {
  std::string Type;   // "vfat", "exfat", "ntfs", "ext4" ...
  std::string Label;  // as the file system stores it (UTF-8)
  std::string Uuid;   // libblkid's text: "1A2B-3C4D" for FAT, 16 digits for NTFS
};

/// Probes the file system at the start of `path` (device or image), opened
/// read-only. False when `path` cannot be opened or holds no file system
/// libblkid recognises beyond doubt; `volume` is then empty.
[[nodiscard]] bool ProbeVolume(const std::string& path, TVolumeId& volume);

/// The volume serial number Windows shows for the volume: for FAT and exFAT
/// the 32-bit number of "ABCD-1234" (0xABCD1234), for NTFS the low 32 bits of
/// its 64-bit number (the last 8 of 16 hexadecimal digits). 0 for other file
/// systems, which have no 32-bit serial, and for an id of the wrong shape.
[[nodiscard]] std::uint32_t VolumeSerialOf(const std::string& type, const std::string& uuid);

}  // namespace salvora::posix
