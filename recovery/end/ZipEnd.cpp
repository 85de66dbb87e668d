// SPDX-License-Identifier: GPL-3.0-or-later
// ZIP (and the formats built on it: DOCX, XLSX, PPTX, ODF, EPUB, JAR, APK):
// local file headers each followed by their entry's data, then the central
// directory, then the end of central directory record (after a ZIP64 end of
// central directory record and its locator in a ZIP64 archive), which ends
// with the archive's comment.
//
// An entry whose flags have bit 3 set was written before its size was known:
// the local header says nothing of the size, and a data descriptor after the
// data gives it, with or without a signature of its own, in 4 or 8 bytes. The
// reader then looks for the next record's signature and takes the bytes
// before it as a descriptor only when the size in it is exactly that of the
// bytes passed since the data began.
#include <array>
#include <cstddef>
#include <cstdint>

#include "recovery/end/Readers.h"
#include "recovery/end/RecordReader.h"

namespace salvora::end {
namespace {

constexpr std::uint32_t kLocalHeader = 0x04034B50;
constexpr std::uint32_t kDataDescriptor = 0x08074B50;
constexpr std::uint32_t kCentralHeader = 0x02014B50;
constexpr std::uint32_t kDigitalSignature = 0x05054B50;
constexpr std::uint32_t kZip64End = 0x06064B50;
constexpr std::uint32_t kZip64Locator = 0x07064B50;
constexpr std::uint32_t kEnd = 0x06054B50;
constexpr std::uint16_t kZip64Extra = 0x0001;
constexpr std::uint16_t kDataDescriptorFlag = 1 << 3;
constexpr std::uint32_t kUnknown32 = 0xFFFFFFFF;  // a 32-bit field whose value is in the ZIP64 records
constexpr std::uint16_t kUnknown16 = 0xFFFF;
constexpr std::uint64_t kLargest = std::uint64_t{1} << 62;  // no size of a real file comes near

class TZipEndReader final : public TRecordReader {
 public:
  [[nodiscard]] bool Continues(std::uint64_t offset) const override {
    if (State() == TEndState::NotThis) return false;
    if (State() == TEndState::Ended) return offset < End();
    // Data of unknown size: a local header may follow a descriptor that ends just here.
    if (m_Reading == TReading::Scan) return offset == Position() && DescriptorEndsHere();
    if (offset < NextHeaderAt()) return true;  // inside a header, name or data already announced
    return offset == NextHeaderAt() && m_Reading == TReading::Signature && m_Part == TPart::Entries;
  }

  // A start of any format inside an entry whose local header gave the size of
  // its data (a stored JPEG, say), or inside the comment the end record announced.
  [[nodiscard]] bool Covers(std::uint64_t offset, std::span<const std::uint8_t> /*next*/) const override {
    if (State() == TEndState::NotThis) return false;
    if (State() == TEndState::Ended) return offset < End();
    return m_EntryAt < offset && offset < m_EntryEnd;
  }

  // The data of the entry whose local header was read last begins here (a
  // stored picture, say), or the next record is due here: a local header
  // after an entry's data, or after a data descriptor that ends here.
  [[nodiscard]] bool Knows(std::uint64_t offset, std::span<const std::uint8_t> /*next*/) const override {
    if (State() != TEndState::More) return false;
    if (m_EntryDataAt != 0 && offset == m_EntryDataAt) return true;
    if (m_Reading == TReading::Scan) return offset == Position() && DescriptorEndsHere();
    return offset == NextHeaderAt() && m_Reading == TReading::Signature && m_Part == TPart::Entries;
  }

 protected:
  void Start() override {
    m_Reading = TReading::Signature;
    m_Part = TPart::Entries;
    m_Flags = 0;
    m_CompressedSize = 0;
    m_UncompressedSize32 = 0;
    m_Zip64 = false;
    m_ExtraLeft = 0;
    m_ExtraFieldSize = 0;
    m_DataStart = 0;
    m_EntryDataAt = 0;
    m_EntryAt = 0;
    m_EntryEnd = 0;
    m_Scanned = 0;
    m_Ring.fill(0);
    m_LastFour = 0;
    m_RecordAt = 0;
    m_CentralStart = 0;
    m_CentralCount = 0;
    m_Zip64EndAt = 0;
    m_Zip64Entries = 0;
    m_Zip64CentralSize = 0;
    m_Zip64CentralOffset = 0;
    m_Zip64SingleDisk = false;
    Need(4);
  }

