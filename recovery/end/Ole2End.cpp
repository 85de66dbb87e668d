// SPDX-License-Identifier: GPL-3.0-or-later
// Compound File (OLE2: Office 97-2003 documents, MSI, MSG, Thumbs.db): a
// header sector, then sectors numbered from 0, chained by the file allocation
// table (FAT). The FAT lives in sectors of its own, listed by the header's
// 109 DIFAT entries and then by a chain of DIFAT sectors. The file ends after
// the highest sector the FAT marks as used.
//
// The FAT sectors are read as they stream past: the reader keeps the list of
// FAT sectors still to come and, of each FAT sector read, only its highest
// used entry. A FAT or DIFAT sector listed at a place already passed cannot
// be read any more: such a file is not followed.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "recovery/end/Readers.h"
#include "recovery/end/RecordReader.h"

namespace salvora::end {
namespace {

constexpr std::uint8_t kMagic[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr std::uint32_t kMaxRegularSector = 0xFFFFFFFA;
constexpr std::uint32_t kFreeSector = 0xFFFFFFFF;
constexpr std::uint32_t kNone = 0xFFFFFFFF;  // no sector
constexpr std::size_t kHeaderDifat = 109;     // DIFAT entries in the header, from byte 76
constexpr std::size_t kHeaderSize = 512;
constexpr std::size_t kChunk = 64;            // sectors are read 16 entries at a time
// FAT sectors listed but not read yet: 32 KiB of bookkeeping, enough for any
// file whose FAT sectors come in order and for large reordered ones.
constexpr std::size_t kMaxPending = 4096;

class TOle2EndReader final : public TRecordReader {
 public:
  // The header sector once its fields are checked, the FAT or DIFAT sector
  // being read, and every sector up to the highest one the FAT sectors read
  // so far use. A FAT sector only listed, not read yet, is no part of it.
  [[nodiscard]] bool Covers(std::uint64_t offset, std::span<const std::uint8_t> /*next*/) const override {
    if (State() == TEndState::Ended) return offset < End();
    if (State() == TEndState::NotThis || m_SectorSize == 0) return false;
    if (offset < m_SectorSize || (m_AnyUsed && offset < SectorEnd(m_Highest))) return true;
    if (m_Reading != TReading::Fat && m_Reading != TReading::Difat) return false;
    // m_Sector is the sector being read until its last chunk is in, then the next one.
    const std::uint64_t sectorStart = SectorEnd(m_Sector) - m_SectorSize;
    return m_SectorByte > 0 && offset > sectorStart && offset < sectorStart + m_SectorSize;
  }
  [[nodiscard]] bool Continues(std::uint64_t offset) const override { return Covers(offset, {}); }

 protected:
  void Start() override {
    m_SectorSize = 0;
    m_EntriesPerSector = 0;
    m_FatCount = 0;
    m_FatSeen = 0;
    m_Listed = 0;
    m_FirstDirectory = 0;
    m_PendingCount = 0;
    m_MinPending = kNone;
    m_NextDifat = kNone;
    m_Highest = 0;
    m_AnyUsed = false;
    m_Reading = TReading::Header;
    m_Sector = 0;
    m_SectorByte = 0;
    m_FatIndex = 0;
    Need(kChunk);
  }

  void OnHeader(const std::uint8_t* bytes, std::size_t size, std::uint64_t offset) override {
    switch (m_Reading) {
      case TReading::Header:
        if (offset == 0) {
          OnFirstFields(bytes);
        } else {
          OnDifatFields(bytes);
        }
        break;
      case TReading::HeaderDifat:
        OnHeaderDifat(bytes, size, offset);
        break;
      case TReading::Fat:
        OnFatChunk(bytes);
        break;
      case TReading::Difat:
        OnDifatChunk(bytes);
        break;
    }
  }

 private:
  enum class TReading { Header, HeaderDifat, Fat, Difat };
  struct TPendingFat {
    std::uint32_t Sector;  // where it lies
    std::uint32_t Index;   // which part of the FAT it holds
  };

  [[nodiscard]] static std::uint32_t Entry(const std::uint8_t* bytes, std::size_t index) {
    return static_cast<std::uint32_t>(LittleEndian(bytes + 4 * index, 4));
  }
  [[nodiscard]] std::uint64_t SectorEnd(std::uint64_t sector) const { return (sector + 2) * m_SectorSize; }

  // Bytes 0-63: magic, class id, versions, byte order, sector sizes, counts.
  void OnFirstFields(const std::uint8_t* header) {
    const std::uint64_t major = LittleEndian(header + 26, 2);
    const std::uint64_t shift = LittleEndian(header + 30, 2);
    const bool valid = std::memcmp(header, kMagic, sizeof kMagic) == 0 &&
                       ((major == 3 && shift == 9) || (major == 4 && shift == 12)) &&
                       LittleEndian(header + 28, 2) == 0xFFFE && LittleEndian(header + 32, 2) == 6 &&
                       (major == 4 || LittleEndian(header + 40, 4) == 0) && LittleEndian(header + 56, 4) == 4096;
    if (!valid) {  // before the shift: only 9 and 12 are sector sizes
      Fail();
      return;
    }
    m_SectorSize = std::uint32_t{1} << shift;
    m_EntriesPerSector = m_SectorSize / 4;
    m_FatCount = static_cast<std::uint32_t>(LittleEndian(header + 44, 4));
    m_FirstDirectory = static_cast<std::uint32_t>(LittleEndian(header + 48, 4));
    // Sector numbers are 32 bits: a FAT longer than that is not one.
    if (m_FatCount == 0 || m_FatCount > (std::uint64_t{kMaxRegularSector} + 1) / m_EntriesPerSector ||
        m_FirstDirectory > kMaxRegularSector) {
      Fail();
      return;
    }
    Need(12);
  }

  // Bytes 64-75: the mini FAT's sector count, the first DIFAT sector and the DIFAT sector count.
  void OnDifatFields(const std::uint8_t* fields) {
    const auto firstDifat = static_cast<std::uint32_t>(LittleEndian(fields + 4, 4));
    if (m_FatCount > kHeaderDifat) {
      if (firstDifat > kMaxRegularSector || LittleEndian(fields + 8, 4) == 0) {
        Fail();
        return;
      }
      m_NextDifat = firstDifat;
    }
    m_Reading = TReading::HeaderDifat;
    Need(kChunk);
  }

  // Bytes 76-511: the first 109 FAT sectors.
  void OnHeaderDifat(const std::uint8_t* bytes, std::size_t size, std::uint64_t offset) {
    for (std::size_t i = 0; i < size / 4; ++i) {
      if (m_Listed < m_FatCount && !List(Entry(bytes, i), kNone)) return;
    }
    const std::uint64_t next = offset + size;
    if (next < kHeaderSize) {
      Need(static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, kHeaderSize - next)));
      return;
    }
    GoToNextSector(m_SectorSize - kHeaderSize);  // after the rest of a 4096-byte header sector
  }

