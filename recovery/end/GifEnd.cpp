// SPDX-License-Identifier: GPL-3.0-or-later
// Where a GIF ends: the blocks after the logical screen, up to the trailer.
#include <cstring>

#include "recovery/end/Readers.h"
#include "recovery/end/RecordReader.h"

namespace salvora::end {
namespace {

constexpr std::size_t kScreenHeader = 13;  // "GIF87a" or "GIF89a", then the logical screen descriptor
constexpr std::size_t kImageDescriptor = 9;  // after its 2C introducer
constexpr std::uint8_t kExtension = 0x21;
constexpr std::uint8_t kImage = 0x2C;
constexpr std::uint8_t kTrailer = 0x3B;

// Bytes of the colour table a packed field announces: 2^(n+1) entries of three bytes, n its low three bits.
std::uint64_t ColourTableBytes(std::uint8_t packed) { return 3u << ((packed & 7u) + 1u); }

// The block walk: extensions (a label and sub-blocks) and images (a
// descriptor, a local colour table, the LZW code size and sub-blocks), until
// the trailer. Sub-blocks are a size byte and that many bytes, closed by a 0.
class TGifEndReader final : public TRecordReader {
 public:
  // Inside a colour table or a sub-block, whose length the bytes before gave.
  [[nodiscard]] bool Covers(std::uint64_t offset, std::span<const std::uint8_t> /*next*/) const override {
    return State() == TEndState::More && offset > m_BlockStart && offset < NextHeaderAt();
  }
  [[nodiscard]] bool Continues(std::uint64_t offset) const override { return Covers(offset, {}); }

 protected:
  void Start() override {
    m_Step = TStep::Screen;
    m_BlockStart = 0;
    Need(kScreenHeader);
  }

  void OnHeader(const std::uint8_t* header, std::size_t /*size*/, std::uint64_t offset) override {
    m_BlockStart = offset;
    switch (m_Step) {
      case TStep::Screen:
        if (std::memcmp(header, "GIF87a", 6) != 0 && std::memcmp(header, "GIF89a", 6) != 0) {
          Fail();
          return;
        }
        if ((header[10] & 0x80) != 0) Skip(ColourTableBytes(header[10]));
        Expect(TStep::Introducer, 1);
        return;
      case TStep::Introducer:
        if (header[0] == kExtension) {
          Expect(TStep::Label, 1);
        } else if (header[0] == kImage) {
          Expect(TStep::Descriptor, kImageDescriptor);
        } else if (header[0] == kTrailer) {
          EndAt(offset + 1);
        } else {
          Fail();
        }
        return;
      case TStep::Label:
        Expect(TStep::SubBlock, 1);  // any label: unknown extensions are passed over by their sub-blocks
        return;
      case TStep::Descriptor: {
        const std::uint64_t width = LittleEndian(header + 4, 2);
        const std::uint64_t height = LittleEndian(header + 6, 2);
        if (width == 0 || height == 0) {
          Fail();
          return;
        }
        if ((header[8] & 0x80) != 0) Skip(ColourTableBytes(header[8]));
        Expect(TStep::CodeSize, 1);
        return;
      }
      case TStep::CodeSize:
        if (header[0] < 1 || header[0] > 12) {  // LZW codes are at most 12 bits
          Fail();
          return;
        }
        Expect(TStep::SubBlock, 1);
        return;
      case TStep::SubBlock:
        if (header[0] == 0) {
          Expect(TStep::Introducer, 1);
        } else {
          Skip(header[0]);
          Expect(TStep::SubBlock, 1);
        }
        return;
    }
  }

 private:
  enum class TStep { Screen, Introducer, Label, Descriptor, CodeSize, SubBlock };

  void Expect(TStep step, std::size_t bytes) {
    m_Step = step;
    Need(bytes);
  }

  TStep m_Step = TStep::Screen;
  std::uint64_t m_BlockStart = 0;  // of the last header read, whose skip NextHeaderAt() ends
};

}  // namespace

std::unique_ptr<TEndReader> MakeGifEndReader() {
  auto reader = std::make_unique<TGifEndReader>();
  reader->Reset();
  return reader;
}

}  // namespace salvora::end
