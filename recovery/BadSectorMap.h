// SPDX-License-Identifier: GPL-3.0-or-later
// What a run could read, as a GNU ddrescue map file.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "media/SectorSource.h"
#include "recovery/RecoveryRun.h"

namespace salvora {

/// The map file text of a drive of `totalSectors` sectors of `bytesPerSector`
/// bytes of which sectors 0 to `walked` - 1 were processed and `unreadable`
/// (ascending, not overlapping, inside the walked part) could not be read.
/// Blocks cover the whole drive in order, in bytes: '+' read, '-' unreadable,
/// '?' not reached. The status line says '+' (finished) when every sector was
/// walked, else '?' at the first sector not reached. `creator` follows
/// "# Mapfile. Created by " on the first line; `commandLine`, when not empty,
/// gets a comment line of its own. Lines end in LF.
[[nodiscard]] std::string BadSectorMapText(std::uint32_t bytesPerSector, std::uint64_t totalSectors,
                                           std::uint64_t walked, const std::vector<TSectorRange>& unreadable,
                                           const std::string& creator, const std::string& commandLine);

/// The byte ranges [begin, end) that the map file `text` lists as not read:
/// every block whose status is not '+'. "#" starts a comment; the first other
/// line (position, status and pass) is skipped; each later line is "pos size
/// status", numbers decimal or 0x hexadecimal. Throws std::invalid_argument,
/// naming the line, for anything else.
[[nodiscard]] std::vector<std::pair<std::uint64_t, std::uint64_t>> ParseBadSectorMap(const std::string& text);

/// A sector source that fails every read touching an area a map lists as not
/// read, as a damaged medium would: a way to try a run's handling of read
/// errors without a failing disk. Everything else goes to `source`.
class TSimulatedBadSectors final : public TSectorSource {
 public:
  /// `source` must outlive this. Throws std::invalid_argument for a bad map.
  TSimulatedBadSectors(TSectorSource& source, const std::string& mapText);
  [[nodiscard]] bool ReadSectors(std::uint64_t first, std::uint32_t count, std::uint8_t* dest,
                                 std::size_t destBytes) override;
  [[nodiscard]] bool GetDriveGeometry(TDriveGeometry& geometry) override;
  [[nodiscard]] bool HoldsFolder(const std::string& folder) const override { return m_Source.HoldsFolder(folder); }
  /// EIO after a simulated failure, else the source's.
  [[nodiscard]] int LastErrorCode() const override;

 private:
  TSectorSource& m_Source;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> m_Bad;
  std::uint32_t m_BytesPerSector = 512;  // from the last geometry query
  bool m_Simulated = false;              // the last read failed here
};

}  // namespace salvora
