// SPDX-License-Identifier: GPL-3.0-or-later
// Where a RIFF file ends (WAVE, AVI, WebP, ...): the size of its outer chunk,
// little-endian in RIFF, big-endian in RIFX, or the 64-bit size of the ds64
// chunk in RF64 and BW64.
//
// An AVI past 1 GiB goes on in OpenDML extensions: 'RIFF' chunks of the form
// 'AVIX', each right after the one before. So an AVI is walked RIFF by RIFF,
// and ends where the bytes after a RIFF are no AVIX header.
#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "recovery/end/Readers.h"
#include "recovery/end/RecordReader.h"

namespace salvora::end {
namespace {

constexpr std::size_t kOuterHeader = 12;  // id, size, form type
constexpr std::size_t kChunkHeader = 8;   // id, size
constexpr std::size_t kAvixHeader = kOuterHeader + kChunkHeader;  // and its first chunk's header
constexpr std::uint64_t kUnknownSize = 0xFFFFFFFF;  // written while streaming, never patched
constexpr std::uint64_t kDs64Fields = 28;  // RIFF size, data size, sample count, table length

bool IsFourCc(const std::uint8_t* id) {
  for (int i = 0; i < 4; ++i) {
    if (id[i] < 0x20 || id[i] > 0x7E) return false;
  }
  return true;
}

enum class TAvix {
  No,       // these bytes open no AVIX
  Partial,  // they agree with an AVIX header so far
  Whole,    // a whole AVIX header: 'RIFF', a size, 'AVIX', a first chunk that fits
};

// What the first `size` bytes after a RIFF of an AVI are.
TAvix ReadAvix(const std::uint8_t* bytes, std::size_t size) {
  static constexpr char kRiff[] = "RIFF";
  static constexpr char kAvix[] = "AVIX";
  for (std::size_t i = 0; i < std::min<std::size_t>(size, 4); ++i) {
    if (bytes[i] != static_cast<std::uint8_t>(kRiff[i])) return TAvix::No;
  }
  for (std::size_t i = 8; i < std::min<std::size_t>(size, 12); ++i) {
    if (bytes[i] != static_cast<std::uint8_t>(kAvix[i - 8])) return TAvix::No;
  }
  if (size >= 8) {
    const std::uint64_t riffSize = LittleEndian(bytes + 4, 4);
    if (riffSize != kUnknownSize && riffSize < 4 + kChunkHeader) return TAvix::No;
  }
  if (size >= 16 && !IsFourCc(bytes + 12)) return TAvix::No;
  if (size < kAvixHeader) return TAvix::Partial;
  const std::uint64_t riffSize = LittleEndian(bytes + 4, 4);
  const std::uint64_t chunkSize = LittleEndian(bytes + 16, 4);
  if (riffSize != kUnknownSize && chunkSize > riffSize - 4 - kChunkHeader) return TAvix::No;
  return TAvix::Whole;
}

// Reads the outer header and the first inner chunk's header (an id and a size
// that fits inside the outer chunk). A WAVE, a WebP and the other forms then
// end at once: the end lies ahead. An AVI goes on to the end of its RIFF and
// reads the bytes after it, one by one, until they are no AVIX header (the
// end) or a whole one (the next RIFF, walked the same way).
class TRiffEndReader final : public TRecordReader {
 public:
  [[nodiscard]] bool Continues(std::uint64_t offset) const override { return Inside(offset); }

  [[nodiscard]] bool Covers(std::uint64_t offset, std::span<const std::uint8_t> next) const override {
    return Inside(offset) || Knows(offset, next);
  }
  // The data of the chunk of an AVI whose header was read last (a frame,
  // say) begins here; or, right after a RIFF of an AVI, `next` brings the
  // rest of an AVIX header.
  [[nodiscard]] bool Knows(std::uint64_t offset, std::span<const std::uint8_t> next) const override {
    if (State() == TEndState::More && m_Walk != TWalk::Off && offset == m_ChunkDataAt && offset < m_ChunkEnd) {
      return true;
    }
    if (State() != TEndState::More || !m_Following || offset != Position() || offset < m_RiffEnd) return false;
    std::array<std::uint8_t, kAvixHeader> header{};
    std::copy_n(m_After.begin(), m_AfterHave, header.begin());
    const std::size_t taken = std::min(next.size(), kAvixHeader - m_AfterHave);
    std::copy_n(next.begin(), taken, header.begin() + static_cast<std::ptrdiff_t>(m_AfterHave));
    return ReadAvix(header.data(), m_AfterHave + taken) == TAvix::Whole;
  }

