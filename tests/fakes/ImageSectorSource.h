// SPDX-License-Identifier: GPL-3.0-or-later
// A disk image in memory as a sector source: every sector readable.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "media/SectorSource.h"

namespace salvora::test {

/// The bytes of `image` as a drive of `bytesPerSector`-byte sectors; a last
/// sector cut short reads as zeros past the image's end.
class TImageSectorSource : public TSectorSource {
 public:
  TImageSectorSource(std::vector<std::uint8_t> image, std::uint32_t bytesPerSector)
      : m_Image(std::move(image)), m_BytesPerSector(bytesPerSector) {}

  [[nodiscard]] bool ReadSectors(std::uint64_t first, std::uint32_t count, std::uint8_t* dest,
                                 std::size_t destBytes) override {
    const std::uint64_t total = TotalSectors();
    if (first > total || count > total - first) return false;
    const std::size_t bytes = static_cast<std::size_t>(count) * m_BytesPerSector;
    if (bytes > destBytes) return false;
    std::memset(dest, 0, bytes);
    const std::uint64_t begin = first * m_BytesPerSector;
    if (begin < m_Image.size()) {
      std::memcpy(dest, m_Image.data() + begin, std::min<std::size_t>(bytes, m_Image.size() - begin));
    }
    return true;
  }

  [[nodiscard]] bool GetDriveGeometry(TDriveGeometry& geometry) override {
    geometry = TDriveGeometry{};
    geometry.Kind = 2;
    geometry.BytesPerSector = m_BytesPerSector;
    geometry.TotalSectors = TotalSectors();
    return true;
  }

  [[nodiscard]] bool HoldsFolder(const std::string& /*folder*/) const override { return false; }

 private:
  [[nodiscard]] std::uint64_t TotalSectors() const noexcept {
    return (m_Image.size() + m_BytesPerSector - 1) / m_BytesPerSector;
  }

  std::vector<std::uint8_t> m_Image;
  std::uint32_t m_BytesPerSector;
};

}  // namespace salvora::test
