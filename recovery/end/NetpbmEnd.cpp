// SPDX-License-Identifier: GPL-3.0-or-later
// Binary netpbm images: PBM (P4), PGM (P5) and PPM (P6). A text header gives
// the magic number, then the width, the height and (but in PBM) the largest
// sample value, as decimal numbers between blanks and "#" comments that run
// to the end of their line; one blank byte after the last number ends it.
// The raster follows: rows of width samples (three a pixel in PPM) of one
// byte each, or two when the largest value is above 255; PBM packs eight
// pixels to a byte, every row padded to a whole byte. The file ends with the
// raster, known as soon as the header is read.
//
// A file may hold several images one after the other; each is taken for a
// file of its own. A comment right after the last number is left alone
// (readers disagree on whether its line end is the blank before the raster).
#include <cstddef>
#include <cstdint>

#include "recovery/end/Readers.h"

namespace salvora::end {
namespace {

constexpr std::uint64_t kMaxNumber = 0xFFFFFFFF;
constexpr std::uint64_t kMaxMaxval = 65535;
constexpr std::uint64_t kMaxHeader = 65536;                   // comments included
constexpr std::uint64_t kMaxRaster = std::uint64_t{1} << 40;  // no image comes near

bool IsBlank(std::uint8_t byte) {
  return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\v' || byte == '\f' || byte == '\r';
}

bool IsDigit(std::uint8_t byte) { return byte >= '0' && byte <= '9'; }

class TNetpbmEndReader final : public TEndReader {
 public:
  void Reset() override {
    m_Phase = TPhase::Magic;
    m_Position = 0;
    m_Kind = 0;
    m_AfterMagic = false;
    m_Fields = 0;
    m_Number = 0;
    m_Values[0] = m_Values[1] = m_Values[2] = 0;
    m_End = 0;
    m_State = TEndState::More;
  }

  TEndState Feed(const std::uint8_t* data, std::size_t size) override {
    for (std::size_t i = 0; i < size && m_State == TEndState::More; ++i) {
      OnByte(data[i]);
      ++m_Position;
      if (m_State == TEndState::More && m_Position >= kMaxHeader) m_State = TEndState::NotThis;
    }
    return m_State;
  }

  [[nodiscard]] std::uint64_t End() const override { return m_End; }

  // The raster the header sizes.
  [[nodiscard]] bool Covers(std::uint64_t offset, std::span<const std::uint8_t> /*next*/) const override {
    return m_State == TEndState::Ended && offset < m_End;
  }
  [[nodiscard]] bool Continues(std::uint64_t offset) const override { return Covers(offset, {}); }

 private:
  enum class TPhase {
    Magic,    // "P"
    Kind,     // "4", "5" or "6"
    Between,  // blanks and comments before the next number
    Comment,  // up to the end of its line
    Number,
  };

  [[nodiscard]] std::size_t FieldCount() const noexcept { return m_Kind == '4' ? 2 : 3; }

  void OnByte(std::uint8_t byte) {
    switch (m_Phase) {
      case TPhase::Magic:
        if (byte != 'P') {
          m_State = TEndState::NotThis;
          return;
        }
        m_Phase = TPhase::Kind;
        return;
      case TPhase::Kind:
        if (byte != '4' && byte != '5' && byte != '6') {
          m_State = TEndState::NotThis;
          return;
        }
        m_Kind = byte;
        m_Phase = TPhase::Between;
        m_AfterMagic = true;  // a blank or a comment must follow
        return;
      case TPhase::Between:
        if (IsBlank(byte)) {
          m_AfterMagic = false;
        } else if (byte == '#') {
          m_AfterMagic = false;
          m_Phase = TPhase::Comment;
        } else if (IsDigit(byte) && !m_AfterMagic) {
          m_Number = byte - '0';
          m_Phase = TPhase::Number;
        } else {
          m_State = TEndState::NotThis;
        }
        return;
      case TPhase::Comment:
        if (byte == '\n' || byte == '\r') m_Phase = TPhase::Between;
        return;
      case TPhase::Number:
        OnNumberByte(byte);
        return;
    }
  }

  void OnNumberByte(std::uint8_t byte) {
    if (IsDigit(byte)) {
      m_Number = m_Number * 10 + (byte - '0');
      if (m_Number > kMaxNumber) m_State = TEndState::NotThis;
      return;
    }
    const bool last = m_Fields + 1 == FieldCount();
    if (!IsBlank(byte) && (byte != '#' || last)) {
      m_State = TEndState::NotThis;
      return;
    }
    m_Values[m_Fields++] = m_Number;
    if (!last) {
      m_Phase = byte == '#' ? TPhase::Comment : TPhase::Between;
      return;
    }
    // The blank byte after the last number is the header's last.
    const std::uint64_t raster = RasterBytes();
    if (raster == 0) {
      m_State = TEndState::NotThis;
      return;
    }
    m_End = m_Position + 1 + raster;
    m_State = TEndState::Ended;
  }

  /// The raster's length in bytes; 0 when the header's values cannot be an image's.
  [[nodiscard]] std::uint64_t RasterBytes() const noexcept {
    const std::uint64_t width = m_Values[0];
    const std::uint64_t height = m_Values[1];
    if (width == 0 || height == 0) return 0;
    std::uint64_t rowBytes = 0;
    if (m_Kind == '4') {
      rowBytes = (width + 7) / 8;
    } else {
      const std::uint64_t maxval = m_Values[2];
      if (maxval == 0 || maxval > kMaxMaxval) return 0;
      const std::uint64_t sampleBytes = maxval > 255 ? 2 : 1;
      rowBytes = width * sampleBytes * (m_Kind == '6' ? 3 : 1);
    }
    if (height > kMaxRaster / rowBytes) return 0;
    return rowBytes * height;
  }

  TPhase m_Phase = TPhase::Magic;
  std::uint64_t m_Position = 0;  // bytes of the header read
  std::uint8_t m_Kind = 0;       // '4', '5' or '6'
  bool m_AfterMagic = false;
  std::size_t m_Fields = 0;  // numbers read
  std::uint64_t m_Number = 0;
  std::uint64_t m_Values[3] = {0, 0, 0};  // width, height, largest sample value
  std::uint64_t m_End = 0;
  TEndState m_State = TEndState::More;
};

}  // namespace

std::unique_ptr<TEndReader> MakeNetpbmEndReader() {
  auto reader = std::make_unique<TNetpbmEndReader>();
  reader->Reset();
  return reader;
}

}  // namespace salvora::end
