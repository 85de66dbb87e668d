// SPDX-License-Identifier: GPL-3.0-or-later
// A sector source in memory, with unreadable areas given by a ddrescue-style map.
#include "tests/fakes/FakeSectorSource.h"

#include <algorithm>
#include <cstring>

#include "recovery/BadSectorMap.h"

namespace salvora::test {

// Computes sector contents on demand from the sector number, storing only the bytes that PutBytes
// places at a sector's start. LoadMap collects unreadable byte ranges, Readable tests a sector
// against them, and ReadSectors refuses a request that touches one. Expected builds its reference
// data from the same ranges and contents, so a test can compare it with what the code under test
// recovered.
TFakeSectorSource::TFakeSectorSource(std::uint64_t totalSectors, std::uint32_t bytesPerSector) {
  Geometry.Kind = 2;
  Geometry.BytesPerSector = bytesPerSector;
  Geometry.TotalSectors = totalSectors;
}

// Areas add to those of earlier calls; nothing clears them.
void TFakeSectorSource::LoadMap(const std::string& map) {
  for (const auto& area : ParseBadSectorMap(map)) m_Bad.push_back(area);
}

void TFakeSectorSource::PutBytes(std::uint64_t sector, std::vector<std::uint8_t> bytes) {
  m_Heads[sector] = std::move(bytes);
}

std::vector<std::uint8_t> TFakeSectorSource::SectorBytes(std::uint64_t sector) const {
  std::vector<std::uint8_t> bytes(Geometry.BytesPerSector, FillByte(sector));
  if (const auto head = m_Heads.find(sector); head != m_Heads.end()) {
    // Bytes beyond one sector are cut off, not carried into the next sector.
    std::copy_n(head->second.begin(), std::min(head->second.size(), bytes.size()), bytes.begin());
  }
  return bytes;
}

std::vector<std::uint8_t> TFakeSectorSource::Expected(std::uint64_t first, std::uint64_t count) const {
  std::vector<std::uint8_t> bytes;
  for (std::uint64_t sector = first; sector < first + count; ++sector) {
    if (Readable(sector)) {
      const std::vector<std::uint8_t> one = SectorBytes(sector);
      bytes.insert(bytes.end(), one.begin(), one.end());
    } else {
      bytes.resize(bytes.size() + Geometry.BytesPerSector, 0);
    }
  }
  return bytes;
}

bool TFakeSectorSource::Readable(std::uint64_t sector) const noexcept {
  const std::uint64_t begin = sector * Geometry.BytesPerSector;
  const std::uint64_t end = begin + Geometry.BytesPerSector;
  // Both ranges are half-open, and one shared byte is enough. With 512-byte sectors, sector 2 is
  // [1024, 1536): an area [1535, 1536) makes it unreadable, an area starting at 1536 does not.
  return std::none_of(m_Bad.begin(), m_Bad.end(),
                      [&](const auto& bad) { return bad.first < end && begin < bad.second; });
}

bool TFakeSectorSource::ReadSectors(std::uint64_t first, std::uint32_t count, std::uint8_t* dest,
                                    std::size_t destBytes) {
  // Recorded before any check, so failed and throwing requests count towards ThrowAtRequest too.
  Requests.emplace_back(first, count);
  if (ThrowAtRequest == Requests.size()) {
    throw std::runtime_error(ThrowMessage);
  }
  const std::uint32_t sectorBytes = SwappedSectorBytes != 0 ? SwappedSectorBytes : Geometry.BytesPerSector;
  if (static_cast<std::uint64_t>(count) * sectorBytes > destBytes) {
    return false;
  }
  // Comparing with the remaining sectors avoids overflow in first + count, and the first test
  // keeps the subtraction from wrapping. With 100 sectors, first 98 and count 3 fail because 3 >
  // 2.
  if (first > Geometry.TotalSectors || count > Geometry.TotalSectors - first) {
    return false;
  }
  // A separate pass before any copying, so that a bad sector late in the request leaves `dest`
  // unwritten.
  for (std::uint64_t sector = first; sector < first + count; ++sector) {
    if (!Readable(sector)) {
      return false;
    }
  }
  for (std::uint64_t sector = first; sector < first + count; ++sector) {
    std::memset(dest, FillByte(sector), sectorBytes);
    if (const auto head = m_Heads.find(sector); head != m_Heads.end()) {
      std::memcpy(dest, head->second.data(), std::min<std::size_t>(head->second.size(), sectorBytes));
    }
    dest += sectorBytes;
  }
  return true;
}

bool TFakeSectorSource::GetDriveGeometry(TDriveGeometry& geometry) {
  geometry = Geometry;
  return Geometry.TotalSectors != 0;
}

bool TFakeSectorSource::HoldsFolder(const std::string& folder) const {
  HoldsFolderQueries.push_back(folder);
  return HoldsFolderAnswer;
}

}  // namespace salvora::test
