// SPDX-License-Identifier: GPL-3.0-or-later
// Where a TIFF ends, and a raw photo built on TIFF (CR2, ORF, NEF, DNG): the
// furthest byte that any of its image file directories, their values, strips
// or tiles reach.
#include <algorithm>
#include <array>
#include <cstring>

#include "recovery/end/Readers.h"
#include "recovery/end/RecordReader.h"

namespace salvora::end {
namespace {

// Tags whose values the walk follows.
constexpr std::uint16_t kStripOffsets = 273;
constexpr std::uint16_t kStripByteCounts = 279;
constexpr std::uint16_t kTileOffsets = 324;
constexpr std::uint16_t kTileByteCounts = 325;
constexpr std::uint16_t kSubIfds = 330;
constexpr std::uint16_t kJpegOffset = 513;  // JPEGInterchangeFormat: a thumbnail or preview
constexpr std::uint16_t kJpegLength = 514;
constexpr std::uint16_t kExifIfd = 34665;
constexpr std::uint16_t kGpsIfd = 34853;
constexpr std::uint16_t kInteropIfd = 40965;

// Field types.
constexpr std::uint16_t kShort = 3;
constexpr std::uint16_t kLong = 4;
constexpr std::uint16_t kIfd = 13;
constexpr std::uint16_t kLong8 = 16;
constexpr std::uint16_t kIfd8 = 18;

constexpr std::size_t kMaxPending = 64;       // directories and value arrays known but not read yet
constexpr std::size_t kMaxGroups = 32;        // strip or tile tables whose two arrays are not both read
constexpr std::size_t kGroupValues = 64;      // a table this long or shorter is paired value by value
constexpr std::uint64_t kMaxEntries = 4096;   // entries of one directory
constexpr std::uint64_t kClassicLimit = std::uint64_t{1} << 32;
constexpr std::uint64_t kBigLimit = std::uint64_t{1} << 44;  // 16 TiB: beyond any real BigTIFF

// Bytes of one value of a field type; 0 for a type that does not exist.
std::uint64_t TypeSize(std::uint16_t type) {
  switch (type) {
    case 1: case 2: case 6: case 7: return 1;        // BYTE, ASCII, SBYTE, UNDEFINED
    case 3: case 8: return 2;                        // SHORT, SSHORT
    case 4: case 9: case 11: case 13: return 4;      // LONG, SLONG, FLOAT, IFD
    case 5: case 10: case 12: case 16: case 17: case 18: return 8;  // rationals, DOUBLE, LONG8, SLONG8, IFD8
    default: return 0;
  }
}

bool IsOffsetType(std::uint16_t type) { return type == kShort || type == kLong || type == kLong8; }
bool IsIfdType(std::uint16_t type) { return type == kLong || type == kIfd || type == kLong8 || type == kIfd8; }

// The walk goes forward only: the header names the first directory; each
// directory read adds what it points to (the next directory, SubIFDs, the
// Exif, GPS and interoperability directories, arrays of strip or tile
// offsets and byte counts kept out of line) to a short list of places still
// to read, and the nearest of them is read next. Every directory, out-of-line
// value, strip, tile and JPEG thumbnail pushes the reach; once nothing is
// left to read, the file ends at the reach. A place already passed, a list
// that overflows, or a table whose end cannot be paired is not a TIFF this
// walk can end.
class TTiffEndReader final : public TRecordReader {
 public:
  // Only what a directory already read names counts: the header, the
  // directories, their values, strips, tiles and JPEG thumbnails, all below
  // the reach. A place still to read (the first directory the header points
  // to, say) is known from a pointer alone and holds nothing yet.
  [[nodiscard]] bool Continues(std::uint64_t offset) const override { return Inside(offset); }
  [[nodiscard]] bool Covers(std::uint64_t offset, std::span<const std::uint8_t> /*next*/) const override {
    return Inside(offset);
  }

 protected:
  void Start() override {
    m_Step = TStep::Header;
    m_LittleEndian = true;
    m_Big = false;
    m_Limit = kClassicLimit;
    m_Reach = 0;
    m_PendingCount = 0;
    for (TGroup& group : m_Groups) group.Used = false;
    Need(8);
  }

  void OnHeader(const std::uint8_t* header, std::size_t size, std::uint64_t offset) override {
    switch (m_Step) {
      case TStep::Header:
        OnFileHeader(header);
        return;
      case TStep::BigHeader:
        OnFirstDirectory(Number(header, 8));
        return;
      case TStep::IfdCount:
        OnIfdCount(header, offset);
        return;
      case TStep::IfdEntry:
        OnEntry(header);
        return;
      case TStep::IfdNext:
        OnIfdEnd(Number(header, size));
        return;
      case TStep::Values:
        OnValues(header, size);
        return;
    }
  }

