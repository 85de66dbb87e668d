// SPDX-License-Identifier: GPL-3.0-or-later
// Ogg: a chain of pages, each a 27-byte header ("OggS", version, flags,
// granule position, stream serial number, page number, CRC-32, segment
// count), a segment table, and the data the table adds up to.
//
// A file opens with the first pages of its streams (several for a video with
// its sound) and ends after the page that ends the last of them, unless a
// new group of streams begins right there (a chained file: one recording
// after another). The end is known once the bytes after that page are seen:
// a page that begins a stream goes on with the file, anything else does not
// (decided at the first byte that differs, at most a page later).
#include <algorithm>
#include <array>

#include "recovery/end/Readers.h"
#include "recovery/end/RecordReader.h"

namespace salvora::end {
namespace {

constexpr std::size_t kPageHeader = 27;
constexpr std::uint8_t kContinued = 0x01;
constexpr std::uint8_t kFirstPage = 0x02;  // of its stream
constexpr std::uint8_t kLastPage = 0x04;   // of its stream
// Streams followed at once; a file with more is not taken for one.
constexpr std::size_t kMaxStreams = 32;

// The page checksum: CRC-32, polynomial 0x04C11DB7, not reflected, from 0.
constexpr std::array<std::uint32_t, 256> MakeCrcTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t crc = i << 24;
    for (int bit = 0; bit < 8; ++bit) crc = crc & 0x80000000u ? crc << 1 ^ 0x04C11DB7u : crc << 1;
    table[i] = crc;
  }
  return table;
}
constexpr std::array<std::uint32_t, 256> kCrcTable = MakeCrcTable();

std::uint32_t UpdateCrc(std::uint32_t crc, const std::uint8_t* data, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) crc = crc << 8 ^ kCrcTable[(crc >> 24 ^ data[i]) & 0xFF];
  return crc;
}

class TOggReader final : public TEndReader {
 public:
  void Reset() override {
    m_State = TEndState::More;
    m_Phase = TPhase::Header;
    m_Position = 0;
    m_End = 0;
    m_PageStart = 0;
    m_Have = 0;
    m_DataLeft = 0;
    m_Crc = 0;
    m_Streams = 0;
    m_Open = 0;
    m_FirstPages = true;
    m_GroupEnded = false;
    m_GroupEnd = 0;
  }

  TEndState Feed(const std::uint8_t* data, std::size_t size) override {
    while (size > 0 && m_State == TEndState::More) {
      std::size_t taken = 0;
      if (m_Phase == TPhase::Data) {
        taken = static_cast<std::size_t>(std::min<std::uint64_t>(m_DataLeft, size));
        m_Crc = UpdateCrc(m_Crc, data, taken);
        m_DataLeft -= taken;
      } else {
        const std::size_t want = m_Phase == TPhase::Header ? kPageHeader : kPageHeader + m_Header[26];
        taken = std::min(want - m_Have, size);
        std::copy(data, data + taken, m_Header.begin() + static_cast<std::ptrdiff_t>(m_Have));
        m_Have += taken;
      }
      m_Position += taken;
      data += taken;
      size -= taken;
      if (m_Phase == TPhase::Header && !BeginsPage(m_Header.data(), std::min(m_Have, kPrefix))) {
        Refuse();
      } else if (m_Phase == TPhase::Header && m_Have == kPageHeader) {
        OnPageHeader();
      } else if (m_Phase == TPhase::Segments && m_Have == kPageHeader + m_Header[26]) {
        OnSegmentTable();
      }
      if (m_Phase == TPhase::Data && m_DataLeft == 0 && m_State == TEndState::More) OnPageEnd();
    }
    return m_State;
  }

  [[nodiscard]] std::uint64_t End() const override { return m_End; }

  [[nodiscard]] bool Continues(std::uint64_t offset) const override { return Inside(offset); }

  [[nodiscard]] bool Covers(std::uint64_t offset, std::span<const std::uint8_t> next) const override {
    return Inside(offset) || Knows(offset, next);
  }
  // Broken after its first pages: it ends after the last whole page.
  [[nodiscard]] std::uint64_t BrokenEnd() const override {
    return m_State == TEndState::NotThis ? m_PageStart : 0;
  }