  void OnHeader(const std::uint8_t* bytes, std::size_t size, std::uint64_t offset) override {
    switch (m_Reading) {
      case TReading::Signature:
        OnSignature(static_cast<std::uint32_t>(LittleEndian(bytes, 4)), offset);
        break;
      case TReading::Local:
        OnLocalHeader(bytes);
        break;
      case TReading::Extra:
        OnExtraField(bytes);
        break;
      case TReading::Zip64Sizes:
        OnZip64Sizes(bytes, size);
        break;
      case TReading::Scan:
        OnScannedByte(bytes[0]);
        break;
      case TReading::Central:
        OnCentralHeader(bytes);
        break;
      case TReading::DigitalSignature:
        NextRecord(LittleEndian(bytes, 2));
        break;
      case TReading::Zip64End:
        OnZip64End(bytes);
        break;
      case TReading::Zip64Locator:
        OnZip64Locator(bytes);
        break;
      case TReading::End:
        OnEnd(bytes);
        break;
    }
  }

 private:
  enum class TReading {
    Signature,
    Local,
    Extra,
    Zip64Sizes,
    Scan,
    Central,
    DigitalSignature,
    Zip64End,
    Zip64Locator,
    End,
  };
  // Where in the archive the records read so far put the next one.
  enum class TPart { Entries, Central, Signed, Zip64End, Zip64Locator };

  /// The record whose signature was read at `at`: its fixed fields come next.
  void OnSignature(std::uint32_t signature, std::uint64_t at) {
    m_RecordAt = at;
    const bool entries = m_Part == TPart::Entries;
    const bool central = entries || m_Part == TPart::Central;
    switch (signature) {
      case kLocalHeader:
        if (!entries) break;
        m_Reading = TReading::Local;
        Need(26);
        return;
      case kCentralHeader:
        if (!central || at == 0) break;
        if (m_CentralCount == 0) m_CentralStart = at;
        m_Part = TPart::Central;
        m_Reading = TReading::Central;
        Need(42);
        return;
      case kDigitalSignature:
        if (m_Part != TPart::Central) break;
        m_Part = TPart::Signed;
        m_Reading = TReading::DigitalSignature;
        Need(2);
        return;
      case kZip64End:
        if ((!central && m_Part != TPart::Signed) || at == 0) break;
        m_Reading = TReading::Zip64End;
        Need(52);
        return;
      case kZip64Locator:
        if (m_Part != TPart::Zip64End) break;
        m_Reading = TReading::Zip64Locator;
        Need(16);
        return;
      case kEnd:
        if (m_Part == TPart::Zip64End) break;  // the locator is missing
        m_Reading = TReading::End;
        Need(18);
        return;
      default:
        break;
    }
    Fail();
  }

  /// Passes over `skip` bytes, then reads the next record's signature.
  void NextRecord(std::uint64_t skip) {
    m_Reading = TReading::Signature;
    Skip(skip);
    Need(4);
  }

  // Version, flags, method, time, date, CRC-32, sizes, name and extra field lengths.
  void OnLocalHeader(const std::uint8_t* fields) {
    m_Flags = static_cast<std::uint16_t>(LittleEndian(fields + 2, 2));
    m_CompressedSize = LittleEndian(fields + 14, 4);
    m_UncompressedSize32 = static_cast<std::uint32_t>(LittleEndian(fields + 18, 4));
    m_Zip64 = false;
    const std::uint64_t name = LittleEndian(fields + 22, 2);
    m_ExtraLeft = static_cast<std::size_t>(LittleEndian(fields + 24, 2));
    if (m_ExtraLeft < 4) {
      StartData(name + m_ExtraLeft);
      return;
    }
    m_Reading = TReading::Extra;
    Skip(name);
    Need(4);
  }

  // One field of the local extra field: its id and size. Only the ZIP64 sizes matter here.
  void OnExtraField(const std::uint8_t* head) {
    const std::uint64_t id = LittleEndian(head, 2);
    const std::size_t size = static_cast<std::size_t>(LittleEndian(head + 2, 2));
    m_ExtraLeft -= 4;
    if (size > m_ExtraLeft) {  // not a field: padding, say
      const std::size_t rest = m_ExtraLeft;
      m_ExtraLeft = 0;
      StartData(rest);
      return;
    }
    m_ExtraLeft -= size;
    if (id == kZip64Extra && size >= 8) {
      m_ExtraFieldSize = size;
      m_Reading = TReading::Zip64Sizes;
      Need(size < 16 ? 8 : 16);
      return;
    }
    NextExtraField(size);
  }

  // The ZIP64 field of a local header: the uncompressed then the compressed size, 8 bytes each.
  void OnZip64Sizes(const std::uint8_t* sizes, std::size_t size) {
    m_Zip64 = true;
    const bool both = size >= 16;
    const bool compressedFirst = !both && m_UncompressedSize32 != kUnknown32;
    if (m_CompressedSize == kUnknown32 && (both || compressedFirst)) {
      m_CompressedSize = LittleEndian(sizes + (both ? 8 : 0), 8);
    }
    NextExtraField(m_ExtraFieldSize - size);
  }

