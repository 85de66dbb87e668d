// SPDX-License-Identifier: GPL-3.0-or-later
// Where a Photoshop document ends (PSD, and PSB for large documents): the
// sections after the header, then the merged image data, whose length follows
// from its compression.
#include <cstring>
#include <limits>

#include "recovery/end/Readers.h"
#include "recovery/end/RecordReader.h"

namespace salvora::end {
namespace {

constexpr std::size_t kFileHeader = 26;
constexpr std::uint64_t kMaxColourData = 1 << 20;     // 768 bytes of palette, or a duotone's curves
constexpr std::uint64_t kMaxSection = std::uint64_t{1} << 50;  // far beyond any document
constexpr std::uint64_t kMinResources = 12;           // one resource block: signature, id, name, size

enum class TCompression : std::uint16_t { Raw = 0, Rle = 1, Zip = 2, ZipPredicted = 3 };

bool IsDepth(std::uint64_t depth) { return depth == 1 || depth == 8 || depth == 16 || depth == 32; }

// Bitmap, greyscale, indexed, RGB, CMYK, multichannel, duotone, Lab.
bool IsColourMode(std::uint64_t mode) { return mode <= 4 || (mode >= 7 && mode <= 9); }

// Signatures of image resource blocks: Photoshop's, and those of other programs.
bool IsResourceSignature(const std::uint8_t* bytes) {
  for (const char* signature : {"8BIM", "MeSa", "AgHg", "PHUT", "DCSR"}) {
    if (std::memcmp(bytes, signature, 4) == 0) return true;
  }
  return false;
}

// The walk: header and colour mode data length; image resources (length,
// first block's signature); layer and mask information (4-byte length in PSD,
// 8 in PSB, then the layer information's length, within it); the image data's
// compression; for RLE the table of the byte count of every row of every
// channel, whose sum is the data's length.
class TPsdEndReader final : public TRecordReader {
 public:
  // Layers may hold other documents (smart objects), resources thumbnails: a
  // start inside a section whose header was checked belongs to this one.
  [[nodiscard]] bool Covers(std::uint64_t offset, std::span<const std::uint8_t> /*next*/) const override {
    if (State() == TEndState::Ended) return offset < End();
    return State() == TEndState::More && offset > m_SectionStart && offset < m_SectionEnd;
  }
  [[nodiscard]] bool Continues(std::uint64_t offset) const override { return Covers(offset, {}); }

 protected:
  void Start() override {
    m_Step = TStep::Header;
    m_Large = false;
    m_RowBytes = 0;
    m_Rows = 0;
    m_RowsLeft = 0;
    m_DataBytes = 0;
    m_ResourceLength = 0;
    m_LayersLength = 0;
    m_SectionStart = 0;
    m_SectionEnd = 0;
    Need(kFileHeader + 4);
  }

  void OnHeader(const std::uint8_t* header, std::size_t size, std::uint64_t offset) override {
    switch (m_Step) {
      case TStep::Header:
        OnFileHeader(header);
        return;
      case TStep::Resources:
        m_ResourceLength = BigEndian(header, 4);
        if (m_ResourceLength == 0) {
          Expect(TStep::Layers, m_Large ? 8 : 4);
        } else if (m_ResourceLength < kMinResources || m_ResourceLength > kMaxSection) {
          Fail();
        } else {
          Expect(TStep::ResourceSignature, 4);
        }
        return;
      case TStep::ResourceSignature:
        if (!IsResourceSignature(header)) {
          Fail();
          return;
        }
        Section(offset - 4, offset + m_ResourceLength);
        Skip(m_ResourceLength - 4);
        Expect(TStep::Layers, m_Large ? 8 : 4);
        return;
      case TStep::Layers:
        m_LayersLength = BigEndian(header, size);
        if (m_LayersLength > kMaxSection) {
          Fail();
        } else if (m_LayersLength >= size) {
          Expect(TStep::LayerInfo, size);
        } else {
          Skip(m_LayersLength);  // not even the layer information's length: nothing to check it by
          Expect(TStep::Compression, 2);
        }
        return;
      case TStep::LayerInfo:
        // The layer information lies within the section, its length field after the section's.
        if (BigEndian(header, size) > m_LayersLength - size) {
          Fail();
          return;
        }
        Section(offset - size, offset + m_LayersLength);
        Skip(m_LayersLength - size);
        Expect(TStep::Compression, 2);
        return;
      case TStep::Compression:
        OnCompression(BigEndian(header, 2), offset + 2);
        return;
      case TStep::RowCounts:
        OnRowCounts(header, size, offset + size);
        return;
      case TStep::Unknown:
        return;
    }
  }

 private:
  enum class TStep { Header, Resources, ResourceSignature, Layers, LayerInfo, Compression, RowCounts, Unknown };