  // The next page where it is due: of a stream of the file, or one that
  // begins a stream of its first pages or of the next group.
  [[nodiscard]] bool Knows(std::uint64_t offset, std::span<const std::uint8_t> next) const override {
    return m_State == TEndState::More && m_Phase == TPhase::Header && m_Have == 0 && offset == m_Position &&
           PageFits(next);
  }

 private:
  enum class TPhase { Header, Segments, Data };
  static constexpr std::size_t kPrefix = 6;  // "OggS", version, flags
  struct TStream {
    std::uint32_t Serial = 0;
    std::uint32_t NextPage = 0;
    bool Ended = false;
  };

  // Inside the data of the page being read, its header and segment table
  // read (but not the first page after a group ended: the file ends before
  // it if its checksum fails); or before the end found.
  [[nodiscard]] bool Inside(std::uint64_t offset) const {
    if (m_State == TEndState::Ended) return offset < m_End;
    return m_State == TEndState::More && m_Phase == TPhase::Data && !m_GroupEnded && offset > m_PageStart &&
           offset < m_Position + m_DataLeft;
  }

  // Whether the `have` first bytes of a page header (up to kPrefix) may
  // begin the page due: after a group ended, only one that begins a stream.
  [[nodiscard]] bool BeginsPage(const std::uint8_t* h, std::size_t have) const {
    static constexpr std::uint8_t kCapture[4] = {'O', 'g', 'g', 'S'};
    for (std::size_t i = 0; i < have && i < 4; ++i) {
      if (h[i] != kCapture[i]) return false;
    }
    if (have > 4 && h[4] != 0) return false;
    if (have > 5 && (h[5] > 7 || (m_GroupEnded && (h[5] & (kFirstPage | kContinued)) != kFirstPage))) return false;
    return true;
  }

  // Whether `next` begins with the page due here (its checksum checked when
  // `next` holds it whole).
  [[nodiscard]] bool PageFits(std::span<const std::uint8_t> next) const {
    if (next.size() < kPageHeader || !BeginsPage(next.data(), kPrefix)) return false;
    const std::uint8_t flags = next[5];
    const auto serial = static_cast<std::uint32_t>(LittleEndian(next.data() + 14, 4));
    const auto page = static_cast<std::uint32_t>(LittleEndian(next.data() + 18, 4));
    const TStream* stream = Find(serial);
    if (flags & kFirstPage) {
      if (!m_GroupEnded && (!m_FirstPages || (flags & kContinued) || stream != nullptr || m_Streams == kMaxStreams)) {
        return false;
      }
    } else if (stream == nullptr || stream->Ended || stream->NextPage != page) {
      return false;
    }
    const std::size_t segments = next[26];
    if (next.size() < kPageHeader + segments) return true;
    std::size_t length = kPageHeader + segments;
    for (std::size_t i = 0; i < segments; ++i) length += next[kPageHeader + i];
    if (next.size() < length) return true;
    std::array<std::uint8_t, kPageHeader> header{};
    std::copy(next.begin(), next.begin() + kPageHeader, header.begin());
    std::fill(header.begin() + 22, header.begin() + 26, std::uint8_t{0});
    std::uint32_t crc = UpdateCrc(0, header.data(), header.size());
    crc = UpdateCrc(crc, next.data() + kPageHeader, length - kPageHeader);
    return crc == static_cast<std::uint32_t>(LittleEndian(next.data() + 22, 4));
  }

  // Bytes where the next page is due that are none (or a broken one): after
  // a group ended the file ends there, else they break it.
  void Refuse() {
    if (m_GroupEnded) {
      m_End = m_GroupEnd;
      m_State = TEndState::Ended;
    } else {
      m_State = TEndState::NotThis;
    }
  }

