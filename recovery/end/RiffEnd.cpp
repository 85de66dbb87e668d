// SPDX-License-Identifier: GPL-3.0-or-later
// Where a RIFF file ends (WAVE, AVI, WebP, ...): the size of its outer chunk,
// little-endian in RIFF, big-endian in RIFX, or the 64-bit size of the ds64
// chunk in RF64 and BW64.
#include <cstring>
#include <limits>

#include "recovery/end/Readers.h"
#include "recovery/end/RecordReader.h"

namespace salvora::end {
namespace {

constexpr std::size_t kOuterHeader = 12;  // id, size, form type
constexpr std::size_t kChunkHeader = 8;   // id, size
constexpr std::uint64_t kUnknownSize = 0xFFFFFFFF;  // written while streaming, never patched
constexpr std::uint64_t kDs64Fields = 28;  // RIFF size, data size, sample count, table length

bool IsFourCc(const std::uint8_t* id) {
  for (int i = 0; i < 4; ++i) {
    if (id[i] < 0x20 || id[i] > 0x7E) return false;
  }
  return true;
}

// Reads the outer header and the first inner chunk's header (an id and a size
// that fits inside the outer chunk), then ends: the end lies ahead.
class TRiffEndReader final : public TRecordReader {
 public:
  [[nodiscard]] bool Continues(std::uint64_t offset) const override {
    if (State() != TEndState::Ended) return false;
    // An AVI over 1 GiB goes on in 'RIFF AVIX' chunks, each right after the last.
    return offset < End() || (m_Avi && offset == End());
  }

 protected:
  void Start() override {
    m_Length = 0;
    m_BigEndian = false;
    m_Wide = false;
    m_Avi = false;
    Need(kOuterHeader);
  }

  void OnHeader(const std::uint8_t* header, std::size_t size, std::uint64_t offset) override {
    if (offset == 0) {
      OnOuterHeader(header);
    } else if (m_Wide && m_Length == 0) {
      OnDs64(header, size);
    } else {
      OnFirstChunk(header);
    }
  }

 private:
  void OnOuterHeader(const std::uint8_t* header) {
    const bool riff = std::memcmp(header, "RIFF", 4) == 0;
    const bool rifx = std::memcmp(header, "RIFX", 4) == 0;
    m_Wide = std::memcmp(header, "RF64", 4) == 0 || std::memcmp(header, "BW64", 4) == 0;
    if ((!riff && !rifx && !m_Wide) || !IsFourCc(header + 8)) {
      Fail();
      return;
    }
    m_BigEndian = rifx;
    m_Avi = std::memcmp(header + 8, "AVI ", 4) == 0 || std::memcmp(header + 8, "AVIX", 4) == 0;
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
    EndAt(m_Length);
  }

  std::uint64_t m_Length = 0;  // the file's length, from the outer size
  bool m_BigEndian = false;    // RIFX
  bool m_Wide = false;         // RF64 or BW64
  bool m_Avi = false;          // an AVI or one of its AVIX extensions
};

}  // namespace

std::unique_ptr<TEndReader> MakeRiffEndReader() {
  auto reader = std::make_unique<TRiffEndReader>();
  reader->Reset();
  return reader;
}

}  // namespace salvora::end
