// SPDX-License-Identifier: GPL-3.0-or-later
// Where a TrueType or OpenType font, or a collection of them, ends: the
// furthest reach of any table its table directories list, padded to 4 bytes.
#include <algorithm>
#include <array>
#include <cstring>

#include "recovery/end/Readers.h"
#include "recovery/end/RecordReader.h"

namespace salvora::end {
namespace {

constexpr std::size_t kOffsetTable = 12;  // sfnt version, table count, three search fields
constexpr std::size_t kTableRecord = 16;  // tag, checksum, offset, length
constexpr std::size_t kCollectionHeader = 12;  // "ttcf", version, font count
constexpr std::size_t kMaxFonts = 256;
constexpr std::uint64_t kMaxTables = 1024;
constexpr std::uint64_t kFileLimit = std::uint64_t{1} << 32;  // offsets are 32 bits

bool IsSfntVersion(const std::uint8_t* tag) {
  static constexpr std::uint8_t kTrueType[4] = {0, 1, 0, 0};
  return std::memcmp(tag, kTrueType, 4) == 0 || std::memcmp(tag, "OTTO", 4) == 0 ||
         std::memcmp(tag, "true", 4) == 0 || std::memcmp(tag, "typ1", 4) == 0;
}

// A font's offset table: its version and a table count the reader takes.
bool IsOffsetTable(const std::uint8_t* header) {
  const std::uint64_t tables = BigEndian(header + 4, 2);
  return IsSfntVersion(header) && tables > 0 && tables <= kMaxTables;
}

bool IsTag(const std::uint8_t* tag) {
  for (int i = 0; i < 4; ++i) {
    if (tag[i] < 0x20 || tag[i] > 0x7E) return false;
  }
  return true;
}

// Reads the table directory of a font, or of every font of a collection in
// the order they lie in the file; tables themselves are passed over.
class TTtfEndReader final : public TRecordReader {
 public:
  // Inside the header, the directories and the tables they list, up to the
  // furthest reach of those read; and at a directory the collection lists,
  // when `next` begins one.
  [[nodiscard]] bool Covers(std::uint64_t offset, std::span<const std::uint8_t> next) const override {
    if (State() == TEndState::Ended) return offset < End();
    if (State() == TEndState::NotThis) return false;
    if (offset < m_Reach) return true;
    const bool listed = (m_Step == TStep::OffsetTable && offset == NextHeaderAt()) ||
                        std::find(m_Pending.begin(), m_Pending.begin() + static_cast<std::ptrdiff_t>(m_PendingCount),
                                  offset) != m_Pending.begin() + static_cast<std::ptrdiff_t>(m_PendingCount);
    return listed && next.size() >= kOffsetTable && IsOffsetTable(next.data());
  }
  [[nodiscard]] bool Continues(std::uint64_t offset) const override { return Covers(offset, {}); }
  // A font directory the collection lists here, `next` beginning one.
  [[nodiscard]] bool Knows(std::uint64_t offset, std::span<const std::uint8_t> next) const override {
    return State() == TEndState::More && offset >= m_Reach && Covers(offset, next);
  }

 protected:
  void Start() override {
    m_Step = TStep::Header;
    m_PendingCount = 0;
    m_FontsLeft = 0;
    m_TablesLeft = 0;
    m_Reach = 0;
    m_DirectoryEnd = 0;
    m_CollectionVersion = 0;
    Need(kCollectionHeader);
  }

  void OnHeader(const std::uint8_t* header, std::size_t size, std::uint64_t offset) override {
    switch (m_Step) {
      case TStep::Header:
        if (std::memcmp(header, "ttcf", 4) == 0) {
          OnCollectionHeader(header);
        } else {
          OnOffsetTable(header, offset);
        }
        return;
      case TStep::FontOffsets:
        OnFontOffsets(header, size, offset + size);
        return;
      case TStep::Signature:
        OnSignature(header);
        return;
      case TStep::OffsetTable:
        OnOffsetTable(header, offset);
        return;
      case TStep::Record:
        OnRecord(header);
        return;
    }
  }

 private:
  enum class TStep { Header, FontOffsets, Signature, OffsetTable, Record };

  void Expect(TStep step, std::size_t bytes) {
    m_Step = step;
    Need(bytes);
  }

  void Reach(std::uint64_t end) { m_Reach = std::max(m_Reach, end); }

  void OnCollectionHeader(const std::uint8_t* header) {
    m_CollectionVersion = BigEndian(header + 4, 4);
    m_FontsLeft = BigEndian(header + 8, 4);
    if ((m_CollectionVersion != 0x00010000 && m_CollectionVersion != 0x00020000) || m_FontsLeft == 0 ||
        m_FontsLeft > kMaxFonts) {
      Fail();
      return;
    }
    Reach(kCollectionHeader + 4 * m_FontsLeft + (m_CollectionVersion == 0x00020000 ? 12 : 0));
    NeedFontOffsets();
  }