 protected:
  void Start() override {
    m_Length = 0;
    m_BigEndian = false;
    m_Wide = false;
    m_Avi = false;
    m_RiffStart = 0;
    m_RiffEnd = 0;
    m_Following = false;
    m_AfterHave = 0;
    m_Walk = TWalk::Off;
    m_ChunkDataAt = 0;
    m_ChunkEnd = 0;
    Need(kOuterHeader);
  }

  void OnHeader(const std::uint8_t* header, std::size_t size, std::uint64_t offset) override {
    if (m_Following) {
      OnByteAfterRiff(header[0]);
    } else if (m_Walk == TWalk::Header) {
      OnChunkHeader(header, offset);
    } else if (m_Walk == TWalk::ListType) {
      NextChunk(offset + 4);
    } else if (offset == 0) {
      OnOuterHeader(header);
    } else if (m_Wide && m_Length == 0) {
      OnDs64(header, size);
    } else {
      OnFirstChunk(header);
    }
  }

 private:
  // Strictly inside a RIFF whose header and first chunk were read: the one
  // being walked, or the whole file once its end lies ahead.
  [[nodiscard]] bool Inside(std::uint64_t offset) const {
    if (State() == TEndState::Ended) return offset > 0 && offset < End();
    return State() == TEndState::More && offset > m_RiffStart && offset < m_RiffEnd;
  }

  void OnOuterHeader(const std::uint8_t* header) {
    const bool riff = std::memcmp(header, "RIFF", 4) == 0;
    const bool rifx = std::memcmp(header, "RIFX", 4) == 0;
    m_Wide = std::memcmp(header, "RF64", 4) == 0 || std::memcmp(header, "BW64", 4) == 0;
    if ((!riff && !rifx && !m_Wide) || !IsFourCc(header + 8)) {
      Fail();
      return;
    }
    m_BigEndian = rifx;
    m_Avi = riff && (std::memcmp(header + 8, "AVI ", 4) == 0 || std::memcmp(header + 8, "AVIX", 4) == 0);
    const std::uint64_t size = rifx ? BigEndian(header + 4, 4) : LittleEndian(header + 4, 4);
    if (m_Wide) {
      if (size != kUnknownSize) {
        Fail();
        return;
      }
      Need(kChunkHeader + 8);  // the ds64 chunk's header and its RIFF size
      return;
    }
    if (size < 4) {
      Fail();
      return;
    }
    if (size == kUnknownSize) {
      // Never patched after streaming: the size tells nothing. Leave the end unknown.
      Skip(std::numeric_limits<std::uint64_t>::max());
      Need(1);
      return;
    }
    m_Length = size + kChunkHeader;
    if (size == 4) {
      EndAt(m_Length);  // a form with no chunks
      return;
    }
    if (m_Length < kOuterHeader + kChunkHeader) {
      Fail();  // no room for a chunk's header
      return;
    }
    Need(kChunkHeader);
  }

  void OnDs64(const std::uint8_t* header, std::size_t /*size*/) {
    const std::uint64_t chunkSize = LittleEndian(header + 4, 4);
    const std::uint64_t riffSize = LittleEndian(header + 8, 8);
    if (std::memcmp(header, "ds64", 4) != 0 || chunkSize < kDs64Fields ||
        riffSize < 4 + kChunkHeader + chunkSize || riffSize > std::numeric_limits<std::uint64_t>::max() / 2) {
      Fail();
      return;
    }
    EndAt(riffSize + kChunkHeader);
  }