 private:
  enum class TStep { Header, BigHeader, IfdCount, IfdEntry, IfdNext, Values };
  enum class TKind : std::uint8_t { Ifd, TableValues, SubIfds };

  [[nodiscard]] bool Inside(std::uint64_t offset) const {
    if (State() == TEndState::NotThis) return false;
    return offset > 0 && offset < (State() == TEndState::Ended ? End() : m_Reach);
  }

  // A place still to read.
  struct TPending {
    std::uint64_t Offset = 0;
    TKind Kind = TKind::Ifd;
    std::uint8_t Width = 0;       // bytes of one value (arrays)
    std::uint8_t Array = 0;       // 0 offsets, 1 byte counts (tables)
    std::uint16_t Group = 0;      // the table (tables)
    std::uint64_t Count = 0;      // values (arrays)
  };

  // A strip or tile table: offsets and byte counts, read in either order.
  struct TGroup {
    bool Used = false;
    std::uint64_t Count = 0;
    int First = -1;                  // the array read first, -1 before any
    std::array<bool, 2> Done{};
    std::array<std::uint64_t, kGroupValues> Values{};  // the first array, when the table is short
    std::uint64_t MaxOffset = 0;     // the largest offset so far, and its index
    std::uint64_t MaxIndex = 0;
    std::uint64_t LastCount = 0;     // byte counts first of a long table: the last one
  };

  // An array field of the directory being read.
  struct TArrayField {
    bool Present = false;
    std::uint16_t Type = 0;
    std::uint64_t Count = 0;
    std::array<std::uint8_t, 8> Field{};  // the values, or where they are
  };

  [[nodiscard]] std::uint64_t Number(const std::uint8_t* bytes, std::size_t width) const {
    return m_LittleEndian ? LittleEndian(bytes, width) : BigEndian(bytes, width);
  }
  [[nodiscard]] std::size_t FieldBytes() const { return m_Big ? 8 : 4; }

  void Reach(std::uint64_t end) { m_Reach = std::max(m_Reach, end); }

  // A strip or tile: an empty one is no part of the file, wherever its offset points.
  bool StripExtent(std::uint64_t offset, std::uint64_t length) { return length == 0 || Extent(offset, length); }

  // A range of the file: fails when it goes past what a file of this kind can hold.
  bool Extent(std::uint64_t offset, std::uint64_t length) {
    if (offset > m_Limit || length > m_Limit - offset) {
      Fail();
      return false;
    }
    Reach(offset + length);
    return true;
  }

  void OnFileHeader(const std::uint8_t* header) {
    if (header[0] == 'I' && header[1] == 'I') {
      m_LittleEndian = true;
    } else if (header[0] == 'M' && header[1] == 'M') {
      m_LittleEndian = false;
    } else {
      Fail();
      return;
    }
    const std::uint64_t magic = Number(header + 2, 2);
    if (magic == 43) {
      // BigTIFF: offsets of 8 bytes, then 0, then the first directory's offset.
      if (Number(header + 4, 2) != 8 || Number(header + 6, 2) != 0) {
        Fail();
        return;
      }
      m_Big = true;
      m_Limit = kBigLimit;
      m_Step = TStep::BigHeader;
      Need(8);
      return;
    }
    // 42, or Olympus' "RO" and "RS" in their raw files.
    if (magic != 42 && magic != 0x4F52 && magic != 0x5352) {
      Fail();
      return;
    }
    OnFirstDirectory(Number(header + 4, 4));
  }

  void OnFirstDirectory(std::uint64_t offset) {
    const std::uint64_t header = m_Big ? 16 : 8;
    Reach(header);
    if (offset < header) {
      Fail();
      return;
    }
    if (AddPending({.Offset = offset, .Kind = TKind::Ifd})) ReadNext();
  }

  bool AddPending(const TPending& pending) {
    if (m_PendingCount == kMaxPending || pending.Offset >= m_Limit) {
      Fail();
      return false;
    }
    m_Pending[m_PendingCount++] = pending;
    return true;
  }

  // Goes on to the nearest place still to read, or ends.
  void ReadNext() {
    if (m_PendingCount == 0) {
      EndAt(m_Reach);
      return;
    }
    auto nearest = std::min_element(m_Pending.begin(), m_Pending.begin() + static_cast<std::ptrdiff_t>(m_PendingCount),
                                    [](const TPending& a, const TPending& b) { return a.Offset < b.Offset; });
    m_Current = *nearest;
    *nearest = m_Pending[--m_PendingCount];
    if (m_Current.Offset < Position()) {
      Fail();  // behind the bytes read: pointing backwards, or overlapping
      return;
    }
    Skip(m_Current.Offset - Position());
    if (m_Current.Kind == TKind::Ifd) {
      m_Step = TStep::IfdCount;
      Need(m_Big ? 8 : 2);
    } else {
      m_ValuesLeft = m_Current.Count;
      m_ValueIndex = 0;
      NeedValues();
    }
  }