  void NextExtraField(std::size_t skip) {
    if (m_ExtraLeft >= 4) {
      m_Reading = TReading::Extra;
      Skip(skip);
      Need(4);
      return;
    }
    const std::size_t rest = m_ExtraLeft;
    m_ExtraLeft = 0;
    StartData(skip + rest);
  }

  /// The entry's data begins after `skip` more bytes.
  void StartData(std::uint64_t skip) {
    m_EntryDataAt = Position() + skip;
    if ((m_Flags & kDataDescriptorFlag) != 0) {
      m_Reading = TReading::Scan;
      Skip(skip);
      m_DataStart = NextHeaderAt();
      m_Scanned = 0;
      m_LastFour = 0;
      Need(1);
      return;
    }
    if (m_CompressedSize == kUnknown32 || m_CompressedSize > kLargest) {
      Fail();  // a ZIP64 size without its ZIP64 field, or absurd
      return;
    }
    NextRecord(skip + m_CompressedSize);
    m_EntryAt = m_RecordAt;
    m_EntryEnd = NextHeaderAt();
  }

  /// The byte `back` bytes before the last one scanned, and the number of
  /// `width` bytes that begins `back` bytes before the end of the scan.
  [[nodiscard]] std::uint8_t Scanned(std::uint64_t back) const { return m_Ring[(m_Scanned - back) % m_Ring.size()]; }
  [[nodiscard]] std::uint64_t ScannedField(std::uint64_t back, std::size_t width) const {
    std::uint64_t value = 0;
    for (std::size_t i = width; i > 0; --i) value = value << 8 | Scanned(back - (i - 1));
    return value;
  }
  /// Whether the last `length` bytes scanned are a data descriptor (with or
  /// without its signature, with `width`-byte sizes) of the bytes before it,
  /// when the descriptor ends `after` bytes before the end of the scan.
  [[nodiscard]] bool IsDescriptor(bool signature, std::size_t width, std::uint64_t after) const {
    const std::uint64_t length = (signature ? 4 : 0) + 4 + 2 * width;
    if (m_Scanned < length + after) return false;
    const std::uint64_t start = length + after;  // bytes back to the descriptor's first byte
    if (signature && ScannedField(start, 4) != kDataDescriptor) return false;
    const std::uint64_t sizeAt = start - (signature ? 8 : 4);
    return ScannedField(sizeAt, width) == m_Scanned - start;
  }
  [[nodiscard]] bool DescriptorEndsHere() const {
    for (const bool signature : {true, false}) {
      for (const std::size_t width : {4, 8}) {
        if (IsDescriptor(signature, width, 0)) return true;
      }
    }
    return false;
  }

  // A byte of an entry whose size only its data descriptor gives.
  void OnScannedByte(std::uint8_t byte) {
    m_Ring[m_Scanned % m_Ring.size()] = byte;
    ++m_Scanned;
    m_LastFour = m_LastFour >> 8 | std::uint32_t{byte} << 24;
    if (m_Scanned >= 16 && (m_LastFour == kLocalHeader || m_LastFour == kCentralHeader)) {
      // The descriptor has 8-byte sizes when the local header had a ZIP64 field.
      const std::size_t first = m_Zip64 ? 8 : 4;
      const std::size_t second = m_Zip64 ? 4 : 8;
      for (const std::size_t width : {first, second}) {
        for (const bool signature : {true, false}) {
          if (IsDescriptor(signature, width, 4)) {
            OnSignature(m_LastFour, m_DataStart + m_Scanned - 4);
            return;
          }
        }
      }
    }
    Need(1);
  }

  // The central directory header after its signature: the name, extra field
  // and comment lengths at 24, 26 and 28, the local header's offset at 38.
  void OnCentralHeader(const std::uint8_t* fields) {
    const std::uint64_t localAt = LittleEndian(fields + 38, 4);
    if (localAt != kUnknown32 && localAt >= m_CentralStart) {
      Fail();
      return;
    }
    ++m_CentralCount;
    NextRecord(LittleEndian(fields + 24, 2) + LittleEndian(fields + 26, 2) + LittleEndian(fields + 28, 2));
  }