  void OnFirstChunk(const std::uint8_t* header) {
    const std::uint64_t size = m_BigEndian ? BigEndian(header + 4, 4) : LittleEndian(header + 4, 4);
    if (!IsFourCc(header) || size > m_Length - kOuterHeader - kChunkHeader) {
      Fail();
      return;
    }
    if (!m_Avi) {
      EndAt(m_Length);
      return;
    }
    m_RiffEnd = m_Length;
    OnChunkHeader(header, kOuterHeader);
  }

  // An AVI's chunks are walked, lists opened, to know where each chunk's data
  // begins; a header that does not fit ends the walk, and the rest of the
  // RIFF, as its size declares, is passed over.
  void OnChunkHeader(const std::uint8_t* header, std::uint64_t offset) {
    const std::uint64_t size = LittleEndian(header + 4, 4);
    const std::uint64_t data = offset + kChunkHeader;
    if (!IsFourCc(header) || size > m_RiffEnd - data) {
      FollowRiff();
      return;
    }
    if (std::memcmp(header, "LIST", 4) == 0 && size >= 4) {
      m_Walk = TWalk::ListType;
      Need(4);
      return;
    }
    m_ChunkDataAt = data;
    m_ChunkEnd = data + size;
    NextChunk(m_ChunkEnd + (size & 1));
  }

  // The next chunk's header is due at `at`.
  void NextChunk(std::uint64_t at) {
    if (at + kChunkHeader > m_RiffEnd) {
      FollowRiff();
      return;
    }
    m_Walk = TWalk::Header;
    Skip(at - Position());
    Need(kChunkHeader);
  }

  // Passes over the rest of the RIFF that ends at m_RiffEnd, then reads the bytes after it.
  void FollowRiff() {
    m_Walk = TWalk::Off;
    m_Following = true;
    m_AfterHave = 0;
    Skip(m_RiffEnd - Position());
    Need(1);
  }

  void OnByteAfterRiff(std::uint8_t byte) {
    m_After[m_AfterHave++] = byte;
    switch (ReadAvix(m_After.data(), m_AfterHave)) {
      case TAvix::No:
        EndAt(m_RiffEnd);
        return;
      case TAvix::Partial:
        Need(1);
        return;
      case TAvix::Whole:
        break;
    }
    const std::uint64_t size = LittleEndian(m_After.data() + 4, 4);
    m_RiffStart = m_RiffEnd;
    if (size == kUnknownSize) {
      // An extension its writer never closed: it runs on, to no known end.
      m_RiffEnd = 0;
      m_Following = false;
      Skip(std::numeric_limits<std::uint64_t>::max());
      Need(1);
      return;
    }
    m_RiffEnd = m_RiffStart + kChunkHeader + size;
    m_Following = false;
    OnChunkHeader(m_After.data() + kOuterHeader, m_RiffStart + kOuterHeader);
  }

  std::uint64_t m_Length = 0;  // the first RIFF's length, from the outer size
  bool m_BigEndian = false;    // RIFX
  bool m_Wide = false;         // RF64 or BW64
  bool m_Avi = false;          // an AVI or one of its AVIX extensions
  // The AVI's RIFF being walked, once its header and first chunk are read; an empty range before.
  std::uint64_t m_RiffStart = 0;
  std::uint64_t m_RiffEnd = 0;
  bool m_Following = false;  // reading the bytes after the RIFF that ends at m_RiffEnd
  std::array<std::uint8_t, kAvixHeader> m_After{};
  std::size_t m_AfterHave = 0;
  // The walk through an AVI's chunks.
  enum class TWalk { Off, Header, ListType };
  TWalk m_Walk = TWalk::Off;
  std::uint64_t m_ChunkDataAt = 0;  // the data of the chunk whose header was read last
  std::uint64_t m_ChunkEnd = 0;
};

}  // namespace

std::unique_ptr<TEndReader> MakeRiffEndReader() {
  auto reader = std::make_unique<TRiffEndReader>();
  reader->Reset();
  return reader;
}

}  // namespace salvora::end