  void OnPageHeader() {
    const std::uint8_t* h = m_Header.data();
    const std::uint8_t flags = h[5];
    const auto serial = static_cast<std::uint32_t>(LittleEndian(h + 14, 4));
    const auto page = static_cast<std::uint32_t>(LittleEndian(h + 18, 4));
    if (flags & kFirstPage) {
      if (m_GroupEnded) {
        // The first page of the next group: its streams are new.
        m_Streams = 0;
        m_FirstPages = true;
      }
      // The first pages of a group come before any other page of it.
      if (!m_FirstPages || (flags & kContinued) || Find(serial) != nullptr || m_Streams == kMaxStreams) {
        m_State = TEndState::NotThis;
        return;
      }
      m_Stream[m_Streams++] = TStream{serial, page, false};
      ++m_Open;
    } else {
      m_FirstPages = false;
    }
    TStream* stream = Find(serial);
    if (m_Streams == 0 || stream == nullptr || stream->Ended || stream->NextPage != page) {
      m_State = TEndState::NotThis;  // a page of a stream this file did not begin, or one missing
      return;
    }
    stream->NextPage = page + 1;
    m_Phase = TPhase::Segments;
    if (h[26] == 0) OnSegmentTable();
  }

  void OnSegmentTable() {
    m_DataLeft = 0;
    for (std::size_t i = 0; i < m_Header[26]; ++i) m_DataLeft += m_Header[kPageHeader + i];
    // The checksum covers the page with its own field taken as 0.
    std::array<std::uint8_t, 4> stored{};
    std::copy(m_Header.begin() + 22, m_Header.begin() + 26, stored.begin());
    std::fill(m_Header.begin() + 22, m_Header.begin() + 26, std::uint8_t{0});
    m_Crc = UpdateCrc(0, m_Header.data(), kPageHeader + m_Header[26]);
    m_StoredCrc = static_cast<std::uint32_t>(LittleEndian(stored.data(), 4));
    m_Phase = TPhase::Data;
  }

  void OnPageEnd() {
    if (m_Crc != m_StoredCrc) {
      Refuse();
      return;
    }
    m_GroupEnded = false;
    const std::uint8_t flags = m_Header[5];
    if (flags & kLastPage) {
      TStream* stream = Find(static_cast<std::uint32_t>(LittleEndian(m_Header.data() + 14, 4)));
      stream->Ended = true;
      if (--m_Open == 0) {
        // The last stream of the group ended: the file ends here unless a
        // new group begins.
        m_GroupEnded = true;
        m_GroupEnd = m_Position;
      }
    }
    m_Phase = TPhase::Header;
    m_Have = 0;
    m_PageStart = m_Position;
  }

  TStream* Find(std::uint32_t serial) {
    for (std::size_t i = 0; i < m_Streams; ++i) {
      if (m_Stream[i].Serial == serial) return &m_Stream[i];
    }
    return nullptr;
  }
  [[nodiscard]] const TStream* Find(std::uint32_t serial) const {
    for (std::size_t i = 0; i < m_Streams; ++i) {
      if (m_Stream[i].Serial == serial) return &m_Stream[i];
    }
    return nullptr;
  }

  TEndState m_State = TEndState::More;
  TPhase m_Phase = TPhase::Header;
  std::uint64_t m_Position = 0;
  std::uint64_t m_End = 0;
  std::uint64_t m_PageStart = 0;
  std::array<std::uint8_t, kPageHeader + 255> m_Header{};  // the page header and its segment table
  std::size_t m_Have = 0;
  std::uint64_t m_DataLeft = 0;
  std::uint32_t m_Crc = 0;
  std::uint32_t m_StoredCrc = 0;
  std::array<TStream, kMaxStreams> m_Stream{};
  std::size_t m_Streams = 0;
  std::size_t m_Open = 0;       // streams begun and not ended
  bool m_FirstPages = true;     // no page but first pages yet
  bool m_GroupEnded = false;    // every stream begun has ended, the page after not yet checked
  std::uint64_t m_GroupEnd = 0;  // where the last group ended
};

}  // namespace

std::unique_ptr<TEndReader> MakeOggEndReader() {
  auto reader = std::make_unique<TOggReader>();
  reader->Reset();
  return reader;
}

}  // namespace salvora::end