  void NeedFontOffsets() {
    const std::uint64_t perHeader = kMaxHeader / 4;
    Expect(TStep::FontOffsets, static_cast<std::size_t>(std::min(m_FontsLeft, perHeader)) * 4);
  }

  // Font directory offsets, `size` bytes of them, the last ending at `end`.
  void OnFontOffsets(const std::uint8_t* offsets, std::size_t size, std::uint64_t end) {
    for (std::size_t i = 0; i < size; i += 4) {
      if (!AddPending(BigEndian(offsets + i, 4))) return;
    }
    m_FontsLeft -= size / 4;
    if (m_FontsLeft > 0) {
      NeedFontOffsets();
    } else if (m_CollectionVersion == 0x00020000) {
      Expect(TStep::Signature, 12);
    } else {
      m_DirectoryEnd = end;
      NextDirectory();
    }
  }

  // Version 2 collections: the tag, length and offset of a digital signature (all 0 when unsigned).
  void OnSignature(const std::uint8_t* header) {
    const std::uint64_t length = BigEndian(header + 4, 4);
    const std::uint64_t offset = BigEndian(header + 8, 4);
    const bool isUnsigned = BigEndian(header, 4) == 0 && length == 0 && offset == 0;
    if (!isUnsigned) {
      if (std::memcmp(header, "DSIG", 4) != 0 || offset < kCollectionHeader || offset + length > kFileLimit) {
        Fail();
        return;
      }
      Reach(offset + length);
    }
    m_DirectoryEnd = Position();
    NextDirectory();
  }

  bool AddPending(std::uint64_t offset) {
    if (m_PendingCount == m_Pending.size() || offset < m_Reach) {
      Fail();  // too many fonts, or a directory inside the collection's header
      return false;
    }
    m_Pending[m_PendingCount++] = offset;
    return true;
  }

  // Reads the directory that lies first among those still to read; the file
  // ends when none is left.
  void NextDirectory() {
    if (m_PendingCount == 0) {
      EndAt((m_Reach + 3) / 4 * 4);
      return;
    }
    auto first = std::min_element(m_Pending.begin(), m_Pending.begin() + static_cast<std::ptrdiff_t>(m_PendingCount));
    const std::uint64_t at = *first;
    *first = m_Pending[--m_PendingCount];
    if (at < m_DirectoryEnd) {
      Fail();  // overlaps what was read: a broken collection
      return;
    }
    Skip(at - m_DirectoryEnd);
    Expect(TStep::OffsetTable, kOffsetTable);
  }

  void OnOffsetTable(const std::uint8_t* header, std::uint64_t offset) {
    m_TablesLeft = BigEndian(header + 4, 2);
    if (!IsOffsetTable(header)) {
      Fail();
      return;
    }
    m_DirectoryEnd = offset + kOffsetTable + kTableRecord * m_TablesLeft;
    Reach(m_DirectoryEnd);
    Expect(TStep::Record, kTableRecord);
  }

  void OnRecord(const std::uint8_t* record) {
    const std::uint64_t offset = BigEndian(record + 8, 4);
    const std::uint64_t length = BigEndian(record + 12, 4);
    // A table lies after the header it is listed in; a font's own tables
    // after its directory (those of a collection may be shared, anywhere after its header).
    const std::uint64_t least = m_CollectionVersion != 0 ? kCollectionHeader : m_DirectoryEnd;
    if (!IsTag(record) || offset < least || offset + length > kFileLimit) {
      Fail();
      return;
    }
    Reach(offset + length);
    if (--m_TablesLeft > 0) {
      Expect(TStep::Record, kTableRecord);
    } else {
      NextDirectory();
    }
  }

  TStep m_Step = TStep::Header;
  std::array<std::uint64_t, kMaxFonts> m_Pending{};  // directories of a collection not read yet
  std::size_t m_PendingCount = 0;
  std::uint64_t m_FontsLeft = 0;       // font offsets still to read
  std::uint64_t m_TablesLeft = 0;      // records of the directory being read
  std::uint64_t m_Reach = 0;           // the furthest byte any header, directory or table reaches
  std::uint64_t m_DirectoryEnd = 0;    // where the last header or directory read ends
  std::uint64_t m_CollectionVersion = 0;  // 0 for a single font
};

}  // namespace

std::unique_ptr<TEndReader> MakeTtfEndReader() {
  auto reader = std::make_unique<TTtfEndReader>();
  reader->Reset();
  return reader;
}

}  // namespace salvora::end