  // The ZIP64 end of central directory record: the size of the rest of the
  // record, versions, disk numbers, entry counts, directory size and offset.
  void OnZip64End(const std::uint8_t* fields) {
    const std::uint64_t size = LittleEndian(fields, 8);
    if (size < 44 || size > kLargest) {
      Fail();
      return;
    }
    m_Zip64EndAt = m_RecordAt;
    m_Zip64SingleDisk = LittleEndian(fields + 12, 4) == 0 && LittleEndian(fields + 16, 4) == 0;
    m_Zip64Entries = LittleEndian(fields + 28, 8);
    m_Zip64CentralSize = LittleEndian(fields + 36, 8);
    m_Zip64CentralOffset = LittleEndian(fields + 44, 8);
    if (m_Zip64SingleDisk && !MatchesCentralDirectory(m_Zip64Entries, m_Zip64CentralSize, m_Zip64CentralOffset)) {
      Fail();
      return;
    }
    m_Part = TPart::Zip64End;
    NextRecord(12 + size - 56);
  }

  // The locator: the disk of the ZIP64 record, its offset, the number of disks.
  void OnZip64Locator(const std::uint8_t* fields) {
    const bool singleDisk = LittleEndian(fields, 4) == 0 && LittleEndian(fields + 12, 4) <= 1;
    if (singleDisk && LittleEndian(fields + 4, 8) != m_Zip64EndAt) {
      Fail();
      return;
    }
    m_Part = TPart::Zip64Locator;
    NextRecord(0);
  }

  // The end of central directory record: disk numbers, entry counts,
  // directory size and offset, comment length.
  void OnEnd(const std::uint8_t* fields) {
    const bool zip64 = m_Part == TPart::Zip64Locator;
    const std::uint64_t disk = LittleEndian(fields, 2);
    const std::uint64_t centralDisk = LittleEndian(fields + 2, 2);
    std::uint64_t entries = LittleEndian(fields + 6, 2);
    std::uint64_t size = LittleEndian(fields + 8, 4);
    std::uint64_t offset = LittleEndian(fields + 12, 4);
    bool singleDisk = disk == 0 && centralDisk == 0;
    if (zip64) {
      // Fields too small for their value say so; the ZIP64 record has it.
      if (entries == kUnknown16) entries = m_Zip64Entries;
      if (size == kUnknown32) size = m_Zip64CentralSize;
      if (offset == kUnknown32) offset = m_Zip64CentralOffset;
      singleDisk = m_Zip64SingleDisk && (disk == 0 || disk == kUnknown16) &&
                   (centralDisk == 0 || centralDisk == kUnknown16);
    }
    if (singleDisk && !MatchesCentralDirectory(entries, size, offset)) {
      Fail();
      return;
    }
    EndAt(m_RecordAt + 22 + LittleEndian(fields + 16, 2));
  }

  /// Whether a record's entry count, central directory size and offset are
  /// those of the central directory read, which ends where this record begins.
  [[nodiscard]] bool MatchesCentralDirectory(std::uint64_t entries, std::uint64_t size, std::uint64_t offset) const {
    const std::uint64_t end = m_Part == TPart::Zip64Locator ? m_Zip64EndAt : m_RecordAt;
    const std::uint64_t start = m_CentralCount > 0 ? m_CentralStart : end;
    return entries == m_CentralCount && offset == start && size == end - start;
  }

  TReading m_Reading = TReading::Signature;
  TPart m_Part = TPart::Entries;
  // The entry being read.
  std::uint16_t m_Flags = 0;
  std::uint64_t m_CompressedSize = 0;
  std::uint32_t m_UncompressedSize32 = 0;
  bool m_Zip64 = false;  // its local header has a ZIP64 field
  std::size_t m_ExtraLeft = 0;
  std::size_t m_ExtraFieldSize = 0;
  // Its data while looking for the descriptor: where it began, the bytes
  // passed since, the last of them.
  std::uint64_t m_DataStart = 0;
  std::uint64_t m_Scanned = 0;
  std::array<std::uint8_t, 32> m_Ring{};
  std::uint32_t m_LastFour = 0;
  // The last entry whose size its local header gave: where its local header
  // begins and where its data ends.
  std::uint64_t m_EntryAt = 0;
  std::uint64_t m_EntryEnd = 0;
  std::uint64_t m_EntryDataAt = 0;  // where the data of the entry read last begins
  // The records after the entries.
  std::uint64_t m_RecordAt = 0;
  std::uint64_t m_CentralStart = 0;
  std::uint64_t m_CentralCount = 0;
  std::uint64_t m_Zip64EndAt = 0;
  std::uint64_t m_Zip64Entries = 0;
  std::uint64_t m_Zip64CentralSize = 0;
  std::uint64_t m_Zip64CentralOffset = 0;
  bool m_Zip64SingleDisk = false;
};

}  // namespace

std::unique_ptr<TEndReader> MakeZipEndReader() {
  auto reader = std::make_unique<TZipEndReader>();
  reader->Reset();
  return reader;
}

}  // namespace salvora::end
