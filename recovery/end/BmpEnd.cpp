// SPDX-License-Identifier: GPL-3.0-or-later
// Where a BMP ends: the file size in its BITMAPFILEHEADER, once it agrees with
// the pixel data offset and the info header that follows.
#include "recovery/end/Readers.h"
#include "recovery/end/RecordReader.h"

namespace salvora::end {
namespace {

constexpr std::size_t kFileHeader = 14;
constexpr std::size_t kCoreHeader = 12;   // OS/2 1.x BITMAPCOREHEADER
constexpr std::size_t kInfoFields = 40;   // the fields read from longer headers, as in BITMAPINFOHEADER

// Info header sizes written by Windows (40 and its V2 to V5 successors) and OS/2 (12, 16 to 64).
bool IsInfoSize(std::uint64_t size) {
  return size == kCoreHeader || size == 16 || size == 40 || size == 52 || size == 56 || size == 64 || size == 108 ||
         size == 124;
}

bool IsBitCount(std::uint64_t bits) {
  return bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32 || bits == 64;
}

// Reads the file header and the fields of the info header it needs, then ends
// at once: the file size field lies ahead of the bytes fed.
class TBmpEndReader final : public TRecordReader {
 public:
  // The file size, once the headers agree with it.
  [[nodiscard]] bool Covers(std::uint64_t offset, std::span<const std::uint8_t> /*next*/) const override {
    return State() == TEndState::Ended && offset < End();
  }
  [[nodiscard]] bool Continues(std::uint64_t offset) const override { return Covers(offset, {}); }

 protected:
  void Start() override {
    m_FileSize = 0;
    m_PixelOffset = 0;
    m_InfoSize = 0;
    Need(kFileHeader + 4);
  }

  void OnHeader(const std::uint8_t* header, std::size_t size, std::uint64_t offset) override {
    if (offset == 0) {
      OnFileHeader(header);
    } else {
      OnInfoHeader(header, size);
    }
  }

 private:
  void OnFileHeader(const std::uint8_t* header) {
    m_FileSize = LittleEndian(header + 2, 4);
    m_PixelOffset = LittleEndian(header + 10, 4);
    m_InfoSize = LittleEndian(header + 14, 4);
    const std::uint64_t headers = kFileHeader + m_InfoSize;
    if (header[0] != 'B' || header[1] != 'M' || !IsInfoSize(m_InfoSize) || m_PixelOffset < headers ||
        m_FileSize < m_PixelOffset) {
      Fail();
      return;
    }
    Need((m_InfoSize < kInfoFields ? m_InfoSize : kInfoFields) - 4);
  }

  // The info header after its size field: `size` bytes.
  void OnInfoHeader(const std::uint8_t* info, std::size_t size) {
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    std::uint64_t planes = 0;
    std::uint64_t bits = 0;
    std::uint64_t compression = 0;
    std::uint64_t imageSize = 0;
    if (m_InfoSize == kCoreHeader) {
      width = LittleEndian(info, 2);
      height = LittleEndian(info + 2, 2);
      planes = LittleEndian(info + 4, 2);
      bits = LittleEndian(info + 6, 2);
    } else {
      width = LittleEndian(info, 4);
      const std::int64_t rows = static_cast<std::int32_t>(LittleEndian(info + 4, 4));  // negative: top down
      height = static_cast<std::uint64_t>(rows < 0 ? -rows : rows);
      planes = LittleEndian(info + 8, 2);
      bits = LittleEndian(info + 10, 2);
      if (size >= 16) compression = LittleEndian(info + 12, 4);
      if (size >= 20) imageSize = LittleEndian(info + 16, 4);
    }
    if (width == 0 || width > 0x7FFFFFFF || height == 0 || planes != 1 || !IsBitCount(bits)) {
      Fail();
      return;
    }
    // 0 RGB, 1 RLE8, 2 RLE4, 3 bit fields (OS/2: Huffman), 4 JPEG (OS/2: RLE24), 5 PNG, 6 alpha bit fields.
    const bool os2 = m_InfoSize == 16 || m_InfoSize == 64;
    if (compression > (os2 ? 4u : 6u) || (compression == 1 && bits != 8) || (compression == 2 && bits != 4)) {
      Fail();
      return;
    }
    const std::uint64_t room = m_FileSize - m_PixelOffset;
    const bool unpacked = compression == 0 || (!os2 && (compression == 3 || compression == 6));
    if (unpacked) {
      const std::uint64_t rowBytes = (width * bits + 31) / 32 * 4;
      if (rowBytes > room || height > room / rowBytes) {
        Fail();
        return;
      }
    } else if (imageSize > room) {
      Fail();
      return;
    }
    EndAt(m_FileSize);
  }

  std::uint64_t m_FileSize = 0;
  std::uint64_t m_PixelOffset = 0;
  std::uint64_t m_InfoSize = 0;
};

}  // namespace

std::unique_ptr<TEndReader> MakeBmpEndReader() {
  auto reader = std::make_unique<TBmpEndReader>();
  reader->Reset();
  return reader;
}

}  // namespace salvora::end