  // A FAT sector at `sector` (kNone: not known yet) holds part `m_Listed` of the FAT.
  bool List(std::uint32_t sector, std::uint32_t after) {
    if (sector > kMaxRegularSector || (after != kNone && sector <= after) || m_PendingCount == kMaxPending) {
      Fail();
      return false;
    }
    m_Pending[m_PendingCount++] = {sector, m_Listed++};
    if (m_MinPending == kNone || sector < m_MinPending) m_MinPending = sector;
    return true;
  }

  // Passes over `before` bytes and the sectors up to the next FAT or DIFAT
  // sector, or ends once the whole FAT was read.
  void GoToNextSector(std::uint64_t before = 0) {
    if (m_FatSeen == m_FatCount) {
      Finish();
      return;
    }
    const std::uint32_t next = m_MinPending < m_NextDifat ? m_MinPending : m_NextDifat;
    if (next == kNone || next < m_Sector || (next == m_MinPending && next == m_NextDifat)) {
      Fail();  // listed at a place already passed, twice, or not listed at all
      return;
    }
    Skip(before + std::uint64_t{next - m_Sector} * m_SectorSize);
    m_Sector = next;
    m_SectorByte = 0;
    if (next == m_NextDifat) {
      m_Reading = TReading::Difat;
    } else {
      m_Reading = TReading::Fat;
      TakePending(next);
    }
    Need(kChunk);
  }

