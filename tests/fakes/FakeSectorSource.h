// SPDX-License-Identifier: GPL-3.0-or-later
// A sector source in memory, with unreadable areas given by a ddrescue-style map.
#pragma once

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "media/SectorSource.h"

namespace salvora::test {

/// A drive of TotalSectors sectors. Every byte of sector k is FillByte(k)
/// (never 0) unless PutBytes() placed other bytes at the sector's start.
class TFakeSectorSource : public TSectorSource {
 public:
  TFakeSectorSource(std::uint64_t totalSectors, std::uint32_t bytesPerSector);

  /// Marks areas from a map in ddrescue's mapfile notation: "#" starts a
  /// comment, the first other line (current position, status and pass) is
  /// ignored, and each later line "pos size status" covers `size` bytes from byte
  /// `pos` (decimal or 0x hexadecimal). Status '+' is readable; any other
  /// status ('-', '?', '*', '/') is unreadable. Areas not listed are readable.
  /// Throws std::invalid_argument on a malformed line.
  void LoadMap(const std::string& map);

  /// Bytes at the start of `sector`, for signatures.
  void PutBytes(std::uint64_t sector, std::vector<std::uint8_t> bytes);

  [[nodiscard]] static std::uint8_t FillByte(std::uint64_t sector) noexcept {
    return static_cast<std::uint8_t>(1 + sector % 255);
  }
  /// The full content of `sector` as a successful read delivers it.
  [[nodiscard]] std::vector<std::uint8_t> SectorBytes(std::uint64_t sector) const;
  /// Sectors [first, first + count) end to end; unreadable ones as zeros.
  [[nodiscard]] std::vector<std::uint8_t> Expected(std::uint64_t first, std::uint64_t count) const;
  [[nodiscard]] bool Readable(std::uint64_t sector) const noexcept;

  // TSectorSource. A request fails, leaving `dest` untouched, when it reaches
  // an unreadable sector or the end of the drive, or does not fit `destBytes`.
  [[nodiscard]] bool ReadSectors(std::uint64_t first, std::uint32_t count, std::uint8_t* dest,
                                 std::size_t destBytes) override;
  [[nodiscard]] bool GetDriveGeometry(TDriveGeometry& geometry) override;
  [[nodiscard]] bool HoldsFolder(const std::string& folder) const override;

  TDriveGeometry Geometry;                                     // what GetDriveGeometry reports
  std::vector<std::pair<std::uint64_t, std::uint32_t>> Requests;  // (first, count) of every read
  bool HoldsFolderAnswer = false;
  mutable std::vector<std::string> HoldsFolderQueries;
  std::uint32_t SwappedSectorBytes = 0;  // reads deliver sectors of this size; 0: Geometry's
  std::size_t ThrowAtRequest = 0;  // 1-based read request that throws; 0: none
  std::string ThrowMessage = "device vanished";

 private:
  std::vector<std::pair<std::uint64_t, std::uint64_t>> m_Bad;  // [begin, end) byte ranges
  std::map<std::uint64_t, std::vector<std::uint8_t>> m_Heads;  // sector -> its first bytes
};

}  // namespace salvora::test