  void OnIfdCount(const std::uint8_t* header, std::uint64_t offset) {
    m_EntriesLeft = Number(header, m_Big ? 8 : 2);
    if (m_EntriesLeft == 0 || m_EntriesLeft > kMaxEntries) {
      Fail();
      return;
    }
    const std::uint64_t entry = m_Big ? 20 : 12;
    if (!Extent(offset, (m_Big ? 8 : 2) + entry * m_EntriesLeft + FieldBytes())) return;
    m_StripOffsets = {};
    m_StripCounts = {};
    m_TileOffsets = {};
    m_TileCounts = {};
    m_HasJpegOffset = false;
    m_HasJpegLength = false;
    m_Step = TStep::IfdEntry;
    Need(static_cast<std::size_t>(entry));
  }

  void OnEntry(const std::uint8_t* entry) {
    const auto tag = static_cast<std::uint16_t>(Number(entry, 2));
    const auto type = static_cast<std::uint16_t>(Number(entry + 2, 2));
    const std::uint64_t count = Number(entry + 4, m_Big ? 8 : 4);
    const std::uint8_t* field = entry + (m_Big ? 12 : 8);
    const std::uint64_t typeSize = TypeSize(type);
    if (typeSize == 0 || count > m_Limit / typeSize) {
      Fail();
      return;
    }
    const std::uint64_t bytes = count * typeSize;
    const bool inLine = bytes <= FieldBytes();
    if (!inLine && !Extent(Number(field, FieldBytes()), bytes)) return;
    switch (tag) {
      case kStripOffsets:
      case kStripByteCounts:
      case kTileOffsets:
      case kTileByteCounts: {
        TArrayField& array = tag == kStripOffsets     ? m_StripOffsets
                             : tag == kStripByteCounts ? m_StripCounts
                             : tag == kTileOffsets     ? m_TileOffsets
                                                       : m_TileCounts;
        if (!IsOffsetType(type) || array.Present) {
          Fail();
          return;
        }
        array.Present = true;
        array.Type = type;
        array.Count = count;
        std::memcpy(array.Field.data(), field, FieldBytes());
        break;
      }
      case kSubIfds:
        if (!IsIfdType(type)) {
          Fail();
          return;
        }
        if (inLine) {
          for (std::uint64_t i = 0; i < count; ++i) {
            if (!AddDirectory(Number(field + i * typeSize, static_cast<std::size_t>(typeSize)))) return;
          }
        } else if (!AddPending({.Offset = Number(field, FieldBytes()), .Kind = TKind::SubIfds,
                                .Width = static_cast<std::uint8_t>(typeSize), .Count = count})) {
          return;
        }
        break;
      case kExifIfd:
      case kGpsIfd:
      case kInteropIfd:
        if (!IsIfdType(type) || count != 1 || !inLine) {
          Fail();
          return;
        }
        if (!AddDirectory(Number(field, static_cast<std::size_t>(typeSize)))) return;
        break;
      case kJpegOffset:
      case kJpegLength:
        if ((type != kShort && type != kLong) || count != 1) {
          Fail();
          return;
        }
        if (tag == kJpegOffset) {
          m_HasJpegOffset = true;
          m_JpegOffset = Number(field, static_cast<std::size_t>(typeSize));
        } else {
          m_HasJpegLength = true;
          m_JpegLength = Number(field, static_cast<std::size_t>(typeSize));
        }
        break;
      default:
        break;
    }
    if (--m_EntriesLeft > 0) {
      Need(m_Big ? 20 : 12);
    } else {
      m_Step = TStep::IfdNext;
      Need(FieldBytes());
    }
  }

  // A directory pointer: 0 points nowhere.
  bool AddDirectory(std::uint64_t offset) {
    if (offset == 0) return true;
    return AddPending({.Offset = offset, .Kind = TKind::Ifd});
  }

  void OnIfdEnd(std::uint64_t next) {
    if (m_HasJpegOffset && m_HasJpegLength && !StripExtent(m_JpegOffset, m_JpegLength)) return;
    if (!AddTable(m_StripOffsets, m_StripCounts) || !AddTable(m_TileOffsets, m_TileCounts)) return;
    if (!AddDirectory(next)) return;
    ReadNext();
  }