  // Takes the FAT sector at `sector` off the list; the next one must lie further on.
  void TakePending(std::uint32_t sector) {
    std::size_t found = m_PendingCount;
    for (std::size_t i = 0; i < m_PendingCount && found == m_PendingCount; ++i) {
      if (m_Pending[i].Sector == sector) found = i;
    }
    m_FatIndex = m_Pending[found].Index;
    m_Pending[found] = m_Pending[--m_PendingCount];
    m_MinPending = kNone;
    for (std::size_t i = 0; i < m_PendingCount; ++i) {
      if (m_Pending[i].Sector < m_MinPending) m_MinPending = m_Pending[i].Sector;
    }
    if (m_MinPending == sector) Fail();  // two parts of the FAT in one sector
  }

  void OnFatChunk(const std::uint8_t* bytes) {
    const std::uint64_t first = std::uint64_t{m_FatIndex} * m_EntriesPerSector + m_SectorByte / 4;
    const std::uint64_t sectors = std::uint64_t{m_FatCount} * m_EntriesPerSector;
    for (std::size_t i = 0; i < kChunk / 4; ++i) {
      const std::uint32_t entry = Entry(bytes, i);
      if (entry == kFreeSector) continue;
      if (entry <= kMaxRegularSector && entry >= sectors) {
        Fail();  // a chain running past the sectors the FAT can describe
        return;
      }
      if (!m_AnyUsed || first + i > m_Highest) m_Highest = first + i;
      m_AnyUsed = true;
    }
    if (NextChunk()) {
      ++m_FatSeen;
      GoToNextSector();
    }
  }

  // A DIFAT sector: FAT sectors, then the next DIFAT sector in its last entry.
  void OnDifatChunk(const std::uint8_t* bytes) {
    const bool last = m_SectorByte + kChunk == m_SectorSize;
    const std::size_t entries = kChunk / 4 - (last ? 1 : 0);
    for (std::size_t i = 0; i < entries; ++i) {
      if (m_Listed < m_FatCount && !List(Entry(bytes, i), m_Sector)) return;
    }
    if (!NextChunk()) return;
    if (m_Listed < m_FatCount) {
      const std::uint32_t next = Entry(bytes, kChunk / 4 - 1);
      if (next > kMaxRegularSector || next <= m_Sector - 1) {
        Fail();
        return;
      }
      m_NextDifat = next;
    } else {
      m_NextDifat = kNone;
    }
    GoToNextSector();
  }

  // After a chunk of the current sector: true when the sector is done.
  bool NextChunk() {
    m_SectorByte += kChunk;
    if (m_SectorByte < m_SectorSize) {
      Need(kChunk);
      return false;
    }
    ++m_Sector;
    return true;
  }

  void Finish() {
    // The FAT marks its own sectors as used, and the directory is somewhere in them.
    if (!m_AnyUsed || m_Highest + 1 < m_Sector || m_Highest < m_FirstDirectory) {
      Fail();
      return;
    }
    EndAt(SectorEnd(m_Highest));
  }

  std::uint32_t m_SectorSize = 0;
  std::uint32_t m_EntriesPerSector = 0;
  std::uint32_t m_FatCount = 0;
  std::uint32_t m_FatSeen = 0;
  std::uint32_t m_Listed = 0;  // FAT sectors whose place is known
  std::uint32_t m_FirstDirectory = 0;
  std::array<TPendingFat, kMaxPending> m_Pending{};
  std::size_t m_PendingCount = 0;
  std::uint32_t m_MinPending = kNone;
  std::uint32_t m_NextDifat = kNone;
  std::uint64_t m_Highest = 0;  // the highest sector marked as used
  bool m_AnyUsed = false;
  TReading m_Reading = TReading::Header;
  std::uint32_t m_Sector = 0;  // the sector at the reader's place (being read or next)
  std::uint32_t m_SectorByte = 0;
  std::uint32_t m_FatIndex = 0;
};

}  // namespace

std::unique_ptr<TEndReader> MakeOle2EndReader() {
  auto reader = std::make_unique<TOle2EndReader>();
  reader->Reset();
  return reader;
}

}  // namespace salvora::end
