// SPDX-License-Identifier: GPL-3.0-or-later
// The label and serial number of the volume on a device or image, through libblkid.
#include "media/posix/VolumeInfo.h"

#include <blkid.h>

#include <cctype>
#include <memory>
#include <type_traits>

namespace salvora::posix {

namespace {

// Reads a volume's type, label and id with a libblkid probe, and derives a 32-bit serial number
// from the id's text. Probing touches the medium; the serial is worked out from strings alone. It
// needs the type as well as the id, because the file system decides which digits form the serial.
struct TProbeDeleter {
  void operator()(blkid_probe probe) const { blkid_free_probe(probe); }
};
using TProbe = std::unique_ptr<std::remove_pointer_t<blkid_probe>, TProbeDeleter>;

// The text is copied because libblkid's data belongs to the probe and goes with it. A tag the
// volume lacks gives an empty string.
std::string Value(blkid_probe probe, const char* name) {
  const char* data = nullptr;
  std::size_t length = 0;
  if (blkid_probe_lookup_value(probe, name, &data, &length) != 0 || data == nullptr) return {};
  std::string text(data, length);
  while (!text.empty() && text.back() == '\0') text.pop_back();  // libblkid counts the NUL
  return text;
}

// `digits` as a 32-bit number: exactly 8 hexadecimal digits, else empty.
bool ParseHex32(const std::string& digits, std::uint32_t& value) {
  if (digits.size() != 8) return false;
  value = 0;
  for (const char c : digits) {
    // `value` then holds only the digits before the bad one, so callers must test the result
    // before using it.
    if (std::isxdigit(static_cast<unsigned char>(c)) == 0) return false;
    const int nibble = std::isdigit(static_cast<unsigned char>(c)) != 0
                           ? c - '0'
                           : std::toupper(static_cast<unsigned char>(c)) - 'A' + 10;
    // Each digit moves the earlier ones up by four bits: "1A2B3C4D" runs 0x1, 0x1A, 0x1A2 and ends
    // as 0x1A2B3C4D. Eight digits fill the 32 bits exactly.
    value = (value << 4) | static_cast<std::uint32_t>(nibble);
  }
  return true;
}

}  // namespace

bool ProbeVolume(const std::string& path, TVolumeId& volume) {
  volume = TVolumeId{};
  TProbe probe(blkid_new_probe_from_filename(path.c_str()));  // opens read-only
  if (probe == nullptr) return false;
  blkid_probe_enable_superblocks(probe.get(), 1);
  blkid_probe_set_superblocks_flags(probe.get(), BLKID_SUBLKS_LABEL | BLKID_SUBLKS_UUID | BLKID_SUBLKS_TYPE);
  blkid_probe_enable_partitions(probe.get(), 0);
  if (blkid_do_safeprobe(probe.get()) != 0) return false;  // 1: none, -2: ambiguous, -1: error
  volume.Type = Value(probe.get(), "TYPE");
  volume.Label = Value(probe.get(), "LABEL");
  volume.Uuid = Value(probe.get(), "UUID");
  return true;
}

std::uint32_t VolumeSerialOf(const std::string& type, const std::string& uuid) {
  std::uint32_t serial = 0;
  if (type == "vfat" || type == "exfat") {
    // "1A2B-3C4D" has nine characters with the dash at index 4; the two halves around it are
    // joined for parsing.
    if (uuid.size() != 9 || uuid[4] != '-') return 0;
    return ParseHex32(uuid.substr(0, 4) + uuid.substr(5), serial) ? serial : 0;
  }
  if (type == "ntfs") {
    if (uuid.size() != 16) return 0;
    std::uint32_t high = 0;
    // The high half is parsed only to check its digits and then dropped: "01D2E3F4A5B6C7D8" gives
    // 0xA5B6C7D8.
    if (!ParseHex32(uuid.substr(0, 8), high)) return 0;
    return ParseHex32(uuid.substr(8), serial) ? serial : 0;
  }
  return 0;
}

}  // namespace salvora::posix
