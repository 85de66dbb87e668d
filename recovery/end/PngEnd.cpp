// SPDX-License-Identifier: GPL-3.0-or-later
// Where a PNG ends: the chunks after the signature, up to IEND.
#include <cstring>

#include "recovery/end/Readers.h"
#include "recovery/end/RecordReader.h"

namespace salvora::end {
namespace {

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr std::uint64_t kMaxChunk = 0x7FFFFFFF;  // chunk lengths are below 2^31
constexpr std::size_t kChunkHeader = 8;          // length and type
constexpr std::size_t kChunkCrc = 4;

bool IsLetter(std::uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The chunk walk: a length and a four-letter type, the data, a CRC. The first
// chunk is IHDR (Apple's CgBI chunk may come before it); IEND closes the file.
class TPngEndReader final : public TRecordReader {
 public:
  // A chunk's data may hold anything, another PNG among them: a start inside
  // the last chunk whose header was read, or before the end once IEND was, is
  // part of the file. A header being read is not checked yet.
  [[nodiscard]] bool Covers(std::uint64_t offset, std::span<const std::uint8_t> /*next*/) const override {
    if (State() == TEndState::Ended) return offset < End();
    return State() == TEndState::More && offset > m_ChunkStart && offset < NextHeaderAt();
  }
  [[nodiscard]] bool Continues(std::uint64_t offset) const override { return Covers(offset, {}); }

 protected:
  void Start() override {
    m_Chunks = 0;
    m_SeenHeader = false;
    m_ChunkStart = 0;
    Need(sizeof kSignature + kChunkHeader);
  }

  void OnHeader(const std::uint8_t* header, std::size_t /*size*/, std::uint64_t offset) override {
    if (offset == 0) {
      if (std::memcmp(header, kSignature, sizeof kSignature) != 0) {
        Fail();
        return;
      }
      header += sizeof kSignature;
      offset += sizeof kSignature;
    }
    const std::uint64_t length = BigEndian(header, 4);
    const std::uint8_t* type = header + 4;
    // The third letter's case bit is reserved: upper case in every chunk type.
    if (length > kMaxChunk || !IsLetter(type[0]) || !IsLetter(type[1]) || !IsLetter(type[2]) || !IsLetter(type[3]) ||
        (type[2] & 0x20) != 0) {
      Fail();
      return;
    }
    const bool isHeader = std::memcmp(type, "IHDR", 4) == 0;
    const bool isApple = std::memcmp(type, "CgBI", 4) == 0;
    // IHDR comes first, or second after Apple's CgBI, and once only.
    const bool appleFirst = isApple && m_Chunks == 0;
    if (!m_SeenHeader && !appleFirst) {
      if (!isHeader || length != 13) {
        Fail();
        return;
      }
      m_SeenHeader = true;
    } else if (m_SeenHeader && (isHeader || isApple)) {
      Fail();
      return;
    }
    ++m_Chunks;
    if (std::memcmp(type, "IEND", 4) == 0) {
      if (length != 0) {
        Fail();
        return;
      }
      EndAt(offset + kChunkHeader + kChunkCrc);
      return;
    }
    m_ChunkStart = offset;
    Skip(length + kChunkCrc);
    Need(kChunkHeader);
  }

 private:
  std::uint64_t m_Chunks = 0;
  bool m_SeenHeader = false;
  std::uint64_t m_ChunkStart = 0;  // of the last chunk whose header was read
};

}  // namespace

std::unique_ptr<TEndReader> MakePngEndReader() {
  auto reader = std::make_unique<TPngEndReader>();
  reader->Reset();
  return reader;
}

}  // namespace salvora::end