  void Expect(TStep step, std::size_t bytes) {
    m_Step = step;
    Need(bytes);
  }

  /// The section from `start` (its length field) to `end` is checked.
  void Section(std::uint64_t start, std::uint64_t end) {
    m_SectionStart = start;
    m_SectionEnd = end;
  }

  void OnFileHeader(const std::uint8_t* header) {
    const std::uint64_t version = BigEndian(header + 4, 2);
    const std::uint64_t channels = BigEndian(header + 12, 2);
    const std::uint64_t height = BigEndian(header + 14, 4);
    const std::uint64_t width = BigEndian(header + 18, 4);
    const std::uint64_t depth = BigEndian(header + 22, 2);
    const std::uint64_t mode = BigEndian(header + 24, 2);
    const std::uint64_t colourData = BigEndian(header + 26, 4);
    static constexpr std::uint8_t kReserved[6] = {};
    m_Large = version == 2;
    const std::uint64_t maxSide = m_Large ? 300000 : 30000;
    if (std::memcmp(header, "8BPS", 4) != 0 || (version != 1 && version != 2) ||
        std::memcmp(header + 6, kReserved, sizeof kReserved) != 0 || channels < 1 || channels > 56 || height < 1 ||
        height > maxSide || width < 1 || width > maxSide || !IsDepth(depth) || !IsColourMode(mode) ||
        colourData > kMaxColourData || (mode == 2 && colourData != 768)) {
      Fail();
      return;
    }
    m_RowBytes = (width * depth + 7) / 8;
    m_Rows = channels * height;
    Section(0, kFileHeader + 4 + colourData);
    Skip(colourData);
    Expect(TStep::Resources, 4);
  }

  // The image data begins at `dataAt`, after its compression field.
  void OnCompression(std::uint64_t compression, std::uint64_t dataAt) {
    switch (static_cast<TCompression>(compression)) {
      case TCompression::Raw:
        EndAt(dataAt + m_Rows * m_RowBytes);  // at most 56 * 300000 * 1200000 bytes: no overflow
        return;
      case TCompression::Rle:
        m_RowsLeft = m_Rows;
        m_DataBytes = 0;
        Section(dataAt - 2, dataAt + m_Rows * (m_Large ? 4 : 2));  // the table of row counts
        NeedRowCounts();
        return;
      case TCompression::Zip:
      case TCompression::ZipPredicted:
        // Deflated data carries no length and runs to the file's end: nothing tells where that is.
        m_Step = TStep::Unknown;
        Skip(std::numeric_limits<std::uint64_t>::max());
        Need(1);
        return;
    }
    Fail();
  }

  void NeedRowCounts() {
    const std::size_t width = m_Large ? 4 : 2;
    const std::uint64_t perHeader = kMaxHeader / width;
    Expect(TStep::RowCounts, static_cast<std::size_t>(m_RowsLeft < perHeader ? m_RowsLeft : perHeader) * width);
  }

  // Row byte counts, `size` bytes of them, the last ending at `tableAt`.
  void OnRowCounts(const std::uint8_t* counts, std::size_t size, std::uint64_t tableAt) {
    const std::size_t width = m_Large ? 4 : 2;
    // A PackBits row of n bytes takes at least two bytes for every 128 of
    // them (one repeated byte), and two bytes for each byte at most (a
    // literal of one byte each time).
    const std::uint64_t least = (m_RowBytes + 127) / 128 * 2;
    for (std::size_t i = 0; i < size; i += width) {
      const std::uint64_t count = BigEndian(counts + i, width);
      if (count < least || count > 2 * m_RowBytes) {
        Fail();
        return;
      }
      m_DataBytes += count;
    }
    m_RowsLeft -= size / width;
    if (m_RowsLeft == 0) {
      EndAt(tableAt + m_DataBytes);
    } else {
      NeedRowCounts();
    }
  }

  TStep m_Step = TStep::Header;
  bool m_Large = false;              // PSB: version 2, 4-byte row counts and an 8-byte layer length
  std::uint64_t m_RowBytes = 0;      // bytes of one row of one channel, unpacked
  std::uint64_t m_Rows = 0;          // rows of all channels
  std::uint64_t m_RowsLeft = 0;      // row counts still to read
  std::uint64_t m_DataBytes = 0;     // the packed rows' bytes so far
  std::uint64_t m_ResourceLength = 0;
  std::uint64_t m_LayersLength = 0;
  // The last section whose header was checked: the run may go on inside it.
  std::uint64_t m_SectionStart = 0;
  std::uint64_t m_SectionEnd = 0;
};

}  // namespace

std::unique_ptr<TEndReader> MakePsdEndReader() {
  auto reader = std::make_unique<TPsdEndReader>();
  reader->Reset();
  return reader;
}

}  // namespace salvora::end
