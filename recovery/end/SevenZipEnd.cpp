// SPDX-License-Identifier: GPL-3.0-or-later
// 7z: the 32-byte signature header says where the next header lies and how
// long it is; the archive ends with that header.
#include <cstddef>
#include <cstdint>
#include <limits>

#include "recovery/end/Readers.h"
#include "recovery/end/RecordReader.h"

namespace salvora::end {
namespace {

constexpr std::uint8_t kSignature[6] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
constexpr std::size_t kSignatureHeader = 32;

/// CRC-32 (the ZIP polynomial, reflected), bit by bit: it only checks 20 bytes.
std::uint32_t Crc32(const std::uint8_t* bytes, std::size_t size) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= bytes[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

class TSevenZipEndReader final : public TRecordReader {
 public:
  // The packed streams and the next header, whose place and size the
  // signature header's CRC vouches for.
  [[nodiscard]] bool Covers(std::uint64_t offset, std::span<const std::uint8_t> /*next*/) const override {
    return State() == TEndState::Ended && offset < End();
  }
  [[nodiscard]] bool Continues(std::uint64_t offset) const override { return Covers(offset, {}); }

 protected:
  void Start() override { Need(kSignatureHeader); }

  // Signature, format version (0.x), CRC of the next 20 bytes, then the next
  // header's offset (after these 32 bytes), its size and its CRC.
  void OnHeader(const std::uint8_t* header, std::size_t /*size*/, std::uint64_t /*offset*/) override {
    bool valid = header[6] == 0 && LittleEndian(header + 8, 4) == Crc32(header + 12, 20);
    for (std::size_t i = 0; i < sizeof kSignature; ++i) valid = valid && header[i] == kSignature[i];
    const std::uint64_t offset = LittleEndian(header + 12, 8);
    const std::uint64_t size = LittleEndian(header + 20, 8);
    // An empty archive is the signature header alone; otherwise a header follows.
    constexpr std::uint64_t kLargest = std::numeric_limits<std::int64_t>::max();
    if (!valid || (size == 0 && offset != 0) || offset > kLargest - kSignatureHeader ||
        size > kLargest - kSignatureHeader - offset) {
      Fail();
      return;
    }
    EndAt(kSignatureHeader + offset + size);
  }
};

}  // namespace

std::unique_ptr<TEndReader> MakeSevenZipEndReader() {
  auto reader = std::make_unique<TSevenZipEndReader>();
  reader->Reset();
  return reader;
}

}  // namespace salvora::end