  // Starts a strip or tile table: values kept in line are taken at once, the
  // others read when the walk gets there.
  bool AddTable(const TArrayField& offsets, const TArrayField& counts) {
    if (!offsets.Present && !counts.Present) return true;
    if (offsets.Present != counts.Present || offsets.Count != counts.Count) {
      Fail();  // strips without their sizes: their end cannot be told
      return false;
    }
    if (offsets.Count == 0) return true;
    auto free = std::find_if(m_Groups.begin(), m_Groups.end(), [](const TGroup& group) { return !group.Used; });
    if (free == m_Groups.end()) {
      Fail();
      return false;
    }
    *free = TGroup{};
    free->Used = true;
    free->Count = offsets.Count;
    const auto group = static_cast<std::uint16_t>(free - m_Groups.begin());
    const TArrayField* arrays[2] = {&offsets, &counts};
    for (std::uint8_t a = 0; a < 2; ++a) {
      const std::uint64_t width = TypeSize(arrays[a]->Type);
      const std::uint8_t* field = arrays[a]->Field.data();
      if (width * arrays[a]->Count <= FieldBytes()) {
        for (std::uint64_t i = 0; i < arrays[a]->Count; ++i) {
          if (!TableValue(*free, a, i, Number(field + i * width, static_cast<std::size_t>(width)))) return false;
        }
      } else if (!AddPending({.Offset = Number(field, FieldBytes()), .Kind = TKind::TableValues,
                              .Width = static_cast<std::uint8_t>(width), .Array = a, .Group = group,
                              .Count = arrays[a]->Count})) {
        return false;
      }
    }
    return true;
  }

  // Value `index` of array `a` (0 offsets, 1 byte counts) of a table.
  bool TableValue(TGroup& group, std::uint8_t a, std::uint64_t index, std::uint64_t value) {
    if (group.First < 0) group.First = a;
    const bool first = group.First == a;
    const bool shortTable = group.Count <= kGroupValues;
    const bool last = index + 1 == group.Count;
    bool paired = true;
    if (a == 0 && (first || !shortTable) && value >= group.MaxOffset) {
      group.MaxOffset = value;
      group.MaxIndex = index;
    }
    if (first) {
      if (shortTable) group.Values[index] = value;
      if (a == 1 && last) group.LastCount = value;
    } else if (shortTable) {
      paired = a == 0 ? StripExtent(value, group.Values[index]) : StripExtent(group.Values[index], value);
    } else if (a == 1) {
      // Offsets first: the strip that starts last ends last, strips not overlapping.
      if (index == group.MaxIndex) paired = StripExtent(group.MaxOffset, value);
    } else if (last) {
      // Byte counts first: only the last count was kept, and it must be the last strip's.
      if (group.MaxIndex != index) {
        Fail();
        return false;
      }
      paired = StripExtent(group.MaxOffset, group.LastCount);
    }
    if (!paired) return false;
    if (last) {
      group.Done[a] = true;
      if (group.Done[0] && group.Done[1]) group.Used = false;
    }
    return true;
  }

  void NeedValues() {
    const std::uint64_t perHeader = kMaxHeader / m_Current.Width;
    m_Step = TStep::Values;
    Need(static_cast<std::size_t>(std::min(m_ValuesLeft, perHeader)) * m_Current.Width);
  }

  void OnValues(const std::uint8_t* values, std::size_t size) {
    for (std::size_t i = 0; i < size; i += m_Current.Width, ++m_ValueIndex) {
      const std::uint64_t value = Number(values + i, m_Current.Width);
      const bool ok = m_Current.Kind == TKind::SubIfds
                          ? AddDirectory(value)
                          : TableValue(m_Groups[m_Current.Group], m_Current.Array, m_ValueIndex, value);
      if (!ok) return;
    }
    m_ValuesLeft -= size / m_Current.Width;
    if (m_ValuesLeft > 0) {
      NeedValues();
    } else {
      ReadNext();
    }
  }

  TStep m_Step = TStep::Header;
  bool m_LittleEndian = true;
  bool m_Big = false;              // BigTIFF: 8-byte counts and offsets
  std::uint64_t m_Limit = kClassicLimit;
  std::uint64_t m_Reach = 0;       // the furthest byte known to belong to the file
  std::array<TPending, kMaxPending> m_Pending{};
  std::size_t m_PendingCount = 0;
  std::array<TGroup, kMaxGroups> m_Groups{};
  TPending m_Current{};            // the place being read
  std::uint64_t m_EntriesLeft = 0;
  std::uint64_t m_ValuesLeft = 0;
  std::uint64_t m_ValueIndex = 0;
  // Fields of the directory being read, used once it is all in.
  TArrayField m_StripOffsets{};
  TArrayField m_StripCounts{};
  TArrayField m_TileOffsets{};
  TArrayField m_TileCounts{};
  bool m_HasJpegOffset = false;
  bool m_HasJpegLength = false;
  std::uint64_t m_JpegOffset = 0;
  std::uint64_t m_JpegLength = 0;
};

}  // namespace

std::unique_ptr<TEndReader> MakeTiffEndReader() {
  auto reader = std::make_unique<TTiffEndReader>();
  reader->Reset();
  return reader;
}

}  // namespace salvora::end
